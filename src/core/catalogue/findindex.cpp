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
#include <chrono>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <cstdlib>

namespace vantaro {

namespace {

// Bumped whenever the tables or the text the index holds change; another number means rebuild.
constexpr int kSchemaVersion = 7;

// How old a catalogue's time must be before its stamp is trusted to tell every later write.
constexpr std::int64_t kSettledNs = 2000000000LL;

// For each catalogue and each trigram of its rows' names (the name the search tests: a file's or
// folder's own name, a root's caption; three bytes, A-Z lowered, as one number), the rowids of
// the rows that hold it, delta-coded (`posts`), and how many they are (`grams`). Both are keyed
// by trigram first, so that a query, which looks up the same few trigrams in every catalogue,
// reads neighbouring pages. A catalogue's own trigrams are listed with it (`cats.grams`,
// delta-coded), so that its rows can be found again when it changes. A query takes the
// fragment's trigrams: a catalogue that lacks one of them is passed over unread; in the others
// the rows holding all of them are the candidates. The name each row is tested by is kept too
// (`names`, for names of three bytes or more: shorter ones hold no trigram), so that candidates
// whose name lacks the fragment are struck off without opening their catalogue; the rest are
// read back from the catalogue and tested whole.
const char* kSchema =
    "CREATE TABLE cats(id INTEGER PRIMARY KEY AUTOINCREMENT, path BLOB NOT NULL UNIQUE,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ino INTEGER NOT NULL, dev INTEGER NOT NULL,"
    " rows INTEGER NOT NULL, grams BLOB NOT NULL DEFAULT x'');"
    "CREATE TABLE grams(gram INTEGER NOT NULL, id INTEGER NOT NULL, n INTEGER NOT NULL, PRIMARY KEY(gram, id))"
    " WITHOUT ROWID;"
    "CREATE TABLE posts(gram INTEGER NOT NULL, id INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(gram, id))"
    " WITHOUT ROWID;"
    "CREATE TABLE names(id INTEGER NOT NULL, row INTEGER NOT NULL, name BLOB NOT NULL, PRIMARY KEY(id, row))"
    " WITHOUT ROWID;";

inline std::uint32_t Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The distinct trigrams of some bytes, A-Z lowered, in order of first appearance.
std::vector<std::uint32_t> Trigrams(std::string_view bytes) {
    std::vector<std::uint32_t> grams;
    for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
        const std::uint32_t g = Fold(bytes[i]) << 16 | Fold(bytes[i + 1]) << 8 | Fold(bytes[i + 2]);
        if (std::find(grams.begin(), grams.end(), g) == grams.end()) grams.push_back(g);
    }
    return grams;
}

void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

// Reads a posting list one rowid at a time, checking that its bytes are one.
class PostingReader {
public:
    explicit PostingReader(std::string_view data) : data_(data) {}
    bool AtEnd() const { return i_ == data_.size(); }
    // The next rowid; false when the bytes are not a posting list.
    bool Next(std::int64_t& row) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (i_ == data_.size() || shift > 63) return false;
            const unsigned char c = static_cast<unsigned char>(data_[i_++]);
            v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
            if (!(c & 0x80)) break;
        }
        if (!first_ && v == 0) return false; // rowids only rise
        first_ = false;
        last_ += v;
        if (last_ > static_cast<std::uint64_t>(INT64_MAX)) return false;
        row = static_cast<std::int64_t>(last_);
        return true;
    }

private:
    std::string_view data_;
    std::size_t i_ = 0;
    std::uint64_t last_ = 0;
    bool first_ = true;
};

// Rowids from a posting list; false when the bytes are not one.
bool ReadPosting(std::string_view data, std::vector<std::int64_t>& out) {
    out.clear();
    PostingReader list(data);
    std::int64_t row = 0;
    while (!list.AtEnd()) {
        if (!list.Next(row)) return false;
        out.push_back(row);
    }
    return true;
}

