#pragma once

// How a case's "time" text reads as a birth date-time, whoever wrote it.

#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace CaseTime {

// The years a birth may fall in.
inline constexpr int firstYear = 1;
inline constexpr int lastYear = 2100;

// Year, month, day, hour, minute.
using Birth = std::array<int, 5>;

bool isClockTime(int hour, int minute);

// The birth date-time of a case's "time" as people and spreadsheets write it: "-" or "/" between
// the date's numbers, a blank or "T" before the time, seconds (with a fraction) or none, one digit
// or two; or a spreadsheet's day number ("32996.3368"). None when it names no real date and
// clock time.
std::optional<Birth> read(const QString &text);

// What two case times are compared by: the birth they read as, so that a file a spreadsheet saved
// again finds its stored cases; the text itself where it reads as none.
using Key = std::variant<Birth, QString>;
Key key(const QString &text);

} // namespace CaseTime
