// The find index against the plain batch search: same hits, same order, same failures, while the
// catalogues change between queries; and a damaged index is made anew.
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/findindex.h"
#include "catalogue_fixture.h"
#include "cli/process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

struct Collector : TBatchSearchObserver {
    std::vector<std::string> hits;
    std::vector<std::size_t> done;
    void HitsFound(std::vector<TBatchHit>& batch) override {
        for (const auto& h : batch)
            hits.push_back(h.catalogueName + "|" + h.name + "|" + h.folder + "|" + h.sizeShow + "|" +
                           std::to_string(h.image) + "|" + h.hint.CataloguePath);
    }
    void CatalogueDone(std::size_t line) override { done.push_back(line); }
};

struct Result {
    std::vector<std::string> hits;
    std::size_t hitCount = 0;
    std::size_t failures = 0;
};

// Names that try the folding, bytes that are not UTF-8, FTS5's own syntax and tabs.
const char* kNames[] = {"Setup.EXE", "setup", "READ\"ME.txt", "n\xb5me.bin", "a\tSETUPx", "x OR y", "NEAR(a b)",
                        "lib-setup.so", "Makefile", "\xc0\xc1\xff.dat", "se", "e.t", "abc*", "ＳＥＴＵＰ.txt"};

class FindIndexTest : public cattest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        lib = Path("lib");
        fs::create_directories(lib + "/sub");
        indexFile = Path("cache/vantaro/findindex.db");
    }

    // A catalogue of `count` rows drawn from the names, folders among them; its time set back so
    // its stamp counts as settled, as that of a catalogue written a while ago.
    std::string Make(const std::string& rel, unsigned seed, int count, long ageSeconds = 3600) {
        const std::string path = lib + "/" + rel;
        fs::remove(path);
        std::mt19937 rng(seed);
        TCatalogueStore store = TCatalogueStore::Prepare(path);
        store.Append({0, -1, "/media/cd 卷标： Setup", "", ""});
        std::vector<std::pair<int, std::string>> folders{{0, "/media/cd"}};
        int next = 1;
        for (int i = 0; i < count; ++i) {
            const auto& parent = folders[rng() % folders.size()];
            std::string name = kNames[rng() % std::size(kNames)];
            if (rng() % 4 == 0) {
                const std::string p = parent.second + "/" + name + std::to_string(i);
                store.Append({next, parent.first, p, "", ""});
                folders.push_back({next++, p});
            } else {
                const long long size = static_cast<long long>(rng() % 300000);
                store.Append({-1, parent.first, parent.second + "/" + std::to_string(i) + name,
                              std::to_string(size) + "字节", std::to_string(size)});
            }
        }
        store.Close();
        SetAge(path, ageSeconds);
        return path;
    }

    static void SetAge(const std::string& path, long ageSeconds) {
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= ageSeconds;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::vector<std::string> Catalogues() const {
        std::vector<std::string> out;
        for (const char* rel : {"sub/b.db", "a.db", "c.db", "d.db"})
            if (fs::exists(lib + "/" + rel)) out.push_back(lib + "/" + rel);
        return out;
    }

    static Result Scan(const std::vector<std::string>& cats, const TBatchSearchCriteria& c) {
        std::vector<TBatchSearchLine> lines;
        for (const auto& p : cats) lines.push_back({p, true});
        std::atomic<bool> stop{false};
        Collector col;
        auto o = SearchCatalogues(lines, c, stop, col);
        return {col.hits, o.hitCount, o.failures.size()};
    }

    Result Find(const std::vector<std::string>& cats, const TBatchSearchCriteria& c,
                TFindIndexStats* stats = nullptr, std::size_t limit = 0) {
        TFindIndex index;
        std::string error;
        EXPECT_TRUE(index.Open(indexFile, error)) << error;
        std::atomic<bool> stop{false};
        Collector col;
        auto o = index.Search(cats, c, stop, col, stats, limit);
        return {col.hits, o.hitCount, o.failures.size()};
    }

    // Every fragment of the table, by index and by scan, over the catalogues as they are now.
    void ExpectSameAsScan(const std::string& when) {
        struct Case {
            std::string text;
            bool size = false;
        };
        const Case cases[] = {{"setup"},      {"SETUP"},     {" Setup\t"},   {"read\"me"},  {"\xb5me"},
                              {"\xc0\xc1\xff"}, {"x or y"},   {"near(a"},     {"e.t"},       {"abc*"},
                              {"se"},         {"s"},         {"ＳＥＴＵＰ"}, {"setupx"},    {"1setup"},
                              {"setup", true}, {".txt", true}, {"nothing-like-this"}, {"\""}, {"\"\"\""}};
        const auto cats = Catalogues();
        for (const auto& c : cases) {
            TBatchSearchCriteria criteria;
            criteria.searchName = true;
            criteria.nameText = c.text;
            criteria.searchSize = c.size;
            criteria.bound1 = 200000;
            criteria.bound2 = 7000;
            const Result scan = Scan(cats, criteria);
            const Result found = Find(cats, criteria);
            EXPECT_EQ(found.hits, scan.hits) << when << ": '" << c.text << "'";
            EXPECT_EQ(found.hitCount, scan.hitCount) << when << ": '" << c.text << "'";
            EXPECT_EQ(found.failures, scan.failures) << when << ": '" << c.text << "'";
            // A limit gives the first hits, as the window lists them.
            const Result first = Find(cats, criteria, nullptr, 5);
            const std::vector<std::string> expected(scan.hits.begin(), scan.hits.begin() + std::min<std::size_t>(5, scan.hits.size()));
            EXPECT_EQ(first.hits, expected) << when << ": '" << c.text << "' limited";
        }
    }

    std::string lib;
    std::string indexFile;
};