// Keeps those of `rows` (ascending) that the posting list holds. The list is read only as far as
// the last of them; false when the bytes read are not a posting list.
bool KeepPosted(std::string_view data, std::vector<std::int64_t>& rows) {
    std::size_t kept = 0, next = 0;
    PostingReader list(data);
    std::int64_t row = 0;
    while (next < rows.size() && !list.AtEnd()) {
        if (!list.Next(row)) return false;
        while (next < rows.size() && rows[next] < row) ++next;
        if (next < rows.size() && rows[next] == row) rows[kept++] = rows[next++];
    }
    rows.resize(kept);
    return true;
}

struct FileStamp {
    std::int64_t size = -1, mtime = 0, ino = 0, dev = 0;
    bool operator==(const FileStamp&) const = default;
};

// CatalogueLogPending opens the catalogue's folder and reads its journal's head. Usually neither
// log lies beside the catalogue, which two stats tell; a link's logs lie beside its target, so a
// link, or anything the stats cannot tell, gets the full look.
bool LogPending(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return CatalogueLogPending(file);
    for (const char* suffix : {"-wal", "-journal"})
        if (::stat((file + suffix).c_str(), &st) == 0 || errno != ENOENT) return CatalogueLogPending(file);
    return false;
}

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

// A catalogue whose entry is current, opened to read back its candidate rows. Its stamp and logs
// were looked at before and are looked at again after the rows are read, and any change sends it
// to the scan, so SQLite need not lock it or look for logs itself; its table was checked when it
// was indexed.
SqliteHandle OpenIndexedCatalogue(const std::string& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(CatalogueFileUri(file, "mode=ro&immutable=1").c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    SqliteHandle db(raw);
    return rc == SQLITE_OK ? std::move(db) : nullptr;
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
    // Each file once, as AddCatalogueLine keeps a list, without comparing every pair.
    std::unordered_set<std::string> seen;
    for (const auto& line : out) seen.insert(NormalizePath(line));
    for (const auto& folder : folders) {
        if (stop.load(std::memory_order_relaxed)) return;
        CollectCatalogueFolder(folder, stop, [](const std::string&) {}, [&](const std::string& path) {
            if (!isIndex(path) && seen.insert(NormalizePath(path)).second) out.push_back(path);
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
    const std::atomic<bool>* stop = nullptr; // read while a catalogue is indexed

    bool TryOpen(bool check) {
        knownLoaded = false;
        getPost.reset();
        getName.reset();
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
        for (const char* probe : {"SELECT id, path, size, mtime, ino, dev, rows, grams FROM cats LIMIT 1",
                                  "SELECT gram, id, n FROM grams LIMIT 1", "SELECT gram, id, data FROM posts LIMIT 1",
                                  "SELECT id, row, name FROM names LIMIT 1"}) {
            auto st = Prepare(db.get(), probe);
            if (!st) return false;
            const int step = sqlite3_step(st.get());
            if (step != SQLITE_ROW && step != SQLITE_DONE) return false;
        }
        if (check) {
            auto qc = Prepare(db.get(), "PRAGMA quick_check");
            if (!qc || sqlite3_step(qc.get()) != SQLITE_ROW || ColumnBytes(qc.get(), 0) != "ok") return false;
            qc.reset();
        }
        return true;
    }

    // Throws the index away; what it held is read from the catalogues again as they are asked for.
    bool Remake() {
        getPost.reset();
        getName.reset();
        db.reset();
        RemoveIndexFiles(file);
        rebuilt = true;
        if (TryOpen(false)) return true;
        db.reset();
        return false;
    }

    bool DropEntry(std::int64_t id) {
        auto list = Prepare(db.get(), "SELECT grams FROM cats WHERE id = ?1");
        auto del = Prepare(db.get(), "DELETE FROM cats WHERE id = ?1");
        auto gram = Prepare(db.get(), "DELETE FROM grams WHERE gram = ?1 AND id = ?2");
        auto post = Prepare(db.get(), "DELETE FROM posts WHERE gram = ?1 AND id = ?2");
        auto names = Prepare(db.get(), "DELETE FROM names WHERE id = ?1");
        if (!list || !del || !gram || !post || !names) return false;
        sqlite3_bind_int64(list.get(), 1, id);
        std::vector<std::int64_t> grams;
        const int rc = sqlite3_step(list.get());
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW || !ReadPosting(ColumnBytes(list.get(), 0), grams)) return false;
        for (const std::int64_t g : grams) {
            for (sqlite3_stmt* st : {gram.get(), post.get()}) {
                sqlite3_bind_int64(st, 1, g);
                sqlite3_bind_int64(st, 2, id);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
                sqlite3_reset(st);
            }
        }
        sqlite3_bind_int64(names.get(), 1, id);
        if (sqlite3_step(names.get()) != SQLITE_DONE) return false;
        sqlite3_bind_int64(del.get(), 1, id);
        return sqlite3_step(del.get()) == SQLITE_DONE;
    }

    // Indexes one catalogue anew under a new id. False with `indexFailed` when the index itself
    // failed; false alone when the catalogue is to be read directly this time.
    bool Index(const std::string& file, const std::string& key, const FileStamp& before, Entry& entry,
               bool& indexFailed) {
        SqliteHandle cat = OpenCatalogueReadOnly(file);
        if (!cat) return false;
        // Within a batch (Refresh) the catalogue is a savepoint of the batch's transaction.
        const bool inBatch = !sqlite3_get_autocommit(db.get());
        if (!Exec(db.get(), inBatch ? "SAVEPOINT one" : "BEGIN IMMEDIATE")) {
            // Another process writing the index for longer than the busy wait is no damage: this
            // catalogue is read directly this time.
            indexFailed = sqlite3_errcode(db.get()) != SQLITE_BUSY;
            return false;
        }
        auto fail = [&](bool ofIndex) {
            Exec(db.get(), inBatch ? "ROLLBACK TO one; RELEASE one" : "ROLLBACK");
            indexFailed = ofIndex;
            return false;
        };
        Exec(cat.get(), "BEGIN");
        auto old = Prepare(db.get(), "SELECT id FROM cats WHERE path = ?1");
        if (!old) return fail(true);
        sqlite3_bind_blob(old.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(old.get());
        if (rc == SQLITE_ROW && !DropEntry(sqlite3_column_int64(old.get(), 0)))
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
        recordedYoung = young;
        sqlite3_bind_int64(ins.get(), 2, young ? -1 : before.size);
        sqlite3_bind_int64(ins.get(), 3, before.mtime);
        sqlite3_bind_int64(ins.get(), 4, before.ino);
        sqlite3_bind_int64(ins.get(), 5, before.dev);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) return fail(true);
        const std::int64_t id = sqlite3_last_insert_rowid(db.get());
        if (id <= 0) return fail(true);
        auto rows = Prepare(cat.get(), "SELECT rowid, SAssocInd, PAssocInd, WholePath FROM Catalogue ORDER BY rowid");
        if (!rows) return fail(false);
        auto putName = Prepare(db.get(), "INSERT INTO names(id, row, name) VALUES(?1, ?2, ?3)");
        if (!putName) return fail(true);
        sqlite3_bind_int64(putName.get(), 1, id);
        std::string scratch;
        struct Posting {
            std::int64_t last = -1;
            std::int64_t n = 0;
            std::string data;
        };
        std::unordered_map<std::uint32_t, Posting> postings;
        std::int64_t count = 0;
        std::int64_t previous = -1;
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            if (count % 4096 == 0 && stop && stop->load(std::memory_order_relaxed)) return fail(false);
            const std::int64_t rowid = sqlite3_column_int64(rows.get(), 0);
            if (rowid <= previous || rowid < 0) return fail(false); // not a list we can code: read directly
            previous = rowid;
            TBatchRowView row;
            row.sAssocInd = sqlite3_column_int(rows.get(), 1);
            row.pAssocInd = sqlite3_column_int(rows.get(), 2);
            row.wholePath = ColumnBytes(rows.get(), 3);
            const std::string_view name = TBatchRowMatcher::RowName(row, scratch);
            if (name.size() >= 3) {
                sqlite3_bind_int64(putName.get(), 2, rowid);
                sqlite3_bind_blob(putName.get(), 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
                if (sqlite3_step(putName.get()) != SQLITE_DONE) return fail(true);
                sqlite3_reset(putName.get());
            }
            for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
                const std::uint32_t g = Fold(name[i]) << 16 | Fold(name[i + 1]) << 8 | Fold(name[i + 2]);
                Posting& p = postings[g];
                if (p.last == rowid) continue;
                PutVarint(p.data, static_cast<std::uint64_t>(rowid - (p.last < 0 ? 0 : p.last)));
                p.last = rowid;
                ++p.n;
            }
            ++count;
        }
        if (rc != SQLITE_DONE) return fail(false);
        rows.reset();
        cat.reset();
        // A catalogue written while it was read is not recorded; it is read directly instead.
        FileStamp after;
        if (!Stamp(file, after) || !(after == before) || LogPending(file)) return fail(false);

        auto putGram = Prepare(db.get(), "INSERT INTO grams(gram, id, n) VALUES(?1, ?2, ?3)");
        auto putPost = Prepare(db.get(), "INSERT INTO posts(gram, id, data) VALUES(?1, ?2, ?3)");
        if (!putGram || !putPost) return fail(true);
        std::vector<std::uint32_t> order;
        order.reserve(postings.size());
        for (const auto& kv : postings) order.push_back(kv.first);
        std::sort(order.begin(), order.end()); // in key order, each page of the b-trees is visited once
        std::string gramList;
        std::uint32_t lastGram = 0;
        for (const std::uint32_t g : order) {
            PutVarint(gramList, g - lastGram);
            lastGram = g;
            const Posting& p = postings[g];
            sqlite3_bind_int64(putGram.get(), 1, g);
            sqlite3_bind_int64(putGram.get(), 2, id);
            sqlite3_bind_int64(putGram.get(), 3, p.n);
            sqlite3_bind_int64(putPost.get(), 1, g);
            sqlite3_bind_int64(putPost.get(), 2, id);
            sqlite3_bind_blob(putPost.get(), 3, p.data.data(), static_cast<int>(p.data.size()), SQLITE_STATIC);
            if (sqlite3_step(putGram.get()) != SQLITE_DONE || sqlite3_step(putPost.get()) != SQLITE_DONE)
                return fail(true);
            sqlite3_reset(putGram.get());
            sqlite3_reset(putPost.get());
        }
        auto setRows = Prepare(db.get(), "UPDATE cats SET rows = ?1, grams = ?3 WHERE id = ?2");
        if (!setRows) return fail(true);
        sqlite3_bind_int64(setRows.get(), 1, count);
        sqlite3_bind_int64(setRows.get(), 2, id);
        sqlite3_bind_blob(setRows.get(), 3, gramList.data(), static_cast<int>(gramList.size()), SQLITE_STATIC);
        if (sqlite3_step(setRows.get()) != SQLITE_DONE || !Exec(db.get(), inBatch ? "RELEASE one" : "COMMIT"))
            return fail(true);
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
        if (!db || LogPending(file)) return entry;
        if (!LoadKnown()) {
            indexFailed = true;
            return entry;
        }
        // The file itself, by its device and inode, saves resolving the path to the entry's key.
        if (auto it = byInode.find({entry.stamp.dev, entry.stamp.ino});
            it != byInode.end() && it->second->stamp == entry.stamp) {
            entry.kind = Entry::Indexed;
            entry.id = it->second->id;
            entry.rows = it->second->rows;
            return entry;
        }
        const std::string key = CanonicalPath(file);
        if (auto it = known.find(key); it != known.end() && it->second.stamp == entry.stamp) {
            entry.kind = Entry::Indexed;
            entry.id = it->second.id;
            entry.rows = it->second.rows;
            return entry;
        }
        reindexed = true;
        Entry fresh;
        if (Index(file, key, entry.stamp, fresh, indexFailed)) {
            Entry& k = known[key];
            k = fresh;
            // As recorded: a young catalogue's size matches nothing, so it is indexed again next time.
            if (recordedYoung) k.stamp.size = -1;
            byInode[{k.stamp.dev, k.stamp.ino}] = &k;
            return fresh;
        }
        return entry;
    }

    // Every entry of the index by path, read once; kept in step with what this connection writes.
    // Also by the file's device and inode, pointing into `known` (its nodes stay put).
    std::unordered_map<std::string, Entry> known;
    struct InodeHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
            return std::hash<std::int64_t>()(k.first * 1000003 ^ k.second);
        }
    };
    std::unordered_map<std::pair<std::int64_t, std::int64_t>, Entry*, InodeHash> byInode;
    bool knownLoaded = false;
    bool recordedYoung = false; // the last Index recorded an unsettled stamp
    bool LoadKnown() {
        if (knownLoaded) return true;
        known.clear();
        byInode.clear();
        auto all = Prepare(db.get(), "SELECT path, id, size, mtime, ino, dev, rows FROM cats");
        if (!all) return false;
        int rc;
        while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
            Entry& e = known[std::string(ColumnBytes(all.get(), 0))];
            e.kind = Entry::Indexed;
            e.id = sqlite3_column_int64(all.get(), 1);
            e.stamp.size = sqlite3_column_int64(all.get(), 2);
            e.stamp.mtime = sqlite3_column_int64(all.get(), 3);
            e.stamp.ino = sqlite3_column_int64(all.get(), 4);
            e.stamp.dev = sqlite3_column_int64(all.get(), 5);
            e.rows = sqlite3_column_int64(all.get(), 6);
            byInode[{e.stamp.dev, e.stamp.ino}] = &e;
        }
        knownLoaded = rc == SQLITE_DONE;
        return knownLoaded;
    }

    // Drops the entries of catalogue files that are no longer there.
    std::size_t DropGone() {
        std::vector<std::int64_t> gone;
        {
            auto all = Prepare(db.get(), "SELECT id, path FROM cats");
            if (!all) return 0;
            FileStamp st;
            while (sqlite3_step(all.get()) == SQLITE_ROW) {
                if (!Stamp(std::string(ColumnBytes(all.get(), 1)), st)) gone.push_back(sqlite3_column_int64(all.get(), 0));
            }
        }
        if (gone.empty() || !Exec(db.get(), "BEGIN IMMEDIATE")) return 0;
        for (const std::int64_t id : gone) {
            if (!DropEntry(id)) {
                Exec(db.get(), "ROLLBACK");
                return 0;
            }
        }
        knownLoaded = false;
        return Exec(db.get(), "COMMIT") ? gone.size() : 0;
    }

    // For each catalogue entry, how many of its rows hold each of the trigrams (by position in
    // `grams`); an entry missing a trigram has no row that holds it.
    bool GramCounts(const std::vector<std::uint32_t>& grams,
                    std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::size_t>>>& out) {
        auto st = Prepare(db.get(), "SELECT id, n FROM grams WHERE gram = ?1");
        if (!st) return false;
        for (std::size_t k = 0; k < grams.size(); ++k) {
            sqlite3_bind_int64(st.get(), 1, grams[k]);
            int rc;
            while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
                out[sqlite3_column_int64(st.get(), 0)].emplace_back(sqlite3_column_int64(st.get(), 1), k);
            if (rc != SQLITE_DONE) return false;
            sqlite3_reset(st.get());
        }
        return true;
    }

    // Rows of one catalogue that hold every one of these trigrams (rarest first), in rowid order.
    bool Candidates(std::int64_t id, const std::vector<std::uint32_t>& grams, std::vector<std::int64_t>& out) {
        if (!getPost) getPost = Prepare(db.get(), "SELECT data FROM posts WHERE gram = ?2 AND id = ?1");
        if (!getPost) return false;
        out.clear();
        for (std::size_t k = 0; k < grams.size(); ++k) {
            sqlite3_bind_int64(getPost.get(), 1, id);
            sqlite3_bind_int64(getPost.get(), 2, grams[k]);
            const int rc = sqlite3_step(getPost.get());
            const bool ok = rc == SQLITE_ROW && (k == 0 ? ReadPosting(ColumnBytes(getPost.get(), 0), out)
                                                        : KeepPosted(ColumnBytes(getPost.get(), 0), out));
            sqlite3_reset(getPost.get());
            if (!ok) return false;
            if (out.empty()) break; // rarest first: the rest cannot bring any back
        }
        return true;
    }
    StatementHandle getPost;

    // Strikes off the candidates of catalogue `id` whose name, as the index keeps it, lacks the
    // (lowered) fragment. A candidate whose name cannot be read is kept: its catalogue decides.
    void KeepNamed(std::int64_t id, std::string_view fragment, std::vector<std::int64_t>& rows) {
        if (!getName) getName = Prepare(db.get(), "SELECT name FROM names WHERE id = ?1 AND row = ?2");
        if (!getName) return;
        std::size_t kept = 0;
        for (const std::int64_t row : rows) {
            sqlite3_bind_int64(getName.get(), 1, id);
            sqlite3_bind_int64(getName.get(), 2, row);
            const bool lacks = sqlite3_step(getName.get()) == SQLITE_ROW &&
                               ColumnBytes(getName.get(), 0).find(fragment) == std::string_view::npos;
            sqlite3_reset(getName.get());
            if (!lacks) rows[kept++] = row;
        }
        rows.resize(kept);
    }
    StatementHandle getName;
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
    impl_->getPost.reset();
    impl_->getName.reset();
    impl_->db.reset();
    return false;
}

