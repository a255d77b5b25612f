// The data batch search over one data file: for any bytes and any text it gives exactly the rows
// of the plain search through the full parse and the reader's own look-ups, and it ends (the
// fuzzer's time limit catches a search that grows faster than the file).
//
// Input: the file's bytes. Its last line, when it starts with "#set ", gives the search text
// instead of being part of the file: "#set TEXT"; without it the text is "x".
#include "scratch.h"

#include "../tests/core/databook/reference_search.h"

#include "core/databook/datasearch.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantaro;
using reference::Row;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    const std::string_view file = fuzz::TakeSetLine(input, parts);
    const std::string text = file.size() == input.size() ? std::string("x") : std::string(parts[0]);
    const std::string bytes(file);

    TDataFileSearcher searcher(NormaliseDataSearchText(text));
    std::vector<Row> got;
    for (const TDataHit& h : searcher.Search(bytes, "/fuzz.qdf")) got.emplace_back(std::string(h.text), h.categoryId, h.recordIndex);
    const std::vector<Row> expected = reference::Search(bytes, text);
    if (got != expected) {
        std::string a, b;
        for (const auto& r : expected) a += std::get<0>(r) + "|";
        for (const auto& r : got) b += std::get<0>(r) + "|";
        fuzz::Disagree("the search's rows differ from the plain search", a, b);
    }
    return 0;
}
