// cdvault-cli dupes: files with the same name and size, across and within catalogues.
#include "command.h"
#include "terminal.h"

#include "catalogue/batchsearch.h"
#include "catalogue/batchsearch_reader.h"
#include "catalogue/cataloguedupes.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli dupes [--min-size N] CATALOGUE...\n"
    "\n"
    "Finds groups of two or more files with the same name and the same size in the catalogues,\n"
    "within one catalogue as well as across them; files smaller than N bytes (default 0) are left\n"
    "out. Groups come largest first, separated by an empty line; one line per file, fields\n"
    "separated by a tab:\n"
    "  size in bytes, name, catalogue file, folder\n"
    "\n"
    "Exit status: 0 groups found, 1 none, 2 error (a catalogue missing or unreadable; the others\n"
    "are still read).\n";

int RunDupes(const std::vector<std::string>& args) {
    std::int64_t minSize = 0;
    std::vector<std::string> paths;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "--help" || a == "-h")) {
            std::fputs(kUsage, stdout);
            return cli::kExitOk;
        }
        if (options && a == "--min-size") {
            const std::string value = i + 1 < args.size() ? args[++i] : std::string();
            minSize = value.find_first_not_of("0123456789") == std::string::npos ? vantaro::ParseCatalogueSize(value) : -1;
            if (minSize < 0) {
                std::fprintf(stderr, "cdvault-cli dupes: --min-size 需要一个字节数\n");
                return cli::kExitError;
            }
        } else if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "cdvault-cli dupes: 未知的选项 '%s'\n%s", a.c_str(), kUsage);
            return cli::kExitError;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "没有搜索对象,无法为您服务\n%s", kUsage);
        return cli::kExitError;
    }

    std::atomic<bool> stop{false};
    vantaro::TDupeFinder finder(minSize);
    cli::TerminalProgress progress("读取光盘目录");
    progress.SetTotal(static_cast<std::int64_t>(paths.size()));
    bool failed = false;
    for (size_t k = 0; k < paths.size(); ++k) {
        progress.Update(static_cast<std::int64_t>(k), paths[k]);
        std::string error;
        if (!vantaro::CatalogueFileExists(paths[k])) {
            finder.SkipCatalogue(); // keeps the catalogue numbers in step with the arguments
            error = paths[k] + ": 文件不存在，已跳过";
        } else if (finder.AddCatalogue(paths[k], stop, error)) {
            continue;
        }
        progress.Finish();
        std::fprintf(stderr, "cdvault-cli dupes: %s\n", error.c_str());
        failed = true;
    }
    progress.Finish();

    const auto groups = finder.Groups();
    std::vector<std::string> shown;
    for (const auto& p : paths) shown.push_back(cli::EscapeField(p));
    bool first = true;
    for (const auto& g : groups) {
        if (!first) std::fputc('\n', stdout);
        first = false;
        const std::string name = cli::EscapeField(g.name);
        for (const auto& m : g.members)
            std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(g.size), name.c_str(),
                        shown[m.catalogue].c_str(), cli::EscapeField(m.folder).c_str());
    }
    if (failed) return cli::kExitError;
    return groups.empty() ? cli::kExitNoMatch : cli::kExitOk;
}

const cli::Registrar registrar({"dupes", "find files of the same name and size in catalogues", RunDupes});

} // namespace
