// One catalogue searched by name the way `cdvault-cli search --name TEXT CATALOGUE` does it, set
// beside `grep -F -c TEXT` over a text dump of the same paths, for catalogues of 100,000, 300,000
// and 1,000,000 rows (folders of 49 files); no size should take longer than a larger one. Each run
// is a process of its own, the two commands in turn, so the ratio is taken against the same state
// of the machine; wall and CPU time are both given, the CPU ratio being the steadier on a shared one.
// Usage: bench_search_large [--from-disk] [WORK_FOLDER]  (default: a new folder under /tmp; reused
//        when given; --from-disk: see searchrun.h)
//        bench_search_large --memory CATALOGUE   (heap and private memory at the end of a search)
#include "benchutil.h"
#include "searchrun.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"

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

constexpr int kFilesPerFolder = 49;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void MakeCatalogue(const std::string& path, int folders, std::ofstream& dump) {
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    vantaro::CatalogueRow root{0, -1, "/media/big 卷标： BIG", "", ""};
    store.Append(root);
    dump << root.WholePath << '\n';
    for (int f = 1; f <= folders; ++f) {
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
    bool WantsRowCount() const override { return false; }
    void HitsFound(std::vector<vantaro::TBatchHit>& batch) override { hits += batch.size(); }
};

// What a search holds at its end beside the file's own pages: heap and private mappings.
int Memory(const std::string& catalogue) {
    vantaro::TBatchSearchCriteria criteria;
    criteria.searchName = true;
    criteria.nameText = "sub1234";
    std::atomic<bool> stop{false};
    Counter counter;
    auto outcome = vantaro::SearchCatalogues({{catalogue, true}}, criteria, stop, counter);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
    std::printf("hits: %zu\n", counter.hits);
    return outcome.failures.empty() ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) return Memory(argv[2]);
    const bool fromDisk = searchrun::FromDisk(argc, argv);
    std::string work;
    if (argc > 1) {
        work = argv[1];
        ::mkdir(work.c_str(), 0755);
    } else {
        char tmpl[] = "/tmp/vantaro_bench_large_XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    const std::string cli = benchutil::BesideMe("cdvault-cli");
    struct Size {
        int folders;
        const char* fragment; // a folder name: the folder and its files are what grep counts
    };
    const Size sizes[] = {{2000, "sub1234"}, {6000, "sub1234"}, {20000, "sub12345"}};
    const int runs = 9; // the machine may be shared: compare medians
    std::printf("files as %s\n", fromDisk ? "read back from disk" : "written");
    for (const Size& size : sizes) {
        const int rows = 1 + size.folders * (1 + kFilesPerFolder);
        const std::string base = work + "/rows" + std::to_string(rows);
        const std::string catalogue = base + ".db";
        const std::string dumpFile = base + ".txt";
        struct stat st {};
        if (::stat(dumpFile.c_str(), &st) != 0) {
            const auto start = Clock::now();
            ::unlink(catalogue.c_str());
            std::ofstream dump(dumpFile + ".part");
            MakeCatalogue(catalogue, size.folders, dump);
            dump.close();
            std::rename((dumpFile + ".part").c_str(), dumpFile.c_str());
            std::printf("generated %d rows in %.0f ms (%s)\n", rows, Ms(Clock::now() - start), catalogue.c_str());
        }
        if (fromDisk) searchrun::ReadBackFromDisk({catalogue, dumpFile});
        ::stat(catalogue.c_str(), &st);
        char label[96];
        std::snprintf(label, sizeof label, "%7d rows, %5.1f MB: search --name vs grep -F -c", rows, st.st_size / 1e6);
        long peakKb = 0;
        searchrun::Compare(label, {cli, "search", "--name", size.fragment, catalogue},
                           {"grep", "-F", "-c", size.fragment, dumpFile}, work, runs, &peakKb);
        std::ifstream hits(work + "/ours.out");
        const long lines = std::count(std::istreambuf_iterator<char>(hits), std::istreambuf_iterator<char>(), '\n');
        std::printf("        %ld hits, peak %ld KB\n", lines, peakKb);
    }
    return 0;
}
