// cdvault-cli dupes: files with the same name and size, across and within catalogues.
#include "command.h"
#include "folderarg.h"
#include "records.h"
#include "terminal.h"

#include "catalogue/batchsearch.h"
#include "catalogue/batchsearch_reader.h"
#include "catalogue/cataloguedupes.h"
#include "catalogue/cataloguestore.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli dupes [-0] [--min-size N] CATALOGUE...\n"
    "\n"
    "Finds groups of two or more files with the same name and the same size in the catalogues,\n"
    "within one catalogue as well as across them; files smaller than N bytes (default 0) are left\n"
    "out. Groups come largest first, separated by an empty line; one line per file, fields\n"
    "separated by a tab:\n"
    "  size in bytes, name, catalogue file, folder\n"
    "Control characters in names are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each line with a NUL instead of a newline and print names unescaped; groups\n"
    "               are then separated by an empty record (two NULs in a row)\n"
    "\n"
    "Exit status: 0 groups found, 1 none, 2 error (a catalogue missing or unreadable; the others\n"
    "are still read).\n";

int RunDupes(const std::vector<std::string>& args) {
    std::int64_t minSize = 0;
    cli::TArgs parsed;
    const auto end = cli::ReadArgs("dupes", kUsage, args, parsed,
                                   [&](const std::vector<std::string>& all, std::size_t& i, std::string& error) {
                                       if (all[i] != "--min-size") return false;
                                       const std::string value = i + 1 < all.size() ? all[++i] : std::string();
                                       if (!cli::ParseByteCount(value, minSize)) error = "--min-size 需要一个字节数";
                                       return true;
                                   });
    if (end) return *end;
    const std::vector<std::string>& paths = parsed.operands;
    const bool nul = parsed.nul;
    if (paths.empty()) {
        std::fprintf(stderr, "没有搜索对象,无法为您服务\n%s", kUsage);
        return cli::kExitError;
    }

    std::atomic<bool> stop{false};
    vantaro::TDupeFinder finder(minSize);
    cli::TerminalProgress progress("读取光盘目录");
    progress.SetTotal(static_cast<std::int64_t>(paths.size()));
    bool failed = false;
    vantaro::SetExactCatalogueNames(true);
    for (size_t k = 0; k < paths.size(); ++k) {
        progress.Update(static_cast<std::int64_t>(k), paths[k]);
        std::string file, error;
        if (!cli::CatalogueArgument(paths[k], file, error)) {
            finder.SkipCatalogue(); // keeps the catalogue numbers in step with the arguments
            error += "，已跳过";
        } else if (finder.AddCatalogue(paths[k], stop, error)) {
            continue;
        }
        progress.Finish();
        std::fprintf(stderr, "cdvault-cli dupes: %s\n", error.c_str());
        failed = true;
    }
    progress.Finish();

    const auto groups = finder.Groups();
    cli::TRecordWriter out(nul);
    bool first = true;
    for (const auto& g : groups) {
        if (!first) out.Write({});
        first = false;
        const std::string size = std::to_string(g.size);
        for (const auto& m : g.members) out.Write({size, g.name, paths[m.catalogue], m.folder});
    }
    if (failed) return cli::kExitError;
    return groups.empty() ? cli::kExitNoMatch : cli::kExitOk;
}

const cli::Registrar registrar({"dupes", "find files of the same name and size in catalogues", RunDupes});

} // namespace
