// Catalogue import speed against find(1) on the same warm tree, and the peak memory of
// cdvault-cli import. The tree (100,000 files in 5,000 folders, or with --million 1,000,000
// files in 20,000 folders) is made once under /tmp.
//   bench_import [--million] [TREE]
#include "catalogue/cataloguestore.h"
#include "catalogue/importwalk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// `tops` folders of 99 subfolders each plus the tops themselves, `files` files in each:
// 50 and 20 give 5,000 folders and 100,000 files; 200 and 50 give 20,000 and 1,000,000.
void MakeTree(const std::string& root, int tops, int files) {
    if (fs::exists(root + "/.complete")) return;
    std::printf("making %s ...\n", root.c_str());
    fs::remove_all(root);
    for (int a = 0; a < tops; ++a) {
        for (int b = -1; b < 99; ++b) {
            std::string dir = root + "/Top" + std::to_string(a);
            if (b >= 0) dir += "/Sub Folder " + std::to_string(b);
            fs::create_directories(dir);
            for (int f = 0; f < files; ++f) {
                std::string file = dir + "/File_" + std::to_string(f) + (f % 3 ? ".dat" : ".EXE");
                int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    if (f % 5 == 0 && ::ftruncate(fd, 1024 * (f + 1)) != 0) std::perror("ftruncate");
                    ::close(fd);
                }
            }
        }
    }
    int fd = ::open((root + "/.complete").c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
}

// Runs argv with stdout to /dev/null; returns seconds and the child's peak RSS in kB.
std::pair<double, long> Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    auto start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        return {-1, -1};
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&fa);
    return {Seconds(start), usage.ru_maxrss};
}

std::string BesideMe(const std::string& name) {
    return fs::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
}

} // namespace

int main(int argc, char** argv) {
    bool million = false;
    std::string tree;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--million") million = true;
        else tree = argv[i];
    }
    if (tree.empty()) tree = million ? "/tmp/vantaro-bench-tree-1m" : "/tmp/vantaro-bench-tree";
    MakeTree(tree, million ? 200 : 50, million ? 50 : 20);
    Run({"find", tree, "-printf", "%s %p\n"}); // warm the caches
    double findBest = 1e9;
    for (int i = 0; i < 3; ++i) findBest = std::min(findBest, Run({"find", tree, "-printf", "%s %p\n"}).first);

    const std::string db = "/tmp/vantaro-bench-import.db";
    double importBest = 1e9;
    vantaro::ImportCounts counts;
    int64_t rows = 0;
    for (int i = 0; i < 3; ++i) {
        fs::remove(db);
        auto start = Clock::now();
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(db);
        vantaro::ImportTarget target;
        target.rootCaption = vantaro::RootCaptionFor(tree);
        std::atomic<bool> stop{false};
        vantaro::ImportFolderTree(store, {tree, true, false, {}}, target, stop, nullptr);
        store.Close();
        importBest = std::min(importBest, Seconds(start));
        rows = vantaro::TCatalogueStore::Open(db).RowCount();
    }
    auto countStart = Clock::now();
    std::atomic<bool> stop{false};
    counts = vantaro::CountFolderTree({tree, true, false, {}}, stop, nullptr);
    double countTime = Seconds(countStart);

    std::printf("tree: %lld folders, %lld files; catalogue rows: %lld\n", static_cast<long long>(counts.folders),
                static_cast<long long>(counts.files), static_cast<long long>(rows));
    std::printf("find -printf '%%s %%p\\n':   %.3f s (best of 3)\n", findBest);
    std::printf("core import walk:          %.3f s (best of 3)  = %.2fx find\n", importBest, importBest / findBest);
    std::printf("core counting pass:        %.3f s\n", countTime);

    const std::string cli = BesideMe("cdvault-cli");
    if (::access(cli.c_str(), X_OK) == 0) {
        fs::remove(db);
        auto [secs, rss] = Run({cli, "import", tree, db});
        std::printf("cdvault-cli import:        %.3f s, peak RSS %.1f MB\n", secs, rss / 1024.0);
    } else {
        std::printf("cdvault-cli not found beside this program; no memory figure\n");
    }
    fs::remove(db);
    return 0;
}
