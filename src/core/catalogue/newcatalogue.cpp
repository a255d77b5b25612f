#include "catalogue/newcatalogue.h"

#include "common/atomicfile.h"
#include "common/paths.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kTempPrefix = ".cdvault-import-";

[[noreturn]] void Refuse(int code, const std::string& message) { throw CatalogueError(code, message); }

// A short name whatever the target's: its journal's name never passes the limit either.
std::string TempNameFor() {
    static std::atomic<int> serial{0};
    const int n = serial++;
    std::string name = kTempPrefix + std::to_string(::getpid());
    if (n > 0) name += "-" + std::to_string(n);
    return name + ".db";
}

// The process id in a temporary file's name, or -1 when the name is not one of ours.
long TempOwner(const char* name) {
    const size_t prefix = std::strlen(kTempPrefix);
    if (std::strncmp(name, kTempPrefix, prefix) != 0) return -1;
    const char* p = name + prefix;
    char* end = nullptr;
    errno = 0;
    long pid = std::strtol(p, &end, 10);
    if (errno || end == p || pid <= 0) return -1;
    if (*end == '-') {
        const char* serial = end + 1;
        std::strtol(serial, &end, 10);
        if (end == serial) return -1;
    }
    for (const char* suffix : {".db", ".db-wal", ".db-shm", ".db-journal"})
        if (std::strcmp(end, suffix) == 0) return pid;
    return -1;
}

// Moves temp to target; without overwrite an existing target (even one that appeared meanwhile)
// is never replaced.
int MoveInPlace(int folder, const std::string& temp, const std::string& target, bool overwrite) {
    if (overwrite) return ::renameat(folder, temp.c_str(), folder, target.c_str());
    if (::renameat2(folder, temp.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::linkat(folder, temp.c_str(), folder, target.c_str(), 0) != 0) return -1;
    ::unlinkat(folder, temp.c_str(), 0);
    return 0;
}

} // namespace

bool IsImportTemporaryName(const char* name) { return TempOwner(name) >= 0; }

void RemoveCatalogueFile(const std::string& file) {
    TCataloguePlace place;
    if (place.Open(file) == 0) place.Remove();
}

void RemoveStaleImportFiles(const std::string& folder) {
    // Through a handle on the folder, so the length of its path does not matter.
    const int fd = ::openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const long pid = TempOwner(entry->d_name);
        if (pid < 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        std::string path = folder + "/" + entry->d_name;
        if (path.size() >= PATH_MAX) path = "/proc/self/fd/" + std::to_string(fd) + "/" + entry->d_name;
        // An import still running holds SQLite's locks on its catalogue and on the shared-memory
        // file, also when it runs on another machine that shares the folder (its process id then
        // means nothing here).
        const std::string catalogue = path.substr(0, path.rfind(".db") + 3);
        if (LockedByOthers(catalogue) || LockedByOthers(catalogue + "-shm")) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

void TNewCatalogueFile::CheckTarget(const std::string& target, bool overwrite) {
    if (target.empty() || target.back() == '/') Refuse(SQLITE_CANTOPEN, "没有填写光盘目录文件名" + QuotedPath(target));
    const std::string folder = FolderOf(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Refuse(SQLITE_CANTOPEN, "保存文件的目录" + QuotedPath(folder) + "不存在");
    if (::access(folder.c_str(), W_OK) != 0)
        Refuse(SQLITE_READONLY, "无法写入目录" + QuotedPath(folder) + "：" + std::strerror(errno));
    if (target.size() - folder.size() - 1 > NAME_MAX)
        Refuse(SQLITE_CANTOPEN, "文件名太长（超过 " + std::to_string(NAME_MAX) + " 字节）" + QuotedPath(target));
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Refuse(SQLITE_CANTOPEN, QuotedPath(target) + "是一个目录");
        if (!overwrite) Refuse(SQLITE_CANTOPEN, "文件已经存在" + QuotedPath(target));
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            Refuse(SQLITE_CANTOPEN, QuotedPath(target) + "不是普通文件，不能覆盖");
        // A write-protected catalogue is not replaced behind its protection, as it is not updated.
        if (S_ISREG(st.st_mode) && ::access(target.c_str(), W_OK) != 0)
            Refuse(SQLITE_READONLY, "光盘目录文件" + QuotedPath(target) + "是只读的，不能覆盖");
    }
}

TNewCatalogueFile::TNewCatalogueFile(std::string target, bool overwrite)
    : target_(std::move(target)), overwrite_(overwrite) {
    CheckTarget(target_, overwrite_);
    if (const int err = place_.Open(target_, false))
        Refuse(SQLITE_CANTOPEN, "无法建立光盘目录文件" + QuotedPath(target_) + "：" + std::strerror(err));
    RemoveStaleImportFiles(FolderOf(target_));
    tempName_ = TempNameFor();
    temp_ = JoinPath(FolderOf(target_), tempName_);
    place_.Remove(tempName_);
    try {
        store_ = TCatalogueStore::Prepare(temp_);
    } catch (const CatalogueError& e) {
        place_.Remove(tempName_);
        throw CatalogueError(e.code(), "无法建立光盘目录文件" + QuotedPath(target_) + "：" + sqlite3_errstr(e.code()));
    }
    store_.NameInMessages(target_);
}

TNewCatalogueFile::~TNewCatalogueFile() {
    if (finished_) return;
    try {
        store_.Close();
    } catch (...) {
    }
    place_.Remove(tempName_);
}

bool TNewCatalogueFile::Finish(Ending ending) {
    finished_ = true;
    try {
        store_.Close();
    } catch (...) {
        place_.Remove(tempName_);
        throw;
    }
    const int folder = place_.Folder();
    const std::string& name = place_.Name();
    struct stat st {};
    const bool targetExists = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (ending == Ending::Abandon || (ending == Ending::Partial && targetExists)) {
        place_.Remove(tempName_);
        return false;
    }
    if (MoveInPlace(folder, tempName_, name, overwrite_ && ending == Ending::Complete) != 0) {
        const int err = errno;
        place_.Remove(tempName_);
        Refuse(SQLITE_CANTOPEN, "无法写入光盘目录文件" + QuotedPath(target_) + "：" + std::strerror(err));
    }
    // Logs of the catalogue that was replaced would be read as part of the new one.
    for (const char* suffix : kCompanionSuffixes) ::unlinkat(folder, place_.Companion(suffix).c_str(), 0);
    return true;
}

} // namespace vantaro