TFindIndexStats TFindIndex::Refresh(const std::vector<std::string>& catalogues, const std::atomic<bool>& stop,
                                    TFindIndexObserver* observer) {
    TFindIndexStats stats;
    Impl& d = *impl_;
    d.stop = &stop;
    d.knownLoaded = false; // other processes may have written since
    if (d.db) stats.dropped = d.DropGone();
    // Catalogues are indexed in batches, one transaction each: a catalogue's lists go to many
    // places of the b-trees, and one commit writes each page out once for the whole batch. A
    // batch is kept short, as another process that wants to write waits for it.
    using Clock = std::chrono::steady_clock;
    constexpr std::size_t kBatchCatalogues = 32;
    constexpr auto kBatchTime = std::chrono::milliseconds(300);
    bool batch = false;
    std::size_t batched = 0;
    Clock::time_point batchStart;
    std::size_t batchFirst = 0;
    TFindIndexStats atBatch;
    auto endBatch = [&] {
        batch = false;
        if (!d.db || sqlite3_get_autocommit(d.db.get())) return true;
        if (Exec(d.db.get(), "COMMIT")) return true;
        Exec(d.db.get(), "ROLLBACK");
        d.knownLoaded = false;
        return false;
    };
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stop.load(std::memory_order_relaxed)) break;
        if (d.db && !batch) {
            batch = Exec(d.db.get(), "BEGIN IMMEDIATE");
            batched = 0;
            batchStart = Clock::now();
            batchFirst = i;
            atBatch = stats;
        }
        if (observer) observer->Indexing(i, catalogues.size(), catalogues[i]);
        bool reindexed = false, failed = false;
        const Entry e = d.Resolve(catalogues[i], reindexed, failed);
        if (!failed && e.kind == Entry::Indexed) ++(reindexed ? stats.indexed : stats.current);
        else if (!failed && e.kind == Entry::Direct) ++stats.direct;
        if (!failed && batch && (++batched >= kBatchCatalogues || Clock::now() - batchStart >= kBatchTime))
            failed = !endBatch();
        if (failed) {
            // What the batch holds so far is kept when the index goes on without being made anew.
            endBatch();
            if (stats.rebuilt || !d.Remake()) continue;
            // Again from the first catalogue of the lost batch, into the fresh index.
            stats = atBatch;
            stats.rebuilt = true;
            i = batchFirst - 1;
            continue;
        }
    }
    if (batch && !endBatch() && !stats.rebuilt && d.Remake()) {
        // The last batch did not reach the file: its catalogues are indexed when next asked for.
        stats.rebuilt = true;
    }
    if (d.rebuilt) stats.rebuilt = true;
    return stats;
}

