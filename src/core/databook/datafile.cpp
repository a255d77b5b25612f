/*
 * Reads and writes the categories and records of a personal data file kept as an INI document. The
 * categories section holds a count and, per category, indexed keys for its type, id, name and
 * level; each category's records live in a section named by its decimal id, with a count key and
 * indexed field keys. Counts are read through ParseCountValue and entries are found with
 * IndicesWithKeys rather than assumed to run from 0 without gaps. LoadCategoryTree turns the table
 * into nodes with depths and distinct ids; the writers rebuild whole sections or append after the
 * last index, and the TQuorinIniFile overloads run the IniDocument versions inside Update,
 * MoveRecordsToCategory running three writes in a single Update.
 */
#include "core/databook/datafile.h"

#include "core/databook/ini/textscan.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <unordered_set>

namespace vantaro {

// The categories a new data file starts with, written by CreateNewDataFile.
CategoryList DefaultCategories() {
    return {{kTypeWeb, 0, "网址", 0}, {kTypeContact, 1, "个人信息簿", 0}, {kTypeCdKey, 2, "CDKEY", 0}};
}

// The new document gets the last-selection option "2" and the default category table in one Create
// call.
std::unique_ptr<TQuorinIniFile> CreateNewDataFile(const std::string& path) {
    auto file = std::make_unique<TQuorinIniFile>(path, 2);
    file->Create([](IniDocument& d) {
        d.WriteString(kSectionOptions, kKeyLastSel, "2");
        WriteCategoryTable(d, DefaultCategories());
    });
    return file;
}

// A node sits at most one level below the node before it: after depth 1 a level of 5 gives 2,
// after depth 3 a level of 1 gives 1, and the first node or any level of 0 or less gives 0.
int PlacedDepth(int previousDepth, int level) {
    if (previousDepth < 0 || level <= 0) return 0;
    return std::min(previousDepth + 1, level);
}

namespace {
// A count written with more digits than an int holds is still a count, not "unreadable".
bool TooLargeCount(std::string_view v) {
    // Accepts decimal digits or 0x-prefixed hex digits after an optional '+': "99999999999" is
    // true, while "-1" and "0x" are false because '-' and 'x' are no digits.
    v = TrimBlankChars(v); // as the integer reading trims it
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    if (hex) v.remove_prefix(2);
    if (v.empty()) return false;
    for (char c : v)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    return true; // only called when the value did not parse as an int
}
} // namespace

// "7" gives 7, "-5" gives 0, "abc" gives 0 and "99999999999" gives INT_MAX; -1 also stands for
// text that does not parse, which is why TooLargeCount is asked only then.
int ParseCountValue(std::string_view value) {
    int n = ParseIniInteger(value, -1);
    if (n == -1 && TooLargeCount(value)) n = INT_MAX;
    return std::max(n, 0);
}

// The count is capped at the highest index plus one: a count of 10 over keys up to index 3 gives
// 4. The sum is taken in long long so an index of INT_MAX does not wrap.
int CountBelowHighest(std::string_view value, int highestIndex) {
    const int n = ParseCountValue(value);
    // An index of INT_MAX is a key like any other: its successor must not wrap.
    return n <= 0 ? 0 : static_cast<int>(std::min<long long>(n, highestIndex + 1LL));
}

int EntryCount(const IniDocument& doc, std::string_view section) {
    std::string value;
    if (!doc.ReadValue(section, kKeyCount, value)) return 0;
    return CountBelowHighest(value, doc.HighestIndex(section));
}

// No count key, or a count of 0 or less, gives no indices; otherwise the count is passed to
// IndicesWithKeys with the key names to look for.
std::vector<int> EntryIndices(const IniDocument& doc, std::string_view section, const std::vector<std::string>& names) {
    std::string value;
    if (!doc.ReadValue(section, kKeyCount, value)) return {};
    const int n = ParseCountValue(value);
    if (n <= 0) return {};
    return doc.IndicesWithKeys(section, names, n);
}

namespace {
const std::vector<std::string>& CategoryKeys() {
    static const std::vector<std::string> keys{"htype", "hassociate", "hCategoryName", "hlevel"};
    return keys;
}

// Web records read one key more than they write as fields, HImageVerify, placed last so
// ForEachRecord finds it at position fields.size().
const std::vector<std::string>& RecordKeysRead(int type) {
    static const std::vector<std::string> web = [] {
        auto k = RecordFieldKeys(kTypeWeb);
        k.push_back("HImageVerify");
        return k;
    }();
    return type == kTypeWeb ? web : RecordFieldKeys(type);
}

} // namespace

std::vector<int> RecordIndices(const IniDocument& doc, const std::string& section, int type) {
    return EntryIndices(doc, section, RecordKeysRead(type));
}

namespace {

// The id of entry i, or false when "hassociate" is missing or no integer.
bool ReadCategoryId(const IniDocument& doc, int i, int& id) {
    std::string value;
    if (!doc.ReadValue(kSectionCategories, IndexedKey("hassociate", i), value)) return false;
    // Reading with two different fallbacks tells a parsed value from a fallback: "abc" gives -1
    // and -2 and is refused, while "-1" gives -1 both times and is an id.
    const int a = ParseIniInteger(value, -1), b = ParseIniInteger(value, -2);
    if (a != b) return false;
    id = a;
    return true;
}

// The lowest id from `from` on that no category uses and no section is named by, so a category
// given it owns an empty section of its own; below `from` when none is left above.
int FreeCategoryId(const IniDocument& doc, const std::unordered_set<int>& used, int from) {
    // An id is free only when no category holds it and no section already bears its number.
    auto free = [&](int id) { return !used.count(id) && !doc.HasSection(std::to_string(id)); };
    // Searches upward from `from`; stopping at INT_MAX keeps ++id from overflowing, and the search
    // then starts again at 0.
    for (int id = std::max(from, 0);; ++id) {
        if (free(id)) return id;
        if (id == INT_MAX) break;
    }
    for (int id = 0;; ++id)
        if (free(id)) return id;
}

} // namespace

// Reads the category table from a snapshot of the file, reporting progress as (done, total) from
// (0, n) on; a raised stop ends reading, marks the result incomplete and keeps the nodes read so
// far, which still get their ids fixed below.
LoadedTree LoadCategoryTree(TQuorinIniFile& file, const std::atomic<bool>& stop,
                            const std::function<void(int, int)>& progress) {
    LoadedTree out;
    auto doc = file.Snapshot();
    const std::string_view s = kSectionCategories;
    const std::vector<int> entries = EntryIndices(*doc, s, CategoryKeys());
    const int n = static_cast<int>(entries.size());
    if (progress) progress(0, n);
    out.nodes.reserve(entries.size());
    std::vector<bool> ownId; // the entry's id is written and no earlier entry has it
    std::unordered_set<int> used;
    for (int k = 0; k < n; ++k) {
        if (stop.load()) {
            out.complete = false;
            break;
        }
        const int i = entries[static_cast<size_t>(k)];
        CategoryNode node;
        node.type = doc->ReadIndexedInteger(s, "htype", i);
        const bool written = ReadCategoryId(*doc, i, node.id);
        if (!written) node.id = 0;
        ownId.push_back(written && used.insert(node.id).second);
        node.name = doc->ReadIndexedString(s, "hCategoryName", i);
        int level = doc->ReadIndexedInteger(s, "hlevel", i);
        node.depth = PlacedDepth(out.nodes.empty() ? -1 : out.nodes.back().depth, level);
        out.nodes.push_back(std::move(node));
        if (progress) progress(k + 1, n);
    }
    // A category without an id reads as 0, as the profile functions read it, while no category
    // claims 0 itself; it and a category repeating an earlier one's id get an id of their own.
    // Otherwise deleting or editing such a category would erase or rewrite another's records.
    int highest = -1;
    for (const auto& node : out.nodes) highest = std::max(highest, node.id);
    for (size_t k = 0; k < out.nodes.size(); ++k) {
        if (ownId[k]) continue;
        CategoryNode& node = out.nodes[k];
        // The first id-less node claims 0 when nothing else holds it. Trace: ids 5, 5 and missing
        // give ownId true, false, false; the second node, not at 0, gets FreeCategoryId from 6,
        // here 6 when no section "6" exists; the third keeps 0.
        if (node.id == 0 && used.insert(0).second) continue;
        node.id = FreeCategoryId(*doc, used, highest == INT_MAX ? INT_MAX : highest + 1);
        used.insert(node.id);
        highest = std::max(highest, node.id);
        out.idsGiven = true;
    }
    for (const auto& node : out.nodes) out.lastCategoryId = std::max(out.lastCategoryId, node.id);
    // The last selection is read as written, not checked against the node count.
    out.lastSelInd = doc->ReadInteger(kSectionOptions, kKeyLastSel, 0);
    return out;
}

// True when any category entry's readable id equals id; entries whose id is missing or no integer
// are passed over.
bool CategoryTableNames(const IniDocument& doc, int id) {
    for (const int i : EntryIndices(doc, kSectionCategories, CategoryKeys())) {
        int written = 0;
        if (ReadCategoryId(doc, i, written) && written == id) return true;
    }
    return false;
}

// The whole section is rebuilt from the tree in order: Count, then four keys per category indexed
// 0 to n - 1, so the old indices and any leftover keys go.
void WriteCategoryTable(IniDocument& d, const CategoryList& tree) {
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(1 + tree.size() * 4);
    keys.emplace_back(std::string(kKeyCount), std::to_string(tree.size()));
    for (size_t i = 0; i < tree.size(); ++i) {
        const int k = static_cast<int>(i);
        keys.emplace_back(IndexedKey("htype", k), std::to_string(tree[i].type));
        keys.emplace_back(IndexedKey("hassociate", k), std::to_string(tree[i].id));
        keys.emplace_back(IndexedKey("hCategoryName", k), tree[i].name);
        keys.emplace_back(IndexedKey("hlevel", k), std::to_string(tree[i].depth));
    }
    d.ReplaceSection(kSectionCategories, keys);
}

void WriteCategoryTable(TQuorinIniFile& file, const CategoryList& tree) {
    file.Update([&](IniDocument& d) { WriteCategoryTable(d, tree); });
}

void WriteLastSelInd(TQuorinIniFile& file, int position) {
    file.WriteIndexedInteger(kSectionOptions, kKeyLastSel, -1, position);
}

// Nothing is visited for a type without record keys or when Count is missing or at most 0. One row
// object is reused for every entry, its fields overwritten each time, so a visitor must copy what
// it keeps, as ReadRecords does. A web record without HImageVerify gets image 0; other types keep
// RecordImage(type).
void ForEachRecord(const IniDocument& doc, int categoryId, int type, const std::function<void(const RecordRow&)>& visit) {
    if (!HasRecordKeys(type)) return;
    const std::string section = std::to_string(categoryId);
    std::string value;
    if (!doc.ReadValue(section, kKeyCount, value)) return;
    const int n = ParseCountValue(value);
    if (n <= 0) return;
    const auto& fields = RecordFieldKeys(type);
    const auto& read = RecordKeysRead(type);
    const std::vector<std::string_view> names(read.begin(), read.end());
    RecordRow row;
    row.fields.resize(fields.size());
    row.image = RecordImage(type);
    doc.ForEachEntry(section, names, n, [&](int, const IniDocument::Value* values) {
        for (size_t k = 0; k < fields.size(); ++k) doc.TextInto(values[k], row.fields[k]);
        if (type == kTypeWeb) {
            const IniDocument::Value& image = values[fields.size()];
            row.image = image.present ? ParseIniInteger(image.view, 0) : 0;
        }
        visit(row);
    });
}

std::vector<RecordRow> ReadRecords(const IniDocument& doc, int categoryId, int type) {
    std::vector<RecordRow> rows;
    ForEachRecord(doc, categoryId, type, [&](const RecordRow& row) { rows.push_back(row); });
    return rows;
}

// Fields the row lacks are written as empty text; web records also get their HImageVerify key.
void WriteRecordKeys(IniDocument& d, int categoryId, int type, int index, const RecordRow& row) {
    const std::string section = std::to_string(categoryId);
    const auto& keys = RecordFieldKeys(type);
    static const std::string empty;
    for (size_t k = 0; k < keys.size(); ++k)
        d.WriteIndexedString(section, keys[k], index, k < row.fields.size() ? row.fields[k] : empty);
    if (type == kTypeWeb) d.WriteIndexedInteger(section, "HImageVerify", index, row.image);
}

// Rebuilds the record section with indices 0 to rows.size() - 1; for a type without record keys
// only Count is written, still set to rows.size().
void WriteRecords(IniDocument& d, int categoryId, int type, const std::vector<RecordRow>& rows) {
    const std::string section = std::to_string(categoryId);
    const auto& names = RecordFieldKeys(type);
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(1 + (HasRecordKeys(type) ? rows.size() * (names.size() + 1) : 0));
    keys.emplace_back(std::string(kKeyCount), std::to_string(rows.size()));
    if (HasRecordKeys(type)) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const int index = static_cast<int>(i);
            for (size_t k = 0; k < names.size(); ++k)
                keys.emplace_back(IndexedKey(names[k], index), k < rows[i].fields.size() ? rows[i].fields[k] : "");
            if (type == kTypeWeb) keys.emplace_back(IndexedKey("HImageVerify", index), std::to_string(rows[i].image));
        }
    }
    d.ReplaceSection(section, keys);
}

