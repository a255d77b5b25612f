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
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Which searched field a key's name is, without regard to A-Z case: a name is compared with the
// fields of its length only, eight bytes at a time (a byte ORed with 0x20 equals a lower-case
// letter only for that letter).
class FieldMatcher {
public:
    explicit FieldMatcher(const std::vector<Field>& fields) : names_(fields.size()) {
        for (std::size_t f = 0; f < fields.size() && f < 16; ++f) {
            const std::string_view k = fields[f].key;
            if (k.size() < 64) byLength_[k.size()] |= std::uint16_t(1u << f);
            names_[f].lower = FoldAscii(k);
            for (char c : names_[f].lower) names_[f].mask += c >= 'a' && c <= 'z' ? '\x20' : '\0';
        }
    }
    // The field's number, or -1. Inline: it runs for every line of a dense section.
    [[gnu::always_inline]] int Of(std::string_view name) const {
        for (unsigned left = name.size() < 64 ? byLength_[name.size()] : 0u; left; left &= left - 1) {
            const int f = __builtin_ctz(left);
            if (Is(name, names_[static_cast<std::size_t>(f)])) return f;
        }
        return -1;
    }

private:
    struct Folded {
        std::string lower, mask;
    };
    // Whether the bytes of the name at i, as many as a Word holds, are the field's there.
    template <class Word>
    [[gnu::always_inline]] static bool Same(std::string_view name, const Folded& field, std::size_t i) {
        Word a, l, m;
        std::memcpy(&a, name.data() + i, sizeof a);
        std::memcpy(&l, field.lower.data() + i, sizeof l);
        std::memcpy(&m, field.mask.data() + i, sizeof m);
        return (a | m) == l;
    }
    [[gnu::always_inline]] static bool Is(std::string_view name, const Folded& field) {
        const std::size_t n = name.size();
        if (n < 4) {
            for (std::size_t i = 0; i < n; ++i)
                if ((name[i] | field.mask[i]) != field.lower[i]) return false;
            return true;
        }
        // The last bytes overlap the ones before them rather than going one by one.
        if (n < 8) return Same<std::uint32_t>(name, field, 0) && Same<std::uint32_t>(name, field, n - 4);
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (!Same<std::uint64_t>(name, field, i)) return false;
        return Same<std::uint64_t>(name, field, n - 8);
    }
    std::uint16_t byLength_[64] = {};
    std::vector<Folded> names_;
};

const FieldMatcher& SearchedFieldMatcher(int type) {
    static const FieldMatcher web(SearchedFields(kTypeWeb)), contact(SearchedFields(kTypeContact)),
        cdkey(SearchedFields(kTypeCdKey));
    return type == kTypeWeb ? web : type == kTypeContact ? contact : cdkey;
}

// The first "=" in [from, lineEnd) of text, or lineEnd.
inline std::size_t FindEquals(std::string_view text, std::size_t from, std::size_t lineEnd) {
    const char* p = text.data();
#ifdef __SSE2__
    // The bytes past the line's end that a load takes in are masked off.
    const __m128i equals = _mm_set1_epi8('=');
    for (; from < lineEnd && from + 16 <= text.size(); from += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, equals))))
            return std::min(lineEnd, from + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
#endif
    while (from < lineEnd && p[from] != '=') ++from;
    return from;
}

// The key line with its value trimmed and unquoted, as the reader reads it.
KeyLine Trimmed(std::string_view text, KeyLine line) {
    const std::string_view value =
        Unquoted(TrimBlankChars(text.substr(line.valueBegin, line.valueEnd - line.valueBegin)));
    line.valueBegin = static_cast<std::size_t>(value.data() - text.data());
    line.valueEnd = line.valueBegin + value.size();
    return line;
}

