#pragma once
// The byte-level rules of INI text that the document (inidocument.h) and the fast reader of the
// data search (iniscan.h) share: line ends, blank trimming, headers, key lines and quotes; and,
// for reading without parsing all of it, A-Z folded comparison and a fast search for every place
// a folded pattern occurs.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantaro {

inline unsigned char FoldByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }
std::string FoldAscii(std::string_view text);

// Hash and equality of names without regard to A-Z case.
struct FoldedHash {
    std::size_t operator()(std::string_view s) const;
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) return false;
        return true;
    }
};

// Position of the first CR or LF at or after pos, or text.size().
std::size_t LineEnd(std::string_view text, std::size_t pos);
// Start of the line after the line end at `end` (CR LF, CR and LF each end a line).
std::size_t NextLine(std::string_view text, std::size_t end);
// Without leading and trailing blanks and tabs.
inline std::string_view TrimBlankChars(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string_view(s.data() + b, e - b);
}
// The name of a section header line "[name]" (up to the last "]"), trimmed; false for other lines.
bool HeaderLineName(std::string_view line, std::string_view& name);
// A value without one pair of matching enclosing quotes ("..." or '...'); an unmatched quote stays.
inline std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return std::string_view(value.data() + 1, value.size() - 2);
    return value;
}
// A key line "key=value": the key trimmed, the value trimmed and unquoted. False for a line
// without "=" or with an empty key, which holds no value.
// Inline: the data search reads every line of a section through it.
inline bool SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = TrimBlankChars(std::string_view(line.data(), eq));
    if (key.empty()) return false;
    value = Unquoted(TrimBlankChars(std::string_view(line.data() + eq + 1, line.size() - eq - 1)));
    return true;
}
bool IsValidUtf8(std::string_view s);
// Code-page (GB18030) text as UTF-8 into out, exactly as Gb18030ToUtf8 decodes it; two-byte
// characters are looked up in a table made once, the rest goes to the converter.
void DecodeCodePage(std::string_view bytes, std::string& out);
bool IsAsciiText(std::string_view s);
// True when `lowered` (A-Z already folded, not empty) occurs in `text` with A-Z folded.
bool ContainsFolded(std::string_view text, std::string_view lowered);

// The first place at or after pos where `folded` (A-Z already folded) occurs in `text` with A-Z
// folded, or npos.
std::size_t FindFolded(std::string_view text, std::string_view folded, std::size_t pos);

// Every start of `pattern` (already folded) in `text` with A-Z folded. A text where the pattern
// occurs very often is not listed place by place: every range then counts as holding it.
class TFoldedOccurrences {
public:
    TFoldedOccurrences(std::string_view text, const std::string& pattern);
    // True when a whole occurrence lies within [begin, end).
    bool AnyWithin(std::size_t begin, std::size_t end) const;
    // The same for ranges asked in increasing order from `pos` on: `cursor` starts as CursorAt(pos)
    // and is kept between calls.
    std::size_t CursorAt(std::size_t pos) const;
    bool AnyWithinInOrder(std::size_t& cursor, std::size_t begin, std::size_t end) const;
    bool Dense() const { return dense_; }
    std::size_t Count() const { return starts_.size(); }
    std::size_t Start(std::size_t i) const { return starts_[i]; }
    std::size_t Length() const { return length_; }

private:
    std::vector<std::size_t> starts_;
    std::size_t length_;
    bool dense_ = false;
};

} // namespace vantaro
