// cdvault-cli data: create a personal data file, print its category tree or one category's records.
#include "command.h"

#include "databook/datafile.h"
#include "records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace cli {
int RunDataExport(const std::vector<std::string>& args);      // cmd_data_export.cpp
int RunDataSearch(const std::vector<std::string>& args);      // cmd_data_search.cpp
int RunDataImportOld(const std::vector<std::string>& args);   // cmd_data_import.cpp
} // namespace cli

namespace {

const char* kHelp =
    "usage: cdvault-cli data new [--force] FILE\n"
    "       cdvault-cli data tree FILE\n"
    "       cdvault-cli data list FILE CATEGORY-ID\n"
    "       cdvault-cli data export FILE CATEGORY-ID\n"
    "                   (--favourites DIR | --bookmarks OUT.html | --xlsx OUT | --report OUT)\n"
    "       cdvault-cli data search TEXT FILE...\n"
    "       cdvault-cli data import-old OLD.plb FILE\n"
    "\n"
    "new   create a personal data file with the three root categories\n"
    "      (an existing file is kept unless --force is given)\n"
    "tree  one line per category in tree order: level, type, id, name (tab-separated)\n"
    "list  one line per record of the category, its columns tab-separated;\n"
    "      exit code 1 when the file has no category of that id\n"
    "      (tree and list escape control characters in names and values: \\t \\n \\r \\\\ \\ooo)\n"
    "export the category and those below it: web addresses as .url files under DIR or as\n"
    "      an HTML bookmarks file for browsers to import, contacts as a workbook, or the\n"
    "      category's text report (GB18030)\n"
    "search      find a text in category names and records ('data search --help')\n"
    "import-old  import a Pellory 1.1.0.3 address book ('data import-old --help')\n";

// False, after saying why, for a path that is not a regular file (a FIFO would hold the read).
bool ReadableDataFile(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) {
        std::fprintf(stderr, "cdvault-cli data: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    if (!S_ISREG(sb.st_mode)) {
        std::fprintf(stderr, "cdvault-cli data: cannot read %s: not a regular file\n", path.c_str());
        return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0;
}

int CannotRead(const std::string& path) {
    std::fprintf(stderr, "cdvault-cli data: cannot read %s\n", path.c_str());
    return cli::kExitError;
}

int Usage() {
    std::fputs(kHelp, stderr);
    return cli::kExitError;
}

int RunNew(const std::vector<std::string>& args) {
    bool force = false;
    std::string path;
    for (const auto& a : args) {
        if (a == "--force") force = true;
        else if (path.empty()) path = a;
        else return Usage();
    }
    if (path.empty()) return Usage();
    if (Exists(path) && !force) {
        std::fprintf(stderr, "cdvault-cli data: %s already exists (--force empties it)\n", path.c_str());
        return cli::kExitError;
    }
    vantaro::CreateNewDataFile(path);
    return cli::kExitOk;
}

int RunTree(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage();
    if (!ReadableDataFile(args[0])) return cli::kExitError;
    vantaro::TQuorinIniFile file(args[0], 2);
    if (file.Unreadable()) return CannotRead(args[0]);
    std::atomic<bool> stop{false};
    // A name is data: a tab in it must not make a field, nor an escape sequence reach the terminal.
    std::string line;
    for (const auto& n : vantaro::LoadCategoryTree(file, stop).nodes) {
        line = std::to_string(n.depth) + '\t' + std::to_string(n.type) + '\t' + std::to_string(n.id) + '\t';
        cli::TRecordWriter::AppendEscaped(line, n.name);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return cli::kExitOk;
}

int RunList(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage();
    int id = vantaro::ParseIniInteger(args[1], -1);
    if (id < 0 || args[1].empty()) {
        std::fprintf(stderr, "cdvault-cli data: '%s' is not a category id\n", args[1].c_str());
        return cli::kExitError;
    }
    if (!ReadableDataFile(args[0])) return cli::kExitError;
    vantaro::TQuorinIniFile file(args[0], 2);
    // An unreadable file would otherwise read as one without categories.
    if (file.Unreadable()) return CannotRead(args[0]);
    std::atomic<bool> stop{false};
    const auto tree = vantaro::LoadCategoryTree(file, stop);
    const vantaro::CategoryNode* category = nullptr;
    for (const auto& n : tree.nodes)
        if (n.id == id) {
            category = &n;
            break;
        }
    if (!category) {
        std::fprintf(stderr, "cdvault-cli data: no category %d in %s\n", id, args[0].c_str());
        return cli::kExitNoMatch;
    }
    for (const auto& row : vantaro::ReadRecords(*file.Snapshot(), id, category->type)) {
        std::string line;
        for (size_t i = 0; i < row.fields.size(); ++i) {
            if (i) line += '\t';
            cli::TRecordWriter::AppendEscaped(line, row.fields[i]);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return cli::kExitOk;
}

int RunData(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "search") return cli::RunDataSearch(rest);
    if (args[0] == "import-old") return cli::RunDataImportOld(rest);
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return cli::kExitOk;
        }
    if (args[0] == "new") return RunNew(rest);
    if (args[0] == "tree") return RunTree(rest);
    if (args[0] == "list") return RunList(rest);
    if (args[0] == "export") return cli::RunDataExport(rest);
    return Usage();
}

const cli::Registrar kRegistrar({"data", "create a personal data file, show its categories and records", RunData});

} // namespace
