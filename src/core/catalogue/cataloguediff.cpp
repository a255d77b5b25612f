/*
 * Turns each catalogue's files into paths relative to the folder of their root, then compares two
 * such lists. ReadRelativeFiles collects the parent links of folder rows and a base folder per
 * root in one scan, then walks each file's parent chain to its root and strips that root's base
 * from the path; DiffRelativeFiles sorts both lists and merges them path by path.
 */
#include "core/catalogue/cataloguediff.h"

#include "core/catalogue/catalogue_filerows.h"
#include "core/common/paths.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vantaro {

namespace {

struct StoredFile {
    std::int32_t parent;
    std::string path;
    std::int64_t size;
};

} // namespace

bool ReadRelativeFiles(const std::string& cataloguePath, const std::atomic<bool>& stop,
                       std::vector<TRelativeFile>& files, std::string& error) {
    std::unordered_map<std::int32_t, std::int32_t> parentOf;       // folder or root -> its parent
    std::unordered_map<std::int32_t, std::optional<std::string>> baseOf; // root -> its folder
    std::vector<StoredFile> stored;
    // Only the first child row seen after its root sets that root's base; a child stored before
    // its root finds no entry and sets nothing.
    auto noteChild = [&](std::int32_t parent, std::string_view path) {
        auto root = baseOf.find(parent);
        if (root != baseOf.end() && !root->second) root->second = std::string(FolderOf(path));
    };
    bool ok = ReadCatalogueRows(
        cataloguePath, stop,
        [&](const TBatchRowView& row) {
            parentOf.emplace(row.sAssocInd, row.pAssocInd);
            if (row.pAssocInd == -1) baseOf.emplace(row.sAssocInd, std::nullopt);
            else noteChild(row.pAssocInd, row.wholePath);
        },
        [&](const TCatalogueFileRow& row) {
            noteChild(row.parent, row.path);
            stored.push_back({row.parent, std::string(row.path), row.size});
        },
        error);
    if (!ok) return false;

    std::unordered_map<std::int32_t, std::int32_t> rootOf;
    auto findRoot = [&](std::int32_t folder) -> std::int32_t {
        auto known = rootOf.find(folder);
        if (known != rootOf.end()) return known->second;
        // The chain is bounded by the number of folders, so a damaged catalogue cannot loop.
        std::int32_t at = folder;
        for (size_t steps = 0; steps <= parentOf.size(); ++steps) {
            if (baseOf.count(at)) break;
            auto up = parentOf.find(at);
            if (up == parentOf.end()) { at = -1; break; }
            at = up->second;
        }
        // A chain that ends at a missing parent or runs out of steps gives -1, and only the
        // starting folder's answer is remembered.
        if (!baseOf.count(at)) at = -1;
        rootOf.emplace(folder, at);
        return at;
    };

    files.clear();
    files.reserve(stored.size());
    for (auto& f : stored) {
        std::string rel = std::move(f.path);
        std::int32_t root = findRoot(f.parent);
        if (root != -1) {
            const auto& base = baseOf[root];
            const std::string prefix = base ? AddTrailingBackslash(*base) : std::string();
            // Strips only a real prefix: with prefix A\B\, the path A\B\c.txt becomes c.txt, while
            // a path equal to the prefix, outside it, or under a root with no base stays whole.
            if (base && rel.size() > prefix.size() && rel.compare(0, prefix.size(), prefix) == 0)
                rel.erase(0, prefix.size());
        }
        files.push_back({std::move(rel), f.size});
    }
    return true;
}

std::vector<TDiffLine> DiffRelativeFiles(std::vector<TRelativeFile> a, std::vector<TRelativeFile> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<TDiffLine> out;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // The next path in order, and the run of entries holding it on each side.
        const std::string& path = j >= b.size() || (i < a.size() && a[i].path < b[j].path) ? a[i].path : b[j].path;
        size_t ie = i, je = j;
        while (ie < a.size() && a[ie].path == path) ++ie;
        while (je < b.size() && b[je].path == path) ++je;
        std::vector<std::int64_t> onlyA, onlyB;
        // Both runs are sorted by size: drop the sizes they share.
        size_t x = i, y = j;
        while (x < ie || y < je) {
            if (y >= je || (x < ie && a[x].size < b[y].size)) onlyA.push_back(a[x++].size);
            else if (x >= ie || b[y].size < a[x].size) onlyB.push_back(b[y++].size);
            else { ++x; ++y; }
        }
        // Leftover sizes pair in size order as changes, and the surplus of one side is reported
        // alone. Example: A sizes 1, 5, 7 and B sizes 5, 9 leave 1, 7 and 9, giving ~ 1 to 9 and -
        // 7.
        size_t paired = std::min(onlyA.size(), onlyB.size());
        for (size_t k = 0; k < paired; ++k) out.push_back({'~', path, onlyA[k], onlyB[k]});
        for (size_t k = paired; k < onlyA.size(); ++k) out.push_back({'-', path, onlyA[k], -1});
        for (size_t k = paired; k < onlyB.size(); ++k) out.push_back({'+', path, -1, onlyB[k]});
        i = ie;
        j = je;
    }
    return out;
}

} // namespace vantaro
