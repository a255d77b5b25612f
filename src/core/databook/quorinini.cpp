#include "databook/quorinini.h"

#include "common/atomicfile.h"
#include "common/encoding.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Lookup form of a section or key name.
std::string NameKey(std::string_view name) { return LowerAscii(TrimBlanks(name)); }

// A line end inside a value or name would split it into lines of its own (a value could even
// open a section), so it is stored as a blank.
std::string OneLine(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Section name of a header line "[name]" (up to the last "]"), or false.
bool HeaderName(std::string_view line, std::string_view& name) {
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() != '[') return false;
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return false;
    name = TrimBlanks(t.substr(1, close - 1));
    return true;
}

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        // A surrogate is no UTF-8; taken as text it would pass for the escape of a raw byte.
        if (n == 3 && c == 0xED && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0) return false;
        i += n;
    }
    return true;
}

} // namespace

std::string IndexedKey(std::string_view name, int index) {
    if (index == -1) return std::string(name);
    return std::to_string(index) + "." + std::string(name);
}

int ParseIniInteger(std::string_view value, int def) {
    std::string_view v = TrimBlanks(value);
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
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            out.push_back({text.substr(i), 0});
            break;
        }
        int eol;
        size_t next;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            eol = 1;
            next = end + 2;
        } else {
            eol = text[end] == '\r' ? 3 : 2;
            next = end + 1;
        }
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
        doc.utf8_ = ValidUtf8(bytes);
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
        if (HeaderName(line.text, name)) {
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
    if (!bom_.empty() && ValidUtf8(std::string_view(out).substr(bom_.size()))) out.erase(0, bom_.size());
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
        const std::string& t = s.lines[i].text;
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = NameKey(std::string_view(t).substr(0, eq));
        if (!key.empty()) s.keys.emplace(std::move(key), i); // first one wins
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
    std::string_view t = s->lines[it->second].text;
    std::string_view v = TrimBlanks(t.substr(t.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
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
        size_t dot = key.find('.');
        if (dot == std::string::npos || dot == 0) continue;
        int n = 0;
        auto [ptr, ec] = std::from_chars(key.data(), key.data() + dot, n);
        if (ec == std::errc() && ptr == key.data() + dot && n > highest) highest = n;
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
        const size_t dot = key.find('.');
        if (dot == std::string::npos || dot == 0) continue;
        // Only the spelling IndexedKey writes is read back: no sign, no leading zero.
        if (key[0] == '0' && dot != 1) continue;
        int n = 0;
        auto [ptr, ec] = std::from_chars(key.data(), key.data() + dot, n);
        if (ec != std::errc() || ptr != key.data() + dot || n < 0 || n >= limit) continue;
        const std::string_view name = std::string_view(key).substr(dot + 1);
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
    std::string k = OneLine(TrimBlanks(key));
    std::string v = OneLine(value);
    Section* s = FindSection(section);
    if (!s) s = &AppendSection(section);
    auto it = s->keys.find(NameKey(k));
    if (it != s->keys.end()) {
        Line& line = s->lines[it->second];
        std::string_view old = line.text;
        std::string text = std::string(TrimBlanks(old.substr(0, old.find('=')))) + "=" + v;
        if (text != line.text) {
            line.text = std::move(text);
            line.dirty = true;
        }
        return;
    }
    // After the last line that is not blank, so a blank line between sections stays where it is.
    size_t at = s->lines.size();
    while (at > (s->hasHeader ? 1u : 0u) && TrimBlanks(s->lines[at - 1].text).empty()) --at;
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
        std::string key = OneLine(TrimBlanks(k));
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
    fresh.name = OneLine(TrimBlanks(section));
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
        const std::string key = OneLine(TrimBlanks(keys[i].first));
        text = key;
        text += '=';
        text += OneLine(keys[i].second);
        const size_t at = i + 1;
        if (at < lines.size()) {
            Line& l = lines[at];
            if (l.text == text) continue;
            std::string_view old = l.text;
            size_t eq = old.find('=');
            if (eq == std::string_view::npos || !EqualTextNoCase(TrimBlanks(old.substr(0, eq)), key)) sameKeys = false;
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

// ---------------------------------------------------------------------------------------------

TQuorinIniFile::TQuorinIniFile(std::string path, int mode) : path_(std::move(path)) {
    if (mode == 1) Create(nullptr);
}

void TQuorinIniFile::Create(const std::function<void(IniDocument&)>& build) {
    IniDocument doc;
    if (build) build(doc);
    valid_ = false; // read back from the disk whatever happens
    try {
        WriteAtomically(doc.Serialize(), false);
    } catch (const IniWriteError&) {
        throw IniCreateError("Cannot create file " + path_);
    }
}

TQuorinIniFile::Stamp TQuorinIniFile::StatFile() const {
    Stamp st;
    struct stat sb {};
    if (::stat(path_.c_str(), &sb) != 0) return st;
    st.exists = true;
    st.size = static_cast<std::uint64_t>(sb.st_size);
    st.inode = sb.st_ino;
    st.device = sb.st_dev;
    st.mtimeSec = sb.st_mtim.tv_sec;
    st.mtimeNsec = sb.st_mtim.tv_nsec;
    return st;
}

void TQuorinIniFile::Refresh() {
    if (valid_ && StatFile() == stamp_) return;
    Stamp st;
    std::string bytes;
    unreadable_ = false;
    // Without O_NONBLOCK a FIFO under the name would hold the open until someone writes to it.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) unreadable_ = true;
    if (fd >= 0) {
        struct stat sb {};
        if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
            st.exists = true;
            st.size = static_cast<std::uint64_t>(sb.st_size);
            st.inode = sb.st_ino;
            st.device = sb.st_dev;
            st.mtimeSec = sb.st_mtim.tv_sec;
            st.mtimeNsec = sb.st_mtim.tv_nsec;
            bytes.reserve(static_cast<size_t>(sb.st_size));
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) unreadable_ = true;
                if (n <= 0) break;
                bytes.append(buf, static_cast<size_t>(n));
            }
        } else {
            unreadable_ = true;
        }
        ::close(fd);
    }
    doc_ = std::make_shared<IniDocument>(IniDocument::Parse(bytes));
    stamp_ = st;
    valid_ = true;
    ++parses_;
}

std::shared_ptr<const IniDocument> TQuorinIniFile::Snapshot() {
    Refresh();
    return doc_;
}

std::string TQuorinIniFile::ReadIndexedString(std::string_view section, std::string_view name, int index,
                                              std::string_view def) {
    return Snapshot()->ReadIndexedString(section, name, index, def);
}

int TQuorinIniFile::ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def) {
    return Snapshot()->ReadIndexedInteger(section, name, index, def);
}

