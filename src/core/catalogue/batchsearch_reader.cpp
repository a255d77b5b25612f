#include "catalogue/batchsearch_reader.h"

#include "catalogue/cataloguestore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

// Same URI form as the store uses, so any byte of a path reaches the file system unchanged.
std::string ReadOnlyUri(const std::string& file, bool immutable) {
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
    uri += immutable ? "?mode=ro&immutable=1" : "?mode=ro";
    return uri;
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
    // appearing beside it; a writable one is read through the usual locking, as an import may run.
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const bool writable = ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK) == 0;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(ReadOnlyUri(file, !writable).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                             nullptr);
    SqliteHandle db(raw);
    auto fail = [&](int code) {
        error = "“" + file + "”不是可以读取的光盘目录文件：";
        error += db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db.get(), 5000);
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
