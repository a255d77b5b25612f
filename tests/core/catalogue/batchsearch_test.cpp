// Batch search over catalogues: matching, hit fields and order, failures, stop, folder collection,
// and the command-line front end.
#include "core/catalogue/batchcollect.h"
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "catalogue_fixture.h"
#include "core/common/encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantaro;

namespace {

CatalogueRow Root(const std::string& caption) { return {0, -1, caption, "", ""}; }
CatalogueRow Folder(int32_t index, int32_t parent, const std::string& path) { return {index, parent, path, "", ""}; }
CatalogueRow File(int32_t parent, const std::string& path, long long size) {
    return {-1, parent, path, std::to_string(size) + "字节", std::to_string(size)};
}

struct Collector : TBatchSearchObserver {
    std::vector<TBatchHit> hits;
    std::vector<std::size_t> done;
    std::atomic<bool>* stopAfterFirstHit = nullptr;
    void HitsFound(std::vector<TBatchHit>& batch) override {
        for (auto& h : batch) hits.push_back(std::move(h));
        if (stopAfterFirstHit) stopAfterFirstHit->store(true);
    }
    void CatalogueDone(std::size_t line) override { done.push_back(line); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& h : hits) names.push_back(h.catalogueName + ":" + h.name);
        return names;
    }
};

class BatchSearchTest : public cattest::TempFolder {
protected:
    std::string Make(const std::string& name, const std::vector<CatalogueRow>& rows) {
        std::string path = Path(name);
        TCatalogueStore store = TCatalogueStore::Prepare(path);
        for (const auto& r : rows) store.Append(r);
        store.Close();
        return path;
    }

    // A disc with a root, a folder SETUP holding a file without the fragment, and files of chosen sizes.
    std::string Disc(const std::string& name) {
        return Make(name, {Root("/media/cd 卷标： SetupDisc"), Folder(1, 0, "/media/cd/setup"),
                           File(1, "/media/cd/setup/readme.txt", 7000), File(0, "/media/cd/Setup.EXE", 200000),
                           File(0, "/media/cd/big.iso", 3000000000LL), File(0, "/media/cd/small.txt", 6999),
                           File(0, "/media/cd/mid.txt", 100000)});
    }

    std::vector<TBatchHit> Search(const std::vector<std::string>& paths, const TBatchSearchCriteria& c,
                                  TBatchSearchOutcome* outcome = nullptr) {
        std::vector<TBatchSearchLine> lines;
        for (const auto& p : paths) lines.push_back({p, true});
        std::atomic<bool> stop{false};
        Collector col;
        TBatchSearchOutcome o = SearchCatalogues(lines, c, stop, col, 2);
        if (outcome) *outcome = o;
        return col.hits;
    }

    static std::vector<std::string> Names(const std::vector<TBatchHit>& hits) {
        std::vector<std::string> names;
        for (const auto& h : hits) names.push_back(h.name);
        return names;
    }
};

TEST_F(BatchSearchTest, NameTestLooksAtTheOwnNameInLowerCase) {
    std::string disc = Disc("disc.db");
    struct Case {
        std::string typed;
        std::vector<std::string> names;
    } cases[] = {
        {"setup", {"/media/cd 卷标： setupdisc", "setup", "setup.exe"}},
        {"  SETUP.e ", {"setup.exe"}},   // trimmed and lowered; the folder's file is not a hit
        {"卷标", {"/media/cd 卷标： setupdisc"}}, // a root is named by its whole caption
        {"", {}},                          // an empty fragment is found nowhere
        {"media", {"/media/cd 卷标： setupdisc"}}, // folders above a row's own name do not count
    };
    for (const auto& c : cases) {
        TBatchSearchCriteria criteria;
        criteria.searchName = true;
        criteria.nameText = c.typed;
        EXPECT_EQ(Names(Search({disc}, criteria)), c.names) << "fragment '" << c.typed << "'";
    }
}

