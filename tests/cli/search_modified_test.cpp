// cdvault-cli search --modified: rows by their recorded modification time, in local time.
#include "core/catalogue/cataloguestore.h"

#include "catalogue/catalogue_fixture.h"
#include "cli/process_runner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using namespace cattest;

namespace {

// The zone the CLI reads its dates in, for this process and the CLI it starts.
class ZoneFor {
public:
    // Sets TZ and calls tzset so this process's local time follows the zone. The child started by
    // Cli gets the same zone because spawning passes environ.
    explicit ZoneFor(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ZoneFor() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Stays empty when TZ was unset, so the destructor unsets TZ rather than setting it to an
    // empty string.
    std::optional<std::string> old_;
};

// UTC+8 all year.
constexpr const char* kChina = "CST-8";
// North American rules: 2020-03-08 has 23 hours, 2020-11-01 has 25.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Leaves the access time alone with UTIME_OMIT. It keeps nanoseconds so the .999999999 boundary
// files land exactly.
void SetMTime(const std::string& path, time_t sec, long nsec) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Hits are compared after sorting both lists, so the order of names here does not matter.
struct Case {
    std::vector<std::string> options;
    std::vector<std::string> names; // the hits
};

class CliSearchModifiedTest : public TempFolder {
protected:
    // Imports a folder holding these files ("folder" is a folder) with these times.
    void Import(const std::vector<std::pair<std::string, timespec>>& entries) {
        // Each file's content is its own name, so its size is the name's length: "first-second" is
        // 12 bytes and "last-nano" 9. The --size cases depend on this.
        const std::string disc = Path("disc");
        fs::create_directories(disc);
        for (const auto& [name, time] : entries) {
            if (name == "folder") fs::create_directories(disc + "/" + name);
            else WriteFile(disc + "/" + name, name);
            // The time is set after the write, since writing would change it again.
            SetMTime(disc + "/" + name, time.tv_sec, time.tv_nsec);
        }
        ASSERT_EQ(proctest::Cli({"import", disc, Path("c.db")}).code, 0);
    }
    // Builds one search per case with the catalogue path last. An empty expected list must give
    // exit 1, and any hit must give 0.
    void Expect(const std::vector<Case>& cases) {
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
                // The name is the second tab-separated field of each hit line. It is taken from
                // just after the first tab up to the next tab.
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
};

} // namespace

TEST_F(CliSearchModifiedTest, RangesOfDatesAndTimes) {
    // Uses a zone with a fixed eight-hour offset, so each local day is exactly 86400 s. For
    // example, 1582992000 + 86400 = 1583078400 starts the next day, and last-nano at
    // 1583078399.999999999 is the last instant of the first day.
    const ZoneFor zone(kChina);
    Import({
        {"early", {1577764800, 0}},                // 2019-12-31 12:00:00
        {"first-second", {1582992000, 0}},         // 2020-03-01 00:00:00
        {"last-nano", {1583078399, 999999999}},    // 2020-03-01 23:59:59.999999999
        {"next-day", {1583078400, 0}},             // 2020-03-02 00:00:00
        {"late", {1717201800, 0}},                 // 2024-06-01 08:30:00
        {"folder", {1583028000, 0}},               // 2020-03-01 10:00:00
    });
    // A bare date as the start means its midnight, and as the end means through its last
    // nanosecond. A clock time narrows the bound, so starting at 00:00:01 drops first-second. "-"
    // and "" leave an end open. --name (matched here regardless of case) and --size further
    // restrict the hits.
    Expect({
        {{"--modified", "2020-03-01", "2020-03-01"}, {"folder", "first-second", "last-nano"}},
        {{"--modified", "2020-03-01T00:00:01", "2020-03-02"}, {"folder", "last-nano", "next-day"}},
        {{"--modified", "2020-03-01T10:00:00", "2020-03-01T10:00:00"}, {"folder"}},
        {{"--modified", "-", "2020-02-29"}, {"early"}},
        {{"--modified", "2024-01-01", ""}, {"late"}},
        {{"--modified", "-", "-"}, {"folder", "first-second", "last-nano", "next-day", "late", "early"}},
        {{"--modified", "2020-03-01", "2020-03-01", "--name", "NANO"}, {"last-nano"}},
        {{"--modified", "2020-03-01", "2020-03-01", "--size", "0", "8"}, {}},
        {{"--modified", "2020-03-01", "2020-03-01", "--size", "10", "12"}, {"first-second"}},
    });
}

// A day ends at the next day's midnight, not 24 hours after its own.
TEST_F(CliSearchModifiedTest, DaysWhenTheClockChanges) {
    // Under these rules the spring day runs 1583726400 - 1583643600 = 82800 s (23 h) and the
    // autumn day 1604293200 - 1604203200 = 90000 s (25 h). The day bounds must still catch the
    // first and last file of each.
    const ZoneFor zone(kNewYork);
    Import({
        {"spring-before", {1583643599, 999999999}}, // 2020-03-07 23:59:59.999999999 EST
        {"spring-first", {1583643600, 0}},           // 2020-03-08 00:00:00 EST
        {"spring-last", {1583726399, 999999999}},    // 2020-03-08 23:59:59.999999999 EDT
        {"spring-after", {1583726400, 0}},           // 2020-03-09 00:00:00 EDT
        {"fall-first", {1604203200, 0}},             // 2020-11-01 00:00:00 EDT
        {"fall-last", {1604293199, 999999999}},      // 2020-11-01 23:59:59.999999999 EST
        {"fall-after", {1604293200, 0}},             // 2020-11-02 00:00:00 EST
    });
    Expect({
        {{"--modified", "2020-03-08", "2020-03-08"}, {"spring-first", "spring-last"}},
        {{"--modified", "2020-11-01", "2020-11-01"}, {"fall-first", "fall-last"}},
        {{"--modified", "2020-03-08T23:59:59", "2020-03-09T00:00:00"}, {"spring-last", "spring-after"}},
    });
    // The hour the clock skips does not exist.
    const proctest::TRun r = proctest::Cli({"search", "--modified", "2020-03-08T02:30:00", "-", Path("c.db")});
    // A local time that the spring change skips is refused as a bad --modified value with exit 2,
    // not moved to a nearby instant.
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--modified"), std::string::npos) << r.err;
}

// Summer time that starts at midnight (as in Chile): the day has no 0:00 and begins at 1:00.
TEST_F(CliSearchModifiedTest, DayWhoseMidnightTheClockSkips) {
    // Summer time starts at 0:00 on the second Sunday of September, so that day's first instant,
    // 1599969600, reads 1:00. The day lasts 1600052400 - 1599969600 = 82800 s.
    const ZoneFor zone("AST4ADT,M9.2.0/0,M4.1.0/0");
    Import({
        {"before", {1599969599, 999999999}}, // 2020-09-12 23:59:59.999999999 AST
        {"first", {1599969600, 0}},          // 2020-09-13 01:00:00 ADT
        {"last", {1600052399, 999999999}},   // 2020-09-13 23:59:59.999999999 ADT
        {"after", {1600052400, 0}},          // 2020-09-14 00:00:00 ADT
    });
    Expect({
        {{"--modified", "2020-09-13", "2020-09-13"}, {"first", "last"}},
        {{"--modified", "-", "2020-09-12"}, {"before"}},
        {{"--modified", "2020-09-14", "-"}, {"after"}},
    });
}

TEST_F(CliSearchModifiedTest, CatalogueWithoutTimesAndBadDates) {
    {
        // Writes a catalogue directly through the store with rows that carry no modification time.
        // The block scope ends the store before the CLI opens the file.
        vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(Path("old.db"));
        store.Append({0, -1, "/ 卷标： old", "", ""});
        store.Append({-1, 0, "/old/a", "1字节", "1"});
    }
    proctest::TRun r = proctest::Cli({"search", "--modified", "-", "-", Path("old.db")});
    // A catalogue without times is a plain no-hit result, exit 1 with a message on stderr, not a
    // usage error.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("没有修改时间"), std::string::npos) << r.err;
    // Each bad value must exit 2 even against this catalogue without times, which would otherwise
    // give 1. The date is rejected before the missing times are reported.
    for (const char* bad : {"2020-02-30", "2020-3-1", "2020-03-01 10:00:00", "yesterday", "2020-03-01T24:00:00"}) {
        r = proctest::Cli({"search", "--modified", bad, "-", Path("old.db")});
        EXPECT_EQ(r.code, 2) << bad;
        EXPECT_NE(r.err.find("--modified"), std::string::npos) << bad;
    }
}