// Reads the lines of section s once, as the reader reads them: onField(record, field, line,
// lineStart) for every line of a searched field, in the order of the lines (false from it ends
// the reading, and so does this). `m` becomes the number of records that exist for the reader:
// the section's count, but not past its highest index. The line's value is as written, not yet
// Trimmed: most values are only looked at for the text, which the trimmed value holds only where
// the whole one does.
template <class OnField>
bool ReadFieldLines(const TIniScan& file, int s, const FieldMatcher& match, OnField&& onField, int& m) {
    const std::size_t begin = file.BodyBegin(s), end = file.BodyEnd(s);
    const std::string_view body = file.Text().substr(0, end);
    int highest = -1;
    KeyLine count;
    bool hasCount = false;
    const char* p = body.data();
    auto blank = [p](std::size_t i) { return p[i] == ' ' || p[i] == '\t'; };
    auto digit = [p](std::size_t i) { return static_cast<unsigned char>(p[i] - '0') < 10; };
    for (std::size_t pos = begin; pos < end;) {
        const std::size_t e = LineEnd(body, pos);
        std::size_t k = pos;
        while (k < e && blank(k)) ++k;
        if (k < e && digit(k)) {
            // A key that starts with a digit is a record's or none: the line is read here in one
            // go, by the rules of SplitKeyLine and ParseIndexedKey (digits without a leading zero
            // within int, a dot, the name up to the first "=" less its blanks).
            std::size_t d = k;
            std::uint64_t n = 0;
            while (d < e && d - k < 10 && digit(d)) n = n * 10 + static_cast<unsigned>(p[d++] - '0');
            std::size_t eq = d;
            if (d < e && p[d] == '.' && n <= INT_MAX && (p[k] != '0' || d == k + 1)) {
                eq = FindEquals(body, d + 1, e);
            } else {
                eq = e; // no record's key
            }
            if (eq < e) {
                std::size_t nameEnd = eq;
                while (blank(nameEnd - 1)) --nameEnd; // stops at the dot
                const int record = static_cast<int>(n);
                highest = std::max(highest, record);
                if (const int f = match.Of(std::string_view(p + d + 1, nameEnd - d - 1)); f >= 0) {
                    const KeyLine line{std::string_view(p + k, nameEnd - k), eq + 1, e};
                    if (!onField(record, f, line, pos)) return false;
                }
            }
        } else if (KeyLine line;
                   !hasCount && file.ParseLine(pos, e, line) && FoldedEqual()(line.key, kKeyCount)) {
            count = line;
            hasCount = true;
        }
        pos = e + 1 < end && p[e] == '\r' && p[e + 1] == '\n' ? e + 2 : e + 1; // NextLine
    }
    m = hasCount ? CountBelowHighest(file.Raw(count), highest) : 0;
    return true;
}

// The records of section s whose searched fields hold the text at a byte level, read line by
// line in one pass: the section's count, its highest index and the first line of every searched
// key, without an index of all its keys. An index is written without leading zeros, so a record
// and a field name (A-Z folded) stand for exactly one key. The result is in record order.
//
// The usual section numbers its records from 0 up, well below its size: the fields met so far
// are kept in a mask per record, so a line that holds no text costs its reading alone. False,
// with `out` undefined, for a section with a record index past that.
bool DenseCandidatesByRecord(const TIniScan& file, int s, const TFoldedOccurrences& found,
                             const FieldMatcher& match, bool web, std::vector<Candidate>& out) {
    out.clear();
    const std::size_t begin = file.BodyBegin(s), end = file.BodyEnd(s);
    const std::size_t limit = (end - begin) / 16 + 64;
    std::vector<std::uint16_t> seen;      // per record, the fields whose first line was read
    std::vector<std::uint32_t> nameLines; // web: per record, 1 + the offset of its first name line
    // Whether a value holds a whole place of the text, asked in the order of the lines: the next
    // place is kept at hand (AnyWithinInOrder's rule, without a call per line).
    std::size_t cursor = found.CursorAt(begin);
    std::size_t next = cursor < found.Count() ? found.Start(cursor) : std::string_view::npos;
    auto holds = [&](std::size_t from, std::size_t to) {
        if (to - from < found.Length() || found.Length() == 0) return false;
        if (found.Dense()) return true;
        while (next < from) next = ++cursor < found.Count() ? found.Start(cursor) : std::string_view::npos;
        return next <= to - found.Length();
    };
    int m = 0;
    const bool read = ReadFieldLines(file, s, match, [&](int record, int f, const KeyLine& line, std::size_t pos) {
        const auto r = static_cast<std::size_t>(record);
        if (r >= limit) return false;
        if (r >= seen.size()) {
            seen.resize(std::min(limit, std::max(r + 1, seen.size() * 2)));
            if (web) nameLines.resize(seen.size());
        }
        const auto bit = static_cast<std::uint16_t>(1u << f);
        if (seen[r] & bit) return true; // a later line of the key
        seen[r] |= bit;
        if (web && f == 0) nameLines[r] = static_cast<std::uint32_t>(pos + 1);
        if (!holds(line.valueBegin, line.valueEnd)) return true;
        const KeyLine value = Trimmed(file.Text(), line);
        if (holds(value.valueBegin, value.valueEnd)) out.push_back({record, f, value, 0, {}, {}, false});
        return true;
    }, m);
    if (!read) return false;
    std::erase_if(out, [m](const Candidate& c) { return c.record >= m; });
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    // The address row names the record by its first name line, wherever that stands.
    const std::string_view body = file.Text().substr(0, end);
    for (Candidate& c : out) {
        if (!web || c.field != 1 || !nameLines[static_cast<std::size_t>(c.record)]) continue;
        const std::size_t at = nameLines[static_cast<std::size_t>(c.record)] - 1;
        c.hasName = file.ParseLine(at, LineEnd(body, at), c.name);
    }
    return true;
}

