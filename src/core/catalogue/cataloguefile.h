#pragma once
// Where a catalogue file lies, and how SQLite reaches it and the files it keeps beside it.
// SQLite's unix layer takes paths of at most 512 bytes and names its journal, log and shared
// memory by adding "-journal", "-wal", "-shm" to the file's name: a long path or a long name
// would make a valid catalogue unusable. So SQLite is given a short name through a handle on the
// folder ("/proc/self/fd/N/name"), and a companion name too long for the folder is shortened the
// same way every time, so a recovery finds the journal a killed writer left.
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace vantaro {

// Name of the SQLite file layer every catalogue connection goes through (registered on first use).
const char* CatalogueVfsName();

// The name SQLite's companion file of `name` carries in the same folder: name + suffix ("-journal",
// "-wal", "-shm"), or, when that would pass NAME_MAX, a cut of the name, a hash of the whole name
// and the suffix after a dot.
std::string CompanionName(std::string_view name, std::string_view suffix);

// Suffixes of the companion files SQLite may keep beside a catalogue.
inline constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// SQLite URI of a catalogue file with the given query ("mode=ro&immutable=1"): everything but a few
// plain characters is percent-encoded, so '?', '#', '%' and bytes that are not UTF-8 reach the file
// system unchanged.
std::string CatalogueFileUri(const std::string& file, const char* query);

class TCataloguePlace {
public:
    TCataloguePlace() = default;
    ~TCataloguePlace();
    TCataloguePlace(TCataloguePlace&& other) noexcept;
    TCataloguePlace& operator=(TCataloguePlace&& other) noexcept;
    TCataloguePlace(const TCataloguePlace&) = delete;
    TCataloguePlace& operator=(const TCataloguePlace&) = delete;

    // Holds the folder of `file` open (a link as the last part is followed first, as SQLite would,
    // so the journal lies beside the real file, unless the link itself is meant). 0, or errno when
    // the folder cannot be reached.
    int Open(const std::string& file, bool followLink = true);

    bool IsOpen() const { return folder_ >= 0; }
    const std::string& File() const { return file_; } // as given, for messages
    const std::string& Name() const { return name_; }
    int Folder() const { return folder_; }

    // A path of at most a few hundred bytes that reaches `name` in this folder (the catalogue's
    // own name when empty). Valid while this place is open.
    std::string ShortPath(std::string_view name = {}) const;
    // The path of the folder itself, short as ShortPath.
    std::string ShortFolder() const;
    // SQLite URI of a file of this folder with the given query.
    std::string Uri(const char* query, std::string_view name = {}) const;

    // The companion file of the catalogue with that suffix, as a name in the folder.
    std::string Companion(std::string_view suffix) const { return CompanionName(name_, suffix); }

    // Whether the file and its folder may both be written (SQLite needs the folder for its journal).
    bool Writable() const;
    // Whether a journal left by a writer that did not finish lies beside the file.
    bool HotJournal() const;
    // Whether a write-ahead log with content lies beside the file.
    bool LogPending() const;
    // Whether the file's own header says it is kept with a write-ahead log.
    bool WalMode() const;
    // Whether any file SQLite keeps beside the catalogue (journal, log, shared memory) is there,
    // or cannot be told: when none is, a reader under a shared lock has nothing to recover.
    bool AnyCompanion() const;
    // Whether SQLite may keep this file with a write-ahead log: its shared-memory file's name is
    // made by SQLite itself and cannot be shortened.
    bool WalPossible() const;

    // Removes the file and whatever companions lie beside it.
    void Remove(std::string_view name = {}) const;

private:
    void Close();
    std::string file_;
    std::string name_;
    int folder_ = -1;
};

// Before a catalogue is read: a journal left by a killed writer is rolled back and a file left in
// write-ahead mode is made one file again, through a short read-write connection. Possible only
// when the file and its folder may be written; otherwise, with a journal that needs rolling back,
// false with a message that says so and what to do. A catalogue in use elsewhere is left alone.
bool RecoverCatalogue(const TCataloguePlace& place, std::string& error);

// What a file that is not a regular file is, as messages name it ("是一个命名管道", ...).
std::string NotRegularFileText(unsigned mode);

// The message for a catalogue whose table check failed with `rc` (CheckCatalogueTable): which
// table is missing or wrong, or SQLite's own reason.
std::string CatalogueTableMessage(sqlite3* db, int rc, const std::string& file);

} // namespace vantaro
