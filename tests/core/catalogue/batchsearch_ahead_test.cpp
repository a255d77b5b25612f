// A batch search reads the next catalogues on a second thread while one is reported. Whatever the
// two threads do, the observer must hear exactly what a search of one catalogue at a time tells
// it, in the same order and on the searching thread, and a stop must end it where it would.
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/batchsearch_ahead.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguestore.h"
#include "catalogue_fixture.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vantaro;

namespace {

CatalogueRow File(int32_t parent, const std::string& path, long long size) {
    return {-1, parent, path, std::to_string(size) + "字节", std::to_string(size)};
}

// Every call the observer gets, as text; line numbers are shifted by `base`, so that searches of
// one line each can be laid end to end.
struct CallLog : TBatchSearchObserver {
    std::vector<std::string> calls;
    std::size_t base = 0;
    bool wantsCount = true;
    std::thread::id searching = std::this_thread::get_id();
    bool elsewhere = false;
    std::atomic<bool>* stop = nullptr;
    std::string stopAt; // a call after which `stop` is set

    void Note(std::string call) {
        if (std::this_thread::get_id() != searching) elsewhere = true;
        calls.push_back(std::move(call));
        if (stop && calls.back() == stopAt) stop->store(true);
    }
    bool WantsRowCount() const override { return wantsCount; }
    void CatalogueOpened(std::size_t line, const std::string& path, std::int64_t rows) override {
        Note("open " + std::to_string(base + line) + " " + path + " " + std::to_string(rows));
    }
    void RowsDone(std::int64_t rows) override { Note("rows " + std::to_string(rows)); }
    void HitsFound(std::vector<TBatchHit>& hits) override {
        std::string text = "hits";
        for (const auto& h : hits)
            text += " " + h.catalogueName + ":" + h.name + "|" + h.folder + "|" + h.sizeShow + "|" +
                    std::to_string(h.image) + "|" + h.hint.CataloguePath;
        Note(text);
    }
    void CatalogueDone(std::size_t line) override { Note("done " + std::to_string(base + line)); }
};

std::string Outcome(const TBatchSearchOutcome& o) {
    std::string text = "hits " + std::to_string(o.hitCount) + (o.stopped ? " stopped" : "");
    for (const auto& f : o.failures) text += "\nfailure " + f.path + ": " + f.message;
    for (const auto& n : o.notes) text += "\nnote " + n.path + ": " + n.message;
    return text;
}

class ReadAheadTest : public cattest::TempFolder {
protected:
    std::string Make(const std::string& name, const std::vector<CatalogueRow>& rows) {
        return cattest::StoreRows(Path(name), rows);
    }
    // A root, then folders of 30 files; every seventh file's name holds "Hit".
    static std::vector<CatalogueRow> Rows(int count, const std::string& stem) {
        std::vector<CatalogueRow> rows = {{0, -1, "/" + stem + " 卷标： X", "", ""}};
        for (int i = 1; i < count; ++i) {
            const int folder = i - i % 31 + 1;
            if (i % 31 == 1) rows.push_back({folder, 0, "/" + stem + "/dir" + std::to_string(i), "", ""});
            else rows.push_back(File(folder, "/" + stem + "/dir" + std::to_string(folder) + "/" + (i % 7 ? "f" : "Hit") +
                                                 std::to_string(i) + ".dat", i));
        }
        return rows;
    }
    // The same rows, with one table leaf in the middle of the file made a page of no known kind:
    // both ways of reading fail there, after rows before it have been read.
    std::string Damaged(const std::string& name) {
        const std::string path = Make(name, Rows(3000, "broken"));
        std::string bytes = cattest::ReadAll(path);
        const std::size_t pageSize = (std::size_t(static_cast<unsigned char>(bytes[16])) << 8) |
                                     static_cast<unsigned char>(bytes[17]);
        const std::size_t root = pageSize; // the store's table starts on page 2
        EXPECT_EQ(bytes[root], 5) << "the table's root should be an interior page";
        auto be = [&](std::size_t at, int n) {
            std::size_t v = 0;
            for (int k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
            return v;
        };
        const std::size_t cells = be(root + 3, 2);
        const std::size_t cell = be(root + 12 + 2 * (cells / 2), 2);
        bytes[(be(root + cell, 4) - 1) * pageSize] = 0;
        cattest::WriteFile(path, bytes);
        return path;
    }

    // The same lines searched one at a time, which reads nothing ahead.
    static TBatchSearchOutcome OneAtATime(const std::vector<TBatchSearchLine>& lines,
                                          const TBatchSearchCriteria& criteria, CallLog& log) {
        TBatchSearchOutcome all;
        std::atomic<bool> stop{false};
        for (std::size_t i = 0; i < lines.size(); ++i) {
            log.base = i;
            const TBatchSearchOutcome one = SearchCatalogues({lines[i]}, criteria, stop, log, 2);
            all.hitCount += one.hitCount;
            all.failures.insert(all.failures.end(), one.failures.begin(), one.failures.end());
            all.notes.insert(all.notes.end(), one.notes.begin(), one.notes.end());
        }
        return all;
    }
};

TEST_F(ReadAheadTest, ObserverHearsWhatOneCatalogueAtATimeGives) {
    std::vector<TBatchSearchLine> lines;
    auto add = [&](const std::string& path, bool ticked = true) { lines.push_back({path, ticked}); };
    add(Make("a.db", Rows(300, "a")));
    add(Make("b.db", Rows(5000, "b"))); // progress reports come every 4096 rows
    add(Path("gone.db"));
    add(Make("unticked.db", Rows(50, "u")), false);
    cattest::WriteFile(Path("text.db"), std::string(300, 'x'));
    add(Path("text.db"));
    add(Make("c.db", Rows(40, "c")));
    add(Damaged("broken.db"));
    add(Make("d.db", Rows(800, "d")));
    // An import under way: its committed rows are still in the log, which only SQLite reads.
    TCatalogueStore writing = TCatalogueStore::Prepare(Path("live.db"));
    for (const auto& r : Rows(200, "live")) writing.Append(r);
    writing.Commit();
    add(Path("live.db"));
    // Larger than a catalogue that is read ahead: it is read in its turn, with a thread of its own.
    std::vector<CatalogueRow> big = Rows(12000, "big");
    for (auto& r : big) r.WholePath += "/" + std::string(60, 'p');
    add(Make("big.db", big));
    add(Path("a.db"));
    add(Make("empty.db", {{0, -1, "/e 卷标： E", "", ""}}));
    for (const char* name : {"e.db", "f.db", "g.db", "h.db"}) add(Make(name, Rows(600, name)));
    struct stat st {};
    ASSERT_EQ(::stat(Path("big.db").c_str(), &st), 0);
    ASSERT_GT(static_cast<std::size_t>(st.st_size), kOneThreadBytes);

    struct Case {
        const char* what;
        bool byName;
        const char* text;
    } cases[] = {{"hits in most catalogues", true, "hit"}, {"no hit anywhere", true, "zzz"}, {"every row a hit", false, ""}};
    for (const Case& c : cases) {
        for (const bool count : {true, false}) {
            TBatchSearchCriteria criteria;
            criteria.searchName = c.byName;
            criteria.nameText = c.text;
            CallLog expected;
            expected.wantsCount = count;
            const TBatchSearchOutcome want = OneAtATime(lines, criteria, expected);
            for (int round = 0; round < 3; ++round) { // the threads meet differently each time
                CallLog heard;
                heard.wantsCount = count;
                std::atomic<bool> stop{false};
                const TBatchSearchOutcome got = SearchCatalogues(lines, criteria, stop, heard, 2);
                ASSERT_EQ(heard.calls, expected.calls) << c.what << ", count " << count;
                EXPECT_EQ(Outcome(got), Outcome(want)) << c.what << ", count " << count;
                EXPECT_FALSE(heard.elsewhere) << "a call came on another thread";
            }
            EXPECT_EQ(want.failures.size(), 2u) << "the text file and the damaged catalogue";
        }
    }
}

TEST_F(ReadAheadTest, CatalogueWithMoreHitsThanAreHeldIsReadAgainInItsTurn) {
    // Small enough to be read ahead, with more hits than may wait in memory when every row is one.
    std::vector<CatalogueRow> rows = {{0, -1, "/m 卷标： M", "", ""}};
    for (int i = 1; i < 24000; ++i) rows.push_back(File(0, "/m/" + std::to_string(i), 1));
    const std::string many = Make("many.db", rows);
    struct stat st {};
    ASSERT_EQ(::stat(many.c_str(), &st), 0);
    ASSERT_LE(static_cast<std::size_t>(st.st_size), kOneThreadBytes);
    ASSERT_GT(rows.size() * (sizeof(TBatchHit) + many.size()), TScanAhead::kMaxHitBytes);

    const std::vector<TBatchSearchLine> lines = {
        {Make("first.db", Rows(100, "first")), true}, {many, true}, {many, true}, {Make("last.db", Rows(100, "last")), true}};
    CallLog expected;
    const TBatchSearchOutcome want = OneAtATime(lines, TBatchSearchCriteria{}, expected);
    CallLog heard;
    std::atomic<bool> stop{false};
    const TBatchSearchOutcome got = SearchCatalogues(lines, TBatchSearchCriteria{}, stop, heard, 2);
    EXPECT_EQ(heard.calls, expected.calls);
    EXPECT_EQ(Outcome(got), Outcome(want));
    EXPECT_EQ(got.hitCount, 2 * rows.size() + 2 * 100);
}

TEST_F(ReadAheadTest, StopEndsTheSearchWhereItWasHeard) {
    std::vector<TBatchSearchLine> lines;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "s" + std::to_string(i) + ".db";
        lines.push_back({Make(name, Rows(400, name)), true});
    }
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "hit";
    CallLog all;
    OneAtATime(lines, criteria, all);

