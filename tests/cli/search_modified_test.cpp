// cdvault-cli search --modified: rows by their recorded modification time, in local time.
#include "core/catalogue/cataloguestore.h"

#include "catalogue/catalogue_fixture.h"
#include "cli/process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace cattest;

namespace {

// Seconds since the epoch of a local time.
time_t Local(int y, int mo, int d, int h, int mi, int s) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void SetMTime(const std::string& path, time_t sec, long nsec) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CliSearchModifiedTest : public TempFolder {};

} // namespace

TEST_F(CliSearchModifiedTest, RangesOfDatesAndTimes) {
    const std::string disc = Path("disc");
    fs::create_directories(disc + "/folder");
    for (const char* n : {"early", "first-second", "last-nano", "next-day", "late"}) WriteFile(disc + "/" + n, n);
    SetMTime(disc + "/early", Local(2019, 12, 31, 12, 0, 0), 0);
    SetMTime(disc + "/first-second", Local(2020, 3, 1, 0, 0, 0), 0);
    SetMTime(disc + "/last-nano", Local(2020, 3, 1, 23, 59, 59), 999999999);
    SetMTime(disc + "/next-day", Local(2020, 3, 2, 0, 0, 0), 0);
    SetMTime(disc + "/late", Local(2024, 6, 1, 8, 30, 0), 0);
    SetMTime(disc + "/folder", Local(2020, 3, 1, 10, 0, 0), 0);
    ASSERT_EQ(proctest::Cli({"import", disc, Path("c.db")}).code, 0);

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names; // hits, in row order
    };
    const std::vector<Case> cases = {
        {{"--modified", "2020-03-01", "2020-03-01"}, {"folder", "first-second", "last-nano"}},
        {{"--modified", "2020-03-01T00:00:01", "2020-03-02"}, {"folder", "last-nano", "next-day"}},
        {{"--modified", "-", "2020-02-29"}, {"early"}},
        {{"--modified", "2024-01-01", ""}, {"late"}},
        {{"--modified", "-", "-"}, {"folder", "first-second", "last-nano", "next-day", "late", "early"}},
        {{"--modified", "2020-03-01", "2020-03-01", "--name", "NANO"}, {"last-nano"}},
        {{"--modified", "2020-03-01", "2020-03-01", "--size", "0", "8"}, {}},
        {{"--modified", "2020-03-01", "2020-03-01", "--size", "10", "12"}, {"first-second"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"search"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(Path("c.db"));
        const proctest::TRun r = proctest::Cli(args);
        std::string trace;
        for (const auto& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace);
        std::vector<std::string> names;
        size_t at = 0;
        while (at < r.out.size()) {
            const size_t nl = r.out.find('\n', at);
            const std::string line = r.out.substr(at, nl - at);
            const size_t a = line.find('\t') + 1;
            names.push_back(line.substr(a, line.find('\t', a) - a));
            at = nl + 1;
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> want = c.names;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(r.code, want.empty() ? 1 : 0) << r.err;
    }
}

TEST_F(CliSearchModifiedTest, CatalogueWithoutTimesAndBadDates) {
    {
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(Path("old.db"));
        store.Append({0, -1, "/ 卷标： old", "", ""});
        store.Append({-1, 0, "/old/a", "1字节", "1"});
    }
    proctest::TRun r = proctest::Cli({"search", "--modified", "-", "-", Path("old.db")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("没有修改时间"), std::string::npos) << r.err;
    for (const char* bad : {"2020-02-30", "2020-3-1", "2020-03-01 10:00:00", "yesterday", "2020-03-01T24:00:00"}) {
        r = proctest::Cli({"search", "--modified", bad, "-", Path("old.db")});
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find("--modified"), std::string::npos) << bad;
    }
}
