// cdvault-cli update: walk a catalogued folder again and put what it holds now in place of its rows.
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/rootargs.h"
#include "cli/terminal.h"

#include "core/catalogue/catalogueupdate.h"
#include "core/catalogue/rowtext.h"
#include "core/common/paths.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantaro;

// Printed by ReadArgs for --help and with usage errors, and by RunUpdate itself on stderr when the
// operand count is wrong.
const char* kUsage =
    "usage: cdvault-cli update [-v] [-0] [--root INDEX] [--rehash] FOLDER CATALOGUE\n"
    "\n"
    "Walks FOLDER again and puts what it holds now in place of the rows of the catalogue's root\n"
    "that was imported from FOLDER (its folder and everything beneath it); the other roots and\n"
    "their indices stay as they are. The new rows replace the old ones in one step: when the\n"
    "update fails, is stopped or the disc goes away meanwhile, the catalogue stays as it was.\n"
    "Prints one line with the changes counted.\n"
    "  --root INDEX  update the root of this index (see 'ls'), whatever folder it came from\n"
    "  --rehash      read every file again for its checksum; without it a catalogue with\n"
    "                checksums (import --hash) has only files of another size or time read\n"
    "  -v, --verbose after the counts, one line per change, in path order, fields separated by a tab:\n"
    "                  +  path  size          file added\n"
    "                  -  path  size          file removed\n"
    "                  ~  path  old  new      file of another size\n"
    "                  +  path/               folder added (- for one removed)\n"
    "  -0, --null    end the counts and each change with a NUL instead of a newline, names\n"
    "                unescaped\n"
    "\n"
    "Exit status: 0 updated (also when nothing had changed), 2 error.\n";

// Receives the walk's steps and the hashing progress and shows them on two progress lines. The
// entry line is ended before any hashing line is drawn, so the two never share the terminal line.
// It also counts the files left without a checksum, which RunUpdate reads once the update is over.
class Progress : public ImportObserver {
public:
    // The observer gets only a path, so the entry count is kept here: the first entry shows 1.
    void Step(const std::string& path) override { line_.Update(++steps_, path); }
    // The total is set again on every call, so the hashing line follows whatever total the walk
    // reports.
    void Hashing(int64_t done, int64_t total, const std::string& path) override {
        line_.Finish();
        hashing_.SetTotal(total);
        hashing_.Update(done, path);
    }
    // Both texts are ignored; one message with the count is printed after the update instead of
    // one per file.
    void HashSkipped(const std::string&, const std::string&) override { ++unhashed; }
    // Called both after a finished update and on the CatalogueError path, so no progress line is
    // left open before the result or the error.
    void Finish() {
        line_.Finish();
        hashing_.Finish();
    }
    int64_t unhashed = 0;

private:
    int64_t steps_ = 0;
    cli::TerminalProgress line_{"更新 条目"};
    cli::TerminalProgress hashing_{"校验和 字节"};
};

// The change's kind value itself becomes the one-letter first field. A folder carries no size. A
// resized file carries the old and the new size. An added file carries its new size and any other
// its old size, so a removed file of 4096 bytes gives the kind, the path and "4096".
void PrintChanges(const TUpdateSummary& summary, bool nul) {
    cli::TRecordWriter out(nul);
    for (const auto& c : summary.changes) {
        const std::string kind(1, static_cast<char>(c.kind));
        if (c.folder) {
            out.Write({kind, c.path + "/"});
        } else if (c.kind == TCatalogueChange::Resized) {
            out.Write({kind, c.path, std::to_string(c.oldSize), std::to_string(c.newSize)});
        } else {
            out.Write({kind, c.path, std::to_string(c.kind == TCatalogueChange::Added ? c.newSize : c.oldSize)});
        }
    }
}

int RunUpdate(const std::vector<std::string>& args) {
    bool verbose = false;
    // Left at kNoAssocInd unless --root is given; ChooseRoot then looks up the root from the
    // folder.
    int32_t root = kNoAssocInd;
    ImportOptions walk;
    // The root's whole tree is walked, since the update replaces the folder and everything beneath
    // it.
    walk.includeSubfolders = true;
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    line.options = {
        cli::FlagOption("--verbose", 'v', verbose),
        cli::FlagOption("--rehash", 0, walk.rehash),
        cli::RootOption(root),
    };
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& positional = parsed.operands;
    const bool nul = parsed.nul;
    // Exactly FOLDER and CATALOGUE; anything else shows only the usage, with no message naming an
    // argument.
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return cli::kExitError;
    }
    std::string error;
    // Made absolute on the text, because rows hold full paths and the root is matched by its
    // folder.
    if (!cli::FullFolderPath(positional[0], walk.startFolder, error)) return cli::Fail(error);
    if (!FolderExists(walk.startFolder)) return cli::Fail("目录不存在: " + walk.startFolder);
    // Set before CatalogueArgument, so the catalogue argument is resolved under that rule.
    SetExactCatalogueNames(true);
    std::string catalogue;
    if (!cli::CatalogueArgument(positional[1], catalogue, error)) return cli::Fail(error);

    std::atomic<bool> stop{false};
    Progress progress;
    TUpdateSummary summary;
    try {
        // Inside the try because ChooseRoot opens the catalogue when no --root was given, and that
        // can throw CatalogueError.
        if (!cli::ChooseRoot(catalogue, walk.startFolder, "更新", root, error)) return cli::Fail(error);
        summary = UpdateCatalogueRoot(catalogue, root, walk, stop, &progress);
    } catch (const CatalogueError& e) {
        progress.Finish();
        return cli::Fail(e.what());
    }
    // The progress lines are ended before anything is printed, so they do not run into the counts.
    progress.Finish();
    if (progress.unhashed > 0)
        cli::Say(std::to_string(progress.unhashed) + " 个文件无法读取、读取时被改动或不是普通文件，没有记录校验和");
    // With -0 the summary is a record of its own, ended as the changes are.
    cli::TRecordWriter(nul).Write({"更新完毕: " + catalogue + " (新增文件 " + std::to_string(summary.filesAdded) +
                                   ", 删除文件 " + std::to_string(summary.filesRemoved) + ", 大小改变的文件 " +
                                   std::to_string(summary.filesResized) + ", 新增目录 " +
                                   std::to_string(summary.foldersAdded) + ", 删除目录 " +
                                   std::to_string(summary.foldersRemoved) + ")"});
    // The changes come after the summary record, framed the same way (newline or NUL).
    if (verbose) PrintChanges(summary, nul);
    return cli::kExitOk;
}

const cli::Registrar registrar({"update", "walk a catalogued folder again and update its rows", RunUpdate});

} // namespace
