#pragma once
// The parsed text of an INI file, with the reading rules of the Windows profile functions, which
// the personal data files were written for; and its bytes again, with what an edit did not touch
// kept byte for byte. The fast reader of the data search (textscan.h, iniscan.h) reads the same
// bytes by the same rules.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// The parsed text of one file. The file's bytes are kept as they were read: a section is split
// into lines only when it is changed, a section's keys are indexed when it is first read, and
// code-page text is decoded when a value is read, so opening a large file costs little more than
// its bytes. Reading a document from several threads at once is safe; changing it is not.
class IniDocument {
public:
    IniDocument();
    ~IniDocument();
    IniDocument(const IniDocument& other);
    IniDocument& operator=(const IniDocument& other);
    IniDocument(IniDocument&& other) noexcept;
    IniDocument& operator=(IniDocument&& other) noexcept;

    static IniDocument Parse(std::string_view fileBytes);
    // The same, keeping the bytes without a copy.
    static IniDocument ParseOwned(std::string&& fileBytes);
    // The file bytes. Lines that were not changed are written as they were read, so only the
    // changed lines are encoded again.
    std::string Serialize();
    // The same bytes handed to `sink` piece by piece; false as soon as the sink returns false.
    bool Serialize(const std::function<bool(std::string_view)>& sink);

    // False when the text is in the code page (GB18030), true for a UTF-8 file with its mark.
    bool Utf8() const { return utf8_; }

    bool HasSection(std::string_view section) const;
    // Bytes of the section's lines after its header; 0 when there is none.
    std::size_t SectionSize(std::string_view section) const;
    // False when the key is missing or its line has no "=".
    bool ReadValue(std::string_view section, std::string_view key, std::string& value) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;
    int ReadInteger(std::string_view section, std::string_view key, int def = 0) const;
    std::string ReadIndexedString(std::string_view section, std::string_view name, int index,
                                  std::string_view def = {}) const;
    int ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def = 0) const;
    // Highest n for which a key "n.<name>" exists in the section, or -1. Read once per section
    // until the section changes.
    int HighestIndex(std::string_view section) const;
    // Every n below limit for which one of the keys "n.<name>" of `names` exists, ascending.
    // Costs one look at each key of the section, whatever the indices are.
    std::vector<int> IndicesWithKeys(std::string_view section, const std::vector<std::string>& names,
                                     int limit) const;

    // One value found by ForEachEntry: trimmed and unquoted, as the file holds it.
    struct Value {
        std::string_view view;
        bool present = false;
        bool text = false; // view is UTF-8 already (else in the file's code page)
    };
    // The value as text (UTF-8); empty when not present.
    std::string Text(const Value& v) const;
    void TextInto(const Value& v, std::string& out) const;
    // The value's bytes in the file's own encoding (UTF-8 for a UTF-8 file).
    std::string_view Bytes(const Value& v, std::string& scratch) const;
    // The entries of a section as IndicesWithKeys finds them, each with the value of each of
    // `names` (the first line of its key) or none, in one pass over the section's lines: what
    // reads every record of a large section. The values are valid during the call.
    void ForEachEntry(std::string_view section, const std::vector<std::string_view>& names, int limit,
                      const std::function<void(int index, const Value* values)>& visit) const;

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
    // The same with the section's lines given whole: `body` holds "key=value" lines, each ended
    // by CR LF, with names trimmed and values as they are to be read, in UTF-8 when `utf8` is
    // true and in the code page otherwise. What large imports write, without a line at a time.
    // The body is shared, not copied, when it is in the file's encoding.
    void ReplaceSectionBody(std::string_view section, std::shared_ptr<const std::string> body, bool utf8);
    // Removes the first section of that name with its keys; false when there is none.
    bool EraseSection(std::string_view section);

