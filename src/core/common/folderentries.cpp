/*
 * Lists folder entries one at a time through a DIR opened from a descriptor, giving each entry's
 * kind under the caller's LinkRule. Next takes the kind from d_type when the file system supplies
 * it and otherwise from fstatat relative to the folder descriptor, without following links. Under
 * Follow or ReportTarget a link is then resolved with a second fstatat. ReadFolderEntries collects
 * a whole listing through one reader and sorts it by name bytes.
 */
#include "core/common/folderentries.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

EntryKind KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Folder;
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// The kind the listing itself tells; false when the file system leaves it to be asked.
bool KindOfType(unsigned char type, EntryKind& kind) {
    switch (type) {
    case DT_DIR: kind = EntryKind::Folder; return true;
    case DT_REG: kind = EntryKind::File; return true;
    case DT_LNK: kind = EntryKind::Link; return true;
    // Some file systems report DT_UNKNOWN for every entry, so the caller falls back to fstatat.
    case DT_UNKNOWN: return false;
    default: kind = EntryKind::Other; return true;
    }
}

DIR* AsDir(void* dir) { return static_cast<DIR*>(dir); }

} // namespace

TFolderReader::TFolderReader(int fd, LinkRule rule) : rule_(rule) {
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    // The reader owns fd from the start, so when fdopendir fails it is closed here rather than
    // leaked.
    if (!dir_) ::close(fd);
}

TFolderReader::TFolderReader(const std::string& folder, LinkRule rule)
    : TFolderReader(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), rule) {}

TFolderReader::~TFolderReader() {
    if (dir_) ::closedir(AsDir(dir_));
}

int TFolderReader::fd() const { return dir_ ? ::dirfd(AsDir(dir_)) : -1; }

void TFolderReader::Rewind() {
    if (dir_) ::rewinddir(AsDir(dir_));
}

bool TFolderReader::Next(FolderEntry& entry) {
    if (!dir_) return false;
    const int at = fd();
    while (const dirent* e = ::readdir(AsDir(dir_))) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        EntryKind kind = EntryKind::Other;
        struct stat st {};
        if (!KindOfType(e->d_type, kind)) {
            // An entry removed between readdir and this lookup is skipped rather than reported
            // with a wrong kind.
            if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = KindOf(st.st_mode);
        }
        EntryKind target = kind;
        if (kind == EntryKind::Link && rule_ != LinkRule::NoFollow) {
            const bool resolves = ::fstatat(at, e->d_name, &st, 0) == 0;
            if (rule_ == LinkRule::ReportTarget) target = resolves ? KindOf(st.st_mode) : EntryKind::Other;
            else if (resolves) kind = target = KindOf(st.st_mode);
        }
        entry.name.assign(e->d_name);
        entry.kind = kind;
        entry.target = target;
        return true;
    }
    return false;
}

bool ReadFolderEntries(const std::string& folder, LinkRule rule, std::vector<FolderEntry>& out) {
    out.clear();
    TFolderReader reader(folder, rule);
    if (!reader.ok()) return false;
    FolderEntry entry;
    while (reader.Next(entry)) out.push_back(entry);
    // Plain string comparison orders by byte values, independent of the order readdir returns.
    std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

} // namespace vantaro
