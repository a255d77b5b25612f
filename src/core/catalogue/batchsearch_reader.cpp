#include "core/catalogue/batchsearch_reader.h"

#include "core/catalogue/sidetables.h"

#include "core/catalogue/pages/tablepages.h"
#include "core/catalogue/cataloguestore.h"
#include "core/common/paths.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantaro {

namespace {

std::string CatalogueUri(const TCataloguePlace& place, bool writable, bool immutable) {
    return place.Uri(immutable ? "mode=ro&immutable=1" : writable ? "mode=rw" : "mode=ro");
}

// A catalogue file as the page reader reads it. It is opened through SQLite's own file
// layer rather than with open(2): closing a descriptor drops every POSIX lock this process holds on
// the file, including those of a store connection on the same catalogue, and only SQLite's layer
// knows to keep such a descriptor open until those locks go.
class TCatalogueImage {
public:
    TCatalogueImage() = default;
    TCatalogueImage(const TCatalogueImage&) = delete;
    TCatalogueImage& operator=(const TCatalogueImage&) = delete;
    ~TCatalogueImage() {
        if (file_) file_->pMethods->xClose(file_); // also releases the shared lock
    }

    // Opens `file`, with a shared lock as any SQLite reader takes when `lock` is set. False when
    // the file cannot be opened or locked as asked; the caller then lets SQLite deal with it.
    bool Open(const std::string& file, bool lock) {
        vfs_ = sqlite3_vfs_find(CatalogueVfsName());
        if (!vfs_ || vfs_->szOsFile <= 0) return false;
        memory_ = std::make_unique<std::max_align_t[]>(
            (static_cast<std::size_t>(vfs_->szOsFile) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        name_ = file;
        if (!OpenName()) {
            // The layer does not follow a symbolic link at the end of the name: resolve it first,
            // as SQLite does for a connection (only now, as that costs a look at every folder).
            std::string full(static_cast<std::size_t>(vfs_->mxPathname) + 1, '\0');
            const int rc = vfs_->xFullPathname(vfs_, file.c_str(), static_cast<int>(full.size()), full.data());
            if ((rc & 0xff) != SQLITE_OK) return false; // SQLITE_OK_SYMLINK says a link was followed
            full.resize(std::strlen(full.c_str()));
            if (full == file) return false;
            name_ = full;
            if (!OpenName()) return false;
        }
        return !lock || file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED) == SQLITE_OK;
    }

    // The file's size in bytes; false when it cannot be told or the file is empty.
    bool Size(std::size_t& size) const {
        sqlite3_int64 bytes = 0;
        if (file_->pMethods->xFileSize(file_, &bytes) != SQLITE_OK || bytes <= 0) return false;
        size = static_cast<std::size_t>(bytes);
        return true;
    }
    // Reads through SQLite's file layer, in pieces rather than mapped: on a virtual machine the
    // first touch of every mapped page costs more than copying it, and the memory taken stays
    // the same whatever the catalogue's size. A short read is a failure. Two threads may read at
    // once: SQLite's unix layer reads with pread and keeps no file position.
    bool Read(unsigned char* to, std::size_t bytes, std::uint64_t offset) const {
        for (std::size_t got = 0; got < bytes;) {
            const int part = static_cast<int>(std::min<std::size_t>(bytes - got, 1 << 30));
            if (file_->pMethods->xRead(file_, to + got, part, static_cast<sqlite3_int64>(offset + got)) != SQLITE_OK)
                return false;
            got += static_cast<std::size_t>(part);
        }
        return true;
    }

private:
    bool OpenName() {
        std::memset(memory_.get(), 0, static_cast<std::size_t>(vfs_->szOsFile));
        auto* f = reinterpret_cast<sqlite3_file*>(memory_.get());
        int flagsOut = 0;
        const int rc = vfs_->xOpen(vfs_, name_.c_str(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flagsOut);
        if (rc == SQLITE_OK && f->pMethods) {
            file_ = f;
            return true;
        }
        if (f->pMethods) f->pMethods->xClose(f);
        return false;
    }

    sqlite3_vfs* vfs_ = nullptr;
    std::unique_ptr<std::max_align_t[]> memory_;
    std::string name_; // the file layer keeps a pointer to the name while the file is open
    sqlite3_file* file_ = nullptr;
};

// Unsettled: something lies beside the file or its header says it keeps a log; it is to be
// recovered first, then looked at again.
enum class TPagesResult { Done, Failed, NotTaken, Unsettled };

// Whether SQLite takes the file's schema (every statement in it parses): a file whose schema it
// refuses is refused whole, so the pages are not read as if it were sound. Preparing a statement
// on the table is enough: SQLite then loads and parses every schema entry. (The table's columns
// are known from its CREATE text already.)
bool SchemaSound(const TCataloguePlace& place, bool writable) {
    sqlite3* raw = nullptr;
    const bool immutable = !writable && !place.LogPending();
    const int rc = sqlite3_open_v2(CatalogueUri(place, writable, immutable).c_str(), &raw,
                                   (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI,
                                   CatalogueVfsName());
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) return false;
    sqlite3_stmt* st = nullptr;
    const bool parsed = sqlite3_prepare_v2(db.get(), "SELECT 1 FROM Catalogue", -1, &st, nullptr) == SQLITE_OK;
    sqlite3_finalize(st);
    return parsed;
}

// The hits of a scan whose rows are still being checked: held until the whole file has proved
// sound, so that a damaged one can still go to SQLite with nothing of it reported. Past a few
// megabytes no more are taken, and the file is read a second time instead.
class THeldHits : public TCatalogueScanEvents {
public:
    explicit THeldHits(TCatalogueScanEvents& to) : to_(to) {}
    void Opened(std::int64_t rowCount) override { to_.Opened(rowCount); }
    bool WantsRowCount() const override { return to_.WantsRowCount(); }
    void Progress(std::int64_t rowsDone) override { to_.Progress(rowsDone); }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
        if (overflowed_) return;
        if (text_.size() + row.wholePath.size() + row.sizeCalculate.size() + sizeShow.size() > kMaxBytes) {
            overflowed_ = true; // what is held still serves a scan that gets stopped
            return;
        }
        held_.push_back({row.sAssocInd, row.pAssocInd, text_.size(), row.wholePath.size(), row.sizeCalculate.size(),
                         sizeShow.size()});
        text_.append(row.wholePath).append(row.sizeCalculate).append(sizeShow);
    }
    bool Overflowed() const { return overflowed_; }
    bool Discards() const override { return overflowed_; }
    void Replay() {
        const std::string_view text(text_);
        for (const Held& h : held_) {
            TBatchRowView row;
            row.sAssocInd = h.sAssocInd;
            row.pAssocInd = h.pAssocInd;
            row.wholePath = text.substr(h.at, h.path);
            row.sizeCalculate = text.substr(h.at + h.path, h.size);
            to_.Hit(row, text.substr(h.at + h.path + h.size, h.show));
        }
    }

private:
    static constexpr std::size_t kMaxBytes = 8u << 20;
    struct Held {
        std::int32_t sAssocInd, pAssocInd;
        std::size_t at, path, size, show;
    };
    TCatalogueScanEvents& to_;
    std::vector<Held> held_;
    std::string text_;
    bool overflowed_ = false;
};

// Files whose schema SQLite has taken, by what its loading of the schema depends on: catalogues
// written by the store share one, so that a search over many of them asks SQLite once, not once
// per file (its parse costs more than the scan of a small catalogue).
class TSoundSchemas {
public:
    bool Known(const std::string& key) {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    }
    void Add(const std::string& key) {
        std::lock_guard<std::mutex> hold(lock_);
        if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
        if (keys_.size() >= 16) keys_.erase(keys_.begin());
        keys_.push_back(key);
    }

private:
    std::mutex lock_;
    std::vector<std::string> keys_;
};

TSoundSchemas& SoundSchemas() {
    static TSoundSchemas schemas;
    return schemas;
}

// Reads the rows from the file's pages without an SQLite connection. NotTaken, before any row has
// been reported, whenever SQLite should read the file instead. `first`: nothing has been looked
// at yet; a file that may need recovering is then Unsettled.
TPagesResult ScanPages(const TCataloguePlace& place, TCatalogueRowLoop& loop, TCatalogueScanEvents& events,
                       std::string& error, bool first, std::size_t largest = SIZE_MAX) {
    const std::string& file = place.File();
    TCatalogueImage image;
    // A pending log (even beside a read-only file: an import killed, then the file burned to a
    // disc) sends the file to SQLite. Otherwise the pages are read under the shared lock any
    // SQLite reader takes, which keeps a writer out until the read is over; where it cannot be
    // had (a writer holds the file, a file system without locks) SQLite reads it instead, waiting
    // for the writer or reading an unwritable file as it stands.
    if (!first && (place.LogPending() || place.HotJournal())) return TPagesResult::NotTaken;
    std::size_t size = 0;
    if (!image.Open(place.ShortPath(), true)) return first ? TPagesResult::Unsettled : TPagesResult::NotTaken;
    // Looked for under the lock, as SQLite does: a journal that appears later belongs to a writer
    // still waiting for this read to end.
    if (first && place.AnyCompanion()) return TPagesResult::Unsettled;
    if (!image.Size(size) || size > largest) return TPagesResult::NotTaken;
    TTablePages pages;
    // Read in windows: a buffer as large as the file costs a fault on every page of it when first
    // touched, which on a virtual machine takes longer than the scan. Only a small file whose rows
    // are counted before they are read is read whole, into a buffer a thread keeps for the next.
    auto read = [&image](unsigned char* to, std::size_t bytes, std::uint64_t offset) {
        return image.Read(to, bytes, offset);
    };
    if (!pages.Init(read, size, events.WantsRowCount() && size <= kOneThreadBytes)) return TPagesResult::NotTaken;
    if (first && pages.Header()[18] == 2 && pages.Header()[19] == 2) return TPagesResult::Unsettled;
    const std::uint32_t root = pages.CatalogueRoot();
    if (root == 0) return TPagesResult::NotTaken;
    // A schema SQLite refuses makes it refuse the whole file: not read here as if it were sound.
    const std::string* key = pages.SchemaKey();
    if (!key || !SoundSchemas().Known(*key)) {
        if (!SchemaSound(place, place.Writable())) return TPagesResult::NotTaken;
        if (key) SoundSchemas().Add(*key);
    }
    // The count is a walk over the pages alone, but one more read of the file: only when asked.
    std::int64_t count = -1;
    if (events.WantsRowCount()) {
        count = pages.CountCells(root);
        if (count < 0) return TPagesResult::NotTaken;
    }
    events.Opened(count);

    // One pass checks every row and finds the hits; they are reported once it has ended well.
    THeldHits held(events);
    TCatalogueScanEvents* const own = loop.Redirect(&held);
    std::string why;
    const bool sound = pages.ScanRows(root, loop, why);
    loop.Redirect(own);
    if (!sound) {
        loop.Restart(); // SQLite reads it from the start
        return TPagesResult::NotTaken;
    }
    if (!held.Overflowed() || loop.Stopped()) {
        held.Replay();
        return TPagesResult::Done;
    }
    loop.Restart();
    if (!pages.ScanRows(root, loop, why)) {
        error = QuotedPath(file) + "不是可以读取的光盘目录文件：" + why;
        return TPagesResult::Failed;
    }
    return TPagesResult::Done;
}

std::string_view Column(sqlite3_stmt* st, int col) {
    const unsigned char* p = sqlite3_column_text(st, col);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col))};
}

} // namespace

