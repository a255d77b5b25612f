/*
 * Tests for TCatalogueStore, each run in its own temporary folder from TempFolder. Rows go in
 * through Prepare and Append, and the tests read them back through Open, Scan, FilesOf and
 * FoldersOf, then check order, content and the highest folder index. Other tests hand the store
 * files that are not catalogues, missing files and write-protected ones. They check that it
 * refuses with a CatalogueError naming the file and leaves the bytes and the folder listing
 * unchanged. The last test copies a catalogue together with its SQLite write-ahead log into a
 * read-only folder, and the store and the batch search must then either read the logged rows or
 * refuse.
 */
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/batchsearch_reader.h"

#include "catalogue_fixture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <random>

using namespace vantaro;
using namespace cattest;

namespace {

class CatalogueStoreTest : public TempFolder {};

// Makes a real SQLite database that holds only an unrelated table, so refusal cannot rest on the
// file merely failing to open as SQLite. The ASSERTs return only from this helper, not from the
// test that calls it.
void MakeForeignSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(id INTEGER, body TEXT); INSERT INTO notes VALUES (1, 'x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

TEST_F(CatalogueStoreTest, RowsComeBackWholeInAppendOrderAfterReopen) {
    // A 400-character path segment, CJK text, an embedded newline and a byte that is not valid
    // UTF-8. Each must survive storage byte for byte.
    const std::string longPath = "/" + std::string(400, 'p') + "/名字 with\nnewline\xff";
    // Fields run as own folder index (-1 on a file), parent index (-1 on a root), whole path, size
    // as shown and size as a number. Here row 1 is a folder under root 0, and the long path is a
    // file under folder 1.
    const std::vector<CatalogueRow> rows = {
        {0, -1, "/ 卷标： 没有填写任何卷标", "", ""},
        {1, 0, "/cd/Program Files", "", ""},
        {-1, 1, longPath, "5.00GB  (5368709120字节)", "5368709120"},
        {-1, 0, "/cd/Setup.EXE", "1.50KB  (1536字节)", "1536"},
    };
    {
        // Rows are appended without an explicit Commit, and the inner scope ends the store before
        // Open reads the file again.
        TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
        for (const auto& r : rows) store.Append(r);
    } // destruction commits the open batch
    TCatalogueStore store = TCatalogueStore::Open(Path("c.db"));
    // The rows read back must equal the appended ones, in append order.
    EXPECT_EQ(StoredRows(store), rows);
    // Only rows 0 and 1 carry an own index, and the files carry -1, so the highest folder index is
    // 1.
    EXPECT_EQ(store.MaxAssocInd(), 1);
}

TEST_F(CatalogueStoreTest, PrepareKeepsAnExistingCatalogue) {
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
        store.Append({0, -1, "root", "", ""});
    }
    // A second Prepare on an existing file must open it, not start it afresh: the row written
    // before is still counted.
    TCatalogueStore again = TCatalogueStore::Prepare(Path("c.db"));
    EXPECT_EQ(again.RowCount(), 1);
}

TEST_F(CatalogueStoreTest, NameWithoutDbExtensionAddressesTheDbFile) {
    // Whatever extension the last component has is replaced with .db, and one is added when there
    // is none. The dot in the folder "/x.y" is not taken for an extension.
    EXPECT_EQ(CatalogueFileFor("/x/cd1"), "/x/cd1.db");
    EXPECT_EQ(CatalogueFileFor("/x/cd1.db"), "/x/cd1.db");
    EXPECT_EQ(CatalogueFileFor("/x/cd1.mdb"), "/x/cd1.db");
    EXPECT_EQ(CatalogueFileFor("/x.y/cd1"), "/x.y/cd1.db");
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("cd1"));
        store.Append({0, -1, "root", "", ""});
    }
    EXPECT_TRUE(fs::exists(Path("cd1.db")));
    // Opening "cd1.txt" reaches cd1.db, because the .txt extension is replaced as well.
    EXPECT_EQ(TCatalogueStore::Open(Path("cd1.txt")).RowCount(), 1);
}

TEST_F(CatalogueStoreTest, ClearRemovesRowsButKeepsTheTable) {
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    // Folder indices 0 to 999 are written first, so the check below shows that Clear also resets
    // MaxAssocInd.
    for (int i = 0; i < 1000; ++i) store.Append({i, i - 1, "/f" + std::to_string(i), "", ""});
    store.Clear();
    EXPECT_EQ(store.RowCount(), 0);
    EXPECT_EQ(store.MaxAssocInd(), -1);
    // Appending after Clear works only if the table itself is still there.
    store.Append({7, -1, "root", "", ""});
    store.Close();
    EXPECT_EQ(StoredRows(TCatalogueStore::Open(Path("c.db"))).size(), 1u);
}

