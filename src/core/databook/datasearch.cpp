#include "databook/datasearch.h"

#include "common/encoding.h"
#include "common/paths.h"
#include "databook/datafile.h"
#include "databook/quorinini.h"
#include "databook/textscan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

// The search does not build the whole parse of each file: it first looks for the text in the
// file's bytes (in the file's own encoding, A-Z folded), and reads only the sections where the
// text occurs, with the same rules as the data file reader (first section and first key of a
// name win, names without regard to A-Z case, values trimmed and unquoted). A byte match is only
// a candidate; every hit is confirmed on the decoded value.

namespace vantaro {
namespace {

struct Field {
    const char* key;
    const char* prefix;
};

const std::vector<Field>& SearchedFields(int type) {
    static const std::vector<Field> web{{"HName", "找到了网址名： "}, {"HAdrr", "找到了网址地址位置名： "}};
    static const std::vector<Field> contact{
        {"hyourname", "用户名： "},          {"hhomepage", "用户主页： "},
        {"hemail", "电子邮件： "},           {"hshouji1", "手机号码： "},
        {"hxiaomingtong1", "小灵通号码： "}, {"hphone1", "家庭电话号码： "},
        {"hqq1", "qq号码： "},               {"hgonghang", "工行帐号： "},
        {"hjianghang", "建行帐号： "},       {"hnonghang", "农行帐号： "},
        {"hshengfengzhengTrue", "真身份证： "}, {"hshengfengzhengFalse", "假身份证： "}};
    static const std::vector<Field> cdkey{{"hSoftKeyname", "软件名： "}, {"hversion", "版本号： "},
                                          {"hversiontype", "版本类型： "}, {"hcdkey", "CDKEY： "},
                                          {"hmemo", "序列号备注： "}};
    static const std::vector<Field> none;
    switch (type) {
    case kTypeWeb: return web;
    case kTypeContact: return contact;
    case kTypeCdKey: return cdkey;
    default: return none;
    }
}

constexpr const char* kCategoryPrefix = "找到了分类名： ";

// One "key=value" line of a section: the key trimmed, the value trimmed and unquoted.
struct KeyLine {
    std::string_view key;
    std::size_t valueBegin = 0, valueEnd = 0;
};

// The key lines of a section and, for each key, its first line: an open-addressing table of
// line numbers, built in one pass without an allocation per key.
struct SectionIndex {
    std::vector<KeyLine> lines;
    std::vector<std::uint32_t> slots; // line number + 1; 0 is empty
    int highest = -1;

    void BuildTable() {
        std::size_t size = 16;
        while (size < lines.size() * 2) size *= 2;
        slots.assign(size, 0);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            std::size_t at = Probe(lines[k].key);
            if (slots[at] == 0) slots[at] = static_cast<std::uint32_t>(k + 1); // the first line of a key wins
        }
    }
    // The slot of the key: the one holding its first line, or the empty one where it would go.
    std::size_t Probe(std::string_view key) const {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = FoldedHash()(key) & mask;
        while (slots[at] != 0 && !FoldedEqual()(lines[slots[at] - 1].key, key)) at = (at + 1) & mask;
        return at;
    }
    // Index of the first line of the key, or -1.
    std::ptrdiff_t First(std::string_view key) const {
        const std::uint32_t v = slots[Probe(key)];
        return v == 0 ? -1 : static_cast<std::ptrdiff_t>(v) - 1;
    }
};

struct Header {
    std::size_t lineBegin;
    std::size_t bodyBegin;
};

// "12.hemail" -> 12 and "hemail"; false unless the index is written as the reader writes it.
bool SplitIndexedKey(std::string_view key, int& index, std::string_view& name) {
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view digits = key.substr(0, dot);
    if (digits.size() > 1 && digits[0] == '0') return false;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || ptr != digits.data() + digits.size() || index < 0) return false;
    name = key.substr(dot + 1);
    return true;
}

struct Candidate {
    int record;
    int field;
    KeyLine line;
    std::size_t lineStart = 0;
    std::string nameKey; // "<record>.HName" for an address, whose row shows the record's name
    KeyLine name;
    bool hasName = false;
    bool operator<(const Candidate& o) const { return record != o.record ? record < o.record : field < o.field; }
};

// Past this many lines of a section that hold the text, indexing the whole section costs less
// than looking each one up.
constexpr std::size_t kMaxSparseLines = 16;

