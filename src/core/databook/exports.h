#pragma once
// The exports of a category with the categories below it: web addresses as ".url" shortcut
// files (favourites) or as a bookmarks file browsers import, and contacts as a workbook. Both read the file as it is on disk when they
// run and stop with an error when the category has gone from it meanwhile. What was written
// before an error stays; nothing of the data file is written.
#include "core/databook/datafile.h"
#include "core/databook/quorinini.h"

#include <string>
#include <string_view>
#include <vector>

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
    int filesWritten = 0; // shortcut files, rows of records in the workbook, or bookmarks
    // What was written otherwise than it stands in the file (a value cut at the cell limit,
    // characters replaced), one line each, for the user to read.
    std::vector<std::string> warnings;
};

// The bytes to put on disk for a name held in memory: what the data file could not decode is
// held as escape code points (U+DC80..U+DCFF), and those become the original bytes again.
std::string NameBytes(std::string_view text);

// Text that XML 1.0 (and so the workbook and a bookmarks file) can hold: every character it
// cannot (C0 controls but tab, LF and CR; U+FFFE, U+FFFF; surrogates, the escape code points of
// undecodable bytes among them; any byte that is not UTF-8) becomes U+FFFD, which shows where
// something was. *replaced, when given, grows by the number replaced.
std::string XmlSafeText(std::string_view text, int* replaced = nullptr);

// A spreadsheet cell holds at most 32,767 characters (UTF-16 units).
constexpr int kCellCharacterLimit = 32767;

// Position of the category with this id in tree order, -1 when the tree has none.
int FindCategory(const CategoryList& tree, int id);
// The tree image of a category type; a walk ends where the image changes.
int CategoryImage(int type);

// Favourites: each category below the one with categoryId becomes a folder (the chain of
// category texts) under `folder`, each of its records a file "<HName>.url"; the category's own
// records lie in `folder` itself. Names are cleaned of '/' and control characters; a
// category text that leaves no usable folder name ends the export with an error; an empty one
// adds no folder, so its records lie in its parent's folder. Names keep the bytes the data file
// held (see NameBytes).
ExportResult ExportFavourites(TQuorinIniFile& file, int categoryId, const std::string& folder,
                              ExportProgress* progress = nullptr);

// The workbook name for a chosen name: ".xlsx" added when it has no extension, and an
// ".xls" (any case) made ".xlsx", since the file written is Office Open XML.
std::string WorkbookPath(const std::string& chosen);

// Contacts: one block per category with records, from the category with categoryId on:
// its text, the heading row "姓名" "家电话" "手机" "小灵通", one row per record, an empty row;
// columns 14, 19, 28 and 19 wide; the first sheet is named "测试". The workbook replaces `path`
// only when it was written whole. Values go through XmlSafeText; one longer than a cell holds
// is cut there. Either is named in the result's warnings.
ExportResult ExportContactsWorkbook(TQuorinIniFile& file, int categoryId, const std::string& path,
                                    ExportProgress* progress = nullptr);

// Web addresses as a bookmarks file in the Netscape format that Firefox and Chromium import
// (UTF-8): the category's own records at the top, each category below it a folder (H3) with
// its records and its own subfolders, down the same walk as the favourites export. Texts are
// HTML-escaped; bytes an address holds that are no text are percent-encoded. The file replaces
// `path` only when written whole.
ExportResult ExportBookmarks(TQuorinIniFile& file, int categoryId, const std::string& path,
                             ExportProgress* progress = nullptr);

// The bookmarks file name for a chosen name: ".html" added when it has no extension.
std::string BookmarksPath(const std::string& chosen);

} // namespace vantaro
