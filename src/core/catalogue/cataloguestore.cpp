/*
 * Keeps a disc catalogue in an SQLite file whose one table, Catalogue, holds five fields per row,
 * and reads and writes it through TCatalogueStore. Prepare creates a file and Open opens one; both
 * go through OpenFile, which checks the raw header, lets RecoverCatalogue roll back a left
 * journal, checks the header's size, then checks the table's columns before any row is touched.
 * Appended rows gather in one open transaction that a full batch, Commit, Clear, ReplaceRows,
 * KeepRootFolder or Close ends. Reads run cached prepared statements through Run, which turns each
 * result row into a CatalogueRow for a visitor. The connection reaches its file through the
 * TCataloguePlace kept beside it.
 */
#include "core/catalogue/cataloguestore.h"

#include "core/catalogue/sidetables.h"
#include "core/common/paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

namespace {

constexpr const char* kTable = "Catalogue";
// Column names in the order CheckCatalogueTable demands them; a table with the same names in
// another order is refused.
constexpr std::array<const char*, 5> kFields = {"SAssocInd", "PAssocInd", "WholePath", "FileSizeShow",
                                                "FileSizeCalculate"};
// Written into the header of each new file by Prepare; nothing in this file reads it back.
constexpr int kApplicationId = 0x5654524F; // "VTRO"


// Reads n bytes as an unsigned big-endian number, the byte order of SQLite's file header: bytes
// 0x10 0x00 give 4096.
uint32_t BigEndian(const unsigned char* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Checks the file's own header before SQLite sees it: not SQLite at all, or shorter than its header
// says (a cut copy), is refused here without opening it for writing. Opened without blocking, so a
// FIFO in the catalogue's place is refused rather than waited on.
void CheckHeader(const TCataloguePlace& place, bool sizeToo) {
    // Open and fstatat are both relative to the place's folder handle, so a long path is never
    // handed to the kernel whole.
    const std::string& file = place.File();
    const int fd = ::openat(place.Folder(), place.Name().c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A failed open is looked at again with fstatat (which follows links) so that a socket, say,
    // is named as what it is rather than reported with a bare errno.
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (::fstatat(place.Folder(), place.Name().c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode))
            throw CatalogueError(SQLITE_CANTOPEN, QuotedPath(file) + NotRegularFileText(st.st_mode) + "，不是光盘目录文件");
        throw CatalogueError(SQLITE_CANTOPEN, "无法打开光盘目录文件" + QuotedPath(file) + "：" +
                                                  (err == ENOENT ? "文件不存在" : std::strerror(err)));
    }
    struct stat st {};
    // The first 100 bytes are SQLite's whole file header; a shorter file fails the check below as
    // not a catalogue.
    unsigned char head[100] = {};
    ssize_t got = -1;
    // O_NONBLOCK lets a FIFO or device open without waiting; this test then refuses anything that
    // is not a regular file, including a directory.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (!regular) throw CatalogueError(SQLITE_CANTOPEN, QuotedPath(file) + NotRegularFileText(st.st_mode) + "，不是光盘目录文件");
    // The 16 compared bytes include the terminating zero of the 15-character magic string.
    if (got < static_cast<ssize_t>(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0)
        throw CatalogueError(SQLITE_NOTADB, QuotedPath(file) + "不是光盘目录文件");
    if (!sizeToo) return;
    uint32_t pageSize = BigEndian(head + 16, 2);
    // In SQLite's header a stored page size of 1 stands for 65536, which does not fit the two-byte
    // field.
    if (pageSize == 1) pageSize = 65536;
    uint32_t changeCounter = BigEndian(head + 24, 4);
    uint32_t pageCount = BigEndian(head + 28, 4);
    // SQLite trusts the in-header page count only while the version-valid-for number equals the
    // change counter; otherwise the count may be stale and the size test is skipped.
    uint32_t validFor = BigEndian(head + 92, 4);
    // Example: page size 4096 and 10 pages need 40960 bytes; a file of 20000 bytes is a cut copy
    // and is refused.
    if (validFor == changeCounter && static_cast<uint64_t>(pageCount) * pageSize > static_cast<uint64_t>(st.st_size))
        throw CatalogueError(SQLITE_CORRUPT, QuotedPath(file) + "不完整（文件被截断），不是可用的光盘目录文件");
}

// Opens the folder of `file`; `what` starts the message, and ENOENT is reported as a missing
// folder since only the folder is opened here.
TCataloguePlace PlaceOf(const std::string& file, const char* what) {
    TCataloguePlace place;
    if (const int err = place.Open(file))
        throw CatalogueError(SQLITE_CANTOPEN, what + QuotedPath(file) + "：" + (err == ENOENT ? "目录不存在" : std::strerror(err)));
    return place;
}

// Whether a failed statement failed at writing (a read may have to write: a journal rolled back).
bool WriteFailure(sqlite3* db, int rc) {
    // The extended code from the connection tells write errors from read errors inside
    // SQLITE_IOERR; its low byte is the primary code. Example: SQLITE_IOERR_WRITE gives true,
    // SQLITE_IOERR_READ gives false.
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY: return true;
    case SQLITE_IOERR:
        return code == SQLITE_IOERR_WRITE || code == SQLITE_IOERR_FSYNC || code == SQLITE_IOERR_DIR_FSYNC ||
               code == SQLITE_IOERR_TRUNCATE || code == SQLITE_IOERR_DELETE;
    default: return false;
    }
}

// Set by SetExactCatalogueNames and read by CatalogueFileFor; atomic so the two may run on
// different threads.
std::atomic<bool> g_exactNames{false};

// RAII transaction: rolls back unless committed.
class Transaction {
public:
    // IMMEDIATE takes the write lock at once, so a catalogue busy elsewhere fails here (after the
    // busy timeout) rather than partway through the writes.
    explicit Transaction(sqlite3* db) : db_(db) { Exec("BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Runs only when neither Commit nor Release happened, which includes a COMMIT that threw;
        // its result is ignored because a destructor cannot report it.
        if (db_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        Exec("COMMIT");
        // Cleared only after COMMIT succeeded: if Exec throws, db_ stays set and the destructor
        // rolls back.
        db_ = nullptr;
    }
    // The transaction was ended by the caller.
    void Release() { db_ = nullptr; }

private:
    void Exec(const char* sql) {
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw CatalogueError(rc, sqlite3_errmsg(db_));
    }
    sqlite3* db_;
};

} // namespace

// False also when the folder cannot be opened at all.
bool CatalogueWritable(const std::string& file) {
    TCataloguePlace place;
    return place.Open(file) == 0 && place.Writable();
}

// True when either a write-ahead log with content or a hot journal lies beside the file.
bool CatalogueLogPending(const std::string& file) {
    TCataloguePlace place;
    return place.Open(file) == 0 && (place.LogPending() || place.HotJournal());
}

int CheckCatalogueTable(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('Catalogue') ORDER BY cid", -1, &raw, nullptr);
    StatementHandle info(raw);
    if (rc != SQLITE_OK) return rc;
    size_t n = 0;
    bool ok = true;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        // Every column is still counted after a mismatch so a surplus column also shows. Example:
        // the five expected names followed by a sixth give n = 6 and SQLITE_MISMATCH.
        if (n >= kFields.size() || !name || std::strcmp(name, kFields[n]) != 0) ok = false;
        ++n;
    }
    if (rc != SQLITE_DONE) return rc;
    if (n == 0) return SQLITE_NOTFOUND;
    return ok && n == kFields.size() ? SQLITE_OK : SQLITE_MISMATCH;
}

void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }

void SetExactCatalogueNames(bool exact) { g_exactNames = exact; }

std::string CatalogueFileFor(std::string_view path) {
    std::string p(path);
    struct stat st {};
    // With exact names on, an existing path that is not a directory is used as given, whatever its
    // extension.
    if (g_exactNames && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return p;
    auto slash = p.rfind('/');
    auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = p.rfind('.');
    // A dot that lies in a folder part does not count: "/a.dir/list" becomes "/a.dir/list.db".
    if (dot == std::string::npos || dot < nameStart) return p + ".db";
    std::string ext = p.substr(dot);
    // Any case of ".db" is kept; "/x/list.txt" becomes "/x/list.db".
    if (ext == ".db" || ext == ".DB" || ext == ".Db" || ext == ".dB") return p;
    return p.substr(0, dot) + ".db";
}

TCatalogueStore::TCatalogueStore() = default;

TCatalogueStore::~TCatalogueStore() {
    try {
        Close();
    } catch (...) {
        // Closing from a destructor must not throw; the rows of the last batch are then lost.
    }
}

// Members start at their defaults, so the Close inside the assignment finds no connection and
// returns at once.
TCatalogueStore::TCatalogueStore(TCatalogueStore&& other) noexcept { *this = std::move(other); }

TCatalogueStore& TCatalogueStore::operator=(TCatalogueStore&& other) noexcept {
    if (this == &other) return *this;
    try {
        // A failed commit of this store's pending rows is dropped, since a noexcept move cannot
        // report it.
        Close();
    } catch (...) {
    }
    insert_ = std::move(other.insert_);
    scan_ = std::move(other.scan_);
    scanFolders_ = std::move(other.scanFolders_);
    filesOf_ = std::move(other.filesOf_);
    foldersOf_ = std::move(other.foldersOf_);
    maxInd_ = std::move(other.maxInd_);
    count_ = std::move(other.count_);
    numbered_ = std::move(other.numbered_);
    numberedFolders_ = std::move(other.numberedFolders_);
    firstChild_ = std::move(other.firstChild_);
    // The connection reaches its file through the place: the place comes first, goes last.
    place_ = std::move(other.place_);
    db_ = std::move(other.db_);
    file_ = std::move(other.file_);
    shownName_ = std::move(other.shownName_);
    readOnly_ = other.readOnly_;
    inTransaction_ = other.inTransaction_;
    pending_ = other.pending_;
    // The source keeps no transaction or count, so its own Close, after its connection was taken,
    // has nothing to commit.
    other.inTransaction_ = false;
    other.pending_ = 0;
    return *this;
}

std::string TCatalogueStore::Why() const {
    std::string why = sqlite3_errmsg(db_.get());
    // "disk I/O error" alone does not tell a full disk from a size limit.
    const int err = sqlite3_system_errno(db_.get());
    // The system errno is added only for I/O errors, in the full-width brackets the messages use.
    if (err != 0 && (sqlite3_extended_errcode(db_.get()) & 0xff) == SQLITE_IOERR) why += std::string("（") + std::strerror(err) + "）";
    return why;
}

void TCatalogueStore::Fail(int rc, std::string_view what) const {
    std::string msg = std::string(what) + QuotedPath(Shown()) + "：";
    // Without a connection there is no SQLite message, only the generic text for the code.
    msg += db_ ? Why() : sqlite3_errstr(rc);
    throw CatalogueError(rc, msg);
}

void TCatalogueStore::Exec(const char* sql) const {
    int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "光盘目录操作失败");
}

void TCatalogueStore::OpenFile(const std::string& file, bool readOnly) {
    file_ = file;
    // From here on SQLite sees the file only through the place's short path, which stays valid
    // while place_ is open.
    place_ = PlaceOf(file, "无法打开光盘目录文件");
    // Only an SQLite file may have its journal rolled back; the size check waits for that.
    CheckHeader(place_, false);
    std::string why;
    // A journal that cannot be rolled back (file or folder not writable) stops the open with
    // RecoverCatalogue's message.
    if (!RecoverCatalogue(place_, why)) throw CatalogueError(SQLITE_READONLY_ROLLBACK, why);
    // Run after recovery because a rollback may restore pages and change the file's size and
    // header.
    CheckHeader(place_, true);
    const bool canWrite = place_.Writable();
    sqlite3* raw = nullptr;
    int rc;
    if (!canWrite) {
        // Read-only media: immutable needs no -wal/-shm, so nothing is created beside the file.
        // A log left beside it holds rows the file lacks: then SQLite must read it with the log.
        const char* query = place_.LogPending() ? "mode=ro" : "mode=ro&immutable=1";
        rc = sqlite3_open_v2(place_.Uri(query).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, CatalogueVfsName());
    } else {
        // The file being writable does not force write access: a read-only request still opens
        // "mode=ro".
        int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI;
        rc = sqlite3_open_v2(place_.Uri(readOnly ? "mode=ro" : "mode=rw").c_str(), &raw, flags, CatalogueVfsName());
    }
    db_.reset(raw);
    // db_ is set before the check so Fail can take SQLite's message from the connection; a failed
    // open still yields a handle that must be closed.
    if (rc != SQLITE_OK) Fail(rc, "无法打开光盘目录文件");
    // A store is read-only when asked to be or when its file or folder cannot be written.
    readOnly_ = readOnly || !canWrite;
    // Waits up to 5000 ms for locks held by other connections before failing with SQLITE_BUSY.
    sqlite3_busy_timeout(db_.get(), 5000);

    // The table must be ours: five fields, by name, in order.
    rc = CheckCatalogueTable(db_.get());
    if (rc != SQLITE_OK) {
        // The message is taken while the connection is still open, since it may quote SQLite's own
        // reason.
        const std::string message = CatalogueTableMessage(db_.get(), rc, file);
        db_.reset();
        // A missing or differently shaped table carries code 0; any other failure keeps SQLite's
        // code.
        throw CatalogueError(rc == SQLITE_NOTFOUND || rc == SQLITE_MISMATCH ? 0 : rc, message);
    }
    // A name too long for SQLite's shared-memory file keeps the rollback journal (which our file
    // layer names), with its full syncs.
    if (!readOnly_ && place_.WalPossible()) {
        Exec("PRAGMA journal_mode=WAL");
        // NORMAL is enough in WAL mode, where a crash can lose the last commits but not damage the
        // file.
        Exec("PRAGMA synchronous=NORMAL");
    }
}

TCatalogueStore TCatalogueStore::Prepare(std::string_view path) {
    std::string file = CatalogueFileFor(path);
    const TCataloguePlace place = PlaceOf(file, "无法建立光盘目录文件");
    struct stat st {};
    // Only a missing file is created; an existing one is opened as it is and must pass the same
    // checks as in Open.
    if (::fstatat(place.Folder(), place.Name().c_str(), &st, 0) != 0) {
        if (errno != ENOENT)
            throw CatalogueError(SQLITE_CANTOPEN, "无法建立光盘目录文件" + QuotedPath(file) + "：" + std::strerror(errno));
        // Create exclusively: a file that appeared meanwhile is never overwritten.
        int fd = ::openat(place.Folder(), place.Name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // With O_EXCL a file created by someone else since the fstatat makes this fail instead of
        // being overwritten.
        if (fd < 0)
            throw CatalogueError(SQLITE_CANTOPEN, "无法建立光盘目录文件" + QuotedPath(file) + "：" + std::strerror(errno));
        ::close(fd);
        try {
            sqlite3* raw = nullptr;
            int rc = sqlite3_open_v2(place.Uri("mode=rw").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                                     CatalogueVfsName());
            SqliteHandle db(raw);
            // The handle is owned by db before this throw, so it closes even when the open failed.
            if (rc != SQLITE_OK) throw CatalogueError(rc, sqlite3_errstr(rc));
            auto exec = [&](const std::string& sql) {
                int r = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
                if (r != SQLITE_OK) throw CatalogueError(r, sqlite3_errmsg(db.get()));
            };
            // Set before WAL mode and the table so all three are part of the first content written
            // to the empty file.
            exec("PRAGMA application_id=" + std::to_string(kApplicationId));
            if (place.WalPossible()) exec("PRAGMA journal_mode=WAL");
            // Table and index are created together, so a file left by a failure here has neither.
            Transaction tx(db.get());
            exec(std::string("CREATE TABLE ") + kTable +
                 " (SAssocInd INTEGER, PAssocInd INTEGER, WholePath TEXT, FileSizeShow TEXT, FileSizeCalculate TEXT)");
            // FilesOf, FoldersOf and FirstChildOf name this index with INDEXED BY; without it
            // their statements fail to prepare.
            exec(std::string("CREATE INDEX CatalogueParent ON ") + kTable + " (PAssocInd)");
            tx.Commit();
        } catch (const CatalogueError& e) {
            // Locals of the try block, the transaction and then the connection, are gone by now,
            // so the half-made file and any journal are removed with nothing holding them.
            place.Remove();
            throw CatalogueError(e.code(), "无法建立光盘目录文件" + QuotedPath(file) + "：" + e.what());
        }
    }
    TCatalogueStore store;
    // The new file goes through the same checks as any other catalogue.
    store.OpenFile(file, false);
    // A file that exists but cannot be written is refused, since Prepare is for importing rows.
    if (store.readOnly_)
        throw CatalogueError(SQLITE_READONLY, "光盘目录文件" + QuotedPath(file) + "是只读的，不能导入数据");
    return store;
}

TCatalogueStore TCatalogueStore::Open(std::string_view path, Access access) {
    std::string file = CatalogueFileFor(path);
    TCatalogueStore store;
    // Access::ReadOnly opens read-only even on writable media.
    store.OpenFile(file, access == Access::ReadOnly);
    // A write request on read-only media fails here rather than at the first Append.
    if (access == Access::ReadWrite && store.readOnly_)
        throw CatalogueError(SQLITE_READONLY, "光盘目录文件" + QuotedPath(file) + "是只读的，不能写入");
    return store;
}

// Each slot holds one statement prepared once for the connection's life (PERSISTENT tells SQLite
// it will be reused).
sqlite3_stmt* TCatalogueStore::Cached(StatementHandle& slot, const char* sql) const {
    if (!db_) throw CatalogueError(SQLITE_MISUSE, "光盘目录没有打开");
    if (!slot) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) Fail(rc, "光盘目录操作失败");
        slot.reset(st);
    }
    // Reset and cleared bindings end whatever the last use left, including a scan a visitor
    // stopped early.
    sqlite3_reset(slot.get());
    sqlite3_clear_bindings(slot.get());
    return slot.get();
}

