// `cdvault-cli find` over many catalogues: building the index from nothing, refreshing it after one
// catalogue changed, and rare and common fragments, beside `search --name` over the same
// catalogues and `grep -F` over a dump of the same paths (and plocate, when installed). Each run is
// a process of its own, so its peak memory is its own.
// Usage: bench_find [CATALOGUES [ROWS_EACH [WORK_FOLDER]]]   (default 20 x 20000; ten million
// rows are 500 x 20000)
#include "benchutil.h"

#include "core/catalogue/cataloguestore.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::uintmax_t FolderBytes(const std::string& folder, const char* ext) {
    std::uintmax_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && (!ext || e.path().extension() == ext)) total += e.file_size();
    return total;
}

// Disc `d` of `rows` rows: folders of 40 files, names varied enough that trigrams are not all shared.
void MakeCatalogue(const std::string& path, int d, int rows, std::ofstream& dump) {
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    const std::string top = "/media/disc" + std::to_string(d);
    store.Append({0, -1, top + " 卷标： DISC" + std::to_string(d), "", ""});
    int folder = 0;
    std::string folderPath;
    for (int r = 1; r < rows; ++r) {
        if (r % 41 == 1) {
            ++folder;
            folderPath = top + "/Projects/" + std::to_string(d * 7 + folder % 13) + "/src_" + std::to_string(folder);
            store.Append({folder, folder > 1 ? 1 : 0, folderPath, "", ""});
            dump << folderPath << '\n';
            continue;
        }
        const unsigned h = static_cast<unsigned>(r) * 2654435761u ^ static_cast<unsigned>(d) * 40503u;
        const std::string name = folderPath + "/" + (h % 7 == 0 ? "Setup_" : "file_") + std::to_string(h % 100000) +
                                 (h % 3 ? ".cpp" : ".JPG");
        store.Append({-1, folder, name, "1KB", "1024"});
        dump << name << '\n';
    }
    store.Close();
}

// One program's run: wall and CPU seconds, peak memory. On a shared machine the CPU time is the
// steadier figure; the median of five runs is taken (warm cache; one run when it takes seconds). Output goes to a file: with
// /dev/null, grep stops at the first match.
std::string g_output = "/dev/null";

struct Timed {
    double wall = -1, cpu = -1;
    long kb = -1;
};

Timed RunOnce(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, g_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return {};
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&fa);
    Timed t;
    t.wall = std::chrono::duration<double>(Clock::now() - start).count();
    t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    t.kb = usage.ru_maxrss;
    return t;
}

Timed Median(const std::vector<std::string>& args) {
    std::vector<Timed> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(RunOnce(args));
        // A full scan of seconds is told well enough by one run.
        if (runs.back().wall < 0 || runs.back().wall > 2) return runs.back();
    }
    auto median = [&](double Timed::*field) {
        std::vector<double> v;
        for (const auto& t : runs) v.push_back(t.*field);
        std::nth_element(v.begin(), v.begin() + 2, v.end());
        return v[2];
    };
    Timed mid;
    mid.wall = median(&Timed::wall);
    mid.cpu = median(&Timed::cpu);
    for (const auto& t : runs) mid.kb = std::max(mid.kb, t.kb);
    return mid;
}

void Report(const char* what, const Timed& r, const Timed* grep) {
    std::printf("  %-34s %8.1f ms wall %8.1f ms cpu %7ld kB", what, r.wall * 1000, r.cpu * 1000, r.kb);
    if (grep) std::printf("  (grep/this: %.1fx wall, %.1fx cpu)", grep->wall / r.wall, grep->cpu / std::max(r.cpu, 1e-4));
    std::printf("\n");
}

void Report(const char* what, std::pair<double, long> r) {
    std::printf("  %-34s %8.1f ms wall %7ld kB\n", what, r.first * 1000, r.second);
}

} // namespace

