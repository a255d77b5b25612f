// cdvault-cli verify: walk a catalogued folder again and say what differs from its rows.
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/rootargs.h"
#include "cli/terminal.h"

#include "core/catalogue/catalogueverify.h"
#include "core/common/paths.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantaro;

const char* kUsage =
    "usage: cdvault-cli verify [-v] [-0] [--root INDEX] FOLDER CATALOGUE\n"
    "\n"
    "Walks FOLDER again and compares it with the rows of the catalogue's root that was imported\n"
    "from FOLDER. Prints one line per difference, the kind and the path as the catalogue stores\n"
    "it, separated by a tab (a folder's path ends in /):\n"
    "  missing   in the catalogue, not in FOLDER\n"
    "  added     in FOLDER, not in the catalogue\n"
    "  changed   size or modification time differ\n"
    "  corrupt   size and time as recorded, but the content's checksum differs\n"
    "Contents are compared only when the catalogue has checksums (import --hash); otherwise size\n"
    "and time are, and a note says so. The catalogue is never written.\n"
    "  --root INDEX  compare with the root of this index (see 'ls'), whatever folder it came from\n"
    "  -v, --verbose a summary on stderr at the end\n"
    "  -0, --null    end each line with a NUL instead of a newline, paths unescaped\n"
    "\n"
    "Exit status: 0 nothing differs, 1 something differs, 2 error.\n";

// The same two-line progress as for an import: the walking line is ended before hashing progress
// is drawn.
class Progress : public TVerifyObserver {
public:
    // Counts entries walked here, since only the path is passed in.
    void Step(const std::string& path) override { walking_.Update(++steps_, path); }
    void Hashing(std::int64_t done, std::int64_t total, const std::string& path) override {
        walking_.Finish();
        hashing_.SetTotal(total);
        hashing_.Update(done, path);
    }
    void Finish() {
        walking_.Finish();
        hashing_.Finish();
    }

private:
    std::int64_t steps_ = 0;
    cli::TerminalProgress walking_{"校验 条目"};
    cli::TerminalProgress hashing_{"校验和 字节"};
};

// Resolves the folder and the catalogue, picks the root, and compares without writing. It then
// prints the notes, one record per difference and the unreadable files. The exit code is chosen
// from what was found.
int RunVerify(const std::vector<std::string>& args) {
    bool verbose = false;
    int32_t root = kNoAssocInd;
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    line.options = {
        cli::FlagOption("--verbose", 'v', verbose),
        cli::RootOption(root),
    };
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    // Exactly FOLDER and CATALOGUE are needed; otherwise only the usage is shown.
    if (parsed.operands.size() != 2) {
        std::fputs(kUsage, stderr);
        return cli::kExitError;
    }
    std::string folder, error;
    if (!cli::FullFolderPath(parsed.operands[0], folder, error)) return cli::Fail(error);
    if (!FolderExists(folder)) return cli::Fail("目录不存在: " + folder);
    // Set before CatalogueArgument, so the catalogue argument is resolved under that rule.
    SetExactCatalogueNames(true);
    std::string catalogue;
    if (!cli::CatalogueArgument(parsed.operands[1], catalogue, error)) return cli::Fail(error);

    std::atomic<bool> stop{false};
    Progress progress;
    TVerifyResult result;
    try {
        // ChooseRoot sits in the try because it reads the catalogue when --root was not given and
        // may throw CatalogueError.
        if (!cli::ChooseRoot(catalogue, folder, "校验", root, error)) return cli::Fail(error);
        result = VerifyCatalogueRoot(catalogue, root, folder, stop, &progress);
    } catch (const CatalogueError& e) {
        progress.Finish();
        return cli::Fail(e.what());
    }
    // Ended before any output, so the progress lines do not mix with the records.
    progress.Finish();
    if (!result.sideProblem.empty()) cli::Say(result.sideProblem);
    // Times are checked first: without them the comparison used sizes only, and the note about
    // missing checksums would say too little.
    if (!result.haveTimes) cli::Say("光盘目录中没有修改时间，只比较了大小");
    else if (!result.haveHashes) cli::Say("光盘目录中没有校验和 (import --hash)，只比较了大小和修改时间");
    cli::TRecordWriter out(parsed.nul);
    // A folder's path gets a trailing slash, so it cannot be mistaken for a file of the same name.
    for (const auto& d : result.differences)
        out.Write({VerifyKindWord(d.kind), d.folder ? d.path + "/" : d.path});
    for (const auto& u : result.unreadable) cli::Say("无法读取 " + u);
    // The summary is a message through Say, not a record, so with -0 it never mixes with the
    // NUL-ended output.
    if (verbose) {
        cli::Say("校验完毕: " + catalogue + " (" + std::to_string(result.folders) + " 个目录, " +
                 std::to_string(result.files) + " 个文件, 读取校验和 " + std::to_string(result.filesRead) +
                 " 个文件, 不同之处 " + std::to_string(result.differences.size()) + ")");
    }
    // Unreadable files outrank differences: the code is 2 even when differences were found, then 1
    // for any difference, else 0.
    if (!result.unreadable.empty()) return cli::kExitError;
    return result.differences.empty() ? cli::kExitOk : cli::kExitNoMatch;
}

// Registered while static objects are built, before main runs, so Run can find "verify" by name.
const cli::Registrar registrar({"verify", "compare a catalogued folder with its catalogue", RunVerify});

} // namespace
