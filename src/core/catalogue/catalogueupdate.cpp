#include "core/catalogue/catalogueupdate.h"

#include "core/catalogue/cataloguetree.h"
#include "core/catalogue/filehash.h"
#include "core/catalogue/sidetables.h"
#include "core/catalogue/newcatalogue.h"
#include "core/common/paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace vantaro {

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

bool IdentityOf(const std::string& folder, Identity& id) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

std::int64_t SizeOf(const std::string& digits) {
    return digits.empty() ? -1 : std::strtoll(digits.c_str(), nullptr, 10);
}

// A row of the root's part, old or new, with its parent known by path ("" for the root).
struct PartRow {
    bool file = false;
    int32_t parent = kNoAssocInd;
    std::string path;
    std::string sizeShow;
    std::string sizeCalculate;
    std::int64_t mtimeNs = kNoTime;
    bool hasHash = false;
    TFileHash hash{};
};

struct OldPart {
    std::vector<int64_t> folderRowids;
    std::vector<int32_t> fileParents;
    std::vector<PartRow> rows; // storage order
    std::unordered_map<int32_t, std::string> folderPaths;
};

// The rows the window shows below the root: folders under it in the tree, and the files of every
// index whose first node in tree order is one of those folders (or the root).
OldPart ReadRootPart(const TCatalogueStore& store, int32_t root, std::string& problem) {
    OldPart part;
    TCatalogueTreeBuilder builder;
    std::vector<char> inside; // per node
    std::vector<std::pair<int32_t, std::string>> nodes;
    int rootNode = -1;
    store.ScanNumbered(true, [&](int64_t rowid, const CatalogueRow& row) {
        const int parent = builder.Add(row.SAssocInd, row.PAssocInd);
        const int node = builder.NodeCount() - 1;
        bool in = false;
        if (rootNode < 0 && row.SAssocInd == root && row.PAssocInd == kNoAssocInd) rootNode = node;
        else in = parent != TCatalogueTreeBuilder::kTopLevel && inside[static_cast<size_t>(parent)];
        inside.push_back(in || node == rootNode);
        nodes.emplace_back(row.SAssocInd, in ? row.WholePath : std::string());
        if (in) part.folderRowids.push_back(rowid);
        return true;
    });
    if (rootNode < 0)
        throw CatalogueError(SQLITE_NOTFOUND, "光盘目录" + QuotedPath(store.FilePath()) + "中没有编号为 " +
                                                  std::to_string(root) + " 的根");
    std::unordered_set<int32_t> parents;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const int32_t index = nodes[n].first;
        if (!inside[n] || builder.FirstNodeOf(index) != static_cast<int>(n)) continue;
        parents.insert(index);
        part.fileParents.push_back(index);
        part.folderPaths.emplace(index, static_cast<int>(n) == rootNode ? std::string() : nodes[n].second);
    }
    size_t folderRow = 0;
    ScanWithSideRows(store, [&](const CatalogueRow& row, const TSideRow& side) {
        bool wanted;
        if (row.IsFile()) {
            wanted = parents.count(row.PAssocInd) > 0;
        } else {
            // Folder rows come in the order of the first scan: the n-th is node n.
            const size_t node = folderRow++;
            wanted = node < inside.size() && inside[node] && static_cast<int>(node) != rootNode;
        }
        if (wanted)
            part.rows.push_back({row.IsFile(), row.PAssocInd, row.WholePath, row.FileSizeShow, row.FileSizeCalculate,
                                 side.mtimeNs, side.hasHash && side.hashSize == SizeOf(row.FileSizeCalculate),
                                 side.hash});
        return true;
    }, problem);
    return part;
}

// Passes the walk's reports on and keeps the rows it writes.
class Collector : public ImportObserver {
public:
    Collector(int32_t root, ImportObserver* next) : next_(next) { paths.emplace(root, std::string()); }
    void FolderCounted(int64_t n) override {
        if (next_) next_->FolderCounted(n);
    }
    void FileCounted(int64_t n) override {
        if (next_) next_->FileCounted(n);
    }
    void RowAdded(const CatalogueRow& row) override {
        rows.push_back({row.IsFile(), row.PAssocInd, row.WholePath, row.FileSizeShow, row.FileSizeCalculate});
        if (!row.IsFile()) paths.emplace(row.SAssocInd, row.WholePath);
        if (next_) next_->RowAdded(row);
    }
    void Step(const std::string& path) override {
        if (next_) next_->Step(path);
    }
    void Hashing(int64_t done, int64_t total, const std::string& path) override {
        if (next_) next_->Hashing(done, total, path);
    }
    void HashSkipped(const std::string& path, const std::string& why) override {
        if (next_) next_->HashSkipped(path, why);
    }

    std::vector<PartRow> rows;
    std::unordered_map<int32_t, std::string> paths;

private:
    ImportObserver* next_;
};

