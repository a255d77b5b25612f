// The batch search reads most catalogues straight from their pages; whatever the file, it must
// give the rows, counts and failures that reading through SQLite gives.
#include "core/catalogue/pages/tablepages.h"
#include "core/catalogue/pages/records.h"
#include "core/catalogue/pages/widecpu.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguestore.h"
#include "catalogue_fixture.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace vantaro;

namespace {

constexpr const char* kCreate =
    "CREATE TABLE Catalogue (SAssocInd INTEGER, PAssocInd INTEGER, WholePath TEXT, FileSizeShow TEXT, "
    "FileSizeCalculate TEXT)";

struct ScanDump {
    bool ok = false;
    std::int64_t opened = -1;
    std::vector<std::string> rows;
    TCatalogueReadRoute taken = TCatalogueReadRoute::Auto;
};

struct DumpEvents : TCatalogueScanEvents {
    ScanDump* dump = nullptr;
    std::atomic<bool>* stopAtProgress = nullptr;
    bool wantsCount = true;
    bool WantsRowCount() const override { return wantsCount; }
    void Opened(std::int64_t rows) override { dump->opened = rows; }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
        dump->rows.push_back(std::to_string(row.sAssocInd) + "|" + std::to_string(row.pAssocInd) + "|" +
                             std::string(row.wholePath) + "|" + std::string(row.sizeCalculate) + "|" +
                             std::string(sizeShow));
    }
    void Progress(std::int64_t) override {
        if (stopAtProgress) stopAtProgress->store(true);
    }
};

// One scan's loop, with what it reports going into `dump`.
struct ScanRig {
    explicit ScanRig(const TBatchSearchCriteria& criteria) : matcher(criteria) { events.dump = &dump; }
    ScanDump dump;
    DumpEvents events;
    const TBatchRowMatcher matcher;
    std::atomic<bool> stop{false};
    TCatalogueRowLoop loop{matcher, stop, events};
    std::string error;

    bool Run(const std::string& path, TCatalogueReadRoute route) {
        return ScanCatalogueForSearch(path, loop, events, error, route, &dump.taken);
    }
};

