#pragma once
// Real processes for the crash and fault tests: started through the tests' one runner, killed
// with SIGKILL at a moment drawn from a seeded generator, or run under a file size limit.
#include "cli/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace reltest {

struct Exit {
    int code = -1; // -1 when killed by a signal
    std::string err;
    std::string out; // only from RunCliOut
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kill moments come from VANTARO_KILL_SEED when set, so a failing run can be repeated.
inline std::mt19937_64 KillClock() {
    const char* env = std::getenv("VANTARO_KILL_SEED");
    const std::uint64_t seed = env ? std::strtoull(env, nullptr, 10) : std::random_device{}();
    std::printf("kill seed: %llu (VANTARO_KILL_SEED repeats it)\n", static_cast<unsigned long long>(seed));
    return std::mt19937_64(seed);
}

// Starts cdvault-cli with `args`; stderr goes to `errFile` when given, stdout to `outFile`.
inline pid_t StartCli(std::vector<std::string> args, const std::string& errFile = "/dev/null",
                      const std::string& outFile = "/dev/null") {
    args.insert(args.begin(), VANTARO_CLI_PATH);
    return proctest::Start(std::move(args), {"/dev/null", outFile, errFile});
}

inline int WaitFor(pid_t pid) { return proctest::Wait(pid); }

// Runs cdvault-cli; its messages are kept in `errFile` as well.
inline Exit RunCli(const std::vector<std::string>& args, const std::string& errFile) {
    Exit e;
    const pid_t pid = StartCli(args, errFile);
    if (pid < 0) return e;
    e.code = WaitFor(pid);
    e.err = ReadBytes(errFile);
    return e;
}

// Runs cdvault-cli and keeps what it wrote on both streams.
inline Exit RunCliOut(const std::vector<std::string>& args, const std::string&) {
    const proctest::TRun r = proctest::Cli(args);
    Exit e;
    e.code = r.code;
    e.err = r.err;
    e.out = r.out;
    return e;
}

// Kills the process after `delay` (or lets it end first); true when the kill came before the end.
inline bool KillAfter(pid_t pid, std::chrono::microseconds delay) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status);
}

// How long a run of the command takes here, to spread the kills over it.
template <class Run>
std::chrono::microseconds Duration(Run&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// Runs `work` in a child process that writes no file larger than `bytes` (a write past it fails
// with EFBIG, as on a full disk) and returns the child's exit code.
template <class Work>
int WithFileSizeLimit(rlim_t bytes, Work&& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(work());
    }
    return WaitFor(pid);
}

} // namespace reltest
