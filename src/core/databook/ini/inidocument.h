#pragma once
// The parsed text of an INI file, with the reading rules of the Windows profile functions, which
// the personal data files were written for; and its bytes again, with what an edit did not touch
// kept byte for byte. The fast reader of the data search (textscan.h, iniscan.h) reads the same
// bytes by the same rules.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantaro {

// "3.HName" for index 3, the bare name for index -1.
std::string IndexedKey(std::string_view name, int index);
// "12.hemail" -> 12 and "hemail". Only the spelling IndexedKey writes is an index (digits, no
// sign, no leading zero, within int): a key spelt otherwise ("01.hemail") is never read by its
// index, so it makes no entry. False for every other key.
bool ParseIndexedKey(std::string_view key, int& index, std::string_view& name);

// Integer reading of the profile values: decimal with an optional sign, or "0x"/"0X" hexadecimal.
// Anything else, or a value outside int, gives def.
int ParseIniInteger(std::string_view value, int def);

// The parsed text of one file, in memory (UTF-8). Lines keep their own line ends so that what
// an edit does not touch is written back byte for byte.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view fileBytes);
    // The file bytes. Lines that were not changed are written as they were read, so only the
    // changed lines are encoded again.
    std::string Serialize();

    bool HasSection(std::string_view section) const;
    // False when the key is missing or its line has no "=".
    bool ReadValue(std::string_view section, std::string_view key, std::string& value) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    int ReadInteger(std::string_view section, std::string_view key, int def = 0) const;
    std::string ReadIndexedString(std::string_view section, std::string_view name, int index,
                                  std::string_view def = {}) const;
    int ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def = 0) const;
    // Highest n for which a key "n.<name>" exists in the section, or -1.
    int HighestIndex(std::string_view section) const;
    // Every n below limit for which one of the keys "n.<name>" of `names` exists, ascending.
    // Costs one look at each key of the section, whatever the indices are.
    std::vector<int> IndicesWithKeys(std::string_view section, const std::vector<std::string>& names,
                                     int limit) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteIndexedString(std::string_view section, std::string_view name, int index, std::string_view value);
    void WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value);
    // Writes the keys in order: a missing section is appended whole, at once; into an existing
    // one they are written one by one.
    void WriteSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& keys);
    // Makes the section hold exactly these keys, in order (the result of erasing it and writing
    // them anew). Lines that stay the same are kept as they are, so rewriting a large section
    // for one changed record costs little.
    void ReplaceSection(std::string_view section, const std::vector<std::pair<std::string, std::string>>& keys);
    // Removes the first section of that name with its keys; false when there is none.
    bool EraseSection(std::string_view section);

private:
    enum Eol : std::uint8_t { kNone, kCrLf, kLf, kCr };
    struct Line {
        std::string text; // UTF-8
        Eol eol = kCrLf;
        bool dirty = true; // raw is stale
        std::string raw;   // the bytes on disk, without the line end
    };
    struct Section {
        std::string name;            // as written in its header; empty for the lines before the first header
        bool hasHeader = false;
        std::vector<Line> lines;     // header line first when hasHeader
        std::unordered_map<std::string, size_t> keys; // lower-cased trimmed name -> first line
    };

    Section* FindSection(std::string_view section);
    const Section* FindSection(std::string_view section) const;
    void IndexSection(Section& s) const;
    void RebuildSectionIndex();
    static void EndLastLine(std::vector<Line>& lines);
    // A new section with its header at the end of the file.
    Section& AppendSection(std::string_view section);
    Line MakeLine(std::string text);

    // Lines of erased sections by text: a section that is erased and written again mostly
    // consists of the same lines, whose bytes need no new encoding.
    std::unordered_map<std::string, std::string> recycled_;

    std::string bom_; // kept as it was
    bool utf8_ = false; // a file with a UTF-8 byte order mark and UTF-8 text stays UTF-8
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // lower-cased trimmed name -> first section
};

} // namespace vantaro
