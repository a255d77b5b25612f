#pragma once
// Search of many personal data files for one text: category names and the text fields of the
// web address, contact and serial key records.
#include "core/catalogue/batchsearch.h"
#include "core/databook/quorindata.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Attached to every hit row: where the hit lies. CategoryId is the category's id (its
// "hassociate", the name of its record section), RecordIndex -999 for a hit on the name.
struct TQuorinFindHint : TQuorinLvData_WzCacheType {};

constexpr int kCategoryNameHit = -999;

// One hit of a data file; the file is reported beside its hits.
struct TDataHit {
    std::string_view text; // prefix and the value as stored, held by the TDataHits it came in
    int image = -1;        // tree image of the type for a name hit, menu image for a record hit
    int categoryId = 0;
    int recordIndex = 0;
    int categoryType = 0;
};

// The hits of one data file. Their texts lie in a few blocks owned here rather than in a string
// each (a search may find a hit in nearly every record): a hit's text is valid while the
// TDataHits that holds it lives, also after a move.
class TDataHits {
public:
    TDataHits() = default;
    TDataHits(TDataHits&&) noexcept = default;
    TDataHits& operator=(TDataHits&&) noexcept = default;

    std::size_t size() const { return hits_.size(); }
    bool empty() const { return hits_.empty(); }
    const TDataHit& operator[](std::size_t i) const { return hits_[i]; }
    std::vector<TDataHit>::const_iterator begin() const { return hits_.begin(); }
    std::vector<TDataHit>::const_iterator end() const { return hits_.end(); }

    // A hit whose text is `prefix` followed by `value`.
    void Add(std::string_view prefix, std::string_view value, int image, int categoryId, int recordIndex,
             int categoryType);
    // The hits [from, to) once more at the end, sharing their texts.
    void Repeat(std::size_t from, std::size_t to);

private:
    std::vector<TDataHit> hits_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

// The hint of a hit row found in the file at `path`.
TQuorinFindHint DataHitHint(const TDataHit& hit, const std::string& path);
// The name a hit row shows for its file: the file name, lower case.
std::string DataHitFileName(const std::string& path);

// One line of the file list.
struct TDataSearchLine {
    std::string path;
    bool ticked = true;
};

// Reports of a running search, made on the thread that called it, in this order per file.
class TDataSearchObserver {
public:
    virtual ~TDataSearchObserver() = default;
    // A file was read: the content progress gets the range 0..categoryCount.
    virtual void FileOpened(std::size_t line, const std::string& path, int categoryCount) {
        (void)line; (void)path; (void)categoryCount;
    }
    virtual void CategoriesDone(int done) { (void)done; }
    // The hits of the file at `path` in order; their texts are valid during the call only.
    // fileName is DataHitFileName(path).
    virtual void HitsFound(const std::string& path, const std::string& fileName, const TDataHits& hits) {
        (void)path; (void)fileName; (void)hits;
    }
    // The file progress moves on by one (also for a file that could not be searched).
    virtual void FileDone(std::size_t line) { (void)line; }
};

using TDataSearchFailure = TBatchSearchFailure;

struct TDataSearchOutcome {
    bool stopped = false;
    std::size_t hitCount = 0;
    // Files that were missing, unreadable, binary or too large; the search went on past them.
    std::vector<TDataSearchFailure> failures;
};

// Data files larger than this are passed over as not being personal data files.
constexpr std::uint64_t kMaxDataFileBytes = 256ull * 1024 * 1024;

// The search text as a search compares it: ASCII lower case, trimmed of code points <= 32.
std::string NormaliseDataSearchText(std::string_view typed);

// Searches the bytes of one data file for the normalised text, reading them as the data file
// reader does. Hits come in the order of the categories, a category's name before its records,
// a record's fields in their order. progress(categoryCount) is called first when given.
// Contract: DataSearch.* in tests/core/databook/datasearch_test.cpp and fuzz/datasearch.cpp
// compare it with the plain search of tests/core/databook/reference_search.h.
class TDataFileSearcher {
public:
    explicit TDataFileSearcher(std::string normalisedText);
    TDataHits Search(std::string_view bytes, const std::string& path, TDataSearchObserver* observer = nullptr) const;

private:
    std::string text_;
};

// Searches every ticked line top to bottom. The stop flag is read before every file; the file
// under way is searched to its end. The files are read and searched on up to two threads of their
// own, ahead of the one being reported; the observer is still called on the calling thread only,
// file by file in the order of the lines, exactly as a search of one file after the other would
// call it.
TDataSearchOutcome SearchDataFiles(const std::vector<TDataSearchLine>& lines, const std::string& typedText,
                                   const std::atomic<bool>& stop, TDataSearchObserver& observer);

// The message shown after a search that passed over files; empty when there were none.
std::string DataSearchFailureMessage(const std::vector<TDataSearchFailure>& failures);

} // namespace vantaro
