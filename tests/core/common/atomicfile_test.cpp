/*
 * Tests TFileCommit and WriteFileAtomically, which write new contents into a temporary file beside
 * the target. The target is only replaced on Commit. Each test works in a fresh directory under
 * /tmp and checks the target's contents, its mode, link handling and the listing. No temporary may
 * survive a commit, a dropped writer or a failure. IsTemporaryName, which decides which names
 * count as such temporaries, is checked on its own at the end.
 */
#include "core/common/atomicfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

class FileCommitTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's with a unique suffix and creates the directory.
    void SetUp() override {
        char tmpl[] = "/tmp/vantaro_commit_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    // Write permission comes back first, so remove_all can delete what a test made read-only.
    void TearDown() override {
        ::chmod(dir_.c_str(), 0755);
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }
    // Keeps only the permission bits, including setuid, setgid and sticky, and drops the file
    // type.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::string dir_;
};

TEST_F(FileCommitTest, CommitReplacesTheFileAndLeavesNothingBeside) {
    Put(Path("a.ini"), "old");
    {
        TFileCommit file(Path("a.ini"));
        ASSERT_TRUE(file.Ok());
        // The temporary must have a name IsTemporaryName recognises, so a stale one can be swept
        // later.
        EXPECT_TRUE(IsTemporaryName(file.TempName().c_str())) << file.TempName();
        ASSERT_TRUE(file.Write("new "));
        ASSERT_TRUE(file.Write("content"));
        EXPECT_EQ(Read(Path("a.ini")), "old") << "seen before the commit";
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(Read(Path("a.ini")), "new content");
    }
    EXPECT_EQ(Listing(), std::set<std::string>{"a.ini"});
}

TEST_F(FileCommitTest, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
    Put(Path("a.ini"), "old");
    {
        TFileCommit file(Path("a.ini"));
        ASSERT_TRUE(file.Write("half of the new"));
    }
    {
        // A library that writes the temporary by name leaves it behind just the same.
        TFileCommit file(Path("a.ini"), {.byName = true});
        Put(file.TempPath(), "half");
    }
    EXPECT_EQ(Read(Path("a.ini")), "old");
    EXPECT_EQ(Listing(), std::set<std::string>{"a.ini"});
}

// 0604 is asked for. A new file gets it; an existing 0640 file keeps 0640 when keepMode is set and
// gets 0604 otherwise.
TEST_F(FileCommitTest, ModeOfTheNewFile) {
    struct Case {
        const char* what;
        bool exists;
        bool keepMode;
        mode_t expected;
    } const cases[] = {
        {"new file", false, true, 0604},
        {"kept", true, true, 0640},
        {"not kept", true, false, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(c.what);
        if (c.exists) {
            Put(path, "old");
            ::chmod(path.c_str(), 0640);
        }
        TFileCommit file(path, {.mode = 0604, .keepMode = c.keepMode});
        ASSERT_TRUE(file.Write("x") && file.Commit());
        EXPECT_EQ(ModeOf(path), c.expected);
    }
}

// Without followLink, the link itself is replaced by a regular file and the file it pointed to
// stays old. With followLink, the pointed-to file is rewritten and the link stays.
TEST_F(FileCommitTest, ALinkIsReplacedOrFollowedAsAsked) {
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "followed" : "replaced");
        fs::create_directories(Path("real"));
        Put(Path("real/book.qdf"), "old");
        fs::remove(Path("book.qdf"));
        fs::create_symlink("real/book.qdf", Path("book.qdf"));

        TFileCommit file(Path("book.qdf"), {.followLink = follow});
        ASSERT_TRUE(file.Write("new") && file.Commit());
        EXPECT_EQ(Read(Path("book.qdf")), "new");
        EXPECT_EQ(fs::is_symlink(Path("book.qdf")), follow);
        EXPECT_EQ(Read(Path("real/book.qdf")), follow ? "new" : "old");
        // The temporary went beside the file that was replaced.
        EXPECT_EQ(std::distance(fs::directory_iterator(Path("real")), fs::directory_iterator()), 1);
        fs::remove_all(Path("real"));
    }
}

