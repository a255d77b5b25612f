/*
 * Carries out Launcher requests. SystemLauncher checks its target, then Spawn starts xdg-open or
 * the named program with posix_spawnp and leaves a detached thread to reap it; that thread turns
 * an opener's error exit into a ReportLaunchFailure text. RecordingLauncher appends each call
 * under its mutex and answers with the result last set. The process-wide launcher and failure
 * handler are globals, each behind its own mutex.
 */
#include "core/platform/launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantaro {

namespace {

// CurrentLauncher fills this lazily and SetCurrentLauncher swaps it; both hand out a shared_ptr,
// so a caller keeps its launcher alive across a swap.
std::mutex gLauncherMutex;
std::shared_ptr<Launcher> gLauncher;
std::mutex gFailureMutex;
LaunchFailureHandler gFailureHandler;

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// xdg-open takes a leading '-' as an option; a relative path is made explicit instead.
std::string AsArgumentPath(const std::string& path) {
    if (!path.empty() && path.front() == '-') return "./" + path;
    return path;
}

// What xdg-open's exit codes mean.
std::string OpenerFailure(const std::string& target, int code) {
    // E.g. exit code 2 gives "文件不存在"; any code other than 1 to 4 falls back to the general text.
    const char* reason = code == 1 ? "参数有误"
                         : code == 2 ? "文件不存在"
                         : code == 3 ? "缺少打开它所需要的程序"
                         : code == 4 ? "没有能打开它的程序，或者打开失败"
                                     : "出错";
    return "无法打开 " + target + "\nxdg-open：" + reason + "（退出码 " + std::to_string(code) + "）";
}

// target non-empty: the program is the opener, and its error exit is reported for target.
bool Spawn(const std::string& program, const std::vector<std::string>& args, std::string* error,
           const std::string& target = {}) {
    if (program.empty()) {
        SetError(error, "没有指定要启动的程序");
        return false;
    }
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argvText, which must outlive the posix_spawnp call; the trailing nullptr
    // ends the list as exec requires.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // glibc's posix_spawnp reports a failed exec (missing or not executable program) here.
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        SetError(error, "无法启动程序 " + program + "：" + std::strerror(rc));
        return false;
    }
    // Nobody waits for the program; a detached reaper keeps it from staying a zombie.
    std::thread([pid, target] {
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // A signal means someone ended it, not that it failed to open anything.
        if (done == pid && !target.empty() && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            ReportLaunchFailure(OpenerFailure(target, WEXITSTATUS(status)));
    }).detach();
    return true;
}

bool Exists(const std::string& path, bool folder) {
    struct stat st {};
    // stat follows links, so a link counts as what it points to; with folder false a folder passes
    // as well.
    return ::stat(path.c_str(), &st) == 0 && (!folder || S_ISDIR(st.st_mode));
}

} // namespace

bool SystemLauncher::OpenDocument(const std::string& path, std::string* error) {
    if (!Exists(path, false)) {
        SetError(error, "文件不存在：" + path);
        return false;
    }
    // The path as given, not the ./ form, is the target, so a later failure names what was asked
    // for.
    return Spawn("xdg-open", {AsArgumentPath(path)}, error, path);
}

bool SystemLauncher::OpenUrl(const std::string& url, std::string* error) {
    // A leading '-' is refused rather than prefixed, since ./ would change the address.
    if (url.empty() || url.front() == '-') {
        SetError(error, "无效的网址：" + url);
        return false;
    }
    return Spawn("xdg-open", {url}, error, url);
}

bool SystemLauncher::Explore(const std::string& folder, std::string* error) {
    if (!Exists(folder, true)) {
        SetError(error, "目录不存在：" + folder);
        return false;
    }
    return Spawn("xdg-open", {AsArgumentPath(folder)}, error, folder);
}

bool SystemLauncher::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                  std::string* error) {
    // No target is passed, so a nonzero exit of a started program is never reported.
    return Spawn(program, args, error);
}

bool RecordingLauncher::Record(Call call, std::string* error) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    // The call is recorded even when the set result is a failure.
    if (!ok_) SetError(error, error_);
    return ok_;
}

bool RecordingLauncher::OpenDocument(const std::string& path, std::string* error) {
    return Record({Kind::Document, path, {}}, error);
}

bool RecordingLauncher::OpenUrl(const std::string& url, std::string* error) {
    return Record({Kind::Url, url, {}}, error);
}

bool RecordingLauncher::Explore(const std::string& folder, std::string* error) {
    return Record({Kind::Explore, folder, {}}, error);
}

bool RecordingLauncher::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                     std::string* error) {
    return Record({Kind::Program, program, args}, error);
}

void RecordingLauncher::SetResult(bool ok, std::string error) {
    std::lock_guard lock(mutex_);
    ok_ = ok;
    error_ = std::move(error);
}

std::vector<RecordingLauncher::Call> RecordingLauncher::Calls() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so callers can read it while other threads keep recording.
    return calls_;
}

void RecordingLauncher::Clear() {
    std::lock_guard lock(mutex_);
    // Only the calls go; the result set by SetResult stays.
    calls_.clear();
}

std::shared_ptr<Launcher> CurrentLauncher() {
    std::lock_guard lock(gLauncherMutex);
    if (!gLauncher) gLauncher = std::make_shared<SystemLauncher>();
    return gLauncher;
}

std::shared_ptr<Launcher> SetCurrentLauncher(std::shared_ptr<Launcher> launcher) {
    std::lock_guard lock(gLauncherMutex);
    // With nothing set yet, a fresh SystemLauncher is returned rather than null, so the caller can
    // always put back what it got.
    auto previous = gLauncher ? gLauncher : std::make_shared<SystemLauncher>();
    gLauncher = launcher ? std::move(launcher) : std::make_shared<SystemLauncher>();
    return previous;
}

void SetLaunchFailureHandler(LaunchFailureHandler handler) {
    std::lock_guard lock(gFailureMutex);
    gFailureHandler = std::move(handler);
}

void ReportLaunchFailure(const std::string& text) {
    LaunchFailureHandler handler;
    {
        std::lock_guard lock(gFailureMutex);
        // The handler is copied and called outside the lock, so it may call
        // SetLaunchFailureHandler itself or take long without blocking other reporters.
        handler = gFailureHandler;
    }
    if (handler) handler(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

void OpenInNotepad(const std::string& file) {
    std::string error;
    // Errors before the start, such as a missing file, arrive here; xdg-open's own failure arrives
    // later through the reaper thread.
    if (!CurrentLauncher()->OpenDocument(file, &error)) ReportLaunchFailure(error);
}

} // namespace vantaro
