#include "common/dirops.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

class DirOpsTest : public test::ScratchEnv {
protected:
    // src/A.txt, src/Sub/b.txt, src/Sub/Deep/c.txt, src/z.txt
    std::string MakeTree() {
        const std::string s = Path("src");
        WriteFile(s + "/A.txt", "a");
        WriteFile(s + "/Sub/b.txt", "b");
        WriteFile(s + "/Sub/Deep/c.txt", "c");
        WriteFile(s + "/z.txt", "z");
        return s;
    }
    static bool Exists(const std::string& p) { return fs::exists(fs::symlink_status(p)); }
};

} // namespace

TEST_F(DirOpsTest, DeleteWithBothFlagsRemovesTheWholeTree) {
    const std::string s = MakeTree();
    TDirAndSubOperation op(s, "", kDirDelete, true, true);
    EXPECT_TRUE(op.Run());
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
    EXPECT_EQ(op.FailedPath(), s + "/Sub/Deep/c.txt");
    // Listed before it (names in byte order): gone. The file, its folders up to the start and
    // what is listed after it: kept.
    EXPECT_FALSE(Exists(s + "/A.txt"));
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
    fs::create_symlink(Path("nowhere"), s + "/dangling");
    EXPECT_TRUE(TDirAndSubOperation(s, "", kDirDelete, true, true).Run());
    EXPECT_FALSE(Exists(s));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "k");
    EXPECT_TRUE(Exists("/bin"));
}

TEST_F(DirOpsTest, CopyLowerCasesNamesAndNeverOverwrites) {
    const std::string s = MakeTree();
    const std::string d = Path("dst");
    WriteFile(d + "/a.txt", "mine");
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
    for (const auto& c : cases) {
        const std::string d = Path("dst" + std::to_string(n++));
        TDirAndSubOperation(s, d, kDirCopy, c.subfolders, c.files).Run();
        for (const auto& p : c.present) EXPECT_TRUE(Exists(d + "/" + p)) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(Exists(d + "/" + p)) << p;
    }
}

TEST_F(DirOpsTest, CopyIntoAFolderInsideTheSourceEnds) {
    const std::string s = MakeTree();
    EXPECT_TRUE(TDirAndSubOperation(s, s + "/Sub/copy", kDirCopy, true, true).Run());
    EXPECT_EQ(ReadFile(s + "/Sub/copy/a.txt"), "a");
    EXPECT_EQ(ReadFile(s + "/Sub/copy/sub/deep/c.txt"), "c");
    EXPECT_FALSE(Exists(s + "/Sub/copy/sub/copy"));
}

TEST_F(DirOpsTest, MoveCopiesThenDeletesTheSource) {
    const std::string s = MakeTree();
    EXPECT_TRUE(TDirAndSubOperation(s, Path("dst"), kDirMove, true, true).Run());
    EXPECT_FALSE(Exists(s));
    EXPECT_EQ(ReadFile(Path("dst/sub/deep/c.txt")), "c");
}

TEST_F(DirOpsTest, MoveThatWouldLoseDataLeavesTheSource) {
    const std::string s = MakeTree();
    // Into itself: the delete would take the copy along.
    TDirAndSubOperation inside(s, s + "/Sub/moved", kDirMove, true, true);
    EXPECT_FALSE(inside.Run());
    EXPECT_FALSE(Exists(s + "/Sub/moved"));
    // Onto an existing file, which is never overwritten: the source file was not moved.
    WriteFile(Path("dst/z.txt"), "theirs");
    EXPECT_FALSE(TDirAndSubOperation(s, Path("dst"), kDirMove, true, true).Run());
    EXPECT_EQ(ReadFile(s + "/z.txt"), "z");
    EXPECT_EQ(ReadFile(Path("dst/z.txt")), "theirs");
}

TEST_F(DirOpsTest, DeleteFilesOnlyKeepsFoldersAndDotEntries) {
    const std::string s = MakeTree();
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
