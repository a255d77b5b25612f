// Catalogue import speed against find(1) on the same warm tree, and the peak memory of
// cdvault-cli import. The tree (100,000 files in 5,000 folders, or with --million 1,000,000
// files in 20,000 folders) is made once under /tmp.
//   bench_import [--million] [TREE]
#include "benchutil.h"

#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/importwalk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns the time since `since` in seconds as a double. The steady clock is used so that changes
// to the system clock during a run cannot distort the figure.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

} // namespace

int main(int argc, char** argv) {
    bool million = false;
    std::string tree;
    // Every argument other than `--million` is taken as the tree folder, so if several are given
    // the last one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--million") million = true;
        else tree = argv[i];
    }
    // Each size gets its own default folder, so building one tree never overwrites the other.
    if (tree.empty()) tree = million ? "/tmp/vantaro-bench-tree-1m" : "/tmp/vantaro-bench-tree";
    benchutil::MakeTree(tree, million ? 200 : 50, million ? 50 : 20);
    // The time of this first run is thrown away, so the three timed `find` runs and the imports
    // that follow all meet the same warm caches.
    benchutil::Run({"find", tree, "-printf", "%s %p\n"}); // warm the caches
    // Starts far above any real time so that the first `std::min` always takes the measured value.
    double findBest = 1e9;
    for (int i = 0; i < 3; ++i) findBest = std::min(findBest, benchutil::Run({"find", tree, "-printf", "%s %p\n"}).first);

    const std::string db = "/tmp/vantaro-bench-import.db";
    double importBest = 1e9;
    vantaro::ImportCounts counts;
    int64_t rows = 0;
    for (int i = 0; i < 3; ++i) {
        // The catalogue file is deleted before each run, so every import builds a new file from
        // empty.
        fs::remove(db);
        // The clock starts before `Prepare` and stops after `Close`, so creating and finishing the
        // file count as part of the import.
        auto start = Clock::now();
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(db);
        vantaro::ImportTarget target;
        target.rootCaption = vantaro::RootCaptionFor(tree);
        std::atomic<bool> stop{false};
        vantaro::ImportFolderTree(store, {tree, true, false, {}}, target, stop, nullptr);
        store.Close();
        importBest = std::min(importBest, Seconds(start));
        // The row count is read by reopening the file outside the timed span. Only the count from
        // the last run is kept.
        rows = vantaro::TCatalogueStore::Open(db).RowCount();
    }
    // The counting pass is timed once, after the imports, and its folder and file totals are what
    // the report prints for the tree.
    auto countStart = Clock::now();
    std::atomic<bool> stop{false};
    counts = vantaro::CountFolderTree({tree, true, false, {}}, stop, nullptr);
    double countTime = Seconds(countStart);

    std::printf("tree: %lld folders, %lld files; catalogue rows: %lld\n", static_cast<long long>(counts.folders),
                static_cast<long long>(counts.files), static_cast<long long>(rows));
    std::printf("find -printf '%%s %%p\\n':   %.3f s (best of 3)\n", findBest);
    // The last figure is the import time divided by the find time. For example, 0.900 s against
    // 0.300 s prints 3.00x; anything above 1 means the import was slower than find.
    std::printf("core import walk:          %.3f s (best of 3)  = %.2fx find\n", importBest, importBest / findBest);
    std::printf("core counting pass:        %.3f s\n", countTime);

    const std::string cli = benchutil::BesideMe("cdvault-cli");
    // If the CLI is missing or cannot be run, only its line of the report is skipped.
    if (::access(cli.c_str(), X_OK) == 0) {
        fs::remove(db);
        auto [secs, rss] = benchutil::Run({cli, "import", tree, db});
        // `Run` reports peak RSS in kilobytes, so dividing by 1024 gives MB. For example, 51200
        // prints 50.0 MB.
        std::printf("cdvault-cli import:        %.3f s, peak RSS %.1f MB\n", secs, rss / 1024.0);
    } else {
        std::printf("cdvault-cli not found beside this program; no memory figure\n");
    }
    fs::remove(db);
    return 0;
}
