#pragma once
// The exports of a category with the categories below it: web addresses as ".url" shortcut
// files (favourites) and contacts as a workbook. Both read the file as it is on disk when they
// run and stop with an error when the category has gone from it meanwhile. What was written
// before an error stays; nothing of the data file is written.
#include "databook/datafile.h"
#include "databook/quorinini.h"

#include <string>

namespace vantaro {

// The progress of an export; Step answers false when the user asked to stop.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    virtual void SetMaximum(int maximum) { (void)maximum; }
    virtual bool Step() { return true; }
};

struct ExportResult {
    bool ok = true;
    std::string error;  // for a message, naming the file or the category
    int filesWritten = 0; // shortcut files, or rows of records in the workbook
};

// Position of the category with this id in tree order, -1 when the tree has none.
int FindCategory(const CategoryList& tree, int id);
// The tree image of a category type; a walk ends where the image changes.
int CategoryImage(int type);

// Favourites: each category below the one with categoryId becomes a folder (the chain of
// category texts) under `folder`, each of its records a file "<HName>.url"; the category's own
// records lie in `folder` itself. Names are cleaned of '/' and control characters; a
// category text that leaves no usable folder name ends the export with an error.
ExportResult ExportFavourites(TQuorinIniFile& file, int categoryId, const std::string& folder,
                              ExportProgress* progress = nullptr);

// The workbook name for a chosen name: ".xlsx" added when it has no extension, and an
// ".xls" (any case) made ".xlsx", since the file written is Office Open XML.
std::string WorkbookPath(const std::string& chosen);

// Contacts: one block per category with records, from the category with categoryId on:
// its text, the heading row "姓名" "家电话" "手机" "小灵通", one row per record, an empty row;
// columns 14, 19, 28 and 19 wide; the first sheet is named "测试". The workbook replaces `path`
// only when it was written whole.
ExportResult ExportContactsWorkbook(TQuorinIniFile& file, int categoryId, const std::string& path,
                                    ExportProgress* progress = nullptr);

} // namespace vantaro
