/*
 * Reads a text as a birth in whole minutes, trying the spelled date first and the spreadsheet day
 * number only when that pattern does not match. A spelled date with impossible numbers is refused
 * outright.
 */
#include "cases/case_time.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace CaseTime {

namespace {

// A spreadsheet's date number: days since 30 December 1899, the fraction the time of day. Day
// numbers below 61 fall before March 1900, where the spreadsheet counts a day that never was.
std::optional<Birth> fromDayNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\d{2,7}(\\.\\d+)?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double days = text.toDouble();
    if (days < 61)
        return std::nullopt;
    // Rounding to minutes before the split lets a time just short of midnight carry into the next
    // day. 32996.3368 gives 47514725 minutes: day 32996 and minute 485, so 3 May 1990, 08:05.
    const qint64 minutes = std::llround(days * 1440);
    const QDate date = QDate(1899, 12, 30).addDays(minutes / 1440);
    const int minuteOfDay = int(minutes % 1440);
    if (date.year() > lastYear)
        return std::nullopt;
    return Birth{date.year(), date.month(), date.day(), minuteOfDay / 60, minuteOfDay % 60};
}

} // namespace

bool isClockTime(int hour, int minute)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
}

std::optional<Birth> read(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The \2 demands the same separator twice, so "1990-5/3 8:05" does not match.
    static const QRegularExpression spelled(QStringLiteral(
        "^(\\d{1,4})([-/])(\\d{1,2})\\2(\\d{1,2})(?:\\s+|T)(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.\\d+)?)?$"));
    const QRegularExpressionMatch match = spelled.match(trimmed);
    if (!match.hasMatch())
        return fromDayNumber(trimmed);
    const auto field = [&match](int group) { return match.captured(group).toInt(); };
    const Birth birth{field(1), field(3), field(4), field(5), field(6)};
    // Seconds must be below 60 but are then dropped, not rounded: 8:05:59 reads as 8:05.
    const bool seconds = !match.hasCaptured(7) || field(7) < 60;
    if (birth[0] < firstYear || birth[0] > lastYear || !QDate(birth[0], birth[1], birth[2]).isValid()
        || !isClockTime(birth[3], birth[4]) || !seconds)
        return std::nullopt;
    return birth;
}

Key key(const QString &text)
{
    const std::optional<Birth> birth = read(text);
    if (birth)
        return *birth;
    // The untrimmed text is kept, so unreadable times match only when identical.
    return text;
}

} // namespace CaseTime
