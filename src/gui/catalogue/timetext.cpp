/*
 * Converts nanosecond timestamps to local calendar text, and local days to nanosecond bounds,
 * using the C library's local time rules.
 */
#include "gui/catalogue/timetext.h"

#include "core/catalogue/sidetables.h"


#include <ctime>

QString ShownTime(std::int64_t ns) {
    if (ns == vantaro::kNoTime) return {};
    // Whole seconds towards the past, also before 1970.
    std::int64_t seconds = ns / 1000000000;
    // For example, -1500000000 ns divides to -1 with a negative remainder, so the result is -2 s.
    if (ns % 1000000000 < 0) --seconds;
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) == 0) return {};
    return QString::fromLatin1(text);
}

namespace {
std::int64_t LocalMidnightNs(const QDate& day) {
    std::tm tm{};
    tm.tm_year = day.year() - 1900;
    tm.tm_mon = day.month() - 1;
    tm.tm_mday = day.day();
    // A value of -1 lets mktime decide whether daylight saving applies on that day.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000000000;
}
} // namespace

std::int64_t DayStartNs(const QDate& day) { return LocalMidnightNs(day); }

// One nanosecond before the next midnight, so a day of 23 or 25 hours still ends at the right
// moment.
std::int64_t DayEndNs(const QDate& day) { return LocalMidnightNs(day.addDays(1)) - 1; }