int main(int argc, char** argv) {
    const int cats = argc > 1 ? std::atoi(argv[1]) : 20;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 20000;
    std::string work = argc > 3 ? argv[3] : "";
    if (work.empty()) {
        char tmpl[] = "/tmp/vantaro-bench-find-XXXXXX";
        if (!::mkdtemp(tmpl)) return 2;
        work = tmpl;
    }
    const std::string lib = work + "/lib";
    const std::string dump = work + "/paths.txt";
    g_output = work + "/output.txt";
    ::setenv("XDG_CACHE_HOME", (work + "/cache").c_str(), 1);
    const std::string cli = benchutil::BesideMe("cdvault-cli");

    std::printf("%d catalogues x %d rows = %lld rows in %s\n", cats, rows, static_cast<long long>(cats) * rows,
                work.c_str());
    double importMs = 0;
    if (!fs::exists(lib + "/.complete")) {
        fs::create_directories(lib);
        std::ofstream out(dump);
        const auto t0 = Clock::now();
        for (int d = 0; d < cats; ++d) MakeCatalogue(lib + "/disc" + std::to_string(d) + ".db", d, rows, out);
        importMs = Ms(Clock::now() - t0);
        std::ofstream(lib + "/.complete") << importMs << "\n";
    } else {
        std::ifstream(lib + "/.complete") >> importMs; // from the run that wrote them
    }
    // Catalogues written a while ago, as a library's are: one written within the last seconds is
    // indexed again on every call, as its time cannot yet tell a rewrite.
    for (int d = 0; d < cats; ++d) {
        timespec old[2];
        ::clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 3600;
        old[1] = old[0];
        ::utimensat(AT_FDCWD, (lib + "/disc" + std::to_string(d) + ".db").c_str(), old, 0);
    }
    const auto catBytes = FolderBytes(lib, ".db");
    if (importMs > 0) std::printf("  writing the catalogues (import's row writing): %.0f ms\n", importMs);

    fs::remove_all(work + "/cache");
    const auto build = benchutil::Run({cli, "-q", "index", lib});
    const auto indexBytes = FolderBytes(work + "/cache", nullptr);
    std::printf("  index from nothing: %.0f ms (%.2fx the writing), %ld kB peak; index %.1f MB for %.1f MB of "
                "catalogues (%.2fx)\n",
                build.first * 1000, importMs > 0 ? build.first * 1000 / importMs : 0.0, build.second,
                indexBytes / 1e6, catBytes / 1e6, static_cast<double>(indexBytes) / static_cast<double>(catBytes));

    // plocate over the same paths, from the dump (its updatedb takes a tree, not a list).
    const std::string locateDb = work + "/plocate.db";
    fs::remove(locateDb);
    const auto located = benchutil::Run({"plocate-build", "-p", dump, locateDb});
    const bool haveLocate = located.first >= 0 && fs::exists(locateDb);
    if (haveLocate)
        std::printf("  plocate-build -p over the dump: %.0f ms; its database %.1f MB\n", located.first * 1000,
                    fs::file_size(locateDb) / 1e6);

    // Refresh after one catalogue changed: its time moves on, nothing else.
    {
        timespec t[2];
        ::clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= 60;
        t[1] = t[0];
        ::utimensat(AT_FDCWD, (lib + "/disc0.db").c_str(), t, 0);
    }
    Report("refresh after one changed", benchutil::Run({cli, "-q", "index", lib}));

    std::vector<std::string> files;
    for (int d = 0; d < cats; ++d) files.push_back(lib + "/disc" + std::to_string(d) + ".db");
    // A path fragment no name holds, rare names, a name that is nowhere, and common ones.
    for (const char* fragment : {"src_77/setup_9", "setup_12345", "setup_4711.", "qqqx", "setup_", "file_"}) {
        std::printf(" fragment '%s':\n", fragment);
        const Timed grep = Median({"grep", "-F", "-i", "-c", fragment, dump});
        Report("grep -F -i -c over the dump", grep, nullptr);
        std::vector<std::string> search{cli, "-q", "search", "--name", fragment};
        search.insert(search.end(), files.begin(), files.end());
        Report("search --name (scan)", Median(search), &grep);
        Report("find (index)", Median({cli, "-q", "find", fragment, lib}), &grep);
        Report("find -m 1000 (first 1,000 hits)", Median({cli, "-q", "find", "-m", "1000", fragment, lib}), &grep);
        if (haveLocate) {
            Report("plocate -i -c", Median({"plocate", "-d", locateDb, "-i", "-c", fragment}), &grep);
            Report("plocate -i -l 1000", Median({"plocate", "-d", locateDb, "-i", "-l", "1000", fragment}), &grep);
        }
    }
    return 0;
}
