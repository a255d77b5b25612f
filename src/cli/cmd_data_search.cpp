// cdvault-cli data search: the personal data batch search without a window.
#include "cli/command.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/databook/datasearch.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli data search [-0] [--quiet] [--] TEXT FILE...\n"
    "\n"
    "Searches the personal data files, in the order given, for TEXT (letters A-Z in any case,\n"
    "blanks around it ignored) in every category name and in the text fields of the web address,\n"
    "contact and CDKEY records.\n"
    "\n"
    "One line per hit, in the order of the categories and records, fields separated by a tab:\n"
    "  data file name, row text, category id, record index (-999 for a category name)\n"
    "Control characters in the fields are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each hit with a NUL instead of a newline and print the fields unescaped\n"
    "  -q, --quiet  do not show the file being searched (shown on stderr when it is a terminal)\n"
    "  --           ends the options: a TEXT that begins with '-' may follow it\n"
    "\n"
    "Exit status: 0 hits found, 1 no hit, 2 error (bad arguments, a file missing, unreadable or\n"
    "not a data file; the other files are still searched).\n";

class Printer : public vantaro::TDataSearchObserver {
public:
    Printer(bool nul, std::size_t files) : nul_(nul), out_(nul) {
        progress_.SetTotal(static_cast<std::int64_t>(files));
    }
    // Files done so far, with the one being read.
    void FileOpened(std::size_t line, const std::string& path, int) override {
        progress_.Update(static_cast<std::int64_t>(line), path);
    }
    void Finish() { progress_.Finish(); }
    void HitsFound(const std::string&, const std::string& fileName, const vantaro::TDataHits& hits) override {
        progress_.Finish();
        // The numbers are formatted in place: a search may print a row for nearly every record.
        char id[16], record[16];
        auto number = [](char* to, int n) {
            return std::string_view(to, static_cast<std::size_t>(std::to_chars(to, to + 16, n).ptr - to));
        };
        if (nul_) {
            for (const auto& h : hits)
                out_.Write({fileName, h.text, number(id, h.categoryId), number(record, h.recordIndex)});
            return;
        }
        // Framed here a file at a time: the file's name is escaped once, and the rows go out in
        // large writes. Numbers need no escape.
        std::string name;
        cli::TRecordWriter::AppendEscaped(name, fileName);
        block_.clear();
        for (const auto& h : hits) {
            block_.append(name) += '\t';
            cli::TRecordWriter::AppendEscaped(block_, h.text);
            block_.append(1, '\t').append(number(id, h.categoryId)).append(1, '\t');
            block_.append(number(record, h.recordIndex)) += '\n';
            if (block_.size() >= kBlock) {
                cli::TRecordWriter::WriteFramed(block_);
                block_.clear();
            }
        }
        cli::TRecordWriter::WriteFramed(block_);
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    bool nul_;
    cli::TerminalProgress progress_{"搜索 文件"};
    cli::TRecordWriter out_;
    std::string block_;
};

} // namespace

namespace cli {

int RunDataSearch(const std::vector<std::string>& args) {
    // A search text may well begin with '-': what is no option of this command is an operand.
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    line.dashWord = TDashWord::Operand;
    TArgs parsed;
    if (const auto end = ReadArgs(line, args, parsed)) return *end;
    const std::vector<std::string>& operands = parsed.operands;
    if (operands.empty()) {
        std::fputs(kUsage, stderr);
        return kExitError;
    }
    if (operands.size() == 1) return UsageError(kUsage, "没有搜索对象,无法为您服务");
    std::vector<vantaro::TDataSearchLine> lines;
    for (std::size_t i = 1; i < operands.size(); ++i) lines.push_back({operands[i], true});
    std::atomic<bool> stop{false};
    Printer printer(parsed.nul, lines.size());
    const auto outcome = vantaro::SearchDataFiles(lines, operands[0], stop, printer);
    printer.Finish();
    for (const auto& f : outcome.failures) Say(f.path + ": " + f.message + "，已跳过");
    if (!outcome.failures.empty()) return kExitError;
    return outcome.hitCount > 0 ? kExitOk : kExitNoMatch;
}

} // namespace cli