TEST_F(FindIndexTest, SameHitsAsScanWhileCataloguesChange) {
    Make("a.db", 1, 400);
    Make("sub/b.db", 2, 300);
    Make("c.db", 3, 200);
    ExpectSameAsScan("first");

    TFindIndexStats stats;
    TBatchSearchCriteria c;
    c.searchName = true;
    c.nameText = "setup";
    Find(Catalogues(), c, &stats);
    EXPECT_EQ(stats.current, 3u) << "settled catalogues are answered from the index";
    EXPECT_EQ(stats.indexed, 0u);

    // One replaced by other rows, one removed, one imported anew.
    Make("a.db", 11, 350, 60);
    fs::remove(lib + "/c.db");
    Make("d.db", 4, 250);
    ExpectSameAsScan("after replace, remove, add");

    // Grown in place: rows appended to the same file, its time moved on.
    {
        TCatalogueStore store = TCatalogueStore::Open(lib + "/sub/b.db");
        store.Append({-1, 0, "/media/cd/late SETUP arrival", "9字节", "9"});
        store.Close();
        SetAge(lib + "/sub/b.db", 30);
    }
    ExpectSameAsScan("after append");

    // What a replaced or removed catalogue left in the index has gone with it: the file does not
    // grow with every change.
    TFindIndex refresh;
    std::string error;
    ASSERT_TRUE(refresh.Open(indexFile, error)) << error;
    const std::atomic<bool> stop{false};
    refresh.Refresh(Catalogues(), stop);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(indexFile.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    for (const char* table : {"grams", "posts", "names"}) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table + " WHERE id NOT IN (SELECT id FROM cats)";
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 0) << table;
        sqlite3_finalize(st);
    }
}

TEST_F(FindIndexTest, YoungCatalogueRewrittenWithinOneTickIsNotTrustedStale) {
    // Written now: its time cannot yet tell a second write of the same size in the same tick.
    const std::string a = Make("a.db", 1, 100, 0);
    TBatchSearchCriteria c;
    c.searchName = true;
    c.nameText = "setup";
    Find({a}, c);
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    Make("a.db", 99, 100, 0);
    // Same size and the very same time, as a rewrite within one clock tick would leave it.
    struct stat after {};
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    if (after.st_size != before.st_size) GTEST_SKIP() << "rewrite changed the size; nothing to show";
    timespec times[2] = {before.st_mtim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    EXPECT_EQ(Find({a}, c).hits, Scan({a}, c).hits);
}

TEST_F(FindIndexTest, DamagedOrForeignIndexIsMadeAnew) {
    Make("a.db", 1, 200);
    TBatchSearchCriteria c;
    c.searchName = true;
    c.nameText = "setup";
    const auto want = Scan(Catalogues(), c).hits;
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(Find(Catalogues(), c).hits, want);

    struct Damage {
        const char* what;
        std::string bytes; // written over the index file from offset 0 (empty: truncate to nothing)
    };
    const Damage damages[] = {{"garbage header", std::string(100, 'x')},
                              {"empty file", ""},
                              {"another SQLite file", ""}};
    for (const auto& d : damages) {
        if (std::string(d.what) == "another SQLite file") {
            fs::remove(indexFile);
            TCatalogueStore::Prepare(indexFile).Close(); // a valid database, not an index
        } else if (d.bytes.empty()) {
            fs::resize_file(indexFile, 0);
        } else {
            const int fd = ::open(indexFile.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, d.bytes.data(), d.bytes.size(), 0), static_cast<ssize_t>(d.bytes.size()));
            ::close(fd);
        }
        EXPECT_EQ(Find(Catalogues(), c).hits, want) << d.what;
    }
    // The folder of the cache is the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(Path("cache/vantaro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FindIndexTest, UnreadableCatalogueFailsAsTheScanDoes) {
    Make("a.db", 1, 50);
    cattest::WriteFile(lib + "/c.db", "not a catalogue at all, just text");
    TBatchSearchCriteria c;
    c.searchName = true;
    c.nameText = "setup";
    const Result scan = Scan(Catalogues(), c);
    const Result found = Find(Catalogues(), c);
    EXPECT_EQ(scan.failures, 1u);
    EXPECT_EQ(found.failures, 1u);
    EXPECT_EQ(found.hits, scan.hits);
}

