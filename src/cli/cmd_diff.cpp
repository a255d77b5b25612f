// cdvault-cli diff: the files two catalogues do not share, by their paths below their roots.
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguediff.h"
#include "core/catalogue/cataloguestore.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli diff [-0] CATALOGUE-A CATALOGUE-B\n"
    "\n"
    "Compares the files of two catalogues by their paths below the folders their roots were\n"
    "imported from. One line per difference, in path order, fields separated by a tab:\n"
    "  -  path  size        only in A\n"
    "  +  path  size        only in B\n"
    "  ~  path  size-A  size-B   in both, with another size\n"
    "Control characters in paths are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each line with a NUL instead of a newline and print paths unescaped\n"
    "\n"
    "Exit status: 0 no difference, 1 differences, 2 error.\n";

// Reads both catalogues into lists of files relative to their roots, diffs the two lists, and
// prints one record per difference.
int RunDiff(const std::vector<std::string>& args) {
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& paths = parsed.operands;
    const bool nul = parsed.nul;
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return cli::kExitError;
    }
    std::atomic<bool> stop{false};
    std::vector<vantaro::TRelativeFile> sides[2];
    bool failed = false;
    vantaro::SetExactCatalogueNames(true);
    // Both arguments are always tried, so a run with two bad catalogues reports both errors at
    // once. `continue` skips reading a catalogue whose argument was refused.
    for (int k = 0; k < 2; ++k) {
        std::string file, error;
        // Only the check and its error message are used here. ReadRelativeFiles is handed the
        // argument as given, not `file`.
        if (!cli::CatalogueArgument(paths[k], file, error)) {
            cli::Say(error);
            failed = true;
            continue;
        }
        if (!vantaro::ReadRelativeFiles(paths[k], stop, sides[k], error)) {
            cli::Say(error);
            failed = true;
        }
    }
    // Any failure ends the command with status 2 before a single line is printed, so partial
    // output never looks like a result.
    if (failed) return cli::kExitError;
    // The lists are moved because neither is used after the diff.
    const auto lines = vantaro::DiffRelativeFiles(std::move(sides[0]), std::move(sides[1]));
    cli::TRecordWriter out(nul);
    for (const auto& d : lines) {
        const std::string kind(1, d.kind);
        // A '~' line carries both sizes. A '-' line carries A's size and a '+' line B's size. For
        // example, a file of 10 bytes only in B prints "+", its path and 10.
        if (d.kind == '~')
            out.Write({kind, d.path, std::to_string(d.sizeA), std::to_string(d.sizeB)});
        else
            out.Write({kind, d.path, std::to_string(d.kind == '-' ? d.sizeA : d.sizeB)});
    }
    // Status 1 (kExitNoMatch) here means "differences found" and 0 means "identical", in the
    // manner of diff.
    return lines.empty() ? cli::kExitOk : cli::kExitNoMatch;
}

const cli::Registrar registrar({"diff", "compare the files of two catalogues", RunDiff});

} // namespace
