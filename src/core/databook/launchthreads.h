#pragma once
// Short-lived threads that make one launcher request each, so no window waits for a program
// to start. Each copies its arguments, runs once on its own detached thread and frees itself.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vantaro {

class TLaunchThread {
public:
    virtual ~TLaunchThread() = default;
    virtual void Execute() = 0;
    // Runs thread->Execute() on a new detached thread that owns it.
    static void Start(std::unique_ptr<TLaunchThread> thread);
    // Waits until every started launch has ended; false when timeout passed first. Only for
    // tests and the command line: windows never wait for a launch.
    static bool WaitForAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

// Show commands of the platform; here only a normal window exists.
inline constexpr int kShowNormal = 1;

// check false: shell true opens target with its desktop application, shell false starts the
// program target with args. check true: the same when a file target exists, a folder is
// explored, and anything else gets "找不着文件也找不着目录" / "郁闷". A start that fails is
// told through LaunchMessage.
class TStartUpExeThread : public TLaunchThread {
public:
    TStartUpExeThread(std::string target, bool check, bool shell, int show = kShowNormal,
                      std::vector<std::string> args = {});
    static void Create(std::string target, bool check, bool shell, int show = kShowNormal,
                       std::vector<std::string> args = {});
    void Execute() override;

private:
    std::string target_;
    bool check_, shell_;
    int show_;
    std::vector<std::string> args_;
};

// BrowseWebByMode(newWindow, address).
class TBrowseWebThread : public TLaunchThread {
public:
    TBrowseWebThread(std::string address, bool newWindow);
    static void Create(std::string address, bool newWindow);
    void Execute() override;

protected:
    std::string address_;
    bool newWindow_;
};

// Starts browser with address as its one argument.
class TBrowseWebNotInIeThread : public TBrowseWebThread {
public:
    TBrowseWebNotInIeThread(std::string browser, std::string address);
    static void Create(std::string browser, std::string address);
    void Execute() override;

private:
    std::string browser_;
    std::string target_;
};

} // namespace vantaro
