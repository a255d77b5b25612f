// Crash safety: writers killed with SIGKILL at random moments leave every file either as it was
// or as it was to become, and the next write works.
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/common/history.h"
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"
#include "core/platform/registry.h"

#include "catalogue/catalogue_fixture.h"
#include "process_helpers.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using namespace vantaro;
using namespace reltest;

namespace {

// Rounds of kill and check per test; the update test runs a quarter of them, 50, and the history
// and registry tests fork a writer for each round.
constexpr int kKills = 200;

// Kill moments come from clock_, a 64-bit Mersenne Twister initialised from KillClock(), so every
// test draws its moments from one stream that Moment and the fork tests share.
class KillTest : public cattest::TempFolder {
protected:
    // A kill moment spread over a little more than a whole run.
    std::chrono::microseconds Moment(std::chrono::microseconds run) {
        // Uniform from zero to five quarters of a timed run: for a run of 8000 µs the moment falls
        // in 0 to 10000 µs, so about one kill in five lands after a run would have ended and the
        // "new" outcome is exercised too.
        return std::chrono::microseconds(std::uniform_int_distribution<long>(0, run.count() * 5 / 4)(clock_));
    }
    std::mt19937_64 clock_ = KillClock();
};

// Counts the name hits for `fragment` in one catalogue through SearchCatalogues, and expects the
// search to report no failures, so an unreadable catalogue fails the test instead of simply giving
// zero.
std::size_t Hits(const std::string& file, const std::string& fragment) {
    struct Count : TBatchSearchObserver {
        std::size_t hits = 0;
        // Hits may arrive in several batches, so each batch's size is added rather than assigned.
        void HitsFound(std::vector<TBatchHit>& found) override { hits += found.size(); }
    } count;
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = fragment;
    const std::atomic<bool> stop{false};
    const auto outcome = SearchCatalogues({{file, true}}, criteria, stop, count);
    EXPECT_TRUE(outcome.failures.empty());
    return count.hits;
}

// Names in `folder` that start with `stem`: what killed writers of a file left beside it.
std::vector<std::string> LeftBeside(const std::string& folder, const std::string& stem) {
    std::vector<std::string> left;
    for (const std::string& name : cattest::Listing(folder))
        if (name.rfind(stem, 0) == 0) left.push_back(name);
    return left;
}

// A folder tree of `folders` folders of `files` files each; every tenth file is a "needle".
void MakeTree(const std::string& root, int folders, int files) {
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/folder" + std::to_string(f);
        cattest::fs::create_directories(folder);
        for (int i = 0; i < files; ++i)
            cattest::WriteFile(folder + (i % 10 ? "/file" : "/needle") + std::to_string(i) + ".dat", "x");
    }
}

} // namespace

// The reference file made by the CLI gives the bytes of a fresh data file; the target gets a
// 20000-byte note first, so old and fresh differ and a torn write can be told from either.
TEST_F(KillTest, DataFileRewrittenByTheCliIsOldOrNewAfterEveryKill) {
    const std::string file = Path("book.qdf");
    const std::string reference = Path("reference.qdf");
    ASSERT_EQ(RunCli({"data", "new", reference}, Path("err")).code, 0);
    const std::string fresh = ReadBytes(reference);
    CreateNewDataFile(file)->WriteString("Options", "Note", std::string(20000, 'n'));
    const std::string old = ReadBytes(file);
    ASSERT_NE(old, fresh);

    // One uncut run on the reference file sets the time range for the kill moments.
    const auto run = Duration([&] { RunCli({"data", "new", "--force", reference}, Path("err")); });
    int killedMidway = 0;
    for (int i = 0; i < kKills; ++i) {
        const pid_t pid = StartCli({"data", "new", "--force", file});
        ASSERT_GT(pid, 0);
        // KillAfter's results are summed, and the test later requires a positive total, so the
        // kills cannot all miss.
        killedMidway += KillAfter(pid, Moment(run));
        const std::string now = ReadBytes(file);
        // Any mix of old and new bytes, or a shortened file, fails here.
        ASSERT_TRUE(now == old || now == fresh) << "after kill " << i << " the file holds " << now.size() << " bytes";
        // Putting the old bytes back means the next round again replaces a file that differs from
        // the fresh one.
        if (now == fresh) cattest::WriteFile(file, old);
    }
    EXPECT_GT(killedMidway, 0);
    // A run that is not killed must still succeed after 200 killed ones, and it must clear the
    // ".book.qdf." files they left.
    const Exit last = RunCli({"data", "new", "--force", file}, Path("err"));
    EXPECT_EQ(last.code, 0) << last.err;
    EXPECT_EQ(ReadBytes(file), fresh);
    // The temporary files of the killed runs went with that write.
    EXPECT_EQ(LeftBeside(dir, ".book.qdf."), std::vector<std::string>{});
}

