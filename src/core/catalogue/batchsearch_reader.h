#pragma once
// Reading catalogues for the batch search: only what the tests need, without a copy per row.
#include "core/catalogue/batchsearch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantaro {

// True when the file that holds the catalogue named by path exists.
bool CatalogueFileExists(const std::string& path);

// Catalogues up to this size are read by one thread; a larger one gets a second thread of its own.
inline constexpr std::size_t kOneThreadBytes = std::size_t{1} << 20;

// What one catalogue's scan reports.
class TCatalogueScanEvents {
public:
    virtual ~TCatalogueScanEvents() = default;
    // rowCount is -1 when it was not asked for (WantsRowCount) and would cost a pass of its own.
    virtual void Opened(std::int64_t rowCount) = 0;
    virtual bool WantsRowCount() const { return true; }
    // A matching row; the views live only for the call.
    virtual void Hit(const TBatchRowView& row, std::string_view sizeShow) = 0;
    // Rows done so far, every few thousand rows (the caller reports the final count itself).
    virtual void Progress(std::int64_t rowsDone) = 0;
    // True while hits are thrown away as they come: the rows then only need checking.
    virtual bool Discards() const { return false; }
};

// The work done for every row, whichever way the rows are read: the stop flag is read before
// the row, the row is tested, a match is reported.
class TCatalogueRowLoop {
public:
    static constexpr std::int64_t kProgressRows = 4096; // a power of two

    TCatalogueRowLoop(const TBatchRowMatcher& matcher, const std::atomic<bool>& stop, TCatalogueScanEvents& events)
        : matcher_(matcher), stop_(stop), events_(&events) {}

    // Whether a row with this WholePath needs to be looked at whole; others go to Skip. Safe to
    // call from another thread.
    bool NeedsRow(std::string_view wholePath) const { return matcher_.PathMayMatch(wholePath); }
    // False when no row whose WholePath lies whole within `bytes` can match, so that a page of
    // rows can be passed over without a test per row. Safe to call from another thread.
    bool NeedsRowsIn(std::string_view bytes) const { return matcher_.PathMayMatch(bytes); }
    // Whether rows must come with their modification times.
    bool NeedsTimes() const { return matcher_.NeedsTimes(); }
    // False when the scan is to stop before this row.
    bool Row(const TBatchRowView& row, std::string_view sizeShow) {
        if (stop_.load(std::memory_order_relaxed)) return Stop();
        if (matcher_.Matches(row)) events_->Hit(row, sizeShow);
        return Count();
    }
    // A row that cannot match.
    bool Skip() {
        if (stop_.load(std::memory_order_relaxed)) return Stop();
        return Count();
    }
    // `rows` rows in a row that cannot match, as many calls of Skip would take them: the flag is
    // read again after each progress report, the one thing among them that may set it here.
    bool SkipRows(std::int64_t rows) {
        while (rows > 0) {
            if (stop_.load(std::memory_order_relaxed)) return Stop();
            const std::int64_t toReport = kProgressRows - (done_ & (kProgressRows - 1));
            if (rows < toReport) {
                done_ += rows;
                return true;
            }
            done_ += toReport;
            rows -= toReport;
            events_->Progress(done_);
        }
        return true;
    }

    // Whether hits go nowhere for now, so that rows need no test, only counting.
    bool Discarding() const { return events_->Discards(); }

    std::int64_t RowsDone() const { return done_; }
    bool Stopped() const { return stopped_; }

    // Sends what the rows give to `to` from now on; returns where it went before.
    TCatalogueScanEvents* Redirect(TCatalogueScanEvents* to) {
        TCatalogueScanEvents* was = events_;
        events_ = to;
        return was;
    }
    // Back to before the first row, for another pass over the same catalogue.
    void Restart() {
        done_ = 0;
        stopped_ = false;
    }

private:
    bool Stop() {
        stopped_ = true;
        return false;
    }
    bool Count() {
        if ((++done_ & (kProgressRows - 1)) == 0) events_->Progress(done_);
        return true;
    }

    const TBatchRowMatcher& matcher_;
    const std::atomic<bool>& stop_;
    TCatalogueScanEvents* events_;
    std::int64_t done_ = 0;
    bool stopped_ = false;
};

// How a catalogue's rows were (or are to be) read: straight from the file's pages, or through an
// SQLite connection, which is always used for a file with a pending log or of a shape the page
// reader does not take.
enum class TCatalogueReadRoute { Auto, Pages, Sqlite };

// Opens the catalogue read-only, reports its row count, then runs every row in storage order
// through `loop` until it says stop. On failure returns false with the reason in `error`.
// `route` Sqlite forces the connection; `taken`, when given, tells which way was used.
// A loop that needs times gets them from the side table, through SQLite; when they are missing
// or cannot be read the rows come without, and `note` (when given) says so.
bool ScanCatalogueForSearch(const std::string& path,
                            TCatalogueRowLoop& loop,
                            TCatalogueScanEvents& events,
                            std::string& error,
                            TCatalogueReadRoute route = TCatalogueReadRoute::Auto,
                            TCatalogueReadRoute* taken = nullptr,
                            std::string* note = nullptr);

// The first way ScanCatalogueForSearch tries, alone, for a catalogue read before its turn: true
// when it read the rows (all, or up to a stop) straight from the file's pages, exactly as
// ScanCatalogueForSearch would have; false for anything else it might do (recover the file, read
// it through SQLite, fail), and for a file over `largest` bytes, which are left for its turn.
// What `events` got before a false is to be thrown away.
bool ScanCatalogueAhead(const std::string& path, std::size_t largest, TCatalogueRowLoop& loop,
                        TCatalogueScanEvents& events);

} // namespace vantaro
