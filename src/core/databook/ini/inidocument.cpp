/*
 * Keeps an INI file as the bytes it was read from and edits it so that what was not changed is
 * written back byte for byte. Parsing only finds the header lines; each section holds views of its
 * header and body into memory owned by store_, and a write first splits the section into Line
 * entries, where an edited line carries UTF-8 text and is marked dirty until Emit encodes it. The
 * text is read as UTF-8 when utf8_ is set, which ParseOwned does only for a mark followed by valid
 * UTF-8; otherwise it is code-page bytes decoded a line at a time when read. Key lookups scan
 * lines for the first few calls, then use a hash table of line positions built lazily under a
 * mutex, which writes update or reset.
 */
#include "core/databook/ini/inidocument.h"

#include "core/common/encoding.h"
#include "core/databook/ini/textscan.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace vantaro {
namespace {

// Lookup form of a section or key name.
std::string NameKey(std::string_view name) { return LowerAscii(TrimBlankChars(name)); }

// A line end inside a value or name would split it into lines of its own (a value could even
// open a section), so it is stored as a blank.
std::string OneLine(std::string_view s) {
    std::string out(s);
    // Each CR and each LF becomes one blank, so "a\r\nb" turns into "a  b" with two blanks, and
    // the string keeps its length.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Hash of a name with A-Z folded.
std::uint32_t FoldHash32(std::string_view s) {
    // The hash of the name with ASCII letters folded, one byte at a time: xor, then multiply.
    // "Name" and "NAME" hash alike, so a table slot matches as FoldedEqual compares.
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ FoldByte(static_cast<unsigned char>(c))) * 16777619u;
    return h;
}

// True for an empty string as well as one of blanks only; WriteString uses it to find where a new
// key goes.
bool Blank(std::string_view s) { return TrimBlankChars(s).empty(); }

} // namespace

// Index -1 gives the plain name; index 3 with "Tel" gives "3.Tel", the form ParseIndexedKey reads
// back.
std::string IndexedKey(std::string_view name, int index) {
    if (index == -1) return std::string(name);
    return std::to_string(index) + "." + std::string(name);
}

bool ParseIndexedKey(std::string_view key, int& index, std::string_view& name) {
    // Digits up to the first dot, without a leading zero, within int: read for every key line.
    std::size_t dot = 0;
    long long n = 0;
    while (dot < key.size() && key[dot] >= '0' && key[dot] <= '9' && n <= INT_MAX) n = n * 10 + (key[dot++] - '0');
    // The loop stops once n passes INT_MAX, so n never overflows long long and such a key is
    // refused. "12.Tel" gives 12 and "Tel"; "0.x" is taken but "012.x" is not; ".x", "12" and
    // "12x" fail; "12." gives 12 with an empty name.
    if (dot == 0 || dot >= key.size() || key[dot] != '.' || n > INT_MAX || (key[0] == '0' && dot != 1)) return false;
    index = static_cast<int>(n);
    name = key.substr(dot + 1);
    return true;
}

