#pragma once
// What a catalogue records beyond its five fields, kept in tables of its own keyed to the row's
// rowid: the modification time of every file and folder, and the content checksum of files.
// The catalogue table never changes for them; readers that do not know them read the rows as
// before, and whatever goes wrong with them never stops the rows from being read: every read here
// fails soft, leaving no time or no checksum and a problem text to show.
#include "core/catalogue/cataloguestore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vantaro {

// A modification time in nanoseconds since the epoch; kNoTime when none is recorded.
constexpr std::int64_t kNoTime = INT64_MIN;

// XXH3-128 in its canonical (big-endian) bytes, as `xxhsum -H2` prints them.
using TFileHash = std::array<unsigned char, 16>;
std::string HashText(const TFileHash& hash); // 32 lower-case hex digits

// The side tables as the store writes them (the page reader takes exactly these).
extern const char* const kTimesTableSql;
extern const char* const kHashesTableSql;
extern const char* const kRootFolderTableSql; // the folder of a root with nothing below it

// Writes side rows on the store's own connection, inside whatever transaction it has open, so a
// row and its side rows are committed together. One writer per connection and thread.
class TSideWriter {
public:
    explicit TSideWriter(sqlite3* db) : db_(db) {}
    ~TSideWriter();
    TSideWriter(const TSideWriter&) = delete;
    TSideWriter& operator=(const TSideWriter&) = delete;

    // Times are written in groups (one statement for many rows): Flush before the caller's
    // transaction ends if they must be in it; the destructor writes what is left, errors dropped.
    void Time(std::int64_t rowid, std::int64_t mtimeNs);
    void Flush();
    // `size` is the size the checksum was taken at, so a checksum never vouches for other bytes.
    void Hash(std::int64_t rowid, std::int64_t size, const TFileHash& hash);

private:
    sqlite3* db_;
    static constexpr int kGroup = 64;
    sqlite3_stmt* time_ = nullptr; // kGroup rows at once
    sqlite3_stmt* oneTime_ = nullptr;
    std::vector<std::pair<std::int64_t, std::int64_t>> times_;
    sqlite3_stmt* hash_ = nullptr;
    bool timesMade_ = false;
    bool hashesMade_ = false;
};

// Side rows of rows that are gone are dropped with them; on a side table that cannot be changed
// the side table itself goes, so stale times or checksums never attach to other rows. Run inside
// the caller's transaction; throws CatalogueError only when even that fails.
void ClearSideTables(sqlite3* db);
void DropOrphanSideRows(sqlite3* db);
// Copies the side rows of the attached database `from` (rows appended in order from rowid 1) to
// the rows it was copied to, which start at rowid base + 1.
void CopySideRows(sqlite3* db, const char* from, std::int64_t base);

// The highest rowid of the catalogue's rows, 0 when it has none.
std::int64_t LastRowid(const TCatalogueStore& store);

// Which side tables a catalogue holds.
struct TSideInfo {
    bool times = false;
    bool hashes = false;
};
TSideInfo SideTablesOf(const TCatalogueStore& store);

// A row with what the side tables say of it.
struct TSideRow {
    std::int64_t rowid = 0;
    std::int64_t mtimeNs = kNoTime;
    bool hasHash = false;
    std::int64_t hashSize = -1;
    TFileHash hash{};
};

// Every row of the catalogue in storage order with its side rows. Rows always come whole; when
// a side table cannot be read (damaged, other columns), its values are left out from there on
// and `problem` says so (empty when all was read). Stops when visit returns false.
using TSideVisitor = std::function<bool(const CatalogueRow&, const TSideRow&)>;
void ScanWithSideRows(const TCatalogueStore& store, const TSideVisitor& visit, std::string& problem);

// One side table read in rowid order beside a scan of the rows (column 0 the RowId); gives up
// quietly at the first failure, the reason in `problem`.
class TSideCursor {
public:
    TSideCursor(sqlite3* db, const char* table, const char* sql, std::string& problem);
    // The side row of rowid (rowids asked for in increasing order), or null.
    sqlite3_stmt* At(std::int64_t rowid);
    bool Exists() const { return exists_; }
    // Column 1 of a side row as a time; kNoTime for none.
    static std::int64_t Time(sqlite3_stmt* st);

private:
    void Next();
    void Fail(const std::string& why);

    std::string& problem_;
    sqlite3* db_ = nullptr;
    StatementHandle st_;
    std::int64_t current_ = INT64_MIN;
    bool first_ = true;
    bool exists_ = false;
};

// The modification times of the file rows under parent, in the order FilesOf gives the rows;
// empty (with problem set, unless the catalogue simply has none) when they cannot be read.
// Steps sql (the parent bound as ?1) over a catalogue with times; false, with *problem said when
// the side table could not be read, also when it is missing.
bool EachTimeRowUnder(const TCatalogueStore& store, const char* sql, std::int32_t parent,
                      const std::function<void(sqlite3_stmt*)>& row, std::string& problem);
std::vector<std::int64_t> FileTimesOf(const TCatalogueStore& store, std::int32_t parent, std::string& problem);

// The message for a side table that could not be read.
std::string SideProblemText(const std::string& file, const std::string& why);

} // namespace vantaro