namespace {

// The caller's stop and the hit limit, as the one flag the reading routines take.
struct Stopper {
    const std::atomic<bool>& outer;
    std::atomic<bool> inner{false};
    bool Now() {
        if (outer.load(std::memory_order_relaxed)) inner.store(true, std::memory_order_relaxed);
        return inner.load(std::memory_order_relaxed);
    }
};

// Passes a search's reports on, those of a one-line scan as those of line `line` of the whole
// list, and ends the search once the limit is reached.
class Forwarder : public TBatchSearchObserver {
public:
    Forwarder(TBatchSearchObserver& to, Stopper& stopper, std::size_t limit)
        : to_(to), stopper_(stopper), limit_(limit) {}
    std::size_t line = 0;
    std::size_t hits = 0;

    void CatalogueOpened(std::size_t, const std::string& path, std::int64_t rows) override {
        to_.CatalogueOpened(line, path, rows);
    }
    bool WantsRowCount() const override { return to_.WantsRowCount(); }
    void RowsDone(std::int64_t rows) override {
        stopper_.Now();
        to_.RowsDone(rows);
    }
    void HitsFound(std::vector<TBatchHit>& batch) override {
        if (limit_ && hits + batch.size() >= limit_) {
            batch.resize(limit_ - hits);
            stopper_.inner.store(true, std::memory_order_relaxed);
        }
        if (batch.empty()) return;
        hits += batch.size();
        to_.HitsFound(batch);
    }
    void CatalogueDone(std::size_t) override { to_.CatalogueDone(line); }
    bool Full() const { return limit_ && hits >= limit_; }

private:
    TBatchSearchObserver& to_;
    Stopper& stopper_;
    std::size_t limit_;
};

} // namespace

