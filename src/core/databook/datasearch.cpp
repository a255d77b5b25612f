#include "core/databook/datasearch.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"
#include "core/databook/ini/iniscan.h"
#include "core/databook/ini/textscan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

// The search does not build the whole parse of each file: it first looks for the text in the
// file's bytes (in the file's own encoding, A-Z folded), and reads only the sections where the
// text occurs, through the fast reader (ini/iniscan.h), which reads them by the data file
// reader's rules. A byte match is only a candidate; every hit is confirmed on the decoded value.

namespace vantaro {
namespace {

struct Field {
    std::string_view key;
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

// The category id of an entry, false when "hassociate" is missing or no integer.
bool CategoryId(TIniScan& file, int s, int i, int& id) {
    const KeyLine* k = file.Lookup(s, IndexedKey("hassociate", i));
    if (!k) return false;
    const int a = ParseIniInteger(file.Raw(*k), -1), b = ParseIniInteger(file.Raw(*k), -2);
    id = a;
    return a == b;
}

// The records of section s whose searched fields hold the text at a byte level, found from
// the places it occurs rather than from an index of the section; each is checked to be the
// line the reader reads for its key and to lie below the section's count. False when the
// places are too many for that to pay.
bool SparseCandidates(const TIniScan& file, int s, const TFoldedOccurrences& found, const std::vector<Field>& fields,
                      bool web, std::vector<Candidate>& out) {
    out.clear();
    if (found.Dense()) return false;
    const std::size_t begin = file.BodyBegin(s), end = file.BodyEnd(s);
    const std::string_view body = file.Text().substr(0, end);
    // Each line is looked at once, with its first place: a line holding the text a million
    // times costs what any line of its length costs.
    // A place's line is found from the place itself, not by walking the section from its start.
    std::size_t lineStart = begin, lineEnd = begin;
    bool looked = false;
    for (std::size_t c = found.CursorAt(begin); c < found.Count() && found.Start(c) < end; ++c) {
        const std::size_t o = found.Start(c);
        if (looked && o < lineEnd) continue; // a line seen
        looked = false;
        if (body[o] == '\r' || body[o] == '\n') continue; // a place on a line break
        lineStart = o;
        while (lineStart > begin && body[lineStart - 1] != '\r' && body[lineStart - 1] != '\n') --lineStart;
        lineEnd = LineEnd(body, o);
        looked = true;
        KeyLine line;
        if (!file.ParseLine(lineStart, lineEnd, line) || !found.AnyWithin(line.valueBegin, line.valueEnd)) continue;
        int record = 0;
        std::string_view key;
        if (!ParseIndexedKey(line.key, record, key)) continue;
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
            if (!file.ParseLine(start, LineEnd(body, q), w.line)) continue;
            w.start = start;
            break;
        }
    }
    const int count = wanted[0].start == std::string_view::npos ? 0 : ParseCountValue(file.Raw(wanted[0].line));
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

// The records of section s whose searched fields hold the text at a byte level, read line by
// line in one pass: the section's count, its highest index and the first line of every searched
// key, without an index of all its keys. An index is written without leading zeros, so a record
// and a field name (A-Z folded) stand for exactly one key. The result is in record order.
void DenseCandidates(const TIniScan& file, int s, const TFoldedOccurrences& found, const std::vector<Field>& fields,
                     bool web, std::vector<Candidate>& out) {
    out.clear();
    struct Entry {
        int record;
        int field;
        std::uint32_t line; // order of the line in the section: the first of a key wins
        bool holds;         // the value holds the text's bytes
        KeyLine key;
    };
    std::vector<Entry> entries;
    const std::size_t begin = file.BodyBegin(s), end = file.BodyEnd(s);
    const std::string_view body = file.Text().substr(0, end);
    entries.reserve((end - begin) / 32);
    // The fields by the length of their names: a line's name is compared with those of its length,
    // eight bytes at a time: a byte ORed with 0x20 equals a lower-case letter only for that letter.
    std::uint64_t byLength[64] = {};
    struct FoldedName {
        std::string lower, mask;
    };
    std::vector<FoldedName> names(fields.size());
    for (std::size_t f = 0; f < fields.size() && f < 64; ++f) {
        const std::string_view k = fields[f].key;
        if (k.size() < 64) byLength[k.size()] |= std::uint64_t(1) << f;
        names[f].lower = FoldAscii(k);
        for (char c : names[f].lower) names[f].mask += c >= 'a' && c <= 'z' ? '\x20' : '\0';
    }
    auto isField = [&](std::string_view name, std::size_t f) {
        const char* lower = names[f].lower.data();
        const char* mask = names[f].mask.data();
        std::size_t i = 0;
        for (; i + 8 <= name.size(); i += 8) {
            std::uint64_t a, l, m;
            std::memcpy(&a, name.data() + i, 8);
            std::memcpy(&l, lower + i, 8);
            std::memcpy(&m, mask + i, 8);
            if ((a | m) != l) return false;
        }
        for (; i < name.size(); ++i)
            if ((name[i] | mask[i]) != lower[i]) return false;
        return true;
    };
    int highest = -1;
    KeyLine count;
    bool hasCount = false;
    std::size_t cursor = found.CursorAt(begin);
    std::uint32_t number = 0;
    for (std::size_t pos = begin; pos < end;) {
        const std::size_t e = LineEnd(body, pos);
        KeyLine line;
        if (file.ParseLine(pos, e, line)) {
            int record = 0;
            std::string_view name;
            if (ParseIndexedKey(line.key, record, name)) {
                highest = std::max(highest, record);
                for (std::uint64_t left = name.size() < 64 ? byLength[name.size()] : 0; left; left &= left - 1) {
                    const auto f = static_cast<std::size_t>(__builtin_ctzll(left));
                    if (!isField(name, f)) continue;
                    const bool holds = found.AnyWithinInOrder(cursor, line.valueBegin, line.valueEnd);
                    entries.push_back({record, static_cast<int>(f), number, holds, line});
                    break;
                }
            } else if (!hasCount && FoldedEqual()(line.key, kKeyCount)) {
                count = line;
                hasCount = true;
            }
            ++number;
        }
        pos = NextLine(body, e);
    }
    const int m = hasCount ? CountBelowHighest(file.Raw(count), highest) : 0;
    auto before = [](const Entry& a, const Entry& b) {
        return a.record != b.record ? a.record < b.record : a.field != b.field ? a.field < b.field : a.line < b.line;
    };
    if (!std::is_sorted(entries.begin(), entries.end(), before)) std::sort(entries.begin(), entries.end(), before);
    const Entry* name = nullptr; // the record's name line, first in its record for an address
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& en = entries[k];
        if (k > 0 && entries[k - 1].record == en.record && entries[k - 1].field == en.field) continue; // a later line
        if (en.record >= m) break;
        if (web && en.field == 0) name = &en;
        if (!en.holds) continue;
        Candidate cand{en.record, en.field, en.key, 0, {}, {}, false};
        if (web && en.field == 1 && name && name->record == en.record) {
            cand.name = name->key;
            cand.hasName = true;
        }
        out.push_back(std::move(cand));
    }
}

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
    TIniScan file(bytes, utf8);
    const int classes = file.Find(LowerAscii(kSectionCategories));
    const std::vector<int> entries =
        classes < 0 ? std::vector<int>{} : file.Entries(classes, {"htype", "hassociate", "hCategoryName", "hlevel"});
    const int n = static_cast<int>(entries.size());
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
        DecodeCodePage(raw, scratch);
        return scratch;
    };
    auto matches = [&](std::string_view value) { return ContainsFolded(value, text_); };

