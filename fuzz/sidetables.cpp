// The side tables of a catalogue (modification times, checksums): whatever state they are in, the
// catalogue's own rows read the same from the pages and through SQLite, and reading the rows with
// their side rows, by the store or by a search on times, never loses a row the store can read.
#include "scancatalogue.h"

#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/sidetables.h"

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantaro;

namespace {

std::string Text(const CatalogueRow& r) {
    return std::to_string(r.SAssocInd) + "|" + std::to_string(r.PAssocInd) + "|" + r.WholePath + "|" +
           r.FileSizeCalculate + "|" + r.FileSizeShow;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_hard_heap_limit64(64 << 20); // as the catalogue target: damaged rows claim huge fields
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzz::ScratchFolder() + "/side.db";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto restore = [&] { fuzz::PutCatalogue(file, input); };
    restore();

    // 1. Pages and SQLite agree on the rows.
    const TBatchSearchCriteria all;
    const fuzz::ScanOutcome pages = fuzz::ScanCatalogue(file, all, TCatalogueReadRoute::Auto);
    restore();
    const fuzz::ScanOutcome sqlite = fuzz::ScanCatalogue(file, all, TCatalogueReadRoute::Sqlite);
    restore();
    if (pages.taken == TCatalogueReadRoute::Pages) {
        if (pages.ok != sqlite.ok) fuzz::Disagree("one reader refused the file", pages.ok ? "pages" : "sqlite");
        if (pages.ok && pages.rows.rows != sqlite.rows.rows) fuzz::Disagree("the readers give other rows");
    }

    // 2. A search on times reads the rows SQLite reads, whatever the side table holds.
    TBatchSearchCriteria anyTime;
    anyTime.searchModified = true;
    const fuzz::ScanOutcome timed = fuzz::ScanCatalogue(file, anyTime, TCatalogueReadRoute::Auto);
    restore();
    if (timed.ok != sqlite.ok) fuzz::Disagree("a search by time refused what a plain one read");
    if (timed.rows.rows.size() > sqlite.rows.rows.size()) fuzz::Disagree("a search by time found rows never read");

    // 3. The store's rows with their side rows: the same rows as without, never an error of
    // the side tables' making.
    std::vector<std::string> plain, withSide;
    bool plainOk = false;
    try {
        const TCatalogueStore store = TCatalogueStore::Open(file, TCatalogueStore::Access::ReadOnly);
        store.Scan([&](const CatalogueRow& r) {
            plain.push_back(Text(r));
            return true;
        });
        plainOk = true;
        std::string problem;
        ScanWithSideRows(store, [&](const CatalogueRow& r, const TSideRow&) {
            withSide.push_back(Text(r));
            return true;
        }, problem);
        for (std::int32_t parent : {0, 1, -1}) FileTimesOf(store, parent, problem);
    } catch (const CatalogueError& e) {
        if (plainOk) fuzz::Disagree("the side rows cost the rows", e.what());
    }
    if (plainOk && plain != withSide) fuzz::Disagree("rows read with side rows differ");
    return 0;
}
