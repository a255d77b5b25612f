#pragma once
// One catalogue = one SQLite file with one table of five fields, rows kept in rowid (append) order.
// A store object is one connection: use it on one thread only.
#include "core/catalogue/cataloguefile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantaro {

// Index of a row with no own index (files) or no parent (the root).
constexpr int32_t kNoAssocInd = -1;

struct CatalogueRow {
    int32_t SAssocInd = kNoAssocInd; // own index of a root or folder row; -1 on files
    int32_t PAssocInd = kNoAssocInd; // index of the containing row; -1 on the root
    std::string WholePath;           // root: caption; folders and files: the full path
    std::string FileSizeShow;        // files only: display text of the size
    std::string FileSizeCalculate;   // files only: the size in plain digits

    bool IsFile() const { return SAssocInd == kNoAssocInd; }
    bool operator==(const CatalogueRow&) const = default;
};

// Failure of the store; code() is SQLite's result code (or 0 when the file is not a catalogue).
class CatalogueError : public std::runtime_error {
public:
    CatalogueError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};


// The file that holds the catalogue named by path: the path itself when its extension is ".db",
// otherwise the same folder and name with the extension replaced by (or given) ".db".
// With exact names switched on (the command line), a path that names an existing file is that file.
std::string CatalogueFileFor(std::string_view path);
void SetExactCatalogueNames(bool exact);

// Whether the catalogue file and its folder can both be written (SQLite needs the folder for its logs).
bool CatalogueWritable(const std::string& file);

// Whether a write-ahead log or rollback journal beside the file holds changes the file itself
// does not have yet (an import killed midway): such a file must be read with its log.
bool CatalogueLogPending(const std::string& file);

// SQLITE_OK when the database holds our table (five fields, by name, in order), SQLITE_NOTFOUND when
// it has no such table, SQLITE_MISMATCH when the table has other fields, else SQLite's error code
// (its message in sqlite3_errmsg). CatalogueTableMessage words each.
int CheckCatalogueTable(sqlite3* db);

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* st) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class TCatalogueStore {
public:
    enum class Access {
        ReadWrite, // fails when the file or its folder cannot be written
        ReadOnly,  // never writes and never creates a file beside the catalogue
        Auto       // read-write when possible, else read-only
    };

    // Rows are committed after this many appends (and always at Commit, Close and destruction).
    static constexpr int kBatchRows = 512;

    TCatalogueStore();
    ~TCatalogueStore();
    TCatalogueStore(TCatalogueStore&&) noexcept;
    TCatalogueStore& operator=(TCatalogueStore&&) noexcept;

    // Uses the catalogue at path unchanged when its file exists (it must be a catalogue),
    // otherwise creates an empty one; then opens it read-write.
    static TCatalogueStore Prepare(std::string_view path);
    // Opens an existing catalogue. Throws CatalogueError for a missing file or one that is not a catalogue.
    static TCatalogueStore Open(std::string_view path, Access access = Access::Auto);

    bool IsOpen() const { return db_ != nullptr; }
    bool IsReadOnly() const { return readOnly_; }
    const std::string& FilePath() const { return file_; }
    // The file named in error messages, when that is not FilePath (a temporary file written in
    // place of the user's).
    void NameInMessages(std::string name) { shownName_ = std::move(name); }

    // Appends at the end; the row is committed with its batch.
    void Append(const CatalogueRow& row);
    // The same, then `also` with the new row's rowid, in the same transaction (for side rows).
    void Append(const CatalogueRow& row, const std::function<void(int64_t rowid)>& also);
    // The connection, for the side tables kept beside the rows; null when closed.
    sqlite3* Connection() const { return db_.get(); }
    void Commit();
    // Deletes every row (and their side rows); the file and its table stay.
    void Clear();
    // Commits what is pending and closes; the object may be opened again by assignment.
    void Close();

    // Calls visit for each row in storage order until it returns false.
    using Visitor = std::function<bool(const CatalogueRow&)>;
    void Scan(const Visitor& visit) const;
    // Root and folder rows only, in storage order.
    void ScanFolders(const Visitor& visit) const;
    // File rows whose PAssocInd is parent, in storage order (through the PAssocInd index).
    void FilesOf(int32_t parent, const Visitor& visit) const;
    // Root and folder rows whose PAssocInd is parent, in storage order (through the index).
    void FoldersOf(int32_t parent, const Visitor& visit) const;
    // Every row (or the root and folder rows only) with its rowid, in storage order.
    using NumberedVisitor = std::function<bool(int64_t rowid, const CatalogueRow&)>;
    void ScanNumbered(bool foldersOnly, const NumberedVisitor& visit) const;
    // The first row of any kind whose PAssocInd is parent, in storage order; false when none.
    bool FirstChildOf(int32_t parent, CatalogueRow& row) const;
    // Replaces part of the catalogue in one transaction: deletes the rows of the given rowids and
    // the file rows whose PAssocInd is one of fileParents, then appends every row of the catalogue
    // file `incoming` in its order, with their side rows. On any failure the catalogue is as it was.
    void ReplaceRows(const std::vector<int64_t>& rowids, const std::vector<int32_t>& fileParents,
                     const std::string& incoming);
    // The folder a root was imported from, kept for a root with nothing below it (whose folder
    // no row tells); empty when none is kept.
    void KeepRootFolder(int32_t root, const std::string& folder);
    std::string KeptRootFolder(int32_t root) const;
    // Highest SAssocInd stored, -1 for a catalogue without root or folder rows.
    int32_t MaxAssocInd() const;
    int64_t RowCount() const;

private:
    void OpenFile(const std::string& file, bool readOnly);
    void Exec(const char* sql) const;
    [[noreturn]] void Fail(int rc, std::string_view what) const;
    std::string Why() const; // SQLite's message for the last failure, with the system's cause
    sqlite3_stmt* Cached(StatementHandle& slot, const char* sql) const;
    // The one number a query of the table gives (a count, a maximum).
    int64_t CachedNumber(StatementHandle& slot, const char* sql) const;
    void Run(sqlite3_stmt* st, const Visitor& visit) const;
    void BeginIfNeeded();

    const std::string& Shown() const { return shownName_.empty() ? file_ : shownName_; }

    std::string file_;
    std::string shownName_;
    TCataloguePlace place_; // outlives the connection, which reaches the file through it
    SqliteHandle db_;
    bool readOnly_ = false;
    bool inTransaction_ = false;
    int pending_ = 0;
    mutable StatementHandle insert_, scan_, scanFolders_, filesOf_, foldersOf_, maxInd_, count_, numbered_,
        numberedFolders_, firstChild_;
};

} // namespace vantaro
