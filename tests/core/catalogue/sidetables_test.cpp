// Modification times and checksums live in side tables beside the catalogue's own table: the
// rows read the same with or without them, by SQLite and by the page reader, and a damaged side
// table costs its own values only.
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/newcatalogue.h"
#include "core/catalogue/sidetables.h"
#include "catalogue_fixture.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace vantaro;

namespace {

namespace fs = std::filesystem;

// Small wrapper on a raw SQLite connection, used to inspect or damage catalogues outside the
// store. The connection closes when it leaves scope, so each change is on disk before the file is
// read again.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
    }
    // Returns the first column of the first row. It returns -1 when no row comes back or the
    // statement did not prepare, since stepping a null statement does not yield a row.
    std::int64_t Number(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
};

// Modification time of the entry itself, not of a link target, in nanoseconds as seconds times 1e9
// plus nanoseconds. For example, 1234567890 s and 123456789 ns give 1234567890123456789.
std::int64_t MTimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct Seen {
    std::vector<std::string> rows;
    std::map<std::string, std::int64_t> times;
    std::string problem;
};

// Reads every row with its side row through ScanWithSideRows. Each row is recorded as path|size,
// and for rows that have a time, the time is stored by path. A problem with the side tables lands
// in seen.problem while the rows still arrive.
Seen ReadSide(const std::string& catalogue) {
    Seen seen;
    TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly);
    ScanWithSideRows(
        store,
        [&](const CatalogueRow& row, const TSideRow& side) {
            seen.rows.push_back(row.WholePath + "|" + row.FileSizeCalculate);
            if (side.mtimeNs != kNoTime) seen.times[row.WholePath] = side.mtimeNs;
            return true;
        },
        seen.problem);
    return seen;
}

// Records each search hit as one string of the two association indexes, path, size and shown text,
// so the rows from two read routes compare as plain vectors.
struct RowDump : TCatalogueScanEvents {
    std::vector<std::string> rows;
    void Opened(std::int64_t) override {}
    void Hit(const TBatchRowView& row, std::string_view show) override {
        rows.push_back(std::to_string(row.sAssocInd) + "|" + std::to_string(row.pAssocInd) + "|" +
                       std::string(row.wholePath) + "|" + std::string(row.sizeCalculate) + "|" + std::string(show));
    }
    void Progress(std::int64_t) override {}
};

struct Read {
    bool ok = false;
    std::vector<std::string> rows;
    TCatalogueReadRoute taken = TCatalogueReadRoute::Auto;
};

// Runs a match-everything search over the catalogue by the given route. It reports whether the
// search succeeded, the rows hit, and which route was actually taken when Auto is asked for.
Read Search(const std::string& path, TCatalogueReadRoute route) {
    TBatchSearchCriteria all;
    TBatchRowMatcher matcher(all);
    std::atomic<bool> stop{false};
    RowDump dump;
    TCatalogueRowLoop loop(matcher, stop, dump);
    std::string error;
    Read r;
    r.ok = ScanCatalogueForSearch(path, loop, dump, error, route, &r.taken);
    r.rows = dump.rows;
    return r;
}

class SideTablesTest : public cattest::TempFolder {
protected:
    // The source tree holds a.txt, sub, sub/b.bin, sub/deeper and 300 files in deeper, which makes
    // 304 files and folders under disc.
    void SetUp() override {
        TempFolder::SetUp();
        fs::create_directories(Path("disc/sub/deeper"));
        cattest::WriteFile(Path("disc/a.txt"), "alpha");
        cattest::WriteFile(Path("disc/sub/b.bin"), std::string(3000, 'b'));
        for (int i = 0; i < 300; ++i) cattest::WriteFile(Path("disc/sub/deeper/f" + std::to_string(i)), std::to_string(i));
    }
    // Imports disc with subfolders into a new catalogue written through its temporary file,
    // completes it, and returns the target path.
    std::string Import(const std::string& name) {
        const std::string target = Path(name);
        TNewCatalogueFile file(target, true);
        ImportOptions options;
        options.startFolder = Path("disc");
        options.includeSubfolders = true;
        options.catalogueFile = file.TemporaryFile();
        ImportTarget where;
        where.rootCaption = "/ 卷标： test";
        std::atomic<bool> stop{false};
        ImportFolderTree(file.Store(), options, where, stop, nullptr);
        file.Finish(TNewCatalogueFile::Ending::Complete);
        return target;
    }
};

} // namespace