void TCatalogueStore::BeginIfNeeded() {
    if (inTransaction_) return;
    // Prepared before this in Append, so a failed prepare leaves no transaction open.
    Exec("BEGIN IMMEDIATE");
    inTransaction_ = true;
}

void TCatalogueStore::Append(const CatalogueRow& row) { Append(row, {}); }

void TCatalogueStore::Append(const CatalogueRow& row, const std::function<void(int64_t rowid)>& also) {
    if (readOnly_) Fail(SQLITE_READONLY, "光盘目录文件是只读的，不能写入");
    sqlite3_stmt* st = Cached(insert_, "INSERT INTO Catalogue (SAssocInd, PAssocInd, WholePath, FileSizeShow, "
                                       "FileSizeCalculate) VALUES (?1, ?2, ?3, ?4, ?5)");
    BeginIfNeeded();
    sqlite3_bind_int(st, 1, row.SAssocInd);
    sqlite3_bind_int(st, 2, row.PAssocInd);
    // SQLITE_STATIC is enough because the step below runs before this call returns and the row's
    // strings are not used after it.
    sqlite3_bind_text(st, 3, row.WholePath.data(), static_cast<int>(row.WholePath.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, row.FileSizeShow.data(), static_cast<int>(row.FileSizeShow.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 5, row.FileSizeCalculate.data(), static_cast<int>(row.FileSizeCalculate.size()),
                      SQLITE_STATIC);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        // Take the message before reset; a full disk may already have rolled the batch back.
        std::string msg = "无法写入光盘目录文件" + QuotedPath(Shown()) + "：" + Why();
        sqlite3_reset(st);
        // Autocommit back on means SQLite already rolled the whole batch back, not just this row;
        // the store must then not believe a transaction is open.
        if (sqlite3_get_autocommit(db_.get())) {
            inTransaction_ = false;
            pending_ = 0;
        }
        throw CatalogueError(rc, msg);
    }
    sqlite3_reset(st);
    // Runs inside the batch's transaction, so work it does on this connection commits or rolls
    // back with the row.
    if (also) also(sqlite3_last_insert_rowid(db_.get()));
    // Rows are committed in batches of kBatchRows rather than one transaction per row.
    if (++pending_ >= kBatchRows) Commit();
}

void TCatalogueStore::Commit() {
    if (!inTransaction_) return;
    // Cleared before COMMIT so that a failure never leaves the store believing a transaction is
    // still open.
    inTransaction_ = false;
    pending_ = 0;
    int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The cause is COMMIT's own message; a rollback would put its own in its place.
        std::string msg = "无法写入光盘目录文件" + QuotedPath(Shown()) + "：" + Why();
        // A COMMIT that failed, for example busy, may leave the transaction open; it is rolled
        // back so the connection is usable again.
        if (!sqlite3_get_autocommit(db_.get())) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw CatalogueError(rc, msg);
    }
}

