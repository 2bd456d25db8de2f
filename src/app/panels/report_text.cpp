/*
 * Writes a chart as one plain text, line by line. buildPlainTextReport owns a single QStringList,
 * which natalPart and then liunianPart extend in place, and joins it with line feeds at the end,
 * so the order of the `<<` statements is the order of the text. The underscore helpers turn one
 * JSON block each into lines that both parts share, while degrees, pillars and joined lists get
 * their form from report_format.h. Labels are written even when their value is absent, which keeps
 * the layout of the text stable from chart to chart.
 */
#include "panels/report_text.h"

#include "chart/chart_reader.h"
#include "panels/report_format.h"

#include <QStringList>

namespace VudezidReport {
namespace {

// Full-width blank that parts two fields on one line of the flow-year part.
const QString ideographicSpace = QStringLiteral("　");

// Heavy rule of sixty signs, set around the head, the flow-year title and the foot.
QString ruleA()
{
    return QString(60, QLatin1Char('='));
}

// Light rule of fifty signs; section() puts one above and one below each section title.
QString ruleB()
{
    return QString(50, QLatin1Char('-'));
}

// An absent key gives the empty text, so the label in front of it stays with nothing behind it.
// Use textOrNone where the reader should see "无" instead.
QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

// The text form of a key, or "无" when it is absent.
QString textOrNone(const Json &map, std::string_view key)
{
    const Json &value = ChartReader::member(map, key);
    // The test for null comes first because textOf would turn an absent value into the empty text.
    return value.is_null() ? QStringLiteral("无") : JsonText::textOf(value);
}

void section(QStringList &out, const QString &title)
{
    out << ruleB() << title << ruleB();
}

// One line per planet, in list order. The degrees pass through _toDouble, so an absent `lon`
// prints as 0.00 and not as a gap; 123.456 prints as 123.46.
QStringList _planetLines(const Json &planets)
{
    QStringList lines;
    for (const Json &planet : ChartReader::asList(planets)) {
        // An item that is no object has no keys to read and gets no line.
        if (!planet.is_object())
            continue;
        lines << textAt(planet, "name") + QStringLiteral("：黄经")
                     + fixedDecimals(_toDouble(ChartReader::member(planet, "lon")), 2)
                     + QStringLiteral("°　") + textAt(planet, "gong") + QStringLiteral("宫")
                     + fixedDecimals(_toDouble(ChartReader::member(planet, "gong_du")), 2)
                     + QStringLiteral("°　") + textAt(planet, "xiu") + QStringLiteral("宿")
                     + fixedDecimals(_toDouble(ChartReader::member(planet, "xiu_du")), 2)
                     + QStringLiteral("°　状态：")
                     + _joinOrNone(ChartReader::member(planet, "status"));
    }
    return lines;
}

// One entry per palace, each holding its three lines, with an empty entry between two palaces.
QStringList _palaceLines(const QList<Palace> &palaces)
{
    QStringList entries;
    for (const Palace &palace : palaces) {
        // The empty entry goes in before each palace but the first, so the list ends without one
        // and the caller adds the blank line that closes the section.
        if (!entries.isEmpty())
            entries << QString();
        // One entry spans three lines through its own line feeds, which the final join leaves as
        // they are. The number shown is the palace's `index`, not its place in the list.
        entries << QString::number(palace.index) + QStringLiteral(". ") + palace.name
                       + QStringLiteral("（") + palace.zhi + QStringLiteral("宫）宫主：")
                       + palace.gongZhu + QStringLiteral("\n   宫内星：")
                       + _joinOrNone(palace.stars) + QStringLiteral("　十二长生：")
                       + (palace.stage.isEmpty() ? QStringLiteral("无") : palace.stage)
                       + QStringLiteral("\n   神煞：") + _joinOrNone(palace.shensha);
    }
    return entries;
}

// One line per key, in the map's own order. The names may be a list or a lone text, since
// _joinOrNone takes both; an empty list reads "无".
QStringList _huayaoLines(const Json &huayao)
{
    QStringList lines;
    for (const auto &[body, names] : ChartReader::asMap(huayao).items())
        lines << JsonText::toQString(body) + QStringLiteral("：") + _joinOrNone(names);
    return lines;
}

QStringList _relationLines(const Json &relations)
{
    QStringList lines;
    for (const auto &[name, value] : ChartReader::asMap(relations).items()) {
        // An array is joined and reads "无" when empty. Any other value keeps its text form, so a
        // null one leaves the name and colon with nothing behind them, where _joinOrNone would
        // have written "无".
        lines << JsonText::toQString(name) + QStringLiteral("：")
                     + (value.is_array() ? _joinOrNone(value) : JsonText::textOf(value));
    }
    return lines;
}

// A relation line as "name <-> value": the fields around its first two full-width colons.
QString pairLine(const QString &relationLine)
{
    // "日：月、火" becomes "日 <-> 月、火" behind four blanks. value() gives an empty text for a field that
    // is not there, so a line without a colon still comes out as a pair.
    const QStringList fields = relationLine.split(QStringLiteral("："));
    return QStringLiteral("    ") + fields.value(0) + QStringLiteral(" <-> ") + fields.value(1);
}

QStringList _enNanYongBlock(const QString &title, const Json &member)
{
    QStringList lines{QStringLiteral("【") + title + QStringLiteral("】")};
    // Null alone counts as no data. An empty object goes on to _enNanYongLines and gets its labels
    // with empty values.
    if (member.is_null()) {
        lines << QStringLiteral("（无数据）");
        return lines;
    }
    for (const auto &[label, value] : _enNanYongLines(member))
        lines << QStringLiteral("  ") + label + QStringLiteral("：") + value;
    return lines;
}

// The flow-year limit's age: the nominal age, or the full age when the nominal one is absent.
QString ageText(const Json &map)
{
    return JsonText::textOf(ChartReader::member(map, {"age_xu", "age_zhou"}));
}

// Appends the eight natal sections. Each one closes with an empty line, so whatever follows, the
// flow-year title or the foot, stands apart without adding a blank line of its own.
void natalPart(QStringList &out, const Json &chart, const Json &birth)
{
    const Json &basic = ChartReader::map(chart, "basic");
    const Json &bazi = ChartReader::map(chart, "bazi");
    const Json &liming = ChartReader::map(chart, "liming");
    const Json &bottomRight = ChartReader::map(chart, "bottom_right");
    const Json &shensha = ChartReader::map(chart, "shensha");
    const Json &shouzhao = ChartReader::map(chart, "shouzhao");
    const Json &tongluo = ChartReader::map(chart, "tongluo");
    const Json &tongjing = ChartReader::map(chart, "tongjing");
    const Json &enNanYong = ChartReader::map(chart, "en_nan_yong");

    section(out, QStringLiteral("一、基本信息"));
    out << QStringLiteral("出生公历：") + _birthSolar(basic, birth);
    // Unlike the summary card, an empty lunar_display does not fall back to lunar_date here.
    const Json &lunar = ChartReader::member(basic, {"lunar_display", "lunar_date"});
    // Only a text is printed: a number or a list under either key leaves the label with nothing
    // behind it.
    out << QStringLiteral("出生农历：") + (lunar.is_string() ? JsonText::textOf(lunar) : QString());
    out << QStringLiteral("真太阳时：") + textAt(basic, "true_solar_time");
    out << QStringLiteral("出生地点：") + _birthLocation(basic, birth);
    // The birth map's offset wins over the chart's own: with `tz` 8 and `timezone` 9 the line
    // reads 东8区.
    out << QStringLiteral("时区：")
               + _fmtTz(ChartReader::has(birth, "tz") ? ChartReader::member(birth, "tz")
                                                      : ChartReader::member(basic, "timezone"));
    out << QStringLiteral("排盘制式：") + _fmtChartType(ChartReader::member(basic, "chart_type"));
    out << QStringLiteral("宿度算法：") + _fmtXiuMethod(ChartReader::member(basic, "xiu_method"));
    out << QStringLiteral("四柱八字：");
    out << QStringLiteral("  年柱：") + _pillar(bazi, "nian");
    out << QStringLiteral("  月柱：") + _pillar(bazi, "yue");
    out << QStringLiteral("  日柱：") + _pillar(bazi, "ri");
    out << QStringLiteral("  时柱：") + _pillar(bazi, "shi");
    // Day or night comes from the `bottom_right` block, not from `basic` or `bazi`.
    out << QStringLiteral("  昼夜：") + textAt(bottomRight, "day_night");
    out << QString();

    section(out, QStringLiteral("二、立命信息"));
    // Lodge, its ruler and degree, then palace, its ruler and degree. With 角, 木, 5.5, 辰, 金 and 12
    // the line reads 命度:角木05.50度  辰金宫12.00度.
    out << QStringLiteral("命度:") + textAt(liming, "ming_xiu") + textAt(liming, "ming_zhu")
               + _deg2(ChartReader::member(liming, "ming_xiu_du")) + QStringLiteral("度  ")
               + textAt(liming, "ming_gong") + textAt(liming, "ming_gong_zhu")
               + QStringLiteral("宫") + _deg2(ChartReader::member(liming, "ming_du"))
               + QStringLiteral("度");
    out << QStringLiteral("身度:") + textAt(liming, "shen_xiu") + textAt(liming, "shen_zhu")
               + _deg2(ChartReader::member(liming, "shen_xiu_du")) + QStringLiteral("度  ")
               + textAt(liming, "shen_gong") + textAt(liming, "shen_gong_zhu")
               + QStringLiteral("宫") + _deg2(ChartReader::member(liming, "shen_du"))
               + QStringLiteral("度");
    out << QStringLiteral("命度主：") + textAt(liming, "ming_zhu") + QStringLiteral(" 命宫主：")
               + textAt(liming, "ming_gong_zhu");
    out << QStringLiteral("身度主：") + textAt(liming, "shen_zhu") + QStringLiteral(" 身宫主：")
               + textAt(liming, "shen_gong_zhu");
    out << QString();

    section(out, QStringLiteral("三、本命十一曜星体位置"));
    out << _planetLines(ChartReader::member(chart, "planets"));
    out << QString();

    section(out, QStringLiteral("四、本命十二宫"));
    // The same writer serves the flow year, which hands it derived palaces, so a change to the
    // palace layout shows in both parts.
    out << _palaceLines(_natalPalaces(chart));
    out << QString();

    section(out, QStringLiteral("五、本命化曜"));
    // The natal map of transformed stars sits inside the `shensha` block, while the flow year has
    // a key of its own for it.
    out << _huayaoLines(ChartReader::member(shensha, "huayao"));
    out << QString();

    section(out, QStringLiteral("六、本命守照关系"));
    // Both values are printed by their text form, unlike the lists of the `tongluo` block below,
    // and "无" stands in when the key is absent.
    out << QStringLiteral("命度守照：") + textOrNone(shouzhao, "mingdu");
    out << QStringLiteral("身度守照：") + textOrNone(shouzhao, "shendu");
    out << QStringLiteral("各星守照关系：");
    // These relations keep their colon and are indented by two blanks; those of the next section
    // are rewritten by pairLine.
    for (const QString &line : _relationLines(ChartReader::member(shouzhao, "relations")))
        out << QStringLiteral("  ") + line;
    out << QString();

    section(out, QStringLiteral("七、本命同络、同经关系"));
    out << QStringLiteral("【同络关系】");
    out << QStringLiteral("  命度同络：") + _joinOrNone(ChartReader::member(tongluo, "mingdu"));
    out << QStringLiteral("  身度同络：") + _joinOrNone(ChartReader::member(tongluo, "shendu"));
    out << QStringLiteral("  各星同络：");
    for (const QString &line : _relationLines(ChartReader::member(tongluo, "relations")))
        out << pairLine(line);
    out << QStringLiteral("【同经关系】");
    out << QStringLiteral("  各星同经：");
    for (const QString &line : _relationLines(ChartReader::member(tongjing, "relations")))
        out << pairLine(line);
    out << QString();

    section(out, QStringLiteral("八、恩难仇用"));
    out << _enNanYongBlock(QStringLiteral("命宫恩难用"),
                           ChartReader::member(enNanYong, "ming_gong_en_nan_yong"));
    out << _enNanYongBlock(QStringLiteral("命度恩难用"),
                           ChartReader::member(enNanYong, "ming_du_en_nan_yong"));
    out << QString();
}

// Appends the flow-year title and its eight sections. Sections one to six read `liunian`, the
// third with the natal palaces of `chart` as its base; seven and eight read `chart` alone.
void liunianPart(QStringList &out, const Json &chart, const Json &liunian)
{
    const Json &basic = ChartReader::map(liunian, "liunian_basic");
    const Json &bazi = ChartReader::map(liunian, "liunian_bazi");
    const Json &shouzhao = ChartReader::map(liunian, "liunian_shouzhao");
    const Json &tongluo = ChartReader::map(liunian, "liunian_tongluo");
    const Json &tongjing = ChartReader::map(liunian, "liunian_tongjing");
    const Json &xiaoxian = ChartReader::map(liunian, "liunian_xiaoxian");

    out << ruleA();
    // The title's year is the first four characters of the solar date, which therefore has to
    // begin with the year: 2025-03-01 gives 2025.
    out << QStringLiteral("流年盘：") + _slice4(textAt(basic, "solar_date")) + QStringLiteral("年（")
               + textAt(basic, "tai_sui") + QStringLiteral("年）");
    out << ruleA();

    section(out, QStringLiteral("一、流年基本信息"));
    out << QStringLiteral("流年：") + textAt(basic, "solar_date");
    out << QStringLiteral("太岁：") + textAt(basic, "tai_sui");
    out << QStringLiteral("流年农历：") + textAt(basic, "lunar_display");
    const Json &nian = ChartReader::member(bazi, "nian");
    // The brackets are written even when the nayin is empty, whereas _pillar leaves them out in
    // that case.
    out << QStringLiteral("流年四柱：年柱 ") + textAt(nian, "gan") + textAt(nian, "zhi")
               + QStringLiteral("（") + textAt(nian, "nayin") + QStringLiteral("）") + ideographicSpace
               + QStringLiteral("月支：") + textAt(bazi, "yue_zhi");
    out << QString();

    section(out, QStringLiteral("二、流年十一曜星体位置"));
    out << _planetLines(ChartReader::member(liunian, "liunian_planets"));
    out << QString();
    // The boolean is written as it comes (true / false), not as the card's 是 / 否.
    out << QStringLiteral("流年小限：") + textAt(xiaoxian, "gong") + QStringLiteral("宫（")
               + textAt(xiaoxian, "renshi") + QStringLiteral("）") + ideographicSpace
               + QStringLiteral("虚岁：") + ageText(xiaoxian) + ideographicSpace
               + QStringLiteral("已过生日：") + textAt(xiaoxian, "birthday_passed");
    out << QString();
    out << QStringLiteral("流年月限：");
    for (const Json &month : ChartReader::list(liunian, "liunian_yuexian")) {
        if (!month.is_object())
            continue;
        out << QStringLiteral("  ") + textAt(month, "month") + QStringLiteral("月：")
                   + textAt(month, "gong") + QStringLiteral("宫（") + textAt(month, "renshi")
                   + QStringLiteral("）");
    }
    out << QString();

    section(out, QStringLiteral("三、流年十二宫"));
    // The pointer is never null here, so the palaces take their stars, stage word and shensha from
    // the flow-year map.
    out << _palaceLines(_derivedLiunianPalaces(chart, &liunian));
    out << QString();

    section(out, QStringLiteral("四、流年化曜"));
    out << _huayaoLines(ChartReader::member(liunian, "liunian_combined_huayao"));
    out << QString();

    section(out, QStringLiteral("五、流年守照关系"));
    out << QStringLiteral("命度流年守照：") + textOrNone(shouzhao, "mingdu");
    out << QStringLiteral("身度流年守照：") + textOrNone(shouzhao, "shendu");
    out << QStringLiteral("流年各星守照关系：");
    for (const QString &line : _relationLines(ChartReader::member(shouzhao, "relations")))
        out << QStringLiteral("  ") + line;
    out << QString();

    section(out, QStringLiteral("六、流年同络、同经关系"));
    out << QStringLiteral("【流年同络关系】");
    out << QStringLiteral("  命度同络：") + _joinOrNone(ChartReader::member(tongluo, "mingdu"));
    out << QStringLiteral("  身度同络：") + _joinOrNone(ChartReader::member(tongluo, "shendu"));
    out << QStringLiteral("  各星同络：");
    for (const QString &line : _relationLines(ChartReader::member(tongluo, "relations")))
        out << pairLine(line);
    out << QStringLiteral("【流年同经关系】");
    out << QStringLiteral("  各星同经：");
    for (const QString &line : _relationLines(ChartReader::member(tongjing, "relations")))
        out << pairLine(line);
    out << QString();

    // The natal block: the merged map's dongwei is the flow year's view of the same periods.
    const Json &dongwei = ChartReader::map(chart, "dongwei");
    section(out, QStringLiteral("七、洞微大限"));
    // An empty block gets one note line instead of a row of labels without values.
    if (dongwei.empty()) {
        out << QStringLiteral("（无洞微大限数据）");
    } else {
        const Json &current = ChartReader::map(dongwei, "current");
        const Json &chandu = ChartReader::map(current, "chandu");
        out << QStringLiteral("出限年龄：") + textAt(dongwei, "chuxian_age") + QStringLiteral("岁（")
                   + textAt(dongwei, "chuxian_year") + QStringLiteral("年）");
        // The palace degree is given with two decimals and the lodge degree below with three:
        // 12.3456 would read 12.35 here and 12.346 there.
        out << QStringLiteral("当前大限：") + textAt(current, "renshi") + QStringLiteral("宫（")
                   + textAt(current, "gong") + QStringLiteral("宫）") + ideographicSpace
                   + QStringLiteral("度数：") + _fmtDeg(ChartReader::member(current, "gong_degree"))
                   + QStringLiteral("度");
        out << QStringLiteral("  宿：") + textAt(current, "xiu") + QStringLiteral(" ")
                   + _fmtDeg3(ChartReader::member(current, "xiu_degree"))
                   + QStringLiteral("度  度主：") + textAt(current, "duzhu");
        out << QStringLiteral("  年龄：") + textAt(current, "age") + QStringLiteral("岁");
        // This line alone depends on `chandu`; the rest of the current period is written without
        // it.
        if (!chandu.empty()) {
            out << QStringLiteral("  躔度星：") + textAt(chandu, "xingxing") + ideographicSpace
                       + QStringLiteral("同宿星：") + _joinOrNone(ChartReader::member(chandu, "stars"));
        }
    }
    out << QString();

    section(out, QStringLiteral("八、小限"));
    for (const Json &item : ChartReader::list(chart, "xiaoxian")) {
        if (!item.is_object())
            continue;
        QString line = QStringLiteral("  ") + textAt(item, "liunian") + QStringLiteral("年");
        // The month is optional, so the line is built in steps: 2025年3月（36岁）： with it, 2025年（36岁）：
        // without it.
        if (ChartReader::has(item, "jiaotuo_month"))
            line += textAt(item, "jiaotuo_month") + QStringLiteral("月");
        line += QStringLiteral("（") + ageText(item) + QStringLiteral("岁）：") + textAt(item, "gong")
                + QStringLiteral("宫（") + textAt(item, "renshi") + QStringLiteral("）")
                + ideographicSpace + QStringLiteral("流年干支：") + textAt(item, "liunian_ganzhi");
        out << line;
    }
    out << QString();
}

} // namespace

// With a null `liunian` the foot follows the natal sections directly. The chart goes to
// liunianPart as well, because its palaces, dongwei and yearly limits need the natal data.
QString buildPlainTextReport(const Json &chart, const Json *liunian, const Json &birth)
{
    QStringList out;
    out << ruleA() << QStringLiteral("七政四余星盘解读参考提示词 · 排盘数据") << ruleA() << QString();
    natalPart(out, chart, birth);
    if (liunian)
        liunianPart(out, chart, *liunian);
    out << ruleA() << QStringLiteral("以上为完整排盘数据，由琼枢手记生成，仅供参考。") << ruleA();
    // The palace entries already hold line feeds, so the text has more lines than the list has
    // entries.
    return out.join(QLatin1Char('\n'));
}

} // namespace VudezidReport
