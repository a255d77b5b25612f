// Catalogue files at the edges Linux allows: long paths and names, write-protected files, a journal
// left by a killed writer. Every command either works or names the file and leaves it as it was.
#include "core/catalogue/cataloguefile.h"
#include "core/catalogue/cataloguestore.h"

#include "catalogue/catalogue_fixture.h"
#include "process_helpers.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

using namespace vantaro;
using namespace reltest;

namespace {

class CatalogueFilesTest : public cattest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        src = Path("src");
        cattest::fs::create_directories(src + "/sub");
        cattest::WriteFile(src + "/sub/needle.txt", "abc");
        cattest::WriteFile(src + "/top.dat", "x");
    }
    Exit Cli(const std::vector<std::string>& args) { return RunCliOut(args, Path("err.txt")); }
    std::string src;
};

// A folder under `base` whose path is `bytes` long, made of parts of at most 200 bytes.
std::string LongFolder(const std::string& base, size_t bytes) {
    std::string folder = base;
    while (folder.size() < bytes) {
        const size_t part = std::min<size_t>(200, bytes - folder.size() - 1);
        folder += "/" + std::string(std::max<size_t>(part, 1), 'd');
        ::mkdir(folder.c_str(), 0755);
    }
    return folder;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& name : cattest::Listing(folder)) files[name] = cattest::ReadAll(folder + "/" + name);
    return files;
}

// Leaves a journal beside `file` as a writer killed in the middle of a transaction does: the file
// already holds some of the changed pages, the journal the pages as they were.
void LeaveHotJournal(const std::string& file, const std::string& first = "SELECT 1") {
    const std::string before = cattest::ReadAll(file);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // A cache of one page makes SQLite write changed pages into the file before the commit.
        const std::string sql = "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN; " + first +
                                "; UPDATE Catalogue SET WholePath = WholePath || '-half-written'";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        ::raise(SIGKILL);
    }
    WaitFor(pid);
    struct stat st {};
    ASSERT_EQ(::stat((file + "-journal").c_str(), &st), 0);
    ASSERT_GT(st.st_size, 0);
    ASSERT_NE(cattest::ReadAll(file), before) << "the killed writer changed nothing in the file";
}

// Makes the journal's copy of the first page say "write-ahead log", as a writer killed while it
// turned its log off leaves it: rolling the journal back turns the log on again. The page's
// checksum samples neither of the two bytes changed.
void MarkJournalFirstPageWal(const std::string& file) {
    std::string journal = cattest::ReadAll(file + "-journal");
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(journal[at])) << 24 | uint32_t(uint8_t(journal[at + 1])) << 16 |
               uint32_t(uint8_t(journal[at + 2])) << 8 | uint32_t(uint8_t(journal[at + 3]));
    };
    const size_t sector = be32(20), page = be32(24);
    for (size_t at = sector; at + 4 + page + 4 <= journal.size(); at += 4 + page + 4) {
        if (be32(at) != 1) continue;
        journal[at + 4 + 18] = journal[at + 4 + 19] = 2;
        cattest::WriteFile(file + "-journal", journal);
        return;
    }
    FAIL() << "no first page in the journal";
}

// A tree big enough that a transaction over its rows spills pages.
void MakeTree(const std::string& root) {
    for (int f = 0; f < 20; ++f) {
        const std::string folder = root + "/folder" + std::to_string(f);
        cattest::fs::create_directories(folder);
        for (int i = 0; i < 40; ++i) cattest::WriteFile(folder + "/file" + std::to_string(i) + ".dat", "x");
    }
}

} // namespace