ScanDump Scan(const std::string& path, const TBatchSearchCriteria& criteria, TCatalogueReadRoute route,
              bool count = true) {
    ScanRig rig(criteria);
    rig.events.wantsCount = count;
    rig.dump.ok = rig.Run(path, route);
    if (!rig.dump.ok) {
        EXPECT_FALSE(rig.error.empty());
    }
    return rig.dump;
}

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    ~Db() { sqlite3_close(db); }
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    std::int64_t Number(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }
    void Insert(const std::vector<CatalogueRow>& rows) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO Catalogue VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr), SQLITE_OK);
        Exec("BEGIN");
        for (const auto& r : rows) {
            sqlite3_bind_int(st, 1, r.SAssocInd);
            sqlite3_bind_int(st, 2, r.PAssocInd);
            sqlite3_bind_text(st, 3, r.WholePath.data(), static_cast<int>(r.WholePath.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, r.FileSizeShow.data(), static_cast<int>(r.FileSizeShow.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 5, r.FileSizeCalculate.data(), static_cast<int>(r.FileSizeCalculate.size()),
                              SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        Exec("COMMIT");
        sqlite3_finalize(st);
    }
};

CatalogueRow File(int32_t parent, const std::string& path, long long size) {
    return {-1, parent, path, std::to_string(size) + "字节", std::to_string(size)};
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) | static_cast<unsigned char>(s[at + 3]);
}

class BatchPagesTest : public cattest::TempFolder {
protected:
    std::string Store(const std::string& name, const std::vector<CatalogueRow>& rows) {
        std::string path = Path(name);
        TCatalogueStore store = TCatalogueStore::Prepare(path);
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }

    std::vector<CatalogueRow> ManyRows(int count, const std::string& stem) {
        std::vector<CatalogueRow> rows = {{0, -1, "/m 卷标： Many", "", ""}};
        for (int i = 1; i < count; ++i) {
            if (i % 40 == 1) rows.push_back({i, 0, "/m/Folder" + std::to_string(i), "", ""});
            else rows.push_back(File(i - i % 40 + 1, "/m/Folder/" + stem + std::to_string(i) + (i % 3 ? ".TXT" : ".bin"), i));
        }
        return rows;
    }

    // A catalogue as the store makes it, then damaged in its table's b-tree by `harm`.
    std::string Damaged(const std::string& name, void (*harm)(std::string& bytes, std::uint32_t pageSize,
                                                               std::uint32_t root)) {
        std::string path = Store(name, ManyRows(3000, "d"));
        std::int64_t root;
        {
            Db db(path);
            root = db.Number("SELECT rootpage FROM sqlite_schema WHERE name = 'Catalogue'");
        }
        std::string bytes = cattest::ReadAll(path);
        const std::uint32_t pageSize = (std::uint32_t(static_cast<unsigned char>(bytes[16])) << 8) |
                                       static_cast<unsigned char>(bytes[17]);
        EXPECT_EQ(bytes[(root - 1) * pageSize], 5) << "the table's root should be an interior page";
        harm(bytes, pageSize, static_cast<std::uint32_t>(root));
        cattest::WriteFile(path, bytes);
        return path;
    }
};

TEST_F(BatchPagesTest, PagesGiveWhatSqliteGives) {
    struct Case {
        std::string what;
        std::string path;
        TCatalogueReadRoute route; // the way the catalogue is expected to be read
    };
    std::vector<Case> cases;

    cases.push_back({"small", Store("small.db", {{0, -1, "/cd 卷标： Disc", "", ""},
                                                 {1, 0, "/cd/Setup", "", ""},
                                                 File(1, "/cd/Setup/READ me.txt", 7000),
                                                 File(0, "/cd/空 文件.dat", 0)}),
                     TCatalogueReadRoute::Pages});

    ASSERT_EQ(::symlink(Path("small.db").c_str(), Path("link.db").c_str()), 0);
    cases.push_back({"reached through a symbolic link", Path("link.db"), TCatalogueReadRoute::Pages});

    // Rows spilling onto one and onto several overflow pages, between ordinary rows.
    std::vector<CatalogueRow> large = ManyRows(3000, "f");
    large.insert(large.begin() + 1500, File(0, "/m/" + std::string(9000, 'E') + ".iso", 123456789012LL));
    large.push_back(File(0, "/m/" + std::string(20000, 'a') + "e.bin", 5));
    large.push_back(File(0, "/m/last.txt", 6));
    cases.push_back({"large with overflow pages", Store("large.db", large), TCatalogueReadRoute::Pages});

    {
        // 512-byte pages with 8 bytes reserved: a leaf holds a handful of rows and an interior
        // page at most ~55 children, so 4000 rows need interior pages on more than one level.
        const std::string path = Path("deep.db");
        Db db(path);
        db.Exec("PRAGMA page_size=512");
        int reserve = 8;
        ASSERT_EQ(sqlite3_file_control(db.db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
        db.Exec(kCreate);
        std::vector<CatalogueRow> rows = ManyRows(4000, "deep_name_");
        for (int i = 100; i < 4000; i += 700) rows[i].WholePath += "/" + std::string(1500, 'x') + "E";
        db.Insert(rows);
        EXPECT_GT(db.Number("PRAGMA page_count"), 56 * 3);
        EXPECT_EQ(cattest::ReadAll(path)[20], 8);
        cases.push_back({"interior pages on several levels, reserved bytes", path, TCatalogueReadRoute::Pages});
    }
    {
        // Values of other kinds than the store writes: SQLite's accessors convert them.
        const std::string path = Path("odd.db");
        Db db(path);
        db.Exec(kCreate);
        db.Exec("INSERT INTO Catalogue VALUES (NULL, NULL, NULL, NULL, NULL)");
        db.Exec("INSERT INTO Catalogue VALUES (' 42x', '-7', x'2F61002F45', '', x'3132')");
        db.Exec("INSERT INTO Catalogue VALUES (1.9, -2.5, '/a/Evening.txt', 'x', '99')");
        db.Exec("INSERT INTO Catalogue VALUES (1e20, -1e20, '/a/e2', 'y', '1')");
        db.Exec("INSERT INTO Catalogue VALUES ('99999999999999999999x', '-9223372036854775809z', '/a/E3', '', '')");
        db.Exec("INSERT INTO Catalogue VALUES (x'3132', 70000, '/a/E4', '', '')");
        db.Exec("INSERT INTO Catalogue VALUES (1099511627776, -1099511627777, '/a/e5', '', '')");
        db.Exec("INSERT INTO Catalogue VALUES (9223372036854775807, 128, '/a/e6', '', '')");
        db.Exec("INSERT INTO Catalogue VALUES (-300, -8388609, '/a/e7', '', '')");
        cases.push_back({"values of other kinds", path, TCatalogueReadRoute::Pages});
    }

    {
        // Row ids of every length up to nine bytes, and records either side of the size that
        // takes a second byte to write, some of them the last bytes of their page.
        const std::string path = Path("lengths.db");
        Db db(path);
        db.Exec(kCreate);
        std::int64_t rowid = 1;
        for (int i = 0; i < 400; ++i) {
            const std::string name = "/v/" + std::string(20 + (i * 37) % 220, static_cast<char>('a' + i % 26));
            db.Exec("INSERT INTO Catalogue (rowid, SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate) "
                    "VALUES (" + std::to_string(rowid) + ", -1, 0, '" + name + (i == 399 ? "E" : "") + "', '1字节', '1')");
            rowid = rowid < INT64_MAX / 4 ? rowid * 2 + 1 : rowid + 1;
        }
        cases.push_back({"row ids and record sizes of every length", path, TCatalogueReadRoute::Pages});
    }

    // An import still under way: committed rows sit in the log, not yet in the file.
    TCatalogueStore writing = TCatalogueStore::Prepare(Path("pending.db"));
    for (const auto& r : ManyRows(600, "p")) writing.Append(r);
    writing.Commit();
    cases.push_back({"pending write-ahead log", Path("pending.db"), TCatalogueReadRoute::Sqlite});

    cases.push_back({"leaf page of an unknown kind", Damaged("leafkind.db", [](std::string& b, std::uint32_t ps, std::uint32_t root) {
                         const std::size_t at = (root - 1) * std::size_t{ps};
                         const std::uint32_t firstCell = (std::uint32_t(static_cast<unsigned char>(b[at + 12])) << 8) |
                                                         static_cast<unsigned char>(b[at + 13]);
                         b[(Be32(b, at + firstCell) - 1) * std::size_t{ps}] = 0;
                     }),
                     TCatalogueReadRoute::Sqlite});
    cases.push_back({"child pointing back to the root", Damaged("loop.db", [](std::string& b, std::uint32_t ps, std::uint32_t root) {
                         const std::size_t at = (root - 1) * std::size_t{ps};
                         for (int k = 0; k < 4; ++k) b[at + 8 + k] = static_cast<char>(root >> (24 - 8 * k));
                     }),
                     TCatalogueReadRoute::Sqlite});
    cases.push_back({"child beyond the end", Damaged("beyond.db", [](std::string& b, std::uint32_t ps, std::uint32_t root) {
                         const std::size_t at = (root - 1) * std::size_t{ps};
                         for (int k = 0; k < 4; ++k) b[at + 8 + k] = k == 0 ? '\x7f' : '\0';
                     }),
                     TCatalogueReadRoute::Sqlite});

    const std::string whole = Store("whole.db", ManyRows(3000, "c"));
    const std::string bytes = cattest::ReadAll(whole);
    cattest::WriteFile(Path("half.db"), bytes.substr(0, bytes.size() / 2 / 4096 * 4096));
    cases.push_back({"cut at a page boundary", Path("half.db"), TCatalogueReadRoute::Sqlite});
    cattest::WriteFile(Path("ragged.db"), bytes.substr(0, bytes.size() - 1000));
    cases.push_back({"cut inside a page", Path("ragged.db"), TCatalogueReadRoute::Sqlite});

    {
        // The first column is the row's key here, so SQLite does not keep it in the record.
        const std::string path = Path("keyed.db");
        Db db(path);
        db.Exec("CREATE TABLE Catalogue (SAssocInd INTEGER PRIMARY KEY, PAssocInd INTEGER, WholePath TEXT, "
                "FileSizeShow TEXT, FileSizeCalculate TEXT)");
        db.Exec("INSERT INTO Catalogue VALUES (5, -1, '/k 卷标： e', '', ''), (9, 5, '/k/Eel', '', '')");
        cases.push_back({"foreign: first column is the key", path, TCatalogueReadRoute::Sqlite});
    }
    {
        const std::string path = Path("defaults.db");
        Db db(path);
        db.Exec("CREATE TABLE Catalogue (SAssocInd INTEGER, PAssocInd INTEGER, WholePath TEXT)");
        db.Exec("INSERT INTO Catalogue VALUES (0, -1, '/e')");
        db.Exec("ALTER TABLE Catalogue ADD COLUMN FileSizeShow TEXT DEFAULT 'shown'");
        db.Exec("ALTER TABLE Catalogue ADD COLUMN FileSizeCalculate TEXT DEFAULT '12'");
        cases.push_back({"foreign: columns added later with defaults", path, TCatalogueReadRoute::Sqlite});
    }
    {
        const std::string path = Path("order.db");
        Db db(path);
        db.Exec("CREATE TABLE Catalogue (PAssocInd INTEGER, SAssocInd INTEGER, WholePath TEXT, FileSizeShow TEXT, "
                "FileSizeCalculate TEXT)");
        db.Exec("CREATE TABLE catalogue2 (x)");
        cases.push_back({"foreign: columns in another order", path, TCatalogueReadRoute::Sqlite});
    }
    for (const char* type : {"REAL", "DOUBLE", "float"}) {
        // Whole numbers in a column of real affinity are stored as integers and read back as reals.
        const std::string path = Path(std::string("real-") + type + ".db");
        Db db(path);
        db.Exec(std::string("CREATE TABLE Catalogue (SAssocInd INTEGER, PAssocInd INTEGER, WholePath ") + type +
                ", FileSizeShow TEXT, FileSizeCalculate " + type + ")");
        db.Insert({{0, -1, "/r 卷标： e", "", ""}, File(0, "/r/Seven.txt", 7000), {-1, 0, "7000", "1.5", "1.5"}});
        cases.push_back({std::string("foreign: ") + type + " columns", path, TCatalogueReadRoute::Sqlite});
    }
    {
        const std::string path = Path("other.db");
        Db db(path);
        db.Exec("CREATE TABLE Files (SAssocInd INTEGER, PAssocInd INTEGER, WholePath TEXT, FileSizeShow TEXT, "
                "FileSizeCalculate TEXT)");
        cases.push_back({"foreign: no catalogue table", path, TCatalogueReadRoute::Sqlite});
    }

    {
        // SQLite reads every schema entry when it opens a file and refuses the file for one it
        // cannot parse, whichever table is asked for.
        const std::string path = Store("badindex.db", ManyRows(50, "i"));
        Db db(path);
        db.Exec("PRAGMA writable_schema=ON");
        db.Exec("UPDATE sqlite_schema SET sql = 'CREATE INDEX Ga' WHERE name = 'CatalogueParent'");
        cases.push_back({"an index entry SQLite cannot parse", path, TCatalogueReadRoute::Sqlite});
    }
    {
        const std::string path = Store("tblname.db", ManyRows(50, "t"));
        Db db(path);
        db.Exec("PRAGMA writable_schema=ON");
        db.Exec("UPDATE sqlite_schema SET tbl_name = 'Other' WHERE name = 'Catalogue'");
        cases.push_back({"a table entry naming another table", path, TCatalogueReadRoute::Sqlite});
    }
    {
        // Found by fuzzing: a row whose header accounts for fewer bytes than its body holds,
        // which SQLite calls corrupt when it reads the row.
        const std::string path = Path("shortheader.db");
        cattest::WriteFile(path, cattest::ReadAll(std::string(VANTARO_SOURCE_DIR) +
                                                  "/fuzz/corpus/catalogue/row-header-short-of-body.db"));
        // Damage is found before the first row is handed out, so SQLite reads the file whole.
        cases.push_back({"row header short of its body", path, TCatalogueReadRoute::Sqlite});
    }
    // Found by fuzzing. SQLite refuses an inner root page without cells, and a row whose header
    // holds no type once a column is read (it reads a type past the header). A damaged index is no
    // reason to refuse the table's rows, nor to count them otherwise: SQLite would count the
    // smaller index unless told not to.
    for (const auto& [what, seed, route] :
         {std::tuple{"an inner root page without cells", "inner-root-without-cells.db", TCatalogueReadRoute::Sqlite},
          std::tuple{"the index's root page damaged", "index-root-damaged.db", TCatalogueReadRoute::Pages},
          std::tuple{"an index of another number of entries", "index-counts-another-number.db",
                     TCatalogueReadRoute::Pages},
          std::tuple{"a row whose header holds no type", "row-header-without-types.db", TCatalogueReadRoute::Sqlite}}) {
        const std::string path = Path(seed);
        cattest::WriteFile(path, cattest::ReadAll(std::string(VANTARO_SOURCE_DIR) + "/fuzz/corpus/catalogue/" + seed));
        cases.push_back({what, path, route});
    }

    {
        // Found by fuzzing: rowids out of order and a broken freelist, which a plain SELECT reads
        // past (41 rows) while the integrity check complains. The pages reader once failed half
        // way through it; now it finds what it does not take before any row and leaves it to SQLite.
        const std::string path = Path("outoforder.db");
        cattest::WriteFile(path, cattest::ReadAll(std::string(VANTARO_SOURCE_DIR) +
                                                  "/fuzz/corpus/catalogue/rowids-out-of-order-bad-freelist.db"));
        cases.push_back({"rowids out of order, broken freelist", path, TCatalogueReadRoute::Sqlite});
    }

    {
        // Most pages are passed over after one look at their bytes. A path that holds the
        // fragment where that look cannot see it must still be found: stored as a number (a
        // column without a type keeps it so), or in the part of a row spilled onto overflow pages.
        const std::string path = Path("unseen.db");
        Db db(path);
        db.Exec("CREATE TABLE Catalogue (SAssocInd INTEGER, PAssocInd INTEGER, WholePath, FileSizeShow TEXT, "
                "FileSizeCalculate TEXT)");
        std::vector<CatalogueRow> rows = ManyRows(2000, "u");
        rows.insert(rows.begin() + 700, File(1, "/m/" + std::string(9000, 'a') + "/x4477.iso", 1));
        db.Insert(rows);
        db.Exec("INSERT INTO Catalogue VALUES (-1, 1, 144770, '1字节', '1')");
        db.Exec("INSERT INTO Catalogue VALUES (-1, 1, 44.77, '1字节', '1')");
        db.Insert(ManyRows(300, "v"));
        cases.push_back({"fragment out of sight of the page", path, TCatalogueReadRoute::Pages});
    }

    // One row's record rewritten in place, its length kept: a header size written in two bytes
    // (SQLite then reads four types and finds the fields short of the record), and a last field
    // one byte short of the record. SQLite refuses both when it reads the row.
    for (const auto& [what, header] : {std::pair{"a header size in two bytes", std::string("\x80\x06\x01\x08\x17\x0d", 6)},
                                       std::pair{"fields short of the record", std::string("\x06\x01\x08\x17\x0d\x11", 6)}}) {
        const std::string path = Path(std::string(what) + ".db");
        Store(std::string(what) + ".db", {{0, -1, "/zz 卷标： z", "", ""}, {3, 0, "/zz/q", "", "123"}, File(0, "/zz/r.txt", 5)});
        std::string bytes = cattest::ReadAll(path);
        const std::string record("\x06\x01\x08\x17\x0d\x13\x03/zz/q123", 14);
        const std::size_t at = bytes.find(record);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, header.size(), header);
        cattest::WriteFile(path, bytes);
        cases.push_back({what, path, TCatalogueReadRoute::Sqlite});
    }

    {
        // The same for a row whose long path takes a two-byte type: its last field one byte short.
        const std::string path = Path("long-path-fields-short.db");
        const std::string name = "/zz/" + std::string(60, 'q'); // 64 bytes: type 141
        Store("long-path-fields-short.db", {{0, -1, "/zz 卷标： z", "", ""}, {3, 0, name, "", "123"}, File(0, "/zz/r.txt", 5)});
        std::string bytes = cattest::ReadAll(path);
        const std::size_t at = bytes.find(std::string("\x07\x01\x08\x81\x0d\x0d\x13\x03", 8) + name + "123");
        ASSERT_NE(at, std::string::npos);
        bytes[at + 6] = '\x11';
        cattest::WriteFile(path, bytes);
        cases.push_back({"a long path's row with fields short of the record", path, TCatalogueReadRoute::Sqlite});
    }

    TBatchSearchCriteria all;
    TBatchSearchCriteria byName;
    byName.searchName = true;
    byName.nameText = "E";
    TBatchSearchCriteria unseen;
    unseen.searchName = true;
    unseen.nameText = "4477";
    for (const auto& c : cases) {
        for (const TBatchSearchCriteria* criteria : {&all, &byName, &unseen}) {
            SCOPED_TRACE(c.what + (criteria == &all ? ", every row" : ", by name " + criteria->nameText));
            const ScanDump sqlite = Scan(c.path, *criteria, TCatalogueReadRoute::Sqlite);
            EXPECT_EQ(sqlite.taken, TCatalogueReadRoute::Sqlite);
            // Counted first, a small file is read whole; uncounted, in windows.
            for (const bool count : {true, false}) {
                SCOPED_TRACE(count ? "counted" : "not counted");
                const ScanDump chosen = Scan(c.path, *criteria, TCatalogueReadRoute::Auto, count);
                EXPECT_EQ(chosen.taken, c.route);
                EXPECT_EQ(chosen.ok, sqlite.ok);
                EXPECT_EQ(chosen.opened, count || chosen.taken == TCatalogueReadRoute::Sqlite ? sqlite.opened : -1);
                ASSERT_EQ(chosen.rows.size(), sqlite.rows.size());
                for (std::size_t i = 0; i < sqlite.rows.size(); ++i) ASSERT_EQ(chosen.rows[i], sqlite.rows[i]) << "row " << i;
            }
        }
    }
    // The fixtures are what they claim: readable ones have rows, broken ones fail.
    EXPECT_EQ(Scan(Path("large.db"), all, TCatalogueReadRoute::Auto).rows.size(), large.size());
    EXPECT_FALSE(Scan(Path("loop.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_FALSE(Scan(Path("other.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_FALSE(Scan(Path("badindex.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_FALSE(Scan(Path("tblname.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_FALSE(Scan(Path("shortheader.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_FALSE(Scan(Path("inner-root-without-cells.db"), all, TCatalogueReadRoute::Auto).ok);
    EXPECT_EQ(Scan(Path("index-root-damaged.db"), all, TCatalogueReadRoute::Sqlite).rows.size(), 41u);
    EXPECT_TRUE(Scan(Path("keyed.db"), byName, TCatalogueReadRoute::Auto).rows.size() == 2);
    EXPECT_EQ(Scan(Path("outoforder.db"), all, TCatalogueReadRoute::Auto).rows.size(), 41u);
    EXPECT_EQ(Scan(Path("unseen.db"), unseen, TCatalogueReadRoute::Auto).rows.size(), 2u);
    EXPECT_EQ(cattest::Listing(dir).count("small.db-wal") + cattest::Listing(dir).count("small.db-shm"), 0u);
}

TEST_F(BatchPagesTest, StopIsHeardWhileRowsAreSkippedUnread) {
    // No row holds the fragment, so the page reader settles them by path alone; a stop raised at
    // the first progress report must still end the scan after that row.
    const std::string path = Store("quiet.db", ManyRows(10000, "q"));
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "zzz";
    for (TCatalogueReadRoute route : {TCatalogueReadRoute::Auto, TCatalogueReadRoute::Sqlite}) {
        ScanRig rig(criteria);
        rig.events.stopAtProgress = &rig.stop;
        EXPECT_TRUE(rig.Run(path, route));
        EXPECT_TRUE(rig.loop.Stopped());
        EXPECT_EQ(rig.loop.RowsDone(), TCatalogueRowLoop::kProgressRows);
        EXPECT_EQ(rig.dump.opened, 10000);
    }
}

// A catalogue too large to be held whole is counted only for a caller that asks for the count, as
// counting it costs a read of the whole file; the rows found are the same either way.
TEST_F(BatchPagesTest, LargeCatalogueIsCountedOnlyWhenAsked) {
    const std::string path = Path("large.db");
    {
        Db db(path);
        db.Exec(kCreate);
        std::vector<CatalogueRow> rows = ManyRows(170000, std::string(180, 'n'));
        rows[123456].WholePath = "/m/Folder/needle.txt";
        db.Insert(rows);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_GT(st.st_size, 33 << 20); // beyond what is read whole
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "NEEDLE";
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "count asked for" : "no count asked for");
        ScanRig rig(criteria);
        rig.events.wantsCount = asked;
        ASSERT_TRUE(rig.Run(path, TCatalogueReadRoute::Auto));
        EXPECT_EQ(rig.dump.taken, TCatalogueReadRoute::Pages);
        EXPECT_EQ(rig.dump.opened, asked ? 170000 : -1);
        EXPECT_EQ(rig.loop.RowsDone(), 170000);
        EXPECT_EQ(rig.dump.rows, std::vector<std::string>{"-1|123441|/m/Folder/needle.txt|123456|123456字节"});
    }
}

// Large catalogues are read in windows rather than whole, and a name search has a second thread
// look at the later pages: the rows, counts and refusals must be the same either way, with inner
// and overflow pages falling outside the window the leaves are in, and on damaged copies.
// Most leaves are told plain eight rows at a time with wide instructions; that must take exactly
// the pages the test row by row takes, whatever their bytes: rows of every shape the quick test
// knows and of others (long paths, long records, row ids of up to four bytes, numbers and nulls
// where text is expected), then bytes changed at random, most in the cells and their pointers.
TEST_F(BatchPagesTest, RowsToldEightAtATimeAreThoseToldOneByOne) {
    const std::string path = Path("shapes.db");
    {
        Db db(path);
        db.Exec(kCreate);
        std::mt19937 random(5);
        std::int64_t rowid = 0;
        db.Exec("BEGIN");
        for (int i = 0; i < 12000; ++i) {
            rowid += i % 997 == 0 ? 300000 : 1 + i % 3;
            const std::size_t length = std::vector<std::size_t>{1, 20, 52, 56, 57, 58, 59, 90, 130, 250}[random() % 10];
            const std::string name = "/s/" + std::string(length, static_cast<char>('a' + random() % 26));
            const std::string values = random() % 20 == 0 ? "NULL, 5" : "'" + std::to_string(i) + "字节', '" + std::to_string(i) + "'";
            db.Exec("INSERT INTO Catalogue (rowid, SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate) VALUES (" +
                    std::to_string(rowid) + ", " + std::to_string(i % 7 ? -1 : i) + ", " + std::to_string(i % 70000) +
                    ", '" + name + "', " + values + ")");
        }
        db.Exec("COMMIT");
    }
    const std::string bytes = cattest::ReadAll(path);
    std::vector<std::string> leaves;
    for (std::size_t at = 4096; at + 4096 <= bytes.size(); at += 4096)
        if (bytes[at] == 13) leaves.push_back(bytes.substr(at, 4096));
    ASSERT_GT(leaves.size(), 100u);

    std::mt19937 random(11);
    std::size_t wide = 0, cells = 0, plain = 0;
    for (int round = 0; round < 200; ++round) {
        for (std::string page : leaves) {
            for (int k = round ? 1 + random() % 3 : 0; k > 0; --k) {
                const std::size_t at = random() % 3 ? 8 + random() % 160 : 8 + random() % 4088;
                page[at] = static_cast<char>(random() % 4 ? page[at] ^ (1 << random() % 8) : random());
            }
            const auto* p = reinterpret_cast<const unsigned char*>(page.data());
            for (const std::uint32_t usable : {4096u, 4064u}) {
                if (8 + 2 * pages::Be16(p + 3) > usable) continue;
                const int oneByOne = pages::PlainLeafRowsFrom(p, p, usable, 0);
                ASSERT_EQ(pages::PlainLeafRows(p, p, usable), oneByOne) << "round " << round;
                if (round == 0 && usable == 4096) {
                    wide += pages::PlainCellsWide(p, p, usable);
                    cells += pages::Be16(p + 3);
                }
                plain += oneByOne >= 0;
            }
        }
    }
    EXPECT_GT(plain, leaves.size()); // plain pages among the changed ones too
    if (pages::HasAvx512Bw()) {
        // Up to the row ids of four bytes (the later half), the rows go eight at a time.
        EXPECT_GT(wide * 3, cells) << "too few rows told eight at a time for the test to mean much";
    }
}

// SQLite's variable-length integer.
std::string Varint(std::uint64_t v) {
    std::string out(1, static_cast<char>(v & 0x7f));
    for (v >>= 7; v; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7f)));
    return out;
}

// A table leaf of 4096 bytes holding these records (a header as given, then as many body bytes as
// asked) under row ids 1, 2, ... from `firstRowid`, laid out from the page's end as SQLite does.
std::string Leaf(const std::vector<std::pair<std::string, std::size_t>>& records, std::uint64_t firstRowid = 1) {
    std::string page(4096, '\0');
    page[0] = 13;
    std::size_t end = page.size();
    for (std::size_t c = 0; c < records.size(); ++c) {
        const std::string record = records[c].first + std::string(records[c].second, 'x');
        const std::string cell = Varint(record.size()) + Varint(firstRowid + c) + record;
        end -= cell.size();
        page.replace(end, cell.size(), cell);
        page[8 + 2 * c] = static_cast<char>(end >> 8);
        page[9 + 2 * c] = static_cast<char>(end & 0xff);
    }
    page[3] = static_cast<char>(records.size() >> 8);
    page[4] = static_cast<char>(records.size() & 0xff);
    page[5] = static_cast<char>(end >> 8);
    page[6] = static_cast<char>(end & 0xff);
    return page;
}

// Each test the wide check makes, met by all rows but one among the first eight, which fails it
// alone (or, where it says yes, meets a shape only the row-by-row test knows).
TEST(PlainLeafTest, EachTestOfTheWideCheckIsMade) {
    const std::string plain("\x06\x01\x09\x2d\x13\x0f", 6); // 1 + 16 + 3 + 1 body bytes
    const std::size_t plainBody = 21;
    const std::string longPath = std::string("\x07\x01\x09\x81\x0c\x13\x0f", 7); // a path of 64 bytes
    struct Case {
        const char* what;
        std::string header;
        std::size_t body;
        bool plain;
        std::uint64_t firstRowid = 1;
        std::uint32_t usable = 4096;
    } cases[] = {
        {"the store's row", plain, plainBody, true},
        {"a long path", longPath, 1 + 64 + 3 + 1, true},
        {"a record of 128 bytes or more", std::string("\x07\x01\x09\x82\x00\x13\x0f", 7), 1 + 122 + 3 + 1, true},
        {"a two-byte path type in a one-byte header", std::string("\x06\x01\x09\x81\x60\x13", 6), 1 + 106 + 3, false},
        {"row ids of three bytes", plain, plainBody, true, 20000},
        {"row ids of four bytes", plain, plainBody, true, 3000000},
        {"a body a byte longer", plain, plainBody + 1, false},
        {"a body a byte shorter", plain, plainBody - 1, false},
        {"a path stored as a number", std::string("\x06\x01\x09\x01\x13\x0f", 6), 1 + 1 + 3 + 1, false},
        {"a two-byte type in a one-byte header", std::string("\x06\x01\x09\x2d\x13\x8f", 6), 1 + 16 + 3 + ((0x8f - 12) / 2), false},
        {"a two-byte first type", std::string("\x06\x81\x09\x2d\x13\x0f", 6), ((0x81 - 12) / 2) + 16 + 3 + 1, false},
        {"header size 7 with a one-byte path type", std::string("\x07\x01\x09\x2d\x13\x0f\x0f", 7), 1 + 16 + 3 + 1 + 1, false},
        {"a two-byte path type below 12", std::string("\x07\x01\x09\x80\x05\x13\x0f", 7), 1 + 0 + 3 + 1, false},
        {"the last row past the usable end", plain, plainBody, false, 1, 4095},
        {"header size 5", std::string("\x05\x01\x09\x2d\x13", 5), 1 + 16 + 3, false},
        // Eight bytes in all, the last of the page: too near its end to be read without a bound.
        {"a row in the page's last eight bytes", std::string("\x06\x00\x00\x0d\x00\x00", 6), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd row is the first, laid out at the page's very end, where a row past the usable
        // end lies; then seven of the store's and more beyond the first eight.
        std::vector<std::pair<std::string, std::size_t>> records(20, {plain, plainBody});
        records[0] = {c.header, c.body};
        const std::string page = Leaf(records, c.firstRowid);
        const auto* p = reinterpret_cast<const unsigned char*>(page.data());
        const int oneByOne = pages::PlainLeafRowsFrom(p, p, c.usable, 0);
        EXPECT_EQ(oneByOne, c.plain ? 20 : -1) << "the case is not what it says";
        EXPECT_EQ(pages::PlainLeafRows(p, p, c.usable), oneByOne);
    }
    // Every row plain: the wide check takes the first sixteen, the rest go one by one.
    const std::string page = Leaf(std::vector<std::pair<std::string, std::size_t>>(20, {plain, plainBody}));
    const auto* p = reinterpret_cast<const unsigned char*>(page.data());
    if (pages::HasAvx512Bw()) {
        EXPECT_EQ(pages::PlainCellsWide(p, p, 4096), 16u);
    }
}

TEST_F(BatchPagesTest, WindowsGiveWhatTheWholeFileGives) {
    std::vector<CatalogueRow> rows = ManyRows(40000, "window_");
    for (int i = 0; i < 40; ++i) rows.push_back(File(1, "/m/Folder/" + std::string(6000 + 97 * i, 'L'), i));
    rows[30000].WholePath = "/m/Folder/window_late_one.txt";
    const std::string bytes = cattest::ReadAll(Store("windows.db", rows));

    struct Outcome {
        std::int64_t counted = -2, cells = -2;
        bool scanned = false;
        std::int64_t rowsDone = -1;
        std::vector<std::string> rows;
        bool operator==(const Outcome&) const = default;
    };
    auto read = [](const std::string& file, bool windows, const TBatchSearchCriteria& criteria) {
        Outcome out;
        TTablePages pages;
        auto from = [&file](unsigned char* to, std::size_t n, std::uint64_t at) {
            if (at > file.size() || n > file.size() - at) return false;
            std::memcpy(to, file.data() + at, n);
            return true;
        };
        const auto* data = reinterpret_cast<const unsigned char*>(file.data());
        if (!(windows ? pages.Init(from, file.size()) : pages.Init(data, file.size()))) return out;
        const std::uint32_t root = pages.CatalogueRoot();
        if (root == 0) return out;
        out.counted = pages.CountRows(root);
        out.cells = pages.CountCells(root);
        ScanRig rig(criteria);
        out.scanned = pages.ScanRows(root, rig.loop, rig.error);
        out.rowsDone = rig.loop.RowsDone();
        out.rows = std::move(rig.dump.rows);
        return out;
    };

    TBatchSearchCriteria all;
    TBatchSearchCriteria late; // one hit, in the later half
    late.searchName = true;
    late.nameText = "LATE_ONE";
    TBatchSearchCriteria some; // hits in many pages, none in others
    some.searchName = true;
    some.nameText = "window_3";
    const Outcome whole = read(bytes, false, all);
    ASSERT_EQ(whole.counted, static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(whole.cells, whole.counted);
    ASSERT_EQ(whole.rows.size(), rows.size());
    EXPECT_EQ(read(bytes, false, late).rows, std::vector<std::string>{"-1|30001|/m/Folder/window_late_one.txt|30000|30000字节"});
    // The table's right-most child pointing far beyond the end of the file.
    std::string beyond = bytes;
    {
        TTablePages pages;
        ASSERT_TRUE(pages.Init(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        const std::size_t at = (pages.CatalogueRoot() - 1) * std::size_t{4096} + 8;
        ASSERT_EQ(beyond[at - 8], 5) << "the table's root should be an interior page";
        beyond.replace(at, 4, "\x7f\0\0\0", 4);
    }
    for (const TBatchSearchCriteria* criteria : {&all, &late, &some}) {
        SCOPED_TRACE(criteria->nameText);
        EXPECT_TRUE(read(bytes, true, *criteria) == read(bytes, false, *criteria));
        const Outcome cut = read(beyond, true, *criteria);
        EXPECT_FALSE(cut.scanned);
        EXPECT_TRUE(cut == read(beyond, false, *criteria));
        for (std::size_t at = 100; at < bytes.size(); at += bytes.size() / 31) {
            std::string copy = bytes;
            copy[at] = static_cast<char>(copy[at] ^ 0x5a);
            ASSERT_TRUE(read(copy, true, *criteria) == read(copy, false, *criteria)) << "byte " << at;
        }
    }
}

} // namespace

// Every third byte of a small catalogue flipped in turn: wherever SQLite refuses the copy as
// malformed, the search refuses it too, and wherever both read it they give the same rows.
TEST_F(BatchPagesTest, DamagedCopiesAreRefusedWhereSqliteRefusesThem) {
    const std::string whole = Store("flip.db", ManyRows(120, "x"));
    const std::string bytes = cattest::ReadAll(whole);
    TBatchSearchCriteria all;
    int refused = 0;
    for (std::size_t at = 100; at < bytes.size(); at += 3) {
        std::string copy = bytes;
        copy[at] = static_cast<char>(copy[at] ^ (at % 2 ? 0x80 : 0x5a));
        if (copy == bytes) continue;
        const std::string path = Path("copy.db");
        cattest::WriteFile(path, copy);
        const ScanDump sqlite = Scan(path, all, TCatalogueReadRoute::Sqlite);
        // Read whole (counted first) and in windows, in turn.
        const ScanDump chosen = Scan(path, all, TCatalogueReadRoute::Auto, at / 3 % 2 == 0);
        refused += sqlite.ok ? 0 : 1;
        ASSERT_EQ(chosen.ok, sqlite.ok) << "byte " << at;
        if (sqlite.ok) {
            ASSERT_EQ(chosen.rows, sqlite.rows) << "byte " << at;
        }
    }
    EXPECT_GT(refused, 0) << "the damage never reached what SQLite checks";
}

TEST_F(BatchPagesTest, SchemaIsJudgedForEveryFileNotOnlyTheFirst) {
    // The verdict SQLite gives on one catalogue's schema is kept for files with the same schema;
    // a file whose schema differs, even only in a column's type word, is judged on its own.
    const std::string sound = Store("sound.db", ManyRows(300, "s"));
    TBatchSearchCriteria all;
    const ScanDump first = Scan(sound, all, TCatalogueReadRoute::Auto);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.taken, TCatalogueReadRoute::Pages);

    struct Case {
        std::string what;
        std::string sql; // the table's CREATE text put into the copy
    };
    const std::vector<Case> cases = {
        {"a type word SQLite cannot parse", std::string(kCreate).replace(std::string(kCreate).find("INTEGER"), 7, "SELECT")},
        {"the text names another table", std::string(kCreate).replace(std::string(kCreate).find("Catalogue"), 9, "Other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = Path("copy.db");
        cattest::WriteFile(copy, cattest::ReadAll(sound));
        {
            Db db(copy);
            db.Exec("PRAGMA writable_schema=ON");
            db.Exec("UPDATE sqlite_schema SET sql = '" + c.sql + "' WHERE name = 'Catalogue'");
        }
        const ScanDump viaSqlite = Scan(copy, all, TCatalogueReadRoute::Sqlite);
        const ScanDump viaAuto = Scan(copy, all, TCatalogueReadRoute::Auto);
        EXPECT_FALSE(viaSqlite.ok);
        EXPECT_EQ(viaAuto.ok, viaSqlite.ok);
        EXPECT_EQ(viaAuto.rows, viaSqlite.rows);
        EXPECT_EQ(viaAuto.taken, TCatalogueReadRoute::Sqlite);
        ::unlink(copy.c_str());
    }
    const ScanDump again = Scan(sound, all, TCatalogueReadRoute::Auto);
    EXPECT_EQ(again.taken, TCatalogueReadRoute::Pages);
    EXPECT_EQ(again.rows, first.rows);
}
