// cdvault-cli data search: the personal data batch search without a window.
#include "command.h"
#include "terminal.h"

#include "databook/datasearch.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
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
void AppendEscaped(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F && c != '\\') continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(text.substr(plain));
}

void AppendNumber(std::string& out, int n) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

class Printer : public vantaro::TDataSearchObserver {
public:
    explicit Printer(std::size_t files) { progress_.SetTotal(static_cast<std::int64_t>(files)); }
    // Files done so far, with the one being read.
    void FileOpened(std::size_t line, const std::string& path, int) override {
        progress_.Update(static_cast<std::int64_t>(line), path);
    }
    void Finish() {
        progress_.Finish();
        Flush();
    }
    void HitsFound(const std::string&, const std::string& fileName, std::vector<vantaro::TDataHit>& hits) override {
        progress_.Finish();
        std::string name;
        AppendEscaped(name, fileName);
        for (const auto& h : hits) {
            out_ += name;
            out_ += '\t';
            AppendEscaped(out_, h.text);
            out_ += '\t';
            AppendNumber(out_, h.categoryId);
            out_ += '\t';
            AppendNumber(out_, h.recordIndex);
            out_ += '\n';
        }
        Flush();
    }

private:
    // Lines go out a file at a time: a reader at the pipe sees whole lines.
    void Flush() {
        if (out_.empty()) return;
        std::fwrite(out_.data(), 1, out_.size(), stdout);
        out_.clear();
    }

    cli::TerminalProgress progress_{"搜索 文件"};
    std::string out_;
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
