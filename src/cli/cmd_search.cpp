// cdvault-cli search: the catalogue batch search without a window.
#include "cli/batchargs.h"
#include "cli/command.h"
#include "cli/folderarg.h"
#include "cli/records.h"
#include "cli/terminal.h"

#include "core/catalogue/batchsearch.h"
#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguestore.h"

#include <atomic>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: cdvault-cli search [--name TEXT] [--size MIN MAX] [--modified FROM TO] [-0] CATALOGUE...\n"
    "\n"
    "Searches every row of the catalogues, in the order given, for file and folder names that\n"
    "contain TEXT (letters A-Z in any case; the text is taken literally) and for files whose size\n"
    "in bytes lies between MIN and MAX (both included, in either order), and for files and\n"
    "folders last modified between FROM and TO (local time, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS,\n"
    "both included: a date TO takes in its whole day; - or an empty text leaves that end open;\n"
    "catalogues imported without modification times have no such rows). Without an option\n"
    "every row is a hit.\n"
    "\n"
    "One line per hit, fields separated by a tab:\n"
    "  catalogue file name, name, folder, size text\n"
    "Control characters in the fields are escaped: \\n, \\t, \\r, \\\\ and \\ooo for the others.\n"
    "  -0, --null   end each hit with a NUL instead of a newline and print the fields\n"
    "               unescaped (for xargs -0 and the like)\n"
    "\n"
    "Exit status: 0 hits found, 1 no hit, 2 error (bad arguments, a catalogue missing or unreadable;\n"
    "the other catalogues are still searched).\n";

class Printer : public vantaro::TBatchSearchObserver {
public:
    Printer(bool nul, std::size_t catalogues) : out_(nul), catalogues_(catalogues) {}
    // Rows read over all catalogues; the line shows which catalogue of how many is being read.
    // Only rows read are shown, so no catalogue needs counting first.
    bool WantsRowCount() const override { return false; }
    void CatalogueOpened(std::size_t line, const std::string& path, std::int64_t) override {
        // A catalogue that the page reader gave up on part-way is opened again, from its start.
        if (line != line_ || what_.empty()) base_ += current_;
        current_ = 0;
        what_ = path;
        line_ = line;
        Show();
    }
    void RowsDone(std::int64_t rows) override {
        current_ = rows;
        Show();
    }
    void Show() {
        progress_.Update(base_ + current_,
                         std::to_string(line_ + 1) + "/" + std::to_string(catalogues_) + " " + what_);
    }
    void Finish() { progress_.Finish(); }
    void HitsFound(std::vector<vantaro::TBatchHit>& hits) override {
        progress_.Finish();
        cli::WriteHits(out_, hits);
    }

private:
    cli::TRecordWriter out_;
    std::size_t catalogues_;
    std::size_t line_ = 0;
    std::int64_t base_ = 0;
    std::int64_t current_ = 0;
    std::string what_;
    cli::TerminalProgress progress_{"搜索 行数"};
};

// A local time "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" as nanoseconds since the epoch: the first
// nanosecond of that day or second, or with `end` the last. "" and "-" leave `ns` as it is.
bool ParseLocalTime(const std::string& text, bool end, std::int64_t& ns) {
    if (text.empty() || text == "-") return true;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    auto digits = [&](size_t at, size_t n, int& v) {
        if (at + n > text.size()) return false;
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        return true;
    };
    const bool date = text.size() == 10;
    if (!(date || text.size() == 19) || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d))
        return false;
    if (!date && (text[10] != 'T' || !digits(11, 2, h) || text[13] != ':' || !digits(14, 2, mi) || text[16] != ':' ||
                  !digits(17, 2, se)))
        return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    struct tm check = tm;
    const time_t t = std::mktime(&check);
    // A day or time that does not exist (2023-02-30, 25:00:00) is refused, not moved on. A day
    // whose midnight the clock skips (summer time starting at 0:00) begins at the first time it has.
    if (t == static_cast<time_t>(-1) || check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon ||
        check.tm_mday != tm.tm_mday || (!date && (check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min)))
        return false;
    std::int64_t at = static_cast<std::int64_t>(t) * 1000000000;
    if (end) {
        if (date) {
            struct tm next = tm;
            next.tm_mday += 1;
            next.tm_isdst = -1;
            at = static_cast<std::int64_t>(std::mktime(&next)) * 1000000000 - 1;
        } else {
            at += 999999999;
        }
    }
    ns = at;
    return true;
}

int RunSearch(const std::vector<std::string>& args) {
    vantaro::TBatchSearchCriteria criteria;
    cli::TCommandLine line;
    line.usage = kUsage;
    line.records = true;
    line.options = {
        {"--name", 0, 1, "一段文字", [&](const std::vector<std::string>& v) {
             criteria.searchName = true;
             criteria.nameText = v[0];
             return true;
         }},
        cli::SizeOption(criteria),
        {"--modified", 0, 2, "两个日期 (YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS，- 表示不限)",
         [&](const std::vector<std::string>& v) {
             criteria.searchModified = true;
             return ParseLocalTime(v[0], false, criteria.modifiedFrom) && ParseLocalTime(v[1], true, criteria.modifiedTo);
         }},
    };
    cli::TArgs parsed;
    if (const auto end = cli::ReadArgs(line, args, parsed)) return *end;
    std::vector<vantaro::TBatchSearchLine> lines;
    for (const auto& path : parsed.operands) lines.push_back({path, true});
    if (lines.empty()) return cli::UsageError(kUsage, "没有搜索对象,无法为您服务");

    // The file named is read when it exists, whatever its extension.
    vantaro::SetExactCatalogueNames(true);
    bool missing = false;
    for (const auto& line : lines) {
        std::string file, error;
        if (!cli::CatalogueArgument(line.path, file, error)) {
            cli::Say(error + "，已跳过");
            missing = true;
        }
    }
    std::atomic<bool> stop{false};
    Printer printer(parsed.nul, lines.size());
    auto outcome = vantaro::SearchCatalogues(lines, criteria, stop, printer);
    printer.Finish();
    for (const auto& n : outcome.notes) cli::Say(n.message);
    return cli::SearchEnd(outcome, missing);
}

const cli::Registrar registrar({"search", "search catalogues by a name fragment and a size range", RunSearch});

} // namespace