TBatchSearchOutcome TFindIndex::Search(const std::vector<std::string>& catalogues,
                                       const TBatchSearchCriteria& criteria, const std::atomic<bool>& stop,
                                       TBatchSearchObserver& observer, TFindIndexStats* stats, std::size_t limit) {
    Impl& d = *impl_;
    TBatchSearchOutcome outcome;
    TFindIndexStats local;
    TFindIndexStats& st = stats ? *stats : local;
    const std::string fragment = LowerAscii(TrimControl(criteria.nameText));
    Stopper stopper{stop};
    d.stop = &stop; // a catalogue indexed on the way stops as soon as the caller says so
    d.knownLoaded = false; // other processes may have written since
    Forwarder forward(observer, stopper, limit);
    auto finish = [&] {
        outcome.hitCount = forward.hits;
        outcome.stopped = stop.load(std::memory_order_relaxed);
        d.stop = nullptr;
        return outcome;
    };

    auto scanOne = [&](std::size_t i) {
        forward.line = i;
        auto one = SearchCatalogues({{catalogues[i], true}}, criteria, stopper.inner, forward);
        for (auto& f : one.failures) outcome.failures.push_back(std::move(f));
        ++st.direct;
    };

    // Too short for trigrams, or no name to look for: the scan answers.
    if (!criteria.searchName || fragment.size() < kFindIndexMinFragment || !d.db) {
        for (std::size_t i = 0; i < catalogues.size() && !stopper.Now(); ++i) scanOne(i);
        return finish();
    }

    // Every catalogue's entry brought up to date before anything is answered from the index.
    std::vector<Entry> entries(catalogues.size());
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stopper.Now()) return finish();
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
            d.getPost.reset();
            d.getName.reset();
            d.db.reset();
        }
        if (entries[i].kind == Entry::Indexed) ++(reindexed ? st.indexed : st.current);
        if (!d.db && entries[i].kind == Entry::Gone) {
            FileStamp s;
            if (Stamp(CatalogueFileFor(catalogues[i]), s)) entries[i].kind = Entry::Direct;
        }
    }

    const std::vector<std::uint32_t> grams = Trigrams(fragment);
    std::unordered_map<std::int64_t, std::vector<std::pair<std::int64_t, std::size_t>>> counts;
    const TBatchRowMatcher matcher(criteria);
    bool broken = !d.db || !d.GramCounts(grams, counts);
    std::vector<std::int64_t> candidates;
    std::vector<TBatchHit> hits;
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        if (stopper.Now()) break;
        const Entry& e = entries[i];
        if (e.kind == Entry::Gone) continue;
        candidates.clear();
        if (e.kind == Entry::Direct || broken) {
            scanOne(i);
            continue;
        }
        // A catalogue that lacks one of the trigrams has no candidate; in the others the rows holding
        // every trigram are, rarest first. Where most rows are candidates, reading the catalogue in order beats
        // looking each one up.
        auto& have = counts[e.id];
        if (have.size() == grams.size()) {
            std::sort(have.begin(), have.end());
            if (have.front().first > 64 && have.front().first * 8 > e.rows) {
                scanOne(i);
                continue;
            }
            std::vector<std::uint32_t> rarest;
            for (const auto& [n, k] : have) rarest.push_back(grams[k]);
            if (!d.Candidates(e.id, rarest, candidates)) {
                broken = true; // made anew once the answer is given
                scanOne(i);
                continue;
            }
        }
        const std::string& path = catalogues[i];
        const std::string file = CatalogueFileFor(path);
        hits.clear();
        bool confirmed = true;
        // Most catalogues then have no candidate left and are not opened at all.
        if (!candidates.empty()) d.KeepNamed(e.id, fragment, candidates);
        if (!candidates.empty()) {
            SqliteHandle cat = OpenIndexedCatalogue(file);
            auto get = cat ? Prepare(cat.get(), "SELECT SAssocInd, PAssocInd, WholePath, FileSizeCalculate, "
                                                "FileSizeShow FROM Catalogue WHERE rowid = ?1")
                           : nullptr;
            if (!get) confirmed = false;
            if (confirmed) Exec(cat.get(), "BEGIN");
            for (std::size_t k = 0; confirmed && k < candidates.size(); ++k) {
                if (k % 256 == 0 && stopper.Now()) break;
                sqlite3_bind_int64(get.get(), 1, candidates[k]);
                if (sqlite3_step(get.get()) != SQLITE_ROW) {
                    confirmed = false; // the row has gone: the catalogue changed under us
                    break;
                }
                TBatchRowView row;
                row.sAssocInd = sqlite3_column_int(get.get(), 0);
                row.pAssocInd = sqlite3_column_int(get.get(), 1);
                row.wholePath = ColumnBytes(get.get(), 2);
                row.sizeCalculate = ColumnBytes(get.get(), 3);
                if (matcher.Matches(row)) {
                    hits.push_back(MakeBatchHit(path, row, ColumnBytes(get.get(), 4)));
                    if (limit && forward.hits + hits.size() >= limit) break; // enough
                }
                sqlite3_reset(get.get());
            }
            get.reset();
            cat.reset();
            FileStamp now;
            if (!Stamp(file, now) || !(now == e.stamp) || LogPending(file)) confirmed = false;
        }
        if (!confirmed) {
            if (!stopper.Now()) scanOne(i);
            continue;
        }
        forward.line = i;
        observer.CatalogueOpened(i, path, e.rows);
        if (!hits.empty()) forward.HitsFound(hits);
        if (stopper.Now()) break;
        observer.RowsDone(e.rows);
        observer.CatalogueDone(i);
    }
    if (broken && d.db && d.Remake()) st.rebuilt = true;
    return finish();
}

} // namespace vantaro