TEST(BatchRowMatcherTest, PathScanAgreesWithAPlainLowerCaseFind) {
    // The quick scan of a whole path must never miss a fragment a plain search would find, at any
    // place, in either case, in paths shorter and longer than its sixteen-byte steps and in texts
    // of a page's length, scanned 32 and 64 bytes at a time with an overlapping last step; fillers
    // hold bytes that differ from the fragment's only by the 0x20 bit ('@' and '`', '[' and '{').
    const std::string fragments[] = {"a", "qz", "E.t", "[1]", "`x@", "{", "卷标", "abcdefghijklmnopqrstu"};
    const std::string filler = "A`@[{Zz-_.q卷";
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    for (const std::string& typed : fragments) {
        TBatchSearchCriteria criteria;
        criteria.searchName = true;
        criteria.nameText = typed;
        const TBatchRowMatcher matcher(criteria);
        const std::string fragment = LowerAscii(typed);
        std::vector<std::size_t> lengths;
        for (std::size_t n = 0; n < 48; ++n) lengths.push_back(n);
        for (std::size_t n : {255, 256, 257, 280, 300, 319, 320, 321, 340, 383, 384, 385}) lengths.push_back(n);
        for (const std::size_t n : lengths) {
            std::string base;
            for (std::size_t k = 0; k < n; ++k) base += filler[(k * 7 + typed.size()) % filler.size()];
            EXPECT_EQ(matcher.PathMayMatch(base), LowerAscii(base).find(fragment) != std::string::npos) << base;
            for (std::size_t at = 0; at + typed.size() <= n; ++at) {
                for (const std::string& put : {typed, upper(typed)}) {
                    std::string text = base;
                    text.replace(at, put.size(), put);
                    ASSERT_TRUE(matcher.PathMayMatch(text)) << typed << " in " << text;
                    // One byte of it changed: found only if it still occurs somewhere.
                    text[at + put.size() / 2] ^= 0x01;
                    ASSERT_EQ(matcher.PathMayMatch(text), LowerAscii(text).find(fragment) != std::string::npos)
                        << typed << " in " << text;
                }
            }
        }
    }
}

TEST_F(BatchSearchTest, SizeTestTakesBothEndsInEitherOrderAndNeverMatchesFolders) {
    std::string disc = Disc("disc.db");
    struct Case {
        std::int64_t a, b;
        std::vector<std::string> names;
    } cases[] = {
        {7000, 200000, {"readme.txt", "setup.exe", "mid.txt"}},
        {200000, 7000, {"readme.txt", "setup.exe", "mid.txt"}},
        {7001, 199999, {"mid.txt"}},
        {0, 0, {}},
        // A file of 2 GiB or more lies outside every range the boxes allow; the rows after it are still searched.
        {0, 2000000000, {"readme.txt", "setup.exe", "small.txt", "mid.txt"}},
        {2999999999LL, 3000000000LL, {"big.iso"}},
    };
    for (const auto& c : cases) {
        TBatchSearchCriteria criteria;
        criteria.searchSize = true;
        criteria.bound1 = c.a;
        criteria.bound2 = c.b;
        EXPECT_EQ(Names(Search({disc}, criteria)), c.names) << c.a << ".." << c.b;
    }
}

TEST_F(BatchSearchTest, BothTestsTogetherAndNeitherSwitchedOn) {
    std::string disc = Disc("disc.db");
    TBatchSearchCriteria both;
    both.searchName = both.searchSize = true;
    both.nameText = "setup";
    both.bound1 = 7000;
    both.bound2 = 200000;
    EXPECT_EQ(Names(Search({disc}, both)), std::vector<std::string>{"setup.exe"});

    // Nothing switched on: every root, folder and file row is a hit.
    EXPECT_EQ(Search({disc}, TBatchSearchCriteria{}).size(), 7u);
}

