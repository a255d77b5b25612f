// cdvault-cli dupes: files with the same name and size, across and within catalogues.
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguedupes.h"
#include "core/catalogue/cataloguestore.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli dupes [-0] [--min-size N] [--content] CATALOGUE...\n"
    "\n"
    "Finds groups of two or more files with the same name and the same size in the catalogues,\n"
    "within one catalogue as well as across them; files smaller than N bytes (default 0) are left\n"
    "out. Groups come largest first, separated by an empty line; one line per file, fields\n"
    "separated by a tab:\n"
    "  size in bytes, name, catalogue file, folder\n"
    "  --content    group files with the same content instead: the same checksum and size,\n"
    "               whatever their names (catalogues imported with --hash)\n"
    "Control characters in names are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each line with a NUL instead of a newline and print names unescaped; groups\n"
    "               are then separated by an empty record (two NULs in a row)\n"
    "\n"
    "Exit status: 0 groups found, 1 none, 2 error (a catalogue missing or unreadable; the others\n"
    "are still read).\n";

// Feeds each catalogue to one TDupeFinder in argument order, prints the finder's notes, and then
// prints the groups it found.
int RunDupes(const std::vector<std::string>& args) {
    std::int64_t minSize = 0;
    bool content = false;
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    // --min-size must parse as a byte count, otherwise ReadArgs rejects the command line.
    // --content sets `content`, which the finder receives at construction.
    line.options = {{"--min-size", 0, 1, "一个字节数",
                     [&](const std::vector<std::string>& v) { return cli::ParseByteCount(v[0], minSize); }},
                    cli::FlagOption("--content", 0, content)};
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& paths = parsed.operands;
    const bool nul = parsed.nul;
    // Without a catalogue there is nothing to compare, so this is a usage error.
    if (paths.empty()) return cli::UsageError(kUsage, "没有搜索对象,无法为您服务");

    std::atomic<bool> stop{false};
    vantaro::TDupeFinder finder(minSize, content);
    cli::TerminalProgress progress("读取光盘目录");
    progress.SetTotal(static_cast<std::int64_t>(paths.size()));
    bool failed = false;
    vantaro::SetExactCatalogueNames(true);
    // A catalogue that is added successfully moves straight on. Both kinds of failure fall through
    // to end the progress line first, so the error message is not printed over it.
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
        cli::Say(error);
        failed = true;
    }
    progress.Finish();
    // Notes are printed only after every catalogue is read, each followed by the hint to import
    // with --hash.
    for (const auto& note : finder.Notes()) cli::Say(vantaro::DupeNoteText(note, " (import --hash)"));

    const auto groups = finder.Groups();
    cli::TRecordWriter out(nul);
    bool first = true;
    for (const auto& g : groups) {
        // A separator record is written between groups, never before the first one. With -0 it
        // shows as two NULs in a row.
        if (!first) out.Write({});
        first = false;
        const std::string size = std::to_string(g.size);
        // `m.catalogue` indexes `paths`, which SkipCatalogue keeps aligned, so each line names the
        // catalogue as it was given on the command line.
        for (const auto& m : g.members) out.Write({size, m.name, paths[m.catalogue], m.folder});
    }
    // A failed catalogue gives status 2 even when groups were found and printed.
    if (failed) return cli::kExitError;
    return groups.empty() ? cli::kExitNoMatch : cli::kExitOk;
}

const cli::Registrar registrar({"dupes", "find files of the same name and size in catalogues", RunDupes});

} // namespace