TEST_F(KillTest, KilledImportLeavesTheCatalogueWholeAndTheNextImportWorks) {
    MakeTree(Path("old"), 3, 20);
    MakeTree(Path("new"), 10, 30);
    const std::string target = Path("discs.db");
    ASSERT_EQ(RunCli({"import", Path("old"), target}, Path("err")).code, 0);
    const std::vector<CatalogueRow> oldRows = cattest::StoredRows(target);
    const std::string oldBytes = cattest::ReadAll(target);
    ASSERT_EQ(RunCli({"import", Path("new"), Path("reference.db")}, Path("err")).code, 0);
    const std::vector<CatalogueRow> newRows = cattest::StoredRows(Path("reference.db"));

    const auto run = Duration([&] { RunCli({"import", "--overwrite", Path("new"), Path("reference.db")}, Path("err")); });
    for (int i = 0; i < kKills; ++i) {
        // Over an existing catalogue, and into a name that has none yet.
        const bool fresh = i % 2 == 1;
        const std::string into = fresh ? Path("fresh.db") : target;
        // Removing fresh.db first means each odd round starts with no catalogue at that name.
        if (fresh) ::unlink(into.c_str());
        const pid_t pid = StartCli(fresh ? std::vector<std::string>{"import", Path("new"), into}
                                         : std::vector<std::string>{"import", "--overwrite", Path("new"), into});
        ASSERT_GT(pid, 0);
        KillAfter(pid, Moment(run));
        struct stat st {};
        // A fresh import killed before its catalogue exists leaves nothing to check, which is
        // allowed.
        if (fresh && ::stat(into.c_str(), &st) != 0) continue; // killed before the catalogue was put in place
        std::vector<CatalogueRow> rows;
        // Whatever the kill left must open and list without throwing.
        ASSERT_NO_THROW(rows = cattest::StoredRows(into)) << "after kill " << i;
        if (rows == newRows) {
            // 10 folders with 3 needles each make 30 hits in a whole new catalogue.
            ASSERT_EQ(Hits(into, "needle"), 10u * 3u);
            // The target gets its old bytes back so the next even round again has something to
            // replace.
            if (!fresh) cattest::WriteFile(target, oldBytes);
        } else {
            // A catalogue that appears under a new name must already hold every new row.
            ASSERT_FALSE(fresh) << "a new catalogue is complete once it exists (kill " << i << ")";
            ASSERT_EQ(rows, oldRows) << "after kill " << i;
            // 3 folders with 2 needles each make 6 hits in the untouched old catalogue.
            ASSERT_EQ(Hits(into, "needle"), 3u * 2u);
        }
    }
    const Exit last = RunCli({"import", "--overwrite", Path("new"), target}, Path("err"));
    ASSERT_EQ(last.code, 0) << last.err;
    EXPECT_EQ(cattest::StoredRows(target), newRows);
    EXPECT_EQ(LeftBeside(dir, ".cdvault-tmp-"), std::vector<std::string>{});
}

TEST_F(KillTest, KilledUpdateLeavesTheCatalogueOldOrNewAndTheNextReadRecoversIt) {
    MakeTree(Path("disc"), 4, 40);
    const std::string target = Path("discs.db");
    ASSERT_EQ(RunCli({"import", Path("disc"), target}, Path("err")).code, 0);
    const std::vector<CatalogueRow> oldRows = cattest::StoredRows(target);
    const std::string oldBytes = cattest::ReadAll(target);
    // The disc now: more folders, and some files gone.
    MakeTree(Path("disc/more"), 8, 40);
    // Removes files 0, 3, 6 … 39 of folder1, fourteen files, so the update must delete rows as
    // well as add them.
    for (int i = 0; i < 40; i += 3) ::unlink((Path("disc/folder1/file") + std::to_string(i) + ".dat").c_str());
    // The update is run once on a copy to learn the rows a completed update gives.
    cattest::WriteFile(Path("reference.db"), oldBytes);
    ASSERT_EQ(RunCli({"update", Path("disc"), Path("reference.db")}, Path("err")).code, 0);
    const std::vector<CatalogueRow> newRows = cattest::StoredRows(Path("reference.db"));
    ASSERT_NE(newRows, oldRows);

    // A second copy is used for timing so that neither the reference nor the target is changed by
    // it.
    cattest::WriteFile(Path("timing.db"), oldBytes);
    const auto run = Duration([&] { RunCli({"update", Path("disc"), Path("timing.db")}, Path("err")); });
    int killedMidway = 0;
    for (int i = 0; i < kKills / 4; ++i) {
        // Every round starts from the old catalogue.
        cattest::WriteFile(target, oldBytes);
        const pid_t pid = StartCli({"update", Path("disc"), target});
        ASSERT_GT(pid, 0);
        killedMidway += KillAfter(pid, Moment(run));
        // Whatever the kill left (a journal, a log), the next read takes it in or rolls it back.
        const Exit ls = RunCli({"ls", target}, Path("err"));
        ASSERT_EQ(ls.code, 0) << "after kill " << i << ": " << ls.err;
        // Also when the kill came as the update turned its log off: rolling that back turns it on.
        ASSERT_EQ(LeftBeside(dir, "discs.db-"), std::vector<std::string>{}) << "after kill " << i;
        const std::vector<CatalogueRow> rows = cattest::StoredRows(target);
        ASSERT_TRUE(rows == oldRows || rows == newRows) << "after kill " << i;
    }
    EXPECT_GT(killedMidway, 0);
    cattest::WriteFile(target, oldBytes);
    const Exit last = RunCli({"update", Path("disc"), target}, Path("err"));
    ASSERT_EQ(last.code, 0) << last.err;
    EXPECT_EQ(cattest::StoredRows(target), newRows);
    EXPECT_EQ(LeftBeside(dir, ".cdvault-tmp-"), std::vector<std::string>{});
}

