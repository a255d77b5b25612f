// cdvault-cli data: create a personal data file, print its category tree or one category's records.
#include "cli/command.h"

#include "core/catalogue/cataloguefile.h"
#include "core/databook/datafile.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace cli {
int RunDataExport(const std::vector<std::string>& args);      // cmd_data_export.cpp
int RunDataSearch(const std::vector<std::string>& args);      // cmd_data_search.cpp
int RunDataImportOld(const std::vector<std::string>& args);   // cmd_data_import.cpp
} // namespace cli

namespace {

const char* kHelp =
    "usage: cdvault-cli data new [--force] FILE\n"
    "       cdvault-cli data tree [-0] FILE\n"
    "       cdvault-cli data list [-0] FILE CATEGORY-ID\n"
    "       cdvault-cli data export FILE CATEGORY-ID\n"
    "                   (--favourites DIR | --bookmarks OUT.html | --xlsx OUT | --report OUT)\n"
    "       cdvault-cli data search [-0] TEXT FILE...\n"
    "       cdvault-cli data import-old OLD.plb FILE\n"
    "\n"
    "new   create a personal data file with the three root categories\n"
    "      (an existing file is kept unless --force is given)\n"
    "tree  one line per category in tree order: level, type, id, name (tab-separated)\n"
    "list  one line per record of the category, its columns tab-separated;\n"
    "      exit code 1 when the file has no category of that id\n"
    "      (tree and list escape control characters in names and values: \\t \\n \\r \\\\ \\ooo;\n"
    "      with -0, --null each line ends with a NUL instead and is printed unescaped)\n"
    "export the category and those below it: web addresses as .url files under DIR or as\n"
    "      an HTML bookmarks file for browsers to import, contacts as a workbook, or the\n"
    "      category's text report (GB18030)\n"
    "search      find a text in category names and records ('data search --help')\n"
    "import-old  import a Pellory 1.1.0.3 address book ('data import-old --help')\n";

// False, after saying why, for a path that is not a regular file (a FIFO would hold the read).
bool ReadableDataFile(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) {
        cli::Say("无法读取 " + path + "：" + std::strerror(errno));
        return false;
    }
    if (!S_ISREG(sb.st_mode)) {
        cli::Say(path + ": " + vantaro::NotRegularFileText(sb.st_mode) + "，不是普通文件");
        return false;
    }
    return true;
}

int Usage() {
    std::fputs(kHelp, stderr);
    return cli::kExitError;
}

bool Exists(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0;
}

// The operands of a sub-command that takes `count` of them; empty after a usage error or --help,
// with the exit code in `end`.
std::optional<cli::TArgs> Operands(const std::vector<std::string>& args, std::size_t count, std::optional<int>& end,
                                   std::vector<cli::TOption> options = {}, bool records = true) {
    cli::TCommandLine line;
    line.usage = kHelp;
    line.options = std::move(options);
    line.records = records;
    // A category id that is negative is refused as a category id, not as an option.
    line.dashWord = cli::TDashWord::NumberIsOperand;
    cli::TArgs parsed;
    end = cli::ReadArgs(line, args, parsed);
    if (end) return std::nullopt;
    if (parsed.operands.size() != count) {
        std::fputs(kHelp, stderr);
        end = cli::kExitError;
        return std::nullopt;
    }
    return parsed;
}

// The data file, read; nullptr after saying why.
std::unique_ptr<vantaro::TQuorinIniFile> OpenDataFile(const std::string& path) {
    if (!ReadableDataFile(path)) return nullptr;
    auto file = std::make_unique<vantaro::TQuorinIniFile>(path, 2);
    // An unreadable file would otherwise read as one without categories.
    if (!file->Unreadable()) return file;
    cli::Say("无法读取 " + path);
    return nullptr;
}

int RunNew(const std::vector<std::string>& args) {
    bool force = false;
    std::optional<int> end;
    const auto parsed = Operands(args, 1, end, {cli::FlagOption("--force", 0, force)}, false);
    if (!parsed) return *end;
    const std::string& path = parsed->operands[0];
    if (Exists(path) && !force) return cli::Fail(path + " 已存在（--force 会清空它）");
    vantaro::CreateNewDataFile(path);
    return cli::kExitOk;
}

int RunTree(const std::vector<std::string>& args) {
    std::optional<int> end;
    const auto parsed = Operands(args, 1, end);
    if (!parsed) return *end;
    const auto file = OpenDataFile(parsed->operands[0]);
    if (!file) return cli::kExitError;
    std::atomic<bool> stop{false};
    // A name is data: a tab in it must not make a field, nor an escape sequence reach the terminal.
    cli::TRecordWriter out(parsed->nul);
    for (const auto& n : vantaro::LoadCategoryTree(*file, stop).nodes)
        out.Write({std::to_string(n.depth), std::to_string(n.type), std::to_string(n.id), n.name});
    return cli::kExitOk;
}

int RunList(const std::vector<std::string>& args) {
    std::optional<int> end;
    const auto parsed = Operands(args, 2, end);
    if (!parsed) return *end;
    const std::string& path = parsed->operands[0];
    const std::string& idText = parsed->operands[1];
    const int id = vantaro::ParseIniInteger(idText, -1);
    if (id < 0 || idText.empty()) return cli::Fail("'" + idText + "' 不是分类编号");
    const auto file = OpenDataFile(path);
    if (!file) return cli::kExitError;
    std::atomic<bool> stop{false};
    const auto tree = vantaro::LoadCategoryTree(*file, stop);
    const vantaro::CategoryNode* category = nullptr;
    for (const auto& n : tree.nodes)
        if (n.id == id) {
            category = &n;
            break;
        }
    if (!category) {
        cli::Say(path + " 中没有分类 " + std::to_string(id));
        return cli::kExitNoMatch;
    }
    cli::TRecordWriter out(parsed->nul);
    // One record at a time: a large category is never held whole.
    vantaro::ForEachRecord(*file->Snapshot(), id, category->type,
                           [&](const vantaro::RecordRow& row) { out.Write(row.fields); });
    return cli::kExitOk;
}

int RunData(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    cli::SetCommandName("data " + args[0]);
    if (args[0] == "search") return cli::RunDataSearch(rest);
    if (args[0] == "import-old") return cli::RunDataImportOld(rest);
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kHelp, stdout);
        return cli::kExitOk;
    }
    if (args[0] == "new") return RunNew(rest);
    if (args[0] == "tree") return RunTree(rest);
    if (args[0] == "list") return RunList(rest);
    if (args[0] == "export") return cli::RunDataExport(rest);
    return cli::UsageError(kHelp, "未知的命令 '" + args[0] + "'");
}

const cli::Registrar kRegistrar({"data", "create a personal data file, show its categories and records", RunData});

} // namespace
