/*
 * Creates, locks, flushes and renames the temporaries behind TFileCommit, and clears away those
 * left by writers that were killed. The constructor opens the target's folder once and does
 * everything else relative to that descriptor: it records the target's old status, removes dead
 * temporaries, then makes the temporary (or, for byName writers, only picks its name). Write
 * appends to it, Commit sets the mode, flushes and renames it into place, and the destructor
 * removes the temporary unless Commit succeeded. A temporary counts as dead only when its name
 * parses, its process is gone here, and no other process holds a lock on its family file or that
 * file's "-shm".
 */
#include "core/common/atomicfile.h"

#include "core/common/fdio.h"
#include "core/common/paths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr std::string_view kTempPrefix = ".cdvault-tmp-";
constexpr std::string_view kOldImportPrefix = ".cdvault-import-"; // "<it>PID[-N].db", earlier imports
constexpr std::string_view kOldTempMark = ".~";                   // "<name>.~PID.XXXXXX", earlier writers
constexpr int kSuffixLength = 6;

// Reads the process id at the front of `rest`; false when there is none.
bool TakePid(std::string_view& rest, long& pid) {
    // At most ten digits are read, so the value fits a long, and a value of 0 is refused by the
    // pid > 0 test; for "4711.ab12Cd" pid becomes 4711 and rest is left starting at the dot.
    pid = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9')
        pid = pid * 10 + (rest[digits++] - '0');
    rest.remove_prefix(digits);
    return digits > 0 && pid > 0;
}

