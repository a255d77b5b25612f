// One catalogue of 1,000,000 rows (20,000 folders of 49 files), searched by name the way
// `cdvault-cli search --name sub12345` does it, set beside `grep -F` over a text dump of the same
// paths. Each search runs in a process of its own, so its peak memory is its own.
// Usage: bench_search_large [WORK_FOLDER]  (default: a new folder under /tmp; reused when given)
#include "benchutil.h"

#include "catalogue/batchsearch.h"
#include "catalogue/cataloguestore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFolders = 20000;
constexpr int kFilesPerFolder = 49;
constexpr const char* kFragment = "sub12345";

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void MakeCatalogue(const std::string& path, std::ofstream& dump) {
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    vantaro::CatalogueRow root{0, -1, "/media/big 卷标： BIG", "", ""};
    store.Append(root);
    dump << root.WholePath << '\n';
    for (int f = 1; f <= kFolders; ++f) {
        const std::string folder = "/media/big/tree/sub" + std::to_string(f);
        store.Append({f, 0, folder, "", ""});
        dump << folder << '\n';
        for (int k = 0; k < kFilesPerFolder; ++k) {
            const long long size = 1000LL + (f * 7919LL + k) % 5000000;
            const std::string file = folder + "/document " + std::to_string(k) + ".txt";
            store.Append({-1, f, file, std::to_string(size) + "字节", std::to_string(size)});
            dump << file << '\n';
        }
    }
    store.Close();
}

struct Counter : vantaro::TBatchSearchObserver {
    std::size_t hits = 0;
    bool counted = false; // the window shows a progress range, so it asks for the row count first
    bool WantsRowCount() const override { return counted; }
    void HitsFound(std::vector<vantaro::TBatchHit>& batch) override { hits += batch.size(); }
};

// The search alone, as the command line runs it, or as the window does (`counted`).
int SearchOnly(const std::string& catalogue, bool counted) {
    vantaro::TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = kFragment;
    std::atomic<bool> stop{false};
    Counter counter;
    counter.counted = counted;
    auto outcome = vantaro::SearchCatalogues({{catalogue, true}}, criteria, stop, counter);
    // What the search holds at its end beside the file's own pages: heap and private mappings.
    std::ifstream status("/proc/self/status");
    long anonKb = -1;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0) anonKb = std::atol(line.c_str() + 8);
    std::printf("%zu %ld\n", counter.hits, anonKb);
    return outcome.failures.empty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--search-only") == 0) return SearchOnly(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--search-counted") == 0) return SearchOnly(argv[2], true);
    std::string work;
    if (argc > 1) {
        work = argv[1];
        ::mkdir(work.c_str(), 0755);
    } else {
        char tmpl[] = "/tmp/vantaro_bench_large_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    const std::string catalogue = work + "/large.db";
    const std::string dumpFile = work + "/dump.txt";
    struct stat st {};
    if (::stat(dumpFile.c_str(), &st) != 0) {
        const auto start = Clock::now();
        ::unlink(catalogue.c_str());
        std::ofstream dump(dumpFile + ".part");
        MakeCatalogue(catalogue, dump);
        dump.close();
        std::rename((dumpFile + ".part").c_str(), dumpFile.c_str());
        std::printf("generated %d rows in %.0f ms (%s)\n", 1 + kFolders * (1 + kFilesPerFolder),
                    Ms(Clock::now() - start), work.c_str());
    }
    ::stat(catalogue.c_str(), &st);

    const int runs = 7; // the machine may be shared: compare medians
    std::vector<double> searchMs, countedMs, grepMs;
    std::vector<long> searchKb, anonKb;
    std::size_t hits = 0;
    for (int run = 0; run < runs; ++run) {
        const auto [seconds, peakKb] = benchutil::Run({"/proc/self/exe", "--search-only", catalogue}, work + "/search.out");
        searchMs.push_back(seconds * 1000);
        searchKb.push_back(peakKb);
        std::ifstream out(work + "/search.out");
        long anon = -1;
        out >> hits >> anon;
        anonKb.push_back(anon);
        grepMs.push_back(benchutil::Run({"grep", "-F", kFragment, dumpFile}, work + "/grep.out").first * 1000);
        countedMs.push_back(benchutil::Run({"/proc/self/exe", "--search-counted", catalogue}, work + "/search.out").first *
                            1000);
    }
    std::sort(searchMs.begin(), searchMs.end());
    std::sort(countedMs.begin(), countedMs.end());
    std::sort(grepMs.begin(), grepMs.end());
    std::sort(searchKb.begin(), searchKb.end());
    std::sort(anonKb.begin(), anonKb.end());
    std::printf("catalogue: %.1f MB, %d rows\n", st.st_size / 1e6, 1 + kFolders * (1 + kFilesPerFolder));
    std::printf("search --name %s: median %.1f ms, best %.1f ms, peak RSS %ld KB (file pages included)\n", kFragment,
                searchMs[runs / 2], searchMs.front(), searchKb.back());
    std::printf("hits: %zu; heap and private memory at the end of the search: %ld KB\n", hits, anonKb.back());
    std::printf("the same with the row count first, as the window asks: median %.1f ms\n", countedMs[runs / 2]);
    std::printf("grep -F over the dump: median %.1f ms, best %.1f ms\n", grepMs[runs / 2], grepMs.front());
    std::printf("ratio (median): %.2fx\n", searchMs[runs / 2] / grepMs[runs / 2]);
    return 0;
}