void WriteRecords(TQuorinIniFile& file, int categoryId, int type, const std::vector<RecordRow>& rows) {
    file.Update([&](IniDocument& d) { WriteRecords(d, categoryId, type, rows); });
}

void AppendRecords(IniDocument& d, int categoryId, int type, const std::vector<RecordRow>& rows) {
    const std::string section = std::to_string(categoryId);
    // After the last record that is there, so no record is ever written over.
    const std::vector<int> entries = RecordIndices(d, section, type);
    // With records at indices 0, 1 and 4, next is 5, so the appended records take 5 and on.
    int next = entries.empty() ? 0 : entries.back() + 1;
    // The test leaves room for next + 1 as the count: with next at INT_MAX - 2, 2 rows exceed
    // INT_MAX - 1 - next = 1 and the whole section is renumbered from 0 instead.
    if (rows.size() > static_cast<size_t>(INT_MAX - 1 - next)) {
        // No index left above the last record: renumber the section instead.
        std::vector<RecordRow> all = ReadRecords(d, categoryId, type);
        all.insert(all.end(), rows.begin(), rows.end());
        WriteRecords(d, categoryId, type, all);
        return;
    }
    for (const RecordRow& r : rows) {
        // Count is raised to next + 1 before each record's keys go in, so it always covers the
        // highest index written so far.
        d.WriteIndexedInteger(section, kKeyCount, -1, next + 1);
        WriteRecordKeys(d, categoryId, type, next, r);
        ++next;
    }
}

// The destination section is replaced by the source records, renumbered from 0.
void CopyCategoryRecords(const IniDocument& from, int fromId, IniDocument& to, int toId, int type) {
    WriteRecords(to, toId, type, ReadRecords(from, fromId, type));
}

void MoveRecordsToCategory(TQuorinIniFile& file, int type, int fromId, const std::vector<RecordRow>& remaining,
                           int toId, const std::vector<RecordRow>& moved, const CategoryList& tree) {
    // Appending to the target comes first, then the source section is rebuilt from `remaining` and
    // the category table is written, all inside the same Update.
    file.Update([&](IniDocument& d) {
        AppendRecords(d, toId, type, moved);
        WriteRecords(d, fromId, type, remaining);
        WriteCategoryTable(d, tree);
    });
}

} // namespace vantaro
