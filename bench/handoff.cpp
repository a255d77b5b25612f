// A second start handing many paths to the running program, as a file manager does with a large
// selection: the time until the running copy has taken them all (the second start returns then),
// the second start's exit code, and whether the running copy still answers afterwards.
//   bench_handoff [PATHS [CATALOGUES]]   PATHS paths (10000) over CATALOGUES distinct catalogue
//                                        files (100); the rest name files that do not exist
// Runs the real cdvault beside this program on the offscreen platform, in a temporary home.
#include "core/catalogue/cataloguestore.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace vantaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

pid_t Start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Exit code, or -1 when it did not end within `limit` (it is then killed).
int Wait(pid_t pid, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

int main(int argc, char** argv) {
    const long paths = argc > 1 ? std::atol(argv[1]) : 10000;
    const long catalogues = argc > 2 ? std::atol(argv[2]) : 100;
    const std::string cdvault = fs::canonical("/proc/self/exe").parent_path() / "cdvault";
    if (!fs::exists(cdvault)) {
        std::fprintf(stderr, "bench_handoff: %s is missing (build the program first)\n", cdvault.c_str());
        return 2;
    }

    char pattern[] = "/tmp/vantaro-handoff-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const fs::path home = pattern;
    for (const char* sub : {"config", "data", "cache", "runtime", "discs"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("VANTARO_HOME", (home / "data").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<std::string> args;
    for (long i = 0; i < paths; ++i) {
        const std::string file = (home / "discs" / ("disc number " + std::to_string(i) + ".db")).string();
        if (i < catalogues) {
            TCatalogueStore store = TCatalogueStore::Prepare(file);
            store.Append({0, -1, "/media/disc" + std::to_string(i) + " 卷标： D", "", ""});
            store.Append({-1, 0, "/media/disc" + std::to_string(i) + "/readme.txt", "12字节", "12"});
            store.Close();
        }
        args.push_back(file);
    }

    const pid_t first = Start(cdvault, {});
    const auto socket = home / "runtime" / "vantaro" / "cdvault.sock";
    const auto waitFrom = Clock::now();
    while (!fs::exists(socket) && Seconds(waitFrom) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(socket)) {
        std::fprintf(stderr, "bench_handoff: the first copy never listened\n");
        ::kill(first, SIGKILL);
        return 2;
    }
    std::printf("first copy listening after %.2f s\n", Seconds(waitFrom));

    const auto start = Clock::now();
    const int second = Wait(Start(cdvault, args), std::chrono::seconds(900));
    const double handed = Seconds(start);
    std::printf("hand-off of %ld paths (%ld catalogues): second start exit %d after %.2f s\n", paths, catalogues,
                second, handed);

    // The running copy still takes a hand-off: it did not hang on the large one.
    const auto again = Clock::now();
    const int third = Wait(Start(cdvault, {args.front()}), std::chrono::seconds(120));
    std::printf("one more start afterwards: exit %d after %.2f s\n", third, Seconds(again));

    ::kill(first, SIGTERM);
    const int firstExit = Wait(first, std::chrono::seconds(30));
    std::printf("first copy ended with %d\n", firstExit);
    fs::remove_all(home);
    return second == 0 && third == 0 ? 0 : 1;
}