// The same for any section: every searched key line is listed, then sorted, and the first line
// of each key taken.
void DenseCandidates(const TIniScan& file, int s, const TFoldedOccurrences& found, const FieldMatcher& match,
                     bool web, std::vector<Candidate>& out) {
    out.clear();
    struct Entry {
        int record;
        int field;
        std::size_t line; // where the line starts: the first of a key wins
        bool holds;       // the value holds the text's bytes
        KeyLine key;
    };
    std::vector<Entry> entries;
    std::size_t cursor = found.CursorAt(file.BodyBegin(s));
    int m = 0;
    ReadFieldLines(file, s, match, [&](int record, int f, const KeyLine& line, std::size_t pos) {
        const KeyLine value = Trimmed(file.Text(), line);
        entries.push_back({record, f, pos, found.AnyWithinInOrder(cursor, value.valueBegin, value.valueEnd), value});
        return true;
    }, m);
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

TDataHits TDataFileSearcher::Search(std::string_view bytes, const std::string& path,
                                    TDataSearchObserver* observer) const {
    TDataHits hits;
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
            hits.Add(kCategoryPrefix, name, image, id, kCategoryNameHit, type);
        }
        const auto& fields = SearchedFields(type);
        const int s = fields.empty() || !ownsSection[static_cast<std::size_t>(e)] ? -1 : file.Find(std::to_string(id));
        if (s >= 0 && found.AnyWithin(file.BodyBegin(s), file.BodyEnd(s))) {
            const std::uint64_t key = std::uint64_t(static_cast<std::uint32_t>(s)) << 32 | static_cast<std::uint32_t>(type);
            if (auto known = sectionRows.find(key); known != sectionRows.end()) {
                hits.Repeat(known->second.first, known->second.second);
                if (observer) observer->CategoriesDone(e + 1);
                continue;
            }
            const std::size_t from = hits.size();
            if (!SparseCandidates(file, s, found, fields, type == kTypeWeb, candidates)) {
                const FieldMatcher& match = SearchedFieldMatcher(type);
                if (!DenseCandidatesByRecord(file, s, found, match, type == kTypeWeb, candidates))
                    DenseCandidates(file, s, found, match, type == kTypeWeb, candidates);
            } else
                std::sort(candidates.begin(), candidates.end());
            const int menuImage = CategoryMenuIcon(type, -1);
            for (const Candidate& c : candidates) {
                std::string_view value = textOf(&c.line);
                if (!matches(value)) continue;
                // The address row names the record by its name.
                if (type == kTypeWeb && c.field == 1) value = textOf(c.hasName ? &c.name : nullptr);
                hits.Add(fields[static_cast<std::size_t>(c.field)].prefix, value, menuImage, id, c.record, type);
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

void TDataHits::Add(std::string_view prefix, std::string_view value, int image, int categoryId, int recordIndex,
                    int categoryType) {
    // Texts lie end to end in blocks of this size; a long one has a block of its own.
    constexpr std::size_t kBlock = 64 * 1024;
    const std::size_t n = prefix.size() + value.size();
    char* at;
    if (n > kBlock / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
        at = blocks_.back().get();
    } else {
        if (n > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
            free_ = blocks_.back().get();
            left_ = kBlock;
        }
        at = free_;
        free_ += n;
        left_ -= n;
    }
    if (!prefix.empty()) std::memcpy(at, prefix.data(), prefix.size());
    if (!value.empty()) std::memcpy(at + prefix.size(), value.data(), value.size());
    hits_.push_back({std::string_view(at, n), image, categoryId, recordIndex, categoryType});
}

void TDataHits::Repeat(std::size_t from, std::size_t to) {
    hits_.reserve(hits_.size() + (to - from));
    for (std::size_t k = from; k < to; ++k) hits_.push_back(hits_[k]);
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

// The files of a search, read and searched on threads of their own while the calling thread
// reports the ones before them, in the order of the lines. At most kInFlight files are taken at
// once, the one being reported among them, so that no more than that many files' hits are held.
// A file's progress is handed over as it is made: its report follows its search, not only its
// end.
class SearchAhead {
public:
    SearchAhead(const std::vector<TDataSearchLine>& lines, std::string text, const std::atomic<bool>& stop)
        : lines_(lines), text_(std::move(text)), stop_(stop) {
        const auto ticked = static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [](const TDataSearchLine& l) { return l.ticked; }));
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t threads = std::min({ticked, kInFlight - 1, cores});
        for (std::size_t t = 0; t < threads; ++t) {
            {
                std::lock_guard lock(mutex_);
                ++running_;
            }
            try {
                threads_.emplace_back([this] { Run(); });
            } catch (...) {
                // Fewer threads search as well; none cannot.
                {
                    std::lock_guard lock(mutex_);
                    --running_;
                }
                if (threads_.empty()) throw;
                break;
            }
        }
    }
    SearchAhead(const SearchAhead&) = delete;
    SearchAhead& operator=(const SearchAhead&) = delete;
    ~SearchAhead() { Quit(); }

    // Tells the observer of the ticked line `line` what its search does, as it does it, up to the
    // file's end. False when the threads had ended before that file: they found the stop flag set.
    bool Report(std::size_t line, TDataSearchObserver& observer, TDataSearchOutcome& outcome);

private:
    static constexpr std::size_t kInFlight = 3;

    struct File {
        std::size_t line = 0;
        int categoryCount = -1; // -1 until the file has been read
        int categoriesDone = 0;
        bool finished = false;
        std::string error; // why the file could not be searched
        TDataHits hits;
        std::exception_ptr fault; // what ended its search instead
    };
    // Thrown on a thread to leave a file that will not be reported.
    struct Abandoned {};

    // Hands the progress of a file being searched over to the reporting thread.
    class Progress : public TDataSearchObserver {
    public:
        Progress(SearchAhead& owner, File& file) : owner_(owner), file_(file) {}
        void FileOpened(std::size_t, const std::string&, int count) override {
            owner_.Publish(file_, [&] { file_.categoryCount = count; });
        }
        void CategoriesDone(int done) override {
            // Every sixteenth: the reporting thread catches up on the others when it wakes.
            owner_.Publish(file_, [&] { file_.categoriesDone = done; }, done % 16 == 0);
        }

    private:
        SearchAhead& owner_;
        File& file_;
    };

    // The reporting thread is woken only for news of the file it waits for: a search of many
    // small files would otherwise spend its time switching threads.
    template <class Change>
    void Publish(File& file, Change&& change, bool news = true) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (quit_) throw Abandoned();
            change();
            wake = news && reporterWaits_ && &files_.front() == &file;
        }
        if (wake) news_.notify_one();
    }
    void Quit() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        room_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void Run();
    void SearchFile(const TDataFileSearcher& searcher, File& file, std::string& bytes);

    const std::vector<TDataSearchLine>& lines_;
    const std::string text_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable news_; // for the reporting thread
    std::condition_variable room_; // for the searching threads: a file may be taken, or quit
    bool reporterWaits_ = false;
    std::deque<File> files_; // taken, in the order of the lines; the first is the one being reported
    std::size_t next_ = 0;   // the first line not taken
    std::size_t running_ = 0;
    bool quit_ = false; // no more reports are wanted
    std::exception_ptr fault_; // what ended a thread between two files
    std::vector<std::thread> threads_;
};

