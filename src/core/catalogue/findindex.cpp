#include "core/catalogue/findindex.h"

#include "core/catalogue/batchcollect.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguestore.h"
#include "core/common/encoding.h"
#include "core/common/paths.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <optional>
#include <cstdlib>

namespace vantaro {

namespace {

// Bumped whenever the tables or the text the index holds change; another number means rebuild.
constexpr int kSchemaVersion = 1;

// A catalogue's rows sit at (entry id << 32) | the row's rowid in its catalogue.
constexpr int kIdShift = 32;
constexpr std::int64_t kRowMask = 0xFFFFFFFFLL;

// How old a catalogue's time must be before its stamp is trusted to tell every later write.
constexpr std::int64_t kSettledNs = 2000000000LL;

const char* kSchema =
    "CREATE TABLE cats(id INTEGER PRIMARY KEY AUTOINCREMENT, path BLOB NOT NULL UNIQUE,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ino INTEGER NOT NULL, dev INTEGER NOT NULL,"
    " rows INTEGER NOT NULL);"
    "CREATE TABLE meta(k TEXT PRIMARY KEY, v INTEGER NOT NULL);"
    "INSERT INTO meta VALUES('garbage', 0);"
    "CREATE VIRTUAL TABLE paths USING fts5(t, content='', columnsize=0,"
    " tokenize='trigram case_sensitive 1');";

struct FileStamp {
    std::int64_t size = -1, mtime = 0, ino = 0, dev = 0;
    bool operator==(const FileStamp&) const = default;
};

bool Stamp(const std::string& file, FileStamp& out) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.size = st.st_size;
    out.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    out.ino = static_cast<std::int64_t>(st.st_ino);
    out.dev = static_cast<std::int64_t>(st.st_dev);
    return true;
}

std::string CanonicalPath(const std::string& file) {
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real) return file;
    std::string out(real);
    std::free(real);
    return out;
}

std::string_view ColumnBytes(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_blob(st, col);
    const int n = sqlite3_column_bytes(st, col);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string_view{};
}

SqliteHandle OpenCatalogueReadOnly(const std::string& file) {
    sqlite3* raw = nullptr;
    const bool writable = CatalogueWritable(file);
    // On a medium that cannot be written, SQLite must not try to make its shared-memory file.
    const int rc = sqlite3_open_v2(CatalogueFileUri(file, writable ? "mode=ro" : "mode=ro&immutable=1").c_str(),
                                   &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(db.get(), 5000);
    if (CheckCatalogueTable(db.get()) != SQLITE_OK) return nullptr;
    return db;
}

StatementHandle Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return nullptr;
    return StatementHandle(raw);
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void RemoveIndexFiles(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((file + suffix).c_str());
}

// Passes a one-line search's reports on as those of line `line` of the whole list.
class LineObserver : public TBatchSearchObserver {
public:
    LineObserver(TBatchSearchObserver& to, std::size_t line) : to_(to), line_(line) {}
    void CatalogueOpened(std::size_t, const std::string& path, std::int64_t rows) override {
        to_.CatalogueOpened(line_, path, rows);
    }
    bool WantsRowCount() const override { return to_.WantsRowCount(); }
    void RowsDone(std::int64_t rows) override { to_.RowsDone(rows); }
    void HitsFound(std::vector<TBatchHit>& hits) override { to_.HitsFound(hits); }
    void CatalogueDone(std::size_t) override { to_.CatalogueDone(line_); }

private:
    TBatchSearchObserver& to_;
    std::size_t line_;
};

// What the index knows of one catalogue for this call.
struct Entry {
    enum Kind { Gone, Direct, Indexed } kind = Gone;
    std::int64_t id = 0;
    std::int64_t rows = 0;
    FileStamp stamp;
};

} // namespace

std::string DefaultFindIndexPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0]) {
        base = std::string(home) + "/.cache";
    } else {
        return {};
    }
    return base + "/vantaro/findindex.db";
}

