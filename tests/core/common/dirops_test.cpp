/*
 * Exercises TDirAndSubOperation on scratch trees. Each test builds files under the ScratchEnv
 * folder, runs one operation (delete, copy, move, delete-files-only or count) with its subfolder
 * and file flags, and then checks the disk. MakeTree gives the tests the same four-file tree.
 * Snapshot records a whole tree as a map, so a refused operation can be shown to have changed
 * nothing. Failures are checked both through Run's result and through FailedPath, which names the
 * entry that stopped the operation.
 */
#include "core/common/dirops.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

// Adds a shared tree builder and a link-aware existence check to ScratchEnv; every test path goes
// through its Path helper.
class DirOpsTest : public test::ScratchEnv {
protected:
    // src/A.txt, src/Sub/b.txt, src/Sub/Deep/c.txt, src/z.txt
    std::string MakeTree() {
        // The mixed case of A.txt and Sub matters: the copy tests expect lower-cased names at the
        // destination. In byte order A.txt comes before Sub, and Sub before z.txt.
        const std::string s = Path("src");
        WriteFile(s + "/A.txt", "a");
        WriteFile(s + "/Sub/b.txt", "b");
        WriteFile(s + "/Sub/Deep/c.txt", "c");
        WriteFile(s + "/z.txt", "z");
        return s;
    }
    // symlink_status does not follow links, so a dangling link still counts as present;
    // fs::exists(p) alone would report it absent.
    static bool Exists(const std::string& p) { return fs::exists(fs::symlink_status(p)); }

public:
    // Public and static, so the free Snapshot function, which has no fixture instance, can read
    // file bytes.
    static std::string ReadBytes(const std::string& p) { return ReadFile(p); }
};

} // namespace

TEST_F(DirOpsTest, DeleteWithBothFlagsRemovesTheWholeTree) {
    const std::string s = MakeTree();
    TDirAndSubOperation op(s, "", kDirDelete, true, true);
    EXPECT_TRUE(op.Run());
    // With both flags set, everything below the start is processed, so the start folder itself can
    // go.
    EXPECT_FALSE(Exists(s));
}

TEST_F(DirOpsTest, DeleteASingleFileAndTheFlagsThatHoldItBack) {
    const std::string s = MakeTree();
    EXPECT_TRUE(TDirAndSubOperation(s + "/z.txt", "", kDirDelete, true, true).Run());
    EXPECT_FALSE(Exists(s + "/z.txt"));
    // Without files a file is left alone, yet counts as done.
    EXPECT_TRUE(TDirAndSubOperation(s + "/A.txt", "", kDirDelete, true, false).Run());
    EXPECT_TRUE(Exists(s + "/A.txt"));
    // Without subfolders a folder's contents stay and the folder cannot go.
    EXPECT_FALSE(TDirAndSubOperation(s + "/Sub", "", kDirDelete, false, true).Run());
    EXPECT_TRUE(Exists(s + "/Sub/b.txt"));
    // An empty folder has no contents to hold it back, so even with subfolders off it is removed.
    fs::create_directory(Path("empty"));
    EXPECT_TRUE(TDirAndSubOperation(Path("empty"), "", kDirDelete, false, true).Run());
    EXPECT_FALSE(Exists(Path("empty")));
    // Nothing there is nothing to do.
    EXPECT_TRUE(TDirAndSubOperation(Path("none"), "", kDirDelete, true, true).Run());
}

TEST_F(DirOpsTest, DeleteStopsAtAReadOnlyFile) {
    const std::string s = MakeTree();
    ::chmod((s + "/Sub/Deep/c.txt").c_str(), 0444);
    TDirAndSubOperation op(s, "", kDirDelete, true, true);
    EXPECT_FALSE(op.Run());
    // FailedPath names the exact entry that stopped the walk, not the start folder.
    EXPECT_EQ(op.FailedPath(), s + "/Sub/Deep/c.txt");
    // Listed before it (names in byte order): gone. The file, its folders up to the start and
    // what is listed after it: kept.
    EXPECT_FALSE(Exists(s + "/A.txt"));
    // b.txt survives because 'D' (0x44) sorts before 'b' (0x62): in Sub the walk reaches Deep and
    // fails there before it gets to b.txt.
    EXPECT_TRUE(Exists(s + "/Sub/b.txt"));
    EXPECT_TRUE(Exists(s + "/Sub/Deep/c.txt"));
    EXPECT_TRUE(Exists(s + "/z.txt"));
}

