// cdvault-cli find and index: the batch search over every catalogue under some folders, answered
// through the trigram index in the cache folder.
#include "cli/batchargs.h"
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/findindex.h"
#include "core/common/paths.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Printed for `find --help` and on usage errors. It describes the same criteria that RunFind
// builds.
const char* kFindUsage =
    "usage: cdvault-cli find [-0] [-m N] [--size MIN MAX] TEXT [FOLDER...]\n"
    "\n"
    "Searches every catalogue (.db) under the folders (default: the program's folder) for file and\n"
    "folder names that contain TEXT, as `search --name TEXT` does over the same catalogues, in the\n"
    "order the folder walk finds them. Fragments of three bytes or more are answered through an\n"
    "index in $XDG_CACHE_HOME/vantaro (~/.cache/vantaro); a catalogue changed since it was indexed\n"
    "is indexed again first, so the hits are always those of a full search.\n"
    "  --size MIN MAX  also only files whose size in bytes lies between MIN and MAX\n"
    "  -m, --max-count N  stop after the first N hits\n"
    "  -0, --null      end each hit with a NUL instead of a newline, fields unescaped\n"
    "\n"
    "Output and exit status as `search`: 0 hits found, 1 no hit, 2 error.\n";

const char* kIndexUsage =
    "usage: cdvault-cli index [--check] [FOLDER...]\n"
    "\n"
    "Brings the find index up to date for every catalogue under the folders (default: the program's\n"
    "folder). An index that cannot be read is made anew whenever it is used.\n"
    "  --check  first check every page of the index file; a damaged one is made anew\n"
    "Exit status 0, or 2 on error.\n";

// Passes each batch of hits from the index search straight to WriteHits, and answers false to
// WantsRowCount.
class Printer : public vantaro::TBatchSearchObserver {
public:
    explicit Printer(bool nul) : out_(nul) {}
    bool WantsRowCount() const override { return false; }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        cli::WriteHits(out_, hits);
    }

private:
    cli::TRecordWriter out_;
};

// Every catalogue under the folders, in walk order, each once. False when a folder is missing.
bool CollectCatalogues(std::vector<std::string> folders, std::vector<std::string>& out) {
    bool ok = true;
    // With no folders given, the program's folder is searched. If that cannot be found, the
    // function stops at once with the error message.
    if (folders.empty()) {
        std::string error;
        std::string home = vantaro::ProgramFolder(false, &error);
        if (home.empty()) {
            cli::Say(error);
            return false;
        }
        folders.push_back(home);
    }
    std::vector<std::string> full;
    // Each folder is turned into a full path and must be an existing directory. A bad one is
    // reported and leaves `ok` false, but the rest are still walked.
    for (const auto& arg : folders) {
        std::string folder, error;
        struct stat st {};
        if (!cli::FullFolderPath(arg, folder, error)) {
            cli::Say(error);
            ok = false;
            continue;
        }
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            cli::Say(arg + ": 文件夹不存在");
            ok = false;
            continue;
        }
        full.push_back(folder);
    }
    const std::atomic<bool> stop{false};
    // The stop flag is const false, so the walk always covers every remaining folder.
    vantaro::CollectFindCatalogues(full, stop, out);
    return ok;
}

// Opens the index file at its default path. The preset message is the one said when
// DefaultFindIndexPath gives an empty path. It returns false after saying why.
bool OpenIndex(vantaro::TFindIndex& index, bool check) {
    const std::string file = vantaro::DefaultFindIndexPath();
    std::string error = "没有可放查找索引的缓存文件夹（HOME 未设置）";
    if (!file.empty() && index.Open(file, error, check)) {
        // A damaged index has been made anew, and the user is told so on stderr.
        if (index.WasRebuilt()) cli::Say("查找索引已损坏，已重建");
        return true;
    }
    // Without an index the scan still answers; only `index` has failed its job.
    cli::Say(error);
    return false;
}

int RunFind(const std::vector<std::string>& args) {
    vantaro::TBatchSearchCriteria criteria;
    cli::TCommandLine line;
    line.usage = kFindUsage;
    line.records = true;
    std::int64_t maxCount = 0;
    // -m must be a positive count. When -m is absent, `maxCount` stays 0 and 0 is what Search
    // receives.
    line.options = {cli::SizeOption(criteria),
                    {"--max-count", 'm', 1, "一个正整数", [&maxCount](const std::vector<std::string>& v) {
                         return cli::ParseByteCount(v[0], maxCount) && maxCount > 0;
                     }}};
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    if (parsed.operands.empty()) return cli::UsageError(kFindUsage, "没有要查找的文字");
    // The first operand is always the text, and any further operands are folders, which is why a
    // missing text is a usage error.
    criteria.nameText = parsed.operands[0];
    const std::vector<std::string> folders(parsed.operands.begin() + 1, parsed.operands.end());
    criteria.searchName = true;

    std::vector<std::string> catalogues;
    const bool foldersOk = CollectCatalogues(folders, catalogues);
    vantaro::TFindIndex index;
    // The result is ignored: index.Search is called whether or not the index opened.
    OpenIndex(index, false);
    const std::atomic<bool> stop{false};
    Printer printer(parsed.nul);
    const auto outcome =
        index.Search(catalogues, criteria, stop, printer, nullptr, static_cast<std::size_t>(maxCount));
    // SearchEnd turns the outcome into the exit status, and a bad folder counts as an error.
    return cli::SearchEnd(outcome, !foldersOk);
}

// The total is set on every call because the catalogue count is known only once Refresh reports
// it.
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
    cli::TCommandLine line;
    line.usage = kIndexUsage;
    bool check = false;
    // The assignment yields true, so the flag is always accepted.
    line.options = {{"--check", 0, 0, "", [&check](const std::vector<std::string>&) { return check = true; }}};
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& folders = parsed.operands;
    std::vector<std::string> catalogues;
    const bool foldersOk = CollectCatalogues(folders, catalogues);
    vantaro::TFindIndex index;
    // Unlike find, index has nothing to do without an index file, so an open failure here is an
    // error.
    if (!OpenIndex(index, check)) return cli::kExitError;
    const std::atomic<bool> stop{false};
    IndexProgress progress;
    const auto stats = index.Refresh(catalogues, stop, &progress);
    progress.Finish();
    // Shows four counts from Refresh: catalogues newly indexed, already current, read directly,
    // and dropped from the index.
    cli::Say("新建索引 " + std::to_string(stats.indexed) + " 个, 无需更新 " + std::to_string(stats.current) +
             " 个, 直接读取 " + std::to_string(stats.direct) + " 个, 移除 " + std::to_string(stats.dropped) + " 个");
    // The folders that did exist are still refreshed, but a missing folder gives status 2.
    return foldersOk ? cli::kExitOk : cli::kExitError;
}

// These objects at namespace scope register find and index as two separate commands, both handled
// in this file.
const cli::Registrar findRegistrar({"find", "find a name fragment in every catalogue under folders, by index", RunFind});
const cli::Registrar indexRegistrar({"index", "bring the find index up to date", RunIndex});

} // namespace