class FileReader {
public:
    FileReader(std::string_view text, bool utf8) : text_(text), utf8_(utf8) {
        FindHeaders();
        indexes_.resize(headers_.size());
    }

    // Index of the first section of that name, or -1.
    int Find(std::string_view name) const {
        auto it = sections_.find(std::string(name));
        return it == sections_.end() ? -1 : static_cast<int>(it->second);
    }
    std::size_t BodyBegin(int s) const { return headers_[static_cast<std::size_t>(s)].bodyBegin; }
    std::size_t BodyEnd(int s) const {
        const auto next = static_cast<std::size_t>(s) + 1;
        return next < headers_.size() ? headers_[next].lineBegin : text_.size();
    }

    const SectionIndex& Index(int s) {
        auto& index = indexes_[static_cast<std::size_t>(s)];
        if (!index) {
            index = std::make_unique<SectionIndex>();
            BuildIndex(*index, BodyBegin(s), BodyEnd(s));
        }
        return *index;
    }

    const KeyLine* Lookup(int s, std::string_view key) {
        if (s < 0) return nullptr;
        const SectionIndex& index = Index(s);
        const std::ptrdiff_t k = index.First(key);
        return k < 0 ? nullptr : &index.lines[static_cast<std::size_t>(k)];
    }
    std::string_view Raw(const KeyLine& k) const { return text_.substr(k.valueBegin, k.valueEnd - k.valueBegin); }
    int Integer(int s, std::string_view key) {
        const KeyLine* k = Lookup(s, key);
        return k ? ParseIniInteger(Raw(*k), 0) : 0;
    }
    // The number of entries as EntryCount reads it.
    int Count(int s) {
        const KeyLine* k = Lookup(s, kKeyCount);
        if (!k) return 0;
        const int n = ParseCountValue(Raw(*k));
        return n <= 0 ? 0 : std::min(n, Index(s).highest + 1);
    }

private:
    void FindHeaders() {
        std::size_t from = 0;
        while (from < text_.size()) {
            const void* hit = std::memchr(text_.data() + from, '[', text_.size() - from);
            if (!hit) break;
            const std::size_t p = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            from = p + 1;
            std::size_t q = p;
            while (q > 0 && (text_[q - 1] == ' ' || text_[q - 1] == '\t')) --q;
            if (q > 0 && text_[q - 1] != '\r' && text_[q - 1] != '\n') continue;
            const std::size_t end = LineEnd(text_, p);
            const std::string line = utf8_ ? std::string(text_.substr(q, end - q)) : Gb18030ToUtf8(text_.substr(q, end - q));
            std::string_view name;
            if (!HeaderLineName(line, name)) continue;
            headers_.push_back({q, NextLine(text_, end)});
            sections_.try_emplace(LowerAscii(name), headers_.size() - 1);
            from = headers_.back().bodyBegin;
        }
    }

public:
    // The key line at [pos, end of its line); false for a line without "=" or without a key.
    bool ParseLine(std::size_t pos, std::size_t lineEnd, KeyLine& out) const {
        const std::string_view line = text_.substr(pos, lineEnd - pos);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return false;
        out.key = TrimBlankChars(line.substr(0, eq));
        if (out.key.empty()) return false;
        std::string_view value = TrimBlankChars(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        out.valueBegin = static_cast<std::size_t>(value.data() - text_.data());
        out.valueEnd = out.valueBegin + value.size();
        return true;
    }

    // The records of section s whose searched fields hold the text at a byte level, found from
    // the places it occurs rather than from an index of the section; each is checked to be the
    // line the reader reads for its key and to lie below the section's count. False when the
    // places are too many for that to pay.
    bool SparseCandidates(int s, const TFoldedOccurrences& found, const std::vector<Field>& fields, bool web,
                          std::vector<Candidate>& out) const {
        out.clear();
        if (found.Dense()) return false;
        const std::size_t begin = BodyBegin(s), end = BodyEnd(s);
        const std::string_view body = text_.substr(0, end);
        // Each line is looked at once, with its first place: a line holding the text a million
        // times costs what any line of its length costs.
        std::size_t lineStart = begin, lineEnd = LineEnd(body, begin);
        bool looked = false;
        for (std::size_t c = found.CursorAt(begin); c < found.Count() && found.Start(c) < end; ++c) {
            const std::size_t o = found.Start(c);
            while (lineEnd < o) {
                lineStart = NextLine(body, lineEnd);
                lineEnd = LineEnd(body, lineStart);
                looked = false;
            }
            if (looked || o < lineStart || o >= lineEnd) continue; // a line seen, or a place on a line break
            looked = true;
            KeyLine line;
            if (!ParseLine(lineStart, lineEnd, line) || !found.AnyWithin(line.valueBegin, line.valueEnd)) continue;
            int record = 0;
            std::string_view key;
            if (!SplitIndexedKey(line.key, record, key)) continue;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (!FoldedEqual()(key, fields[f].key)) continue;
                Candidate cand{record, static_cast<int>(f), line, lineStart, {}, {}, false};
                if (web && f == 1) cand.nameKey = IndexedKey("HName", record);
                out.push_back(std::move(cand));
            }
            if (out.size() > kMaxSparseLines) return false;
        }
        if (out.empty()) return true;

        // The first line of each key that matters: the candidates' own, their names', "count".
        struct Wanted {
            std::string_view key;
            KeyLine line;
            std::size_t start = std::string_view::npos;
        };
        std::vector<Wanted> wanted;
        wanted.push_back({kKeyCount, {}, std::string_view::npos});
        for (const Candidate& cand : out) {
            wanted.push_back({cand.line.key, {}, std::string_view::npos});
            if (!cand.nameKey.empty()) wanted.push_back({cand.nameKey, {}, std::string_view::npos});
        }
        // Found from the places the key's bytes occur, not by reading the section line by line: a
        // key line is the key after nothing but blanks on its line, and blanks and "=" after it.
        std::string folded;
        for (Wanted& w : wanted) {
            folded = FoldAscii(w.key);
            for (std::size_t o = FindFolded(body, folded, begin); o != std::string_view::npos;
                 o = FindFolded(body, folded, o + 1)) {
                std::size_t start = o;
                while (start > begin && (body[start - 1] == ' ' || body[start - 1] == '\t')) --start;
                if (start > begin && body[start - 1] != '\r' && body[start - 1] != '\n') continue;
                std::size_t q = o + folded.size();
                while (q < end && (body[q] == ' ' || body[q] == '\t')) ++q;
                if (q >= end || body[q] != '=') continue;
                if (!ParseLine(start, LineEnd(body, q), w.line)) continue;
                w.start = start;
                break;
            }
        }
        const int count = wanted[0].start == std::string_view::npos ? 0 : ParseCountValue(Raw(wanted[0].line));
        // A record below the count exists as far as the reader goes: its own key line gives the
        // section an entry at its index.
        std::size_t w = 1;
        std::vector<Candidate> kept;
        for (Candidate& cand : out) {
            const Wanted& own = wanted[w++];
            const Wanted* name = cand.nameKey.empty() ? nullptr : &wanted[w++];
            if (own.start != cand.lineStart || cand.record >= count) continue;
            if (name && name->start != std::string_view::npos) {
                cand.name = name->line;
                cand.hasName = true;
            }
            kept.push_back(std::move(cand));
        }
        out = std::move(kept);
        return true;
    }

private:
    void BuildIndex(SectionIndex& index, std::size_t begin, std::size_t end) {
        const std::string_view body = text_.substr(0, end);
        index.lines.reserve((end - begin) / 24);
        for (std::size_t pos = begin; pos < end;) {
            const std::size_t e = LineEnd(body, pos);
            const std::string_view line = body.substr(pos, e - pos);
            const std::size_t eq = line.find('=');
            if (eq != std::string_view::npos) {
                const std::string_view key = TrimBlankChars(line.substr(0, eq));
                if (!key.empty()) {
                    std::string_view value = TrimBlankChars(line.substr(eq + 1));
                    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front())
                        value = value.substr(1, value.size() - 2);
                    const std::size_t vb = static_cast<std::size_t>(value.data() - text_.data());
                    index.lines.push_back({key, vb, vb + value.size()});
                    const std::size_t dot = key.find('.');
                    int n = 0;
                    if (dot != std::string_view::npos && dot != 0) {
                        auto [ptr, ec] = std::from_chars(key.data(), key.data() + dot, n);
                        if (ec == std::errc() && ptr == key.data() + dot) index.highest = std::max(index.highest, n);
                    }
                }
            }
            pos = NextLine(body, e);
        }
        index.BuildTable();
    }

    std::string_view text_;
    bool utf8_;
    std::vector<Header> headers_;
    std::unordered_map<std::string, std::size_t> sections_;
    std::vector<std::unique_ptr<SectionIndex>> indexes_; // per section, built when first needed
};


} // namespace

