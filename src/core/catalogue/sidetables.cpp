/*
 * Keeps two optional side tables keyed by the Catalogue table's rowid: file modification times,
 * and file sizes with 16-byte hashes. TSideWriter creates each table on first use and writes times
 * in groups of kGroup rows per statement. Reads join them to the catalogue scan: each TSideCursor
 * steps an ordered query forward to the rowid asked for, so At finds rows only when rowids are
 * asked in rising order. Clear, prune and copy helpers drop a side table whose statement fails
 * instead of failing the whole operation. Write errors throw CatalogueError, while read errors end
 * up in a problem text.
 */
#include "core/catalogue/sidetables.h"

#include "core/common/paths.h"

#include <sqlite3.h>

#include <cstring>

namespace vantaro {

const char* const kTimesTableSql = "CREATE TABLE CatalogueTimes (RowId INTEGER PRIMARY KEY, MTimeNs INTEGER)";
const char* const kHashesTableSql =
    "CREATE TABLE CatalogueHashes (RowId INTEGER PRIMARY KEY, Size INTEGER, Hash BLOB)";
const char* const kRootFolderTableSql =
    "CREATE TABLE CatalogueRootFolder (SAssocInd INTEGER PRIMARY KEY, Folder BLOB)";

namespace {

// Only these two are cleared, pruned or copied; the root-folder table is not keyed by catalogue
// rowid.
const char* const kSideTables[] = {"CatalogueTimes", "CatalogueHashes"};

[[noreturn]] void Throw(sqlite3* db, int rc) {
    throw CatalogueError(rc, std::string("无法写入光盘目录的附加数据：") + sqlite3_errmsg(db));
}

// A failed prepare reads as "no such table".
bool TableExists(sqlite3* db, const char* name) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1", -1, &raw, nullptr) !=
        SQLITE_OK)
        return false;
    StatementHandle st(raw);
    sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(raw) == SQLITE_ROW;
}

// Runs `sql` on one side table inside a savepoint; when it fails the table is dropped instead.
void OnSideTable(sqlite3* db, const char* table, const std::string& sql) {
    // A missing table is left missing. The savepoint lets a failed statement be undone before the
    // table is dropped, and only a failed drop throws.
    if (!TableExists(db, table)) return;
    sqlite3_exec(db, "SAVEPOINT side", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "RELEASE side", nullptr, nullptr, nullptr);
        return;
    }
    sqlite3_exec(db, "ROLLBACK TO side", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "RELEASE side", nullptr, nullptr, nullptr);
    const std::string drop = std::string("DROP TABLE ") + table;
    if (const int rc = sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) Throw(db, rc);
}

void MakeTable(sqlite3* db, const char* name, const char* sql) {
    if (TableExists(db, name)) return;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) Throw(db, rc);
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    // The statements are kept for the writer's lifetime and reused for every row, hence the
    // persistent hint.
    if (const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr); rc != SQLITE_OK)
        Throw(db, rc);
    return st;
}

void Step(sqlite3* db, sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    // The reset comes before the check so the statement can be bound and stepped again even after
    // this throws.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) Throw(db, rc);
}

// A hash counts only if it is a blob of exactly 16 bytes next to an integer size; otherwise
// `hasHash` stays false.
void ReadHash(sqlite3_stmt* st, TSideRow& side) {
    if (!st || sqlite3_column_type(st, 2) != SQLITE_BLOB || sqlite3_column_bytes(st, 2) != 16 ||
        sqlite3_column_type(st, 1) != SQLITE_INTEGER)
        return;
    side.hasHash = true;
    side.hashSize = sqlite3_column_int64(st, 1);
    std::memcpy(side.hash.data(), sqlite3_column_blob(st, 2), 16);
}


} // namespace

// Two lowercase hex digits per byte, high nibble first: byte 0xA7 gives "a7", and a 16-byte hash
// gives 32 characters.
std::string HashText(const TFileHash& hash) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : hash) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// With no table, `exists_` stays false and there is no statement, so At always returns null. Next
// primes the cursor on the first row.
TSideCursor::TSideCursor(sqlite3* db, const char* table, const char* sql, std::string& problem) : problem_(problem) {
    if (!TableExists(db, table)) return;
    exists_ = true;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        return;
    }
    st_.reset(raw);
    db_ = db;
    Next();
}

// Steps forward past smaller rowids and never back. A rowid that has no side row returns null but
// keeps the cursor on the next larger one.
sqlite3_stmt* TSideCursor::At(std::int64_t rowid) {
    while (st_ && current_ < rowid) Next();
    return st_ && current_ == rowid ? st_.get() : nullptr;
}

std::int64_t TSideCursor::Time(sqlite3_stmt* st) {
    if (!st || sqlite3_column_type(st, 1) != SQLITE_INTEGER) return kNoTime;
    return sqlite3_column_int64(st, 1);
}

void TSideCursor::Next() {
    const int rc = sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(st_.get(), 0);
        // Out of order only when the table is damaged.
        if (id > current_ || first_) {
            first_ = false;
            current_ = id;
            return;
        }
        Fail("rowid out of order");
        return;
    }
    if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(db_));
    // At the end, or on an error, the statement is released, so every later At returns null.
    st_.reset();
}