void CollectFindCatalogues(const std::vector<std::string>& folders, const std::atomic<bool>& stop,
                           std::vector<std::string>& out) {
    // The index is an SQLite file named .db; kept in a searched folder, it is not a catalogue.
    struct stat indexStat {};
    const std::string indexFile = DefaultFindIndexPath();
    const bool haveIndex = !indexFile.empty() && ::stat(indexFile.c_str(), &indexStat) == 0;
    auto isIndex = [&](const std::string& path) {
        struct stat st {};
        return haveIndex && ::stat(path.c_str(), &st) == 0 && st.st_dev == indexStat.st_dev &&
               st.st_ino == indexStat.st_ino;
    };
    for (const auto& folder : folders) {
        if (stop.load(std::memory_order_relaxed)) return;
        CollectCatalogueFolder(folder, stop, [](const std::string&) {}, [&](const std::string& path) {
            if (!isIndex(path)) AddCatalogueLine(out, path);
        });
    }
}

bool LocateBatchHit(const std::string& catalogue, const TBatchSearchCriteria& criteria, std::size_t ordinal,
                    const TBatchHit& hit, CatalogueRow& out) {
    auto same = [&](const CatalogueRow& row) {
        TBatchRowView view{row.SAssocInd, row.PAssocInd, row.WholePath, row.FileSizeCalculate};
        const TBatchHit made = MakeBatchHit(catalogue, view, row.FileSizeShow);
        return made.name == hit.name && made.folder == hit.folder && made.sizeShow == hit.sizeShow &&
               made.image == hit.image;
    };
    try {
        const TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly);
        const TBatchRowMatcher matcher(criteria);
        std::size_t seen = 0;
        bool found = false;
        std::optional<CatalogueRow> first;
        store.Scan([&](const CatalogueRow& row) {
            TBatchRowView view{row.SAssocInd, row.PAssocInd, row.WholePath, row.FileSizeCalculate};
            if (!matcher.Matches(view)) return true;
            const bool isHit = same(row);
            if (seen++ == ordinal && isHit) {
                out = row;
                found = true;
                return false;
            }
            if (isHit && !first) first = row;
            return true;
        });
        if (found) return true;
        if (first) {
            out = *first;
            return true;
        }
    } catch (const CatalogueError&) {
    }
    return false;
}

std::string FindIndexText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const unsigned cp = 0x100u + c; // U+0100..U+01FF: two bytes of UTF-8
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

struct TFindIndex::Impl {
    std::string file;
    SqliteHandle db;
    bool rebuilt = false;

