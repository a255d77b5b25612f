#include "cli/terminal.h"

#include "cli/command.h"
#include "cli/records.h"

#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

bool g_quiet = false;
std::string g_command;

// Columns a code point takes on a terminal: 2 for the wide East Asian ranges, 0 for combining marks.
int CodePointWidth(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Length in bytes of the UTF-8 sequence at s[i] and its code point; a byte that starts no valid
// sequence stands alone (a terminal shows one cell for it).
std::size_t NextCodePoint(std::string_view s, std::size_t i, char32_t& c) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        c = 0xFFFD;
        return 1;
    }
    c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            c = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (t & 0x3F);
    }
    return n;
}

int TerminalColumns() {
    winsize ws {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* env = std::getenv("COLUMNS")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return 80;
}

} // namespace

std::string CutToColumns(std::string_view text, int columns) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = NextCodePoint(text, i, c);
        const int w = CodePointWidth(c);
        if (used + w > columns) break;
        used += w;
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

void SetCommandName(std::string name) { g_command = std::move(name); }

void Say(std::string_view text) {
    std::fflush(stdout);
    std::string line = "cdvault-cli";
    if (!g_command.empty()) line += " " + g_command;
    line += ": ";
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int Fail(std::string_view text) {
    Say(text);
    return kExitError;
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
    // Within one line of the terminal, the last column left free: a line that fills it wraps on
    // some terminals, and \r then no longer returns to its start.
    line = CutToColumns(line, TerminalColumns() - 1);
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
