#pragma once
// `grep -F -c` as the yardstick of the search benchmarks: started without a shell, timed from
// start to exit, its counts summed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// Runs `grep -F -c -h -- PATTERN FILE...` (with -i when asked) with its output in outFile; the
// wall time goes to ms. Returns the sum of the line counts, or -1 when grep could not be started.
inline long GrepCount(const std::vector<std::string>& files, const std::string& pattern, const std::string& outFile,
                      double& ms, char** envp = environ, bool ignoreCase = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {"grep", "-F", "-c", "-h", "--", pattern};
    if (ignoreCase) args.insert(args.begin() + 1, "-i");
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), envp) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(outFile);
    long total = 0, n = 0;
    while (in >> n) total += n;
    return total;
}
