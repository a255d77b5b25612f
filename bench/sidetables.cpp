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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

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
    double importOff = 1e9, importOn = 1e9, updateOff = 1e9, updateOn = 1e9;
    for (int i = 0; i < 5; ++i) {
        importOff = std::min(importOff, Import(tree, plain, false));
        importOn = std::min(importOn, Import(tree, timed, true));
    }
    // An update that finds the tree as it was still walks it all and compares every row.
    for (int i = 0; i < 3; ++i) {
        updateOff = std::min(updateOff, Update(tree, plain, false));
        updateOn = std::min(updateOn, Update(tree, timed, true));
    }
    std::printf("import without times: %.3f s   with times: %.3f s   (%+.1f %%, best of 5)\n", importOff, importOn,
                (importOn / importOff - 1) * 100);
    std::printf("update without times: %.3f s   with times: %.3f s   (%+.1f %%, best of 3)\n", updateOff, updateOn,
                (updateOn / updateOff - 1) * 100);
    std::printf("catalogue size: %.1f MB without, %.1f MB with times\n", fs::file_size(plain) / 1e6,
                fs::file_size(timed) / 1e6);
    fs::remove(plain);
    fs::remove(timed);
    return 0;
}
