#pragma once
// What the catalogue benchmarks share: the folder tree they walk (made once under /tmp and kept
// for later runs) and running a program for its time and peak memory.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace benchutil {

// `tops` folders of 99 subfolders each plus the tops themselves, `files` files in each:
// 50 and 20 give 5,000 folders and 100,000 files; 200 and 50 give 20,000 and 1,000,000.
inline void MakeTree(const std::string& root, int tops, int files) {
    namespace fs = std::filesystem;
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

// Runs argv (found on PATH) with stdout to `out` (made afresh); returns seconds and the child's
// peak RSS in kB.
inline std::pair<double, long> Run(std::vector<std::string> args, const std::string& out = "/dev/null") {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        posix_spawn_file_actions_destroy(&fa);
        return {-1, -1};
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&fa);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

// A program built beside this one.
inline std::string BesideMe(const std::string& name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
}

} // namespace benchutil