TEST_F(CatalogueFilesTest, EveryCommandWorksForLongPathsAndLongNames) {
    struct Case {
        const char* what;
        size_t folderBytes; // total length of the catalogue's folder path
        size_t nameBytes;
    };
    const Case cases[] = {
        {"path of 600 bytes", 590, 10},
        {"path of 3,900 bytes", 3890, 10},
        {"name of 250 bytes", 0, 250},
        {"name of 255 bytes", 0, NAME_MAX},
        {"name of 255 bytes in a path of 3,800", 3540, NAME_MAX},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = Path("case" + std::to_string(n++));
        ::mkdir(base.c_str(), 0755);
        const std::string folder = c.folderBytes ? LongFolder(base, c.folderBytes) : base;
        const std::string name = std::string(c.nameBytes - 3, 'n') + ".db";
        const std::string file = folder + "/" + name;
        ASSERT_LT(file.size(), static_cast<size_t>(PATH_MAX));

        Exit e = Cli({"import", src, file});
        ASSERT_EQ(e.code, 0) << e.err;
        // Root, sub, two files, one added per case before.
        EXPECT_EQ(cattest::StoredRows(file).size(), 4u + n - 1);
        e = Cli({"ls", file});
        EXPECT_EQ(e.code, 0) << e.err;
        EXPECT_NE(e.out.find("sub  [1]"), std::string::npos);
        e = Cli({"search", "--name", "needle", file});
        EXPECT_EQ(e.code, 0) << e.err;
        EXPECT_NE(e.out.find("needle.txt"), std::string::npos);
        cattest::WriteFile(src + "/added" + std::to_string(n) + ".txt", "new");
        e = Cli({"update", src, file});
        EXPECT_EQ(e.code, 0) << e.err;
        EXPECT_NE(e.out.find("新增文件 1,"), std::string::npos) << e.out;
        e = Cli({"diff", file, file});
        EXPECT_EQ(e.code, 0) << e.err;
        e = Cli({"dupes", file});
        EXPECT_EQ(e.code, 1) << e.err;
        e = Cli({"import", "--overwrite", src, file});
        EXPECT_EQ(e.code, 0) << e.err;
        // Nothing is left beside the catalogue, and nothing was written under another name.
        EXPECT_EQ(cattest::Listing(folder), std::set<std::string>{name});
    }
}

TEST_F(CatalogueFilesTest, StoreWritesThroughItsJournalWhenTheNameLeavesNoRoomForIt) {
    // A name so long that "-journal" and "-wal" would pass NAME_MAX: the store writes in rollback
    // mode through a shortened journal name, and a kill mid-write is rolled back from that journal.
    const std::string file = Path(std::string(NAME_MAX - 3, 'j') + ".db");
    {
        TCatalogueStore store = TCatalogueStore::Prepare(file);
        store.Append({0, -1, "/m 卷标： L", "", ""});
        for (int i = 0; i < 2000; ++i) store.Append({-1, 0, "/m/f" + std::to_string(i), "1字节", "1"});
    }
    const std::vector<CatalogueRow> before = cattest::StoredRows(file);
    const std::string bytes = cattest::ReadAll(file);
    TCataloguePlace place;
    ASSERT_EQ(place.Open(file), 0);
    const std::string journal = Path(place.Companion("-journal"));
    EXPECT_LE(place.Companion("-journal").size(), static_cast<size_t>(NAME_MAX));
    EXPECT_EQ(place.Companion("-journal"), CompanionName(place.Name(), "-journal")); // the same every time

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(place.Uri("mode=rw").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, CatalogueVfsName());
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE Catalogue SET WholePath = WholePath || '-x'", nullptr,
                     nullptr, nullptr);
        ::raise(SIGKILL);
    }
    WaitFor(pid);
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0) << "no journal under the shortened name";
    ASSERT_NE(cattest::ReadAll(file), bytes);
    EXPECT_EQ(cattest::StoredRows(file), before);
    EXPECT_NE(::stat(journal.c_str(), &st), 0);
}

