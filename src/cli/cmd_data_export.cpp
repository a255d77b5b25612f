// cdvault-cli data export: a category's favourites, bookmarks file, contact workbook or report,
// without a display.
#include "cli/command.h"
#include "cli/terminal.h"

#include "core/common/atomicfile.h"
#include "core/common/encoding.h"
#include "core/databook/datafile.h"
#include "core/databook/exports.h"
#include "core/databook/reports.h"

#include <cstdio>
#include <sys/stat.h>

namespace cli {

namespace {

const char* kExportUsage =
    "usage: cdvault-cli data export FILE CATEGORY-ID\n"
    "       (--favourites DIR | --bookmarks OUT.html | --xlsx OUT | --report OUT)\n";

} // namespace

// Parses the options and the operands FILE and CATEGORY-ID, checks the id and the file, loads the
// category tree to find the category, and then either writes the text report or runs one of the
// three exports.
int RunDataExport(const std::vector<std::string>& args) {
    std::string mode, out;
    int modes = 0;
    TCommandLine line;
    line.usage = kExportUsage;
    line.dashWord = TDashWord::NumberIsOperand;
    // Each of the four output options takes one value. The lambda captures `name` by value, so
    // each handler keeps its own option name, and `modes` counts how many output options were
    // given.
    for (const char* name : {"--favourites", "--bookmarks", "--xlsx", "--report"})
        line.options.push_back({name, 0, 1, "一个输出文件或文件夹", [&, name](const std::vector<std::string>& v) {
                                    mode = name;
                                    ++modes;
                                    out = v[0];
                                    return true;
                                }});
    TArgs parsed;
    if (const auto end = ReadArgs(line, args, parsed)) return *end;
    // Rejects a call with no output option and also one with two. For example, `--xlsx a --report
    // b` gives modes 2, and so does the same option given twice.
    if (parsed.operands.size() != 2 || modes != 1) {
        std::fputs(kExportUsage, stderr);
        return kExitError;
    }
    const std::string& path = parsed.operands[0];
    const std::string& idText = parsed.operands[1];
    // A negative id reaches this point as an operand because of NumberIsOperand, and it is refused
    // here. For example, "-3" parses to -3 and fails `id < 0`, and text that does not parse falls
    // back to -1.
    const int id = vantaro::ParseIniInteger(idText, -1);
    if (id < 0 || idText.empty()) return Fail("'" + idText + "' 不是分类编号");
    struct stat sb {};
    // Refuses anything that is not a regular file before the file is opened, so a FIFO or
    // directory is never read.
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail("无法读取 " + path);
    vantaro::TQuorinIniFile file(path, 2);
    // Keeps "cannot read the file" apart from the later "no such category" message.
    if (file.Unreadable()) return Fail("无法读取 " + path);

    // Never set, so the tree always loads to the end.
    std::atomic<bool> never{false};
    const auto tree = vantaro::LoadCategoryTree(file, never).nodes;
    // FindCategory gives the category's position in `tree`, or a negative value when no node has
    // that id.
    const int at = vantaro::FindCategory(tree, id);
    if (at < 0) return Fail(path + " 中没有分类 " + idText);
    const vantaro::CategoryNode& category = tree[static_cast<size_t>(at)];

    // A report is written for a category of any type. Only the three export modes below check the
    // category's type.
    if (mode == "--report") {
        const std::string text = vantaro::CategoryReportText(*file.Snapshot(), id, category.type);
        std::string error;
        // As the window saves it: GB18030, one CR LF after the text.
        if (!vantaro::WriteFileAtomically(out, vantaro::Utf8ToGb18030(text + "\r\n"), 0600, &error))
            return Fail(error);
        return kExitOk;
    }
    const bool web = mode == "--favourites" || mode == "--bookmarks";
    // Favourites and bookmarks need a web-address category, and the workbook needs a contact
    // category. Any other type is refused before anything is written.
    if (category.type != (web ? vantaro::kTypeWeb : vantaro::kTypeContact))
        return Fail("分类 " + idText + (web ? " 中没有网址" : " 中没有联系人"));
    // The output is named as given: the command line adds no extension.
    const vantaro::ExportResult r = mode == "--favourites" ? vantaro::ExportFavourites(file, id, out)
                                    : mode == "--bookmarks" ? vantaro::ExportBookmarks(file, id, out)
                                                            : vantaro::ExportContactsWorkbook(file, id, out);
    // Warnings are printed before the result is checked, so they still appear when the export then
    // fails.
    for (const std::string& w : r.warnings) Say(out + ": " + w);
    if (!r.ok) return Fail(r.error);
    return kExitOk;
}

} // namespace cli
