#pragma once
// The ".qdf" personal data file: the category table "addrclass", the remembered selection in
// "DataOption" and one section of records per category.
#include "core/databook/quorindata.h"
#include "core/databook/quorinini.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantaro {

// One category in tree order; depth 0 is a top-level category.
struct CategoryNode {
    int type = 0;
    int id = 0;
    std::string name;
    int depth = 0;
};
using CategoryList = std::vector<CategoryNode>;

// One record as a list row shows it: the caption and sub-items in key order, and the row image.
struct RecordRow {
    std::vector<std::string> fields;
    int image = -1;
    bool checked = false;
};

// The three root categories of a new file.
CategoryList DefaultCategories();

// Writes a new file with the keys of a new file, replacing an existing one whole in one step.
// IniCreateError when it cannot be written.
std::unique_ptr<TQuorinIniFile> CreateNewDataFile(const std::string& path);

// Depth of a category read with the stored level, placed after a category of previousDepth
// (-1 when it is the first): level 0 is the top level, otherwise it hangs under the nearest
// earlier category above that level, never deeper than one below the previous category.
// A first category with a level above 0, having nothing to hang under, goes to the top level.
int PlacedDepth(int previousDepth, int level);

struct LoadedTree {
    CategoryList nodes;
    int lastCategoryId = -1; // highest id in the tree
    int lastSelInd = 0;
    bool complete = true;    // false when stopped part-way
    bool idsGiven = false;   // some category got an id the file's table does not give it
};

// Reads "addrclass" and "LastSelInd". progress(done, total) is called before the first entry
// and after each one; stop is examined before each entry.
// A category whose "hassociate" is missing reads as 0 while no other category has 0; one whose
// id is missing otherwise, or repeats an earlier category's, gets an id of its own (above the
// others, naming no section of the file), so that no edit of it reaches another's records. The
// file's table takes such ids at its next rewrite.
LoadedTree LoadCategoryTree(TQuorinIniFile& file, const std::atomic<bool>& stop,
                            const std::function<void(int done, int total)>& progress = {});

// Number of entries of a section: its "count", but never negative and never more than the
// entries actually written there, so a damaged count cannot make a reader loop for ever.
int EntryCount(const IniDocument& doc, std::string_view section);
// A "count" value as EntryCount reads it before the entries are counted: never negative, and
// INT_MAX for a number too long for an int.
int ParseCountValue(std::string_view value);
// EntryCount of a section whose "count" is `value` and whose highest index is `highestIndex`
// (-1 for none).
int CountBelowHighest(std::string_view value, int highestIndex);
// The indices of the entries of a section that are there: below its "count" and holding at
// least one of the keys `names`, ascending. A damaged count (huge, with a stray key of a high
// index) costs neither time nor memory beyond the keys actually written.
std::vector<int> EntryIndices(const IniDocument& doc, std::string_view section, const std::vector<std::string>& names);
// The indices of the records of a category's section that are there (EntryIndices with the
// keys of the type).
std::vector<int> RecordIndices(const IniDocument& doc, const std::string& section, int type);

// True when the file's table gives some category this id ("hassociate").
bool CategoryTableNames(const IniDocument& doc, int id);

// Rewrites "addrclass" from the tree (depths as levels).
void WriteCategoryTable(TQuorinIniFile& file, const CategoryList& tree);
void WriteCategoryTable(IniDocument& doc, const CategoryList& tree);
void WriteLastSelInd(TQuorinIniFile& file, int position);

// The records of a category's section, the entries that are there in index order; rows of
// types without record keys are not read.
std::vector<RecordRow> ReadRecords(const IniDocument& doc, int categoryId, int type);
// The same records handed over one at a time (the row is valid during the call), so that a large
// category is listed without being held whole.
void ForEachRecord(const IniDocument& doc, int categoryId, int type, const std::function<void(const RecordRow&)>& visit);
// Erases the category's section and writes "count" and the rows' keys, renumbered from 0.
void WriteRecords(TQuorinIniFile& file, int categoryId, int type, const std::vector<RecordRow>& rows);
void WriteRecords(IniDocument& doc, int categoryId, int type, const std::vector<RecordRow>& rows);
// Appends the rows after the last record in the section ("count" raised per row).
void AppendRecords(IniDocument& doc, int categoryId, int type, const std::vector<RecordRow>& rows);
// Writes one record's keys at index.
void WriteRecordKeys(IniDocument& doc, int categoryId, int type, int index, const RecordRow& row);
// Copies "count" and every record of a section into another file under a new id.
void CopyCategoryRecords(const IniDocument& from, int fromId, IniDocument& to, int toId, int type);

// Records dropped onto another category of the same file, in one write: the moved rows are
// appended to toId, the shown category fromId keeps the remaining rows, the tree is rewritten.
void MoveRecordsToCategory(TQuorinIniFile& file, int type, int fromId, const std::vector<RecordRow>& remaining,
                           int toId, const std::vector<RecordRow>& moved, const CategoryList& tree);

} // namespace vantaro
