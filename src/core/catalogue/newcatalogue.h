#pragma once
// Writing a whole new catalogue file, as the import into a new window and `cdvault-cli import` do:
// the rows go into a temporary file beside the target, which replaces the target only when the
// import has succeeded, so a failed or stopped import never costs the user the old catalogue.
#include "core/catalogue/cataloguestore.h"
#include "core/common/atomicfile.h"

#include <memory>

#include <string>

namespace vantaro {

// Removes a catalogue file and the log files SQLite may have left beside it.
void RemoveCatalogueFile(const std::string& file);

// Whether a file name is one of an import's temporary catalogue (or of its logs), or any other
// temporary of ours.
inline bool IsImportTemporaryName(const char* name) { return IsTemporaryName(name); }

class TNewCatalogueFile {
public:
    // What becomes of the target when the import does not end with success.
    enum class Ending {
        Complete, // the import succeeded: the rows replace the target
        Partial,  // stopped or failed: the rows written so far become the target unless one exists
        Abandon   // stopped or failed: the target stays as it was, nothing is added
    };

    // Checks the target (its folder must exist and be writable; an existing file is replaced only
    // with overwrite) and prepares the temporary catalogue. Throws CatalogueError naming the file.
    TNewCatalogueFile(std::string target, bool overwrite);
    ~TNewCatalogueFile(); // abandons unless Finish ran
    TNewCatalogueFile(const TNewCatalogueFile&) = delete;
    TNewCatalogueFile& operator=(const TNewCatalogueFile&) = delete;

    // The catalogue the rows are appended to.
    TCatalogueStore& Store() { return store_; }
    const std::string& Target() const { return target_; }
    const std::string& TemporaryFile() const { return temp_; }

    // Closes the temporary catalogue and puts it in place (or drops it) as `ending` says.
    // Returns whether the target now holds the new rows. Throws CatalogueError when the rows
    // cannot be committed or moved; the temporary file is then gone and the target untouched.
    bool Finish(Ending ending);

    // Checks what the constructor checks, without preparing anything.
    static void CheckTarget(const std::string& target, bool overwrite);

private:
    std::string target_;
    TCataloguePlace place_; // the target's folder
    std::unique_ptr<TFileCommit> file_; // the temporary catalogue
    std::string tempName_;
    std::string temp_;
    bool overwrite_;
    bool finished_ = false;
    TCatalogueStore store_;
};

} // namespace vantaro
