#include "catalogue/batchsearch_reader.h"

#include "catalogue/batchsearch_pages.h"
#include "catalogue/cataloguestore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vantaro {

namespace {

// Same URI form as the store uses, so any byte of a path reaches the file system unchanged.
std::string CatalogueUri(const std::string& file, bool immutable) {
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
    uri += immutable ? "?mode=ro&immutable=1" : "?mode=rw";
    return uri;
}

// The table's b-tree root when it has our five fields in order, else 0.
std::uint32_t CatalogueRoot(sqlite3* db) {
    static const char* kFields[] = {"SAssocInd", "PAssocInd", "WholePath", "FileSizeShow", "FileSizeCalculate"};
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('Catalogue') ORDER BY cid", -1, &raw, nullptr) !=
        SQLITE_OK)
        return 0;
    StatementHandle info(raw);
    int n = 0;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        if (n >= 5 || !name || std::strcmp(name, kFields[n]) != 0) return 0;
        ++n;
    }
    if (n != 5) return 0;
    raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = 'Catalogue'", -1,
                           &raw, nullptr) != SQLITE_OK)
        return 0;
    StatementHandle root(raw);
    if (sqlite3_step(raw) != SQLITE_ROW) return 0;
    return static_cast<std::uint32_t>(sqlite3_column_int64(raw, 0));
}

// The whole file read into a buffer that the thread reuses for the next catalogue: cheaper than
// mapping it, which costs a page fault per page and a flush when it is unmapped.
bool ReadWhole(const std::string& file, std::vector<unsigned char>& buffer, std::size_t& size) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && st.st_size > 0;
    size = ok ? static_cast<std::size_t>(st.st_size) : 0;
    if (ok && buffer.size() < size) buffer.resize(size);
    std::size_t got = 0;
    while (ok && got < size) {
        ssize_t n = ::read(fd, buffer.data() + got, size - got);
        if (n <= 0) ok = false;
        else got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

std::string_view Column(sqlite3_stmt* st, int col) {
    const unsigned char* p = sqlite3_column_text(st, col);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col))};
}

} // namespace

bool CatalogueFileExists(const std::string& path) {
    struct stat st {};
    std::string file = CatalogueFileFor(path);
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ScanCatalogueForSearch(const std::string& path,
                            const std::function<void(std::int64_t)>& opened,
                            const std::function<bool(const TBatchRowView&, std::string_view)>& visit,
                            std::string& error) {
    const std::string file = CatalogueFileFor(path);
    // A catalogue that nobody can write (a disc, a protected file) is read without any file
    // appearing beside it. A writable one is read through the usual locking, as an import may run,
    // on a connection that may tidy the log files away when it closes: a search leaves none behind.
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const bool writable = ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(CatalogueUri(file, !writable).c_str(), &raw,
                             (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI,
                             nullptr);
    SqliteHandle db(raw);
    auto fail = [&](int code) {
        error = "“" + file + "”不是可以读取的光盘目录文件：";
        error += db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db.get(), 5000);

    // The read transaction keeps the file as it is while its pages are read below.
    sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
    const std::uint32_t root = CatalogueRoot(db.get());
    if (root == 0) {
        error = "“" + file + "”不是光盘目录文件（没有光盘目录表）";
        return false;
    }
    // Without a write-ahead log in use the file holds every row: read its pages directly, which
    // is several times faster than stepping a statement. Otherwise SQLite reads them.
    struct stat wal {};
    if (!writable || ::stat((file + "-wal").c_str(), &wal) != 0 || wal.st_size == 0) {
        thread_local std::vector<unsigned char> buffer;
        std::size_t size = 0;
        TTablePages pages;
        std::string why;
        if (ReadWhole(file, buffer, size) && pages.Init(buffer.data(), size, why)) {
            std::int64_t count = pages.CountRows(root, why);
            if (count < 0 || (opened(count), !pages.ScanRows(root, visit, why))) {
                error = "“" + file + "”不是可以读取的光盘目录文件：" + why;
                return false;
            }
            return true;
        }
    }

    // Reading through a memory map saves a copy of every page.
    sqlite3_exec(db.get(), "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
    sqlite3_stmt* raw_st = nullptr;
    rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM Catalogue", -1, &raw_st, nullptr);
    StatementHandle count(raw_st);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) return fail(rc);
    opened(sqlite3_column_int64(count.get(), 0));
    count.reset();

    raw_st = nullptr;
    rc = sqlite3_prepare_v2(db.get(),
                            "SELECT SAssocInd, PAssocInd, WholePath, FileSizeCalculate, FileSizeShow FROM Catalogue "
                            "ORDER BY rowid",
                            -1, &raw_st, nullptr);
    StatementHandle rows(raw_st);
    if (rc != SQLITE_OK) return fail(rc);
    TBatchRowView row;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* st = rows.get();
        row.sAssocInd = sqlite3_column_int(st, 0);
        row.pAssocInd = sqlite3_column_int(st, 1);
        row.wholePath = Column(st, 2);
        row.sizeCalculate = Column(st, 3);
        if (!visit(row, Column(st, 4))) return true;
    }
    if (rc != SQLITE_DONE) return fail(rc);
    return true;
}

} // namespace vantaro
