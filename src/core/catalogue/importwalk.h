#pragma once
// The two passes of a catalogue import: counting what will be imported (for the progress range),
// then walking the folder and appending its rows. Rows are streamed: memory does not grow with the tree.
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/rootcaption.h" // RootCaptionFor, for ImportTarget::rootCaption

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantaro {

struct ImportOptions {
    std::string startFolder;             // kept as chosen
    bool includeSubfolders = false;
    bool filterExtensions = false;       // only files whose extension is listed are written
    std::vector<std::string> extensions; // lower case, with the dot (".exe")
    // The catalogue being written, when it may lie inside the walked tree: it and its log files
    // (-wal, -shm, -journal) are passed over, as they are only half written and the logs vanish at close.
    std::string catalogueFile{};
    // A catalogue that stays where it is while the walk runs (the one an update rewrites): the
    // files the store keeps beside it (journal, logs, an import's temporary) are passed over, the
    // catalogue itself is recorded as any file.
    std::string keptCatalogue{};
    // Modification times go to the catalogue's side table (off only to measure what they cost).
    bool recordTimes = true;
    // After the walk, the content checksum of every file written goes to the side table.
    bool hashFiles = false;
    // Update: read every file again, not only those whose size or time changed.
    bool rehash = false;
};

// The fourteen extensions offered by the import dialog, in order; the first four are ticked by default.
const std::vector<std::string>& DefaultImportExtensions();

class ImportObserver {
public:
    virtual ~ImportObserver() = default;
    virtual void FolderCounted(int64_t /*folders*/) {}
    virtual void FileCounted(int64_t /*files*/) {}
    // Every appended row, in append order (root, folders and files).
    virtual void RowAdded(const CatalogueRow& /*row*/) {}
    // An entry was looked at: the path being imported; the progress moves on by one.
    virtual void Step(const std::string& /*path*/) {}
    // Checksums: bytes read so far of those to read, and the file last done.
    virtual void Hashing(int64_t /*bytesDone*/, int64_t /*bytesTotal*/, const std::string& /*path*/) {}
    // A file left without checksum: changed while read, unreadable (why says so), or no regular file.
    virtual void HashSkipped(const std::string& /*path*/, const std::string& /*why*/) {}
};

struct ImportCounts {
    int64_t folders = 0;
    int64_t files = 0;
};

// Counts folders and the files that will be written under options.startFolder.
ImportCounts CountFolderTree(const ImportOptions& options, const std::atomic<bool>& stop, ImportObserver* observer);

struct ImportTarget {
    // Parent index for what is imported; none: a root row is made first.
    std::optional<int32_t> parent;
    // The catalogue's index counter; moved on for each root or folder row.
    int32_t lastAssocInd = kNoAssocInd;
    std::string rootCaption; // used when a root row is made
};

// Folder mode: (root row,) then the folder's rows depth-first, each folder's subfolders before its files;
// with options.hashFiles, then the checksums of the files written (see HashCatalogueFiles).
// Store errors propagate as CatalogueError; the rows appended so far stay (commit them with store.Commit()).
void ImportFolderTree(TCatalogueStore& store, const ImportOptions& options, ImportTarget& target,
                      const std::atomic<bool>& stop, ImportObserver* observer);

// File mode: (root row,) then one row per named file of folder, in the given order, without filter.
void ImportFileList(TCatalogueStore& store, const std::string& folder, const std::vector<std::string>& names,
                    ImportTarget& target, ImportObserver* observer);

} // namespace vantaro