TEST_F(FileCommitTest, CommitWithoutReplacingKeepsAFileThatAppeared) {
    // Commit(false) must refuse to replace a target that appeared after the writer started. The
    // temporary carries the requested .db extension.
    TFileCommit file(Path("t.db"), {.byName = true, .extension = ".db"});
    ASSERT_TRUE(file.Ok());
    EXPECT_EQ(file.TempName().substr(file.TempName().size() - 3), ".db");
    Put(file.TempPath(), "new rows");
    Put(Path("t.db"), "made meanwhile");
    // The refusal reports EEXIST and leaves the file made meanwhile as it is.
    EXPECT_FALSE(file.Commit(false));
    EXPECT_EQ(file.Error(), EEXIST);
    EXPECT_EQ(Read(Path("t.db")), "made meanwhile");
}

TEST_F(FileCommitTest, AFullDiskLeavesTheOldFileAndSaysWhy) {
    Put(Path("history.ini"), "old");
    // A file size limit fails the write the way a full disk does, for any user.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // With a 4-byte limit, writing the 20-byte text fails with EFBIG.
    small.rlim_cur = 4;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool written = WriteFileAtomically(Path("history.ini"), "more than four bytes", 0644, &error, true, "历史文件");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    // The message uses the kind name passed in, names the full path, and ends with strerror of the
    // failing call.
    EXPECT_EQ(error, "无法写入历史文件 " + Path("history.ini") + "：" + std::strerror(EFBIG));
    EXPECT_EQ(Read(Path("history.ini")), "old");
    EXPECT_EQ(Listing(), std::set<std::string>{"history.ini"});
}

TEST_F(FileCommitTest, AFolderThatCannotBeWrittenIsNamedInTheMessage) {
    struct Case {
        const char* what;
        std::string path;
        int err;
        bool needsUser; // root writes whatever the permissions say
    } const cases[] = {
        {"missing folder", Path("gone/a.txt"), ENOENT, false},
        {"read-only folder", Path("ro/a.txt"), EACCES, true},
    };
    fs::create_directories(Path("ro"));
    ::chmod(Path("ro").c_str(), 0555);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUser && ::geteuid() == 0) continue;
        std::string error;
        // The missing folder reports ENOENT and the read-only one EACCES, each in a message that
        // names the path.
        EXPECT_FALSE(WriteFileAtomically(c.path, "x", 0644, &error));
        EXPECT_EQ(error, "无法写入文件 " + c.path + "：" + std::strerror(c.err));
    }
    ::chmod(Path("ro").c_str(), 0755);
    // The skip comes at the end rather than the start, so the missing-folder case still runs as
    // root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
}

// The tmp form with a positive pid and a six-character suffix, optionally followed by an
// extension, counts as ours. So does the earlier import form ending in .db or a .db side file. A
// zero or non-numeric pid, a wrong suffix length, a missing leading dot or another extension does
// not count.
TEST(TemporaryNames, OnlyOurFormIsOurs) {
    struct Case {
        const char* name;
        bool ours;
    } const cases[] = {
        {".cdvault-tmp-123.a1B2c3", true},
        {".cdvault-tmp-123.a1B2c3.db", true},
        {".cdvault-tmp-123.a1B2c3.db-journal", true},
        {".cdvault-import-77.db", true},
        {".cdvault-import-77-2.db-wal", true},
        {".cdvault-tmp-123.a1B2c", false},    // suffix too short
        {".cdvault-tmp-123.a1B2c3x", false},  // too long, and no extension
        {".cdvault-tmp-x.a1B2c3", false},
        {".cdvault-tmp-0.a1B2c3", false},
        {".cdvault-import-77.txt", false},
        {"cdvault-tmp-123.a1B2c3", false},
        {"notes.db", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.ours) << c.name;
}

} // namespace