void TSideCursor::Fail(const std::string& why) {
    // The two cursors of one scan share `problem`, and only the first cause is kept.
    if (problem_.empty()) problem_ = why;
    st_.reset();
}

// Finalizing a null statement does nothing, so a writer that never made its tables is torn down
// the same way.
TSideWriter::~TSideWriter() {
    try {
        Flush();
    } catch (const CatalogueError&) {
        // Times that could not be written are times not recorded; the rows stand.
    }
    sqlite3_finalize(oneTime_);
    sqlite3_finalize(time_);
    sqlite3_finalize(hash_);
}

void TSideWriter::Time(std::int64_t rowid, std::int64_t mtimeNs) {
    if (mtimeNs == kNoTime) return;
    times_.emplace_back(rowid, mtimeNs);
    // Time flushes as soon as the buffer holds kGroup rows, so a buffer never holds more than
    // kGroup.
    if (times_.size() >= static_cast<size_t>(kGroup)) Flush();
}

void TSideWriter::Flush() {
    if (times_.empty()) return;
    if (!timesMade_) {
        MakeTable(db_, "CatalogueTimes", kTimesTableSql);
        timesMade_ = true;
        std::string sql = "INSERT OR REPLACE INTO CatalogueTimes (RowId, MTimeNs) VALUES (?, ?)";
        // One statement with kGroup value pairs, parameters 1 to 2·kGroup.
        for (int i = 1; i < kGroup; ++i) sql += ", (?, ?)";
        time_ = Prepare(db_, sql.c_str());
        oneTime_ = Prepare(db_, "INSERT OR REPLACE INTO CatalogueTimes (RowId, MTimeNs) VALUES (?1, ?2)");
    }
    // A whole group in one statement: per row, the statement's own cost would match the row's.
    const std::vector<std::pair<std::int64_t, std::int64_t>> group = std::move(times_);
    // A failing Step throws with the group already taken out of `times_`, so that group is not
    // tried again.
    times_.clear();
    size_t at = 0;
    // A full group uses the multi-row statement. A shorter remainder, as left for Finish or the
    // destructor, goes row by row through `oneTime_`.
    if (group.size() == static_cast<size_t>(kGroup)) {
        for (int i = 0; i < kGroup; ++i) {
            sqlite3_bind_int64(time_, 2 * i + 1, group[static_cast<size_t>(i)].first);
            sqlite3_bind_int64(time_, 2 * i + 2, group[static_cast<size_t>(i)].second);
        }
        Step(db_, time_);
        at = group.size();
    }
    for (; at < group.size(); ++at) {
        sqlite3_bind_int64(oneTime_, 1, group[at].first);
        sqlite3_bind_int64(oneTime_, 2, group[at].second);
        Step(db_, oneTime_);
    }
}

void TSideWriter::Hash(std::int64_t rowid, std::int64_t size, const TFileHash& hash) {
    if (!hashesMade_) {
        MakeTable(db_, "CatalogueHashes", kHashesTableSql);
        hashesMade_ = true;
        hash_ = Prepare(db_, "INSERT OR REPLACE INTO CatalogueHashes (RowId, Size, Hash) VALUES (?1, ?2, ?3)");
    }
    sqlite3_bind_int64(hash_, 1, rowid);
    sqlite3_bind_int64(hash_, 2, size);
    // SQLITE_STATIC means SQLite does not copy the hash, so `hash` must outlive the Step that
    // follows.
    sqlite3_bind_blob(hash_, 3, hash.data(), 16, SQLITE_STATIC);
    Step(db_, hash_);
}

void ClearSideTables(sqlite3* db) {
    // Empties both side tables; a table whose DELETE fails is dropped.
    for (const char* t : kSideTables) OnSideTable(db, t, std::string("DELETE FROM ") + t);
}

void DropOrphanSideRows(sqlite3* db) {
    for (const char* t : kSideTables)
        OnSideTable(db, t, std::string("DELETE FROM main.") + t + " WHERE RowId NOT IN (SELECT rowid FROM main.Catalogue)");
}

