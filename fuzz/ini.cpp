// The INI reader of the personal data files: any bytes parse, an unchanged document is written
// back byte for byte, and changing one value leaves every other section and key reading the same.
//
// Input: the file's bytes. Its last line, when it starts with "#set ", names the change instead
// of being part of the file: "#set SECTION\tKEY\tVALUE".
#include "scratch.h"

#include "core/common/encoding.h"
#include "core/databook/ini/inidocument.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

using namespace vantaro;

namespace {

struct Change {
    std::string section = "Fuzz";
    std::string key = "Key";
    std::string value = "value";
};

// Splits the "#set" line off the end of the input.
std::string_view TakeChange(std::string_view input, Change& change) {
    return fuzz::TakeSetLine(input, change.section, change.key, change.value);
}

// Callers hand the writer UTF-8 text: no overlong forms, no code point past U+10FFFF, and of the
// surrogates only the escapes of undecodable bytes, which stand for raw bytes and are left out here.
bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        unsigned cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// A name the writer can place as it is: a key holding "=" would be another key, a section
// name holding "]" another section.
bool PlainName(const std::string& name, bool isKey) {
    if (name.empty() || Trimmed(name) != name || !ValidUtf8(name)) return false;
    for (char c : name)
        if (c == '\r' || c == '\n' || (isKey && (c == '=' || c == '[')) || (!isKey && c == ']')) return false;
    return true;
}

// Every section and key name that appears in the text, found by a plain line scan.
std::set<std::pair<std::string, std::string>> Probes(const std::string& text) {
    std::set<std::pair<std::string, std::string>> probes;
    std::string section;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line[first] == '[' && line.rfind(']') != std::string_view::npos) {
            section = Trimmed(line.substr(first + 1, line.rfind(']') - first - 1));
            probes.emplace(section, "");
        } else if (line.find('=') != std::string_view::npos) {
            probes.emplace(section, Trimmed(line.substr(0, line.find('='))));
        }
        start = end + 1;
    }
    return probes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Change change;
    const std::string_view bytes = TakeChange({reinterpret_cast<const char*>(data), size}, change);

    IniDocument doc = IniDocument::Parse(bytes);
    const std::string same = doc.Serialize();
    if (same != bytes) fuzz::Disagree("an unchanged document is not written back as read", bytes, same);

    const auto probes = Probes(Gb18030ToUtf8(bytes));
    if (!PlainName(change.section, false) || !PlainName(change.key, true) || !ValidUtf8(change.value)) return 0;
    for (char& c : change.value)
        if (c == '\r' || c == '\n') c = ' ';

    IniDocument changed = IniDocument::Parse(bytes);
    changed.WriteString(change.section, change.key, change.value);
    const std::string written = changed.Serialize();
    const IniDocument reread = IniDocument::Parse(written);

    // What the value reads as in a document of its own.
    IniDocument alone;
    alone.WriteString("S", "K", change.value);
    const std::string expected = alone.ReadString("S", "K", "<missing>");
    const std::string got = reread.ReadString(change.section, change.key, "<missing>");
    if (got != expected) fuzz::Disagree("the changed value does not read back", expected, got);

    for (const auto& [section, key] : probes) {
        if (EqualTextNoCase(section, change.section) && key.empty()) continue;
        if (doc.HasSection(section) != reread.HasSection(section))
            fuzz::Disagree("a section came or went", section);
        if (key.empty()) continue;
        if (EqualTextNoCase(section, change.section) && EqualTextNoCase(key, change.key)) continue;
        std::string before, after;
        const bool had = doc.ReadValue(section, key, before);
        const bool has = reread.ReadValue(section, key, after);
        if (had != has || before != after) fuzz::Disagree("another key reads differently", before, after);
    }
    return 0;
}
