/*
 * Defines the drop-down rows of the chart settings and translates between their value codes and
 * the fields of ChartOptions. Most rows map straight to a text field through textOption(); 星距, the
 * lodge method and 童限基数 have branches of their own in selectedCode() and applyPick(). Those two
 * functions mirror each other, so a change to how one stores a code must be matched in the other.
 * Nothing here keeps state beyond constant tables built on first use, and the caller passes in the
 * options to read or change.
 */
#include "workspace/settings_options.h"

#include "workspace/chart_options.h"
#include "workspace/input_screen_state.h"

#include <QHash>

namespace SettingsOptions {

namespace {

// Lets the tables below be written with plain UTF-8 literals; the items are taken by value and
// moved into the row.
Row row(const char *label, const char *key, Items items)
{
    return Row{QString::fromUtf8(label), QString::fromUtf8(key), std::move(items)};
}

const Items &eclipticLodges()
{
    static const Items items{
        {"huangdaohuigui", "回归今宿"}, {"huigui_gusu", "回归古宿"}, {"gusu_suicha", "古宿岁差"},
        {"zhengan", "郑案恒星"},        {"lingfan", "七政凌犯盘"},
    };
    return items;
}

// None of these codes occurs in the ecliptic list, so a code selects an entry in one list only.
const Items &equatorialLodges()
{
    static const Items items{
        {"chidao_jinxiu", "回归今宿"},         {"chidao_gusu_suicha", "古宿岁差"},
        {"chidao_zhengan", "郑案今宿"},        {"chidao_zhengan_stellar", "郑案恒星"},
        {"chidao_huigui_gusu", "回归古宿"},    {"guolao", "果老星宗"},
    };
    return items;
}

// The plain text options, which a pick sets to its code.
QString ChartOptions::*textOption(const QString &key)
{
    // Maps a key to a pointer to member, so one lookup serves both reading and writing. A new text
    // option needs an entry here as well as a row in rows(); without it a pick has no effect.
    static const QHash<QString, QString ChartOptions::*> fields{
        {QStringLiteral("nodeArrangement"), &ChartOptions::nodeArrangement},
        {QStringLiteral("nodeCalculation"), &ChartOptions::nodeCalculation},
        {QStringLiteral("apogeeCalculation"), &ChartOptions::apogeeCalculation},
        {QStringLiteral("ziqiCalculation"), &ChartOptions::ziqiCalculation},
        {QStringLiteral("jieqiMethod"), &ChartOptions::jieqiMethod},
        {QStringLiteral("mingGongMethod"), &ChartOptions::mingGongMethod},
        {QStringLiteral("shenGongMethod"), &ChartOptions::shenGongMethod},
        {QStringLiteral("dayNightMethod"), &ChartOptions::dayNightMethod},
        {QStringLiteral("dstAdjust"), &ChartOptions::dstAdjust},
        {QStringLiteral("distinguishZiHour"), &ChartOptions::distinguishZiHour},
        {QStringLiteral("huayaoBadge"), &ChartOptions::huayaoBadge},
        {QStringLiteral("degreeBadge"), &ChartOptions::degreeBadge},
        {QStringLiteral("angleDistanceLines"), &ChartOptions::angleDistanceLines},
        {QStringLiteral("shenshaMeaningSource"), &ChartOptions::shenshaMeaningSource},
        {QStringLiteral("chartOrientation"), &ChartOptions::chartOrientation},
    };
    // An unknown key gives a null member pointer, which tests as false at the callers.
    return fields.value(key, nullptr);
}

} // namespace

const Items &themeItems()
{
    static const Items items{
        {"system", "跟随系统"}, {"dark", "暗夜"}, {"light", "宣纸"}, {"pure", "素白"},
    };
    return items;
}

const QList<Row> &rows()
{
    // Built once and shared, so it cannot follow the current options. The xiuMethod entry
    // therefore keeps the place and key of that row, while lodgeRow() supplies what is shown.
    static const QList<Row> all{
        row("星距", "xingju", {{"huangdao", "黄道"}, {"chidao", "赤道"}}),
        row("黄道盘制", "xiuMethod", eclipticLodges()),
        row("罗计排列", "nodeArrangement", {{"north_south", "计南罗北"}, {"south_north", "计北罗南"}}),
        row("罗睺计算", "nodeCalculation", {{"mean", "平南北交"}, {"fitted", "拟合南北交"}}),
        row("月孛计算", "apogeeCalculation", {{"mean", "平远月点"}, {"fitted", "拟合远月点"}}),
        row("紫炁计算", "ziqiCalculation",
            {{"equatorial_uniform", "紫气赤道匀速"}, {"ecliptic_projection", "黄道投影赤道"}}),
        row("节气计算", "jieqiMethod", {{"true", "定气"}, {"mean", "平气"}}),
        row("命宫起法", "mingGongMethod",
            {{"sun_to_mao", "太阳起生时顺数至卯"},
             {"sun_to_sunrise", "太阳起生时顺数至日出"},
             {"horizon_rising", "地平上升宫"},
             {"rising_with_sun", "上升与日同络"}}),
        row("身宫起法", "shenGongMethod",
            {{"moon_is_shen", "太阴为身"},
             {"moon_to_you", "太阴起生时逆数至酉"},
             {"moon_to_moonrise", "太阴起生时逆数至月出"},
             {"moon_to_sunset", "太阴起生时逆数至日落"}}),
        row("昼夜设置", "dayNightMethod",
            {{"sunrise_sunset", "日出没时间"},
             {"sunrise_sunset_shichen", "日出没时辰"},
             {"mao_day_you_night", "卯昼酉夜"}}),
        row("换算夏令时", "dstAdjust", {{"off", "关"}, {"on", "开"}}),
        row("区分早晚子时", "distinguishZiHour", {{"off", "关"}, {"on", "开"}}),
        row("化曜角标", "huayaoBadge", {{"guolao", "果老化曜"}, {"qiongshu", "琼枢化曜"}, {"none", "不显示"}}),
        row("度数角标", "degreeBadge", {{"show", "显示"}, {"none", "不显示"}}),
        row("角距线", "angleDistanceLines", {{"enable", "启用"}, {"disable", "停用"}}),
        row("澹岩七政专用", "shenshaMeaningSource", {{"default", "关"}, {"danyan", "开"}}),
        row("星盘朝向", "chartOrientation", {{"wuwei", "午未左右"}, {"zinan", "子午南北"}}),
    };
    return all;
}

const Row &childLimitRow()
{
    static const Row limit = row("童限基数", "childLimit", {{"10", "10岁"}, {"9", "9岁"}});
    return limit;
}

// 星距 is not stored; it is worked out from the lodge method each time, so the two cannot disagree.
QString xingju(const ChartOptions &options)
{
    return InputScreenState::coordSystemFor(options.xiuMethod);
}

Row lodgeRow(const ChartOptions &options)
{
    if (xingju(options) == QLatin1String("chidao"))
        return row("赤道盘制", "xiuMethod", equatorialLodges());
    return row("黄道盘制", "xiuMethod", eclipticLodges());
}

QString selectedCode(const ChartOptions &o, const QString &key)
{
    // The check for a disabled row comes first, so a badge setting stays stored but is not shown
    // as selected.
    if (!isEnabled(o, key))
        return {};
    if (key == QLatin1String("xingju"))
        return xingju(o);
    // Undoes the special storage in applyPick(): a lingfan chart has `kaixi` as its lodge method,
    // a code that is in neither list, so the row's own code is returned instead.
    if (key == QLatin1String("xiuMethod"))
        return o.isLingfan() ? QStringLiteral("lingfan") : o.xiuMethod;
    if (key == QLatin1String("childLimit"))
        return QString::number(o.childLimit);
    if (QString ChartOptions::*field = textOption(key))
        return o.*field;
    return {};
}

bool isEnabled(const ChartOptions &o, const QString &key)
{
    // Every key other than the two badges is enabled whatever the chart.
    const bool badge = key == QLatin1String("huayaoBadge") || key == QLatin1String("degreeBadge");
    return !(badge && o.isLingfan());
}

bool applyPick(ChartOptions &o, const QString &key, const QString &code)
{
    // Changing 星距 picks the first method of the other list, 回归今宿, because the old method does not
    // occur there.
    if (key == QLatin1String("xingju")) {
        o.xiuMethod = code == QLatin1String("chidao") ? QStringLiteral("chidao_jinxiu")
                                                       : QStringLiteral("huangdaohuigui");
        o.chartType = QStringLiteral("tropical");
        return false;
    }
    if (key == QLatin1String("xiuMethod")) {
        // This entry is a chart type and not just a lodge method, so both fields are set, and true
        // tells the caller to leave the flow-year mode.
        if (code == QLatin1String("lingfan")) {
            o.xiuMethod = QStringLiteral("kaixi");
            o.chartType = QStringLiteral("lingfan");
            return true;
        }
        // Both fields are written on each pick, so choosing another method also ends a lingfan
        // chart. `zhengan` gives a sidereal chart, every other code here a tropical one.
        o.xiuMethod = code;
        o.chartType = code == QLatin1String("zhengan") ? QStringLiteral("sidereal")
                                                        : QStringLiteral("tropical");
        return false;
    }
    if (key == QLatin1String("childLimit")) {
        bool ok = false;
        const int limit = code.toInt(&ok);
        // Text that is not a number falls back to 9; the codes offered by childLimitRow() are 10
        // and 9.
        o.childLimit = ok ? limit : 9;
        return false;
    }
    // Assigns the code as it is, without checking it against the row's items; an unknown key
    // changes nothing.
    if (QString ChartOptions::*field = textOption(key))
        o.*field = code;
    return false;
}

} // namespace SettingsOptions
