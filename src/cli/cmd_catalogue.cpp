// cdvault-cli import / ls: fill a new catalogue from a folder, list a catalogue's tree or one folder.
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/catalogue/cataloguestore.h"
#include "core/catalogue/cataloguetree.h"
#include "core/catalogue/importwalk.h"
#include "core/catalogue/newcatalogue.h"
#include "core/catalogue/rowtext.h"
#include "core/common/encoding.h"
#include "core/common/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vantaro;

const char* kImportHelp =
    "usage: cdvault-cli import FOLDER CATALOGUE [--top-only] [--ext LIST] [--overwrite] [--hash]\n"
    "\n"
    "Walks FOLDER and writes its catalogue rows into the new catalogue file CATALOGUE\n"
    "(a name that does not end in \".db\" gets that extension in place of its own).\n"
    "  --top-only   only FOLDER's own subfolders and files, nothing beneath\n"
    "  --ext LIST   only files with these extensions, e.g. --ext .exe,.dll\n"
    "  --overwrite  replace CATALOGUE if it exists (it is kept if the import fails)\n"
    "  --hash       also record a 128-bit checksum (XXH3-128) of every file's content, for\n"
    "               'verify' and 'dupes --content'; every file is read whole\n"
    "The modification time of every file and folder is recorded as well.\n";

const char* kLsHelp =
    "usage: cdvault-cli ls [-0] CATALOGUE [FOLDER-INDEX]\n"
    "\n"
    "Without FOLDER-INDEX: prints the folder tree, one folder a line, indented by depth,\n"
    "followed by its index in brackets.\n"
    "With FOLDER-INDEX: prints that folder's list as the catalogue window shows it: its\n"
    "subfolders, then its files, with the columns name, extension, folder and size\n"
    "separated by tabs.\n"
    "Control characters in names are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each line with a NUL instead of a newline and print names unescaped\n";

// "exe, .DLL,," gives ".exe" and ".dll". Each piece goes through TrimControl and LowerAscii, and
// gets a leading dot when it has none. Empty pieces are dropped. The `<=` bound lets the piece
// after the last comma be read, and an empty list gives none.
std::vector<std::string> ParseExtensions(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string ext = LowerAscii(TrimControl(list.substr(start, comma - start)));
        if (!ext.empty()) out.push_back(ext[0] == '.' ? ext : "." + ext);
        start = comma + 1;
    }
    return out;
}

// Counts the rows written; on a terminal (see cli::ShowProgress) it shows the counting pass, then
// the walk: entries looked at of those counted, the rate and the path.
class ImportProgress : public ImportObserver {
public:
    // The observer passes running totals, so each one replaces the count held. The counting bar
    // shows folders plus files.
    void FolderCounted(int64_t n) override {
        countedFolders_ = n;
        counting_.Update(countedFolders_ + countedFiles_);
    }
    void FileCounted(int64_t n) override {
        countedFiles_ = n;
        counting_.Update(countedFolders_ + countedFiles_);
    }
    // RunImport calls this between the counting pass and the walk, so the walk bar gets the
    // counted total. Without the counting pass the total stays 0.
    void Counted() {
        counting_.Finish();
        walking_.SetTotal(countedFolders_ + countedFiles_);
    }
    void RowAdded(const CatalogueRow& row) override { (row.IsFile() ? files : folders)++; }
    void Step(const std::string& path) override { walking_.Update(++steps_, path); }
    // The first hashing report closes the walk bar, and each report sets the byte total and
    // progress of the hashing bar.
    void Hashing(int64_t done, int64_t total, const std::string& path) override {
        walking_.Finish();
        hashing_.SetTotal(total);
        hashing_.Update(done, path);
    }
    void HashSkipped(const std::string&, const std::string&) override { ++unhashed; }
    void Finish() {
        walking_.Finish();
        hashing_.Finish();
    }

