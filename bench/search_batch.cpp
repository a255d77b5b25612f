// Batch search over 200 catalogues of 5,000 rows each, set beside `grep -F -c` over a text dump
// of the same paths: in this process, and as `cdvault-cli search --name` against grep, each run
// a process of its own, the two in turn.
// Usage: bench_search_batch [--from-disk] [WORK_FOLDER]  (default: a new folder under /tmp; reused
//        when given; --from-disk: see searchrun.h)
#include "benchutil.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "grepcount.h"
#include "searchrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>


namespace {

// 200 catalogues × 5,000 rows gives the 1,000,000 rows that are searched.
constexpr int kCatalogues = 200;
constexpr int kRows = 5000;
// Within a catalogue, the hit rows are 1000, 2000, 3000 and 4000. None of these has row % 51 == 1,
// so all four are files, which makes 800 hits in all, and grep should count the same 800 dump
// lines.
constexpr int kHitEvery = 1000;
constexpr const char* kFragment = "qzxv";

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of this process, every thread.
double CpuMs() {
    // User plus system time of the whole process. The difference between two readings gives the
    // CPU that a span used across all of its threads.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Writes one catalogue: a root, folders of 50 files each, every kHitEvery-th row named with the fragment.
void MakeCatalogue(const std::string& path, int number, std::ofstream& dump) {
    // The store is opened afresh for each catalogue, and every row written to it is also written
    // to `dump`.
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    const std::string mount = "/media/disc" + std::to_string(number);
    int32_t index = 0;
    vantaro::CatalogueRow root{0, -1, mount + " 卷标： DISC" + std::to_string(number), "", ""};
    store.Append(root);
    dump << root.WholePath << '\n';
    int32_t folder = 0;
    std::string folderPath;
    for (int row = 1; row < kRows; ++row) {
        vantaro::CatalogueRow r;
        // Rows with row % 51 == 1 (1, 52, 103, and so on) open a folder, and the 50 rows after
        // each are its files. `index` counts the folders, while the root keeps index 0.
        if (row % 51 == 1) {
            folder = ++index;
            folderPath = mount + "/software/package" + std::to_string(folder);
            r = {folder, 0, folderPath, "", ""};
        } else {
            // Sizes vary without a pattern grep could exploit. For example, row 2 gives 1000 +
            // 15838 = 16838. Both the size text and the number are stored.
            long long size = 1000LL + (row * 7919LL) % 5000000;
            std::string name = row % kHitEvery == 0 ? "Setup_" + std::string(kFragment) + std::to_string(row) + ".exe"
                                                    : "Document " + std::to_string(row) + ".txt";
            r = {-1, folder, folderPath + "/" + name, std::to_string(size) + "字节", std::to_string(size)};
        }
        store.Append(r);
        // Each `WholePath` goes to the dump, one per line and in the same order, so grep reads the
        // same paths that the catalogues hold.
        dump << r.WholePath << '\n';
    }
    store.Close();
}

long RunGrep(const std::string& dumpFile, double& ms) { return GrepCount({dumpFile}, kFragment, dumpFile + ".count", ms); }

struct Counter : vantaro::TBatchSearchObserver {
    std::size_t hits = 0;
    void HitsFound(std::vector<vantaro::TBatchHit>& batch) override { hits += batch.size(); }
};

} // namespace

int main(int argc, char** argv) {
    // `FromDisk` takes `--from-disk` out of argv, so after this call argv[1] is the work folder if
    // one was given.
    const bool fromDisk = searchrun::FromDisk(argc, argv);
    std::string work;
    if (argc > 1) {
        work = argv[1];
        ::mkdir(work.c_str(), 0755);
    } else {
        // `mkdtemp` rewrites the XXXXXX in place, which is why the template is a writable array.
        char tmpl[] = "/tmp/vantaro_bench_search_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    const std::string dumpFile = work + "/dump.txt";
    std::vector<vantaro::TBatchSearchLine> lines;
    for (int i = 0; i < kCatalogues; ++i) lines.push_back({work + "/disc" + std::to_string(i) + ".db", true});

    struct stat st {};
    // An existing dump marks a finished earlier generation. The dump is written under ".part" and
    // renamed only after all 200 catalogues are complete, so an interrupted run leaves no dump and
    // everything is built again.
    if (::stat(dumpFile.c_str(), &st) != 0) {
        auto start = Clock::now();
        std::ofstream dump(dumpFile + ".part");
        for (int i = 0; i < kCatalogues; ++i) {
            ::unlink(lines[i].path.c_str());
            MakeCatalogue(lines[i].path, i, dump);
        }
        dump.close();
        std::rename((dumpFile + ".part").c_str(), dumpFile.c_str());
        std::printf("generated %d catalogues x %d rows in %.0f ms (%s)\n", kCatalogues, kRows,
                    Ms(Clock::now() - start), work.c_str());
    }

    if (fromDisk) {
        std::vector<std::string> files = {dumpFile};
        for (const auto& line : lines) files.push_back(line.path);
        searchrun::ReadBackFromDisk(files);
    }
    std::printf("files as %s\n", fromDisk ? "read back from disk" : "written");

    vantaro::TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = kFragment;
    std::atomic<bool> stop{false};

    // With an odd number of runs, index runs / 2 (4) after sorting is the true median.
    const int runs = 9; // the machine may be shared: compare medians
    std::vector<double> searchMs, searchCpuMs, grepMs;
    std::size_t hits = 0;
    long grepCount = 0;
    for (int run = 0; run < runs; ++run) {
        Counter counter;
        // CPU is read around the search only. Grep is timed through `GrepCount` and is not part of
        // this figure.
        const double cpuBefore = CpuMs();
        auto start = Clock::now();
        auto outcome = vantaro::SearchCatalogues(lines, criteria, stop, counter);
        searchMs.push_back(Ms(Clock::now() - start));
        searchCpuMs.push_back(CpuMs() - cpuBefore);
        // Only the hit count of the last run is kept for the report; each run starts with a new
        // counter.
        hits = counter.hits;
        if (!outcome.failures.empty()) std::printf("failures: %zu\n", outcome.failures.size());
        double g = 0;
        // Grep runs right after each search, so each pair meets the same state of the machine.
        grepCount = RunGrep(dumpFile, g);
        grepMs.push_back(g);
    }
    // After sorting, `front()` is the best time and [runs / 2] is the median.
    std::sort(searchMs.begin(), searchMs.end());
    std::sort(grepMs.begin(), grepMs.end());
    std::printf("rows searched: %d, hits: %zu, grep -F -c count: %ld\n", kCatalogues * kRows, hits, grepCount);
    std::printf("batch search : best %.1f ms, median %.1f ms (cpu, both threads: median %.1f ms)\n", searchMs.front(),
                searchMs[runs / 2], searchrun::Median(searchCpuMs));
    std::printf("grep -F -c   : best %.1f ms, median %.1f ms\n", grepMs.front(), grepMs[runs / 2]);
    // A ratio above 1 means the batch search was slower than grep.
    std::printf("ratio (median): %.2fx\n", searchMs[runs / 2] / grepMs[runs / 2]);

    // The whole command, start-up and output included, against grep started the same way.
    std::vector<std::string> cli = {benchutil::BesideMe("cdvault-cli"), "search", "--name", kFragment};
    // Every catalogue path is passed to the CLI as an argument. `Compare` writes each command's
    // output to ours.out and peer.out in the work folder.
    for (const auto& line : lines) cli.push_back(line.path);
    searchrun::Compare("cdvault-cli search vs grep -F -c", cli, {"grep", "-F", "-c", kFragment, dumpFile}, work, runs);
    return 0;
}
