#include "terminal.h"

#include "records.h"

#include <cstdio>
#include <unistd.h>

namespace cli {

namespace {
bool g_quiet = false;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

bool ShowProgress() { return !g_quiet && ::isatty(STDERR_FILENO) == 1; }

void TerminalProgress::Update(std::int64_t done, std::string_view item) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const long long rate = seconds > 0 ? static_cast<long long>(static_cast<double>(done) / seconds) : 0;
    std::string line = what_ + " " + std::to_string(done);
    if (total_ >= 0) line += "/" + std::to_string(total_);
    line += "  " + std::to_string(rate) + "/秒";
    if (!item.empty()) {
        line += "  ";
        TRecordWriter::AppendEscaped(line, item.substr(0, 60));
    }
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::Finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace cli
