// The batch search's catalogue reader, differentially: a catalogue file made of the input is read
// from its pages and through SQLite, and both must give the same rows, or both refuse the file.
#include "scancatalogue.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vantaro;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A damaged row may claim a field of hundreds of megabytes, which SQLite allocates before it
    // finds the pages missing; under the sanitizers that alone takes seconds. No catalogue the
    // fuzzer makes holds that much, so SQLite is held to less and refuses such a row outright.
    sqlite3_hard_heap_limit64(64 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = fuzz::ScratchFolder() + "/fuzz.db";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz::PutCatalogue(file, input);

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
        const fuzz::ScanOutcome pages = fuzz::ScanCatalogue(file, *criteria, TCatalogueReadRoute::Pages);
        if (pages.taken != TCatalogueReadRoute::Pages) return 0; // SQLite read it either way
        // The page reader took the file: put it back as it was, in case SQLite's pass changes it.
        fuzz::WriteBytes(file, input);
        const fuzz::ScanOutcome sqlite = fuzz::ScanCatalogue(file, *criteria, TCatalogueReadRoute::Sqlite);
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
