/*
 * Tests TNewCatalogueFile, which builds a catalogue in a temporary file inside the target's
 * folder. It only puts that file in place of the target when Finish is told to. Each test makes or
 * omits an old catalogue at t.db, fills the new file through Store, and ends it one way or leaves
 * it unfinished. It then checks the target's bytes and the folder listing, so that no temporary
 * name survives. Failures are forced with refused paths and a lowered file size limit, and stale
 * temporaries of dead runs are planted to check that they are swept.
 */
#include "core/catalogue/newcatalogue.h"

#include "catalogue_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantaro;
using namespace cattest;

namespace {

class NewCatalogueTest : public TempFolder {
protected:
    // Writes a one-row catalogue at t.db and keeps its exact bytes in oldBytes, so later checks
    // can prove the old file was left untouched byte for byte.
    void MakeOld() {
        TCatalogueStore old = TCatalogueStore::Prepare(Path("t.db"));
        old.Append({0, -1, "old root", "", ""});
        old.Close();
        oldBytes = ReadAll(Path("t.db"));
    }
    // Writes the root row first, then rows-1 file rows. Each file path carries 200 filler
    // characters, so a large row count grows the file quickly, as the size-limit test needs.
    static void Fill(TNewCatalogueFile& file, int rows) {
        file.Store().Append({0, -1, "new root", "", ""});
        for (int i = 1; i < rows; ++i)
            file.Store().Append({-1, 0, "/cd/file-" + std::to_string(i) + std::string(200, 'x'), "1字节", "1"});
    }
    std::string oldBytes;
};

// A process id that is certainly not running: a child that has been reaped.
pid_t DeadPid() {
    // The child exits at once and waitpid reaps it, so the returned id names a process that has
    // ended.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

TEST_F(NewCatalogueTest, EndingDecidesWhatBecomesOfTheTarget) {
    struct Case {
        TNewCatalogueFile::Ending ending;
        bool oldExists;
        bool replaced; // the target holds the new rows afterwards
    };
    // Covers each ending over an existing target and over none. Complete replaces in both cases,
    // Partial replaces only when there was no old file to lose, and Abandon never replaces.
    // Finish's return value must say which happened.
    const Case cases[] = {
        {TNewCatalogueFile::Ending::Complete, true, true},   {TNewCatalogueFile::Ending::Complete, false, true},
        {TNewCatalogueFile::Ending::Partial, true, false},   {TNewCatalogueFile::Ending::Partial, false, true},
        {TNewCatalogueFile::Ending::Abandon, true, false},   {TNewCatalogueFile::Ending::Abandon, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.ending)) + (c.oldExists ? " over an old file" : " new"));
        // Each case starts without a target, whatever the previous case left at t.db.
        RemoveCatalogueFile(Path("t.db"));
        if (c.oldExists) {
            MakeOld();
            // A stray log beside the old file. If the target is replaced this log must be gone, or
            // the new catalogue would be read together with it.
            WriteFile(Path("t.db-wal"), "a log of the old catalogue");
        }
        {
            // The inner scope ends before the checks, so the destructor has already run and
            // anything it removes is gone.
            TNewCatalogueFile file(Path("t.db"), true);
            Fill(file, 3);
            EXPECT_EQ(file.Finish(c.ending), c.replaced);
        }
        if (c.replaced) {
            EXPECT_EQ(TCatalogueStore::Open(Path("t.db")).RowCount(), 3);
            EXPECT_FALSE(fs::exists(Path("t.db-wal"))) << "a log of the replaced file would be read with the new one";
        } else if (c.oldExists) {
            EXPECT_EQ(ReadAll(Path("t.db")), oldBytes);
        } else {
            EXPECT_FALSE(fs::exists(Path("t.db")));
        }
        // Whatever the ending, no name with the .cdvault-tmp prefix may be left in the folder.
        for (const auto& name : Listing(dir)) EXPECT_EQ(name.find(".cdvault-tmp"), std::string::npos) << name;
    }
}

TEST_F(NewCatalogueTest, LeftWithoutFinishingKeepsTheOldFile) {
    // Many rows are written before the file is dropped without Finish. Afterwards the folder must
    // hold only the old t.db, with its bytes unchanged.
    MakeOld();
    {
        TNewCatalogueFile file(Path("t.db"), true);
        Fill(file, 2000);
    } // an exception unwinding through the import
    EXPECT_EQ(ReadAll(Path("t.db")), oldBytes);
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"t.db"}));
}