void SearchAhead::Run() {
    const TDataFileSearcher searcher(text_);
    std::string bytes;
    File* file = nullptr;
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return quit_ || files_.size() < kInFlight; });
                while (next_ < lines_.size() && !lines_[next_].ticked) ++next_;
                if (quit_ || next_ == lines_.size() || stop_.load()) break;
                file = &files_.emplace_back();
                file->line = next_++;
            }
            SearchFile(searcher, *file, bytes);
            file = nullptr;
        }
    } catch (const Abandoned&) {
    } catch (...) {
        // The file's report ends in the failure; the files after it are not taken.
        std::lock_guard lock(mutex_);
        if (file) {
            file->fault = std::current_exception();
            file->finished = true;
        } else if (!fault_) {
            fault_ = std::current_exception(); // between files
        }
        next_ = lines_.size();
    }
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    news_.notify_one();
    room_.notify_one(); // a thread that waits for room may have to end too
}

void SearchAhead::SearchFile(const TDataFileSearcher& searcher, File& file, std::string& bytes) {
    const std::string& path = lines_[file.line].path;
    std::string error;
    if (!ReadDataFile(path, bytes, error)) {
        Publish(file, [&] {
            file.categoryCount = 0;
            file.error = std::move(error);
            file.finished = true;
        });
        return;
    }
    Progress progress(*this, file);
    TDataHits hits = searcher.Search(bytes, path, &progress);
    Publish(file, [&] {
        file.hits = std::move(hits);
        file.finished = true;
    });
}

