#pragma once
// The fast reader of a personal data file's bytes, for the data search: it finds the section
// headers at once and indexes a section's key lines only when one is asked for, without the
// whole parse IniDocument makes, and reads every key and value by the same rules (textscan.h):
// the first section and the first key of a name win, names match without regard to A-Z case,
// values are trimmed and unquoted, "N.key" is parsed by ParseIndexedKey and "count" as EntryCount
// reads it.
//
// Contract: DataSearch.* in tests/core/databook/datasearch_test.cpp and the fuzz target
// fuzz/datasearch.cpp compare the search through it with a search over the plain parse
// (tests/core/databook/reference_search.h).
#include "core/databook/ini/textscan.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantaro {

// One "key=value" line of a section: the key trimmed, the value (its place in the text) trimmed
// and unquoted.
struct KeyLine {
    std::string_view key;
    std::size_t valueBegin = 0, valueEnd = 0;
};

// The key lines of a section and, for each key, its first line: an open-addressing table of
// line numbers, built in one pass without an allocation per key.
struct SectionIndex {
    std::vector<KeyLine> lines;
    std::vector<std::uint32_t> slots; // line number + 1; 0 is empty
    int highest = -1;                 // the highest "N." index of a key, -1 for none

    void BuildTable();
    // The slot of the key: the one holding its first line, or the empty one where it would go.
    std::size_t Probe(std::string_view key) const;
    // Index of the first line of the key, or -1.
    std::ptrdiff_t First(std::string_view key) const {
        const std::uint32_t v = slots[Probe(key)];
        return v == 0 ? -1 : static_cast<std::ptrdiff_t>(v) - 1;
    }
};

class TIniScan {
public:
    // `text` without its byte order mark; `utf8` when it is UTF-8 rather than GB18030.
    TIniScan(std::string_view text, bool utf8);

    std::string_view Text() const { return text_; }
    // Index of the first section of that name (A-Z lower-cased), or -1.
    int Find(std::string_view lowered) const;
    std::size_t BodyBegin(int s) const { return headers_[static_cast<std::size_t>(s)].bodyBegin; }
    std::size_t BodyEnd(int s) const {
        const auto next = static_cast<std::size_t>(s) + 1;
        return next < headers_.size() ? headers_[next].lineBegin : text_.size();
    }

    // The section's key lines, indexed when first asked for.
    const SectionIndex& Index(int s);
    // The first line of the key in section s; nullptr when there is none (or s < 0).
    const KeyLine* Lookup(int s, std::string_view key);
    std::string_view Raw(const KeyLine& k) const { return text_.substr(k.valueBegin, k.valueEnd - k.valueBegin); }
    // The key's value as an integer, 0 when missing or no integer.
    int Integer(int s, std::string_view key);
    // The number of entries as EntryCount reads it.
    int Count(int s);
    // The indices below the section's count that hold one of the keys, ascending, as the data
    // file's reader takes its entries (EntryIndices): a damaged count with a stray key of a high
    // index costs nothing beyond the keys written.
    std::vector<int> Entries(int s, std::initializer_list<std::string_view> names);
    // The key line at [pos, lineEnd); false for a line without "=" or without a key.
    bool ParseLine(std::size_t pos, std::size_t lineEnd, KeyLine& out) const {
        std::string_view value;
        if (!SplitKeyLine(text_.substr(pos, lineEnd - pos), out.key, value)) return false;
        out.valueBegin = static_cast<std::size_t>(value.data() - text_.data());
        out.valueEnd = out.valueBegin + value.size();
        return true;
    }

private:
    struct Header {
        std::size_t lineBegin;
        std::size_t bodyBegin;
    };
    void FindHeaders();
    void BuildIndex(SectionIndex& index, std::size_t begin, std::size_t end);

    std::string_view text_;
    bool utf8_;
    std::vector<Header> headers_;
    std::unordered_map<std::string, std::size_t> sections_;
    std::vector<std::unique_ptr<SectionIndex>> indexes_; // per section, built when first needed
};

} // namespace vantaro