TEST_F(BatchSearchTest, FragmentIsTakenLiterally) {
    std::string disc = Make("odd.db", {Root("/m 卷标： x"), File(0, "/m/100%_done.txt", 1), File(0, "/m/a_b.txt", 1),
                                       File(0, "/m/axb.txt", 1), File(0, "/m/it's [1].txt", 1),
                                       File(0, "/m/star*.txt", 1), File(0, "/m/starry.txt", 1)});
    struct Case {
        std::string fragment;
        std::vector<std::string> names;
    } cases[] = {
        {"%", {"100%_done.txt"}}, {"a_b", {"a_b.txt"}},   {"_", {"100%_done.txt", "a_b.txt"}},
        {"star*", {"star*.txt"}}, {"'s [", {"it's [1].txt"}}, {"[1]", {"it's [1].txt"}},
    };
    for (const auto& c : cases) {
        TBatchSearchCriteria criteria;
        criteria.searchName = true;
        criteria.nameText = c.fragment;
        EXPECT_EQ(Names(Search({disc}, criteria)), c.names) << c.fragment;
    }
}

TEST_F(BatchSearchTest, HitCarriesWhatTheResultsViewShows) {
    // A folder whose path exists here shows its parent; one that does not shows nothing.
    cattest::fs::create_directories(Path("here/Sub"));
    std::string disc = Make("My Disc.DB", {Root("/media/cd 卷标： L"), Folder(1, 0, Path("here/Sub")),
                                           Folder(2, 0, "/media/cd/gone"), File(2, "/media/cd/Gone/File.TXT", 1536)});
    TBatchSearchCriteria all;
    auto hits = Search({disc}, all);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].folder, "");
    EXPECT_EQ(hits[0].image, 0);
    EXPECT_EQ(hits[1].name, "sub");
    EXPECT_EQ(hits[1].folder, LowerAscii(Path("here"))); // shown only, so lower case
    EXPECT_EQ(hits[2].name, "gone");
    EXPECT_EQ(hits[2].folder, "");
    const TBatchHit& file = hits[3];
    EXPECT_EQ(file.catalogueName, "my disc.db");
    EXPECT_EQ(file.name, "file.txt");
    EXPECT_EQ(file.folder, "/media/cd/gone");
    EXPECT_EQ(file.sizeShow, "1536字节");
    EXPECT_EQ(file.image, 2);
    EXPECT_EQ(file.hint.CataloguePath, disc);
}

TEST_F(BatchSearchTest, HitsFollowListAndRowOrderPastGoneAndBrokenCatalogues) {
    std::string a = Make("a.db", {Root("/a 卷标： x"), File(0, "/a/one.txt", 1), File(0, "/a/two.txt", 1)});
    std::string b = Make("b.db", {Root("/b 卷标： x"), File(0, "/b/three.txt", 1)});
    std::string c = Make("c.db", {Root("/c 卷标： x"), File(0, "/c/four.txt", 1)});
    cattest::WriteFile(Path("text.db"), std::string(200, 'x'));     // not a database at all
    std::string broken = Make("cut.db", {Root("/z 卷标： x")});
    cattest::WriteFile(broken, cattest::ReadAll(broken).substr(0, 150)); // cut short

    std::vector<TBatchSearchLine> lines = {{b, true},           {Path("gone.db"), true}, {Path("text.db"), true},
                                           {c, false},          {broken, true},          {a, true}};
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "t";
    std::atomic<bool> stop{false};
    Collector col;
    TBatchSearchOutcome outcome = SearchCatalogues(lines, criteria, stop, col, 1);

    EXPECT_EQ(col.Names(), (std::vector<std::string>{"b.db:three.txt", "a.db:one.txt", "a.db:two.txt"}));
    // The file progress moves for searched catalogues only.
    EXPECT_EQ(col.done, (std::vector<std::size_t>{0, 5}));
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_EQ(outcome.failures[0].path, Path("text.db"));
    EXPECT_EQ(outcome.failures[1].path, broken);
    EXPECT_FALSE(outcome.stopped);
    std::string message = BatchFailureMessage(outcome.failures);
    EXPECT_NE(message.find(Path("text.db")), std::string::npos);
    EXPECT_NE(message.find(broken), std::string::npos);
    EXPECT_EQ(message.find("gone.db"), std::string::npos);
}

