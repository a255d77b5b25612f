/*
 * Walks a folder tree without recursion, keeping one open directory per level and reaching each
 * entry through its parent's descriptor, never through a link. A visitor either counts or removes
 * what the walk finds. CountContents and EmptyFolder run the same Walk with TCounter or TRemover;
 * only emptying first gives the owner full rights on each subfolder. A subfolder is removed in
 * FolderDone, after its own listing ends, by which time it is empty. IsRefusedFolder is the
 * separate check on resolved paths that ShowDelDirOrFile makes before emptying.
 */
#include "toollibs/systweak1/folderempty.h"

#include "core/common/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace systweak1 {

namespace {

// Returns an empty string when the path cannot be resolved, and IsRefusedFolder treats that as
// refused.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// A deep tree holds one descriptor per level.
void AllowManyDescriptors() {
    rlimit limit {};
    // The soft limit is raised only as far as the hard limit, and a failure is ignored. Levels
    // beyond the limit then fail to open and are counted as failures.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Walk calls Entry for each non-folder, Folder before trying a subfolder, and FolderDone once a
// subfolder's listing ends. It calls Failed for each entry it cannot stat and for each subfolder
// it cannot or may not enter.
class TWalkVisitor {
public:
    virtual ~TWalkVisitor() = default;
    virtual void Entry(int dirFd, const char* name, bool isLink) = 0;
    virtual void Folder() {}
    virtual void FolderDone(int parentFd, const char* name) = 0;
    virtual void Failed() = 0;
};

// Gives the owner full rights on a folder that is about to be emptied, through a
// descriptor that cannot have come through a link.
void OpenUp(int parentFd, const char* name) {
    // O_PATH opens the folder without needing read rights, which it may lack. chmod goes through
    // /proc/self/fd because fchmod does not work on an O_PATH descriptor; this changes exactly the
    // folder that was opened.
    const int fd = ::openat(parentFd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU);
    }
    ::close(fd);
}

struct TLevel {
    DIR* dir;
    std::string name; // its name in the level above
};

void Walk(const std::string& folder, bool recurse, bool openUp, const std::atomic<bool>& stop, TWalkVisitor& v) {
    AllowManyDescriptors();
    const int rootFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* root = rootFd >= 0 ? ::fdopendir(rootFd) : nullptr;
    if (!root) {
        if (rootFd >= 0) ::close(rootFd);
        v.Failed();
        return;
    }
    struct stat rootStat {};
    ::fstat(rootFd, &rootStat);
    // The root level has an empty name, and FolderDone is never called for it, so the root folder
    // itself stays.
    std::vector<TLevel> stack{{root, {}}};
    while (!stack.empty() && !stop.load(std::memory_order_relaxed)) {
        DIR* dir = stack.back().dir;
        const int fd = ::dirfd(dir);
        const dirent* e = ::readdir(dir);
        // This level's listing is done: close it, then let the visitor handle it through the
        // parent's descriptor.
        if (!e) {
            const std::string name = stack.back().name;
            ::closedir(dir);
            stack.pop_back();
            if (!stack.empty()) v.FolderDone(::dirfd(stack.back().dir), name.c_str());
            continue;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW means a link is seen as a link, whatever it points at.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            v.Failed();
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            v.Entry(fd, name.c_str(), S_ISLNK(st.st_mode));
            continue;
        }
        // In mode 0, subfolders are neither counted nor entered.
        if (!recurse) continue;
        // Folder is called before the mount check, so a subfolder on another file system counts
        // both as a folder and as a failure.
        v.Folder();
        // Another file system mounted inside stays as it is.
        if (st.st_dev != rootStat.st_dev) {
            v.Failed();
            continue;
        }
        if (openUp) OpenUp(fd, name.c_str());
        // O_NOFOLLOW: if the name was replaced by a link after fstatat, the open fails instead of
        // leaving the tree.
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* sub = child >= 0 ? ::fdopendir(child) : nullptr;
        if (!sub) {
            if (child >= 0) ::close(child);
            v.Failed();
            continue;
        }
        // Each level holds one descriptor, so the depth is bounded by the descriptor limit, not by
        // path length.
        stack.push_back({sub, name});
    }
    // After a stop, the levels still open are closed here without FolderDone, so those folders
    // stay.
    for (const TLevel& level : stack) ::closedir(level.dir);
}

class TCounter : public TWalkVisitor {
public:
    TFolderCounts counts;
    // Devices, FIFOs and sockets count as files.
    void Entry(int, const char*, bool isLink) override { ++(isLink ? counts.links : counts.files); }
    void Folder() override { ++counts.folders; }
    void FolderDone(int, const char*) override {}
    void Failed() override { counts.unreadable = true; }
};

class TRemover : public TWalkVisitor {
public:
    explicit TRemover(std::atomic<std::uint64_t>& removed) : removed(removed) {}
    TEmptyResult result;
    void Entry(int dirFd, const char* name, bool) override { Count(::unlinkat(dirFd, name, 0) == 0); }
    // This fails, and counts as failed, when something inside the folder could not be removed.
    void FolderDone(int parentFd, const char* name) override { Count(::unlinkat(parentFd, name, AT_REMOVEDIR) == 0); }
    void Failed() override { ++result.failed; }

private:
    // Each success counts both in result and in the shared counter that the dialog's timer reads.
    void Count(bool ok) {
        if (!ok) return Failed();
        ++result.removed;
        removed.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t>& removed;
};

bool IsSystemFolder(const std::string& path) {
    static const char* const kSystem[] = {"/bin",  "/boot", "/dev", "/etc", "/proc", "/root", "/run",     "/sbin",
                                          "/srv",  "/sys",  "/usr", "/var", "/opt",  "/usr/bin", "/usr/sbin"};
    for (const char* f : kSystem)
        if (path == f) return true;
    // /lib, /lib32, /lib64, /libx32, and where a merged /usr keeps them.
    for (const std::string lib : {"/lib", "/usr/lib"})
        if (path.rfind(lib, 0) == 0 && path.find('/', lib.size()) == std::string::npos) return true;
    return false;
}

} // namespace

// Example with home /home/a: /home and /home/a are refused. /ho is not, because the ancestor test
// adds a slash, and "/ho/" is not a prefix of "/home/a".
bool IsRefusedFolder(const std::string& folder, const std::string& home, const std::vector<std::string>& mountPoints) {
    const std::string real = RealPath(folder);
    // Both names count: /lib may be a link to /usr/lib.
    if (real.empty() || real == "/" || IsSystemFolder(real) || IsSystemFolder(vantaro::NormalizePath(folder)))
        return true;
    for (const std::string& m : mountPoints)
        if (real == m || real == RealPath(m)) return true;
    const std::string realHome = home.empty() ? std::string() : RealPath(home);
    // With no home, or one that cannot be resolved, only the earlier tests apply.
    if (realHome.empty()) return false;
    return real == realHome || realHome.rfind(real + "/", 0) == 0;
}

TFolderCounts CountContents(const std::string& folder, int mode, const std::atomic<bool>& stop) {
    TCounter counter;
    Walk(folder, mode == 1, false, stop, counter);
    return counter.counts;
}

TEmptyResult EmptyFolder(const std::string& folder, int mode, const std::atomic<bool>& stop,
                         std::atomic<std::uint64_t>& removed) {
    TRemover remover(removed);
    Walk(folder, mode == 1, true, stop, remover);
    // stopped reads the flag after the walk, so a stop pressed just as the walk ended still
    // reports as stopped.
    remover.result.stopped = stop.load();
    return remover.result;
}

} // namespace systweak1
