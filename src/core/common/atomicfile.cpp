#include "common/atomicfile.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kTempMark = ".~";

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
    const auto slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& base, bool hidden) { return (hidden ? "." : "") + base + kTempMark; }

// The process id in "<prefix>PID.XXXXXX", or -1 when the name is not of that form.
long TempOwner(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return -1;
    const char* p = name + prefix.size();
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || pid <= 0 || *p != '.' || std::strlen(p + 1) != 6) return -1;
    return pid;
}

} // namespace

bool ProcessGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool LockedByOthers(const std::string& path) {
    // Only ever called for files this process has no lock on: closing the descriptor would
    // drop such a lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

int CreateTempBeside(const std::string& path, std::string& temp, bool hidden) {
    std::string folder, base;
    SplitPath(path, folder, base);
    temp = folder + "/" + TempPrefix(base, hidden) + std::to_string(::getpid()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    (void)::fcntl(fd, F_SETLK, &lock); // a file system without locks still gets the file
    return fd;
}

void RemoveDeadTempFiles(const std::string& path, bool hidden) {
    std::string folder, base;
    SplitPath(path, folder, base);
    const std::string prefix = TempPrefix(base, hidden);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const long pid = TempOwner(entry->d_name, prefix);
        if (pid < 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
        const std::string temp = folder + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || LockedByOthers(temp)) continue;
        ::unlink(temp.c_str());
    }
    ::closedir(dir);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error,
                         bool sync, const char* what) {
    auto fail = [&](int err, const std::string& tmp) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        if (error) *error = std::string("无法写入") + what + " " + path + "：" + std::strerror(err);
        return false;
    };
    if (sync) RemoveDeadTempFiles(path);
    std::string tmp;
    const int fd = CreateTempBeside(path, tmp);
    if (fd < 0) return fail(errno, {});
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(err, tmp);
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err, tmp);
    }
    if (::close(fd) != 0) return fail(errno, tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno, tmp);
    return true;
}

} // namespace vantaro