std::string NormaliseDataSearchText(std::string_view typed) { return LowerTrim(typed); }

TDataFileSearcher::TDataFileSearcher(std::string normalisedText) : text_(std::move(normalisedText)) {}

std::vector<TDataHit> TDataFileSearcher::Search(std::string_view bytes, const std::string& path,
                                                TDataSearchObserver* observer) {
    std::vector<TDataHit> hits;
    bool utf8 = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        utf8 = IsValidUtf8(bytes);
    }
    FileReader file(bytes, utf8);
    const int classes = file.Find(LowerAscii(kSectionCategories));
    const int n = classes < 0 ? 0 : file.Count(classes);
    if (observer) observer->FileOpened(0, path, n);
    if (text_.empty() || n == 0) return hits;

    const std::string pattern = FoldAscii(utf8 ? text_ : Utf8ToGb18030(text_));
    TFoldedOccurrences found(bytes, pattern);
    auto addHit = [&](std::string_view prefix, std::string_view value, int image, int id, int record, int type) {
        TDataHit& h = hits.emplace_back();
        h.text.reserve(prefix.size() + value.size());
        h.text.append(prefix).append(value);
        h.image = image;
        h.categoryId = id;
        h.recordIndex = record;
        h.categoryType = type;
    };
    // A value's text as the reader decodes it; ASCII bytes are their own text.
    std::string scratch;
    auto textOf = [&](const KeyLine* k) -> std::string_view {
        if (!k) return {};
        const std::string_view raw = file.Raw(*k);
        if (utf8 || IsAsciiText(raw)) return raw;
        scratch = Gb18030ToUtf8(raw);
        return scratch;
    };
    auto matches = [&](std::string_view value) { return ContainsFolded(value, text_); };

    std::vector<Candidate> candidates;
    // Categories that share a record section (a damaged file) share its rows: it is read once.
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> sectionRows;
    for (int i = 0; i < n; ++i) {
        const int id = file.Integer(classes, IndexedKey("hassociate", i));
        const int type = file.Integer(classes, IndexedKey("htype", i));
        const std::string_view name = textOf(file.Lookup(classes, IndexedKey("hCategoryName", i)));
        if (matches(name)) {
            int image = -1, selected = -1;
            CategoryIcons(type, image, selected);
            addHit(kCategoryPrefix, name, image, id, kCategoryNameHit, type);
        }
        const auto& fields = SearchedFields(type);
        const int s = fields.empty() ? -1 : file.Find(std::to_string(id));
        if (s >= 0 && found.AnyWithin(file.BodyBegin(s), file.BodyEnd(s))) {
            const std::uint64_t key = std::uint64_t(static_cast<std::uint32_t>(s)) << 32 | static_cast<std::uint32_t>(type);
            if (auto known = sectionRows.find(key); known != sectionRows.end()) {
                const auto [from, to] = known->second;
                hits.reserve(hits.size() + (to - from));
                for (std::size_t k = from; k < to; ++k) hits.push_back(hits[k]);
                if (observer) observer->CategoriesDone(i + 1);
                continue;
            }
            const std::size_t from = hits.size();
            if (!file.SparseCandidates(s, found, fields, type == kTypeWeb, candidates)) {
                const SectionIndex& index = file.Index(s);
                const int m = file.Count(s);
                candidates.clear();
                std::size_t cursor = found.CursorAt(file.BodyBegin(s));
                for (std::size_t k = 0; k < index.lines.size(); ++k) {
                    const KeyLine& line = index.lines[k];
                    if (!found.AnyWithinInOrder(cursor, line.valueBegin, line.valueEnd)) continue;
                    int record = 0;
                    std::string_view fieldKey;
                    if (!SplitIndexedKey(line.key, record, fieldKey) || record >= m) continue;
                    if (index.First(line.key) != static_cast<std::ptrdiff_t>(k)) continue; // an earlier line of that key wins
                    for (std::size_t f = 0; f < fields.size(); ++f) {
                        if (!FoldedEqual()(fieldKey, fields[f].key)) continue;
                        Candidate cand{record, static_cast<int>(f), line, 0, {}, {}, false};
                        if (type == kTypeWeb && f == 1)
                            if (const KeyLine* recordName = file.Lookup(s, IndexedKey("HName", record))) {
                                cand.name = *recordName;
                                cand.hasName = true;
                            }
                        candidates.push_back(std::move(cand));
                    }
                }
            }
            std::sort(candidates.begin(), candidates.end());
            const int menuImage = CategoryMenuIcon(type, -1);
            for (const Candidate& c : candidates) {
                std::string_view value = textOf(&c.line);
                if (!matches(value)) continue;
                // The address row names the record by its name.
                if (type == kTypeWeb && c.field == 1) value = textOf(c.hasName ? &c.name : nullptr);
                addHit(fields[static_cast<std::size_t>(c.field)].prefix, value, menuImage, id, c.record, type);
            }
            sectionRows.emplace(key, std::pair{from, hits.size()});
        }
        if (observer) observer->CategoriesDone(i + 1);
    }
    return hits;
}

