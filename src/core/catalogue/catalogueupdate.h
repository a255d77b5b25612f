#pragma once
// Updating one root of a catalogue from its disc: the folder is walked again by the import walk,
// the new rows go to a file beside the catalogue, and they take the place of the root's old rows
// in one transaction. Other roots keep their rows and indices.
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/sidetables.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vantaro {

struct TCatalogueRoot {
    int32_t index = kNoAssocInd;
    std::string caption;
    // The folder the root's rows were read from: the folder holding its first row; empty when
    // nothing lies below the root.
    std::string folder;
};

// The root rows of a catalogue, in storage order.
std::vector<TCatalogueRoot> CatalogueRoots(const TCatalogueStore& store);
// The folder of one root (see TCatalogueRoot::folder).
std::string CatalogueRootFolder(const TCatalogueStore& store, int32_t root);
// The first root whose rows were read from `folder` (SamePath); kNoAssocInd when none was.
int32_t RootOfFolder(const TCatalogueStore& store, const std::string& folder);

// A row below a root as the window shows it, with its side rows.
struct TRootRow {
    bool file = false;
    std::string path;
    std::string sizeCalculate;
    int64_t mtimeNs = kNoTime;
    bool hasHash = false; // a checksum taken at the row's size
    TFileHash hash{};
};
// The rows below the root of index `root`, in storage order; `problem` tells of side tables that
// could not be read (their values are then missing). Throws CatalogueError when there is no such root.
std::vector<TRootRow> ReadRootRows(const TCatalogueStore& store, int32_t root, std::string& problem);

struct TCatalogueChange {
    enum Kind : char { Added = '+', Removed = '-', Resized = '~' };
    Kind kind = Added;
    bool folder = false;
    std::string path;
    int64_t oldSize = -1; // files: the size before (-1 for an added file)
    int64_t newSize = -1; // files: the size now (-1 for a removed file)
};

struct TUpdateSummary {
    int64_t filesAdded = 0;
    int64_t filesRemoved = 0;
    int64_t filesResized = 0;
    int64_t foldersAdded = 0;
    int64_t foldersRemoved = 0;
    std::vector<TCatalogueChange> changes; // by path; a folder before what lies in it
    int64_t folders = 0;                   // rows of the walk
    int64_t files = 0;
    int64_t filesHashed = 0; // files read for their checksums
    int64_t hashesKept = 0;  // checksums kept from before (same size and time)
    bool stopped = false;  // the catalogue was left as it was
    bool rewritten = false; // false when the rows already described the folder exactly

    bool Unchanged() const { return changes.empty(); }
};

// Walks options.startFolder (the root's folder, or any other) and makes it the content of the
// root with index `root`, with the modification times found. When the catalogue has checksums (or
// options.hashFiles), files whose size or time changed are read for theirs and the others keep
// theirs; options.rehash reads every file again.
// A stop leaves the catalogue as it was (stopped is then set). Throws
// CatalogueError, the catalogue again as it was, when it cannot be written, has no such root,
// or the folder cannot be read or vanished during the walk (a disc taken out).
TUpdateSummary UpdateCatalogueRoot(const std::string& catalogue, int32_t root, const ImportOptions& options,
                                   const std::atomic<bool>& stop, ImportObserver* observer);

} // namespace vantaro
