#include "core/databook/ini/inidocument.h"

#include "core/common/encoding.h"
#include "core/databook/ini/textscan.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace vantaro {
namespace {

// Lookup form of a section or key name.
std::string NameKey(std::string_view name) { return LowerAscii(TrimBlankChars(name)); }

// A line end inside a value or name would split it into lines of its own (a value could even
// open a section), so it is stored as a blank.
std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

} // namespace

std::string IndexedKey(std::string_view name, int index) {
    if (index == -1) return std::string(name);
    return std::to_string(index) + "." + std::string(name);
}

bool ParseIndexedKey(std::string_view key, int& index, std::string_view& name) {
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || dot == 0 || (key[0] == '0' && dot != 1)) return false;
    int n = 0;
    const auto [ptr, ec] = std::from_chars(key.data(), key.data() + dot, n);
    if (ec != std::errc() || ptr != key.data() + dot || n < 0 || key[0] == '-') return false;
    index = n;
    name = key.substr(dot + 1);
    return true;
}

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

namespace {

struct Piece {
    std::string_view text;
    int eol; // 0 none, 1 CR LF, 2 LF, 3 CR
};

std::vector<Piece> SplitLines(std::string_view text) {
    std::vector<Piece> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t end = LineEnd(text, i);
        const std::size_t next = NextLine(text, end);
        const int eol = end == text.size() ? 0 : next - end == 2 ? 1 : text[end] == '\n' ? 2 : 3;
        out.push_back({text.substr(i, end - i), eol});
        i = next;
    }
    return out;
}

} // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
    IniDocument doc;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = std::string(bytes.substr(0, 3));
        bytes.remove_prefix(3);
        doc.utf8_ = IsValidUtf8(bytes);
    }
    const std::string text = doc.utf8_ ? std::string(bytes) : Gb18030ToUtf8(bytes);
    const std::vector<Piece> lines = SplitLines(text);
    // Line ends are single bytes that the code page never uses inside a character, so the
    // bytes split into the same lines as the text.
    std::vector<Piece> raws = doc.utf8_ ? std::vector<Piece>() : SplitLines(bytes);
    const bool keepRaw = !doc.utf8_ && raws.size() == lines.size();

    doc.sections_.emplace_back(); // lines before the first header
    for (size_t i = 0; i < lines.size(); ++i) {
        Line line;
        line.text = std::string(lines[i].text);
        line.eol = static_cast<Eol>(lines[i].eol);
        if (keepRaw) {
            line.raw = std::string(raws[i].text);
            line.dirty = false;
        }
        std::string_view name;
        if (HeaderLineName(line.text, name)) {
            Section s;
            s.name = std::string(name);
            s.hasHeader = true;
            doc.sections_.push_back(std::move(s));
        }
        doc.sections_.back().lines.push_back(std::move(line));
    }
    for (Section& s : doc.sections_) doc.IndexSection(s);
    doc.RebuildSectionIndex();
    return doc;
}

std::string IniDocument::Serialize() {
    auto eolText = [](Eol e) -> std::string_view {
        switch (e) {
        case kCrLf: return "\r\n";
        case kLf: return "\n";
        case kCr: return "\r";
        case kNone: break;
        }
        return {};
    };
    if (utf8_) {
        // Bytes that were not text (names imported from a code-page file) cannot be held by a
        // UTF-8 file that stays UTF-8 for the next read: the file goes back to the format's own
        // code page, which holds every character and those bytes as they were.
        bool escapes = false;
        for (const Section& s : sections_)
            for (const Line& l : s.lines)
                if (l.dirty && HasByteEscapes(l.text)) escapes = true;
        if (escapes) {
            utf8_ = false;
            bom_.clear();
            for (Section& s : sections_)
                for (Line& l : s.lines) l.dirty = true;
        }
    }
    std::string out = bom_;
    if (utf8_) {
        for (const Section& s : sections_)
            for (const Line& l : s.lines) {
                out += l.text;
                out += eolText(l.eol);
            }
        return out;
    }
    // Changed lines are encoded a run at a time; the encoded run is split back into its lines
    // so that the next write finds them clean.
    std::vector<Line*> run;
    std::string pending;
    auto flush = [&] {
        if (run.empty()) return;
        const std::string encoded = Utf8ToGb18030(pending);
        out += encoded;
        size_t pos = 0;
        for (Line* l : run) {
            std::string_view e = eolText(l->eol);
            size_t end = e.empty() ? encoded.size() : encoded.find(e, pos);
            if (end == std::string::npos) end = encoded.size();
            l->raw = encoded.substr(pos, end - pos);
            l->dirty = false;
            pos = std::min(encoded.size(), end + e.size());
        }
        run.clear();
        pending.clear();
    };
    for (Section& s : sections_)
        for (Line& l : s.lines) {
            if (l.dirty) {
                run.push_back(&l);
                pending += l.text;
                pending += eolText(l.eol);
            } else {
                flush();
                out += l.raw;
                out += eolText(l.eol);
            }
        }
    flush();
    recycled_.clear();
    // A mark before code-page text is kept only while the text stays invalid as UTF-8: once an
    // edit leaves it valid, the next read would take the mark at its word and decode it wrongly.
    if (!bom_.empty() && IsValidUtf8(std::string_view(out).substr(bom_.size()))) out.erase(0, bom_.size());
    return out;
}

