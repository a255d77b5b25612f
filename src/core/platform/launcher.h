#pragma once
// Starting programs, opening documents and addresses and exploring folders all go through
// one launcher, so tests can put a RecordingLauncher in its place. Programs start with an
// argument vector, never through a shell; nobody waits for them.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantaro {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Each returns false, with the reason in *error, when the program could not be started.
    virtual bool OpenDocument(const std::string& path, std::string* error = nullptr) = 0;
    virtual bool OpenUrl(const std::string& url, std::string* error = nullptr) = 0;
    virtual bool Explore(const std::string& folder, std::string* error = nullptr) = 0;
    // program is a path or a name looked up in PATH; each argument is passed as it is.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                              std::string* error = nullptr) = 0;
};

// Hands documents, addresses and folders to the desktop's default application (xdg-open).
// xdg-open ends with an error when nothing could open its target; that comes after the start
// has been reported a success, so it is told through ReportLaunchFailure.
class SystemLauncher : public Launcher {
public:
    bool OpenDocument(const std::string& path, std::string* error = nullptr) override;
    bool OpenUrl(const std::string& url, std::string* error = nullptr) override;
    bool Explore(const std::string& folder, std::string* error = nullptr) override;
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      std::string* error = nullptr) override;
};

// Remembers every request instead of starting anything.
class RecordingLauncher : public Launcher {
public:
    enum class Kind { Document, Url, Explore, Program };
    struct Call {
        Kind kind;
        std::string target;
        std::vector<std::string> args;
        bool operator==(const Call&) const = default;
    };

    bool OpenDocument(const std::string& path, std::string* error = nullptr) override;
    bool OpenUrl(const std::string& url, std::string* error = nullptr) override;
    bool Explore(const std::string& folder, std::string* error = nullptr) override;
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      std::string* error = nullptr) override;

    // What the next requests answer (a failing launcher for the error paths).
    void SetResult(bool ok, std::string error = {});
    std::vector<Call> Calls() const;
    void Clear();

private:
    bool Record(Call call, std::string* error);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool ok_ = true;
    std::string error_;
};

// The process-wide launcher (a SystemLauncher until one is set).
std::shared_ptr<Launcher> CurrentLauncher();
// Puts launcher in place and returns the one it replaces; null restores a SystemLauncher.
std::shared_ptr<Launcher> SetCurrentLauncher(std::shared_ptr<Launcher> launcher);

// Where a failed launch is told when no caller is there to hear it: a text for the user. The
// window program shows it; without a handler it goes to stderr. Called from any thread.
using LaunchFailureHandler = std::function<void(const std::string& text)>;
void SetLaunchFailureHandler(LaunchFailureHandler handler);
void ReportLaunchFailure(const std::string& text);

// Shows a text file in the desktop's default editor; a failure is reported as above.
void OpenInNotepad(const std::string& file);

} // namespace vantaro