void TCatalogueStore::Clear() {
    if (readOnly_) Fail(SQLITE_READONLY, "光盘目录文件是只读的，不能清空");
    // The pending batch is committed first because BEGIN inside an open transaction fails.
    Commit();
    Transaction tx(db_.get());
    // Deletion and side-table clearing share one transaction, so a failure leaves both as they
    // were.
    Exec("DELETE FROM Catalogue");
    // Rowids start again from 1: side rows left behind would attach to the new rows.
    ClearSideTables(db_.get());
    tx.Commit();
}

void TCatalogueStore::Close() {
    if (!db_) return;
    // Drop the statements first so the connection closes at once; commit regardless.
    std::string error;
    int code = 0;
    if (inTransaction_) {
        inTransaction_ = false;
        pending_ = 0;
        // The pending batch is committed even when closing; its failure is reported only after
        // everything is released, so the store ends closed either way.
        code = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) error = Why();
    }
    insert_.reset();
    // Skipped after a failed commit, and on read-only stores or files kept with a rollback
    // journal.
    if (!readOnly_ && error.empty() && place_.WalPossible()) {
        // At rest a catalogue is one file again, so it can be copied to a disc and read there
        // without -wal or -shm files. Fails harmlessly while another connection has it open.
        sqlite3_exec(db_.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    scan_.reset();
    scanFolders_.reset();
    filesOf_.reset();
    foldersOf_.reset();
    maxInd_.reset();
    count_.reset();
    numbered_.reset();
    numberedFolders_.reset();
    firstChild_.reset();
    db_.reset();
    // Carries COMMIT's own code and message.
    if (!error.empty()) throw CatalogueError(code, "无法写入光盘目录文件" + QuotedPath(Shown()) + "：" + error);
}

// A NULL column comes back as an empty string of length 0.
static const char* Text(sqlite3_stmt* st, int col, int* len) {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    *len = sqlite3_column_bytes(st, col);
    return p ? p : "";
}

void TCatalogueStore::Run(sqlite3_stmt* st, const Visitor& visit) const {
    CatalogueRow row;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int len = 0;
        // Columns 0 to 4 are the five fields in kFields order; every query passed to Run selects
        // them first.
        row.SAssocInd = sqlite3_column_int(st, 0);
        row.PAssocInd = sqlite3_column_int(st, 1);
        const char* p = Text(st, 2, &len);
        row.WholePath.assign(p, static_cast<size_t>(len));
        p = Text(st, 3, &len);
        row.FileSizeShow.assign(p, static_cast<size_t>(len));
        p = Text(st, 4, &len);
        row.FileSizeCalculate.assign(p, static_cast<size_t>(len));
        // Returning false stops the scan; the statement is reset so it holds nothing open until
        // its next use.
        if (!visit(row)) {
            sqlite3_reset(st);
            return;
        }
    }
    sqlite3_reset(st);
    // A read that fails while writing, such as a rollback SQLite does on opening, is reported as a
    // write failure.
    if (rc != SQLITE_DONE) Fail(rc, WriteFailure(db_.get(), rc) ? "无法写入光盘目录文件" : "无法读取光盘目录文件");
}