TEST_F(SideTablesTest, ImportRecordsTimesOfFilesAndFoldersBesideUnchangedRows) {
    const std::string cat = Import("times.db");
    {
        Db db(cat);
        // The catalogue's own table keeps its five fields; the side tables stand beside it.
        EXPECT_EQ(db.Number("SELECT count(*) FROM pragma_table_info('Catalogue')"), 5);
        // One root row plus the 304 entries under disc. Every entry except the root caption row
        // gets a time row.
        EXPECT_EQ(db.Number("SELECT count(*) FROM Catalogue"), 1 + 2 + 302);
        EXPECT_EQ(db.Number("SELECT count(*) FROM CatalogueTimes"), 2 + 302);
    }
    const Seen seen = ReadSide(cat);
    EXPECT_TRUE(seen.problem.empty()) << seen.problem;
    // Files and folders at each depth must carry exactly the nanosecond time lstat reports.
    for (const char* rel : {"disc/a.txt", "disc/sub", "disc/sub/b.bin", "disc/sub/deeper", "disc/sub/deeper/f7"}) {
        ASSERT_TRUE(seen.times.count(Path(rel))) << rel;
        EXPECT_EQ(seen.times.at(Path(rel)), MTimeOf(Path(rel))) << rel;
    }
}

TEST_F(SideTablesTest, OldCatalogueWithoutSideTablesReadsAsBefore) {
    const std::string cat = Path("old.db");
    {
        TCatalogueStore store = TCatalogueStore::Prepare(cat);
        store.Append({0, -1, "/ 卷标： x", "", ""});
        store.Append({-1, 0, "/x/a", "1字节", "1"});
    }
    const Seen seen = ReadSide(cat);
    EXPECT_EQ(seen.rows.size(), 2u);
    EXPECT_TRUE(seen.times.empty());
    EXPECT_TRUE(seen.problem.empty());
    TCatalogueStore store = TCatalogueStore::Open(cat, TCatalogueStore::Access::ReadOnly);
    // A catalogue made without side tables has no times table, and reading it yields neither times
    // nor a problem.
    EXPECT_FALSE(SideTablesOf(store).times);
}