bool SearchAhead::Report(std::size_t line, TDataSearchObserver& observer, TDataSearchOutcome& outcome) {
    const std::string& path = lines_[line].path;
    bool opened = false; // what the observer has been told
    int done = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Lines are taken in order, the front's the first: it is this line or none.
        auto news = [&] {
            if (files_.empty()) return false;
            const File& f = files_.front();
            return f.finished || (f.categoryCount >= 0) != opened || f.categoriesDone != done;
        };
        reporterWaits_ = true;
        news_.wait(lock, [&] { return news() || running_ == 0; });
        reporterWaits_ = false;
        if (!news()) { // the threads ended without this file
            if (fault_) std::rethrow_exception(fault_);
            return false; // the stop flag was set
        }
        File& f = files_.front();
        const int count = f.categoryCount, now = f.categoriesDone;
        const bool finished = f.finished;
        lock.unlock();
        // Past `finished` no thread touches the file.
        if (count >= 0 && !opened) {
            if (finished && !f.error.empty()) outcome.failures.push_back({path, f.error});
            observer.FileOpened(line, path, count);
            opened = true;
        }
        while (done < now) observer.CategoriesDone(++done);
        if (finished) {
            if (f.fault) std::rethrow_exception(f.fault);
            outcome.hitCount += f.hits.size();
            if (!f.hits.empty()) observer.HitsFound(path, DataHitFileName(path), f.hits);
            observer.FileDone(line);
            lock.lock();
            files_.pop_front();
            lock.unlock();
            room_.notify_one();
            return true;
        }
        lock.lock();
    }
}

} // namespace

TDataSearchOutcome SearchDataFiles(const std::vector<TDataSearchLine>& lines, const std::string& typedText,
                                   const std::atomic<bool>& stop, TDataSearchObserver& observer) {
    TDataSearchOutcome outcome;
    SearchAhead ahead(lines, NormaliseDataSearchText(typedText), stop);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (stop.load()) {
            outcome.stopped = true;
            break;
        }
        if (!lines[i].ticked) continue;
        if (!ahead.Report(i, observer, outcome)) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

std::string DataSearchFailureMessage(const std::vector<TDataSearchFailure>& failures) {
    return SkippedFilesMessage("以下文件不是可以读取的个人数据文件，已跳过：", failures);
}

} // namespace vantaro