private:
    enum Eol : std::uint8_t { kNone, kCrLf, kLf, kCr };
    // A line of a changed section: views into buffers the document keeps and never changes, so
    // a copy of the document shares them.
    struct Line {
        const char* raw = nullptr;  // the bytes in the file's encoding, without the line end; valid unless dirty
        const char* text = nullptr; // UTF-8; null while it is to be decoded from raw
        std::uint32_t rawLen = 0, textLen = 0;
        Eol eol = kCrLf;
        bool dirty = true; // raw is stale
    };
    // Key name (A-Z folded) -> its first line: open addressing; `at` is the line's offset in
    // the section's bytes, or its index among the lines of a changed section, plus one.
    struct KeyTable {
        struct Slot {
            std::uint32_t hash = 0;
            std::uint32_t at = 0; // 0: empty
        };
        std::vector<Slot> cells;
        std::size_t used = 0;
    };
    // What is known of a section's keys, found when first asked for, also by a reader of a
    // shared document; forgotten whenever the keys may have changed.
    struct LazyKeys {
        static constexpr int kUnknown = -2;
        std::unique_ptr<KeyTable> table;
        std::atomic<bool> ready{false};
        std::atomic<std::uint32_t> scans{0}; // lookups answered by reading the lines instead
        // HighestIndex: readers that race compute the same number.
        std::atomic<int> highest{kUnknown};
        LazyKeys() = default;
        LazyKeys(const LazyKeys& o);
        LazyKeys(LazyKeys&& o) noexcept;
        LazyKeys& operator=(const LazyKeys& o);
        LazyKeys& operator=(LazyKeys&& o) noexcept;
        void Reset() {
            ready.store(false, std::memory_order_relaxed);
            scans.store(0, std::memory_order_relaxed);
            highest.store(kUnknown, std::memory_order_relaxed);
            table.reset();
        }
    };
    struct Section {
        std::string name;      // as written in its header; empty for the lines before the first header
        bool hasHeader = false;
        // Until it is changed, a section is its bytes (in the file's encoding, each line with its
        // line end but perhaps the last): its header line and the lines after it; `lines` is empty.
        bool split = false;
        std::string_view head;
        std::string_view bytes;
        bool endAdded = false; // unsplit, and its last line has since been given a CR LF
        std::vector<Line> lines; // when split: header line first when hasHeader
        mutable LazyKeys keys;
    };
    // Append-only storage of texts and bytes, shared by copies of the document.
    // A copy starts a buffer of its own for what it adds.
    class Store {
    public:
        Store() = default;
        Store(const Store& o) : blocks_(o.blocks_) {}
        Store& operator=(const Store& o) {
            blocks_ = o.blocks_;
            tail_ = nullptr;
            left_ = 0;
            return *this;
        }
        Store(Store&&) noexcept = default;
        Store& operator=(Store&&) noexcept = default;
        std::string_view Keep(std::string_view s);
        std::string_view Adopt(std::string&& s);
        std::string_view Share(std::shared_ptr<const std::string> s);

    private:
        std::vector<std::shared_ptr<const void>> blocks_;
        char* tail_ = nullptr;
        std::size_t left_ = 0;
    };
    struct Mutex {
        std::mutex m;
        Mutex() = default;
        Mutex(const Mutex&) {}
        Mutex& operator=(const Mutex&) { return *this; }
    };

    std::string_view TextOf(const Line& l, std::string& scratch) const;
    // The trimmed key of the line at `at` of the section (not folded); false without "=".
    bool KeyAt(const Section& s, std::uint32_t at, std::string& scratch, std::string_view& key) const;
    bool KeyOfBytes(std::string_view line, std::string& scratch, std::string_view& key) const;
    const KeyTable& Keys(const Section& s) const;
    KeyTable& MutableKeys(Section& s);
    void BuildKeys(const Section& s, KeyTable& t) const;
    // Index of the first line of the key (offset or line index), or npos.
    std::size_t FindKey(const Section& s, std::string_view key) const;
    void AddKey(const Section& s, KeyTable& t, std::string_view key, std::uint32_t at) const;
    // Changed sections are held as lines.
    void Split(Section& s);
    void SetText(Line& l, std::string_view text);
    // The trimmed, unquoted value of the key's first line in a found section.
    bool FindValue(const Section& s, std::string_view key, Value& v) const;

    Section* FindSection(std::string_view section);
    const Section* FindSection(std::string_view section) const;
    void RebuildSectionIndex();
    void EndLastLine(Section& s);
    // A new section with its header at the end of the file.
    Section& AppendSection(std::string_view section);
    // An empty section at the end of the file, the file's last line ended first.
    Section& NewSectionAtEnd(std::string_view name);
    // The line of a key found at `at` in the section, as FindValue reads it.
    Value ValueAt(const Section& s, std::uint32_t at) const;
    struct Hit {
        int index;
        std::uint32_t at;
        std::uint32_t name;
    };
    // The key lines "n.<name>" of the section with n below limit, in index order (line order
    // within an index), in blocks so that a long list is never copied whole to grow.
    std::vector<std::vector<Hit>> CollectHits(const Section& s, const std::vector<std::string_view>& names, int limit) const;
    // Calls f(at, key) for each key line of the section, until f returns false.
    template <class F> void ForEachKeyLine(const Section& s, F&& f) const;
    Line MakeLine(std::string_view text);
    bool Emit(const std::function<bool(std::string_view)>& sink);

    Store store_;
    mutable Mutex indexing_;
    // Lines of erased sections by text: a section that is erased and written again mostly
    // consists of the same lines, whose bytes need no new encoding.
    std::unordered_map<std::string, std::string_view> recycled_;

    std::string bom_; // kept as it was
    bool utf8_ = false; // a file with a UTF-8 byte order mark and UTF-8 text stays UTF-8
    bool escapes_ = false; // unsplit text added to a UTF-8 file holds bytes that are not text
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_; // lower-cased trimmed name -> first section
};

} // namespace vantaro
