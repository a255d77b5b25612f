// The batch search's catalogue reader, differentially: a catalogue file made of the input is read
// from its pages and through SQLite, and both must give the same rows, or both refuse the file.
#include "scratch.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/batchsearch_reader.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantaro;

namespace {

struct Rows : TCatalogueScanEvents {
    std::int64_t count = -1;
    std::vector<std::string> rows;
    void Opened(std::int64_t rowCount) override { count = rowCount; }
    void Hit(const TBatchRowView& row, std::string_view sizeShow) override {
        std::string r = std::to_string(row.sAssocInd) + "|" + std::to_string(row.pAssocInd) + "|";
        r.append(row.wholePath);
        r += '|';
        r.append(row.sizeCalculate);
        r += '|';
        r.append(sizeShow);
        rows.push_back(std::move(r));
    }
    void Progress(std::int64_t) override {}
};

struct Outcome {
    bool ok = false;
    Rows rows;
    TCatalogueReadRoute taken = TCatalogueReadRoute::Auto;
};

Outcome Read(const std::string& file, const TBatchSearchCriteria& criteria, TCatalogueReadRoute route) {
    Outcome out;
    const TBatchRowMatcher matcher(criteria);
    const std::atomic<bool> stop{false};
    TCatalogueRowLoop loop(matcher, stop, out.rows);
    std::string error;
    out.ok = ScanCatalogueForSearch(file, loop, out.rows, error, route, &out.taken);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A damaged row may claim a field of hundreds of megabytes, which SQLite allocates before it
    // finds the pages missing; under the sanitizers that alone takes seconds. No catalogue the
    // fuzzer makes holds that much, so SQLite is held to less and refuses such a row outright.
    sqlite3_hard_heap_limit64(64 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzz::ScratchFolder() + "/fuzz.db";
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix);
    fuzz::WriteBytes(file, {reinterpret_cast<const char*>(data), size});

    // Every row, then a name search that lets most rows be passed over unread, then one that
    // few pages can hold, so whole pages are passed over with only their rows' sizes checked.
    TBatchSearchCriteria all;
    TBatchSearchCriteria named;
    named.searchName = true;
    named.nameText = "a";
    TBatchSearchCriteria rare;
    rare.searchName = true;
    rare.nameText = "7q";
    for (const TBatchSearchCriteria* criteria : {&all, &named, &rare}) {
        const Outcome pages = Read(file, *criteria, TCatalogueReadRoute::Pages);
        if (pages.taken != TCatalogueReadRoute::Pages) return 0; // SQLite read it either way
        // The page reader took the file: put it back as it was, in case SQLite's pass changes it.
        fuzz::WriteBytes(file, {reinterpret_cast<const char*>(data), size});
        const Outcome sqlite = Read(file, *criteria, TCatalogueReadRoute::Sqlite);
        if (pages.ok != sqlite.ok) fuzz::Disagree("one reader refused the file", pages.ok ? "pages" : "sqlite");
        if (!pages.ok) continue;
        if (pages.rows.count != sqlite.rows.count)
            fuzz::Disagree("row counts", std::to_string(pages.rows.count), std::to_string(sqlite.rows.count));
        if (pages.rows.rows.size() != sqlite.rows.rows.size())
            fuzz::Disagree("hit counts", std::to_string(pages.rows.rows.size()),
                           std::to_string(sqlite.rows.rows.size()));
        for (size_t i = 0; i < pages.rows.rows.size(); ++i)
            if (pages.rows.rows[i] != sqlite.rows.rows[i])
                fuzz::Disagree("a row reads differently", pages.rows.rows[i], sqlite.rows.rows[i]);
    }
    return 0;
}