void TCatalogueStore::Scan(const Visitor& visit) const {
    Run(Cached(scan_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate FROM Catalogue "
                      "ORDER BY rowid"),
        visit);
}

void TCatalogueStore::ScanFolders(const Visitor& visit) const {
    // Rows whose SAssocInd is -1 are the ones FilesOf returns; this scan skips them.
    Run(Cached(scanFolders_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate FROM Catalogue "
                             "WHERE SAssocInd <> -1 ORDER BY rowid"),
        visit);
}

void TCatalogueStore::FilesOf(int32_t parent, const Visitor& visit) const {
    sqlite3_stmt* st = Cached(filesOf_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate "
                                        "FROM Catalogue INDEXED BY CatalogueParent WHERE PAssocInd = ?1 AND "
                                        "SAssocInd = -1 ORDER BY rowid");
    // Bound after Cached, which clears all bindings.
    sqlite3_bind_int(st, 1, parent);
    Run(st, visit);
}

void TCatalogueStore::FoldersOf(int32_t parent, const Visitor& visit) const {
    sqlite3_stmt* st = Cached(foldersOf_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate "
                                          "FROM Catalogue INDEXED BY CatalogueParent WHERE PAssocInd = ?1 AND "
                                          "SAssocInd <> -1 ORDER BY rowid");
    sqlite3_bind_int(st, 1, parent);
    Run(st, visit);
}

