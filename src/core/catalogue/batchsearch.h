#pragma once
// Search over many catalogues at once by a name fragment and a size range.
#include <atomic>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

// Attached to every catalogue hit: which catalogue the hit came from.
struct TBatchFindHint {
    std::string CataloguePath;
};

// The dialog's criteria, fixed when a search starts.
struct TBatchSearchCriteria {
    bool searchName = false;  // chkfoundfile
    std::string nameText;     // cbsearchfilename as typed; lower-cased and trimmed here
    bool searchSize = false;  // chkfoundsize
    std::int64_t bound1 = 7000;   // SpinEdit1; the bounds may come in either order
    std::int64_t bound2 = 200000; // SpinEdit2
    // Modification time in nanoseconds since the epoch, both ends included; rows without a
    // recorded time (roots, catalogues without times) never pass.
    bool searchModified = false;
    std::int64_t modifiedFrom = INT64_MIN;
    std::int64_t modifiedTo = INT64_MAX;
};

// One catalogue row as the search reads it; the views live only for the call.
struct TBatchRowView {
    std::int32_t sAssocInd = -1;
    std::int32_t pAssocInd = -1;
    std::string_view wholePath;
    std::string_view sizeCalculate; // digits, empty on root and folder rows
    std::int64_t mtimeNs = INT64_MIN; // read only for a search by time; INT64_MIN: none recorded
};

// Decides whether one row passes the tests that are switched on.
class TBatchRowMatcher {
public:
    explicit TBatchRowMatcher(const TBatchSearchCriteria& criteria);
    bool Matches(const TBatchRowView& row) const;
    // False when no row with this WholePath can match, whatever its other fields: settles most
    // rows of a name search without working out their names.
    bool PathMayMatch(std::string_view wholePath) const {
        return !searchName_ || (!fragment_.empty() && FoldedContains(wholePath));
    }
    // The name the name test looks at: a file's own name, a folder's last part, a root's caption
    // (lower case, trimmed). Returned as a view into `scratch` or into the row.
    static std::string_view RowName(const TBatchRowView& row, std::string& scratch);
    // Whether rows must come with their modification times.
    bool NeedsTimes() const { return searchModified_; }

private:
    // Whether `text`, lower-cased as names are, holds the fragment; the fragment is not empty.
    bool FoldedContains(std::string_view text) const;

    bool searchName_;
    bool searchSize_;
    bool searchModified_;
    std::int64_t from_;
    std::int64_t to_;
    std::string fragment_;
    std::int64_t low_;
    std::int64_t high_;
    mutable std::string scratch_; // one matcher serves one thread
};

// FileSizeCalculate as a 64-bit number; -1 when empty or not a plain run of digits.
std::int64_t ParseCatalogueSize(std::string_view digits);

// What the results view shows for one hit.
struct TBatchHit {
    std::string catalogueName; // the catalogue's file name with extension, lower case
    std::string name;          // the found file's or folder's name, lower case
    std::string folder;        // folder holding it, no trailing separator
    std::string sizeShow;      // FileSizeShow, empty for folders
    int image = 0;             // 2 for a file, 0 for a root or folder
    TBatchFindHint hint;
};

// Fills a hit from a matching row. A folder's location is shown only while that folder exists here.
TBatchHit MakeBatchHit(const std::string& cataloguePath, const TBatchRowView& row, std::string_view sizeShow);

// One line of the catalogue list.
struct TBatchSearchLine {
    std::string path;
    bool ticked = true;
};

// Reports of a running search, all made on the searching thread in the order given.
class TBatchSearchObserver {
public:
    virtual ~TBatchSearchObserver() = default;
    // A catalogue was opened: the content progress gets the range 0..rowCount, position 0.
    virtual void CatalogueOpened(std::size_t line, const std::string& path, std::int64_t rowCount) {
        (void)line; (void)path; (void)rowCount;
    }
    // Whether CatalogueOpened needs the row count. Counting the rows of a catalogue too large to
    // be held in memory whole costs a read of the file before the search; without it the count
    // given is -1. The answer must stay the same during a search.
    virtual bool WantsRowCount() const { return true; }
    // Rows of the current catalogue done so far (reported every few thousand rows and at the end).
    virtual void RowsDone(std::int64_t rows) { (void)rows; }
    // A batch of hits in order; the receiver may move them out.
    virtual void HitsFound(std::vector<TBatchHit>& hits) { (void)hits; }
    // The file progress moves on by one (not for skipped lines).
    virtual void CatalogueDone(std::size_t line) { (void)line; }
};

struct TBatchSearchFailure {
    std::string path;
    std::string message;
};

struct TBatchSearchOutcome {
    bool stopped = false;
    std::size_t hitCount = 0;
    // Catalogues that exist but could not be read; the search went on past them.
    std::vector<TBatchSearchFailure> failures;
    // Catalogues searched by time that have no times (or whose times could not be read).
    std::vector<TBatchSearchFailure> notes;
};

// Searches every ticked line top to bottom, rows in storage order. A line whose file has gone is
// skipped; one that is not a readable catalogue is recorded in the outcome. The stop flag is read
// before every catalogue and every row; hits found before a stop are reported. The next small
// catalogues may be read on a second thread meanwhile: the observer hears the same either way.
TBatchSearchOutcome SearchCatalogues(const std::vector<TBatchSearchLine>& lines,
                                     const TBatchSearchCriteria& criteria,
                                     const std::atomic<bool>& stop,
                                     TBatchSearchObserver& observer,
                                     std::size_t hitBatch = 256);

// The message shown after a search that passed over unreadable catalogues; empty when there were none.
std::string BatchFailureMessage(const std::vector<TBatchSearchFailure>& failures);
// The heading, then one line per file passed over: its path and why; empty when there were none.
std::string SkippedFilesMessage(std::string_view heading, const std::vector<TBatchSearchFailure>& failures);

} // namespace vantaro