// Trims the value, takes one optional sign, then "0x" or "0X" for hex (only when a digit follows
// it), and answers def for nothing left, any trailing character or a result outside int. " 42 "
// gives 42, "-0x10" gives -16, "4.5" gives def, and "-2147483648" reaches INT_MIN because the
// range is checked after the sign is applied.
int ParseIniInteger(std::string_view value, int def) {
    std::string_view v = TrimBlankChars(value);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return def;
    long long n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
    if (ec != std::errc() || ptr != v.data() + v.size()) return def;
    if (negative) n = -n;
    if (n < INT_MIN || n > INT_MAX) return def;
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------------------

IniDocument::IniDocument() = default;
IniDocument::~IniDocument() = default;
IniDocument::IniDocument(const IniDocument& other) = default;
IniDocument& IniDocument::operator=(const IniDocument& other) = default;
IniDocument::IniDocument(IniDocument&& other) noexcept = default;
IniDocument& IniDocument::operator=(IniDocument&& other) noexcept = default;

// LazyKeys holds atomics, which have no copy or move of their own, so both are done by the
// assignments below; the scan count is not carried over.
IniDocument::LazyKeys::LazyKeys(const LazyKeys& o) { *this = o; }
IniDocument::LazyKeys::LazyKeys(LazyKeys&& o) noexcept { *this = std::move(o); }

// The table is deep-copied only when the source has a finished one; ready is read with acquire
// first, so the copied table is the one that was published.
IniDocument::LazyKeys& IniDocument::LazyKeys::operator=(const LazyKeys& o) {
    if (this == &o) return *this;
    const bool r = o.ready.load(std::memory_order_acquire);
    table = r ? std::make_unique<KeyTable>(*o.table) : nullptr;
    ready.store(r, std::memory_order_release);
    highest.store(o.highest.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

// The source is left with no table, not ready, and its highest index unknown, so it will rebuild
// both when asked.
IniDocument::LazyKeys& IniDocument::LazyKeys::operator=(LazyKeys&& o) noexcept {
    if (this == &o) return *this;
    const bool r = o.ready.load(std::memory_order_acquire);
    table = std::move(o.table);
    ready.store(r && table, std::memory_order_release);
    o.ready.store(false, std::memory_order_relaxed);
    highest.store(o.highest.exchange(kUnknown, std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

// Copies small strings into shared 64 KiB blocks. When the current block lacks room, a new block
// is started and the old block's unused tail is left unused: with 10 bytes left, a 20-byte string
// opens a new block that then has 65,516 bytes left. Strings of 16 KiB or more get a string of
// their own. Blocks are never freed one by one, so each returned view lives as long as the store.
std::string_view IniDocument::Store::Keep(std::string_view s) {
    if (s.size() > left_) {
        if (s.size() >= 16 * 1024) return Adopt(std::string(s));
        const std::size_t cap = 64 * 1024;
        std::shared_ptr<char[]> block(new char[cap]);
        tail_ = block.get();
        left_ = cap;
        blocks_.push_back(std::move(block));
    }
    if (!s.empty()) std::memcpy(tail_, s.data(), s.size());
    const std::string_view out(tail_, s.size());
    tail_ += s.size();
    left_ -= s.size();
    return out;
}

// Keeps the shared string alive in blocks_ without copying it; the view points into that string.
std::string_view IniDocument::Store::Share(std::shared_ptr<const std::string> s) {
    const std::string_view out(*s);
    blocks_.push_back(std::move(s));
    return out;
}

// The string is moved into a shared string the store owns, so views into it stay valid while the
// store holds it.
std::string_view IniDocument::Store::Adopt(std::string&& s) {
    auto kept = std::make_shared<const std::string>(std::move(s));
    const std::string_view out(*kept);
    blocks_.push_back(std::move(kept));
    return out;
}

namespace {

// Where the lines of a section begin: the headers, found without looking at every line.
struct HeaderAt {
    // Offset of the first byte of the header line, leading blanks included, so the section's head
    // begins exactly there.
    std::size_t lineBegin;
    std::string name;
};

// Jumps from '[' to '[' with memchr rather than reading every line. A '[' counts only when nothing
// but spaces and tabs lie between it and the start of its line; after a header the scan resumes on
// the next line, otherwise just after the '['. Names are returned as UTF-8.
std::vector<HeaderAt> FindHeaders(std::string_view text, bool utf8) {
    std::vector<HeaderAt> out;
    std::size_t from = 0;
    std::string decoded;
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '[', text.size() - from);
        if (!hit) break;
        const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        from = p + 1;
        std::size_t q = p;
        while (q > 0 && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
        // The '[' stands inside a line, after other text.
        if (q > 0 && text[q - 1] != '\r' && text[q - 1] != '\n') continue;
        const std::size_t end = LineEnd(text, p);
        std::string_view line = text.substr(q, end - q);
        // "]" can be the second byte of a code-page character: such a line is read decoded.
        if (!utf8 && !IsAsciiText(line)) {
            // decoded is reused for every such line, so the name is copied at push_back before the
            // next line overwrites it.
            decoded = Gb18030ToUtf8(line);
            line = decoded;
        }
        std::string_view name;
        if (!HeaderLineName(line, name)) continue;
        out.push_back({q, std::string(name)});
        from = NextLine(text, end);
    }
    return out;
}

} // namespace

// Copies the bytes so that the document owns them.
IniDocument IniDocument::Parse(std::string_view bytes) { return ParseOwned(std::string(bytes)); }

IniDocument IniDocument::ParseOwned(std::string&& owned) {
    IniDocument doc;
    // The whole input is adopted by the store and every section view points into it; empty input
    // adopts nothing and gives an empty view.
    std::string_view bytes = owned.empty() ? std::string_view() : doc.store_.Adopt(std::move(owned));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        // The mark is kept even when the rest is not valid UTF-8, so Serialize can decide whether
        // to write it again.
        doc.bom_ = std::string(bytes.substr(0, 3));
        bytes.remove_prefix(3);
        doc.utf8_ = IsValidUtf8(bytes);
    }
    // Line ends are single bytes that the code page never uses inside a character, so the
    // bytes split into the same lines as the text, and each line decodes on its own.
    std::vector<HeaderAt> headers = FindHeaders(bytes, doc.utf8_);
    doc.sections_.reserve(headers.size() + 1);
    // Section 0 holds the lines before the first header, has no header and never enters
    // sectionIndex_. For "a=1\r\n[S]\r\nk=v" it holds "a=1\r\n", and S gets head "[S]\r\n" and
    // bytes "k=v".
    doc.sections_.emplace_back(); // lines before the first header
    doc.sections_.back().bytes = bytes.substr(0, headers.empty() ? bytes.size() : headers[0].lineBegin);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        Section s;
        s.name = std::move(headers[i].name);
        s.hasHeader = true;
        // head spans the header line with its line end; body starts at the next line.
        const std::size_t begin = headers[i].lineBegin, body = NextLine(bytes, LineEnd(bytes, begin));
        const std::size_t end = i + 1 < headers.size() ? headers[i + 1].lineBegin : bytes.size();
        s.head = bytes.substr(begin, body - begin);
        s.bytes = bytes.substr(body, end - body);
        doc.sections_.push_back(std::move(s));
    }
    // Key tables hold offsets of 32 bits.
    for (Section& s : doc.sections_)
        if (s.bytes.size() >= 0xFFFFFFF0u) doc.Split(s);
    doc.RebuildSectionIndex();
    return doc;
}

// The returned view points into the line itself or into scratch, so it lasts until scratch
// changes.
std::string_view IniDocument::TextOf(const Line& l, std::string& scratch) const {
    if (l.text) return {l.text, l.textLen};
    DecodeCodePage({l.raw, l.rawLen}, scratch);
    return scratch;
}

// The key is the trimmed text before the first '='; false when the line has no '=' or only blanks
// before it. A key that is UTF-8 or ASCII is read in place, so the view may point into the line or
// into scratch.
bool IniDocument::KeyOfBytes(std::string_view line, std::string& scratch, std::string_view& key) const {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view k = line.substr(0, eq);
    // "=" is never part of a code-page character, so the bytes before it decode on their own.
    if (!utf8_ && !IsAsciiText(k)) {
        scratch = Gb18030ToUtf8(k);
        k = scratch;
    }
    key = TrimBlankChars(k);
    return !key.empty();
}

// at is a line number in a split section and a byte offset of a line start in an unsplit one.
bool IniDocument::KeyAt(const Section& s, std::uint32_t at, std::string& scratch, std::string_view& key) const {
    if (s.split) {
        const Line& l = s.lines[at];
        if (!l.text) return KeyOfBytes({l.raw, l.rawLen}, scratch, key);
        const std::string_view t(l.text, l.textLen);
        const std::size_t eq = t.find('=');
        if (eq == std::string_view::npos) return false;
        key = TrimBlankChars(t.substr(0, eq));
        return !key.empty();
    }
    return KeyOfBytes(s.bytes.substr(at, LineEnd(s.bytes, at) - at), scratch, key);
}

template <class F> void IniDocument::ForEachKeyLine(const Section& s, F&& f) const {
    std::string scratch;
    std::string_view key;
    if (s.split) {
        for (std::size_t i = s.hasHeader ? 1 : 0; i < s.lines.size(); ++i)
            if (KeyAt(s, static_cast<std::uint32_t>(i), scratch, key) && !f(static_cast<std::uint32_t>(i), key)) return;
        return;
    }
    const std::string_view b = s.bytes;
    std::size_t pos = 0;
    while (pos < b.size()) {
        const std::size_t end = LineEnd(b, pos);
        if (KeyOfBytes(b.substr(pos, end - pos), scratch, key) && !f(static_cast<std::uint32_t>(pos), key)) return;
        pos = NextLine(b, end);
    }
}

// Open addressing: slot.at holds position + 1, so 0 marks an empty slot, and the size stays a
// power of two so that hash & mask picks a slot. The table grows before it would pass three
// quarters full: an empty table gets 16 cells, and 16 cells hold 12 keys, the 13th doubling them
// to 32.
void IniDocument::AddKey(const Section& s, KeyTable& t, std::string_view key, std::uint32_t at) const {
    if ((t.used + 1) * 4 > t.cells.size() * 3) {
        std::vector<KeyTable::Slot> old(std::max<std::size_t>(16, t.cells.size() * 2));
        old.swap(t.cells);
        const std::size_t mask = t.cells.size() - 1;
        // Old slots are placed again by their stored hash, without reading any key.
        for (const KeyTable::Slot& slot : old) {
            if (slot.at == 0) continue;
            std::size_t i = slot.hash & mask;
            while (t.cells[i].at != 0) i = (i + 1) & mask;
            t.cells[i] = slot;
        }
    }
    const std::uint32_t h = FoldHash32(key);
    const std::size_t mask = t.cells.size() - 1;
    std::string scratch;
    std::size_t i = h & mask;
    for (; t.cells[i].at != 0; i = (i + 1) & mask) {
        if (t.cells[i].hash != h) continue;
        std::string_view k;
        // A key already in the table keeps its slot, so a lookup finds the first line with that
        // key, as the line scan does.
        if (KeyAt(s, t.cells[i].at - 1, scratch, k) && FoldedEqual()(k, key)) return; // the first one wins
    }
    t.cells[i] = {h, at + 1};
    ++t.used;
}

void IniDocument::BuildKeys(const Section& s, KeyTable& t) const {
    ForEachKeyLine(s, [&](std::uint32_t at, std::string_view key) {
        AddKey(s, t, key, at);
        return true;
    });
}

// Built once, under one mutex for the whole document; ready is stored with release after the table
// is in place, so a reader that sees ready through acquire also sees the whole table.
const IniDocument::KeyTable& IniDocument::Keys(const Section& s) const {
    if (!s.keys.ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(indexing_.m);
        if (!s.keys.ready.load(std::memory_order_relaxed)) {
            auto t = std::make_unique<KeyTable>();
            BuildKeys(s, *t);
            s.keys.table = std::move(t);
            s.keys.ready.store(true, std::memory_order_release);
        }
    }
    return *s.keys.table;
}

// Builds the table first when there is none, so the reference is always to a table.
IniDocument::KeyTable& IniDocument::MutableKeys(Section& s) {
    Keys(s);
    return *s.keys.table;
}

// Returns the position of the first line with the key, as KeyAt takes it, or npos. The scan count
// counts calls made while no table is ready: four calls scan, the fifth builds the table.
std::size_t IniDocument::FindKey(const Section& s, std::string_view key) const {
    // The first few lookups in a section read its lines up to the key ("count" mostly stands
    // first): a section read as a whole (ForEachEntry) then never needs a table.
    if (!s.keys.ready.load(std::memory_order_acquire) && s.keys.scans.fetch_add(1, std::memory_order_relaxed) < 4) {
        std::size_t found = std::string_view::npos;
        ForEachKeyLine(s, [&](std::uint32_t at, std::string_view k) {
            if (!FoldedEqual()(k, key)) return true;
            found = at;
            return false;
        });
        return found;
    }
    const KeyTable& t = Keys(s);
    // A section without keys has an empty table and no mask to take.
    if (t.cells.empty()) return std::string_view::npos;
    const std::uint32_t h = FoldHash32(key);
    const std::size_t mask = t.cells.size() - 1;
    std::string scratch;
    // The probe ends, since the table is never more than three quarters full and always has an
    // empty slot.
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const KeyTable::Slot& slot = t.cells[i];
        if (slot.at == 0) return std::string_view::npos;
        if (slot.hash != h) continue;
        std::string_view k;
        if (KeyAt(s, slot.at - 1, scratch, k) && FoldedEqual()(k, key)) return slot.at - 1;
    }
}

// at must be the position of a key line, as FindKey and CollectHits give. The value is the trimmed
// text after the first '=', passed through Unquoted, and is a view into the line; v.text says
// whether that view is UTF-8 text or code-page bytes.
IniDocument::Value IniDocument::ValueAt(const Section& s, std::uint32_t at) const {
    Value v;
    std::string_view line;
    if (s.split) {
        const Line& l = s.lines[at];
        v.text = l.text != nullptr;
        line = v.text ? std::string_view(l.text, l.textLen) : std::string_view(l.raw, l.rawLen);
    } else {
        v.text = utf8_;
        line = s.bytes.substr(at, LineEnd(s.bytes, at) - at);
    }
    const std::size_t eq = line.find('=');
    v.view = Unquoted(TrimBlankChars(line.substr(eq + 1)));
    v.present = true;
    return v;
}

bool IniDocument::FindValue(const Section& s, std::string_view key, Value& v) const {
    const std::size_t at = FindKey(s, key);
    if (at == std::string_view::npos) return false;
    v = ValueAt(s, static_cast<std::uint32_t>(at));
    return true;
}

std::string IniDocument::Text(const Value& v) const {
    std::string out;
    TextInto(v, out);
    return out;
}

// An absent value gives an empty string; text, a UTF-8 file or ASCII bytes are taken as they are,
// and only code-page bytes are decoded.
void IniDocument::TextInto(const Value& v, std::string& out) const {
    if (!v.present) out.clear();
    else if (v.text || utf8_ || IsAsciiText(v.view)) out.assign(v.view);
    else DecodeCodePage(v.view, out);
}

// The reverse of TextInto: the value in the file's encoding, UTF-8 text of a code-page file being
// encoded into scratch.
std::string_view IniDocument::Bytes(const Value& v, std::string& scratch) const {
    if (!v.present) return {};
    if (utf8_ || !v.text || IsAsciiText(v.view)) return v.view;
    scratch = Utf8ToGb18030(v.view);
    return scratch;
}

// Turns head and bytes into Line entries that point into the same memory, without copying. Lines
// get text only when the file is UTF-8 or the line is ASCII; the others are decoded when read. The
// table is reset because positions become line numbers.
void IniDocument::Split(Section& s) {
    if (s.split) return;
    s.lines.clear();
    for (const std::string_view b : {s.head, s.bytes})
        for (std::size_t pos = 0; pos < b.size();) {
            const std::size_t end = LineEnd(b, pos);
            const std::size_t next = NextLine(b, end);
            Line l;
            l.raw = b.data() + pos;
            l.rawLen = static_cast<std::uint32_t>(end - pos);
            l.dirty = false;
            // Only a last line without a line end gets kNone. "a\r\nb\nc" gives a with kCrLf, b
            // with kLf and c with kNone.
            l.eol = end == b.size() ? kNone : next - end == 2 ? kCrLf : b[end] == '\n' ? kLf : kCr;
            if (utf8_ || IsAsciiText({l.raw, l.rawLen})) {
                l.text = l.raw;
                l.textLen = l.rawLen;
            }
            s.lines.push_back(l);
            pos = next;
        }
    // The line end Emit would have added after the bytes now belongs to the last line.
    if (s.endAdded && !s.lines.empty()) s.lines.back().eol = kCrLf;
    s.split = true;
    s.head = {};
    s.bytes = {};
    s.endAdded = false;
    s.keys.Reset();
}

// The text is copied into the store, so the caller's string may go away.
void IniDocument::SetText(Line& l, std::string_view text) {
    const std::string_view kept = store_.Keep(text);
    l.text = kept.data();
    l.textLen = static_cast<std::uint32_t>(kept.size());
}

// ---------------------------------------------------------------------------------------------

bool IniDocument::Emit(const std::function<bool(std::string_view)>& sink) {
    // kNone writes nothing, so only a file's last line can lack a line end.
    auto eolText = [](Eol e) -> std::string_view {
        switch (e) {
        case kCrLf: return "\r\n";
        case kLf: return "\n";
        case kCr: return "\r";
        case kNone: break;
        }
        return {};
    };
    // Changed lines are encoded a run at a time; the encoded run is split back into its lines
    // so that the next write finds them clean.
    std::vector<Line*> run;
    std::string pending;
    // Encodes the whole run at once, then points each line's raw bytes into the encoded piece by
    // finding its line end again. This holds because line ends stay single bytes at the same
    // places after encoding; a kNone line takes the rest. The lines are clean before sink runs,
    // whatever sink answers.
    auto flush = [&] {
        if (run.empty()) return true;
        const std::string_view encoded = store_.Adopt(Utf8ToGb18030(pending));
        std::size_t pos = 0;
        for (Line* l : run) {
            const std::string_view e = eolText(l->eol);
            std::size_t end = e.empty() ? encoded.size() : encoded.find(e, pos);
            if (end == std::string_view::npos) end = encoded.size();
            l->raw = encoded.data() + pos;
            l->rawLen = static_cast<std::uint32_t>(end - pos);
            l->dirty = false;
            pos = std::min(encoded.size(), end + e.size());
        }
        run.clear();
        pending.clear();
        return sink(encoded);
    };
    for (Section& s : sections_) {
        if (!s.split) {
            // An unsplit section is written as stored, after any pending run, so the file keeps
            // its order.
            if (!flush() || (!s.head.empty() && !sink(s.head)) || (!s.bytes.empty() && !sink(s.bytes)) ||
                (s.endAdded && !sink("\r\n")))
                return false;
            continue;
        }
        for (Line& l : s.lines) {
            if (utf8_) {
                // A UTF-8 file writes every line's text directly; nothing is encoded and no line
                // is marked clean.
                if (!sink({l.text, l.textLen}) || !sink(eolText(l.eol))) return false;
            } else if (l.dirty) {
                run.push_back(&l);
                pending.append(l.text, l.textLen);
                pending += eolText(l.eol);
                // The run is flushed each MiB, so pending never grows much beyond that.
                if (pending.size() >= (1u << 20) && !flush()) return false;
            } else {
                // The run before this line is flushed first, so lines leave in file order.
                if (!flush() || !sink({l.raw, l.rawLen}) || !sink(eolText(l.eol))) return false;
            }
        }
    }
    return flush();
}

bool IniDocument::Serialize(const std::function<bool(std::string_view)>& sink) {
    if (utf8_) {
        // Bytes that were not text (names imported from a code-page file) cannot be held by a
        // UTF-8 file that stays UTF-8 for the next read: the file goes back to the format's own
        // code page, which holds every character and those bytes as they were.
        bool escapes = escapes_;
        for (const Section& s : sections_)
            for (const Line& l : s.lines)
                if (l.dirty && HasByteEscapes({l.text, l.textLen})) escapes = true;
        if (escapes) {
            utf8_ = false;
            escapes_ = false;
            bom_.clear();
            for (Section& s : sections_) {
                // Marking every line dirty makes Emit encode each split line from its text;
                // unsplit sections are converted here in one piece.
                for (Line& l : s.lines) l.dirty = true;
                if (!s.split) {
                    if (!s.head.empty()) s.head = store_.Adopt(Utf8ToGb18030(s.head));
                    if (!s.bytes.empty()) s.bytes = store_.Adopt(Utf8ToGb18030(s.bytes));
                    // A converted body has other byte offsets, so its table no longer fits.
                    s.keys.Reset();
                }
            }
        }
    }
    // Recycled bytes serve only lines written again between EraseSection and the next write.
    recycled_.clear();
    // Without a mark, or for UTF-8, the pieces go to sink as they come, the mark first when there
    // is one.
    if (bom_.empty() || utf8_) return (bom_.empty() || sink(bom_)) && Emit(sink);
    // A mark before code-page text is kept only while the text stays invalid as UTF-8: once an
    // edit leaves it valid, the next read would take the mark at its word and decode it wrongly.
    std::string out;
    // The whole output is gathered first, since the mark depends on what it is followed by.
    Emit([&](std::string_view piece) {
        out += piece;
        return true;
    });
    if (!IsValidUtf8(out) && !sink(bom_)) return false;
    return sink(out);
}

std::string IniDocument::Serialize() {
    std::string out;
    Serialize([&](std::string_view piece) {
        out += piece;
        return true;
    });
    return out;
}

// When the text equals a clean line of a section erased since the last write, the line takes that
// line's bytes and is marked clean, so Emit writes them without encoding. Otherwise only the text
// is set.
IniDocument::Line IniDocument::MakeLine(std::string_view text) {
    Line line;
    if (!recycled_.empty()) {
        auto it = recycled_.find(std::string(text));
        if (it != recycled_.end()) {
            line.raw = it->second.data();
            line.rawLen = static_cast<std::uint32_t>(it->second.size());
            line.dirty = false;
            recycled_.erase(it);
        }
    }
    SetText(line, text);
    return line;
}

// Names that differ only in ASCII case or surrounding blanks share one key. Positions change after
// an erase, so the whole index is rebuilt then.
void IniDocument::RebuildSectionIndex() {
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].hasHeader) sectionIndex_.emplace(NameKey(sections_[i].name), i);
}

