#pragma once
// Checking a disc against its catalogue: the folder is walked again and every file and folder
// compared with the rows of the root it was imported into, by size and modification time, and,
// where the catalogue has checksums and both agree, by content. Never writes the catalogue.
#include "core/catalogue/cataloguestore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vantaro {

struct TVerifyDifference {
    enum Kind {
        Missing, // in the catalogue, not on the disc
        Added,   // on the disc, not in the catalogue
        Changed, // size or modification time differ (or a file became a folder, or the reverse)
        Corrupt  // size and time as recorded, content not: bit rot, or a tool that kept the time
    };
    Kind kind = Missing;
    bool folder = false;
    std::string path; // as the catalogue stores it (the root's folder, then the path below it)
};

// "missing", "added", "changed", "corrupt".
const char* VerifyKindWord(TVerifyDifference::Kind kind);

class TVerifyObserver {
public:
    virtual ~TVerifyObserver() = default;
    // The walk looked at an entry (its path on the disc).
    virtual void Step(const std::string& /*path*/) {}
    // Content checks: bytes read so far of those to read, and the file last done.
    virtual void Hashing(std::int64_t /*done*/, std::int64_t /*total*/, const std::string& /*path*/) {}
};

struct TVerifyResult {
    std::vector<TVerifyDifference> differences; // in path order, a folder before what lies in it
    bool haveTimes = false;   // the catalogue recorded modification times for this root
    bool haveHashes = false;  // ... and checksums
    std::string sideProblem;  // side tables that could not be read; compared without them
    // Folders and files that could not be read on the disc, with why; their rows are not
    // reported missing.
    std::vector<std::string> unreadable;
    std::int64_t folders = 0, files = 0; // seen on the disc
    std::int64_t filesRead = 0;          // read for their checksums
    bool stopped = false;
};

// Compares `folder` with the root of index `root` of the catalogue. Throws CatalogueError when the
// catalogue cannot be read or has no such root, or the folder cannot be opened.
TVerifyResult VerifyCatalogueRoot(const std::string& catalogue, std::int32_t root, const std::string& folder,
                                  const std::atomic<bool>& stop, TVerifyObserver* observer);

} // namespace vantaro