namespace {

// CatalogueFileFor without a look at the disk for a name that ends in ".db", which it keeps as
// it is whatever lies there.
std::string FileOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.size() - dot == 3 &&
        (path[dot + 1] == 'd' || path[dot + 1] == 'D') && (path[dot + 2] == 'b' || path[dot + 2] == 'B'))
        return path;
    return CatalogueFileFor(path);
}

} // namespace

bool CatalogueFileExists(const std::string& path) {
    struct stat st {};
    std::string file = FileOf(path);
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ScanCatalogueForSearch(const std::string& path,
                            TCatalogueRowLoop& loop,
                            TCatalogueScanEvents& events,
                            std::string& error,
                            TCatalogueReadRoute route,
                            TCatalogueReadRoute* taken,
                            std::string* note) {
    const std::string file = FileOf(path);
    // Reached through its folder: any path and name Linux allows.
    TCataloguePlace place;
    if (const int err = place.Open(file)) {
        error = "无法打开光盘目录文件“" + file + "”：" + std::strerror(err);
        return false;
    }
    // Most catalogues have nothing beside them and are read straight away; any other is first
    // recovered: a journal a killed writer left is rolled back (or the file refused, saying why).
    // Times come from their side table, which only SQLite reads.
    const bool sqliteOnly = route == TCatalogueReadRoute::Sqlite || loop.NeedsTimes();
    TPagesResult result = sqliteOnly
                              ? TPagesResult::Unsettled
                              : ScanPages(place, loop, events, error, true);
    if (result == TPagesResult::Unsettled) {
        if (!RecoverCatalogue(place, error)) return false;
        // A catalogue that nobody can write (a disc, a protected file) is read without any file
        // appearing beside it. A writable one is read through the usual locking, as an import may
        // run, on a connection that may tidy the log files away when it closes: a search leaves
        // none behind.
        result = sqliteOnly ? TPagesResult::NotTaken : ScanPages(place, loop, events, error, false);
    }
    if (result != TPagesResult::NotTaken) {
        if (taken) *taken = TCatalogueReadRoute::Pages;
        return result == TPagesResult::Done;
    }
    if (taken) *taken = TCatalogueReadRoute::Sqlite;
    const bool writable = place.Writable();

    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(CatalogueUri(place, writable, !writable && !place.LogPending()).c_str(), &raw,
                             (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_URI,
                             CatalogueVfsName());
    SqliteHandle db(raw);
    auto fail = [&](int code) {
        error = QuotedPath(file) + "不是可以读取的光盘目录文件：";
        error += db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(code);
        return false;
    };
    if (rc != SQLITE_OK) return fail(rc);
    sqlite3_busy_timeout(db.get(), 5000);

    // One read transaction for the count and the rows, so both see the same catalogue.
    sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
    if (const int check = CheckCatalogueTable(db.get()); check != SQLITE_OK) {
        error = CatalogueTableMessage(db.get(), check, file);
        return false;
    }

    sqlite3_stmt* raw_st = nullptr;
    // Counted from the table the rows come from: SQLite would count a smaller index, and a damaged
    // one would give another number or fail the whole search.
    rc = sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM Catalogue NOT INDEXED", -1, &raw_st, nullptr);
    StatementHandle count(raw_st);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(count.get());
    if (rc != SQLITE_ROW) return fail(rc);
    events.Opened(sqlite3_column_int64(count.get(), 0));
    count.reset();

    raw_st = nullptr;
    rc = sqlite3_prepare_v2(db.get(),
                            "SELECT SAssocInd, PAssocInd, WholePath, FileSizeCalculate, FileSizeShow, rowid FROM "
                            "Catalogue ORDER BY rowid",
                            -1, &raw_st, nullptr);
    StatementHandle rows(raw_st);
    if (rc != SQLITE_OK) return fail(rc);
    std::string why;
    std::unique_ptr<TSideCursor> times;
    if (loop.NeedsTimes()) {
        times = std::make_unique<TSideCursor>(db.get(), "CatalogueTimes",
                                              "SELECT RowId, MTimeNs FROM CatalogueTimes ORDER BY RowId", why);
        if (note && !times->Exists() && why.empty())
            *note = "光盘目录" + QuotedPath(file) + "中没有修改时间，没有行符合修改时间的条件";
    }
    TBatchRowView row;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* st = rows.get();
        if (times) row.mtimeNs = TSideCursor::Time(times->At(sqlite3_column_int64(st, 5)));
        row.sAssocInd = sqlite3_column_int(st, 0);
        row.pAssocInd = sqlite3_column_int(st, 1);
        row.wholePath = Column(st, 2);
        row.sizeCalculate = Column(st, 3);
        if (!loop.Row(row, Column(st, 4))) return true;
    }
    if (rc != SQLITE_DONE) return fail(rc);
    if (note && !why.empty()) *note = SideProblemText(file, why);
    return true;
}

bool ScanCatalogueAhead(const std::string& path, std::size_t largest, TCatalogueRowLoop& loop,
                        TCatalogueScanEvents& events) {
    if (loop.NeedsTimes()) return false;
    TCataloguePlace place;
    if (place.Open(FileOf(path)) != 0) return false;
    std::string error;
    return ScanPages(place, loop, events, error, true, largest) == TPagesResult::Done;
}

} // namespace vantaro
