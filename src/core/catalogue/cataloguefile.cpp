#include "core/catalogue/cataloguefile.h"

#include "core/common/paths.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kVfsName = "vantaro-catalogue";
constexpr std::string_view kProcFolders = "/proc/self/fd/";
// Room kept after the unix layer's own file object for a shortened name, which that layer keeps
// a pointer to while the file is open.
constexpr int kNameRoom = 4096 + 16;

sqlite3_vfs* Unix(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

bool ProcFoldersWork() {
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}

uint64_t Fnv1a(std::string_view text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The suffix SQLite added to a database's name to name this companion; empty when none is known.
std::string_view SuffixOf(std::string_view name) {
    for (std::string_view s : kCompanionSuffixes)
        if (name.size() > s.size() && name.substr(name.size() - s.size()) == s) return s;
    // A super-journal: "-mj" and nine characters.
    if (name.size() > 12 && name.substr(name.size() - 12, 3) == "-mj") return name.substr(name.size() - 12);
    return {};
}

// The path with its last part shortened when that part is a companion name past NAME_MAX.
bool ShortenedPath(const char* path, std::string& out) {
    if (!path) return false;
    std::string_view p(path);
    const std::string_view last = NamePart(p);
    if (last.size() <= NAME_MAX) return false;
    const std::string_view suffix = SuffixOf(last);
    if (suffix.empty()) return false;
    out.assign(p.substr(0, p.size() - last.size()));
    out += CompanionName(last.substr(0, last.size() - suffix.size()), suffix);
    return true;
}

int ShimOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* unix = Unix(vfs);
    std::string shorter;
    if (ShortenedPath(name, shorter)) {
        // Kept in this file's own memory: the unix layer holds on to the name it was given.
        if (shorter.size() + 1 > static_cast<size_t>(kNameRoom)) return SQLITE_CANTOPEN;
        char* room = reinterpret_cast<char*>(file) + unix->szOsFile;
        std::memcpy(room, shorter.c_str(), shorter.size() + 1);
        return unix->xOpen(unix, room, file, flags, outFlags);
    }
    return unix->xOpen(unix, name, file, flags, outFlags);
}

int ShimDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    std::string shorter;
    return Unix(vfs)->xDelete(Unix(vfs), ShortenedPath(name, shorter) ? shorter.c_str() : name, syncDir);
}

int ShimAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    std::string shorter;
    return Unix(vfs)->xAccess(Unix(vfs), ShortenedPath(name, shorter) ? shorter.c_str() : name, flags, result);
}

int ShimFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    // A name through a folder handle is final: resolving the handle's link would give back the
    // long path it stands for.
    if (std::string_view(name).substr(0, kProcFolders.size()) == kProcFolders) {
        const size_t n = std::strlen(name);
        if (n + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
        std::memcpy(out, name, n + 1);
        return SQLITE_OK;
    }
    return Unix(vfs)->xFullPathname(Unix(vfs), name, size, out);
}

void* ShimDlOpen(sqlite3_vfs* vfs, const char* name) { return Unix(vfs)->xDlOpen(Unix(vfs), name); }
void ShimDlError(sqlite3_vfs* vfs, int n, char* out) { Unix(vfs)->xDlError(Unix(vfs), n, out); }
void (*ShimDlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void) { return Unix(vfs)->xDlSym(Unix(vfs), h, sym); }
void ShimDlClose(sqlite3_vfs* vfs, void* h) { Unix(vfs)->xDlClose(Unix(vfs), h); }
int ShimRandomness(sqlite3_vfs* vfs, int n, char* out) { return Unix(vfs)->xRandomness(Unix(vfs), n, out); }
int ShimSleep(sqlite3_vfs* vfs, int micro) { return Unix(vfs)->xSleep(Unix(vfs), micro); }
int ShimCurrentTime(sqlite3_vfs* vfs, double* t) { return Unix(vfs)->xCurrentTime(Unix(vfs), t); }
int ShimGetLastError(sqlite3_vfs* vfs, int n, char* out) { return Unix(vfs)->xGetLastError(Unix(vfs), n, out); }
int ShimCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* t) { return Unix(vfs)->xCurrentTimeInt64(Unix(vfs), t); }
int ShimSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr p) {
    return Unix(vfs)->xSetSystemCall(Unix(vfs), name, p);
}
sqlite3_syscall_ptr ShimGetSystemCall(sqlite3_vfs* vfs, const char* name) {
    return Unix(vfs)->xGetSystemCall(Unix(vfs), name);
}
const char* ShimNextSystemCall(sqlite3_vfs* vfs, const char* name) { return Unix(vfs)->xNextSystemCall(Unix(vfs), name); }

sqlite3_vfs g_shim{};