TQuorinFindHint DataHitHint(const TDataHit& hit, const std::string& path) {
    TQuorinFindHint hint;
    hint.CategoryId = hit.categoryId;
    hint.RecordIndex = hit.recordIndex;
    hint.CategoryType = hit.categoryType;
    hint.SourceFile = path;
    return hint;
}

std::string DataHitFileName(const std::string& path) {
    // A bare file name (from the command line) is its own name.
    return LowerAscii(path.find('/') == std::string::npos ? path : NameAfterLastBackslash(path));
}

namespace {

// Reads a whole file into `bytes`; false with the reason in `error`.
bool ReadDataFile(const std::string& path, std::string& bytes, std::string& error) {
    // Without blocking: a FIFO or a device would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno == ENOENT ? "文件不存在" : std::string("无法读取：") + std::strerror(errno);
        return false;
    }
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) {
        error = std::string("无法读取：") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(sb.st_mode)) {
        ::close(fd);
        error = S_ISDIR(sb.st_mode) ? "是文件夹，不是个人数据文件" : "不是普通文件，不是个人数据文件";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(sb.st_size, kMaxDataFileBytes + 1)));
    std::size_t got = 0;
    bool ok = true;
    for (;;) {
        if (got == bytes.size()) {
            if (got > kMaxDataFileBytes) break;
            bytes.resize(got + 65536); // the file grew since it was measured
        }
        const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::string("无法读取：") + std::strerror(errno);
            ok = false;
            break;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (!ok) return false;
    bytes.resize(got);
    if (got > kMaxDataFileBytes) {
        error = "文件太大，不是个人数据文件";
        return false;
    }
    if (std::memchr(bytes.data(), '\0', bytes.size())) {
        error = "含有二进制数据，不是个人数据文件";
        return false;
    }
    return true;
}

} // namespace

