// cdvault-cli diff: the files two catalogues do not share, by their paths below their roots.
#include "command.h"
#include "terminal.h"

#include "catalogue/batchsearch_reader.h"
#include "catalogue/cataloguediff.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli diff CATALOGUE-A CATALOGUE-B\n"
    "\n"
    "Compares the files of two catalogues by their paths below the folders their roots were\n"
    "imported from. One line per difference, in path order, fields separated by a tab:\n"
    "  -  path  size        only in A\n"
    "  +  path  size        only in B\n"
    "  ~  path  size-A  size-B   in both, with another size\n"
    "\n"
    "Exit status: 0 no difference, 1 differences, 2 error.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "cdvault-cli diff: %s\n", message.c_str());
    return cli::kExitError;
}

int RunDiff(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    bool options = true;
    for (const auto& a : args) {
        if (options && (a == "--help" || a == "-h")) {
            std::fputs(kUsage, stdout);
            return cli::kExitOk;
        }
        if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "cdvault-cli diff: 未知的选项 '%s'\n%s", a.c_str(), kUsage);
            return cli::kExitError;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return cli::kExitError;
    }
    std::atomic<bool> stop{false};
    std::vector<vantaro::TRelativeFile> sides[2];
    bool failed = false;
    for (int k = 0; k < 2; ++k) {
        if (!vantaro::CatalogueFileExists(paths[k])) {
            Fail(paths[k] + ": 文件不存在");
            failed = true;
            continue;
        }
        std::string error;
        if (!vantaro::ReadRelativeFiles(paths[k], stop, sides[k], error)) {
            Fail(error);
            failed = true;
        }
    }
    if (failed) return cli::kExitError;
    const auto lines = vantaro::DiffRelativeFiles(std::move(sides[0]), std::move(sides[1]));
    for (const auto& d : lines) {
        const std::string path = cli::EscapeField(d.path);
        if (d.kind == '~')
            std::printf("~\t%s\t%lld\t%lld\n", path.c_str(), static_cast<long long>(d.sizeA),
                        static_cast<long long>(d.sizeB));
        else
            std::printf("%c\t%s\t%lld\n", d.kind, path.c_str(),
                        static_cast<long long>(d.kind == '-' ? d.sizeA : d.sizeB));
    }
    return lines.empty() ? cli::kExitOk : cli::kExitNoMatch;
}

const cli::Registrar registrar({"diff", "compare the files of two catalogues", RunDiff});

} // namespace