const std::string& PathOf(const std::unordered_map<int32_t, std::string>& paths, int32_t index) {
    static const std::string none = "\n"; // no path holds a bare newline as a whole
    auto it = paths.find(index);
    return it == paths.end() ? none : it->second;
}

// Whether the new rows say exactly what the old ones say, in the same order, but for the indices.
bool SameRows(const OldPart& old, const Collector& fresh) {
    if (old.rows.size() != fresh.rows.size()) return false;
    for (size_t i = 0; i < old.rows.size(); ++i) {
        const PartRow& a = old.rows[i];
        const PartRow& b = fresh.rows[i];
        if (a.file != b.file || a.path != b.path || a.sizeShow != b.sizeShow || a.sizeCalculate != b.sizeCalculate ||
            a.mtimeNs != b.mtimeNs ||
            PathOf(old.folderPaths, a.parent) != PathOf(fresh.paths, b.parent))
            return false;
    }
    return true;
}

struct Entry {
    const std::string* path;
    const std::string* size;
};

std::vector<Entry> EntriesOf(const std::vector<PartRow>& rows, bool files) {
    std::vector<Entry> out;
    for (const auto& r : rows)
        if (r.file == files) out.push_back({&r.path, &r.sizeCalculate});
    std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) {
        if (*x.path != *y.path) return PathBefore(*x.path, *y.path);
        return *x.size < *y.size;
    });
    return out;
}

// Pairs equal paths (several rows of one path pair equal sizes first); the rest were added or removed.
void Compare(const std::vector<PartRow>& before, const std::vector<PartRow>& after, bool files, TUpdateSummary& s) {
    const auto a = EntriesOf(before, files);
    const auto b = EntriesOf(after, files);
    auto add = [&](TCatalogueChange::Kind kind, const Entry* old, const Entry* now) {
        TCatalogueChange c;
        c.kind = kind;
        c.folder = !files;
        c.path = old ? *old->path : *now->path;
        if (files) {
            c.oldSize = old ? SizeOf(*old->size) : -1;
            c.newSize = now ? SizeOf(*now->size) : -1;
        }
        s.changes.push_back(std::move(c));
        int64_t& count = kind == TCatalogueChange::Added     ? (files ? s.filesAdded : s.foldersAdded)
                         : kind == TCatalogueChange::Removed ? (files ? s.filesRemoved : s.foldersRemoved)
                                                             : s.filesResized;
        ++count;
    };
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && PathBefore(*a[i].path, *b[j].path))) {
            add(TCatalogueChange::Removed, &a[i++], nullptr);
            continue;
        }
        if (i == a.size() || PathBefore(*b[j].path, *a[i].path)) {
            add(TCatalogueChange::Added, nullptr, &b[j++]);
            continue;
        }
        // One path on both sides: equal sizes cancel out, the rest pair up in size order.
        size_t i2 = i, j2 = j;
        while (i2 < a.size() && *a[i2].path == *a[i].path) ++i2;
        while (j2 < b.size() && *b[j2].path == *b[j].path) ++j2;
        std::vector<const Entry*> left, right;
        size_t x = i, y = j;
        while (x < i2 || y < j2) {
            if (x < i2 && y < j2 && *a[x].size == *b[y].size) {
                ++x;
                ++y;
            } else if (y == j2 || (x < i2 && *a[x].size < *b[y].size)) {
                left.push_back(&a[x++]);
            } else {
                right.push_back(&b[y++]);
            }
        }
        const size_t pairs = std::min(left.size(), right.size());
        for (size_t k = 0; k < pairs; ++k) add(TCatalogueChange::Resized, left[k], right[k]);
        for (size_t k = pairs; k < left.size(); ++k) add(TCatalogueChange::Removed, left[k], nullptr);
        for (size_t k = pairs; k < right.size(); ++k) add(TCatalogueChange::Added, nullptr, right[k]);
        i = i2;
        j = j2;
    }
}

} // namespace

std::vector<TRootRow> ReadRootRows(const TCatalogueStore& store, int32_t root, std::string& problem) {
    OldPart part = ReadRootPart(store, root, problem);
    std::vector<TRootRow> rows;
    rows.reserve(part.rows.size());
    for (auto& r : part.rows)
        rows.push_back({r.file, std::move(r.path), std::move(r.sizeCalculate), r.mtimeNs, r.hasHash, r.hash});
    return rows;
}

std::string CatalogueRootFolder(const TCatalogueStore& store, int32_t root) {
    CatalogueRow first;
    return store.FirstChildOf(root, first) ? FolderOf(first.WholePath) : store.KeptRootFolder(root);
}

int32_t RootOfFolder(const TCatalogueStore& store, const std::string& folder) {
    for (const auto& root : CatalogueRoots(store))
        if (!root.folder.empty() && SamePath(root.folder, folder)) return root.index;
    return kNoAssocInd;
}

