/*
 * Copies, moves, deletes or counts a folder tree for TDirAndSubOperation, never following links
 * and never overwriting an existing entry. Run picks the operation; a copy or move first resolves
 * both paths and refuses a destination that lies in the source, directly or through a link found
 * under the destination, then copies each level's folders before its files under lower-cased
 * names. A move deletes the source only when the copy had no failure and skipped nothing. Helpers
 * check the stop flag between entries, and only the first failed path is kept in failed_.
 */
#include "core/common/dirops.h"

#include "core/common/encoding.h"
#include "core/common/fdio.h"
#include "core/common/folderentries.h"
#include "core/common/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantaro {

namespace {

// Links are never followed: a link is copied as a link and deleted as itself.
constexpr LinkRule kLinks = LinkRule::NoFollow;

// Only a regular file without the owner's write bit counts as read-only; folders, links and other
// entries never do.
bool ReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// Deletes a non-folder entry; a read-only file stays.
bool DeleteEntry(const std::string& path) {
    struct stat st {};
    // An entry that is already gone counts as deleted.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (ReadOnlyFile(st)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Copies a regular file's bytes into a new file; nothing is left at `to` on failure.
bool CopyFileBytes(const std::string& from, const std::string& to) {
    // Non-blocking: a FIFO put in the file's place meanwhile must not hold the walk.
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL never opens an existing entry, and the copy gets the source's permission bits, setuid
    // and similar included, reduced by the process umask.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        // A read interrupted by a signal is retried; an error or end of file ends the loop, and
        // only an error marks the copy failed.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out, {buf, static_cast<size_t>(n)})) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    // The partial copy is removed on any failure, a failed close of the output included.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

bool CopyLink(const std::string& from, const std::string& to) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    // A result that fills the whole buffer may have been cut short, so it is refused rather than
    // copied truncated.
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    return ::symlink(target.c_str(), to.c_str()) == 0;
}

// The real path of a folder that may not exist yet: its nearest existing ancestor resolved,
// the rest applied to it.
std::string ResolvedPath(const std::string& path) {
    // A relative path is taken from the current folder. For "/home/u/new/sub" with "new" missing,
    // realpath fails twice, tail grows to "new/sub" and head shrinks to "/home/u", which resolves;
    // the tail is then appended to that real path.
    std::string head = NormalizePath(!path.empty() && path.front() == '/' ? path : CurrentFolder() + "/" + path);
    std::string tail;
    for (;;) {
        if (char* real = ::realpath(head.c_str(), nullptr)) { // "/" always resolves
            std::string r = real;
            std::free(real);
            return CleanAbsolutePath(JoinPath(r, tail)); // the parts not there yet cannot be links
        }
        const auto slash = head.rfind('/');
        // A head without any slash is treated as a name directly under the root.
        if (slash == std::string::npos) return CleanAbsolutePath(JoinPath("/" + head, tail));
        tail = head.substr(slash + 1) + (tail.empty() ? "" : "/" + tail);
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// True for the same path or a descendant; the separator test keeps "/ab" from counting as inside
// "/a", while the root contains every absolute path.
bool Inside(const std::string& inner, const std::string& outer) {
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              (outer == "/" || inner[outer.size()] == '/'));
}

} // namespace

TDirAndSubOperation::TDirAndSubOperation(std::string source, std::string destination, int operationType,
                                         bool includeSubfolders, bool includeFiles)
    : source_(std::move(source)), destination_(std::move(destination)), type_(operationType),
      subfolders_(includeSubfolders), files_(includeFiles) {}

// Only the first failure is kept; later ones leave failed_ unchanged.
void TDirAndSubOperation::Fail(const std::string& path) {
    if (failed_.empty()) failed_ = path;
}

bool TDirAndSubOperation::Run(const std::atomic<bool>* stop) {
    stop_ = stop;
    // Each run starts with no recorded failure and no skip, so results of an earlier Run never
    // leak into this one.
    failed_.clear();
    copySkipped_ = false;
    const std::string source = NormalizePath(source_);
    switch (type_) {
    case kDirCopy:
    case kDirMove: {
        if (source.empty() || destination_.empty()) {
            Fail(destination_);
            return false;
        }
        // A target that is the source or lies inside it would be copied into itself, and a
        // move's delete would take the copy along: refused before anything is made.
        const std::string dest = NormalizePath(destination_);
        // Both paths are resolved through links, so a destination reached via a link into the
        // source is caught as well.
        const std::string realSource = ResolvedPath(source);
        const std::string realDest = ResolvedPath(dest);
        if (Inside(realDest, realSource)) {
            Fail(destination_);
            return false;
        }
        std::string clash;
        // Even a destination outside the source can hold, under a name the copy would use, a link
        // or folder leading back into the source; the whole planned tree is searched before
        // anything is created.
        if (TargetInside(source, dest, realDest, realSource, clash)) {
            Fail(clash);
            return false;
        }
        if (Stopped()) return false;
        MakeFolders(dest);
        // CopyFolder itself reports only whether the top folder could be read; failures deeper
        // down show only in failed_.
        const bool copied = CopyFolder(source, dest) && failed_.empty();
        if (type_ == kDirCopy) return copied;
        // copySkipped_ marks an entry left uncopied because something already stood at its target;
        // deleting the source then would lose that entry, so the move stops and names the source.
        if (!copied || copySkipped_ || Stopped()) {
            Fail(source);
            return false;
        }
        return DeletePath(source);
    }
    case kDirDelete: return DeletePath(source);
    case kDirDeleteFilesOnly: DeleteFilesOnly(source); return !Stopped();
    case kDirCount: Count(source); return !Stopped();
    default: return false;
    }
}

bool TDirAndSubOperation::DeletePath(const std::string& path) {
    const std::string name = NameAfterLastBackslash(path);
    // The names "." and ".." are never removed.
    if (name == "." || name == "..") return true;
    struct stat st {};
    // lstat, so a link to a folder is deleted as a link and never entered.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::vector<FolderEntry> entries;
        ReadFolderEntries(path, kLinks, entries);
        // Without subfolders the entries stay, and rmdir then fails on a folder that is not empty.
        if (subfolders_) {
            for (const FolderEntry& e : entries) {
                if (Stopped()) {
                    Fail(path);
                    return false;
                }
                if (!DeletePath(JoinPath(path, e.name))) return false;
            }
        }
        if (::rmdir(path.c_str()) != 0) {
            Fail(path);
            return false;
        }
        return true;
    }
    // Without files_, a non-folder entry counts as done and is left in place.
    if (!files_) return true;
    if (!DeleteEntry(path)) {
        Fail(path);
        return false;
    }
    return true;
}

bool TDirAndSubOperation::TargetInside(const std::string& from, const std::string& to, const std::string& realTo,
                                       const std::string& realSource, std::string& clash) {
    std::vector<FolderEntry> entries;
    // An unreadable folder yields no clash; the copy itself later records it as failed.
    if (!ReadFolderEntries(from, kLinks, entries)) return false; // the copy names it
    for (const FolderEntry& e : entries) {
        if (e.kind != EntryKind::Folder) continue;
        if (Stopped()) return false;
        // Names are lower-cased exactly as CopyFolder will do it, so the paths checked are the
        // ones it will write.
        const std::string name = LowerAscii(e.name);
        const std::string target = JoinPath(to, name);
        std::string realTarget = AddTrailingBackslash(realTo) + name;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // The copy refuses to go through a link, yet one into the source is named here.
            char* real = ::realpath(target.c_str(), nullptr);
            // A dangling link leads nowhere and so cannot clash.
            if (!real) continue;
            realTarget = real;
            std::free(real);
            if (Inside(realTarget, realSource)) {
                clash = target;
                return true;
            }
            // The copy never descends through a link, so nothing below one is checked.
            continue;
        }
        if (Inside(realTarget, realSource)) {
            clash = target;
            return true;
        }
        // The real path passed down is built from the parent's, which is exact as long as no link
        // has been met on the way.
        if (subfolders_ && TargetInside(JoinPath(from, e.name), target, realTarget, realSource, clash)) return true;
    }
    return false;
}

