#pragma once
// What every command shares on the terminal: its messages, the --quiet switch and the status line.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// The longest start of text that takes at most `columns` cells on a terminal (wide characters take
// two), never cutting a character.
std::string CutToColumns(std::string_view text, int columns);

// The command the messages name: "data search" in "cdvault-cli data search: ...".
void SetCommandName(std::string name);
// A message on stderr, in the program's language: "cdvault-cli COMMAND: text". Records already
// written go out first, so the two streams read in order on one terminal.
void Say(std::string_view text);
// Say(text), and kExitError for the command to end with.
int Fail(std::string_view text);

// Set by --quiet (before or after the command name).
void SetQuiet(bool quiet);
// Progress goes to stderr only when it is a terminal and --quiet was not given.
bool ShowProgress();

// One status line on stderr, redrawn at most ten times a second: "<what> <done>/<total> <rate>/s".
class TerminalProgress {
public:
    explicit TerminalProgress(std::string what) : what_(std::move(what)), start_(Clock::now()) {}
    ~TerminalProgress() { Finish(); }
    void SetTotal(std::int64_t total) { total_ = total; }
    // `done` items so far, with the one being worked on shown after them.
    void Update(std::int64_t done, std::string_view item = {});
    // Clears the line; nothing when nothing was drawn.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    std::string what_;
    Clock::time_point start_;
    Clock::time_point last_{};
    std::int64_t total_ = -1;
    bool drawn_ = false;
    bool enabled_ = ShowProgress();
};

} // namespace cli
