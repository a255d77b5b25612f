// Large inputs: peak memory while a catalogue of many rows is written and searched, and the cost
// of opening and editing a data file of many records. Run under /usr/bin/time -v for the peak.
//   bench_limits catalogue ROWS [FILE]   rows appended as the import appends them, then one search
//   bench_limits databook RECORDS [FILE] one category of that many records: open, show, edit one
#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/databook/datafile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vantaro;
using Clock = std::chrono::steady_clock;

namespace {

long PeakKb() {
    // `ru_maxrss` is a high-water mark, in kilobytes on Linux, and it never falls. Every figure
    // printed later is therefore the peak of the whole process up to that point, not the use at
    // that moment.
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int Catalogue(long rows, const std::string& file) {
    ::unlink(file.c_str());
    auto start = Clock::now();
    {
        TCatalogueStore store = TCatalogueStore::Prepare(file);
        // The root row comes first, with index 0 and parent -1; folders then point at 0 as their
        // parent.
        store.Append({0, -1, "/media/big 卷标： BIG", "", ""});
        int32_t folder = 0;
        std::string folderPath;
        for (long r = 1; r < rows; ++r) {
            // Rows with r % 101 == 1 (1, 102, 203, and so on) open a new folder, and the 100 rows
            // after each one are its files. For example, 1,000 rows give 10 folders.
            if (r % 101 == 1) {
                folderPath = "/media/big/folder" + std::to_string(++folder);
                store.Append({folder, 0, folderPath, "", ""});
            } else {
                const std::string size = std::to_string(r % 100000);
                // A file row has index -1 and its folder as parent. Rows where r is a multiple of
                // 100,000 are named with "needle", giving the search roughly one hit per 100,000
                // rows; their size text is then built from 0.
                store.Append({-1, folder, folderPath + (r % 100000 == 0 ? "/needle" : "/file") + std::to_string(r) + ".dat",
                              size + "字节", size});
            }
            // Prints progress every million rows, so long runs show how the peak grows.
            if (r % 1000000 == 0) std::printf("  %9ld rows written, peak %ld KB\n", r, PeakKb());
        }
        store.Close();
    }
    std::printf("write: %ld rows in %.1f s, peak %ld KB\n", rows, Seconds(start), PeakKb());

    // The observer only adds up the size of each batch of hits; the hits themselves are not kept,
    // so they add nothing to the memory figure.
    struct Count : TBatchSearchObserver {
        std::size_t hits = 0;
        void HitsFound(std::vector<TBatchHit>& found) override { hits += found.size(); }
    } count;
    TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "needle";
    const std::atomic<bool> stop{false};
    start = Clock::now();
    const auto outcome = SearchCatalogues({{file, true}}, criteria, stop, count);
    std::printf("search: %zu hits, %zu failures in %.1f s, peak %ld KB\n", count.hits, outcome.failures.size(),
                Seconds(start), PeakKb());
    // Exit status is 0 only when the search reports no failed catalogue.
    return outcome.failures.empty() ? 0 : 1;
}

int Databook(int records, const std::string& file) {
    {
        auto book = CreateNewDataFile(file);
        // All records go into category 0 of kind `kTypeWeb` in one `Update` with a single
        // `WriteRecords` call.
        book->Update([&](IniDocument& d) {
            std::vector<RecordRow> rows;
            rows.reserve(records);
            for (int i = 0; i < records; ++i)
                rows.push_back({{"网站 " + std::to_string(i), "http://www.example" + std::to_string(i) + ".cn/"}, 17, false});
            WriteRecords(d, 0, kTypeWeb, rows);
        });
    }
    auto start = Clock::now();
    TQuorinIniFile book(file, 2);
    const std::atomic<bool> stop{false};
    const LoadedTree tree = LoadCategoryTree(book, stop);
    // Records are read from the first node of the loaded tree. `at(0)` throws if the tree has no
    // nodes.
    const auto rows = ReadRecords(*book.Snapshot(), tree.nodes.at(0).id, kTypeWeb);
    std::printf("open: %zu records in %.2f s, peak %ld KB\n", rows.size(), Seconds(start), PeakKb());
    start = Clock::now();
    // Edits the middle record; for example, 10,000 records give index 5000. With zero records,
    // `at` throws.
    RecordRow edited = rows.at(rows.size() / 2);
    edited.fields[0] = "改过的网站";
    // Only the keys of that one record are rewritten, at the same index, so the timing shows the
    // cost of a single edit in a large category.
    book.Update([&](IniDocument& d) { WriteRecordKeys(d, tree.nodes.at(0).id, kTypeWeb, static_cast<int>(rows.size() / 2), edited); });
    std::printf("edit: one record written in %.2f s, peak %ld KB\n", Seconds(start), PeakKb());
    // A second, separate `TQuorinIniFile` reads the file again. The result is 0 only if the record
    // count is unchanged and the middle record carries the new text.
    const auto again = ReadRecords(*TQuorinIniFile(file, 2).Snapshot(), tree.nodes.at(0).id, kTypeWeb);
    return again.size() == rows.size() && again[rows.size() / 2].fields[0] == "改过的网站" ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_limits catalogue ROWS [FILE] | databook RECORDS [FILE]\n");
        return 2;
    }
    const std::string mode = argv[1];
    // `atol` gives 0 for text that is not a number, and this is not checked.
    const long n = std::atol(argv[2]);
    if (mode == "catalogue") return Catalogue(n, argc > 3 ? argv[3] : "/tmp/bench_limits.db");
    if (mode == "databook") return Databook(static_cast<int>(n), argc > 3 ? argv[3] : "/tmp/bench_limits.qdf");
    // An unknown mode returns 2, the same status as the usage error.
    return 2;
}