// The pointer is into sections_ and no longer valid once a section is added or erased.
IniDocument::Section* IniDocument::FindSection(std::string_view section) {
    auto it = sectionIndex_.find(NameKey(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
    auto it = sectionIndex_.find(NameKey(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::size_t IniDocument::SectionSize(std::string_view section) const {
    const Section* s = FindSection(section);
    if (!s) return 0;
    // An unsplit section counts the bytes of its body; a split one counts each line after the
    // header plus two bytes for its line end, whatever that end is.
    if (!s->split) return s->bytes.size();
    std::size_t n = 0;
    for (std::size_t i = 1; i < s->lines.size(); ++i) n += (s->lines[i].text ? s->lines[i].textLen : s->lines[i].rawLen) + 2;
    return n;
}

// False when the section or the key is missing; value comes out as UTF-8.
bool IniDocument::ReadValue(std::string_view section, std::string_view key, std::string& value) const {
    const Section* s = FindSection(section);
    Value v;
    if (!s || !FindValue(*s, TrimBlankChars(key), v)) return false;
    value = Text(v);
    return true;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::string v;
    return ReadValue(section, key, v) ? v : std::string(def);
}

int IniDocument::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const Section* s = FindSection(section);
    Value v;
    if (!s || !FindValue(*s, TrimBlankChars(key), v)) return def;
    // A number is ASCII in either encoding.
    return ParseIniInteger(v.view, def);
}

std::string IniDocument::ReadIndexedString(std::string_view section, std::string_view name, int index,
                                           std::string_view def) const {
    return ReadString(section, IndexedKey(name, index), def);
}

int IniDocument::ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def) const {
    return ReadInteger(section, IndexedKey(name, index), def);
}

// The highest n of any "n.name" key, -1 when there is none: keys "0.Name", "7.Tel" and "count"
// give 7. The answer is kept in keys.highest until a write marks it unknown.
int IniDocument::HighestIndex(std::string_view section) const {
    const Section* s = FindSection(section);
    if (!s) return -1;
    int highest = s->keys.highest.load(std::memory_order_relaxed);
    if (highest != LazyKeys::kUnknown) return highest;
    highest = -1;
    ForEachKeyLine(*s, [&](std::uint32_t, std::string_view key) {
        int n = 0;
        std::string_view name;
        if (ParseIndexedKey(key, n, name)) highest = std::max(highest, n);
        return true;
    });
    s->keys.highest.store(highest, std::memory_order_relaxed);
    return highest;
}

// Finds every "n.name" key with name among names and n below limit, as hits of index, position and
// which name. Hits are kept in blocks of 65,536, the first reserved small, so a large section
// never needs one huge reallocation. When indices do not rise through the file, all hits are
// merged into one block and stable-sorted by index, keeping file order within each index.
std::vector<std::vector<IniDocument::Hit>> IniDocument::CollectHits(const Section& s,
                                                                    const std::vector<std::string_view>& names,
                                                                    int limit) const {
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<std::vector<Hit>> blocks;
    if (limit <= 0) return blocks;
    bool ordered = true;
    int last = -1;
    auto add = [&](int n, std::string_view name, std::uint32_t at) {
        for (std::size_t k = 0; k < names.size(); ++k)
            if (FoldedEqual()(name, names[k])) {
                if (n < last) ordered = false;
                last = n;
                if (blocks.empty() || blocks.back().size() == kBlock) {
                    blocks.emplace_back();
                    blocks.back().reserve(blocks.size() == 1 ? 64 : kBlock);
                }
                blocks.back().push_back({n, at, static_cast<std::uint32_t>(k)});
                return;
            }
    };
    auto generic = [&](std::uint32_t at, std::string_view key) {
        // A key is never empty here, so its first byte is read without a check; keys not starting
        // with a digit are passed over cheaply.
        if (key[0] < '0' || key[0] > '9') return true;
        int n = 0;
        std::string_view name;
        if (ParseIndexedKey(key, n, name) && n < limit) add(n, name, at);
        return true;
    };
    if (s.split) {
        ForEachKeyLine(s, generic);
    } else {
        // The bytes as they are: an index is digits, a dot and a name, all ASCII, before the
        // first "=". What is not read here in one go takes the general way.
        const std::string_view b = s.bytes;
        const char* base = b.data();
        std::string scratch;
        std::size_t pos = 0;
        while (pos < b.size()) {
            const std::size_t end = LineEnd(b, pos);
            std::size_t i = pos;
            while (i < end && (base[i] == ' ' || base[i] == '\t')) ++i;
            if (i < end && base[i] >= '0' && base[i] <= '9') {
                const std::size_t digits = i;
                long long n = 0;
                while (i < end && base[i] >= '0' && base[i] <= '9' && n <= INT_MAX) n = n * 10 + (base[i++] - '0');
                // The same rules as ParseIndexedKey: a dot after the digits, within int, no
                // leading zero.
                bool simple = i < end && base[i] == '.' && n <= INT_MAX && (base[digits] != '0' || i == digits + 1);
                std::size_t eq = 0, stop = 0;
                if (simple) {
                    const void* e = std::memchr(base + i, '=', end - i);
                    eq = e ? static_cast<std::size_t>(static_cast<const char*>(e) - base) : end;
                    stop = eq;
                    while (stop > i + 1 && (base[stop - 1] == ' ' || base[stop - 1] == '\t')) --stop;
                    // The name is the text between the dot and the '=' with trailing blanks cut;
                    // it must be non-empty and readable as it is. "  3.Tel = 555" gives index 3
                    // and name "Tel" here; anything else goes to the general path.
                    simple = e && stop > i + 1 && (utf8_ || IsAsciiText(b.substr(i + 1, stop - i - 1)));
                }
                if (simple) {
                    if (n < limit) add(static_cast<int>(n), b.substr(i + 1, stop - i - 1), static_cast<std::uint32_t>(pos));
                } else {
                    std::string_view key;
                    if (KeyOfBytes(b.substr(pos, end - pos), scratch, key)) generic(static_cast<std::uint32_t>(pos), key);
                }
            }
            pos = NextLine(b, end);
        }
    }
    if (!ordered) {
        std::vector<Hit> all;
        for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
        blocks.clear();
        std::stable_sort(all.begin(), all.end(), [](const Hit& a, const Hit& b) { return a.index < b.index; });
        blocks.push_back(std::move(all));
    }
    return blocks;
}

// The distinct indices, in ascending order, that have at least one of names; keeping only changes
// of index is enough, since hits come sorted by index.
std::vector<int> IniDocument::IndicesWithKeys(std::string_view section, const std::vector<std::string>& names,
                                              int limit) const {
    std::vector<int> out;
    const Section* s = FindSection(section);
    if (!s) return out;
    std::vector<std::string_view> wanted;
    wanted.reserve(names.size());
    for (const std::string& n : names) wanted.push_back(TrimBlankChars(n));
    for (const auto& block : CollectHits(*s, wanted, limit))
        for (const Hit& h : block)
            if (out.empty() || out.back() != h.index) out.push_back(h.index);
    return out;
}

// Calls visit once per index, with values in the order of names; a name with no line for that
// index is not present. With names Name and Tel, "0.Name=A", "0.Tel=1" and "2.Name=B" give
// visit(0, {A, 1}) and visit(2, {B, absent}). The array is reused, so values are valid only during
// the call.
void IniDocument::ForEachEntry(std::string_view section, const std::vector<std::string_view>& names, int limit,
                               const std::function<void(int index, const Value* values)>& visit) const {
    const Section* s = FindSection(section);
    if (!s) return;
    std::vector<Value> values(names.size());
    int index = -1;
    for (const auto& block : CollectHits(*s, names, limit))
        for (const Hit& h : block) {
            if (h.index != index) {
                if (index >= 0) visit(index, values.data());
                index = h.index;
                std::fill(values.begin(), values.end(), Value());
            }
            Value& v = values[h.name];
            if (!v.present) v = ValueAt(*s, h.at); // the first line of a key wins
        }
    if (index >= 0) visit(index, values.data());
}

// A split section gives its last line a CRLF; an unsplit one sets endAdded, so Emit writes CRLF
// after its bytes.
void IniDocument::EndLastLine(Section& s) {
    if (s.split) {
        if (!s.lines.empty() && s.lines.back().eol == kNone) s.lines.back().eol = kCrLf;
    } else {
        const std::string_view last = s.bytes.empty() ? s.head : s.bytes;
        if (!last.empty() && last.back() != '\r' && last.back() != '\n') s.endAdded = true;
    }
}

// The key is trimmed and both key and value have line breaks blanked; the value is not trimmed. A
// missing section is added at the end, and the section is split before it is changed.
void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string k = OneLine(TrimBlankChars(key));
    std::string v = OneLine(value);
    Section* s = FindSection(section);
    if (!s) s = &AppendSection(section);
    Split(*s);
    // Trimmed again because a line break at either end of the key became a blank.
    const std::size_t found = FindKey(*s, TrimBlankChars(k));
    if (found != std::string_view::npos) {
        Line& line = s->lines[found];
        std::string scratch;
        const std::string_view old = TextOf(line, scratch);
        // The key keeps the spelling the file has, so writing "name" over "Name=x" leaves "Name";
        // an unchanged line is left clean.
        std::string text = std::string(TrimBlankChars(old.substr(0, old.find('=')))) + "=" + v;
        if (text != old) {
            SetText(line, text);
            line.dirty = true;
        }
        return;
    }
    // After the last line that is not blank, so a blank line between sections stays where it is.
    // Blank bytes are blank text: a blank is never part of a code-page character.
    std::size_t at = s->lines.size();
    while (at > (s->hasHeader ? 1u : 0u) &&
           Blank(s->lines[at - 1].text ? std::string_view(s->lines[at - 1].text, s->lines[at - 1].textLen)
                                       : std::string_view(s->lines[at - 1].raw, s->lines[at - 1].rawLen)))
        --at;
    // The line before the new one needs a line end, or the two would join.
    if (at > 0 && s->lines[at - 1].eol == kNone) s->lines[at - 1].eol = kCrLf;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(k + "=" + v));
    const std::string_view added = TrimBlankChars(k);
    // Only a line added last leaves every other position as it was, so the table can take the new
    // key; anywhere else the following lines move down one and the table is reset. The new key may
    // carry a higher index, so highest becomes unknown.
    if (at == s->lines.size() - 1 && s->keys.ready.load(std::memory_order_relaxed)) {
        if (!added.empty()) AddKey(*s, MutableKeys(*s), added, static_cast<std::uint32_t>(at));
        s->keys.highest.store(LazyKeys::kUnknown, std::memory_order_relaxed);
    } else {
        s->keys.Reset();
    }
}

// An existing section is written key by key. A new one gets its lines without any lookups, so
// duplicate keys are all kept and a read finds the first.
void IniDocument::WriteSection(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& keys) {
    if (FindSection(section)) {
        for (const auto& [k, v] : keys) WriteString(section, k, v);
        return;
    }
    Section& fresh = AppendSection(section);
    fresh.lines.reserve(keys.size() + 1);
    std::string text;
    for (const auto& [k, v] : keys) {
        text = OneLine(TrimBlankChars(k));
        text += '=';
        text += OneLine(v);
        fresh.lines.push_back(MakeLine(text));
    }
    fresh.keys.Reset();
}

// Only the last section that has any lines gets its line end; empty sections after it are passed
// over. The new section has no lines; the caller adds its header.
IniDocument::Section& IniDocument::NewSectionAtEnd(std::string_view name) {
    // The file's last line gets its line end, so the new header starts a line of its own.
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
        if (it->split ? !it->lines.empty() : !it->head.empty() || !it->bytes.empty()) {
            EndLastLine(*it);
            break;
        }
    Section fresh;
    fresh.name = OneLine(TrimBlankChars(name));
    fresh.hasHeader = true;
    sections_.push_back(std::move(fresh));
    sectionIndex_.emplace(NameKey(sections_.back().name), sections_.size() - 1);
    return sections_.back();
}

IniDocument::Section& IniDocument::AppendSection(std::string_view section) {
    Section& s = NewSectionAtEnd(section);
    s.split = true;
    s.lines.push_back(MakeLine("[" + s.name + "]"));
    return s;
}

// Makes the section's lines after the header exactly keys, in order; a missing section is written
// as new. Lines already equal to their new text are left untouched and clean.
void IniDocument::ReplaceSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
    Section* s = FindSection(section);
    if (!s) {
        WriteSection(section, keys);
        return;
    }
    Split(*s);
    std::vector<Line>& lines = s->lines;
    // The table stays valid only when the line count stays the same and each changed line keeps
    // its key.
    bool sameKeys = lines.size() == keys.size() + 1;
    // The new lines in the file's encoding, all in one piece: an unchanged line then compares
    // equal to its bytes without being decoded.
    std::vector<std::string> texts(keys.size());
    std::string joined;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        texts[i] = OneLine(TrimBlankChars(keys[i].first));
        texts[i] += '=';
        texts[i] += OneLine(keys[i].second);
        joined += texts[i];
        joined += '\n';
    }
    // All texts are encoded together and split at '\n'; no text holds a '\n', since OneLine
    // removed them.
    const std::string encoded = utf8_ ? std::string() : Utf8ToGb18030(joined);
    std::size_t pos = 0;
    std::string scratch;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& text = texts[i];
        std::string_view bytes;
        if (!utf8_) {
            const std::size_t end = encoded.find('\n', pos);
            bytes = std::string_view(encoded).substr(pos, end - pos);
            pos = end + 1;
        }
        const std::size_t at = i + 1;
        if (at < lines.size()) {
            Line& l = lines[at];
            // Parsed as (dirty or UTF-8) ? text compare : bytes compare; a clean code-page line is
            // compared with the encoded bytes, without decoding it.
            if (l.dirty || utf8_ ? std::string_view(l.text, l.textLen) == text
                                 : std::string_view(l.raw, l.rawLen) == bytes)
                continue;
            std::string_view oldKey;
            const std::string_view key = std::string_view(text).substr(0, text.find('='));
            if (!KeyAt(*s, static_cast<std::uint32_t>(at), scratch, oldKey) || !FoldedEqual()(oldKey, key))
                sameKeys = false;
            SetText(l, text);
            l.dirty = true;
        } else {
            EndLastLine(*s);
            lines.push_back(MakeLine(text));
            sameKeys = false;
        }
    }
    // Lines past the last key are dropped.
    if (lines.size() > keys.size() + 1) lines.resize(keys.size() + 1);
    if (!sameKeys) s->keys.Reset();
}