TDataSearchOutcome SearchDataFiles(const std::vector<TDataSearchLine>& lines, const std::string& typedText,
                                   const std::atomic<bool>& stop, TDataSearchObserver& observer) {
    TDataSearchOutcome outcome;
    TDataFileSearcher searcher(NormaliseDataSearchText(typedText));
    std::string bytes;

    // Reports the file's opening under its line number.
    class LineObserver : public TDataSearchObserver {
    public:
        LineObserver(TDataSearchObserver& to, std::size_t line) : to_(to), line_(line) {}
        void FileOpened(std::size_t, const std::string& path, int count) override { to_.FileOpened(line_, path, count); }
        void CategoriesDone(int done) override { to_.CategoriesDone(done); }

    private:
        TDataSearchObserver& to_;
        std::size_t line_;
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stop.load()) {
            outcome.stopped = true;
            break;
        }
        const TDataSearchLine& line = lines[i];
        if (!line.ticked) continue;
        std::string error;
        if (!ReadDataFile(line.path, bytes, error)) {
            outcome.failures.push_back({line.path, error});
            observer.FileOpened(i, line.path, 0);
        } else {
            LineObserver forward(observer, i);
            std::vector<TDataHit> hits = searcher.Search(bytes, line.path, &forward);
            outcome.hitCount += hits.size();
            if (!hits.empty()) observer.HitsFound(line.path, DataHitFileName(line.path), hits);
        }
        observer.FileDone(i);
    }
    return outcome;
}

std::string DataSearchFailureMessage(const std::vector<TDataSearchFailure>& failures) {
    return SkippedFilesMessage("以下文件不是可以读取的个人数据文件，已跳过：", failures);
}

} // namespace vantaro