void CopySideRows(sqlite3* db, const char* from, std::int64_t base) {
    const std::string f(from);
    // The incoming rows were only ever appended: their rowids run from 1 without a gap.
    sqlite3_stmt* raw = nullptr;
    // This reads 1 when the rowids are exactly 1..count. For example, 5 rows with max 5 pass;
    // after deleting row 3, count 4 against max 5 fails, and nothing is copied. An empty table
    // passes, since 0 = 0.
    const std::string check = "SELECT count(*) = coalesce(max(rowid), 0) FROM " + f + ".Catalogue";
    bool dense = false;
    if (sqlite3_prepare_v2(db, check.c_str(), -1, &raw, nullptr) == SQLITE_OK) {
        StatementHandle st(raw);
        dense = sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) == 1;
    }
    if (!dense) return;
    const std::string shift = std::to_string(base);
    const std::pair<const char*, const char*> tables[] = {{"CatalogueTimes", kTimesTableSql},
                                                          {"CatalogueHashes", kHashesTableSql}};
    for (const auto& [name, sql] : tables) {
        sqlite3_stmt* probe = nullptr;
        // Tests whether the attached schema `from` has the side table; if not, there is nothing to
        // copy.
        const std::string has = "SELECT 1 FROM " + f + ".sqlite_master WHERE type='table' AND name='" + name + "'";
        bool there = false;
        if (sqlite3_prepare_v2(db, has.c_str(), -1, &probe, nullptr) == SQLITE_OK) {
            StatementHandle st(probe);
            there = sqlite3_step(probe) == SQLITE_ROW;
        }
        if (!there) continue;
        MakeTable(db, name, sql);
        const std::string cols = std::string(name) == "CatalogueTimes" ? "MTimeNs" : "Size, Hash";
        // Each incoming RowId is moved up by `base`: with base 100, incoming row 3 becomes row
        // 103.
        OnSideTable(db, name,
                    std::string("INSERT OR REPLACE INTO main.") + name + " (RowId, " + cols + ") SELECT RowId + " +
                        shift + ", " + cols + " FROM " + f + "." + name + " ORDER BY RowId");
    }
}

std::int64_t LastRowid(const TCatalogueStore& store) {
    sqlite3* db = store.Connection();
    sqlite3_stmt* raw = nullptr;
    if (!db || sqlite3_prepare_v2(db, "SELECT coalesce(max(rowid), 0) FROM Catalogue", -1, &raw, nullptr) != SQLITE_OK)
        return 0;
    StatementHandle st(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int64(raw, 0) : 0;
}

TSideInfo SideTablesOf(const TCatalogueStore& store) {
    sqlite3* db = store.Connection();
    // The default TSideInfo is returned when the store has no open connection.
    if (!db) return {};
    return {TableExists(db, "CatalogueTimes"), TableExists(db, "CatalogueHashes")};
}

void ScanWithSideRows(const TCatalogueStore& store, const TSideVisitor& visit, std::string& problem) {
    sqlite3* db = store.Connection();
    std::string why;
    TSideCursor times(db, "CatalogueTimes", "SELECT RowId, MTimeNs FROM CatalogueTimes ORDER BY RowId", why);
    TSideCursor hashes(db, "CatalogueHashes", "SELECT RowId, Size, Hash FROM CatalogueHashes ORDER BY RowId", why);
    TSideRow side;
    store.ScanNumbered(false, [&](std::int64_t rowid, const CatalogueRow& row) {
        side = TSideRow{};
        side.rowid = rowid;
        side.mtimeNs = TSideCursor::Time(times.At(rowid));
        // Hashes are looked up only for file rows; the hash rows of other rows are skipped by a
        // later At.
        if (row.IsFile()) ReadHash(hashes.At(rowid), side);
        return visit(row, side);
    });
    // `problem` is written only when one of the cursors failed.
    if (!why.empty()) problem = SideProblemText(store.FilePath(), why);
}

bool EachTimeRowUnder(const TCatalogueStore& store, const char* sql, std::int32_t parent,
                      const std::function<void(sqlite3_stmt*)>& row, std::string& problem) {
    sqlite3* db = store.Connection();
    // False when there is no times table, so callers cannot tell a missing table from a failed
    // read by the result alone.
    if (!db || !TableExists(db, "CatalogueTimes")) return false;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        problem = SideProblemText(store.FilePath(), sqlite3_errmsg(db));
        return false;
    }
    StatementHandle st(raw);
    sqlite3_bind_int(raw, 1, parent);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
    if (rc == SQLITE_DONE) return true;
    problem = SideProblemText(store.FilePath(), sqlite3_errmsg(db));
    return false;
}

std::vector<std::int64_t> FileTimesOf(const TCatalogueStore& store, std::int32_t parent, std::string& problem) {
    std::vector<std::int64_t> out;
    const char* sql = "SELECT c.rowid, t.MTimeNs FROM Catalogue AS c INDEXED BY CatalogueParent LEFT JOIN "
                      "CatalogueTimes AS t ON t.RowId = c.rowid WHERE c.PAssocInd = ?1 AND c.SAssocInd = -1 "
                      "ORDER BY c.rowid";
    const bool read = EachTimeRowUnder(store, sql, parent, [&](sqlite3_stmt* row) {
        // The LEFT JOIN yields one value per selected Catalogue row in rowid order, with kNoTime
        // where no time row exists.
        out.push_back(sqlite3_column_type(row, 1) == SQLITE_INTEGER ? sqlite3_column_int64(row, 1) : kNoTime);
    }, problem);
    // On any failure the partly filled list is emptied, so callers get all the times or none.
    if (!read) out.clear();
    return out;
}

std::string SideProblemText(const std::string& file, const std::string& why) {
    return "光盘目录" + QuotedPath(file) + "的附加数据（修改时间、校验和）无法读取，只用目录本身的数据：" + why;
}

} // namespace vantaro
