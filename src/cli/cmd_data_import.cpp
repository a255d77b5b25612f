// cdvault-cli data import-old: an address book of release 1.1.0.3 into a personal data file.
#include "cli/command.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/databook/oldimport.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Passed to ReadArgs as the help text, and printed on stderr when the operand count is wrong.
const char* kUsage =
    "usage: cdvault-cli data import-old OLD.plb FILE.qdf\n"
    "\n"
    "Imports the web address, contact and CDKEY categories of a Pellory 1.1.0.3 address book.\n"
    "A missing FILE.qdf is created and holds the imported categories alone; an existing one keeps\n"
    "everything it holds and receives them after its own categories, with new ids.\n"
    "An old file that cannot be read or is damaged leaves FILE.qdf as it was.\n"
    "\n"
    "Exit status: 0 imported, 2 error.\n";

} // namespace

namespace cli {

int RunDataImportOld(const std::vector<std::string>& args) {
    TCommandLine line;
    line.usage = kUsage;
    TArgs parsed;
    // This command has no options of its own, so only what ReadArgs handles itself is accepted.
    if (const auto end = ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& files = parsed.operands;
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitError;
    }
    // ImportOldFileInto reports failure by throwing. Any std::exception becomes the error message
    // and exit status 2, and the summary line is then not printed.
    try {
        const auto outcome = vantaro::ImportOldFileInto(files[0], files[1]);
        // The summary goes through a TRecordWriter with NUL framing off, so control characters in
        // the target path are escaped like the other output lines.
        TRecordWriter(false).Write({"导入了" + std::to_string(outcome.imported) + "个分类到 " + files[1]});
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return kExitOk;
}

} // namespace cli