    // A category whose id is missing (while another claims 0) or repeats an earlier one's owns
    // no records: the data file's loader gives it an id of its own.
    std::vector<char> ownsSection(entries.size(), 0);
    {
        std::unordered_set<int> used;
        std::vector<char> written(entries.size(), 0);
        for (std::size_t k = 0; k < entries.size(); ++k) {
            int id = 0;
            written[k] = CategoryId(file, classes, entries[k], id);
            ownsSection[k] = written[k] && used.insert(id).second;
        }
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (!written[k] && used.insert(0).second) ownsSection[k] = 1;
    }
    std::vector<Candidate> candidates;
    // Categories that share a record section (a damaged file) share its rows: it is read once.
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> sectionRows;
    for (int e = 0; e < n; ++e) {
        const int i = entries[static_cast<std::size_t>(e)];
        const int id = file.Integer(classes, IndexedKey("hassociate", i));
        const int type = file.Integer(classes, IndexedKey("htype", i));
        const std::string_view name = textOf(file.Lookup(classes, IndexedKey("hCategoryName", i)));
        if (matches(name)) {
            int image = -1, selected = -1;
            CategoryIcons(type, image, selected);
            addHit(kCategoryPrefix, name, image, id, kCategoryNameHit, type);
        }
        const auto& fields = SearchedFields(type);
        const int s = fields.empty() || !ownsSection[static_cast<std::size_t>(e)] ? -1 : file.Find(std::to_string(id));
        if (s >= 0 && found.AnyWithin(file.BodyBegin(s), file.BodyEnd(s))) {
            const std::uint64_t key = std::uint64_t(static_cast<std::uint32_t>(s)) << 32 | static_cast<std::uint32_t>(type);
            if (auto known = sectionRows.find(key); known != sectionRows.end()) {
                const auto [from, to] = known->second;
                hits.reserve(hits.size() + (to - from));
                for (std::size_t k = from; k < to; ++k) hits.push_back(hits[k]);
                if (observer) observer->CategoriesDone(e + 1);
                continue;
            }
            const std::size_t from = hits.size();
            if (!SparseCandidates(file, s, found, fields, type == kTypeWeb, candidates))
                DenseCandidates(file, s, found, fields, type == kTypeWeb, candidates);
            else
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
        if (observer) observer->CategoriesDone(e + 1);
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