TEST_F(DirOpsTest, LinksAreDeletedNeverFollowed) {
    const std::string s = MakeTree();
    const std::string outside = Path("outside");
    WriteFile(outside + "/keep.txt", "k");
    fs::create_directory_symlink("/", s + "/root-link");
    fs::create_directory_symlink(outside, s + "/Sub/out-link");
    fs::create_symlink(outside + "/keep.txt", s + "/file-link");
    // A dangling link has no target to stat, yet it must still be removed.
    fs::create_symlink(Path("nowhere"), s + "/dangling");
    EXPECT_TRUE(TDirAndSubOperation(s, "", kDirDelete, true, true).Run());
    EXPECT_FALSE(Exists(s));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "k");
    EXPECT_TRUE(Exists("/bin"));
}

TEST_F(DirOpsTest, CopyLowerCasesNamesAndNeverOverwrites) {
    const std::string s = MakeTree();
    const std::string d = Path("dst");
    // A.txt lower-cases onto this existing a.txt. The copy keeps "mine" and still reports success.
    WriteFile(d + "/a.txt", "mine");
    // The link is copied as a link with the same target, not as the folder it would lead to.
    fs::create_symlink(Path("outside"), s + "/Link");
    TDirAndSubOperation op(s, d, kDirCopy, true, true);
    EXPECT_TRUE(op.Run());
    EXPECT_EQ(ReadFile(d + "/a.txt"), "mine");
    EXPECT_EQ(ReadFile(d + "/sub/b.txt"), "b");
    EXPECT_EQ(ReadFile(d + "/sub/deep/c.txt"), "c");
    EXPECT_EQ(ReadFile(d + "/z.txt"), "z");
    EXPECT_FALSE(Exists(d + "/Sub"));
    EXPECT_TRUE(fs::is_symlink(d + "/link"));
    EXPECT_EQ(fs::read_symlink(d + "/link"), Path("outside"));
    EXPECT_TRUE(Exists(s + "/A.txt")); // the source stays
}

TEST_F(DirOpsTest, CopyFlagsChooseFoldersAndFiles) {
    struct Case {
        bool subfolders, files;
        std::vector<std::string> present, absent;
    } cases[] = {
        {true, false, {"sub", "sub/deep"}, {"a.txt", "sub/b.txt"}},
        {false, true, {"a.txt", "sub"}, {"sub/b.txt", "sub/deep"}},
    };
    const std::string s = MakeTree();
    int n = 0;
    // Each case gets its own destination, dst0 and dst1, so files from one case cannot satisfy the
    // next.
    for (const auto& c : cases) {
        const std::string d = Path("dst" + std::to_string(n++));
        TDirAndSubOperation(s, d, kDirCopy, c.subfolders, c.files).Run();
        for (const auto& p : c.present) EXPECT_TRUE(Exists(d + "/" + p)) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(Exists(d + "/" + p)) << p;
    }
}

// Every file under `root` with its bytes, links by their targets, folders by a mark.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    // recursive_directory_iterator does not descend through directory links by default, so links
    // into the source are recorded, not walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are relative to root, so two snapshots of the same place compare equal.
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "<dir>";
        else out[rel] = DirOpsTest::ReadBytes(it->path().string());
    }
    return out;
}

