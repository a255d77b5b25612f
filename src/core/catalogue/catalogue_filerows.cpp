/*
 * Reads every row of one catalogue through the batch-search scan, with a matcher given no criteria
 * so each row is a hit. RowEvents hands hits and progress to the caller's optional callbacks;
 * ReadCatalogueRows wires matcher, row loop and events together and reports a stop as a failure.
 */
#include "core/catalogue/catalogue_filerows.h"

#include "core/catalogue/batchsearch_reader.h"

namespace vantaro {

namespace {

class RowEvents : public TCatalogueScanEvents {
public:
    RowEvents(const std::function<void(const TBatchRowView&)>& folder,
              const std::function<void(const TCatalogueFileRow&)>& file,
              const std::function<void(std::int64_t)>& progress)
        : folder_(folder), file_(file), progress_(progress) {}
    void Opened(std::int64_t) override {}
    void Hit(const TBatchRowView& row, std::string_view) override {
        // Roots and folders carry their own index here; file rows carry -1 and reach `file` with
        // the size parsed and the parent's index.
        if (row.sAssocInd != -1) {
            if (folder_) folder_(row);
            return;
        }
        if (file_) file_({row.wholePath, ParseCatalogueSize(row.sizeCalculate), row.pAssocInd});
    }
    void Progress(std::int64_t rowsDone) override {
        if (progress_) progress_(rowsDone);
    }

private:
    const std::function<void(const TBatchRowView&)>& folder_;
    const std::function<void(const TCatalogueFileRow&)>& file_;
    const std::function<void(std::int64_t)>& progress_;
};

} // namespace

bool ReadCatalogueRows(const std::string& path, const std::atomic<bool>& stop,
                       const std::function<void(const TBatchRowView&)>& folder,
                       const std::function<void(const TCatalogueFileRow&)>& file, std::string& error,
                       const std::function<void(std::int64_t)>& progress) {
    // No criteria switched on: every row matches.
    const TBatchRowMatcher everything{TBatchSearchCriteria{}};
    RowEvents events(folder, file, progress);
    TCatalogueRowLoop loop(everything, stop, events);
    if (!ScanCatalogueForSearch(path, loop, events, error)) return false;
    // A scan that ends at a stop still returns true, so the stop is caught here and turned into a
    // failure.
    if (loop.Stopped()) {
        error = "stopped";
        return false;
    }
    return true;
}

} // namespace vantaro