TEST_F(NewCatalogueTest, RefusedTargetsNameTheProblem) {
    MakeOld();
    // A directory named like a catalogue, and a folder its owner may read and enter but not write.
    fs::create_directory(Path("folder.db"));
    fs::create_directory(Path("locked"));
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        std::string target;
        bool overwrite;
        std::string says;
    };
    // Each refused target must make the constructor throw CatalogueError with the listed phrase in
    // its message. If construction succeeds, ADD_FAILURE marks the case as failed.
    const Case cases[] = {
        {Path("t.db"), false, "文件已经存在"},
        {Path("missing/x.db"), true, "不存在"},
        {Path("folder.db"), true, "是一个目录"},
        {Path("locked/x.db"), true, "无法写入目录"},
    };
    for (const Case& c : cases) {
        if (c.target.find("locked") != std::string::npos && ::geteuid() == 0) continue; // root writes anywhere
        try {
            TNewCatalogueFile file(c.target, c.overwrite);
            ADD_FAILURE() << c.target << " was taken";
        } catch (const CatalogueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // None of the refused attempts may touch the existing catalogue, including the one refused
    // only because overwrite was false.
    EXPECT_EQ(ReadAll(Path("t.db")), oldBytes);
}

// A device that fills up part-way through the import: the first failing write is what is
// reported, and the old catalogue is still there byte for byte.
TEST_F(NewCatalogueTest, FailingDeviceKeepsTheOldFileAndReportsTheRealCause) {
    MakeOld();
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored first, so going over the file size limit makes the write fail with an
    // error instead of killing the test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The soft limit is lowered to 256 KiB; the hard limit stays as saved, so it can be raised
    // back later.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        TNewCatalogueFile file(Path("t.db"), true);
        // 20000 rows of over 200 bytes each come to several megabytes, far over the limit, so a
        // write fails during Fill or Finish.
        Fill(file, 20000);
        file.Finish(TNewCatalogueFile::Ending::Complete);
    } catch (const CatalogueError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(error.empty()) << "the import reported success";
    // The message must not be a later complaint about a missing transaction, which would hide the
    // write that really failed. It must also name the file.
    EXPECT_EQ(error.find("no transaction is active"), std::string::npos) << error;
    EXPECT_NE(error.find("t.db"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(Path("t.db")), oldBytes);
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"t.db"}));
}

TEST_F(NewCatalogueTest, CommitFailureKeepsSqlitesOwnMessage) {
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 64 KiB limit, low enough that writing the uncommitted rows at commit time goes over it.
    small.rlim_cur = 64 * 1024;
    std::string error;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        // Under one batch, so the rows stay in the page cache until the commit writes them.
        for (int i = 0; i < TCatalogueStore::kBatchRows - 1; ++i)
            store.Append({-1, 0, std::string(300, 'p') + std::to_string(i), "", ""});
        // The commit is where the pages reach the file, so the limit must fail here. The error
        // must carry SQLite's own message with the path, not a follow-up error.
        store.Commit();
    } catch (const CatalogueError& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.find("no transaction is active"), std::string::npos) << error;
    EXPECT_NE(error.find("c.db"), std::string::npos) << error;
}

TEST_F(NewCatalogueTest, StaleTemporaryFilesOfDeadRunsGo) {
    const std::string dead = std::to_string(DeadPid());
    // The test's parent process is still running, so a temporary named with its id belongs to a
    // live run and must be kept.
    const std::string live = std::to_string(::getppid());
    // Names with the dead pid, in either the current or the earlier naming form and with side
    // files such as -wal and -shm, must all be removed.
    const std::set<std::string> gone = {
        ".cdvault-tmp-" + dead + ".a1B2c3.db", ".cdvault-tmp-" + dead + ".a1B2c3.db-wal",
        ".cdvault-tmp-" + dead + ".zzzzzz",    // another writer's, killed as well
        // as earlier versions named them
        ".cdvault-import-" + dead + ".db", ".cdvault-import-" + dead + ".db-wal",
        ".cdvault-import-" + dead + "-2.db", ".cdvault-import-" + dead + "-7.db-shm"};
    const std::string held = ".cdvault-tmp-" + dead + ".heldxx.db";
    const std::string oldHeld = ".cdvault-import-" + dead + "-3.db";
    const std::set<std::string> kept = {
        ".cdvault-tmp-" + live + ".a1B2c3.db", // its process still runs
        held, held + "-wal",                   // an import on another machine sharing the folder holds it
        oldHeld, oldHeld + "-wal",             // held the same way
        ".cdvault-import-x.db", ".cdvault-tmp-" + dead + ".short", ".cdvault-tmp-" + dead + ".a1B2c3x", // not ours
        "notes-" + dead + ".db",
    };
    for (const auto& name : gone) WriteFile(Path(name), "x");
    for (const auto& name : kept) WriteFile(Path(name), "x");

    // The lock SQLite keeps on a catalogue it has open, taken by another process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A child takes read locks on held and oldHeld, then writes one byte to the pipe and waits.
    // The sweep must see those locks and keep both files, even though the pid in their names is
    // dead.
    const pid_t holder = ::fork();
    if (holder == 0) {
        for (const std::string& name : {held, oldHeld}) {
            const int fd = ::open(Path(name).c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 1073741826;
            lock.l_len = 510;
            // If opening or locking fails, the child exits with status 1 and its end of the pipe
            // closes, so the parent reads nothing and the assertion below fails.
            if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(1);
        }
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child has its locks, so the sweep cannot run before they exist.
    const ssize_t got = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "the lock holder did not start";

    // Making and finishing a new catalogue sweeps the folder. Afterwards t.db must be the only
    // name added to the kept set.
    TNewCatalogueFile file(Path("t.db"), false);
    file.Finish(TNewCatalogueFile::Ending::Complete);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    std::set<std::string> expected = kept;
    expected.insert("t.db");
    EXPECT_EQ(Listing(dir), expected);
}