TEST_F(CatalogueStoreTest, ChildrenThroughTheIndexMatchAFullScan) {
    // A fixed seed keeps the random tree the same on every run.
    std::mt19937 rng(5);
    TCatalogueStore store = TCatalogueStore::Prepare(Path("c.db"));
    int32_t last = 0;
    store.Append({0, -1, "root", "", ""});
    for (int i = 0; i < 5000; ++i) {
        // The parent is drawn from the indices given out so far (0 to last), so every row points
        // at an existing folder. About one row in four becomes a new folder numbered ++last.
        int32_t parent = static_cast<int32_t>(rng() % (last + 1));
        if (rng() % 4 == 0)
            store.Append({++last, parent, "/d" + std::to_string(i), "", ""});
        else
            store.Append({-1, parent, "/f" + std::to_string(i), "1字节", "1"});
    }
    store.Commit();
    const auto all = StoredRows(store);
    // 99999 is above any index this loop can give out (at most 5000), so both lookups must come
    // back empty. The other values probe the root, the first folder, a middle one and the newest
    // one.
    for (int32_t parent : {0, 1, last / 2, last, 99999}) {
        std::vector<CatalogueRow> files, folders, viaFiles, viaFolders;
        for (const auto& r : all)
            if (r.PAssocInd == parent) (r.IsFile() ? files : folders).push_back(r);
        store.FilesOf(parent, [&](const CatalogueRow& r) {
            viaFiles.push_back(r);
            return true;
        });
        store.FoldersOf(parent, [&](const CatalogueRow& r) {
            viaFolders.push_back(r);
            return true;
        });
        EXPECT_EQ(viaFiles, files) << "parent " << parent;
        EXPECT_EQ(viaFolders, folders) << "parent " << parent;
    }
}

