#include "common/atomicfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kTempPrefix = ".cdvault-tmp-";
constexpr const char* kOldTempMark = ".~"; // "<name>.~PID.XXXXXX", written by earlier versions
constexpr int kSuffixLength = 6;

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process id in "<prefix>PID.XXXXXX", or -1 when the name is not of that form.
long TempOwner(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return -1;
    const char* p = name + prefix.size();
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || pid <= 0 || *p != '.' || std::strlen(p + 1) != kSuffixLength) return -1;
    return pid;
}

bool LockedByOthersAt(int dirFd, const char* name) {
    // Only ever called for files this process has no lock on: closing the descriptor would
    // drop such a lock.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void RemoveDeadTempFilesAt(int dirFd, const std::string& base) {
    const int scanFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return;
    DIR* dir = ::fdopendir(scanFd);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    const std::string oldPlain = base + kOldTempMark, oldHidden = "." + oldPlain;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = TempOwner(entry->d_name, kTempPrefix);
        if (pid < 0 && !base.empty()) pid = TempOwner(entry->d_name, oldPlain);
        if (pid < 0 && !base.empty()) pid = TempOwner(entry->d_name, oldHidden);
        if (pid < 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            LockedByOthersAt(dirFd, entry->d_name))
            continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string s(kSuffixLength, 'x');
    for (char& c : s) c = kChars[pick(rng)];
    return s;
}

// Creates the temporary in the folder open at dirFd, locked; -1 with errno on failure.
int CreateTempAt(int dirFd, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = kTempPrefix + std::to_string(::getpid()) + "." + RandomSuffix();
        const int fd = ::openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            (void)::fcntl(fd, F_SETLK, &lock); // a file system without locks still gets the file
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

} // namespace

bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool LockedByOthers(const std::string& path) { return LockedByOthersAt(AT_FDCWD, path.c_str()); }

TTempBeside::TTempBeside(const std::string& path, bool cleanUp) {
    std::string folder;
    SplitPath(path, folder, base_);
    if (base_.empty()) {
        error_ = EISDIR;
        return;
    }
    dirFd_ = OpenFolder(folder);
    if (dirFd_ < 0) {
        error_ = errno;
        return;
    }
    if (cleanUp) RemoveDeadTempFilesAt(dirFd_, base_);
    fd_ = CreateTempAt(dirFd_, temp_);
    if (fd_ < 0) error_ = errno;
}

TTempBeside::~TTempBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && dirFd_ >= 0 && !temp_.empty()) ::unlinkat(dirFd_, temp_.c_str(), 0);
    if (dirFd_ >= 0) ::close(dirFd_);
}

bool TTempBeside::Commit() {
    if (fd_ < 0) return false;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        error_ = errno;
        return false;
    }
    if (::renameat(dirFd_, temp_.c_str(), dirFd_, base_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    committed_ = true;
    return true;
}

void TTempBeside::SyncFolder() {
    if (dirFd_ >= 0) (void)::fsync(dirFd_);
}

int CreateTempBeside(const std::string& path, std::string& temp, bool /*hidden*/) {
    std::string folder, base;
    SplitPath(path, folder, base);
    const int dirFd = OpenFolder(folder);
    if (dirFd < 0) return -1;
    std::string name;
    const int fd = CreateTempAt(dirFd, name);
    const int err = errno;
    ::close(dirFd);
    if (fd < 0) {
        errno = err;
        return -1;
    }
    temp = (folder == "/" ? "" : folder) + "/" + name;
    return fd;
}

void RemoveDeadTempFiles(const std::string& path, bool /*hidden*/) {
    std::string folder, base;
    SplitPath(path, folder, base);
    const int dirFd = OpenFolder(folder);
    if (dirFd < 0) return;
    RemoveDeadTempFilesAt(dirFd, base);
    ::close(dirFd);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error,
                         bool sync, const char* what) {
    auto fail = [&](int err) {
        if (error) *error = std::string("无法写入") + what + " " + path + "：" + std::strerror(err);
        return false;
    };
    TTempBeside temp(path, sync);
    if (temp.Fd() < 0) return fail(temp.Error());
    ::fchmod(temp.Fd(), mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(temp.Fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(temp.Fd()) != 0) return fail(errno);
    if (!temp.Commit()) return fail(temp.Error());
    return true;
}

} // namespace vantaro
