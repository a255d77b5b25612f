// Updating a catalogue from its folder against importing the folder afresh, on the warm
// 100,000-file tree of bench_import: an update of the unchanged tree, and one after a fiftieth of
// the tree (2,000 files) has moved, which must rewrite the root's rows. Medians of 5 runs each,
// the runs of both kinds taken in turn.
//   bench_update [TREE]
#include "benchutil.h"

#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/newcatalogue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

vantaro::ImportOptions WalkOf(const std::string& tree) {
    vantaro::ImportOptions options;
    options.startFolder = tree;
    options.includeSubfolders = true;
    return options;
}

// A new catalogue as the import dialog and cdvault-cli import write it.
double FreshImport(const std::string& tree, const std::string& db) {
    const auto start = Clock::now();
    vantaro::TNewCatalogueFile file(db, true);
    vantaro::ImportOptions options = WalkOf(tree);
    options.catalogueFile = file.TemporaryFile();
    vantaro::ImportTarget target;
    target.rootCaption = vantaro::RootCaptionFor(tree);
    std::atomic<bool> stop{false};
    vantaro::ImportFolderTree(file.Store(), options, target, stop, nullptr);
    file.Finish(vantaro::TNewCatalogueFile::Ending::Complete);
    return Seconds(start);
}

double Update(const std::string& tree, const std::string& db, vantaro::TUpdateSummary& summary) {
    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    summary = vantaro::UpdateCatalogueRoot(db, 0, WalkOf(tree), stop, nullptr);
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    const std::string tree = argc > 1 ? argv[1] : "/tmp/vantaro-bench-tree";
    benchutil::MakeTree(tree, 50, 20);
    const std::string db = "/tmp/vantaro-bench-update.db";
    const std::string moved = tree + "/Top0", away = tree + "/Top0 moved";
    if (fs::exists(away)) fs::rename(away, moved);
    FreshImport(tree, db); // warms the caches

    std::vector<double> fresh, same, changed;
    vantaro::TUpdateSummary summary;
    int64_t files = 0, changes = 0;
    bool sameChanged = false;
    for (int i = 0; i < 5; ++i) {
        fresh.push_back(FreshImport(tree, db));
        same.push_back(Update(tree, db, summary));
        files = summary.files;
        sameChanged = sameChanged || !summary.Unchanged();
        fs::rename(i % 2 ? away : moved, i % 2 ? moved : away);
        changed.push_back(Update(tree, db, summary));
        changes = summary.filesAdded + summary.filesRemoved;
    }
    if (fs::exists(away)) fs::rename(away, moved);
    vantaro::RemoveCatalogueFile(db);

    const double f = Median(fresh), s = Median(same), c = Median(changed);
    std::printf("tree: %lld files\n", static_cast<long long>(files));
    std::printf("fresh import:               %.3f s (median of 5)\n", f);
    std::printf("update, tree unchanged:     %.3f s (median of 5)  = %.2fx the fresh import (goal < 1.5x)\n", s, s / f);
    std::printf("update, 2,000 files moved:  %.3f s (median of 5)  = %.2fx the fresh import (%lld files added or removed)\n",
                c, c / f, static_cast<long long>(changes));
    if (sameChanged) std::printf("note: the unchanged tree reported changes\n");
    return 0;
}
