// cdvault-cli dupes over 1,000,000 rows in 200 catalogues (5,000 rows each: a root, 49 folders and
// 4,950 files drawn from 20,000 names, each name with its own size, so most files have twins):
// wall time and peak RSS of the whole program, median of 5 runs. The catalogues are made once
// under /tmp and kept for later runs.
//   bench_dupes [FOLDER]
#include "benchutil.h"

#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/rowtext.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each catalogue holds 1 root, 49 folders and 4,950 files, which is 5,000 rows, and 200 catalogues
// make the 1,000,000 rows that main prints.
constexpr int kCatalogues = 200;
constexpr int kFolders = 49;
constexpr int kFilesPerCatalogue = 4950;
// The 200 × 4,950 = 990,000 file rows draw from only 20,000 names, about 49 draws per name, so
// nearly every name turns up many times across the catalogues.
constexpr int kNames = 20000;

// MakeCatalogues and main both build catalogue paths here, so they always agree on the file names.
std::string CatalogueName(const std::string& folder, int k) { return folder + "/disc" + std::to_string(k) + ".db"; }

void MakeCatalogues(const std::string& folder) {
    // The marker is written only after the last catalogue is closed, so an interrupted run leaves
    // none and the next run wipes the folder and starts again.
    if (fs::exists(folder + "/.complete")) return;
    std::printf("making %s ...\n", folder.c_str());
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A fixed seed gives the same name sequence whenever the catalogues are made again, so timings
    // stay comparable.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> pickName(0, kNames - 1);
    for (int k = 0; k < kCatalogues; ++k) {
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(CatalogueName(folder, k));
        const std::string mount = "/media/cd" + std::to_string(k);
        // This is the root row: index 0, parent -1.
        store.Append({0, -1, mount + " 卷标： DISC" + std::to_string(k), "", ""});
        // Folders take indices 1 to 49, each under the root (parent 0).
        for (int f = 1; f <= kFolders; ++f) store.Append({f, 0, mount + "/Folder " + std::to_string(f), "", ""});
        for (int i = 0; i < kFilesPerCatalogue; ++i) {
            const int name = pickName(random);
            // i % 50 picks parent 0 (the root) or one of the 49 folders, which gives each of the
            // 50 parents 99 files.
            const int parent = i % (kFolders + 1);
            // The file's path starts with its parent row's path.
            const std::string where = parent == 0 ? mount : mount + "/Folder " + std::to_string(parent);
            // Size depends on the name alone, so files with the same name have the same size, and
            // different names never share one. For example, name 100 gives 1000 + 3700 = 4700.
            const uint64_t size = 1000 + static_cast<uint64_t>(name) * 37;
            store.Append({-1, parent, where + "/File_" + std::to_string(name) + ".dat",
                          vantaro::catalogue::SizeShowText(size), vantaro::catalogue::SizeCalculateText(size)});
        }
        store.Close();
    }
    std::FILE* done = std::fopen((folder + "/.complete").c_str(), "w");
    if (done) std::fclose(done);
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp/vantaro-bench-dupes";
    MakeCatalogues(folder);
    const std::string cli = benchutil::BesideMe("cdvault-cli");
    std::vector<std::string> args = {cli, "--quiet", "dupes"};
    for (int k = 0; k < kCatalogues; ++k) args.push_back(CatalogueName(folder, k));
    // This run's figures are thrown away.
    benchutil::Run(args); // warms the caches
    std::vector<double> seconds;
    std::vector<long> rss;
    for (int i = 0; i < 5; ++i) {
        auto [s, kb] = benchutil::Run(args);
        seconds.push_back(s);
        rss.push_back(kb);
    }
    // Both lists are sorted on their own, so the median time and the median memory may come from
    // different runs. Index 2 is the median of 5 and index 4 is the largest.
    std::sort(seconds.begin(), seconds.end());
    std::sort(rss.begin(), rss.end());
    std::printf("cdvault-cli dupes, %d catalogues, %d rows: %.3f s (median of 5; fastest %.3f), peak RSS %.1f MB "
                "(median; largest %.1f MB)\n",
                kCatalogues, kCatalogues * (1 + kFolders + kFilesPerCatalogue), seconds[2], seconds[0], rss[2] / 1024.0,
                rss[4] / 1024.0);
    // The goals are only printed, never compared, and the exit code is 0 either way.
    std::printf("goal: 2 s and 200 MB\n");
    return 0;
}
