#pragma once
// A catalogue file made of the input, in the scratch folder, and its rows as the batch search's
// reader gives them by either route.
#include "scratch.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/batchsearch_reader.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro::fuzz {

// Every hit as "S|P|path|size|shown size", and the row count the reader opened with.
struct ScannedRows : TCatalogueScanEvents {
    std::int64_t count = -1;
    std::vector<std::string> rows;
    void Opened(std::int64_t rowCount) override { count = rowCount; }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
        std::string r = std::to_string(row.sAssocInd) + "|" + std::to_string(row.pAssocInd) + "|";
        r.append(row.wholePath).append("|").append(row.sizeCalculate).append("|").append(sizeShow);
        rows.push_back(std::move(r));
    }
    void Progress(std::int64_t) override {}
};

struct ScanOutcome {
    bool ok = false;
    ScannedRows rows;
    TCatalogueReadRoute taken = TCatalogueReadRoute::Auto;
};

inline ScanOutcome ScanCatalogue(const std::string& file, const TBatchSearchCriteria& criteria,
                                 TCatalogueReadRoute route) {
    ScanOutcome out;
    const TBatchRowMatcher matcher(criteria);
    const std::atomic<bool> stop{false};
    TCatalogueRowLoop loop(matcher, stop, out.rows);
    std::string error, note;
    out.ok = ScanCatalogueForSearch(file, loop, out.rows, error, route, &out.taken, &note);
    return out;
}

// The input as the catalogue file, with no journal or log of an earlier pass beside it: SQLite
// may recover or change the file while reading it.
inline void PutCatalogue(const std::string& file, std::string_view bytes) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix);
    WriteBytes(file, bytes);
}

} // namespace vantaro::fuzz