    // A stop between catalogues opens no other; one heard while a catalogue's hits are handed
    // over still lets that catalogue finish, as its rows have all been read.
    const auto firstHits = std::find_if(all.calls.begin(), all.calls.end(),
                                        [](const std::string& call) { return call.rfind("hits", 0) == 0; });
    ASSERT_NE(firstHits, all.calls.end());
    struct Case {
        std::string stopAt;
        std::string lastCall;
    } cases[] = {
        {"done 0", "done 0"},
        {"done 2", "done 2"},
        {"rows 400", "done 0"},
        {*firstHits, "done 0"},
    };
    for (const Case& c : cases) {
        CallLog heard;
        std::atomic<bool> stop{false};
        heard.stop = &stop;
        heard.stopAt = c.stopAt;
        const TBatchSearchOutcome got = SearchCatalogues(lines, criteria, stop, heard, 2);
        EXPECT_TRUE(got.stopped) << c.stopAt;
        const auto last = std::find(all.calls.begin(), all.calls.end(), c.lastCall);
        ASSERT_NE(last, all.calls.end());
        EXPECT_EQ(heard.calls, std::vector<std::string>(all.calls.begin(), last + 1)) << c.stopAt;
    }
}

TEST(ScanAheadTest, EveryWantedLineIsReadOnceAndNeverFarAhead) {
    constexpr std::size_t kLines = 200;
    std::vector<bool> wanted(kLines);
    for (std::size_t i = 0; i < kLines; ++i) wanted[i] = i % 7 != 3;
    for (const bool stopHalfWay : {false, true}) {
        std::mutex lock;
        std::vector<int> reads(kLines, 0);
        std::atomic<std::size_t> reporting{0};
        std::atomic<bool> tooFar{false};
        std::atomic<bool> stop{false};
        TScanAhead ahead(
            wanted,
            [&](std::size_t line, TPreparedScan& into) {
                if (line > reporting.load() + TScanAhead::kLinesAhead) tooFar = true;
                {
                    std::lock_guard<std::mutex> hold(lock);
                    ++reads[line];
                }
                if (line == 5) throw std::runtime_error("read here again in its turn");
                into.taken = true;
                into.rowsDone = static_cast<std::int64_t>(line);
            },
            stop);
        for (std::size_t i = 0; i < kLines; ++i) {
            if (!wanted[i]) continue;
            if (stopHalfWay && i == kLines / 2) stop = true;
            reporting = i;
            const std::unique_ptr<TPreparedScan> scan = ahead.Take(i);
            if (scan && scan->taken) {
                EXPECT_EQ(scan->rowsDone, static_cast<std::int64_t>(i));
            } else {
                std::lock_guard<std::mutex> hold(lock);
                if (i != 5) {
                    EXPECT_EQ(reads[i], 0) << "line " << i << " was read but not handed over";
                }
                reads[i] = 1; // read now, in its turn
            }
        }
        EXPECT_FALSE(tooFar);
        for (std::size_t i = 0; i < kLines; ++i) EXPECT_EQ(reads[i], wanted[i] ? 1 : 0) << "line " << i;
    }
}

} // namespace
