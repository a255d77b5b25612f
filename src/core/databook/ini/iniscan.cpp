/*
 * Reads an INI text without building a document. The constructor finds every section header once
 * and maps each lower-cased name to its header. A section's key lines are indexed only when a
 * lookup first reaches that section, and Index caches that index in indexes_ for Lookup, Integer,
 * Count and Entries. Each index holds its key lines in file order, the highest n of any key
 * "n.<name>", and an open-addressing table over folded keys.
 */
#include "core/databook/ini/iniscan.h"

#include "core/common/encoding.h"
#include "core/databook/datafile.h"
#include "core/databook/ini/inidocument.h"
#include "core/databook/ini/textscan.h"

#include <algorithm>
#include <cstring>

namespace vantaro {

void SectionIndex::BuildTable() {
    // The size is a power of two, at least 16 and at least twice the line count, so at most half
    // the slots are used and a probe always ends. For example, 20 lines give 16, then 32, then 64.
    std::size_t size = 16;
    while (size < lines.size() * 2) size *= 2;
    // A slot holds the line's position plus one, so 0 marks an empty slot.
    slots.assign(size, 0);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::size_t at = Probe(lines[k].key);
        if (slots[at] == 0) slots[at] = static_cast<std::uint32_t>(k + 1); // the first line of a key wins
    }
}

std::size_t SectionIndex::Probe(std::string_view key) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t at = FoldedHash()(key) & mask;
    while (slots[at] != 0 && !FoldedEqual()(lines[slots[at] - 1].key, key)) at = (at + 1) & mask;
    return at;
}

TIniScan::TIniScan(std::string_view text, bool utf8) : text_(text), utf8_(utf8) {
    FindHeaders();
    indexes_.resize(headers_.size());
}

int TIniScan::Find(std::string_view lowered) const {
    auto it = sections_.find(std::string(lowered));
    return it == sections_.end() ? -1 : static_cast<int>(it->second);
}

const SectionIndex& TIniScan::Index(int s) {
    auto& index = indexes_[static_cast<std::size_t>(s)];
    // The index is built on the first lookup into the section.
    if (!index) {
        index = std::make_unique<SectionIndex>();
        BuildIndex(*index, BodyBegin(s), BodyEnd(s));
    }
    return *index;
}

const KeyLine* TIniScan::Lookup(int s, std::string_view key) {
    // Find gives -1 for a missing section, so that case yields no line.
    if (s < 0) return nullptr;
    const SectionIndex& index = Index(s);
    const std::ptrdiff_t k = index.First(key);
    return k < 0 ? nullptr : &index.lines[static_cast<std::size_t>(k)];
}

int TIniScan::Integer(int s, std::string_view key) {
    const KeyLine* k = Lookup(s, key);
    return k ? ParseIniInteger(Raw(*k), 0) : 0;
}

int TIniScan::Count(int s) {
    const KeyLine* k = Lookup(s, kKeyCount);
    return k ? CountBelowHighest(Raw(*k), Index(s).highest) : 0;
}

std::vector<int> TIniScan::Entries(int s, std::initializer_list<std::string_view> names) {
    std::vector<int> out;
    const int n = Count(s);
    if (n <= 0) return out;
    for (const KeyLine& line : Index(s).lines) {
        int index = 0;
        std::string_view name;
        // Keys not spelt as IndexedKey writes them, and indices at or above the count, are
        // skipped.
        if (!ParseIndexedKey(line.key, index, name) || index >= n) continue;
        for (std::string_view wanted : names)
            if (FoldedEqual()(name, wanted)) {
                out.push_back(index);
                break;
            }
    }
    // One index can match several names or lines, so sorting and unique give each index once, in
    // ascending order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void TIniScan::FindHeaders() {
    std::size_t from = 0;
    while (from < text_.size()) {
        const void* hit = std::memchr(text_.data() + from, '[', text_.size() - from);
        if (!hit) break;
        const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
        from = p + 1;
        std::size_t q = p;
        while (q > 0 && (text_[q - 1] == ' ' || text_[q - 1] == '\t')) --q;
        // A '[' starts a header only when just spaces or tabs precede it on its line, so "k=[x]"
        // is skipped.
        if (q > 0 && text_[q - 1] != '\r' && text_[q - 1] != '\n') continue;
        const std::size_t end = LineEnd(text_, p);
        const std::string line = utf8_ ? std::string(text_.substr(q, end - q)) : Gb18030ToUtf8(text_.substr(q, end - q));
        std::string_view name;
        if (!HeaderLineName(line, name)) continue;
        headers_.push_back({q, NextLine(text_, end)});
        // try_emplace keeps the first section when a name repeats.
        sections_.try_emplace(LowerAscii(name), headers_.size() - 1);
        from = headers_.back().bodyBegin;
    }
}

void TIniScan::BuildIndex(SectionIndex& index, std::size_t begin, std::size_t end) {
    index.lines.reserve((end - begin) / 24);
    for (std::size_t pos = begin; pos < end;) {
        // Cutting the text at end keeps line ends inside the section body.
        const std::size_t e = LineEnd(text_.substr(0, end), pos);
        KeyLine line;
        if (ParseLine(pos, e, line)) {
            index.lines.push_back(line);
            int n = 0;
            std::string_view name;
            if (ParseIndexedKey(line.key, n, name)) index.highest = std::max(index.highest, n);
        }
        pos = NextLine(text_.substr(0, end), e);
    }
    index.BuildTable();
}

} // namespace vantaro