TEST_F(DirOpsTest, CopyOrMoveIntoTheSourceIsRefusedUntouched) {
    // photos/photos: moved into its parent, the inner folder's copy is the source itself.
    const std::string photos = Path("top/photos");
    // The explicit length 7 keeps the whole literal, including its two high bytes, so the snapshot
    // compares raw bytes.
    WriteFile(photos + "/p0.jpg", std::string("\xff\xd8 zero", 7));
    WriteFile(photos + "/photos/p1.jpg", "one");
    WriteFile(photos + "/photos/deep/p2.jpg", "two");
    fs::create_directories(Path("top/elsewhere"));
    // top/elsewhere/photos is where a copy into top/elsewhere would land, and it resolves into the
    // source's own subtree.
    fs::create_directory_symlink(photos + "/photos/deep", Path("top/elsewhere/photos"));
    fs::create_directory_symlink(photos, Path("top/photos-link"));
    const auto before = Snapshot(Path("top"));
    struct Case {
        std::string destination;
        std::string named; // the refused target
    } cases[] = {
        {Path("top"), Path("top/photos")},
        {Path("top/"), Path("top/photos")},
        {photos + "/../../top", photos + "/../../top/photos"},
        {photos, photos},                                   // onto itself
        {photos + "/photos/new", photos + "/photos/new"},    // inside, not there yet
        {photos + "/none/../photos", photos + "/none/../photos"},
        {Path("top/photos-link/x"), Path("top/photos-link/x")}, // through a link to the source
        {Path("top/elsewhere"), Path("top/elsewhere/photos")},   // a link on the target side into the source
    };
    for (int type : {kDirMove, kDirCopy}) {
        for (const auto& c : cases) {
            TDirAndSubOperation op(photos, c.destination, type, true, true);
            EXPECT_FALSE(op.Run()) << c.destination;
            EXPECT_EQ(op.FailedPath(), c.named) << c.destination;
            // An equal snapshot after both the move and the copy shows that a refusal creates and
            // removes nothing.
            EXPECT_EQ(Snapshot(Path("top")), before) << type << " " << c.destination;
        }
    }
    // A relative destination is taken from the working folder.
    const auto cwd = fs::current_path();
    // From inside photos, ".." is top, so the move again targets top/photos.
    fs::current_path(photos);
    EXPECT_FALSE(TDirAndSubOperation(photos, "..", kDirMove, true, true).Run());
    // The working folder is process-wide, so it is restored before anything else runs.
    fs::current_path(cwd);
    EXPECT_EQ(Snapshot(Path("top")), before);

    // A name that only looks like the source's (case counts) is a folder of its own.
    fs::remove_all(Path("top/elsewhere"));
    fs::rename(photos + "/photos", photos + "/Photos");
    const auto kept = Snapshot(photos);
    // The inner Photos lower-cases to photos, the source's own name, yet it is a different folder,
    // so the copy goes ahead.
    EXPECT_TRUE(TDirAndSubOperation(photos, Path("top/Photos-copy"), kDirCopy, true, true).Run());
    EXPECT_EQ(ReadFile(Path("top/Photos-copy/photos/deep/p2.jpg")), "two");
    EXPECT_EQ(Snapshot(photos), kept);
}

TEST_F(DirOpsTest, CopyNeverWritesThroughALinkOnTheTargetSide) {
    const std::string s = MakeTree(); // src/A.txt, src/Sub/b.txt, src/Sub/Deep/c.txt, src/z.txt
    const std::string d = Path("dst");
    WriteFile(Path("outside/old.txt"), "old");
    WriteFile(Path("outside-file"), "theirs");
    fs::create_directories(d);
    // d/sub is where the lower-cased folder Sub lands; writing through it would fill outside.
    fs::create_directory_symlink(Path("outside"), d + "/sub");    // where folder Sub goes
    fs::create_symlink(Path("outside-file"), d + "/z.txt");       // where file z.txt goes
    fs::create_symlink(Path("outside/made.txt"), d + "/a.txt");   // dangling: open would create it
    const auto outside = Snapshot(Path("outside"));
    for (int type : {kDirCopy, kDirMove}) {
        TDirAndSubOperation op(s, d, type, true, true);
        // Both passes fail, and for the move the failed copy means the source is never deleted.
        EXPECT_FALSE(op.Run());
        EXPECT_EQ(Snapshot(Path("outside")), outside);
        EXPECT_EQ(ReadFile(Path("outside-file")), "theirs");
        // The links in the way are neither replaced nor removed.
        EXPECT_TRUE(fs::is_symlink(d + "/sub"));
        EXPECT_TRUE(fs::is_symlink(d + "/a.txt"));
        // The move leaves its source whole.
        EXPECT_EQ(ReadFile(s + "/Sub/Deep/c.txt"), "c");
        EXPECT_EQ(ReadFile(s + "/z.txt"), "z");
    }
}

