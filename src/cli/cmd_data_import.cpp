// cdvault-cli data import-old: an address book of release 1.1.0.3 into a personal data file.
#include "command.h"

#include "databook/oldimport.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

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
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitError;
    }
    try {
        const auto outcome = vantaro::ImportOldFileInto(args[0], args[1]);
        std::printf("导入了%d个分类到 %s\n", outcome.imported, args[1].c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cdvault-cli data import-old: %s\n", e.what());
        return kExitError;
    }
    return kExitOk;
}

} // namespace cli