void TCatalogueStore::ScanNumbered(bool foldersOnly, const NumberedVisitor& visit) const {
    sqlite3_stmt* st =
        foldersOnly ? Cached(numberedFolders_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate, "
                                               "rowid FROM Catalogue WHERE SAssocInd <> -1 ORDER BY rowid")
                    : Cached(numbered_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate, rowid "
                                        "FROM Catalogue ORDER BY rowid");
    // The rowid is read from column 5 of the same statement while the row is current, before Run
    // steps on.
    Run(st, [&](const CatalogueRow& row) { return visit(sqlite3_column_int64(st, 5), row); });
}

bool TCatalogueStore::FirstChildOf(int32_t parent, CatalogueRow& row) const {
    // Any child, whatever its SAssocInd, in rowid order; LIMIT 1 and the visitor's false both stop
    // after one row.
    sqlite3_stmt* st = Cached(firstChild_, "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate "
                                           "FROM Catalogue INDEXED BY CatalogueParent WHERE PAssocInd = ?1 "
                                           "ORDER BY rowid LIMIT 1");
    sqlite3_bind_int(st, 1, parent);
    bool found = false;
    Run(st, [&](const CatalogueRow& r) {
        row = r;
        found = true;
        return false;
    });
    return found;
}

void TCatalogueStore::ReplaceRows(const std::vector<int64_t>& rowids, const std::vector<int32_t>& fileParents,
                                  const std::string& incoming) {
    if (readOnly_) Fail(SQLITE_READONLY, "光盘目录文件是只读的，不能写入");
    // The pending batch is committed first, since a Transaction begins its own.
    Commit();
    auto prepare = [this](const char* sql) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
        StatementHandle st(raw);
        if (rc != SQLITE_OK) Fail(rc, "光盘目录操作失败");
        return st;
    };
    auto step = [this](sqlite3_stmt* st) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) Fail(rc, "无法写入光盘目录文件");
    };
    // Reached, like the catalogue, through its folder; held open until the detach below.
    const TCataloguePlace from = PlaceOf(incoming, "无法打开光盘目录文件");
    {
        // The incoming file is attached read-only by URI through its own folder handle, like the
        // catalogue.
        StatementHandle attach = prepare("ATTACH DATABASE ?1 AS incoming");
        const std::string uri = from.Uri("mode=ro");
        sqlite3_bind_text(attach.get(), 1, uri.data(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
        step(attach.get());
    }
    struct Detach {
        sqlite3* db;
        ~Detach() { sqlite3_exec(db, "DETACH DATABASE incoming", nullptr, nullptr, nullptr); }
    } detach{db_.get()};
    // Statements are finalised before the detach above runs; it fails while one is open.
    {
        Transaction tx(db_.get());
        StatementHandle byRowid = prepare("DELETE FROM main.Catalogue WHERE rowid BETWEEN ?1 AND ?2");
        // Rows written by one walk are mostly one run of rowids: delete runs, not single rows.
        std::vector<int64_t> sorted = rowids;
        std::sort(sorted.begin(), sorted.end());
        // Groups consecutive rowids: {7, 3, 4, 5, 9} sorts to {3, 4, 5, 7, 9} and deletes three
        // ranges, 3 to 5, 7 and 9.
        for (size_t i = 0; i < sorted.size();) {
            size_t j = i;
            while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
            sqlite3_bind_int64(byRowid.get(), 1, sorted[i]);
            sqlite3_bind_int64(byRowid.get(), 2, sorted[j]);
            step(byRowid.get());
            i = j + 1;
        }
        StatementHandle files = prepare("DELETE FROM main.Catalogue WHERE PAssocInd = ?1 AND SAssocInd = -1");
        // Files of each listed parent go too, whatever their rowids.
        for (int32_t parent : fileParents) {
            sqlite3_bind_int(files.get(), 1, parent);
            step(files.get());
        }
        // Side rows of deleted rows go before their rowids can be given again.
        DropOrphanSideRows(db_.get());
        int64_t base = 0;
        {
            // The highest rowid left after the deletes; copied rows get larger rowids, and
            // CopySideRows is given this base.
            StatementHandle top = prepare("SELECT coalesce(max(rowid), 0) FROM main.Catalogue");
            if (sqlite3_step(top.get()) == SQLITE_ROW) base = sqlite3_column_int64(top.get(), 0);
        }
        StatementHandle copy =
            prepare("INSERT INTO main.Catalogue (SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate) "
                    "SELECT SAssocInd, PAssocInd, WholePath, FileSizeShow, FileSizeCalculate FROM incoming.Catalogue "
                    "ORDER BY rowid");
        step(copy.get());
        CopySideRows(db_.get(), "incoming", base);
        byRowid.reset();
        files.reset();
        // Statements are finalised before COMMIT; the guard then only drops the transaction if
        // COMMIT throws.
        copy.reset();
        int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(rc, "无法写入光盘目录文件");
        // COMMIT succeeded, so the guard must not try a rollback.
        tx.Release();
    }
}

void TCatalogueStore::KeepRootFolder(int32_t root, const std::string& folder) {
    if (readOnly_) Fail(SQLITE_READONLY, "光盘目录文件是只读的，不能写入");
    Commit();
    // A side table: the five fields stay as they are, and a reader that does not know it reads
    // the rows as before.
    Transaction tx(db_.get());
    // The table is made on first use, inside the same transaction as its first row.
    Exec("CREATE TABLE IF NOT EXISTS CatalogueRootFolder (SAssocInd INTEGER PRIMARY KEY, Folder BLOB)");
    sqlite3_stmt* raw = nullptr;
    // SAssocInd is the primary key, so a root keeps one folder and a later call replaces the
    // earlier one.
    int rc = sqlite3_prepare_v2(db_.get(), "INSERT OR REPLACE INTO CatalogueRootFolder VALUES (?1, ?2)", -1, &raw, nullptr);
    StatementHandle st(raw);
    if (rc != SQLITE_OK) Fail(rc, "无法写入光盘目录文件");
    sqlite3_bind_int(raw, 1, root);
    // Stored as a BLOB, so the folder's bytes come back unchanged even when they are not valid
    // text.
    sqlite3_bind_blob(raw, 2, folder.data(), static_cast<int>(folder.size()), SQLITE_STATIC);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_DONE) Fail(rc, "无法写入光盘目录文件");
    // Finalised before COMMIT so no statement of this write is still open.
    st.reset();
    tx.Commit();
}

