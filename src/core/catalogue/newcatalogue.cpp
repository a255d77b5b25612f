#include "catalogue/newcatalogue.h"

#include "common/atomicfile.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kTempPrefix = ".cdvault-import-";

std::string Quoted(const std::string& path) { return "“" + path + "”"; }

std::string FolderOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

[[noreturn]] void Refuse(int code, const std::string& message) { throw CatalogueError(code, message); }

std::string TempNameFor(const std::string& target) {
    static std::atomic<int> serial{0};
    const int n = serial++;
    std::string name = kTempPrefix + std::to_string(::getpid());
    if (n > 0) name += "-" + std::to_string(n);
    return FolderOf(target) + "/" + name + ".db";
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
int MoveInPlace(const std::string& temp, const std::string& target, bool overwrite) {
    if (overwrite) return ::rename(temp.c_str(), target.c_str());
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails on an existing name just the same.
    if (::link(temp.c_str(), target.c_str()) != 0) return -1;
    ::unlink(temp.c_str());
    return 0;
}

} // namespace

void RemoveCatalogueFile(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((file + suffix).c_str());
}

void RemoveStaleImportFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
        const long pid = TempOwner(entry->d_name);
        if (pid < 0 || pid == ::getpid() || !ProcessGone(pid)) continue;
        struct stat st {};
        const std::string path = folder + "/" + entry->d_name;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // An import still running holds SQLite's locks on its catalogue and on the shared-memory
        // file, also when it runs on another machine that shares the folder (its process id then
        // means nothing here).
        const std::string catalogue = path.substr(0, path.rfind(".db") + 3);
        if (LockedByOthers(catalogue) || LockedByOthers(catalogue + "-shm")) continue;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

void TNewCatalogueFile::CheckTarget(const std::string& target, bool overwrite) {
    if (target.empty() || target.back() == '/') Refuse(SQLITE_CANTOPEN, "没有填写光盘目录文件名" + Quoted(target));
    const std::string folder = FolderOf(target);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        Refuse(SQLITE_CANTOPEN, "保存文件的目录" + Quoted(folder) + "不存在");
    if (::access(folder.c_str(), W_OK) != 0)
        Refuse(SQLITE_READONLY, "无法写入目录" + Quoted(folder) + "：" + std::strerror(errno));
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Refuse(SQLITE_CANTOPEN, Quoted(target) + "是一个目录");
        if (!overwrite) Refuse(SQLITE_CANTOPEN, "文件已经存在" + Quoted(target));
    }
}

TNewCatalogueFile::TNewCatalogueFile(std::string target, bool overwrite)
    : target_(std::move(target)), overwrite_(overwrite) {
    CheckTarget(target_, overwrite_);
    RemoveStaleImportFiles(FolderOf(target_));
    temp_ = TempNameFor(target_);
    RemoveCatalogueFile(temp_);
    try {
        store_ = TCatalogueStore::Prepare(temp_);
    } catch (const CatalogueError& e) {
        RemoveCatalogueFile(temp_);
        throw CatalogueError(e.code(), "无法建立光盘目录文件" + Quoted(target_) + "：" + sqlite3_errstr(e.code()));
    }
    store_.NameInMessages(target_);
}

TNewCatalogueFile::~TNewCatalogueFile() {
    if (finished_) return;
    try {
        store_.Close();
    } catch (...) {
    }
    RemoveCatalogueFile(temp_);
}

bool TNewCatalogueFile::Finish(Ending ending) {
    finished_ = true;
    try {
        store_.Close();
    } catch (...) {
        RemoveCatalogueFile(temp_);
        throw;
    }
    struct stat st {};
    const bool targetExists = ::lstat(target_.c_str(), &st) == 0;
    if (ending == Ending::Abandon || (ending == Ending::Partial && targetExists)) {
        RemoveCatalogueFile(temp_);
        return false;
    }
    if (MoveInPlace(temp_, target_, overwrite_ && ending == Ending::Complete) != 0) {
        const int err = errno;
        RemoveCatalogueFile(temp_);
        Refuse(SQLITE_CANTOPEN, "无法写入光盘目录文件" + Quoted(target_) + "：" + std::strerror(err));
    }
    // Logs of the catalogue that was replaced would be read as part of the new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((target_ + suffix).c_str());
    return true;
}

} // namespace vantaro
