#pragma once
// The one way the tests run a program: from an argument vector (no shell), with stdin from
// /dev/null and stdout and stderr caught whole, or sent to a file or device named (a terminal,
// /dev/full). Output is caught in anonymous memory files, so it leaves nothing in the folder a
// test looks at and cannot fill a pipe and stall the program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace proctest {

struct TRun {
    int code = -1; // the exit code; -1 when a signal ended the program or it could not start
    std::string out, err;
};

struct TStreams {
    std::string in = "/dev/null";
    std::string out; // a file or device to write to; empty: caught into TRun::out
    std::string err; // the same for stderr
};

namespace detail {

inline std::string ReadFd(int fd) {
    std::string text;
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

} // namespace detail

// Starts argv[0] (a path, or a name looked up in PATH) with stdout and stderr going to the files
// named in `streams`, or else to `outFd` and `errFd` when they are given. -1 when it could not start.
inline pid_t Start(std::vector<std::string> argv, const TStreams& streams = {}, int outFd = -1, int errFd = -1) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, streams.in.c_str(), O_RDONLY, 0);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY;
    if (!streams.out.empty()) posix_spawn_file_actions_addopen(&fa, 1, streams.out.c_str(), flags, 0644);
    else if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    if (!streams.err.empty()) posix_spawn_file_actions_addopen(&fa, 2, streams.err.c_str(), flags, 0644);
    else if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit code of the program started; -1 when a signal ended it.
inline int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program to its end and returns what it printed on the streams not sent elsewhere.
inline TRun Run(std::vector<std::string> argv, const TStreams& streams = {}) {
    TRun r;
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    if (out >= 0 && err >= 0) {
        const pid_t pid = Start(std::move(argv), streams, out, err);
        if (pid > 0) r.code = Wait(pid);
        r.out = detail::ReadFd(out);
        r.err = detail::ReadFd(err);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return r;
}

#ifdef VANTARO_CLI_PATH
// cdvault-cli with `args`.
inline TRun Cli(std::vector<std::string> args, const TStreams& streams = {}) {
    args.insert(args.begin(), VANTARO_CLI_PATH);
    return Run(std::move(args), streams);
}
#endif

} // namespace proctest
