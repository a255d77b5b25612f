// cdvault-cli find and index: the batch search over every catalogue under some folders, answered
// through the trigram index in the cache folder.
#include "command.h"
#include "folderarg.h"
#include "records.h"
#include "terminal.h"

#include "catalogue/batchcollect.h"
#include "catalogue/batchsearch.h"
#include "catalogue/findindex.h"
#include "common/paths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* kFindUsage =
    "usage: cdvault-cli find [-0] [--size MIN MAX] TEXT [FOLDER...]\n"
    "\n"
    "Searches every catalogue (.db) under the folders (default: the program's folder) for file and\n"
    "folder names that contain TEXT, as `search --name TEXT` does over the same catalogues, in the\n"
    "order the folder walk finds them. Fragments of three bytes or more are answered through an\n"
    "index in $XDG_CACHE_HOME/vantaro (~/.cache/vantaro); a catalogue changed since it was indexed\n"
    "is indexed again first, so the hits are always those of a full search.\n"
    "  --size MIN MAX  also only files whose size in bytes lies between MIN and MAX\n"
    "  -0, --null      end each hit with a NUL instead of a newline, fields unescaped\n"
    "\n"
    "Output and exit status as `search`: 0 hits found, 1 no hit, 2 error.\n";

const char* kIndexUsage =
    "usage: cdvault-cli index [FOLDER...]\n"
    "\n"
    "Brings the find index up to date for every catalogue under the folders (default: the program's\n"
    "folder) and checks the index file; a damaged one is made anew. Exit status 0, or 2 on error.\n";

class Printer : public vantaro::TBatchSearchObserver {
public:
    explicit Printer(bool nul) : out_(nul) {}
    bool WantsRowCount() const override { return false; }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        for (const auto& h : hits) out_.Write({h.catalogueName, h.name, h.folder, h.sizeShow});
    }

private:
    cli::TRecordWriter out_;
};

// Every catalogue under the folders, in walk order, each once. False when a folder is missing.
bool CollectCatalogues(const char* command, std::vector<std::string> folders, std::vector<std::string>& out) {
    bool ok = true;
    if (folders.empty()) {
        std::string error;
        std::string home = vantaro::ProgramFolder(false, &error);
        if (home.empty()) {
            std::fprintf(stderr, "cdvault-cli %s: %s\n", command, error.c_str());
            return false;
        }
        folders.push_back(home);
    }
    const std::atomic<bool> stop{false};
    for (const auto& arg : folders) {
        std::string folder, error;
        struct stat st {};
        if (!cli::FullFolderPath(arg, folder, error)) {
            std::fprintf(stderr, "cdvault-cli %s: %s\n", command, error.c_str());
            ok = false;
            continue;
        }
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "cdvault-cli %s: %s: 文件夹不存在\n", command, arg.c_str());
            ok = false;
            continue;
        }
        vantaro::CollectCatalogueFolder(folder, stop, [](const std::string&) {},
                                        [&](const std::string& path) { vantaro::AddCatalogueLine(out, path); });
    }
    return ok;
}

bool OpenIndex(const char* command, vantaro::TFindIndex& index, bool check) {
    const std::string file = vantaro::DefaultFindIndexPath();
    std::string error = "没有可放查找索引的缓存文件夹（HOME 未设置）";
    if (!file.empty() && index.Open(file, error, check)) {
        if (index.WasRebuilt()) std::fprintf(stderr, "cdvault-cli %s: 查找索引已损坏，已重建\n", command);
        return true;
    }
    // Without an index the scan still answers; only `index` has failed its job.
    std::fprintf(stderr, "cdvault-cli %s: %s\n", command, error.c_str());
    return false;
}

int RunFind(const std::vector<std::string>& args) {
    vantaro::TBatchSearchCriteria criteria;
    bool nul = false;
    bool haveText = false;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool operand = false;
        if (a == "--help" || a == "-h") {
            std::fputs(kFindUsage, stdout);
            return cli::kExitOk;
        } else if (a == "--size") {
            if (i + 2 >= args.size() || !cli::ParseByteCount(args[i + 1], criteria.bound1) ||
                !cli::ParseByteCount(args[i + 2], criteria.bound2)) {
                std::fprintf(stderr, "cdvault-cli find: --size needs two whole numbers of bytes\n");
                return cli::kExitError;
            }
            criteria.searchSize = true;
            i += 2;
        } else if (cli::TRecordWriter::IsOption(a)) {
            nul = true;
        } else if (a == "--") {
            for (++i; i < args.size(); ++i) {
                if (!haveText) {
                    criteria.nameText = args[i];
                    haveText = true;
                } else {
                    folders.push_back(args[i]);
                }
            }
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "cdvault-cli find: unknown option '%s'\n%s", a.c_str(), kFindUsage);
            return cli::kExitError;
        } else {
            operand = true;
        }
        if (!operand) continue;
        if (!haveText) {
            criteria.nameText = a;
            haveText = true;
        } else {
            folders.push_back(a);
        }
    }
    if (!haveText) {
        std::fprintf(stderr, "cdvault-cli find: no TEXT to find\n%s", kFindUsage);
        return cli::kExitError;
    }
    criteria.searchName = true;

    std::vector<std::string> catalogues;
    const bool foldersOk = CollectCatalogues("find", folders, catalogues);
    vantaro::TFindIndex index;
    OpenIndex("find", index, false);
    const std::atomic<bool> stop{false};
    Printer printer(nul);
    auto outcome = index.Search(catalogues, criteria, stop, printer);
    std::fflush(stdout);
    for (const auto& f : outcome.failures) std::fprintf(stderr, "cdvault-cli find: %s\n", f.message.c_str());
    if (!foldersOk || !outcome.failures.empty()) return cli::kExitError;
    return outcome.hitCount > 0 ? cli::kExitOk : cli::kExitNoMatch;
}

class IndexProgress : public vantaro::TFindIndexObserver {
public:
    void Indexing(std::size_t i, std::size_t count, const std::string& path) override {
        progress_.SetTotal(static_cast<std::int64_t>(count));
        progress_.Update(static_cast<std::int64_t>(i), path);
    }
    void Finish() { progress_.Finish(); }

private:
    cli::TerminalProgress progress_{"索引 光盘目录"};
};

int RunIndex(const std::vector<std::string>& args) {
    std::vector<std::string> folders;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(kIndexUsage, stdout);
            return cli::kExitOk;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "cdvault-cli index: unknown option '%s'\n%s", a.c_str(), kIndexUsage);
            return cli::kExitError;
        }
        folders.push_back(a);
    }
    std::vector<std::string> catalogues;
    const bool foldersOk = CollectCatalogues("index", folders, catalogues);
    vantaro::TFindIndex index;
    if (!OpenIndex("index", index, true)) return cli::kExitError;
    const std::atomic<bool> stop{false};
    IndexProgress progress;
    const auto stats = index.Refresh(catalogues, stop, &progress);
    progress.Finish();
    std::fprintf(stderr, "cdvault-cli index: %zu indexed, %zu up to date, %zu read directly, %zu dropped\n",
                 stats.indexed, stats.current, stats.direct, stats.dropped);
    return foldersOk ? cli::kExitOk : cli::kExitError;
}

const cli::Registrar findRegistrar({"find", "find a name fragment in every catalogue under folders, by index", RunFind});
const cli::Registrar indexRegistrar({"index", "bring the find index up to date", RunIndex});

} // namespace