TEST_F(BatchSearchTest, StopEndsTheSearchAfterTheCurrentRowKeepingItsHits) {
    std::string a = Make("a.db", {Root("/a 卷标： x"), File(0, "/a/one.txt", 1), File(0, "/a/two.txt", 1)});
    std::string b = Make("b.db", {Root("/b 卷标： x"), File(0, "/b/three.txt", 1)});
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = ".txt";
    std::atomic<bool> stop{false};
    Collector col;
    col.stopAfterFirstHit = &stop;
    TBatchSearchOutcome outcome = SearchCatalogues({{a, true}, {b, true}}, criteria, stop, col, 1);
    EXPECT_TRUE(outcome.stopped);
    // A catalogue read from its pages reports its hits once its rows have all been checked, so a
    // stop made on the first hit ends the search after that catalogue.
    EXPECT_EQ(col.Names(), (std::vector<std::string>{"a.db:one.txt", "a.db:two.txt"}));
    EXPECT_EQ(col.done, std::vector<std::size_t>{0}); // the stopped catalogue still counts as done

    // A stop set before the start searches nothing.
    Collector none;
    EXPECT_TRUE(SearchCatalogues({{a, true}}, criteria, stop, none).stopped);
    EXPECT_TRUE(none.hits.empty());
}

// Rows are read from the file's pages when no log is pending; these shapes must come out whole
// and in storage order: many pages, rows spilling onto overflow pages, and a catalogue with
// committed rows still in its write-ahead log (read through SQLite).
struct RowCounter : Collector {
    std::int64_t opened = -1;
    void CatalogueOpened(std::size_t, const std::string&, std::int64_t rows) override { opened = rows; }
};

TEST_F(BatchSearchTest, ReadsEveryRowOfLargeLongAndPendingCatalogues) {
    std::vector<CatalogueRow> rows = {Root("/big 卷标： x")};
    for (int i = 1; i < 3000; ++i) rows.push_back(File(0, "/big/f" + std::to_string(i) + ".dat", i));
    const std::string longName(9000, 'n');
    rows.push_back(File(0, "/big/" + longName + "X.bin", 123456789012LL));
    rows.push_back(File(0, "/big/last.dat", 5));
    std::string big = Make("big.db", rows);

    TBatchSearchCriteria all;
    RowCounter col;
    std::atomic<bool> stop{false};
    SearchCatalogues({{big, true}}, all, stop, col);
    EXPECT_EQ(col.opened, 3002);
    ASSERT_EQ(col.hits.size(), 3002u);
    for (int i = 1; i < 3000; ++i) ASSERT_EQ(col.hits[i].name, "f" + std::to_string(i) + ".dat");
    EXPECT_EQ(col.hits[3000].name, longName + "x.bin");
    EXPECT_EQ(col.hits[3000].sizeShow, "123456789012字节");
    EXPECT_EQ(col.hits[3001].name, "last.dat");
    EXPECT_EQ(cattest::Listing(dir).count("big.db-wal") + cattest::Listing(dir).count("big.db-shm"), 0u);

    // An import still under way: its committed rows sit in the log, not yet in the file.
    TCatalogueStore writing = TCatalogueStore::Prepare(Path("live.db"));
    writing.Append(Root("/live 卷标： x"));
    writing.Append(File(0, "/live/new.txt", 1));
    writing.Commit();
    TBatchSearchCriteria byName;
    byName.searchName = true;
    byName.nameText = "new";
    EXPECT_EQ(Names(Search({Path("live.db")}, byName)), std::vector<std::string>{"new.txt"});
}

