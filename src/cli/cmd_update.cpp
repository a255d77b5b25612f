// cdvault-cli update: walk a catalogued folder again and put what it holds now in place of its rows.
#include "command.h"
#include "folderarg.h"
#include "records.h"
#include "terminal.h"

#include "catalogue/catalogueupdate.h"
#include "catalogue/rowtext.h"
#include "common/paths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vantaro;

const char* kUsage =
    "usage: cdvault-cli update [-v] [-0] [--root INDEX] FOLDER CATALOGUE\n"
    "\n"
    "Walks FOLDER again and puts what it holds now in place of the rows of the catalogue's root\n"
    "that was imported from FOLDER (its folder and everything beneath it); the other roots and\n"
    "their indices stay as they are. The new rows replace the old ones in one step: when the\n"
    "update fails, is stopped or the disc goes away meanwhile, the catalogue stays as it was.\n"
    "Prints one line with the changes counted.\n"
    "  --root INDEX  update the root of this index (see 'ls'), whatever folder it came from\n"
    "  -v            after the counts, one line per change, in path order, fields separated by a tab:\n"
    "                  +  path  size          file added\n"
    "                  -  path  size          file removed\n"
    "                  ~  path  old  new      file of another size\n"
    "                  +  path/               folder added (- for one removed)\n"
    "  -0, --null    end the counts and each change with a NUL instead of a newline, names\n"
    "                unescaped\n"
    "\n"
    "Exit status: 0 updated (also when nothing had changed), 2 error.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "cdvault-cli update: %s\n", message.c_str());
    return cli::kExitError;
}

class Progress : public ImportObserver {
public:
    void Step(const std::string& path) override { line_.Update(++steps_, path); }
    void Finish() { line_.Finish(); }

private:
    int64_t steps_ = 0;
    cli::TerminalProgress line_{"更新 条目"};
};

// The root of the catalogue that was imported from folder; -1 when none was.
int32_t RootOfFolder(const std::string& catalogue, const std::string& folder) {
    const TCatalogueStore store = TCatalogueStore::Open(catalogue, TCatalogueStore::Access::ReadOnly);
    for (const auto& root : CatalogueRoots(store))
        if (!root.folder.empty() && SamePath(root.folder, folder)) return root.index;
    return kNoAssocInd;
}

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
    int32_t root = kNoAssocInd;
    cli::TArgs parsed;
    const auto end = cli::ReadArgs("update", kUsage, args, parsed,
                                   [&](const std::vector<std::string>& all, std::size_t& i, std::string& error) {
                                       if (all[i] == "-v" || all[i] == "--verbose") {
                                           verbose = true;
                                           return true;
                                       }
                                       if (all[i] != "--root") return false;
                                       const std::string value = i + 1 < all.size() ? all[++i] : std::string();
                                       char* stop = nullptr;
                                       const long v = std::strtol(value.c_str(), &stop, 10);
                                       if (value.empty() || *stop != '\0' || v < 0 || v > INT32_MAX)
                                           error = "--root 需要一个根的编号";
                                       else
                                           root = static_cast<int32_t>(v);
                                       return true;
                                   });
    if (end) return *end;
    const std::vector<std::string>& positional = parsed.operands;
    const bool nul = parsed.nul;
    if (positional.size() != 2) {
        std::fputs(kUsage, stderr);
        return cli::kExitError;
    }
    ImportOptions walk;
    walk.includeSubfolders = true;
    std::string error;
    if (!cli::FullFolderPath(positional[0], walk.startFolder, error)) return Fail(error);
    if (!FolderExists(walk.startFolder)) return Fail("目录不存在: " + walk.startFolder);
    SetExactCatalogueNames(true);
    std::string catalogue;
    if (!cli::CatalogueArgument(positional[1], catalogue, error)) return Fail(error);

    std::atomic<bool> stop{false};
    Progress progress;
    TUpdateSummary summary;
    try {
        if (root == kNoAssocInd) {
            root = RootOfFolder(catalogue, walk.startFolder);
            if (root == kNoAssocInd)
                return Fail(catalogue + " 中没有从 " + walk.startFolder + " 导入的数据 (--root 可以指定要更新的根)");
        }
        summary = UpdateCatalogueRoot(catalogue, root, walk, stop, &progress);
    } catch (const CatalogueError& e) {
        progress.Finish();
        return Fail(e.what());
    }
    progress.Finish();
    // With -0 the summary is a record of its own, ended as the changes are.
    std::printf("更新完毕: %s (新增文件 %lld, 删除文件 %lld, 大小改变的文件 %lld, 新增目录 %lld, 删除目录 %lld)%c",
                catalogue.c_str(), static_cast<long long>(summary.filesAdded),
                static_cast<long long>(summary.filesRemoved), static_cast<long long>(summary.filesResized),
                static_cast<long long>(summary.foldersAdded), static_cast<long long>(summary.foldersRemoved),
                nul ? '\0' : '\n');
    if (verbose) PrintChanges(summary, nul);
    return cli::kExitOk;
}

const cli::Registrar registrar({"update", "walk a catalogued folder again and update its rows", RunUpdate});

} // namespace