// Accepts a dot followed by exactly kSuffixLength letters or digits, the form RandomSuffix makes,
// and consumes those seven characters; anything shorter or with another character leaves rest
// untouched and fails.
bool TakeSuffix(std::string_view& rest) {
    if (rest.size() < kSuffixLength + 1 || rest[0] != '.') return false;
    for (std::size_t i = 1; i <= kSuffixLength; ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    rest.remove_prefix(kSuffixLength + 1);
    return true;
}

// What a temporary's name tells: its writer, and the name of the file whose locks show that the
// writer is still at it (the temporary itself, or the catalogue a journal or log belongs to).
struct TempName {
    long pid = -1;
    std::string family;
};

// Any name in none of the three forms yields pid -1. In the current form the family ends before
// the first dash after the suffix: ".cdvault-tmp-12.aB3dE9.db-wal" gives pid 12 and family
// ".cdvault-tmp-12.aB3dE9.db", so a log is judged by its catalogue's locks; without an extension
// the family is the whole name.
TempName ParseTempName(std::string_view name, std::string_view base) {
    std::string_view rest = name;
    long pid = 0;
    if (rest.starts_with(kTempPrefix)) {
        rest.remove_prefix(kTempPrefix.size());
        if (!TakePid(rest, pid) || !TakeSuffix(rest) || (!rest.empty() && rest[0] != '.')) return {};
        const auto dash = rest.find('-');
        const std::size_t familyLength = name.size() - rest.size() + (dash == std::string_view::npos ? rest.size() : dash);
        return {pid, std::string(name.substr(0, familyLength))};
    }
    // Old import names take an optional "-N" counter and then exactly one of four endings; the
    // family keeps the name up to and including ".db" (the + 3), which is the catalogue file
    // itself.
    if (rest.starts_with(kOldImportPrefix)) {
        rest.remove_prefix(kOldImportPrefix.size());
        if (!TakePid(rest, pid)) return {};
        if (rest.starts_with("-")) {
            rest.remove_prefix(1);
            std::size_t digits = 0;
            while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
            if (digits == 0) return {};
            rest.remove_prefix(digits);
        }
        for (const char* suffix : {".db", ".db-wal", ".db-shm", ".db-journal"})
            if (rest == suffix) return {pid, std::string(name.substr(0, name.size() - rest.size() + 3))};
        return {};
    }
    // The oldest form is built from the target's name, so without a base it is never recognised;
    // both "<base>.~" and the hidden ".<base>.~" prefixes are tried, and such a temporary is its
    // own family.
    if (base.empty()) return {};
    for (const std::string& old : {std::string(base) + std::string(kOldTempMark), "." + std::string(base) + std::string(kOldTempMark)}) {
        rest = name;
        if (!rest.starts_with(old)) continue;
        rest.remove_prefix(old.size());
        if (TakePid(rest, pid) && TakeSuffix(rest) && rest.empty()) return {pid, std::string(name)};
    }
    return {};
}

bool LockedByOthersAt(int dirFd, const char* name) {
    // Only ever called for files this process has no lock on: closing the descriptor would
    // drop such a lock.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_GETLK reports only a lock held by another process that would conflict with a write lock,
    // so this process's own locks read as unlocked; a failed fcntl also counts as not locked.
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void RemoveDeadTempFilesAt(int dirFd, const std::string& base) {
    // A second descriptor of the folder is opened because fdopendir takes ownership of it and
    // closedir closes it, leaving dirFd open for the caller.
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return;
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const TempName temp = ParseTempName(entry->d_name, base);
        // Entries of this process and of writers that still exist here are never touched.
        if (temp.pid < 0 || temp.pid == ::getpid() || !ProcessGone(temp.pid)) continue;
        struct stat st {};
        // Only regular files are removed; a folder or link bearing a temporary's name stays.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A writer on another machine that shares the folder: its process id means nothing
        // here, its lock does.
        if (LockedByOthersAt(dirFd, temp.family.c_str()) || LockedByOthersAt(dirFd, (temp.family + "-shm").c_str()))
            continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Seeded once per thread, with the process id mixed into the seed.
    thread_local std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    // sizeof kChars counts the terminating NUL, so the highest index is sizeof - 2: 62 characters,
    // indexes 0 to 61.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string s(kSuffixLength, 'x');
    for (char& c : s) c = kChars[pick(rng)];
    return s;
}

// Creates the temporary in the folder open at dirFd, locked; -1 with errno on failure. With
// `create` false only a free name is chosen, for a writer that creates the file itself.
int CreateTempAt(int dirFd, std::string_view extension, bool create, std::string& name) {
    // Up to 100 names are tried; only a clash (EEXIST) moves on to another name, and any other
    // error ends the loop. Without create, a name is free when fstatat fails with ENOENT, and 0 is
    // returned in place of a descriptor.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = std::string(kTempPrefix) + std::to_string(::getpid()) + "." + RandomSuffix() + std::string(extension);
        if (!create) {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
                continue;
            }
            if (errno == ENOENT) return 0;
            break;
        }
        // O_EXCL makes creation fail rather than open a file that appeared under the chosen name
        // meanwhile.
        const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            (void)::fcntl(fd, F_SETLK, &l); // a file system without locks still gets the file
            return fd;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    name.clear(); // never someone else's file
    errno = err;
    return -1;
}

int OpenFolder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Without replacing: an existing target, even one that appeared meanwhile, stays.
int RenameNoReplace(int dirFd, const char* from, const char* to) {
    // EINVAL or ENOSYS means the flag is not supported there; any other failure, EEXIST included,
    // is returned as it is.
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0) return -1;
    ::unlinkat(dirFd, from, 0);
    return 0;
}

} // namespace

// Signal 0 only checks existence; EPERM, for another user's process, leaves the process counted as
// existing, and a pid of 0 or less is never gone.
bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool LockedByOthers(const std::string& path) { return LockedByOthersAt(AT_FDCWD, path.c_str()); }

// With no base the oldest name form is never matched, so only the current and import forms are
// recognised.
bool IsTemporaryName(const char* name) { return ParseTempName(name, {}).pid > 0; }