TEST_F(CatalogueStoreTest, FilesThatAreNotCataloguesAreRefusedAndLeftAlone) {
    std::string catalogue;
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("good.db"));
        // 3000 rows make the file pass 20000 bytes, so the "truncated" case keeps a genuine SQLite
        // header and loses only part of the body.
        for (int i = 0; i < 3000; ++i) store.Append({-1, 0, "/some/long/enough/path/" + std::to_string(i), "", ""});
    }
    catalogue = ReadAll(Path("good.db"));
    ASSERT_GT(catalogue.size(), 20000u);

    std::mt19937 rng(1);
    std::string random(4096, '\0');
    for (auto& c : random) c = static_cast<char>(rng());
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // The inputs are plain text, random bytes, an empty file, a real SQLite file without the
    // catalogue table, and the first half of a real catalogue.
    const Case cases[] = {
        {"text", [](const std::string& p) { WriteFile(p, "这不是光盘目录\nplain text\n"); }},
        {"random", [&](const std::string& p) { WriteFile(p, random); }},
        {"empty", [](const std::string& p) { WriteFile(p, ""); }},
        {"foreign sqlite", [](const std::string& p) { MakeForeignSqlite(p); }},
        {"truncated", [&](const std::string& p) { WriteFile(p, catalogue.substr(0, catalogue.size() / 2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directory(Path(c.name));
        const std::string file = Path(std::string(c.name) + "/x.db");
        c.make(file);
        // The contents and the folder listing are taken before the opens. All three calls must
        // throw, and none may change the bytes or leave a journal or any other file beside the
        // catalogue. For the empty file this means Prepare must not treat it as a new catalogue.
        const std::string before = ReadAll(file);
        const auto listing = Listing(Path(c.name));
        EXPECT_THROW(TCatalogueStore::Prepare(file), CatalogueError);
        EXPECT_THROW(TCatalogueStore::Open(file), CatalogueError);
        EXPECT_THROW(TCatalogueStore::Open(file, TCatalogueStore::Access::ReadOnly), CatalogueError);
        EXPECT_EQ(ReadAll(file), before);
        EXPECT_EQ(Listing(Path(c.name)), listing);
    }
}

TEST_F(CatalogueStoreTest, MissingCatalogueIsAnErrorWithAMessage) {
    try {
        TCatalogueStore::Open(Path("none.db"));
        FAIL() << "opened a missing file";
    } catch (const CatalogueError& e) {
        // The error message must name the missing file.
        EXPECT_NE(std::string(e.what()).find("none.db"), std::string::npos);
    }
    // Open must not create the file it failed to find.
    EXPECT_FALSE(fs::exists(Path("none.db")));
}

TEST_F(CatalogueStoreTest, ReadOnlyAccessWritesNothing) {
    fs::create_directory(Path("ro"));
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("ro/c.db"));
        store.Append({0, -1, "root", "", ""});
        store.Append({-1, 0, "/a", "1字节", "1"});
    }
    const std::string before = ReadAll(Path("ro/c.db"));
    const auto listing = Listing(Path("ro"));
    {
        // Asked for reading only: nothing may appear beside the file, even in a writable folder.
        TCatalogueStore store = TCatalogueStore::Open(Path("ro/c.db"), TCatalogueStore::Access::ReadOnly);
        EXPECT_TRUE(store.IsReadOnly());
        EXPECT_EQ(StoredRows(store).size(), 2u);
        // The listing is checked while the store is still open, and again after it closes below.
        EXPECT_EQ(Listing(Path("ro")), listing);
        // Writing through a read-only store is refused.
        EXPECT_THROW(store.Append({-1, 0, "/b", "", ""}), CatalogueError);
    }
    EXPECT_EQ(Listing(Path("ro")), listing);
    EXPECT_EQ(ReadAll(Path("ro/c.db")), before);
}

TEST_F(CatalogueStoreTest, WriteProtectedCatalogueOpensForReadingWithoutFilesBesideIt) {
    // The superuser ignores permission bits, so the setup below would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    fs::create_directory(Path("ro"));
    {
        TCatalogueStore store = TCatalogueStore::Prepare(Path("ro/c.db"));
        store.Append({0, -1, "root", "", ""});
        store.Append({-1, 0, "/a", "1字节", "1"});
    }
    const auto listing = Listing(Path("ro"));
    // The file loses its write bit and the folder its write bit, so nothing can be created beside
    // the catalogue.
    fs::permissions(Path("ro/c.db"), fs::perms::owner_read);
    fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    // A default Open falls back to read-only access instead of failing.
    TCatalogueStore store = TCatalogueStore::Open(Path("ro/c.db"));
    EXPECT_TRUE(store.IsReadOnly());
    EXPECT_EQ(StoredRows(store).size(), 2u);
    // Asking explicitly for writing, or preparing the catalogue, must fail on the same file.
    EXPECT_THROW(TCatalogueStore::Open(Path("ro/c.db"), TCatalogueStore::Access::ReadWrite), CatalogueError);
    EXPECT_THROW(TCatalogueStore::Prepare(Path("ro/c.db")), CatalogueError);
    store.Close();
    EXPECT_EQ(Listing(Path("ro")), listing);
}

// An import killed, then its catalogue made read-only (or burned to a disc) with the log beside it:
// the rows the log holds are part of the catalogue, for the store and for the search alike.
TEST_F(CatalogueStoreTest, ReadOnlyCatalogueWithALogLeftBesideItIsReadWithTheLog) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    fs::create_directory(Path("disc"));
    std::vector<CatalogueRow> rows = {{0, -1, "/cd 卷标： x", "", ""}, {-1, 0, "/cd/old.txt", "1字节", "1"}};
    // The writing store stays open for the whole test while a second connection checkpoints the
    // file.
    TCatalogueStore writing = TCatalogueStore::Prepare(Path("w.db"));
    writing.Append(rows[0]);
    writing.Append(rows[1]);
    writing.Commit();
    // Pushed into the file itself; what follows stays in the log.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Path("w.db").c_str(), &db), SQLITE_OK);
    // A TRUNCATE checkpoint copies the logged pages into w.db and empties the log. After it the
    // first two rows live in the file and only the third will sit in the log.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    rows.push_back({-1, 0, "/cd/new.txt", "2字节", "2"});
    writing.Append(rows[2]);
    writing.Commit();
    // Confirms that the third row really went only to the log before both files are copied.
    ASSERT_GT(fs::file_size(Path("w.db-wal")), 0u);
    fs::copy_file(Path("w.db"), Path("disc/c.db"));
    fs::copy_file(Path("w.db-wal"), Path("disc/c.db-wal"));
    // The copy is made read-only, with a folder that cannot take a -shm file beside it.
    fs::permissions(Path("disc/c.db"), fs::perms::owner_read);
    fs::permissions(Path("disc"), fs::perms::owner_read | fs::perms::owner_exec);

    std::vector<CatalogueRow> seen;
    try {
        TCatalogueStore store = TCatalogueStore::Open(Path("disc/c.db"));
        EXPECT_TRUE(store.IsReadOnly());
        seen = StoredRows(store);
        // The log-only row must appear as well.
        EXPECT_EQ(seen, rows);
    } catch (const CatalogueError& e) {
        // Refusing is sound too, as long as it says so; showing the file without its log is not.
        EXPECT_NE(std::string(e.what()).find("c.db"), std::string::npos) << e.what();
    }

    // The events record the row count reported by Opened and the whole path of every hit, in
    // order.
    struct Events : TCatalogueScanEvents {
        void Opened(std::int64_t n) override { count = n; }
        void Hit(const TBatchRowView& row, std::string_view) override { paths.emplace_back(row.wholePath); }
        void Progress(std::int64_t) override {}
        std::int64_t count = -1;
        std::vector<std::string> paths;
    } events;
    // The criteria are left at their defaults, and the test expects every row to come back as a
    // hit.
    TBatchRowMatcher matcher(TBatchSearchCriteria{});
    std::atomic<bool> stop{false};
    TCatalogueRowLoop loop(matcher, stop, events);
    std::string error;
    // The search either reads all three rows, log included, or fails with an error that names the
    // file.
    if (ScanCatalogueForSearch(Path("disc/c.db"), loop, events, error)) {
        EXPECT_EQ(events.count, 3);
        EXPECT_EQ(events.paths, (std::vector<std::string>{rows[0].WholePath, rows[1].WholePath, rows[2].WholePath}));
    } else {
        EXPECT_NE(error.find("c.db"), std::string::npos) << error;
    }
    // Fails when the store showed no rows and the search raised no error.
    EXPECT_FALSE(seen.empty() && error.empty()) << "neither read nor refused";
}