// Each round deletes every history file, forks a child that appends 100000 texts, and kills it
// within 20000 µs.
TEST_F(KillTest, HistoryListWrittenByAKilledProcessReadsWhole) {
    const std::string folder = Path("history");
    for (int i = 0; i < kKills; ++i) {
        for (const char* name : THistory::kFileNames) ::unlink((folder + "/" + name).c_str());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            THistory history(folder);
            // _exit leaves the child without running exit handlers or flushing the stdio buffers
            // it shares with the test process.
            for (int n = 0; n < 100000; ++n) history.AddCatalogueSearchText("搜索 " + std::to_string(n));
            ::_exit(0);
        }
        KillAfter(pid, std::chrono::microseconds(std::uniform_int_distribution<long>(0, 20000)(clock_)));
        THistory history(folder);
        // Loading what the killed writer left must not record an error.
        ASSERT_TRUE(history.LastError().empty()) << history.LastError();
        const auto& texts = history.CatalogueSearchTexts();
        // Entry n must be exactly text n: the list read back has to be an unbroken run from the
        // first text, with no torn or missing entry.
        for (std::size_t n = 0; n < texts.size(); ++n) ASSERT_EQ(texts[n], "搜索 " + std::to_string(n)) << "kill " << i;
    }
    THistory history(folder);
    // A write after all the kills must work and be seen by a new reader, and no "<name>." file may
    // remain beside any history file.
    EXPECT_TRUE(history.AddCatalogueSearchText("after"));
    EXPECT_EQ(THistory(folder).CatalogueSearchTexts().back(), "after");
    for (const char* name : THistory::kFileNames)
        EXPECT_EQ(LeftBeside(folder, std::string(name) + "."), std::vector<std::string>{}) << name;
}

// A value written before the kills must survive each of them unchanged while a child rewrites
// another key 100000 times.
TEST_F(KillTest, RegistryStoreWrittenByAKilledProcessReadsWhole) {
    ASSERT_TRUE(RegWriteText(RegRoot::CurrentUser, "Software\\Vantaro", "Kept", "一直在这里"));
    for (int i = 0; i < kKills; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int n = 0; n < 100000; ++n) RegWriteText(RegRoot::CurrentUser, "Software\\Kill", "N", std::to_string(n));
            ::_exit(0);
        }
        KillAfter(pid, std::chrono::microseconds(std::uniform_int_distribution<long>(0, 20000)(clock_)));
        ASSERT_EQ(RegReadText(RegRoot::CurrentUser, "Software\\Vantaro", "Kept"), "一直在这里") << "kill " << i;
        const std::string n = RegReadText(RegRoot::CurrentUser, "Software\\Kill", "N");
        // N must hold digits only; an empty value passes, as find_first_not_of returns npos on an
        // empty string.
        ASSERT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << "kill " << i << ": '" << n << "'";
        struct stat st {};
        ASSERT_EQ(::stat(RegistryStorePath().c_str(), &st), 0);
        // The store must exist and keep mode 0600 after every kill.
        ASSERT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(RegWriteText(RegRoot::CurrentUser, "Software\\Kill", "N", "last"));
    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "Software\\Kill", "N"), "last");
    const std::string store = RegistryStorePath();
    // The folder is everything before the last '/'; files beginning with the store's own name
    // followed by '.' are the ones a killed writer could have left.
    const std::string folder = store.substr(0, store.rfind('/'));
    EXPECT_EQ(LeftBeside(folder, store.substr(folder.size() + 1) + "."), std::vector<std::string>{});
}
