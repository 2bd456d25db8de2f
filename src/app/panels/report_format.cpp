/*
 * Turns raw chart values into the texts and palaces the reports show. The number readers accept
 * numbers, numeric texts and null, and the degree formatters build on them and on fixedDecimals.
 * The text formatters return an empty text where a row should disappear. Palaces are made in two
 * steps: _natalPalaces reads them from the chart, and _derivedLiunianPalaces takes that result and
 * replaces what changes with the flow year, matching by branch. Nothing is remembered between
 * calls except constant tables.
 */
#include "panels/report_format.h"

#include "chart/chart_reader.h"

#include <array>
#include <cmath>
#include <utility>

namespace VudezidReport {
namespace {

// Built on the first call and shared afterwards. Only membership is tested, so the order of the
// names carries no meaning here.
const QStringList &branches()
{
    static const QStringList names{
        QStringLiteral("子"), QStringLiteral("丑"), QStringLiteral("寅"), QStringLiteral("卯"),
        QStringLiteral("辰"), QStringLiteral("巳"), QStringLiteral("午"), QStringLiteral("未"),
        QStringLiteral("申"), QStringLiteral("酉"), QStringLiteral("戌"), QStringLiteral("亥")};
    return names;
}

// The type is tested first, so a number or a list never reaches the text comparison.
bool isBranch(const Json &value)
{
    return value.is_string() && branches().contains(JsonText::textOf(value));
}

QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

QString keyText(const std::string &key)
{
    return JsonText::toQString(key);
}

// code is plain ASCII and is compared as Latin-1, whereas name holds Chinese in UTF-8 and must be
// decoded with fromUtf8.
struct XiuMethod
{
    const char *code;
    const char *name;
};

// The size has to follow the number of entries: one too many does not compile, and one too few
// leaves an entry of null pointers at the end.
constexpr std::array<XiuMethod, 11> xiuMethods{{
    {"huangdaohuigui", "黄道回归今宿"},
    {"zhengan", "黄道郑案恒星"},
    {"legacy", "古法恒星"},
    {"huigui_gusu", "黄道回归古宿"},
    {"gusu_suicha", "黄道古宿岁差"},
    {"chidao_jinxiu", "赤道回归今宿"},
    {"chidao_gusu_suicha", "赤道古宿岁差"},
    {"chidao_zhengan", "赤道郑案今宿"},
    {"chidao_zhengan_stellar", "赤道郑案恒星"},
    {"chidao_huigui_gusu", "赤道回归古宿"},
    {"guolao", "赤道果老星宗"},
}};

// The first item of the natal shensha list is the stage and the remaining ones are the 神煞 names. A
// list of 长生, 天喜, null, 红鸾 gives the stage 长生 and the names 天喜 and 红鸾.
Palace natalPalace(const Json &item)
{
    Palace palace;
    palace.index = _toInt(ChartReader::member(item, "index"));
    palace.name = textAt(item, "name");
    palace.zhi = textAt(item, "zhi");
    palace.renshi = textAt(item, "renshi");
    palace.gongZhu = textAt(item, "gong_zhu");
    palace.stars = ChartReader::list(item, "stars");
    const Json &shensha = ChartReader::list(item, "shensha");
    // front() on an empty array is undefined, so the stage stays empty in that case; the loop
    // below starts at 1 and does not run either.
    if (!shensha.empty())
        palace.stage = JsonText::textOf(shensha.front());
    for (std::size_t i = 1; i < shensha.size(); ++i) {
        if (!shensha[i].is_null())
            palace.shensha.append(JsonText::textOf(shensha[i]));
    }
    return palace;
}

} // namespace

// An empty list, an empty text, a null and a map all give 无. Nulls inside a list are skipped, and
// a list holding nothing but nulls gives an empty text, not 无, because the emptiness test comes
// before the skipping. Single numbers and booleans are shown as they are.
QString _joinOrNone(const Json &list)
{
    if (list.is_array()) {
        if (list.empty())
            return QStringLiteral("无");
        QStringList present;
        for (const Json &item : list) {
            if (!item.is_null())
                present.append(JsonText::textOf(item));
        }
        return present.join(QStringLiteral("、"));
    }
    const bool single = (list.is_string() && !list.get_ref<const std::string &>().empty())
                        || list.is_number() || list.is_boolean();
    return single ? JsonText::textOf(list) : QStringLiteral("无");
}

QString _joinOrNone(const QStringList &names)
{
    return names.isEmpty() ? QStringLiteral("无") : names.join(QStringLiteral("、"));
}

// Never fails: null and unreadable text both count as 0. Text is trimmed and parsed with a point
// as the decimal sign in every locale, so " 12.5 " gives 12.5 but "12,5" gives 0.
double _toDouble(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const double parsed = JsonText::textOf(value).trimmed().toDouble(&ok);
    return ok ? parsed : 0;
}

qint64 _toInt(const Json &value)
{
    return ChartReader::asInteger(value, 0);
}

// At two decimals 0.125 is an exact half and becomes 0.13, while 1.005 is stored slightly below
// the half and becomes 1.00.
QString fixedDecimals(double value, int decimals)
{
    // Qt's fixed form rounds the exact binary value and sends an exact half away from zero,
    // which is the rounding the reports promise.
    return QString::number(value, 'f', decimals);
}

// Only real numbers are rounded. Text passes through unchanged, and a null does not become 0.00 as
// it would by way of _toDouble.
QString _fmtDeg(const Json &value)
{
    return value.is_number() ? fixedDecimals(value.get<double>(), 2) : JsonText::textOf(value);
}

QString _fmtDeg3(const Json &value)
{
    return value.is_number() ? fixedDecimals(value.get<double>(), 3) : JsonText::textOf(value);
}

// Pads only the part before the point: 5.5 is first 5.50, then 05 and .50 are put together as
// 05.50. Longer whole parts are not cut, so 123.4 gives 123.40.
QString _deg2(const Json &value)
{
    const QString fixed = fixedDecimals(_toDouble(value), 2);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    return fixed.left(dot).rightJustified(2, QLatin1Char('0')) + fixed.mid(dot);
}

QString _slice4(const QString &text)
{
    return text.left(4);
}

// A null pillar gives an empty text, which lets the card leave the row out. The brackets appear
// only with a nayin: 甲子（海中金）, otherwise just 甲子.
QString _pillar(const Json &bazi, std::string_view key)
{
    const Json &pillar = ChartReader::member(bazi, key);
    if (pillar.is_null())
        return {};
    const QString ganZhi = textAt(pillar, "gan") + textAt(pillar, "zhi");
    const QString nayin = textAt(pillar, "nayin");
    if (nayin.isEmpty())
        return ganZhi;
    return ganZhi + QStringLiteral("（") + nayin + QStringLiteral("）");
}

// The raw code is always kept in brackets, as in 赤道果老星宗（guolao）. A code missing from the table
// stands in for its own name and so appears twice.
QString _fmtXiuMethod(const Json &code)
{
    if (code.is_null())
        return {};
    const QString text = JsonText::textOf(code);
    QString name = text;
    for (const XiuMethod &method : xiuMethods) {
        if (text == QLatin1String(method.code)) {
            name = QString::fromUtf8(method.name);
            break;
        }
    }
    return name + QStringLiteral("（") + text + QStringLiteral("）");
}

// Only the three known codes get a Chinese name; any other value is shown as its plain text.
QString _fmtChartType(const Json &value)
{
    const QString text = JsonText::textOf(value);
    if (value.is_string()) {
        if (text == QLatin1String("tropical"))
            return QStringLiteral("回归制（tropical）");
        if (text == QLatin1String("sidereal"))
            return QStringLiteral("恒星制（sidereal）");
        if (text == QLatin1String("lingfan"))
            return QStringLiteral("凌犯盘（lingfan）");
    }
    return text;
}

// The fraction is cut off, not rounded, and the sign picks the side: 8 gives 东8区, 5.5 gives 东5区,
// -5 gives 西5区 and 0 gives 东0区.
QString _fmtTz(const Json &value)
{
    double hours = _toDouble(value);
    // Numeric text such as inf or nan is accepted by the parser, and would otherwise be printed as
    // the zone number.
    if (!std::isfinite(hours))
        hours = 0;
    const QString whole = QString::number(std::trunc(std::abs(hours)), 'f', 0);
    return (hours >= 0 ? QStringLiteral("东") : QStringLiteral("西")) + whole + QStringLiteral("区");
}

// The place comes from the chart but the coordinates from birth. One of the two coordinates is
// enough for the brackets to appear.
QString _birthLocation(const Json &basic, const Json &birth)
{
    const Json &place = ChartReader::member(basic, {"location", "city"});
    const QString placeText = JsonText::textOf(place);
    if (!ChartReader::has(birth, "lon") && !ChartReader::has(birth, "lat"))
        return placeText;
    return placeText + QStringLiteral("（经度") + textAt(birth, "lon") + QStringLiteral("°，纬度")
           + textAt(birth, "lat") + QStringLiteral("°）");
}

// An empty lunar_display falls through to lunar_date, and a date that is not a text gives an empty
// result.
QString _lunar(const Json &basic)
{
    const Json &display = ChartReader::member(basic, "lunar_display");
    if (display.is_string() && !display.get_ref<const std::string &>().empty())
        return JsonText::textOf(display);
    const Json &date = ChartReader::member(basic, "lunar_date");
    return date.is_string() ? JsonText::textOf(date) : QString();
}

// The blank is added together with the time, so a missing or empty birthTime leaves no trailing
// space.
QString _birthSolar(const Json &basic, const Json &birth)
{
    QString text = textAt(basic, "solar_date");
    const Json &time = ChartReader::member(birth, "birthTime");
    if (time.is_string() && !time.get_ref<const std::string &>().empty())
        text += QLatin1Char(' ') + JsonText::textOf(time);
    return text;
}

// Pairs the two rows by position and always returns four lines. With row1 日, 月 and row2 木 the
// first is 日、木, the second 月、 and the others only the separator. Items past the fourth are
// ignored; the loop bound must match the number of labels.
QList<std::pair<QString, QString>> _enNanYongLines(const Json &member)
{
    static const QStringList labels{QStringLiteral("恩星"), QStringLiteral("难星"),
                                    QStringLiteral("用星"), QStringLiteral("仇星")};
    const Json &row1 = ChartReader::list(member, "row1");
    const Json &row2 = ChartReader::list(member, "row2");
    const auto itemText = [](const Json &row, std::size_t i) {
        return i < row.size() ? JsonText::textOf(row[i]) : QString();
    };
    QList<std::pair<QString, QString>> lines;
    for (std::size_t i = 0; i < 4; ++i)
        lines.append({labels[qsizetype(i)], itemText(row1, i) + QStringLiteral("、") + itemText(row2, i)});
    return lines;
}

QList<Palace> _natalPalaces(const Json &chart)
{
    QList<Palace> palaces;
    for (const Json &item : ChartReader::list(chart, "palaces")) {
        if (item.is_object())
            palaces.append(natalPalace(item));
    }
    return palaces;
}

// Turns name -> branch into branch -> names. Several names may share a branch, so they are
// collected in a list: 天喜 and 红鸾 both at 午 end up under the one key 午.
QHash<QString, QStringList> _reverseByZhi(const Json &map)
{
    QHash<QString, QStringList> byZhi;
    for (const auto &[name, zhi] : ChartReader::asMap(map).items())
        byZhi[JsonText::textOf(zhi)].append(keyText(name));
    return byZhi;
}

// Index, name, branch, renshi and ruler stay natal, while stars, stage and shensha are replaced
// even when the flow year has nothing for a branch. Without a flow year the natal palaces are
// returned unchanged.
QList<Palace> _derivedLiunianPalaces(const Json &chart, const Json *liunian)
{
    QList<Palace> palaces = _natalPalaces(chart);
    if (!liunian)
        return palaces;

    // Names stay Json values, since Palace keeps its stars as a Json list; a null name is skipped
    // later by _joinOrNone.
    QHash<QString, QList<Json>> starsByZhi;
    for (const Json &planet : ChartReader::list(*liunian, "liunian_planets")) {
        if (planet.is_object())
            starsByZhi[textAt(planet, "gong")].append(ChartReader::member(planet, "name"));
    }

    // The backend is meant to send stage word -> branch here, but the flow-year answer has been
    // seen the other way round, as the natal block may be. An entry is read the way the star
    // chart reads it: stage -> branch when its value is a branch, else branch -> stage when its
    // key is one, so both forms put the same words in the same palaces.
    const Json &shensha = ChartReader::map(*liunian, "liunian_shensha");
    // Both 长生 -> 申 and 申 -> 长生 are stored as 申 -> 长生. insert overwrites, so the last entry for a
    // branch wins.
    QHash<QString, QString> stageByZhi;
    for (const auto &[key, value] : ChartReader::map(shensha, "changsheng").items()) {
        if (isBranch(value))
            stageByZhi.insert(JsonText::textOf(value), keyText(key));
        else if (branches().contains(keyText(key)))
            stageByZhi.insert(keyText(key), JsonText::textOf(value));
        else
            stageByZhi.insert(JsonText::textOf(value), keyText(key));
    }

    // The order of the groups is the order in which their names appear in each palace.
    const std::array groups{_reverseByZhi(ChartReader::member(shensha, "niangan_shensha")),
                            _reverseByZhi(ChartReader::member(shensha, "nianzhi_shensha")),
                            _reverseByZhi(ChartReader::member(shensha, "yuezhi_shensha"))};

    for (Palace &palace : palaces) {
        // Starting from a new array drops the natal stars, and a palace without planets keeps an
        // empty list that prints as 无.
        palace.stars = Json::array();
        for (const Json &name : starsByZhi.value(palace.zhi))
            palace.stars.push_back(name);
        palace.stage = stageByZhi.value(palace.zhi);
        // The groups are appended below, so without this the natal names would remain in front of
        // them.
        palace.shensha.clear();
        for (const auto &group : groups)
            palace.shensha += group.value(palace.zhi);
    }
    return palaces;
}

} // namespace VudezidReport