IniDocument::Line IniDocument::MakeLine(std::string text) {
    Line line;
    auto it = recycled_.find(text);
    if (it != recycled_.end()) {
        line.raw = std::move(it->second);
        line.dirty = false;
        recycled_.erase(it);
    }
    line.text = std::move(text);
    return line;
}

void IniDocument::IndexSection(Section& s) const {
    s.keys.clear();
    for (size_t i = s.hasHeader ? 1 : 0; i < s.lines.size(); ++i) {
        std::string_view key, value;
        if (SplitKeyLine(s.lines[i].text, key, value)) s.keys.emplace(LowerAscii(key), i); // first one wins
    }
}

void IniDocument::RebuildSectionIndex() {
    sectionIndex_.clear();
    for (size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].hasHeader) sectionIndex_.emplace(NameKey(sections_[i].name), i);
}

IniDocument::Section* IniDocument::FindSection(std::string_view section) {
    auto it = sectionIndex_.find(NameKey(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniDocument::Section* IniDocument::FindSection(std::string_view section) const {
    auto it = sectionIndex_.find(NameKey(section));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniDocument::ReadValue(std::string_view section, std::string_view key, std::string& value) const {
    const Section* s = FindSection(section);
    if (!s) return false;
    auto it = s->keys.find(NameKey(key));
    if (it == s->keys.end()) return false;
    std::string_view k, v;
    SplitKeyLine(s->lines[it->second].text, k, v);
    value.assign(v);
    return true;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    std::string v;
    return ReadValue(section, key, v) ? v : std::string(def);
}

int IniDocument::ReadInteger(std::string_view section, std::string_view key, int def) const {
    std::string v;
    return ReadValue(section, key, v) ? ParseIniInteger(v, def) : def;
}

std::string IniDocument::ReadIndexedString(std::string_view section, std::string_view name, int index,
                                           std::string_view def) const {
    return ReadString(section, IndexedKey(name, index), def);
}

int IniDocument::ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def) const {
    return ReadInteger(section, IndexedKey(name, index), def);
}

int IniDocument::HighestIndex(std::string_view section) const {
    const Section* s = FindSection(section);
    if (!s) return -1;
    int highest = -1;
    for (const auto& [key, line] : s->keys) {
        int n = 0;
        std::string_view name;
        if (ParseIndexedKey(key, n, name)) highest = std::max(highest, n);
    }
    return highest;
}

std::vector<int> IniDocument::IndicesWithKeys(std::string_view section, const std::vector<std::string>& names,
                                              int limit) const {
    std::vector<int> out;
    const Section* s = FindSection(section);
    if (!s) return out;
    std::vector<std::string> wanted;
    wanted.reserve(names.size());
    for (const std::string& n : names) wanted.push_back(NameKey(n));
    for (const auto& [key, line] : s->keys) {
        int n = 0;
        std::string_view name;
        if (!ParseIndexedKey(key, n, name) || n >= limit) continue;
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void IniDocument::EndLastLine(std::vector<Line>& lines) {
    if (!lines.empty() && lines.back().eol == kNone) lines.back().eol = kCrLf;
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string k = OneLine(TrimBlankChars(key));
    std::string v = OneLine(value);
    Section* s = FindSection(section);
    if (!s) s = &AppendSection(section);
    auto it = s->keys.find(NameKey(k));
    if (it != s->keys.end()) {
        Line& line = s->lines[it->second];
        std::string_view old = line.text;
        std::string text = std::string(TrimBlankChars(old.substr(0, old.find('=')))) + "=" + v;
        if (text != line.text) {
            line.text = std::move(text);
            line.dirty = true;
        }
        return;
    }
    // After the last line that is not blank, so a blank line between sections stays where it is.
    size_t at = s->lines.size();
    while (at > (s->hasHeader ? 1u : 0u) && TrimBlankChars(s->lines[at - 1].text).empty()) --at;
    if (at > 0 && s->lines[at - 1].eol == kNone) s->lines[at - 1].eol = kCrLf;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(k + "=" + v));
    if (at == s->lines.size() - 1) {
        s->keys.emplace(NameKey(k), at);
    } else {
        IndexSection(*s);
    }
}

void IniDocument::WriteSection(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& keys) {
    if (FindSection(section)) {
        for (const auto& [k, v] : keys) WriteString(section, k, v);
        return;
    }
    Section& fresh = AppendSection(section);
    fresh.lines.reserve(keys.size() + 1);
    fresh.keys.reserve(keys.size());
    for (const auto& [k, v] : keys) {
        std::string key = OneLine(TrimBlankChars(k));
        std::string lookup = LowerAscii(key);
        fresh.lines.push_back(MakeLine(key + "=" + OneLine(v)));
        if (!lookup.empty()) fresh.keys.emplace(std::move(lookup), fresh.lines.size() - 1);
    }
}

IniDocument::Section& IniDocument::AppendSection(std::string_view section) {
    // The file's last line gets its line end, so the new header starts a line of its own.
    for (auto it = sections_.rbegin(); it != sections_.rend(); ++it)
        if (!it->lines.empty()) {
            EndLastLine(it->lines);
            break;
        }
    Section fresh;
    fresh.name = OneLine(TrimBlankChars(section));
    fresh.hasHeader = true;
    fresh.lines.push_back(MakeLine("[" + fresh.name + "]"));
    sections_.push_back(std::move(fresh));
    sectionIndex_.emplace(NameKey(sections_.back().name), sections_.size() - 1);
    return sections_.back();
}

void IniDocument::ReplaceSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
    Section* s = FindSection(section);
    if (!s) {
        WriteSection(section, keys);
        return;
    }
    std::vector<Line>& lines = s->lines;
    bool sameKeys = lines.size() == keys.size() + 1;
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string key = OneLine(TrimBlankChars(keys[i].first));
        text = key;
        text += '=';
        text += OneLine(keys[i].second);
        const size_t at = i + 1;
        if (at < lines.size()) {
            Line& l = lines[at];
            if (l.text == text) continue;
            std::string_view old = l.text;
            size_t eq = old.find('=');
            if (eq == std::string_view::npos || !EqualTextNoCase(TrimBlankChars(old.substr(0, eq)), key)) sameKeys = false;
            l.text = text;
            l.dirty = true;
        } else {
            EndLastLine(lines);
            lines.push_back(MakeLine(text));
            sameKeys = false;
        }
    }
    if (lines.size() > keys.size() + 1) lines.resize(keys.size() + 1);
    if (!sameKeys) IndexSection(*s);
}

void IniDocument::WriteIndexedString(std::string_view section, std::string_view name, int index,
                                     std::string_view value) {
    WriteString(section, IndexedKey(name, index), value);
}

void IniDocument::WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value) {
    WriteString(section, IndexedKey(name, index), std::to_string(value));
}

bool IniDocument::EraseSection(std::string_view section) {
    auto it = sectionIndex_.find(NameKey(section));
    if (it == sectionIndex_.end()) return false;
    for (Line& l : sections_[it->second].lines)
        if (!l.dirty) recycled_.emplace(std::move(l.text), std::move(l.raw));
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
    RebuildSectionIndex();
    return true;
}

} // namespace vantaro
