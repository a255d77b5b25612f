// cdvault-cli data export: a category's favourites, bookmarks file, contact workbook or report,
// without a display.
#include "command.h"

#include "common/atomicfile.h"
#include "common/encoding.h"
#include "databook/datafile.h"
#include "databook/exports.h"
#include "databook/reports.h"

#include <cstdio>
#include <sys/stat.h>

namespace cli {

namespace {

const char* kExportUsage =
    "usage: cdvault-cli data export FILE CATEGORY-ID\n"
    "       (--favourites DIR | --bookmarks OUT.html | --xlsx OUT | --report OUT)\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "cdvault-cli data export: %s\n", message.c_str());
    return kExitError;
}

} // namespace

int RunDataExport(const std::vector<std::string>& args) {
    if (args.size() != 4) {
        std::fputs(kExportUsage, stderr);
        return kExitError;
    }
    const std::string& path = args[0];
    const int id = vantaro::ParseIniInteger(args[1], -1);
    if (id < 0 || args[1].empty()) return Fail("'" + args[1] + "' is not a category id");
    const std::string& mode = args[2];
    const std::string& out = args[3];
    if (mode != "--favourites" && mode != "--bookmarks" && mode != "--xlsx" && mode != "--report") {
        std::fputs(kExportUsage, stderr);
        return kExitError;
    }
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return Fail("cannot read " + path);
    vantaro::TQuorinIniFile file(path, 2);
    if (file.Unreadable()) return Fail("cannot read " + path);

    std::atomic<bool> never{false};
    const auto tree = vantaro::LoadCategoryTree(file, never).nodes;
    const int at = vantaro::FindCategory(tree, id);
    if (at < 0) return Fail("no category " + args[1] + " in " + path);
    const vantaro::CategoryNode& category = tree[static_cast<size_t>(at)];

    if (mode == "--report") {
        const std::string text = vantaro::CategoryReportText(*file.Snapshot(), id, category.type);
        std::string error;
        // As the window saves it: GB18030, one CR LF after the text.
        if (!vantaro::WriteFileAtomically(out, vantaro::Utf8ToGb18030(text + "\r\n"), 0600, &error))
            return Fail(error);
        return kExitOk;
    }
    const bool web = mode == "--favourites" || mode == "--bookmarks";
    if (category.type != (web ? vantaro::kTypeWeb : vantaro::kTypeContact))
        return Fail("category " + args[1] + (web ? " holds no web addresses" : " holds no contacts"));
    // The output is named as given: the command line adds no extension.
    const vantaro::ExportResult r = mode == "--favourites" ? vantaro::ExportFavourites(file, id, out)
                                    : mode == "--bookmarks" ? vantaro::ExportBookmarks(file, id, out)
                                                            : vantaro::ExportContactsWorkbook(file, id, out);
    for (const std::string& w : r.warnings) std::fprintf(stderr, "cdvault-cli data export: %s: %s\n", out.c_str(), w.c_str());
    if (!r.ok) return Fail(r.error);
    return kExitOk;
}

} // namespace cli