    bool TryOpen(bool check) {
        db.reset();
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(CatalogueFileUri(file, "mode=rwc").c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
        db.reset(raw);
        if (rc != SQLITE_OK) return false;
        sqlite3_busy_timeout(db.get(), 5000);
        if (!Exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL")) return false;
        auto version = Prepare(db.get(), "PRAGMA user_version");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW) return false;
        const int have = sqlite3_column_int(version.get(), 0);
        version.reset();
        if (have == 0) {
            // A new file: nothing in it yet, or it is not ours.
            auto any = Prepare(db.get(), "SELECT count(*) FROM sqlite_schema");
            if (!any || sqlite3_step(any.get()) != SQLITE_ROW || sqlite3_column_int(any.get(), 0) != 0) return false;
            any.reset();
            if (!Exec(db.get(), "BEGIN IMMEDIATE")) return false;
            if (!Exec(db.get(), kSchema) ||
                !Exec(db.get(), ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) ||
                !Exec(db.get(), "COMMIT")) {
                Exec(db.get(), "ROLLBACK");
                return false;
            }
        } else if (have != kSchemaVersion) {
            return false;
        }
        // The tables must answer as ours do.
        for (const char* probe : {"SELECT id, path, size, mtime, ino, dev, rows FROM cats LIMIT 1",
                                  "SELECT v FROM meta WHERE k='garbage'",
                                  "SELECT rowid FROM paths WHERE paths MATCH '\"abc\"' LIMIT 1"}) {
            auto st = Prepare(db.get(), probe);
            if (!st) return false;
            const int step = sqlite3_step(st.get());
            if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
        }
        if (check) {
            auto qc = Prepare(db.get(), "PRAGMA quick_check");
            if (!qc || sqlite3_step(qc.get()) != SQLITE_ROW || ColumnBytes(qc.get(), 0) != "ok") return false;
            qc.reset();
            if (!Exec(db.get(), "INSERT INTO paths(paths) VALUES('integrity-check')")) return false;
        }
        return true;
    }

    // Throws the index away; what it held is read from the catalogues again as they are asked for.
    bool Remake() {
        db.reset();
        RemoveIndexFiles(file);
        rebuilt = true;
        if (TryOpen(false)) return true;
        db.reset();
        return false;
    }

    std::int64_t Scalar(const char* sql) {
        auto st = Prepare(db.get(), sql);
        if (!st || sqlite3_step(st.get()) != SQLITE_ROW) return -1;
        return sqlite3_column_int64(st.get(), 0);
    }

    // Rows of catalogues replaced or gone still sit in the contentless table, out of reach of any
    // live entry's range; once they outnumber the live rows the index is made anew.
    void DropGarbageIfLarge() {
        const std::int64_t garbage = Scalar("SELECT v FROM meta WHERE k='garbage'");
        const std::int64_t live = Scalar("SELECT coalesce(sum(rows), 0) FROM cats");
        if (garbage < 0 || live < 0) {
            Remake();
        } else if (garbage > 100000 && garbage > live) {
            Remake();
        }
    }

    bool DropEntry(std::int64_t id, std::int64_t rows) {
        auto del = Prepare(db.get(), "DELETE FROM cats WHERE id = ?1");
        auto add = Prepare(db.get(), "UPDATE meta SET v = v + ?1 WHERE k = 'garbage'");
        if (!del || !add) return false;
        sqlite3_bind_int64(del.get(), 1, id);
        sqlite3_bind_int64(add.get(), 1, rows);
        return sqlite3_step(del.get()) == SQLITE_DONE && sqlite3_step(add.get()) == SQLITE_DONE;
    }

    // Indexes one catalogue anew under a new id. False with `indexFailed` when the index itself
    // failed; false alone when the catalogue is to be read directly this time.
    bool Index(const std::string& file, const std::string& key, const FileStamp& before, Entry& entry,
               bool& indexFailed) {
        SqliteHandle cat = OpenCatalogueReadOnly(file);
        if (!cat) return false;
        if (!Exec(db.get(), "BEGIN IMMEDIATE")) {
            indexFailed = true;
            return false;
        }
        auto fail = [&](bool ofIndex) {
            Exec(db.get(), "ROLLBACK");
            indexFailed = ofIndex;
            return false;
        };
        Exec(cat.get(), "BEGIN");
        auto old = Prepare(db.get(), "SELECT id, rows FROM cats WHERE path = ?1");
        if (!old) return fail(true);
        sqlite3_bind_blob(old.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(old.get());
        if (rc == SQLITE_ROW && !DropEntry(sqlite3_column_int64(old.get(), 0), sqlite3_column_int64(old.get(), 1)))
            return fail(true);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(true);
        old.reset();

        auto ins = Prepare(db.get(), "INSERT INTO cats(path, size, mtime, ino, dev, rows) VALUES(?1,?2,?3,?4,?5,0)");
        if (!ins) return fail(true);
        sqlite3_bind_blob(ins.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        // File times move in clock ticks of a few milliseconds: a catalogue written again within the
        // tick of this stamp, at the same size, would look unchanged. One that is that young is
        // recorded with a size that matches nothing, so the next call indexes it again.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        const bool young = nowNs - before.mtime < kSettledNs;
        sqlite3_bind_int64(ins.get(), 2, young ? -1 : before.size);
        sqlite3_bind_int64(ins.get(), 3, before.mtime);
        sqlite3_bind_int64(ins.get(), 4, before.ino);
        sqlite3_bind_int64(ins.get(), 5, before.dev);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) return fail(true);
        const std::int64_t id = sqlite3_last_insert_rowid(db.get());
        if (id <= 0 || id > (INT64_MAX >> kIdShift)) return fail(true);

        auto rows = Prepare(cat.get(), "SELECT rowid, WholePath FROM Catalogue ORDER BY rowid");
        auto put = Prepare(db.get(), "INSERT INTO paths(rowid, t) VALUES(?1, ?2)");
        if (!rows) return fail(false);
        if (!put) return fail(true);
        std::int64_t count = 0;
        std::string text;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            const std::int64_t rowid = sqlite3_column_int64(rows.get(), 0);
            if (rowid < 0 || rowid > kRowMask) return fail(false); // out of the id's range: read directly
            text = FindIndexText(ColumnBytes(rows.get(), 1));
            sqlite3_bind_int64(put.get(), 1, (id << kIdShift) | rowid);
            sqlite3_bind_text(put.get(), 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            if (sqlite3_step(put.get()) != SQLITE_DONE) return fail(true);
            sqlite3_reset(put.get());
            ++count;
        }
        if (rc != SQLITE_DONE) return fail(false);
        rows.reset();
        cat.reset();
        // A catalogue written while it was read is not recorded; it is read directly instead.
        FileStamp after;
        if (!Stamp(file, after) || !(after == before) || CatalogueLogPending(file)) return fail(false);

        auto setRows = Prepare(db.get(), "UPDATE cats SET rows = ?1 WHERE id = ?2");
        if (!setRows) return fail(true);
        sqlite3_bind_int64(setRows.get(), 1, count);
        sqlite3_bind_int64(setRows.get(), 2, id);
        if (sqlite3_step(setRows.get()) != SQLITE_DONE || !Exec(db.get(), "COMMIT")) return fail(true);
        entry.kind = Entry::Indexed;
        entry.id = id;
        entry.rows = count;
        entry.stamp = before;
        return true;
    }

    // The entry for one catalogue, indexed again when its file changed. `indexFailed` is set
    // when the index file failed: the caller then stops trusting it.
    Entry Resolve(const std::string& path, bool& reindexed, bool& indexFailed) {
        Entry entry;
        reindexed = false;
        const std::string file = CatalogueFileFor(path);
        if (!Stamp(file, entry.stamp)) return entry; // gone: the search skips it too
        entry.kind = Entry::Direct;
        if (!db || CatalogueLogPending(file)) return entry;
        const std::string key = CanonicalPath(file);
        auto find = Prepare(db.get(), "SELECT id, size, mtime, ino, dev, rows FROM cats WHERE path = ?1");
        if (!find) {
            indexFailed = true;
            return entry;
        }
        sqlite3_bind_blob(find.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(find.get());
        if (rc == SQLITE_ROW) {
            FileStamp known;
            known.size = sqlite3_column_int64(find.get(), 1);
            known.mtime = sqlite3_column_int64(find.get(), 2);
            known.ino = sqlite3_column_int64(find.get(), 3);
            known.dev = sqlite3_column_int64(find.get(), 4);
            if (known == entry.stamp) {
                entry.kind = Entry::Indexed;
                entry.id = sqlite3_column_int64(find.get(), 0);
                entry.rows = sqlite3_column_int64(find.get(), 5);
                return entry;
            }
        } else if (rc != SQLITE_DONE) {
            indexFailed = true;
            return entry;
        }
        find.reset();
        reindexed = true;
        Entry fresh;
        if (Index(file, key, entry.stamp, fresh, indexFailed)) return fresh;
        return entry;
    }

    // Drops the entries of catalogue files that are no longer there.
    std::size_t DropGone() {
        std::vector<std::pair<std::int64_t, std::int64_t>> gone;
        {
            auto all = Prepare(db.get(), "SELECT id, path, rows FROM cats");
            if (!all) return 0;
            FileStamp st;
            while (sqlite3_step(all.get()) == SQLITE_ROW) {
                if (!Stamp(std::string(ColumnBytes(all.get(), 1)), st))
                    gone.emplace_back(sqlite3_column_int64(all.get(), 0), sqlite3_column_int64(all.get(), 2));
            }
        }
        if (gone.empty() || !Exec(db.get(), "BEGIN IMMEDIATE")) return 0;
        for (const auto& [id, rows] : gone) {
            if (!DropEntry(id, rows)) {
                Exec(db.get(), "ROLLBACK");
                return 0;
            }
        }
        return Exec(db.get(), "COMMIT") ? gone.size() : 0;
    }

    // Index rows (whole ids) holding the fragment; sorted, as FTS5 gives them in rowid order.
    bool Candidates(const std::string& fragment, std::vector<std::int64_t>& out) {
        std::string phrase = "\"";
        for (char c : FindIndexText(fragment)) {
            if (c == '"') phrase += '"';
            phrase += c;
        }
        phrase += '"';
        auto st = Prepare(db.get(), "SELECT rowid FROM paths WHERE paths MATCH ?1 ORDER BY rowid");
        if (!st) return false;
        sqlite3_bind_text(st.get(), 1, phrase.data(), static_cast<int>(phrase.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st.get(), 0));
        return rc == SQLITE_DONE;
    }
};

TFindIndex::TFindIndex() : impl_(std::make_unique<Impl>()) {}
TFindIndex::~TFindIndex() = default;

bool TFindIndex::WasRebuilt() const { return impl_->rebuilt; }

bool TFindIndex::Open(const std::string& file, std::string& error, bool check) {
    impl_->file = file;
    impl_->rebuilt = false;
    if (const std::string folder = FolderOf(file); folder != "/" && folder != ".") {
        struct stat st {};
        const bool existed = ::stat(folder.c_str(), &st) == 0;
        if (!MakeFolders(folder, &error)) return false;
        if (!existed) ::chmod(folder.c_str(), 0700);
    }
    if (impl_->TryOpen(check)) return true;
    if (impl_->Remake()) return true;
    error = "无法建立查找索引“" + file + "”";
    if (impl_->db) error += std::string("：") + sqlite3_errmsg(impl_->db.get());
    impl_->db.reset();
    return false;
}

TFindIndexStats TFindIndex::Refresh(const std::vector<std::string>& catalogues, const std::atomic<bool>& stop,
                                    TFindIndexObserver* observer) {
    TFindIndexStats stats;
    Impl& d = *impl_;
    if (d.db) {
        d.DropGarbageIfLarge();
        if (d.db) stats.dropped = d.DropGone();
    }
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) break;
        if (observer) observer->Indexing(i, catalogues.size(), catalogues[i]);
        bool reindexed = false, failed = false;
        const Entry e = d.Resolve(catalogues[i], reindexed, failed);
        if (failed && !stats.rebuilt && d.Remake()) {
            stats.rebuilt = true;
            --i; // again, into the fresh index
            continue;
        }
        if (e.kind == Entry::Indexed) ++(reindexed ? stats.indexed : stats.current);
        else if (e.kind == Entry::Direct) ++stats.direct;
    }
    if (d.rebuilt) stats.rebuilt = true;
    return stats;
}

TBatchSearchOutcome TFindIndex::Search(const std::vector<std::string>& catalogues,
                                       const TBatchSearchCriteria& criteria, const std::atomic<bool>& stop,
                                       TBatchSearchObserver& observer, TFindIndexStats* stats) {
    Impl& d = *impl_;
    TBatchSearchOutcome outcome;
    TFindIndexStats local;
    TFindIndexStats& st = stats ? *stats : local;
    const std::string fragment = LowerAscii(TrimControl(criteria.nameText));

    auto scanOne = [&](std::size_t i) {
        LineObserver line(observer, i);
        auto one = SearchCatalogues({{catalogues[i], true}}, criteria, stop, line);
        outcome.hitCount += one.hitCount;
        outcome.stopped = outcome.stopped || one.stopped;
        for (auto& f : one.failures) outcome.failures.push_back(std::move(f));
        ++st.direct;
    };

    // Too short for trigrams, or no name to look for: the scan answers.
    if (!criteria.searchName || fragment.size() < kFindIndexMinFragment || !d.db) {
        for (std::size_t i = 0; i < catalogues.size() && !outcome.stopped; ++i) {
            if (stop.load(std::memory_order_relaxed)) {
                outcome.stopped = true;
                break;
            }
            scanOne(i);
        }
        return outcome;
    }

    // Every catalogue's entry brought up to date before anything is answered from the index.
    d.DropGarbageIfLarge();
    std::vector<Entry> entries(catalogues.size());
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) break;
        bool reindexed = false, failed = false;
        entries[i] = d.db ? d.Resolve(catalogues[i], reindexed, failed) : Entry{};
        if (failed) {
            // An index that fails is not asked again: it is made anew (once) and this catalogue retried.
            if (!st.rebuilt && d.Remake()) {
                st.rebuilt = true;
                st.indexed = st.current = 0;
                i = static_cast<std::size_t>(-1); // the old entries' ids meant the old file
                continue;
            }
            d.db.reset();
        }
        if (entries[i].kind == Entry::Indexed) ++(reindexed ? st.indexed : st.current);
        if (!d.db && entries[i].kind == Entry::Gone) {
            FileStamp s;
            if (Stamp(CatalogueFileFor(catalogues[i]), s)) entries[i].kind = Entry::Direct;
        }
    }
    std::vector<std::int64_t> candidates;
    bool useIndex = d.db && d.Candidates(fragment, candidates);
    if (d.db && !useIndex && d.Remake()) st.rebuilt = true;

    const TBatchRowMatcher matcher(criteria);
    std::vector<TBatchHit> hits;
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            break;
        }
        const Entry& e = entries[i];
        if (e.kind == Entry::Gone) continue;
        if (e.kind == Entry::Direct || !useIndex) {
            scanOne(i);
            if (outcome.stopped) break;
            continue;
        }
        const std::string& path = catalogues[i];
        const std::string file = CatalogueFileFor(path);
        const std::int64_t low = e.id << kIdShift;
        auto from = std::lower_bound(candidates.begin(), candidates.end(), low);
        auto to = std::lower_bound(from, candidates.end(), low + kRowMask + 1);
        hits.clear();
        bool confirmed = true;
        bool stopped = false;
        if (from != to) {
            SqliteHandle cat = OpenCatalogueReadOnly(file);
            auto get = cat ? Prepare(cat.get(), "SELECT SAssocInd, PAssocInd, WholePath, FileSizeCalculate, "
                                                "FileSizeShow FROM Catalogue WHERE rowid = ?1")
                           : nullptr;
            if (!get) confirmed = false;
            if (confirmed) Exec(cat.get(), "BEGIN");
            for (auto it = from; confirmed && it != to; ++it) {
                if (stop.load(std::memory_order_relaxed)) {
                    stopped = true;
                    break;
                }
                sqlite3_bind_int64(get.get(), 1, *it & kRowMask);
                if (sqlite3_step(get.get()) != SQLITE_ROW) {
                    confirmed = false; // the row has gone: the catalogue changed under us
                    break;
                }
                TBatchRowView row;
                row.sAssocInd = sqlite3_column_int(get.get(), 0);
                row.pAssocInd = sqlite3_column_int(get.get(), 1);
                row.wholePath = ColumnBytes(get.get(), 2);
                row.sizeCalculate = ColumnBytes(get.get(), 3);
                if (matcher.Matches(row)) hits.push_back(MakeBatchHit(path, row, ColumnBytes(get.get(), 4)));
                sqlite3_reset(get.get());
            }
            get.reset();
            cat.reset();
            FileStamp now;
            if (!Stamp(file, now) || !(now == e.stamp) || CatalogueLogPending(file)) confirmed = false;
        }
        if (!confirmed) {
            scanOne(i);
            if (outcome.stopped) break;
            continue;
        }
        observer.CatalogueOpened(i, path, e.rows);
        if (!hits.empty()) {
            outcome.hitCount += hits.size();
            observer.HitsFound(hits);
        }
        if (stopped) {
            outcome.stopped = true;
            break;
        }
        observer.RowsDone(e.rows);
        observer.CatalogueDone(i);
    }
    return outcome;
}

} // namespace vantaro