int OpenNonBlocking(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// The first bytes of a regular file; false when it cannot be read or is not a regular file.
bool ReadHead(int folder, const std::string& name, unsigned char* to, size_t bytes, off_t* size = nullptr) {
    const int fd = OpenNonBlocking(folder, name);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        if (size) *size = st.st_size;
        ok = ::pread(fd, to, bytes, 0) == static_cast<ssize_t>(bytes);
    }
    ::close(fd);
    return ok;
}

} // namespace

const char* CatalogueVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        if (!unix) unix = sqlite3_vfs_find(nullptr);
        g_shim.iVersion = 3;
        g_shim.szOsFile = unix->szOsFile + kNameRoom;
        g_shim.mxPathname = unix->mxPathname;
        g_shim.zName = kVfsName;
        g_shim.pAppData = unix;
        g_shim.xOpen = ShimOpen;
        g_shim.xDelete = ShimDelete;
        g_shim.xAccess = ShimAccess;
        g_shim.xFullPathname = ShimFullPathname;
        g_shim.xDlOpen = ShimDlOpen;
        g_shim.xDlError = ShimDlError;
        g_shim.xDlSym = ShimDlSym;
        g_shim.xDlClose = ShimDlClose;
        g_shim.xRandomness = ShimRandomness;
        g_shim.xSleep = ShimSleep;
        g_shim.xCurrentTime = ShimCurrentTime;
        g_shim.xGetLastError = ShimGetLastError;
        g_shim.xCurrentTimeInt64 = ShimCurrentTimeInt64;
        g_shim.xSetSystemCall = ShimSetSystemCall;
        g_shim.xGetSystemCall = ShimGetSystemCall;
        g_shim.xNextSystemCall = ShimNextSystemCall;
        sqlite3_vfs_register(&g_shim, 0);
    });
    return kVfsName;
}

std::string CompanionName(std::string_view name, std::string_view suffix) {
    std::string whole(name);
    whole += suffix;
    if (whole.size() <= NAME_MAX) return whole;
    // No '-' after the cut: SQLite's unix layer takes what precedes the last '-' of a journal's
    // name for the database's name, and a dot stops that search.
    const std::string_view tail = suffix.substr(suffix[0] == '-' ? 1 : 0);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    size_t keep = NAME_MAX - (1 + 16 + 1 + tail.size());
    // Not in the middle of a UTF-8 character.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string out(name.substr(0, keep));
    out += '~';
    out += hash;
    out += '.';
    out += tail;
    return out;
}

TCataloguePlace::~TCataloguePlace() { Close(); }

TCataloguePlace::TCataloguePlace(TCataloguePlace&& other) noexcept { *this = std::move(other); }

TCataloguePlace& TCataloguePlace::operator=(TCataloguePlace&& other) noexcept {
    if (this == &other) return *this;
    Close();
    file_ = std::move(other.file_);
    name_ = std::move(other.name_);
    folder_ = other.folder_;
    other.folder_ = -1;
    return *this;
}

void TCataloguePlace::Close() {
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

int TCataloguePlace::Open(const std::string& file, bool followLink) {
    Close();
    file_ = file;
    std::string real = file;
    struct stat st {};
    if (followLink && ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(file.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
        }
    }
    const std::string folder = FolderOf(real);
    name_ = NamePart(real);
    if (name_.empty() || name_ == "." || name_ == "..") return EISDIR;
    if (name_.size() > NAME_MAX) return ENAMETOOLONG;
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder_ < 0 ? errno : 0;
}

std::string TCataloguePlace::ShortFolder() const {
    if (ProcFoldersWork()) return std::string(kProcFolders) + std::to_string(folder_);
    return FolderOf(file_);
}

std::string TCataloguePlace::ShortPath(std::string_view name) const {
    return ShortFolder() + "/" + std::string(name.empty() ? std::string_view(name_) : name);
}

std::string CatalogueFileUri(const std::string& file, const char* query) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : file) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    uri += '?';
    uri += query;
    return uri;
}

std::string TCataloguePlace::Uri(const char* query, std::string_view name) const {
    return CatalogueFileUri(ShortPath(name), query);
}

bool TCataloguePlace::Writable() const {
    return ::faccessat(folder_, name_.c_str(), W_OK, 0) == 0 && ::access(ShortFolder().c_str(), W_OK) == 0;
}

bool TCataloguePlace::HotJournal() const {
    unsigned char first = 0;
    off_t size = 0;
    // Zero bytes or a zeroed header: a journal kept for reuse, nothing to roll back.
    if (!ReadHead(folder_, Companion("-journal"), &first, 1, &size) || size <= 0 || first == 0) return false;
    struct stat st {};
    return ::fstatat(folder_, name_.c_str(), &st, 0) == 0 && st.st_size > 0;
}