TEST_F(DirOpsTest, MoveCopiesThenDeletesTheSource) {
    const std::string s = MakeTree();
    EXPECT_TRUE(TDirAndSubOperation(s, Path("dst"), kDirMove, true, true).Run());
    EXPECT_FALSE(Exists(s));
    // The moved tree arrives with lower-cased folder names.
    EXPECT_EQ(ReadFile(Path("dst/sub/deep/c.txt")), "c");
}

TEST_F(DirOpsTest, MoveThatWouldLoseDataLeavesTheSource) {
    const std::string s = MakeTree();
    // Into itself: the delete would take the copy along.
    TDirAndSubOperation inside(s, s + "/Sub/moved", kDirMove, true, true);
    // A move into its own subtree is refused, and nothing is made at the target.
    EXPECT_FALSE(inside.Run());
    EXPECT_FALSE(Exists(s + "/Sub/moved"));
    // Onto an existing file, which is never overwritten: the source file was not moved.
    WriteFile(Path("dst/z.txt"), "theirs");
    // Unlike a copy, which succeeds past an existing target file, a move fails here, because
    // deleting the uncopied source z.txt would lose it.
    EXPECT_FALSE(TDirAndSubOperation(s, Path("dst"), kDirMove, true, true).Run());
    EXPECT_EQ(ReadFile(s + "/z.txt"), "z");
    EXPECT_EQ(ReadFile(Path("dst/z.txt")), "theirs");
}

TEST_F(DirOpsTest, DeleteFilesOnlyKeepsFoldersAndDotEntries) {
    const std::string s = MakeTree();
    // Entries whose names start with a dot, and everything under such folders, are expected to
    // survive.
    WriteFile(s + "/.hidden", "h");
    WriteFile(s + "/Sub/.dot/x", "x");
    fs::create_directory_symlink(Path("outside"), s + "/dirlink");
    WriteFile(Path("outside/keep"), "k");
    TDirAndSubOperation(s, "", kDirDeleteFilesOnly, true, true).Run();
    for (const char* gone : {"/A.txt", "/z.txt", "/Sub/b.txt", "/Sub/Deep/c.txt", "/dirlink"})
        EXPECT_FALSE(Exists(s + gone)) << gone;
    for (const char* kept : {"/Sub/Deep", "/.hidden", "/Sub/.dot/x"}) EXPECT_TRUE(Exists(s + kept)) << kept;
    EXPECT_EQ(ReadFile(Path("outside/keep")), "k");
}

TEST_F(DirOpsTest, CountFoldersAndFiles) {
    const std::string s = MakeTree();
    // The root link counts as a file and is never followed.
    fs::create_directory_symlink("/", s + "/root-link");
    struct Case {
        bool subfolders, files;
        int folders, fileCount;
    } cases[] = {{true, true, 2, 5}, {false, true, 1, 3}, {true, false, 2, 0}};
    for (const auto& c : cases) {
        TDirAndSubOperation op(s, "", kDirCount, c.subfolders, c.files);
        EXPECT_TRUE(op.Run());
        EXPECT_EQ(op.FolderCount, c.folders);
        EXPECT_EQ(op.FileCount, c.fileCount);
    }
    EXPECT_TRUE(Exists(s + "/A.txt")); // counting touches nothing
}