// Replaces everything after the header with body, which is UTF-8 when utf8 is set and code page
// otherwise. When the encodings match it is shared without a copy; otherwise it is converted, and
// code page converted for a UTF-8 file may hold byte escapes, which escapes_ records for
// Serialize. The section becomes unsplit again.
void IniDocument::ReplaceSectionBody(std::string_view section, std::shared_ptr<const std::string> body, bool utf8) {
    std::string_view kept;
    if (utf8 == utf8_) {
        kept = store_.Share(std::move(body));
    } else if (utf8_) {
        std::string text = Gb18030ToUtf8(*body);
        if (HasByteEscapes(text)) escapes_ = true;
        kept = store_.Adopt(std::move(text));
    } else {
        kept = store_.Adopt(Utf8ToGb18030(*body));
    }
    Section* s = FindSection(section);
    std::string header;
    if (!s) {
        s = &NewSectionAtEnd(section);
        header = "[" + s->name + "]";
        // A new header is written in the file's encoding.
        if (!utf8_) header = Utf8ToGb18030(header);
    } else if (s->split) {
        const Line& l = s->lines[0];
        header = l.dirty ? (utf8_ ? std::string(l.text, l.textLen) : Utf8ToGb18030({l.text, l.textLen}))
                         : std::string(l.raw, l.rawLen);
    } else {
        // The header's own line end is dropped here; every header written by this method ends with
        // CRLF.
        header = std::string(s->head.substr(0, LineEnd(s->head, 0)));
    }
    header += "\r\n";
    s->lines.clear();
    s->split = false;
    s->endAdded = false;
    s->head = store_.Keep(header);
    s->bytes = kept;
    s->keys.Reset();
}

void IniDocument::WriteIndexedString(std::string_view section, std::string_view name, int index,
                                     std::string_view value) {
    WriteString(section, IndexedKey(name, index), value);
}

// With index 3, name "Tel" and value 5 the line becomes "3.Tel=5".
void IniDocument::WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value) {
    WriteString(section, IndexedKey(name, index), std::to_string(value));
}

// False when there is no such section. The clean lines of a split section are kept in recycled_
// under their text, so the same lines written again before the next write keep their bytes; an
// unsplit section leaves nothing there. The index is rebuilt because later sections move up.
bool IniDocument::EraseSection(std::string_view section) {
    auto it = sectionIndex_.find(NameKey(section));
    if (it == sectionIndex_.end()) return false;
    std::string scratch;
    for (Line& l : sections_[it->second].lines)
        if (!l.dirty) recycled_.emplace(std::string(TextOf(l, scratch)), std::string_view(l.raw, l.rawLen));
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    RebuildSectionIndex();
    return true;
}

} // namespace vantaro