bool TCataloguePlace::LogPending() const {
    struct stat st {};
    return ::fstatat(folder_, Companion("-wal").c_str(), &st, 0) == 0 && st.st_size > 0;
}

bool TCataloguePlace::WalMode() const {
    unsigned char head[20] = {};
    return ReadHead(folder_, name_, head, sizeof head) && head[18] == 2 && head[19] == 2;
}

bool TCataloguePlace::AnyCompanion() const {
    struct stat st {};
    for (const char* suffix : kCompanionSuffixes)
        if (::fstatat(folder_, Companion(suffix).c_str(), &st, 0) == 0 || errno != ENOENT) return true;
    return false;
}

bool TCataloguePlace::WalPossible() const { return name_.size() + std::strlen("-shm") <= NAME_MAX; }

void TCataloguePlace::Remove(std::string_view name) const {
    const std::string base(name.empty() ? std::string_view(name_) : name);
    ::unlinkat(folder_, base.c_str(), 0);
    for (const char* suffix : kCompanionSuffixes) ::unlinkat(folder_, CompanionName(base, suffix).c_str(), 0);
}

bool RecoverCatalogue(const TCataloguePlace& place, std::string& error) {
    const bool hot = place.HotJournal();
    struct stat st {};
    const std::string journal = place.Companion("-journal");
    // An empty journal (a writer killed as it began) holds nothing to roll back; SQLite passes
    // over it, and it goes here once no writer can be using it.
    const bool idleJournal = !hot && ::fstatat(place.Folder(), journal.c_str(), &st, 0) == 0;
    const bool wal = place.LogPending() || place.WalMode() ||
                     ::fstatat(place.Folder(), place.Companion("-shm").c_str(), &st, 0) == 0;
    if (!hot && !wal && !idleJournal) return true;
    if (!place.Writable()) {
        // A log is read together with the file; a journal must first be rolled back.
        if (!hot) return true;
        error = "光盘目录文件" + QuotedPath(place.File()) + "上次写入时被中断，旁边留有日志文件" +
                QuotedPath(place.Companion("-journal")) +
                "，需要先恢复才能读取：请让这个文件和它所在的目录可以写入，再打开一次（打开时自动恢复）";
        return false;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(place.Uri("mode=rw").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                             CatalogueVfsName());
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{raw};
    if (rc == SQLITE_OK) {
        // Any read makes SQLite roll a hot journal back or take a log in.
        sqlite3_busy_timeout(raw, 2000);
        rc = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        // What follows only tidies: a catalogue in use elsewhere (a window has it open) is not waited for.
        sqlite3_busy_timeout(raw, 0);
        // One file again, so a read leaves nothing beside it; fails harmlessly while in use. A
        // writer killed as it turned its log off leaves a journal whose roll-back turns it back on.
        if (rc == SQLITE_OK && (wal || (hot && place.WalMode())))
            sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        // The write lock shuts every other writer out while the leftover goes.
        if (rc == SQLITE_OK && idleJournal && !wal &&
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            if (!place.HotJournal()) ::unlinkat(place.Folder(), journal.c_str(), 0);
            sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    if (rc != SQLITE_OK && hot && place.HotJournal()) {
        error = "光盘目录文件" + QuotedPath(place.File()) + "上次写入时被中断，恢复失败：" +
                (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return false;
    }
    return true;
}

std::string NotRegularFileText(unsigned mode) {
    return S_ISDIR(mode)    ? "是一个目录"
           : S_ISFIFO(mode) ? "是一个命名管道"
           : S_ISSOCK(mode) ? "是一个套接字"
           : S_ISLNK(mode)  ? "是一个符号链接"
                            : "是一个设备文件";
}

std::string CatalogueTableMessage(sqlite3* db, int rc, const std::string& file) {
    switch (rc) {
    case SQLITE_NOTFOUND: return QuotedPath(file) + "不是光盘目录文件（没有光盘目录表）";
    case SQLITE_MISMATCH:
        return QuotedPath(file) + "不是光盘目录文件（Catalogue 表的字段不是 SAssocInd, PAssocInd, WholePath, FileSizeShow, "
                              "FileSizeCalculate）";
    case SQLITE_NOTADB: return QuotedPath(file) + "不是光盘目录文件（" + std::string(sqlite3_errmsg(db)) + "）";
    case SQLITE_CORRUPT: return "光盘目录文件" + QuotedPath(file) + "已损坏：" + sqlite3_errmsg(db);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "光盘目录文件" + QuotedPath(file) + "正被其他程序写入，暂时不能读取：" + sqlite3_errmsg(db);
    default: return "无法读取光盘目录文件" + QuotedPath(file) + "：" + sqlite3_errmsg(db);
    }
}

} // namespace vantaro
