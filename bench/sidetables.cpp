// What the modification times cost an import and an update: the same walk of the 100,000-file
// tree with and without them, alternated so that both meet the same caches.
//   bench_sidetables [TREE]
#include "benchutil.h"

#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/rootcaption.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Processor time of this process (all threads), which other programs on the machine disturb less
// than the wall clock.
double CpuSeconds() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Cost {
    double wall = 1e9, cpu = 1e9;
    void Take(double w, double c) {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

double Import(const std::string& tree, const std::string& db, bool times) {
    fs::remove(db);
    const auto start = Clock::now();
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(db);
    vantaro::ImportTarget target;
    target.rootCaption = vantaro::RootCaptionFor(tree);
    vantaro::ImportOptions options;
    options.startFolder = tree;
    options.includeSubfolders = true;
    options.recordTimes = times;
    std::atomic<bool> stop{false};
    vantaro::ImportFolderTree(store, options, target, stop, nullptr);
    store.Close();
    return Seconds(start);
}

double Update(const std::string& tree, const std::string& db, bool times) {
    vantaro::ImportOptions options;
    options.startFolder = tree;
    options.includeSubfolders = true;
    options.recordTimes = times;
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    vantaro::UpdateCatalogueRoot(db, 0, options, stop, nullptr);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    const std::string tree = argc > 1 ? argv[1] : "/tmp/vantaro-bench-tree";
    benchutil::MakeTree(tree, 50, 20);
    benchutil::Run({"find", tree, "-printf", "%s %p\n"}); // warm the caches
    const std::string plain = "/tmp/vantaro-bench-times-off.db";
    const std::string timed = "/tmp/vantaro-bench-times-on.db";
    Cost importOff, importOn, updateOff, updateOn;
    auto measure = [](Cost& cost, auto&& run) {
        const double cpu = CpuSeconds();
        const double wall = run();
        cost.Take(wall, CpuSeconds() - cpu);
    };
    for (int i = 0; i < 7; ++i) {
        measure(importOff, [&] { return Import(tree, plain, false); });
        measure(importOn, [&] { return Import(tree, timed, true); });
    }
    // An update that finds the tree as it was still walks it all and compares every row.
    for (int i = 0; i < 3; ++i) {
        measure(updateOff, [&] { return Update(tree, plain, false); });
        measure(updateOn, [&] { return Update(tree, timed, true); });
    }
    auto line = [](const char* what, const Cost& off, const Cost& on, int runs) {
        std::printf("%s without times: %.3f s (cpu %.3f s)   with times: %.3f s (cpu %.3f s)   wall %+.1f %%, cpu %+.1f %% "
                    "(best of %d)\n",
                    what, off.wall, off.cpu, on.wall, on.cpu, (on.wall / off.wall - 1) * 100, (on.cpu / off.cpu - 1) * 100,
                    runs);
    };
    line("import", importOff, importOn, 7);
    line("update", updateOff, updateOn, 3);
    std::printf("catalogue size: %.1f MB without, %.1f MB with times\n", fs::file_size(plain) / 1e6,
                fs::file_size(timed) / 1e6);
    fs::remove(plain);
    fs::remove(timed);
    return 0;
}
