#pragma once
// A command timed for the search benchmarks: wall time and the CPU time the system charged it,
// which on a shared machine says more about the work than the wall clock.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace searchrun {

struct Times {
    double wallMs = -1;
    double cpuMs = -1;
    long peakKb = -1;
};

// Runs argv (found on PATH) with stdout to `out`, made afresh: not /dev/null, where grep stops
// at the first match.
inline Times Run(std::vector<std::string> args, const std::string& out) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Times t;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        posix_spawn_file_actions_destroy(&fa);
        return t;
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    t.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&fa);
    auto ms = [](const timeval& v) { return v.tv_sec * 1e3 + v.tv_usec / 1e3; };
    t.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    t.peakKb = usage.ru_maxrss;
    return t;
}

// Whether the files are to be measured as read back from the disk (--from-disk as the first
// argument, taken out of argv): the page cache then holds them as any file read back does, in
// large pieces. As written, a catalogue sits there in the single pages SQLite wrote it in, and
// every page then costs the kernel a look-up of its own when it is read: about 1.7 times the
// copying cost of the same bytes read back (the dump grep reads is written in large pieces).
inline bool FromDisk(int& argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--from-disk") != 0) return false;
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
    return true;
}

// Drops the files from the page cache and reads them back, as after they were read from disk.
inline void ReadBackFromDisk(const std::vector<std::string>& files) {
    static char buffer[1 << 16];
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) std::perror(file.c_str());
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `ours` and `peer` run in turn `runs` times; prints the medians and the medians of the
// pair-by-pair ratios, wall and CPU.
inline void Compare(const char* label, const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                    const std::string& outFolder, int runs, long* peakKb = nullptr) {
    std::vector<double> ow, oc, pw, pc, rw, rc;
    for (int run = 0; run < runs; ++run) {
        const Times a = Run(ours, outFolder + "/ours.out");
        const Times b = Run(peer, outFolder + "/peer.out");
        ow.push_back(a.wallMs);
        oc.push_back(a.cpuMs);
        pw.push_back(b.wallMs);
        pc.push_back(b.cpuMs);
        rw.push_back(a.wallMs / b.wallMs);
        if (b.cpuMs > 0) rc.push_back(a.cpuMs / b.cpuMs);
        if (peakKb) *peakKb = std::max(*peakKb, a.peakKb);
    }
    std::printf("%s: wall %.1f vs %.1f ms, ratio %.2fx; cpu %.1f vs %.1f ms, ratio %.2fx (medians of %d pairs)\n",
                label, Median(ow), Median(pw), Median(rw), Median(oc), Median(pc), Median(rc), runs);
}

} // namespace searchrun