    // Read by RunImport after the import to report the counts and the files left without a
    // checksum.
    int64_t folders = 0;
    int64_t files = 0;
    int64_t unhashed = 0;

private:
    int64_t countedFolders_ = 0;
    int64_t countedFiles_ = 0;
    int64_t steps_ = 0;
    cli::TerminalProgress counting_{"计数 目录和文件"};
    cli::TerminalProgress walking_{"导入 条目"};
    cli::TerminalProgress hashing_{"校验和 字节"};
};

int RunImport(const std::vector<std::string>& args) {
    ImportOptions options;
    // Subfolders are on by default, and --top-only turns them off through FlagOption with the
    // value false.
    options.includeSubfolders = true;
    bool overwrite = false;
    cli::TCommandLine line;
    line.usage = kImportHelp;
    line.options = {
        cli::FlagOption("--top-only", 0, options.includeSubfolders, false),
        cli::FlagOption("--overwrite", 0, overwrite),
        cli::FlagOption("--hash", 0, options.hashFiles),
        {"--ext", 0, 1, "一个扩展名列表", [&](const std::vector<std::string>& v) {
             options.filterExtensions = true;
             options.extensions = ParseExtensions(v[0]);
             return true;
         }},
    };
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& positional = parsed.operands;
    if (positional.size() != 2) {
        std::fputs(kImportHelp, stderr);
        return cli::kExitError;
    }
    std::string error;
    if (!cli::FullFolderPath(positional[0], options.startFolder, error)) return cli::Fail(error);
    if (!FolderExists(options.startFolder)) return cli::Fail("目录不存在: " + options.startFolder);
    // A name ending in '/' names only a folder, so there is no catalogue file name to derive.
    if (positional[1].empty() || positional[1].back() == '/')
        return cli::Fail("'" + positional[1] + "' 中没有光盘目录文件名");
    std::string target = CatalogueFileFor(positional[1]);

    std::atomic<bool> stop{false};
    ImportProgress progress;
    try {
        // Rows go into a file beside the target that replaces it only once the import has succeeded.
        TNewCatalogueFile file(target, overwrite);
        // The counting pass walks the tree an extra time, and only when progress is shown, so that
        // the walk bar has a total.
        if (cli::ShowProgress()) {
            CountFolderTree(options, stop, &progress);
            progress.Counted();
        }
        // Rows are written to the temporary file of TNewCatalogueFile. The target's own name is
        // passed on as the kept catalogue, and the file takes the target's place only at Finish.
        options.catalogueFile = file.TemporaryFile();
        options.keptCatalogue = target;
        ImportTarget where;
        where.rootCaption = RootCaptionFor(options.startFolder);
        ImportFolderTree(file.Store(), options, where, stop, &progress);
        file.Finish(TNewCatalogueFile::Ending::Complete);
    } catch (const CatalogueError& e) {
        // Closes any open progress bar before the error is printed, so the message does not share
        // a line with the bar.
        progress.Finish();
        // The user knows the catalogue by the name they gave.
        return cli::Fail("无法写入 " + target + "：" + e.what());
    }
    progress.Finish();
    if (progress.unhashed > 0)
        cli::Say(std::to_string(progress.unhashed) + " 个文件无法读取、读取时被改动或不是普通文件，没有记录校验和");
    cli::TRecordWriter(false).Write({"导入完毕: " + target + " (" + std::to_string(progress.folders) + " 个目录, " +
                                     std::to_string(progress.files) + " 个文件)"});
    return cli::kExitOk;
}

// One folder of the printed tree: its SAssocInd, its depth from the tree builder, and the text
// shown for it.
struct TreeNode {
    int32_t index;
    int depth;
    std::string text;
};

