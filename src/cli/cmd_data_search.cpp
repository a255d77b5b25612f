// cdvault-cli data search: the personal data batch search without a window.
#include "command.h"
#include "terminal.h"

#include "databook/datasearch.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli data search TEXT FILE...\n"
    "\n"
    "Searches the personal data files, in the order given, for TEXT (letters A-Z in any case,\n"
    "blanks around it ignored) in every category name and in the text fields of the web address,\n"
    "contact and CDKEY records.\n"
    "\n"
    "One line per hit, in the order of the categories and records, fields separated by a tab:\n"
    "  data file name, row text, category id, record index (-999 for a category name)\n"
    "\n"
    "On a terminal (and without --quiet) the file being searched is shown on stderr.\n"
    "\n"
    "Exit status: 0 hits found, 1 no hit, 2 error (bad arguments, a file missing, unreadable or\n"
    "not a data file; the other files are still searched).\n";

// Tabs, line breaks and backslashes in a field would split or blur the line.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

class Printer : public vantaro::TDataSearchObserver {
public:
    explicit Printer(std::size_t files) { progress_.SetTotal(static_cast<std::int64_t>(files)); }
    // Files done so far, with the one being read.
    void FileOpened(std::size_t line, const std::string& path, int) override {
        progress_.Update(static_cast<std::int64_t>(line), path);
    }
    void Finish() { progress_.Finish(); }
    void HitsFound(std::vector<vantaro::TDataHit>& hits) override {
        progress_.Finish();
        for (const auto& h : hits)
            std::printf("%s\t%s\t%d\t%d\n", Escaped(h.fileName).c_str(), Escaped(h.text).c_str(), h.hint.CategoryId,
                        h.hint.RecordIndex);
    }

private:
    cli::TerminalProgress progress_{"搜索 文件"};
};

} // namespace

namespace cli {

int RunDataSearch(const std::vector<std::string>& args) {
    // Only --help and "--" are options: a search text may well begin with '-'.
    std::vector<std::string> operands;
    bool options = true;
    for (const auto& a : args) {
        if (options && (a == "--help" || a == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (options && a == "--") options = false;
        else operands.push_back(a);
    }
    if (operands.size() < 2) {
        if (operands.size() == 1) std::fputs("没有搜索对象,无法为您服务\n", stderr);
        std::fputs(kUsage, stderr);
        return kExitError;
    }
    std::vector<vantaro::TDataSearchLine> lines;
    for (std::size_t i = 1; i < operands.size(); ++i) lines.push_back({operands[i], true});
    std::atomic<bool> stop{false};
    Printer printer(lines.size());
    const auto outcome = vantaro::SearchDataFiles(lines, operands[0], stop, printer);
    printer.Finish();
    std::fflush(stdout);
    for (const auto& f : outcome.failures)
        std::fprintf(stderr, "cdvault-cli data search: %s: %s，已跳过\n", f.path.c_str(), f.message.c_str());
    if (!outcome.failures.empty()) return kExitError;
    return outcome.hitCount > 0 ? kExitOk : kExitNoMatch;
}

} // namespace cli