bool TDirAndSubOperation::CopyFolder(const std::string& from, const std::string& to) {
    std::vector<FolderEntry> entries;
    if (!ReadFolderEntries(from, kLinks, entries)) {
        Fail(from);
        return false;
    }
    for (const FolderEntry& e : entries) {
        // Folders are handled in this first pass and files in the second, so each level's folders
        // exist before its files are written.
        if (e.kind != EntryKind::Folder) continue;
        if (Stopped()) return false;
        const std::string source = JoinPath(from, e.name);
        const std::string target = JoinPath(to, LowerAscii(e.name));
        struct stat st {};
        // A missing folder is created; if that fails, its subtree is skipped while its siblings go
        // on.
        if (::lstat(target.c_str(), &st) != 0) {
            if (!MakeFolders(target)) {
                Fail(target);
                continue;
            }
        } else if (!S_ISDIR(st.st_mode)) {
            // A link (or a file) where the folder goes: never written through, never replaced.
            Fail(target);
            copySkipped_ = true;
            continue;
        }
        // The recursion's result is not needed; any failure below is already in failed_.
        if (subfolders_) CopyFolder(source, target);
    }
    for (const FolderEntry& e : entries) {
        if (e.kind == EntryKind::Folder || !files_) continue;
        if (Stopped()) return false;
        const std::string source = JoinPath(from, e.name);
        const std::string target = JoinPath(to, LowerAscii(e.name));
        struct stat st {};
        // Any entry already at the target, even a dangling link that lstat sees, means the file is
        // skipped rather than replaced.
        if (::lstat(target.c_str(), &st) == 0) {
            copySkipped_ = true; // never overwritten
            continue;
        }
        // Any kind of entry other than a file or a link is not copied and counts as a failure.
        const bool ok = e.kind == EntryKind::Link   ? CopyLink(source, target)
                        : e.kind == EntryKind::File ? CopyFileBytes(source, target)
                                               : false;
        if (!ok) Fail(source);
    }
    return true;
}

void TDirAndSubOperation::DeleteFilesOnly(const std::string& folder) {
    std::vector<FolderEntry> entries;
    ReadFolderEntries(folder, kLinks, entries);
    for (const FolderEntry& e : entries) {
        if (Stopped()) return;
        // Names beginning with a dot are skipped, folders included, so hidden subtrees keep their
        // files.
        if (e.name.front() == '.') continue;
        const std::string path = JoinPath(folder, e.name);
        if (e.kind == EntryKind::Folder) {
            if (subfolders_) DeleteFilesOnly(path);
        } else if (files_ && !DeleteEntry(path)) {
            Fail(path);
        }
    }
}

// Counts are added onto FolderCount and FileCount as they stand; with files_ set, links and other
// entries count as files.
void TDirAndSubOperation::Count(const std::string& folder) {
    std::vector<FolderEntry> entries;
    ReadFolderEntries(folder, kLinks, entries);
    for (const FolderEntry& e : entries) {
        if (Stopped()) return;
        if (e.kind == EntryKind::Folder) {
            ++FolderCount;
            if (subfolders_) Count(JoinPath(folder, e.name));
        } else if (files_) {
            ++FileCount;
        }
    }
}

} // namespace vantaro