// The differential check: whatever state the side tables are in, SQLite and the page reader give
// the same rows, and the rows never go missing for the side tables' sake.
TEST_F(SideTablesTest, DamagedSideTablesNeverCostTheRows) {
    // plain.db holds the same rows as an imported catalogue but no side tables. Its SQLite rows
    // are the expected result for every damaged copy.
    const std::string plain = Path("plain.db");
    {
        TCatalogueStore store = TCatalogueStore::Prepare(plain);
        ReadSide(Import("ref.db")); // the reference rows, written again without side tables
        TCatalogueStore ref = TCatalogueStore::Open(Path("ref.db"), TCatalogueStore::Access::ReadOnly);
        ref.Scan([&](const CatalogueRow& r) {
            store.Append(r);
            return true;
        });
    }
    const std::vector<std::string> expected = Search(plain, TCatalogueReadRoute::Sqlite).rows;
    // 305 rows: the root plus the 304 entries under disc.
    ASSERT_EQ(expected.size(), 305u);

    struct Case {
        const char* what;
        std::function<void(const std::string&)> harm;
        TCatalogueReadRoute route; // the way the page reader's caller reads it
        bool problem;              // reading the side rows reports a problem
    };
    // Overwrites the whole root page of CatalogueTimes with a byte pattern. Pages count from 1,
    // hence root - 1. The times table's tree becomes unreadable while the Catalogue pages stay
    // intact.
    auto garbage = [](const std::string& path) {
        std::int64_t root, pageSize;
        {
            Db db(path);
            root = db.Number("SELECT rootpage FROM sqlite_schema WHERE name = 'CatalogueTimes'");
            pageSize = db.Number("PRAGMA page_size");
        }
        std::string bytes = cattest::ReadAll(path);
        for (std::int64_t i = 0; i < pageSize; ++i) bytes[static_cast<size_t>((root - 1) * pageSize + i)] = char(0xA5 ^ i);
        cattest::WriteFile(path, bytes);
    };
    // For each kind of damage, the cases give the route Auto should take and whether reading side
    // rows reports a problem. Garbage pages and wrong columns report one; deleted rows and text in
    // the time column read without complaint. Only wrong columns send Auto to SQLite.
    const std::vector<Case> cases = {
        {"intact", [](const std::string&) {}, TCatalogueReadRoute::Pages, false},
        {"garbage pages", garbage, TCatalogueReadRoute::Pages, true},
        {"missing rows",
         [](const std::string& p) { Db(p).Exec("DELETE FROM CatalogueTimes WHERE RowId % 3 = 0"); },
         TCatalogueReadRoute::Pages, false},
        {"wrong columns",
         [](const std::string& p) {
             Db db(p);
             db.Exec("DROP TABLE CatalogueTimes");
             db.Exec("CREATE TABLE CatalogueTimes (Other TEXT)");
         },
         TCatalogueReadRoute::Sqlite, true},
        {"values of the wrong kind",
         [](const std::string& p) { Db(p).Exec("UPDATE CatalogueTimes SET MTimeNs = 'soon'"); },
         TCatalogueReadRoute::Pages, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path(std::string(c.what) + ".db");
        fs::copy_file(Path("ref.db"), path);
        c.harm(path);
        // Both routes must succeed and give exactly the plain rows, whatever was done to the side
        // table.
        const Read sqlite = Search(path, TCatalogueReadRoute::Sqlite);
        const Read chosen = Search(path, TCatalogueReadRoute::Auto);
        EXPECT_TRUE(sqlite.ok);
        EXPECT_TRUE(chosen.ok);
        EXPECT_EQ(chosen.taken, c.route);
        EXPECT_EQ(sqlite.rows, expected);
        EXPECT_EQ(chosen.rows, expected);
        const Seen seen = ReadSide(path);
        EXPECT_EQ(seen.rows.size(), expected.size());
        EXPECT_EQ(!seen.problem.empty(), c.problem) << seen.problem;
    }
    // A side table SQLite refuses in the schema (a root page past the end) makes it refuse the
    // file: the page reader must not read it as sound either.
    const std::string beyond = Path("beyond.db");
    fs::copy_file(Path("ref.db"), beyond);
    {
        Db db(beyond);
        db.Exec("PRAGMA writable_schema = ON");
        db.Exec("UPDATE sqlite_schema SET rootpage = 99999 WHERE name = 'CatalogueTimes'");
    }
    const Read sqlite = Search(beyond, TCatalogueReadRoute::Sqlite);
    const Read chosen = Search(beyond, TCatalogueReadRoute::Auto);
    // Whether SQLite accepts or refuses this file, Auto must match it in both success and rows.
    EXPECT_EQ(chosen.ok, sqlite.ok);
    EXPECT_EQ(chosen.rows, sqlite.rows);
}

TEST_F(SideTablesTest, ClearAndUpdateKeepSideRowsWithTheirRows) {
    const std::string cat = Import("upd.db");
    // A file touched and one added: the update's rows get the times the disc has now.
    const std::string touched = Path("disc/sub/b.bin");
    // UTIME_OMIT leaves the access time alone. The modification time becomes 1234567890 s and
    // 123456789 ns, which must read back as 1234567890123456789.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    cattest::WriteFile(Path("disc/new.txt"), "new");
    int32_t root;
    {
        TCatalogueStore store = TCatalogueStore::Open(cat, TCatalogueStore::Access::ReadOnly);
        // The first root's index picks the part of the catalogue that the update rewrites.
        root = CatalogueRoots(store).at(0).index;
    }
    ImportOptions options;
    options.startFolder = Path("disc");
    options.includeSubfolders = true;
    std::atomic<bool> stop{false};
    UpdateCatalogueRoot(cat, root, options, stop, nullptr);
    Seen seen = ReadSide(cat);
    EXPECT_TRUE(seen.problem.empty());
    EXPECT_EQ(seen.times.at(touched), 1234567890123456789LL);
    EXPECT_EQ(seen.times.at(Path("disc/new.txt")), MTimeOf(Path("disc/new.txt")));
    EXPECT_EQ(seen.times.at(Path("disc/sub/deeper/f9")), MTimeOf(Path("disc/sub/deeper/f9")));
    EXPECT_EQ(seen.times.size(), seen.rows.size() - 1); // every row but the root's caption
    {
        Db db(cat);
        // After the update, no time row may point at a rowid that the Catalogue table no longer
        // holds.
        EXPECT_EQ(db.Number("SELECT count(*) FROM CatalogueTimes WHERE RowId NOT IN (SELECT rowid FROM Catalogue)"), 0);
    }
    // After a clear, rows written without times must not pick up the old ones.
    {
        // Clear, then append rows without times. If cleared rowids come back for the new rows,
        // leftover time rows would attach to them, so the read must find no times at all.
        TCatalogueStore store = TCatalogueStore::Open(cat, TCatalogueStore::Access::ReadWrite);
        store.Clear();
        store.Append({0, -1, "/ 卷标： again", "", ""});
        store.Append({-1, 0, "/again/x", "1字节", "1"});
    }
    seen = ReadSide(cat);
    EXPECT_TRUE(seen.times.empty());
}