TFileCommit::TFileCommit(const std::string& path, FileCommitOptions options) : options_(options), target_(path) {
    struct stat st {};
    // lstat looks at the path itself, so only a link is resolved; realpath fails for a dangling
    // link and its errno is kept.
    if (options_.followLink && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            error_ = errno;
            return;
        }
        target_ = real;
        std::free(real);
    }
    folder_ = FolderOf(target_);
    base_ = NamePart(target_);
    if (base_.empty()) {
        error_ = EISDIR;
        return;
    }
    dirFd_ = OpenFolder(folder_);
    if (dirFd_ < 0) {
        error_ = errno;
        return;
    }
    // The old status is taken before any temporary exists; Commit uses it for keepMode.
    existed_ = ::fstatat(dirFd_, base_.c_str(), &before_, AT_SYMLINK_NOFOLLOW) == 0;
    if (options_.cleanUp) RemoveDeadTempFilesAt(dirFd_, base_);
    const int fd = CreateTempAt(dirFd_, options_.extension, !options_.byName, temp_);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // In byName mode CreateTempAt returned 0 rather than a descriptor, so fd_ stays -1 and Commit
    // opens the file by name.
    if (!options_.byName) fd_ = fd;
    ok_ = true;
}

TFileCommit::~TFileCommit() {
    if (fd_ >= 0) ::close(fd_);
    // A name cleared by a failed CreateTempAt is never unlinked, and after a successful Commit the
    // temporary's name no longer exists.
    if (!committed_ && dirFd_ >= 0 && !temp_.empty()) ::unlinkat(dirFd_, temp_.c_str(), 0);
    if (dirFd_ >= 0) ::close(dirFd_);
}

std::string TFileCommit::TempPath() const { return JoinPath(folder_, temp_); }

bool TFileCommit::Write(std::string_view bytes) {
    if (fd_ < 0) {
        // In byName mode there is no descriptor to write through; EBADF is recorded only when no
        // earlier error explains the failure.
        if (error_ == 0) error_ = EBADF;
        return false;
    }
    if (WriteAll(fd_, bytes)) return true;
    error_ = errno;
    return false;
}

bool TFileCommit::Commit(bool replace) {
    if (!ok_ || committed_) return false;
    auto fail = [&](int err) {
        error_ = err;
        return false;
    };
    // fd_ is taken and cleared first, so whatever step fails below, the destructor never closes
    // this descriptor a second time.
    int fd = fd_;
    fd_ = -1;
    if (fd < 0) fd = ::openat(dirFd_, temp_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(errno);
    mode_t mode = options_.mode;
    // keepMode applies only when the old target was a regular file; its permission bits, setuid,
    // setgid and sticky included, replace options_.mode.
    if (options_.keepMode && existed_ && S_ISREG(before_.st_mode)) {
        (void)::fchown(fd, before_.st_uid, before_.st_gid); // only root may give a file away
        mode = before_.st_mode & 07777;
    }
    int err = 0;
    if (::fchmod(fd, mode) != 0) err = errno;
    if (!err && options_.sync && ::fsync(fd) != 0) err = errno;
    // close can report a delayed write error, so it is checked too, but an earlier error takes
    // precedence.
    if (::close(fd) != 0 && !err) err = errno;
    if (err) return fail(err);
    const int moved = replace ? ::renameat(dirFd_, temp_.c_str(), dirFd_, base_.c_str())
                              : RenameNoReplace(dirFd_, temp_.c_str(), base_.c_str());
    if (moved != 0) return fail(errno);
    committed_ = true;
    if (options_.sync) (void)::fsync(dirFd_); // so that the rename itself outlives a crash
    return true;
}

std::string TFileCommit::Message(std::string_view what, const std::string& path) const {
    // With no recorded error the reason shown is the text for EIO.
    return "无法写入" + std::string(what) + " " + path + "：" + std::strerror(error_ ? error_ : EIO);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error,
                         bool sync, const char* what) {
    // cleanUp follows sync, so unsynced writes of many small files skip the scan for dead
    // temporaries.
    TFileCommit file(path, {.mode = mode, .sync = sync, .cleanUp = sync});
    if (file.Ok() && file.Write(bytes) && file.Commit()) return true;
    if (error) *error = file.Message(what, path);
    return false;
}

} // namespace vantaro