int RunLs(const std::vector<std::string>& args) {
    cli::TCommandLine line;
    line.usage = kLsHelp;
    line.records = true;
    // Lets "-3" through as the folder index instead of being refused as an unknown option.
    line.dashWord = cli::TDashWord::NumberIsOperand;
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& positional = parsed.operands;
    const bool nul = parsed.nul;
    if (positional.empty() || positional.size() > 2) {
        std::fputs(kLsHelp, stderr);
        return cli::kExitError;
    }
    std::optional<int32_t> folder;
    if (positional.size() == 2) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(positional[1].c_str(), &end, 10);
        // Refuses overflow, an empty or non-numeric word, trailing text such as "12x", and values
        // outside int32_t.
        if (errno || end == positional[1].c_str() || *end || v < INT32_MIN || v > INT32_MAX)
            return cli::Fail("不是目录编号：" + positional[1]);
        folder = static_cast<int32_t>(v);
    }
    cli::TRecordWriter out(nul);
    SetExactCatalogueNames(true);
    try {
        TCatalogueStore store = TCatalogueStore::Open(positional[0], TCatalogueStore::Access::ReadOnly);
        if (!folder) {
            // The tree as the window builds it: a row goes under the first node holding its parent index,
            // or to the top level. Children are printed after their parent, in storage order.
            std::vector<TreeNode> nodes;
            std::vector<std::vector<size_t>> children;
            std::vector<size_t> top;
            TCatalogueTreeBuilder builder;
            store.ScanFolders([&](const CatalogueRow& row) {
                // The builder's node numbers follow the order of Add, so `parent` indexes `nodes`
                // and `children` directly.
                const int parent = builder.Add(row.SAssocInd, row.PAssocInd);
                const size_t id = nodes.size();
                // A row with no parent shows its whole path, and any other row shows only its last
                // path part.
                std::string text = row.PAssocInd == kNoAssocInd ? row.WholePath : catalogue::LastPathPart(row.WholePath);
                nodes.push_back({row.SAssocInd, builder.Depth(static_cast<int>(id)), std::move(text)});
                children.emplace_back();
                if (parent == TCatalogueTreeBuilder::kTopLevel) top.push_back(id);
                else children[static_cast<size_t>(parent)].push_back(id);
                return true;
            });
            // A depth-first walk using a stack. Children are pushed in reverse so the first one
            // pops first. With top [A, B] and A's child C, the stack goes [B, A], then [B, C]
            // after A is printed, giving A, C, B.
            std::vector<size_t> pending(top.rbegin(), top.rend());
            while (!pending.empty()) {
                size_t id = pending.back();
                pending.pop_back();
                const TreeNode& n = nodes[id];
                // Each level of depth indents by two spaces.
                out.Write({std::string(static_cast<size_t>(n.depth) * 2, ' ') + n.text + "  [" + std::to_string(n.index) + "]"});
                pending.insert(pending.end(), children[id].rbegin(), children[id].rend());
            }
            return cli::kExitOk;
        }
        bool found = false;
        // Stops the scan at the first folder whose SAssocInd matches.
        store.ScanFolders([&](const CatalogueRow& row) {
            found = row.SAssocInd == *folder;
            return !found;
        });
        if (!found) return cli::Fail(store.FilePath() + " 中没有编号为 " + std::to_string(*folder) + " 的目录");
        store.FoldersOf(*folder, [&](const CatalogueRow& row) {
            // Subfolders fill only the name column, and the other three columns are left empty.
            out.Write({catalogue::LastPathPart(row.WholePath), "", "", ""});
            return true;
        });
        store.FilesOf(*folder, [&](const CatalogueRow& row) {
            out.Write({catalogue::ListName(row.WholePath), catalogue::ExtensionPart(row.WholePath),
                       catalogue::ListFolder(row.WholePath), row.FileSizeShow});
            return true;
        });
    } catch (const CatalogueError& e) {
        return cli::Fail(e.what());
    }
    return cli::kExitOk;
}

// These objects register the two commands during static initialisation, under the names and
// summaries given.
const cli::Registrar importCommand({"import", "import a folder into a new catalogue", RunImport});
const cli::Registrar lsCommand({"ls", "list a catalogue's folder tree or one folder", RunLs});

} // namespace
