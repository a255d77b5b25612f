#include "core/catalogue/importwalk.h"

#include "core/catalogue/filehash.h"
#include "core/catalogue/newcatalogue.h"
#include "core/catalogue/rowpipe.h"
#include "core/catalogue/rowtext.h"
#include "core/common/folderentries.h"
#include "core/common/paths.h"

#include <algorithm>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantaro {

namespace {

// A link is catalogued as a file, whatever it points at, and never walked into.
constexpr LinkRule kLinks = LinkRule::NoFollow;

bool IsFolder(const FolderEntry& e) { return e.kind == EntryKind::Folder; }

std::int64_t TimeOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int OpenChild(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenStart(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

bool Wanted(const ImportOptions& options, const std::string& name) {
    if (!options.filterExtensions) return true;
    std::string ext = catalogue::ExtensionPart(name);
    return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

class Counter {
public:
    Counter(const ImportOptions& o, const std::atomic<bool>& stop, ImportObserver* obs)
        : options_(o), stop_(stop), observer_(obs) {}

    void Count(int fd) {
        TFolderReader dir(fd, kLinks);
        if (!dir.ok()) return;
        FolderEntry e;
        while (dir.Next(e)) {
            if (stop_) return;
            if (!IsFolder(e)) continue;
            ++counts.folders;
            if (observer_) observer_->FolderCounted(counts.folders);
            if (options_.includeSubfolders) Count(OpenChild(dir.fd(), e.name.c_str()));
        }
        dir.Rewind();
        while (dir.Next(e)) {
            if (stop_) return;
            if (IsFolder(e) || !Wanted(options_, e.name)) continue;
            ++counts.files;
            if (observer_) observer_->FileCounted(counts.files);
        }
    }

    ImportCounts counts;

private:
    const ImportOptions& options_;
    const std::atomic<bool>& stop_;
    ImportObserver* observer_;
};

class Importer {
public:
    Importer(TCatalogueStore& store, const ImportOptions& o, ImportTarget& t, const std::atomic<bool>& stop,
             ImportObserver* obs)
        : pipe_(store), options_(o), target_(t), stop_(stop), observer_(obs) {
        // Known by their folder's identity and their names, so any spelling of the path in the
        // walk matches, and logs that appear only during the walk are known as well.
        Own(options_.catalogueFile, true);
        Own(options_.keptCatalogue, false);
    }

    // Whether an entry of the folder open as `dirfd` is one of the store's own files.
    bool OwnFile(const struct stat& folder, const char* name) const {
        for (const auto& own : own_) {
            if (folder.st_dev != own.dev || folder.st_ino != own.ino) continue;
            if (own.names.count(name) || IsImportTemporaryName(name)) return true;
        }
        return false;
    }

    void Add(const CatalogueRow& row, std::int64_t mtimeNs = kNoTime) {
        ++added_;
        pipe_.Append(row, options_.recordTimes ? mtimeNs : kNoTime);
        if (observer_) observer_->RowAdded(row);
    }

    // Every row handed over is in the store (or its failure is thrown).
    void Finish() { pipe_.Finish(); }

    // Folder F (with its trailing '/') under the row of index parent.
    void ImportFolder(int fd, const std::string& f, int32_t parent) {
        TFolderReader dir(fd, kLinks);
        if (!dir.ok()) return;
        struct stat self {};
        const bool mayHoldOwn = !own_.empty() && ::fstat(dir.fd(), &self) == 0;
        // Each subfolder is walked before the next entry is read: only one open listing per level
        // of depth is held, never a list of names, whatever the size of a folder.
        CatalogueRow row;
        FolderEntry e;
        while (dir.Next(e)) {
            if (stop_) return;
            if (!IsFolder(e)) continue;
            row.SAssocInd = ++target_.lastAssocInd;
            row.PAssocInd = parent;
            row.WholePath = f + e.name;
            row.FileSizeShow.clear();
            row.FileSizeCalculate.clear();
            // The listing tells a folder from a file without a stat; its time costs one.
            struct stat fst {};
            const bool timed =
                options_.recordTimes && ::fstatat(dir.fd(), e.name.c_str(), &fst, AT_SYMLINK_NOFOLLOW) == 0;
            Add(row, timed ? TimeOf(fst) : kNoTime);
            if (observer_) observer_->Step(row.WholePath);
            if (options_.includeSubfolders) {
                const int32_t index = row.SAssocInd;
                ImportFolder(OpenChild(dir.fd(), e.name.c_str()), row.WholePath + '/', index);
            }
        }
        if (stop_) return;
        dir.Rewind();
        while (dir.Next(e)) {
            if (stop_) return;
            struct stat st {};
            if (IsFolder(e)) continue;
            if (::fstatat(dir.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            std::string path = f + e.name;
            if (Wanted(options_, e.name) && !(mayHoldOwn && OwnFile(self, e.name.c_str()))) {
                row.SAssocInd = kNoAssocInd;
                row.PAssocInd = parent;
                row.WholePath = path;
                row.FileSizeShow = catalogue::SizeShowText(static_cast<uint64_t>(st.st_size));
                row.FileSizeCalculate = catalogue::SizeCalculateText(static_cast<uint64_t>(st.st_size));
                Add(row, TimeOf(st));
            }
            if (observer_) observer_->Step(path);
        }
    }

    int32_t ParentOrRoot() {
        if (target_.parent) return *target_.parent;
        CatalogueRow root;
        root.SAssocInd = ++target_.lastAssocInd;
        root.PAssocInd = kNoAssocInd;
        root.WholePath = target_.rootCaption;
        Add(root);
        target_.parent = root.SAssocInd;
        return root.SAssocInd;
    }

private:
    TRowPipe pipe_;
    const ImportOptions& options_;
    ImportTarget& target_;
    const std::atomic<bool>& stop_;
    ImportObserver* observer_;
    struct OwnFiles {
        dev_t dev;
        ino_t ino;
        std::set<std::string> names;
    };

    void Own(const std::string& catalogue, bool itself) {
        if (catalogue.empty()) return;
        TCataloguePlace place;
        struct stat st {};
        if (place.Open(catalogue) != 0 || ::fstat(place.Folder(), &st) != 0) return;
        OwnFiles own{st.st_dev, st.st_ino, {}};
        if (itself) own.names.insert(place.Name());
        for (const char* suffix : kCompanionSuffixes) own.names.insert(place.Companion(suffix));
        own_.push_back(std::move(own));
    }

    std::vector<OwnFiles> own_;

public:
    int64_t added_ = 0;
};

} // namespace

const std::vector<std::string>& DefaultImportExtensions() {
    static const std::vector<std::string> list = {".exe", ".dcu", ".ini", ".hpp",  ".doc", ".xls", ".ppt",
                                                  ".htm", ".html", ".xml", ".dll", ".rar", ".zip", ".ace"};
    return list;
}

ImportCounts CountFolderTree(const ImportOptions& options, const std::atomic<bool>& stop, ImportObserver* observer) {
    Counter counter(options, stop, observer);
    counter.Count(OpenStart(options.startFolder));
    return counter.counts;
}

void ImportFolderTree(TCatalogueStore& store, const ImportOptions& options, ImportTarget& target,
                      const std::atomic<bool>& stop, ImportObserver* observer) {
    // Only the rows of this walk are read for checksums.
    const std::int64_t before = options.hashFiles ? LastRowid(store) : 0;
    Importer importer(store, options, target, stop, observer);
    const bool newRoot = !target.parent;
    int32_t parent = importer.ParentOrRoot();
    importer.ImportFolder(OpenStart(options.startFolder), AddTrailingBackslash(options.startFolder), parent);
    importer.Finish();
    if (options.hashFiles && !stop) HashCatalogueFiles(store, before, {}, stop, observer);
    // No row below the root tells which folder it stands for: the store keeps that beside the rows,
    // so the root can be updated later.
    if (newRoot && importer.added_ == 1 && !stop) store.KeepRootFolder(parent, options.startFolder);
}

void ImportFileList(TCatalogueStore& store, const std::string& folder, const std::vector<std::string>& names,
                    ImportTarget& target, ImportObserver* observer) {
    std::atomic<bool> never{false};
    ImportOptions options;
    Importer importer(store, options, target, never, observer);
    int32_t parent = importer.ParentOrRoot();
    std::string f = AddTrailingBackslash(folder);
    for (const auto& name : names) {
        std::string path = f + name;
        struct stat st {};
        // A file that has gone since it was listed counts as empty, as its row is still wanted.
        const bool there = ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        uint64_t size = there ? static_cast<uint64_t>(st.st_size) : 0;
        CatalogueRow row{kNoAssocInd, parent, path, catalogue::SizeShowText(size), catalogue::SizeCalculateText(size)};
        importer.Add(row, there ? TimeOf(st) : kNoTime);
        if (observer) observer->Step(path);
    }
    importer.Finish();
}

} // namespace vantaro