std::string TQuorinIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    return Snapshot()->ReadString(section, key, def);
}

bool TQuorinIniFile::SectionExists(std::string_view section) { return Snapshot()->HasSection(section); }

void TQuorinIniFile::Update(const std::function<void(IniDocument&)>& edit) {
    Refresh();
    // What could not be read must not be replaced by the little that could.
    if (unreadable_) throw IniWriteError("Unable to write to " + path_);
    if (doc_.use_count() > 1) doc_ = std::make_shared<IniDocument>(*doc_); // readers keep their view
    try {
        edit(*doc_);
        WriteAtomically(doc_->Serialize(), true);
    } catch (...) {
        valid_ = false; // the next read takes the file as it is on disk
        throw;
    }
    stamp_ = StatFile();
}

void TQuorinIniFile::WriteIndexedString(std::string_view section, std::string_view name, int index,
                                        std::string_view value) {
    Update([&](IniDocument& d) { d.WriteIndexedString(section, name, index, value); });
}

void TQuorinIniFile::WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value) {
    Update([&](IniDocument& d) { d.WriteIndexedInteger(section, name, index, value); });
}

void TQuorinIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Update([&](IniDocument& d) { d.WriteString(section, key, value); });
}

void TQuorinIniFile::EraseSectionIfPresent(std::string_view section) {
    if (!Snapshot()->HasSection(section)) return;
    Update([&](IniDocument& d) { d.EraseSection(section); });
}

void TQuorinIniFile::WriteAtomically(const std::string& bytes, bool mustExist) {
    const IniWriteError failure("Unable to write to " + path_);
    std::string target = path_;
    struct stat sb {};
    if (::lstat(target.c_str(), &sb) == 0 && S_ISLNK(sb.st_mode)) {
        // Replace the file the link points at, not the link.
        char* real = ::realpath(path_.c_str(), nullptr);
        if (!real) throw failure;
        target = real;
        std::free(real);
    }
    bool exists = ::stat(target.c_str(), &sb) == 0;
    if (exists && !S_ISREG(sb.st_mode)) throw failure;
    if (!exists && mustExist) throw failure; // a vanished file is not silently recreated
    // A write-protected file stays untouched, whoever runs the program.
    if (exists && ((sb.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) throw failure;

    TTempBeside temp(target);
    const int fd = temp.Fd();
    if (fd < 0) throw failure;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok) {
        if (exists) {
            (void)::fchown(fd, sb.st_uid, sb.st_gid);
            ok = ::fchmod(fd, sb.st_mode & 07777) == 0;
        } else {
            ok = ::fchmod(fd, 0644) == 0;
        }
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (!ok || !temp.Commit()) throw failure;
    temp.SyncFolder();
}

} // namespace vantaro