// Rows committed to a write-ahead log leave the catalogue file's size and time as they were: the
// index must see the log and read such a catalogue directly, also when it is reached through a link.
TEST_F(FindIndexTest, RowsWaitingInALogBesideTheCatalogueAreFound) {
    const std::string a = Make("a.db", 1, 100);
    const std::string link = lib + "/d.db";
    fs::create_symlink("a.db", link);
    TBatchSearchCriteria c;
    c.searchName = true;
    c.nameText = "late setup";
    ASSERT_TRUE(Find(Catalogues(), c).hits.empty()); // indexed while settled

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(a.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> writer(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO Catalogue VALUES(-1, 0, '/media/cd/Late SETUP file', '1字节', '1')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    SetAge(a, 3600); // the switch to the log rewrote the header; put the time back as it was
    ASSERT_GT(fs::file_size(a + "-wal"), 0u);

    TFindIndexStats stats;
    const Result scan = Scan(Catalogues(), c);
    ASSERT_EQ(scan.hits.size(), 2u) << "the file and its link";
    EXPECT_EQ(Find(Catalogues(), c, &stats).hits, scan.hits);
    EXPECT_EQ(stats.current, 0u) << "neither name may be answered from the index";
}

// The same catalogue under two folders given, or a folder given twice, is searched once.
TEST_F(FindIndexTest, EachCatalogueCollectedOnce) {
    Make("a.db", 1, 10);
    Make("sub/b.db", 2, 10);
    std::vector<std::string> out;
    const std::atomic<bool> stop{false};
    CollectFindCatalogues({lib, lib + "/sub", lib + "//", lib + "/sub/"}, stop, out);
    EXPECT_EQ(out, (std::vector<std::string>{lib + "/sub/b.db", lib + "/a.db"}));
}

TEST(FindIndexText, EveryByteIsOneCharacterAndLettersFold) {
    EXPECT_EQ(FindIndexText("AbZ.\"x"), "abz.\"x");
    // 0xB5 and NUL become U+01B5 and U+0100.
    EXPECT_EQ(FindIndexText(std::string("\xb5\0", 2)), "\xc6\xb5\xc4\x80");
    // Non-ASCII letters keep their case: only A-Z fold, as the search folds them.
    EXPECT_EQ(FindIndexText("Ä"), FindIndexText("\xc3\x84"));
}

// The command: exit codes and output as `search`, over the catalogues of a folder.
TEST_F(FindIndexTest, CommandPrintsAsSearchDoes) {
    Make("sub/b.db", 2, 100);
    Make("a.db", 1, 100);
    ::setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    auto run = [](std::vector<std::string> args, std::string& out) {
        args.insert(args.begin(), "-q");
        const proctest::TRun r = proctest::Cli(std::move(args));
        out = r.out;
        return r.code;
    };
    std::string found, searched;
    EXPECT_EQ(run({"find", "SETUP", lib}, found), 0);
    EXPECT_EQ(run({"search", "--name", "SETUP", lib + "/sub/b.db", lib + "/a.db"}, searched), 0);
    EXPECT_EQ(found, searched);
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(run({"find", "-0", "--size", "0", "100000", "setup", lib}, found), 0);
    EXPECT_EQ(run({"search", "-0", "--size", "0", "100000", "--name", "setup", lib + "/sub/b.db", lib + "/a.db"},
                  searched),
              0);
    EXPECT_EQ(found, searched);
    EXPECT_EQ(run({"find", "no-such-name", lib}, found), 1);
    EXPECT_EQ(run({"find", "setup", Path("missing")}, found), 2);
    EXPECT_EQ(run({"find"}, found), 2);
    EXPECT_EQ(run({"index", lib}, found), 0);
}

TEST_F(FindIndexTest, IndexKeptInsideASearchedFolderIsNotTakenForACatalogue) {
    Make("a.db", 1, 100);
    ::setenv("XDG_CACHE_HOME", (lib + "/cache").c_str(), 1);
    ASSERT_EQ(proctest::Cli({"-q", "index", lib}).code, 0);
    for (int round = 0; round < 2; ++round) { // the index made by the first round is found by the walk in the second
        const proctest::TRun found = proctest::Cli({"-q", "find", "setup", lib});
        const proctest::TRun searched = proctest::Cli({"-q", "search", "--name", "setup", lib + "/a.db"});
        EXPECT_EQ(found.code, 0) << found.err;
        EXPECT_EQ(found.out, searched.out);
        EXPECT_EQ(found.err, "");
        EXPECT_EQ(proctest::Cli({"-q", "index", lib}).code, 0);
    }
}

} // namespace
