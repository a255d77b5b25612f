// The find index's reader over index files that are not what it wrote: a whole file made of the
// input, or a sound index with the input written over part of it. A search through it must never
// give a hit the plain scan does not, nor change their order; when the file is not a usable index
// (made anew, or its entries not matching the catalogue) the hits must be exactly the scan's.
//
// Input: first byte even: the rest is the index file. Odd: the next four bytes (little-endian)
// give an offset into a sound index, and the rest is written there.
#include "scratch.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/findindex.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace vantaro;

namespace {

struct Collector : TBatchSearchObserver {
    std::vector<std::string> hits;
    void HitsFound(std::vector<TBatchHit>& batch) override {
        for (const auto& h : batch) hits.push_back(h.catalogueName + "|" + h.name + "|" + h.folder + "|" + h.sizeShow);
    }
};

struct Setup {
    std::string catalogue;
    std::string index;
    std::string soundIndex; // the bytes of an index of the catalogue, as written
    TBatchSearchCriteria criteria;
    std::vector<std::string> want;
};

void RemoveLogs(const std::string& file) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file + suffix);
}

std::vector<std::string> Find(const Setup& s, TFindIndexStats& stats) {
    TFindIndex index;
    std::string error;
    if (!index.Open(s.index, error)) return {};
    std::atomic<bool> stop{false};
    Collector col;
    index.Search({s.catalogue}, s.criteria, stop, col, &stats);
    return col.hits;
}

const Setup& TheSetup() {
    static const Setup setup = [] {
        Setup s;
        const std::string& dir = fuzz::ScratchFolder();
        s.catalogue = dir + "/cat.db";
        s.index = dir + "/cache/findindex.db";
        {
            TCatalogueStore store = TCatalogueStore::Prepare(s.catalogue);
            store.Append({0, -1, "/media/cd 卷标： disc", "", ""});
            store.Append({1, 0, "/media/cd/Setup", "", ""});
            for (int i = 0; i < 300; ++i) {
                const std::string name = (i % 3 ? "file" : "SETUP") + std::to_string(i) + (i % 5 ? ".txt" : "\xb5.bin");
                store.Append({-1, i % 2, (i % 2 ? "/media/cd/Setup/" : "/media/cd/") + name, "1字节", "1"});
            }
            store.Close();
        }
        // Old enough for its entry to be trusted as it stands.
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        ::utimensat(AT_FDCWD, s.catalogue.c_str(), times, 0);

        s.criteria.searchName = true;
        s.criteria.nameText = "setup";
        std::atomic<bool> stop{false};
        Collector scan;
        SearchCatalogues({{s.catalogue, true}}, s.criteria, stop, scan);
        s.want = scan.hits;
        TFindIndexStats stats;
        if (Find(s, stats) != s.want) fuzz::Disagree("a sound index");
        RemoveLogs(s.index);
        s.soundIndex = fuzz::ReadBytes(s.index);
        return s;
    }();
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sqlite3_hard_heap_limit64(64 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Setup& s = TheSetup();
    if (size < 1) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    RemoveLogs(s.index);
    const bool whole = (data[0] & 1) == 0;
    if (whole) {
        fuzz::WriteBytes(s.index, input);
    } else {
        if (input.size() < 4) return 0;
        const std::uint32_t at = static_cast<std::uint32_t>(static_cast<unsigned char>(input[0])) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(input[1])) << 8 |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(input[2])) << 16 |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(input[3])) << 24;
        std::string bytes = s.soundIndex;
        input.remove_prefix(4);
        const std::size_t from = at % bytes.size();
        bytes.replace(from, std::min(input.size(), bytes.size() - from), input);
        fuzz::WriteBytes(s.index, bytes);
    }
    TFindIndexStats stats;
    const auto got = Find(s, stats);
    // Never a hit the scan lacks, never out of order.
    std::size_t j = 0;
    for (const auto& h : got) {
        while (j < s.want.size() && s.want[j] != h) ++j;
        if (j == s.want.size()) fuzz::Disagree("a hit the scan does not give", h);
        ++j;
    }
    // An index that was made anew or that knew nothing of the catalogue holds nothing stale.
    if ((stats.rebuilt || stats.indexed > 0 || whole) && got != s.want)
        fuzz::Disagree("hits differ from the scan's",
                       std::to_string(got.size()), std::to_string(s.want.size()));
    return 0;
}
