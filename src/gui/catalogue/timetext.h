#pragma once
// Modification times as the window shows and takes them: local time, whole seconds.
#include <QDate>
#include <QString>

#include <cstdint>

// "2026-12-14 04:31:07"; empty for a row without a recorded time.
QString ShownTime(std::int64_t ns);
// The first and the last nanosecond of a local day, as the search's bounds.
std::int64_t DayStartNs(const QDate& day);
std::int64_t DayEndNs(const QDate& day);
