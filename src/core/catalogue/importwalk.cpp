#include "catalogue/importwalk.h"

#include "catalogue/newcatalogue.h"
#include "catalogue/rowpipe.h"
#include "catalogue/rowtext.h"
#include "common/fileattr.h"
#include "platform/dirattr.h"

#include <algorithm>
#include <set>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vantaro {

namespace {

// Owns an open directory stream; the walk keeps one per level of depth.
class DirStream {
public:
    explicit DirStream(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
        if (fd >= 0 && !dir_) ::close(fd);
    }
    ~DirStream() {
        if (dir_) ::closedir(dir_);
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    bool ok() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }
    void Rewind() { ::rewinddir(dir_); }
    dirent* Next() {
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(dir_);
            if (!e) return nullptr;
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            return e;
        }
    }

private:
    DIR* dir_;
};

// A symbolic link is never a folder here, whatever it points at.
bool IsFolder(int dirfd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int OpenChild(int dirfd, const char* name) {
    return ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenStart(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool Wanted(const ImportOptions& options, const char* name) {
    if (!options.filterExtensions) return true;
    std::string ext = catalogue::ExtensionPart(name);
    return std::find(options.extensions.begin(), options.extensions.end(), ext) != options.extensions.end();
}

class Counter {
public:
    Counter(const ImportOptions& o, const std::atomic<bool>& stop, ImportObserver* obs)
        : options_(o), stop_(stop), observer_(obs) {}

    void Count(int fd) {
        DirStream dir(fd);
        if (!dir.ok()) return;
        while (dirent* e = dir.Next()) {
            if (stop_) return;
            if (!IsFolder(dir.fd(), e)) continue;
            ++counts.folders;
            if (observer_) observer_->FolderCounted(counts.folders);
            if (options_.includeSubfolders) Count(OpenChild(dir.fd(), e->d_name));
        }
        dir.Rewind();
        while (dirent* e = dir.Next()) {
            if (stop_) return;
            if (IsFolder(dir.fd(), e) || !Wanted(options_, e->d_name)) continue;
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

    void Add(const CatalogueRow& row) {
        ++added_;
        pipe_.Append(row);
        if (observer_) observer_->RowAdded(row);
    }

    // Every row handed over is in the store (or its failure is thrown).
    void Finish() { pipe_.Finish(); }

    // Folder F (with its trailing '/') under the row of index parent.
    void ImportFolder(int fd, const std::string& f, int32_t parent) {
        DirStream dir(fd);
        if (!dir.ok()) return;
        struct stat self {};
        const bool mayHoldOwn = !own_.empty() && ::fstat(dir.fd(), &self) == 0;
        // Each subfolder is walked before the next entry is read: only one open listing per level
        // of depth is held, never a list of names, whatever the size of a folder.
        CatalogueRow row;
        while (dirent* e = dir.Next()) {
            if (stop_) return;
            if (!IsFolder(dir.fd(), e)) continue;
            row.SAssocInd = ++target_.lastAssocInd;
            row.PAssocInd = parent;
            row.WholePath = f + e->d_name;
            row.FileSizeShow.clear();
            row.FileSizeCalculate.clear();
            Add(row);
            if (observer_) observer_->Step(row.WholePath);
            if (options_.includeSubfolders) {
                const int32_t index = row.SAssocInd;
                ImportFolder(OpenChild(dir.fd(), e->d_name), row.WholePath + '/', index);
            }
        }
        if (stop_) return;
        dir.Rewind();
        while (dirent* e = dir.Next()) {
            if (stop_) return;
            struct stat st {};
            if (e->d_type == DT_DIR) continue;
            if (::fstatat(dir.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            std::string path = f + e->d_name;
            if (Wanted(options_, e->d_name) && !(mayHoldOwn && OwnFile(self, e->d_name))) {
                row.SAssocInd = kNoAssocInd;
                row.PAssocInd = parent;
                row.WholePath = path;
                row.FileSizeShow = catalogue::SizeShowText(static_cast<uint64_t>(st.st_size));
                row.FileSizeCalculate = catalogue::SizeCalculateText(static_cast<uint64_t>(st.st_size));
                Add(row);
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

std::string RootCaptionFor(const std::string& folder) {
    TErDirAttribute dir(folder, false);
    return dir.DrivePart() + " 卷标： " + dir.VolumeLabel();
}

void ImportFolderTree(TCatalogueStore& store, const ImportOptions& options, ImportTarget& target,
                      const std::atomic<bool>& stop, ImportObserver* observer) {
    Importer importer(store, options, target, stop, observer);
    const bool newRoot = !target.parent;
    int32_t parent = importer.ParentOrRoot();
    importer.ImportFolder(OpenStart(options.startFolder), WithSlash(options.startFolder), parent);
    importer.Finish();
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
    std::string f = WithSlash(folder);
    for (const auto& name : names) {
        std::string path = f + name;
        struct stat st {};
        // A file that has gone since it was listed counts as empty, as its row is still wanted.
        uint64_t size = ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        CatalogueRow row{kNoAssocInd, parent, path, catalogue::SizeShowText(size), catalogue::SizeCalculateText(size)};
        importer.Add(row);
        if (observer) observer->Step(path);
    }
    importer.Finish();
}

} // namespace vantaro
