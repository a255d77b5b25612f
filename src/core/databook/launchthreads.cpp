/*
 * Launch threads share one count, gRunning, guarded by gRunningMutex. Start adds to it before the
 * detached thread exists, so WaitForAll cannot miss a launch that has not begun running. Each
 * thread subtracts from it and wakes every waiter after Execute returns. Each Execute makes one
 * launcher request and reports a failure through LaunchMessage.
 */
#include "core/databook/launchthreads.h"

#include "core/common/paths.h"
#include "core/databook/weblauncher.h"
#include "core/platform/launcher.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantaro {

namespace {
std::mutex gRunningMutex;
std::condition_variable gRunningDone;
int gRunning = 0;
} // namespace

void TLaunchThread::Start(std::unique_ptr<TLaunchThread> thread) {
    {
        std::lock_guard lock(gRunningMutex);
        ++gRunning;
    }
    // The lambda owns the object, so it lives until the thread's function ends; the count drops
    // under the same lock that WaitForAll's predicate reads it under.
    std::thread([t = std::move(thread)] {
        t->Execute();
        std::lock_guard lock(gRunningMutex);
        --gRunning;
        gRunningDone.notify_all();
    }).detach();
}

// With a predicate, wait_for checks gRunning again after every wake-up and returns its last
// result, so true means every launch ended before the timeout.
bool TLaunchThread::WaitForAll(std::chrono::milliseconds timeout) {
    std::unique_lock lock(gRunningMutex);
    return gRunningDone.wait_for(lock, timeout, [] { return gRunning == 0; });
}

TStartUpExeThread::TStartUpExeThread(std::string target, bool check, bool shell, int show,
                                     std::vector<std::string> args)
    : target_(std::move(target)), check_(check), shell_(shell), show_(show), args_(std::move(args)) {}

void TStartUpExeThread::Create(std::string target, bool check, bool shell, int show, std::vector<std::string> args) {
    Start(std::make_unique<TStartUpExeThread>(std::move(target), check, shell, show, std::move(args)));
}

void TStartUpExeThread::Execute() {
    (void)show_; // every window starts shown normally here
    auto launcher = CurrentLauncher();
    std::string error;
    bool started = true;
    // A missing target is explored when it names a folder and is reported otherwise; an existing
    // file takes the shell or program branch, just as when check is false.
    if (check_ && !FileExists(target_)) {
        if (!FolderExists(target_)) return LaunchMessage("找不着文件也找不着目录", "郁闷", 2);
        started = launcher->Explore(target_, &error);
    } else if (shell_) {
        started = launcher->OpenDocument(target_, &error);
    } else {
        started = launcher->StartProgram(target_, args_, &error);
    }
    if (!started) LaunchMessage(error, "郁闷", 2);
}

TBrowseWebThread::TBrowseWebThread(std::string address, bool newWindow)
    : address_(std::move(address)), newWindow_(newWindow) {}

void TBrowseWebThread::Create(std::string address, bool newWindow) {
    Start(std::make_unique<TBrowseWebThread>(std::move(address), newWindow));
}

void TBrowseWebThread::Execute() { BrowseWebByMode(newWindow_, address_); }

TBrowseWebNotInIeThread::TBrowseWebNotInIeThread(std::string browser, std::string address)
    : TBrowseWebThread("about:blank", true), browser_(std::move(browser)), target_(std::move(address)) {}

void TBrowseWebNotInIeThread::Create(std::string browser, std::string address) {
    Start(std::make_unique<TBrowseWebNotInIeThread>(std::move(browser), std::move(address)));
}

void TBrowseWebNotInIeThread::Execute() {
    std::string error;
    // The address is one argument whatever it holds: no shell sees it.
    if (!CurrentLauncher()->StartProgram(browser_, {target_}, &error)) LaunchMessage(error, "郁闷", 2);
}

} // namespace vantaro
