#pragma once
// Import of the address books of release 1.1.0.3 (".plb"): the same INI layout as a personal data
// file, with older record keys for contacts. The old file is only read; the data file is written
// once, atomically, so a failed or refused import leaves it exactly as it was.
#include "core/databook/datafile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantaro {

// An old file that cannot be imported; the message names the file and says why.
class OldImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One imported category of an old file, its record keys already renamed for a data file.
struct TOldCategory {
    int type = 0;
    int oldId = 0;
    std::string name;
    int level = 0;
    int recordCount = 0; // records read, renumbered from 0
    // The category's section as it is written to the data file: "count" and then the indexed
    // keys in written order, one "key=value" line each ended by CR LF, in the old file's
    // encoding (UTF-8 when bodyUtf8, else the code page), so that it is written without a line
    // at a time.
    std::shared_ptr<const std::string> body;
    bool bodyUtf8 = false;
    // The indexed keys of the body in written order, values as text (UTF-8).
    std::vector<std::pair<std::string, std::string>> Keys() const;
};

struct TOldAddressBook {
    int entryCount = 0; // entries of "addrclass" read (those below its "count" that are there), entry 0 included
    std::vector<TOldCategory> categories; // entries of the types that are imported, in tree order
};

// Old files larger than this are refused rather than read into memory.
constexpr std::uint64_t kMaxOldFileBytes = 256ull * 1024 * 1024;

// Reads and checks an old address book; OldImportError when it is missing, not a regular file,
// unreadable, not an address book (binary, no "addrclass"), or a count is negative. Counts are
// read as a data file's reader reads them: the entries below the count that are there.
// `name` is how messages call the file.
TOldAddressBook ParseOldAddressBook(std::string_view bytes, const std::string& name);
TOldAddressBook ReadOldAddressBook(const std::string& path);

struct TOldImportOutcome {
    CategoryList tree;       // the data file's whole tree after the import
    int lastCategoryId = -1; // highest category id in use afterwards
    int imported = 0;        // categories added
    bool stopped = false;
};

// Adds the old categories to the data file in one write. With replaceTree the file's tree
// becomes the imported categories alone, numbered from 0 (a file just made for the import);
// otherwise they stand after the file's own, numbered above lastCategoryId and above every id
// the file uses, on sections the file does not hold. progress(done, total) comes before the
// first entry (done 0, total the old entry count) and after each imported one; stop is read
// before each entry, and what was imported until then is written. IniWriteError on a failed write.
TOldImportOutcome ImportOldAddressBook(const TOldAddressBook& book, TQuorinIniFile& target, bool replaceTree,
                                       int lastCategoryId, const std::atomic<bool>& stop,
                                       const std::function<void(int done, int total)>& progress = {});

// The whole import from an old file into a data file path: a missing data file is made first
// (its root categories then give way to the imported ones), an existing one receives them
// beside its own. OldImportError / IniCreateError / IniWriteError.
TOldImportOutcome ImportOldFileInto(const std::string& oldPath, const std::string& dataPath);
TOldImportOutcome ImportOldBytesInto(std::string_view oldBytes, const std::string& oldName,
                                     const std::string& dataPath);

} // namespace vantaro