// More hits than are held back while a catalogue's rows are checked: the file is read again and
// every hit still comes exactly once, in storage order.
TEST_F(BatchSearchTest, HitsBeyondWhatIsHeldBackComeOnceEach) {
    std::vector<CatalogueRow> rows = {Root("/wide 卷标： x")};
    const std::string longPart(7000, 'w');
    for (int i = 1; i <= 1500; ++i) rows.push_back(File(0, "/wide/" + longPart + std::to_string(i) + ".dat", i));
    const std::string wide = Make("wide.db", rows);
    TBatchSearchCriteria byName;
    byName.searchName = true;
    byName.nameText = ".dat";
    RowCounter col;
    std::atomic<bool> stop{false};
    SearchCatalogues({{wide, true}}, byName, stop, col);
    EXPECT_EQ(col.opened, 1501);
    ASSERT_EQ(col.hits.size(), 1500u);
    for (int i = 1; i <= 1500; ++i) ASSERT_EQ(col.hits[i - 1].name, longPart + std::to_string(i) + ".dat");
}

TEST_F(BatchSearchTest, FolderWalkListsSubfoldersFirstAndOnlyCatalogues) {
    cattest::fs::create_directories(Path("pick/Sub/deeper"));
    cattest::fs::create_directories(Path("elsewhere"));
    cattest::WriteFile(Path("pick/a.db"), "");
    cattest::WriteFile(Path("pick/notes.txt"), "");
    cattest::WriteFile(Path("pick/Sub/b.DB"), "");
    cattest::WriteFile(Path("pick/Sub/deeper/c.db"), "");
    cattest::WriteFile(Path("elsewhere/x.db"), "");
    // A link into another folder is not followed.
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("pick/link").c_str()), 0);

    std::vector<std::string> found, looked;
    std::atomic<bool> stop{false};
    CollectCatalogueFolder(Path("pick") + "//", stop, [&](const std::string& n) { looked.push_back(n); },
                           [&](const std::string& p) { found.push_back(p); });
    EXPECT_EQ(found, (std::vector<std::string>{Path("pick/Sub/deeper/c.db"), Path("pick/Sub/b.DB"), Path("pick/a.db")}));
    EXPECT_NE(std::find(looked.begin(), looked.end(), "notes.txt"), looked.end());

    std::vector<std::string> list;
    EXPECT_TRUE(AddCatalogueLine(list, Path("pick/a.db")));
    EXPECT_FALSE(AddCatalogueLine(list, Path("pick//a.db")));
    EXPECT_TRUE(AddCatalogueLine(list, Path("pick/A.db"))); // another file on a case-sensitive disk
}

TEST_F(BatchSearchTest, FolderWalkCollectsOnlyRegularFiles) {
    // Each of these would hang a reader that opens it; the walk must not open them either.
    cattest::fs::create_directories(Path("odd/sub"));
    cattest::WriteFile(Path("odd/real.qdf"), "");
    ASSERT_EQ(::mkfifo(Path("odd/fifo.qdf").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(Path("odd/sub/fifo.db").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(Path("odd/fifo.qdf").c_str(), Path("odd/to-fifo.qdf").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", Path("odd/zero.qdf").c_str()), 0);
    ASSERT_EQ(::symlink(Path("odd/real.qdf").c_str(), Path("odd/to-real.qdf").c_str()), 0);
    ASSERT_EQ(::symlink(Path("missing.qdf").c_str(), Path("odd/dangling.qdf").c_str()), 0);

    std::atomic<bool> stop{false};
    std::vector<std::string> found, looked;
    auto look = [&](const std::string& n) { looked.push_back(n); };
    auto take = [&](const std::string& p) { found.push_back(p); };
    CollectFolderFiles(Path("odd"), ".qdf", stop, look, take);
    std::sort(found.begin(), found.end()); // the file system's order
    EXPECT_EQ(found, (std::vector<std::string>{Path("odd/real.qdf"), Path("odd/to-real.qdf")}));
    EXPECT_NE(std::find(looked.begin(), looked.end(), "fifo.qdf"), looked.end()); // looked at, by name
    found.clear();
    CollectCatalogueFolder(Path("odd"), stop, look, take);
    EXPECT_EQ(found, std::vector<std::string>{});
}

} // namespace