std::vector<TCatalogueRoot> CatalogueRoots(const TCatalogueStore& store) {
    std::vector<TCatalogueRoot> roots;
    // Through the parent index: the window asks for them each time the tree's menu opens.
    store.FoldersOf(kNoAssocInd, [&](const CatalogueRow& row) {
        roots.push_back({row.SAssocInd, row.WholePath, {}});
        return true;
    });
    for (auto& r : roots) r.folder = CatalogueRootFolder(store, r.index);
    return roots;
}

TUpdateSummary UpdateCatalogueRoot(const std::string& catalogue, int32_t root, const ImportOptions& options,
                                   const std::atomic<bool>& stop, ImportObserver* observer) {
    TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadWrite);
    std::string problem; // side rows that cannot be read count as none: the update writes them anew
    const OldPart old = ReadRootPart(store, root, problem);
    Identity before;
    if (!IdentityOf(options.startFolder, before))
        throw CatalogueError(SQLITE_CANTOPEN, "目录" + QuotedPath(options.startFolder) + "不存在，光盘目录没有更新");

    TUpdateSummary summary;
    TNewCatalogueFile incoming(store.FilePath(), true);
    ImportOptions walk = options;
    walk.catalogueFile = incoming.TemporaryFile();
    walk.keptCatalogue = store.FilePath();
    walk.hashFiles = false; // read below, only the files that need it
    ImportTarget target;
    target.parent = root;
    target.lastAssocInd = store.MaxAssocInd();
    Collector collector(root, observer);
    ImportFolderTree(incoming.Store(), walk, target, stop, &collector);
    if (stop) {
        summary.stopped = true;
        return summary;
    }
    // A disc taken out leaves an empty mount point or nothing: its walk found nothing, which must
    // not pass for a disc whose files were all deleted.
    Identity after;
    if (!IdentityOf(options.startFolder, after) || !(after == before))
        throw CatalogueError(SQLITE_IOERR, "读取时目录" + QuotedPath(options.startFolder) +
                                               "不见了（光盘被取出？），光盘目录没有更新");

    for (const auto& r : collector.rows) ++(r.file ? summary.files : summary.folders);
    {
        // The walk's times: its rows are the new file's rows, rowids 1, 2, ... in their order.
        std::string problem;
        incoming.Store().Commit();
        TSideCursor times(incoming.Store().Connection(), "CatalogueTimes",
                          "SELECT RowId, MTimeNs FROM CatalogueTimes ORDER BY RowId", problem);
        for (size_t i = 0; i < collector.rows.size(); ++i)
            collector.rows[i].mtimeNs = TSideCursor::Time(times.At(static_cast<std::int64_t>(i) + 1));
    }
    // A catalogue with checksums keeps them: files whose size or time changed are read again.
    const bool hashing = options.hashFiles || options.rehash || SideTablesOf(store).hashes;
    // A folder now empty leaves no row to tell which folder the root stands for.
    const bool keepFolder = collector.rows.empty() && store.KeptRootFolder(root) != options.startFolder;
    // Rows that are the old ones, in their order, hold no change: the sorting comparison is spared.
    if (SameRows(old, collector) && !options.rehash) {
        if (keepFolder) store.KeepRootFolder(root, options.startFolder);
        return summary;
    }
    Compare(old.rows, collector.rows, false, summary);
    Compare(old.rows, collector.rows, true, summary);
    std::stable_sort(summary.changes.begin(), summary.changes.end(),
                     [](const TCatalogueChange& x, const TCatalogueChange& y) { return PathBefore(x.path, y.path); });

    if (hashing) {
        std::unordered_map<std::string, const PartRow*> before;
        if (!options.rehash)
            for (const auto& r : old.rows)
                if (r.file && r.hasHash && r.mtimeNs != kNoTime) before.emplace(r.path, &r);
        const auto known = [&](const CatalogueRow& row, const TSideRow& side, TFileHash& hash) {
            const auto it = before.find(row.WholePath);
            if (it == before.end() || side.mtimeNs == kNoTime || it->second->mtimeNs != side.mtimeNs ||
                it->second->sizeCalculate != row.FileSizeCalculate)
                return false;
            hash = it->second->hash;
            return true;
        };
        const THashSummary hashed = HashCatalogueFiles(incoming.Store(), 0, known, stop, observer);
        summary.filesHashed = hashed.hashed;
        summary.hashesKept = hashed.kept;
    }
    incoming.Store().Close();
    if (stop) {
        summary.stopped = true;
        return summary;
    }
    store.ReplaceRows(old.folderRowids, old.fileParents, incoming.TemporaryFile());
    if (keepFolder) store.KeepRootFolder(root, options.startFolder);
    summary.rewritten = true;
    return summary;
}

} // namespace vantaro