TEST_F(CatalogueFilesTest, HotJournalIsRolledBackByWhicheverCommandFindsIt) {
    MakeTree(Path("tree"));
    const std::string file = Path("tree.db");
    ASSERT_EQ(Cli({"import", Path("tree"), file}).code, 0);
    const std::vector<CatalogueRow> rows = cattest::StoredRows(file);
    const std::string bytes = cattest::ReadAll(file);

    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"ls", file}, 0},
        {{"ls", file, "1"}, 0},
        {{"search", "--name", "file7", file}, 0},
        {{"update", Path("tree"), file}, 0},
        {{"diff", file, file}, 0},
        {{"dupes", file}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        cattest::WriteFile(file, bytes);
        LeaveHotJournal(file);
        const Exit e = Cli(c.args);
        EXPECT_EQ(e.code, c.code) << e.err;
        EXPECT_EQ(e.out.find("half-written"), std::string::npos);
        EXPECT_EQ(cattest::StoredRows(file), rows);
        // A read leaves the catalogue one file again.
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-journal"), 0u);
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-wal"), 0u);
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-shm"), 0u);
    }
}

TEST_F(CatalogueFilesTest, HotJournalThatTurnsTheLogBackOnLeavesNoLogAfterARead) {
    MakeTree(Path("tree"));
    const std::string file = Path("tree.db");
    ASSERT_EQ(Cli({"import", Path("tree"), file}).code, 0);
    const std::vector<CatalogueRow> rows = cattest::StoredRows(file);
    const std::string bytes = cattest::ReadAll(file);
    for (const char* command : {"ls", "search"}) {
        SCOPED_TRACE(command);
        cattest::WriteFile(file, bytes);
        LeaveHotJournal(file, "PRAGMA user_version=7");
        MarkJournalFirstPageWal(file);
        const Exit e = Cli(std::string(command) == "ls" ? std::vector<std::string>{"ls", file}
                                                       : std::vector<std::string>{"search", "--name", "file7", file});
        EXPECT_EQ(e.code, 0) << e.err;
        // Looked at before anything else reads the file, which would tidy up after the command.
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-journal"), 0u);
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-wal"), 0u);
        EXPECT_EQ(cattest::Listing(dir).count("tree.db-shm"), 0u);
        EXPECT_EQ(cattest::StoredRows(file), rows);
    }
}

TEST_F(CatalogueFilesTest, HotJournalInAWriteProtectedFolderIsNamedAndLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes whatever the permissions say";
    MakeTree(Path("tree"));
    const std::string folder = Path("disc");
    ::mkdir(folder.c_str(), 0755);
    const std::string file = folder + "/tree.db";
    ASSERT_EQ(Cli({"import", Path("tree"), file}).code, 0);
    LeaveHotJournal(file);
    ::chmod(file.c_str(), 0444);
    ::chmod(folder.c_str(), 0555);
    const auto before = Contents(folder);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"ls", file}, {"search", "--name", "file", file}, {"update", Path("tree"), file}, {"dupes", file}}) {
        SCOPED_TRACE(args[0]);
        const Exit e = Cli(args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(file), std::string::npos) << e.err;
        EXPECT_NE(e.err.find("恢复"), std::string::npos) << e.err;
        EXPECT_EQ(Contents(folder), before);
    }
}

TEST_F(CatalogueFilesTest, ImportOverwriteRefusesAWriteProtectedCatalogue) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes whatever the permissions say";
    const std::string folder = Path("cat");
    ::mkdir(folder.c_str(), 0755);
    const std::string file = folder + "/kept.db";
    ASSERT_EQ(Cli({"import", src, file}).code, 0);
    ::chmod(file.c_str(), 0444);
    const auto before = Contents(folder);
    for (const auto& args : std::vector<std::vector<std::string>>{{"import", "--overwrite", src, file},
                                                                 {"update", src, file}}) {
        SCOPED_TRACE(args[0]);
        const Exit e = Cli(args);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.err.find(file), std::string::npos) << e.err;
        EXPECT_NE(e.err.find("只读"), std::string::npos) << e.err;
        EXPECT_EQ(Contents(folder), before);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
}
