// Browsing a catalogue of 1,000,000 rows in 20,000 folders: loading the folder tree data (every root
// and folder row with its parent found) and fetching one folder's file list through the index.
//   bench_browse [CATALOGUE]
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/rowtext.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Reuses the catalogue at path only when it opens and holds exactly 1,000,001 rows (root plus one
// million). A different count, or a CatalogueError while opening, removes the file and rebuilds
// it: Prepare, append every row, then Close.
void Make(const std::string& path) {
    if (std::filesystem::exists(path)) {
        try {
            if (vantaro::TCatalogueStore::Open(path).RowCount() == 1000001) return;
        } catch (const vantaro::CatalogueError&) {
        }
        std::filesystem::remove(path);
    }
    std::printf("making %s ...\n", path.c_str());
    auto start = Clock::now();
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    store.Append({0, -1, "/media/cd 卷标： BENCH", "", ""});
    // 100 first-level folders with 199 subfolders each: 20,000 folders, 49 files in each subfolder.
    int32_t index = 0;
    int64_t files = 0;
    // Appends n file rows under parent and counts them in files. Sizes are f*1500 bytes, so file
    // 48 is 72,000 bytes.
    auto addFiles = [&](const std::string& dir, int32_t parent, int n) {
        for (int f = 0; f < n; ++f, ++files)
            store.Append({-1, parent, dir + "/Document " + std::to_string(f) + ".PDF",
                          vantaro::catalogue::SizeShowText(static_cast<uint64_t>(f) * 1500),
                          vantaro::catalogue::SizeCalculateText(static_cast<uint64_t>(f) * 1500)});
    };
    for (int a = 0; a < 100; ++a) {
        const std::string top = "/media/cd/Top " + std::to_string(a);
        // Folder indexes are handed out from 1 by ++index, so they never clash with the root's 0.
        // A top gets 1+200a, since each top is followed by its 199 subfolders.
        const int32_t topIndex = ++index;
        store.Append({topIndex, 0, top, "", ""});
        for (int b = 0; b < 199; ++b) {
            const std::string sub = top + "/Sub " + std::to_string(b);
            const int32_t subIndex = ++index;
            store.Append({subIndex, topIndex, sub, "", ""});
            addFiles(sub, subIndex, 49);
        }
    }
    // Fill up to exactly one million rows besides the root.
    int64_t have = 1 + index + files;
    // index ends at 20,000 and files at 19,900*49 = 975,100, so have = 995,101. The remaining
    // 5,006 files go straight under the root, bringing the total to 1,000,001, the count Make
    // checks on reopening.
    addFiles("/media/cd", 0, static_cast<int>(1000001 - have));
    store.Close();
    std::printf("made in %.1f s\n", Ms(start) / 1000);
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/vantaro-bench-browse.db";
    Make(path);

    for (int run = 0; run < 3; ++run) {
        auto start = Clock::now();
        // Each run reopens the store read-only, so treeMs covers opening as well as scanning.
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Open(path, vantaro::TCatalogueStore::Access::ReadOnly);
        struct Node {
            int32_t index;
            int32_t parent; // position of the parent node, -1 at the top
            std::string text;
        };
        std::vector<Node> nodes;
        std::unordered_map<int32_t, int32_t> byIndex;
        // The parent lookup only finds folders already visited. A folder met before its parent, or
        // one whose parent has no entry, gets -1 like a top node.
        store.ScanFolders([&](const vantaro::CatalogueRow& row) {
            auto it = byIndex.find(row.PAssocInd);
            int32_t parent = it == byIndex.end() ? -1 : it->second;
            nodes.push_back({row.SAssocInd, parent, vantaro::catalogue::LastPathPart(row.WholePath)});
            // emplace keeps the first position if an index repeats.
            byIndex.emplace(row.SAssocInd, static_cast<int32_t>(nodes.size() - 1));
            return true;
        });
        const double treeMs = Ms(start);

        // One deep folder and the root (which holds the spare files).
        double listMs[2];
        size_t listed[2];
        // 12345 is not of the form 1+200a, so it is a subfolder with 49 files. Folder 0 is the
        // root, holding the 100 tops and the spare files.
        const int32_t folders[2] = {12345, 0};
        for (int k = 0; k < 2; ++k) {
            auto t = Clock::now();
            std::vector<std::string> lines;
            store.FoldersOf(folders[k], [&](const vantaro::CatalogueRow& row) {
                lines.push_back(row.WholePath);
                return true;
            });
            store.FilesOf(folders[k], [&](const vantaro::CatalogueRow& row) {
                lines.push_back(vantaro::catalogue::ListName(row.WholePath) + "\t" + row.FileSizeShow);
                return true;
            });
            // Covers both lookups and building every line, including ListName and the tab join.
            listMs[k] = Ms(t);
            listed[k] = lines.size();
        }
        std::printf("run %d: folder tree data %zu nodes in %.0f ms; folder %d list %zu lines in %.2f ms; "
                    "root list %zu lines in %.2f ms\n",
                    run + 1, nodes.size(), treeMs, folders[0], listed[0], listMs[0], listed[1], listMs[1]);
    }
    return 0;
}
