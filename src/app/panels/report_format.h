#pragma once

// The value formatters and the palace model that the summary cards and the plain-text report share; no other view uses them.

#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <string_view>

// Every function here reads the maps it is given and nothing else. A missing or null value is
// "absent"; where a report inserts an absent value with no fallback of its own, its text form
// is the empty text.
namespace VudezidReport {

// ---- Value formatters ----

// "无" for an absent or empty list; otherwise the text forms of the items that are present,
// joined by "、" (so a list of nothing but absent items gives the empty text). A single
// non-empty text or a number stands for a list of that one item, as the other views take a
// lone status word or transformed-star name.
QString _joinOrNone(const Json &list);
QString _joinOrNone(const QStringList &names);

// A number as a real; a text parsed as a decimal (blanks around it allowed); 0 otherwise.
double _toDouble(const Json &value);
// A number truncated toward zero; a text parsed as a whole number; 0 otherwise.
qint64 _toInt(const Json &value);

// `value` with exactly `decimals` decimals, rounded on the exact binary value with an exact
// half going away from zero: 0.125 gives 0.13, while 1.005 (held as 1.00499...) gives 1.00.
QString fixedDecimals(double value, int decimals);

// A number with exactly 2 (3) decimals; any other value by its text form.
QString _fmtDeg(const Json &value);
QString _fmtDeg3(const Json &value);
// The ming and shen degree form: two decimals, the whole part padded to two digits (05.50).
QString _deg2(const Json &value);
// The first four characters, or the whole text when shorter.
QString _slice4(const QString &text);
// One pillar of the `bazi` block: gan, zhi and the nayin in full-width brackets when it is not
// empty (甲子（海中金）); the empty text for a missing pillar. `key` is nian, yue, ri or shi.
QString _pillar(const Json &bazi, std::string_view key);
// The lodge method's name followed by its code in brackets; an unknown code stands in for its
// own name; an absent code gives the empty text.
QString _fmtXiuMethod(const Json &code);
// The three chart types by name and code; any other value by its text form.
QString _fmtChartType(const Json &value);
// 东8区 / 西3区: the whole hours of the offset, the fraction dropped (never rounded).
QString _fmtTz(const Json &value);
// The place of `basic` (location, else city), with the birth map's coordinates in brackets
// when it holds either of them.
QString _birthLocation(const Json &basic, const Json &birth);
// lunar_display when it is a non-empty text, else lunar_date when it is a text, else empty.
QString _lunar(const Json &basic);
// The solar date of `basic`, followed by a blank and the birth map's time when it has one.
QString _birthSolar(const Json &basic, const Json &birth);

// The four 恩星 难星 用星 仇星 lines of an en/nan/yong block: each label with the items of
// row1 and row2 at its place joined by "、" (a missing item reads as empty).
QList<std::pair<QString, QString>> _enNanYongLines(const Json &member);

// ---- Palace model ----

struct Palace
{
    qint64 index = 0;
    QString name;
    QString zhi;
    QString renshi;
    QString gongZhu;
    Json stars = Json::array(); // the bodies as the chart result gives them
    QString stage;              // twelve-stage word; empty when none
    QStringList shensha;

    bool operator==(const Palace &other) const = default;
};

// One palace per item of the chart's `palaces` list, in list order.
QList<Palace> _natalPalaces(const Json &chart);

// The natal palaces with their stars, stage word and shensha taken from the flow-year map
// instead; the natal palaces unchanged when `liunian` is null.
QList<Palace> _derivedLiunianPalaces(const Json &chart, const Json *liunian);

// name -> branch turned into branch -> names, each list in the map's order.
QHash<QString, QStringList> _reverseByZhi(const Json &map);

} // namespace VudezidReport