std::string TCatalogueStore::KeptRootFolder(int32_t root) const {
    if (!db_) return {};
    sqlite3_stmt* raw = nullptr;
    // Missing or damaged, the side table tells nothing; the rows are read all the same.
    if (sqlite3_prepare_v2(db_.get(), "SELECT Folder FROM CatalogueRootFolder WHERE SAssocInd = ?1", -1, &raw,
                           nullptr) != SQLITE_OK)
        return {};
    StatementHandle st(raw);
    sqlite3_bind_int(raw, 1, root);
    // No row, like a missing table or closed store, gives an empty string, which callers cannot
    // tell from a stored empty folder.
    if (sqlite3_step(raw) != SQLITE_ROW) return {};
    const void* p = sqlite3_column_blob(raw, 0);
    const int n = sqlite3_column_bytes(raw, 0);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int64_t TCatalogueStore::CachedNumber(StatementHandle& slot, const char* sql) const {
    sqlite3_stmt* st = Cached(slot, sql);
    int rc = sqlite3_step(st);
    // An aggregate always yields one row, so anything but SQLITE_ROW is a failure.
    if (rc != SQLITE_ROW) {
        sqlite3_reset(st);
        Fail(rc, WriteFailure(db_.get(), rc) ? "无法写入光盘目录文件" : "无法读取光盘目录文件");
    }
    const int64_t v = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return v;
}

int32_t TCatalogueStore::MaxAssocInd() const {
    // coalesce gives -1 on an empty table, where max alone would give NULL.
    return static_cast<int32_t>(CachedNumber(maxInd_, "SELECT coalesce(max(SAssocInd), -1) FROM Catalogue"));
}

int64_t TCatalogueStore::RowCount() const { return CachedNumber(count_, "SELECT count(*) FROM Catalogue"); }

} // namespace vantaro
