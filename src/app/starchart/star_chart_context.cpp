/*
 * Turns the inputs of one paint into the values its layers share: geometry, font sizes, shensha
 * lists, badges, top stars and frame edges. StarChartPaintContext::make builds them in order,
 * since later values rest on the geometry, the work map and the dongwei block chosen before them.
 * The context mostly holds plain pointers into the inputs and their charts, so these must outlive
 * it and stay unchanged while it is in use. Without a chart or a usable geometry there is no
 * context, and the caller has nothing to draw with.
 */
#include "starchart/star_chart_context.h"

#include "chart/chart_reader.h"
#include "utils/clock.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace CR = ChartReader;

namespace {

// Transformed-star name → badge character, per huayao table.
const QHash<QString, QString> &guolaoAbbreviations()
{
    // Each badge is the second character of its name, as the first is 天 throughout and would tell
    // nothing apart.
    static const QHash<QString, QString> table = {
        {QStringLiteral("天禄"), QStringLiteral("禄")}, {QStringLiteral("天暗"), QStringLiteral("暗")},
        {QStringLiteral("天福"), QStringLiteral("福")}, {QStringLiteral("天耗"), QStringLiteral("耗")},
        {QStringLiteral("天荫"), QStringLiteral("荫")}, {QStringLiteral("天贵"), QStringLiteral("贵")},
        {QStringLiteral("天刑"), QStringLiteral("刑")}, {QStringLiteral("天印"), QStringLiteral("印")},
        {QStringLiteral("天囚"), QStringLiteral("囚")}, {QStringLiteral("天权"), QStringLiteral("权")},
    };
    return table;
}

const QHash<QString, QString> &qiongshuAbbreviations()
{
    // 偏财 shortens to 才 and 正财 to 财, which keeps the two apart on a one-character badge.
    static const QHash<QString, QString> table = {
        {QStringLiteral("比肩"), QStringLiteral("比")}, {QStringLiteral("劫财"), QStringLiteral("劫")},
        {QStringLiteral("食神"), QStringLiteral("食")}, {QStringLiteral("伤官"), QStringLiteral("伤")},
        {QStringLiteral("偏财"), QStringLiteral("才")}, {QStringLiteral("正财"), QStringLiteral("财")},
        {QStringLiteral("七杀"), QStringLiteral("杀")}, {QStringLiteral("琼枢"), QStringLiteral("官")},
        {QStringLiteral("枭神"), QStringLiteral("枭")}, {QStringLiteral("印绶"), QStringLiteral("印")},
    };
    return table;
}

// Turns the table round: the source maps a star to its planet, the result maps the planet's short
// name to the star's badge, so 天禄 pointing at a planet gives that planet 禄. If two stars name the
// same planet, the one read later replaces the other. A star missing from the abbreviations is
// shown by its full name.
QHash<QString, QString> huayaoBadges(const Json &source, bool guolao)
{
    const QHash<QString, QString> &abbreviations = guolao ? guolaoAbbreviations()
                                                          : qiongshuAbbreviations();
    QHash<QString, QString> badges;
    for (const auto &[key, value] : CR::asMap(source).items()) {
        const QString star = QString::fromStdString(key);
        const QString planet = StarChartPainter::_sh(JsonText::textOf(value));
        badges.insert(planet, abbreviations.value(star, star));
    }
    return badges;
}

} // namespace

QString StarChartPaintContext::xiuMethodName(const QString &code)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("huangdaohuigui"), QStringLiteral("黄道回归今宿")},
        {QStringLiteral("zhengan"), QStringLiteral("郑案恒星")},
        {QStringLiteral("legacy"), QStringLiteral("古法恒星制")},
        {QStringLiteral("kaixi"), QStringLiteral("七政凌犯盘")},
        {QStringLiteral("huigui_gusu"), QStringLiteral("黄道回归古宿")},
        {QStringLiteral("gusu_suicha"), QStringLiteral("黄道古宿岁差")},
        {QStringLiteral("chidao_jinxiu"), QStringLiteral("赤道回归今宿")},
        {QStringLiteral("chidao_gusu_suicha"), QStringLiteral("赤道古宿岁差")},
        {QStringLiteral("chidao_zhengan"), QStringLiteral("赤道郑案今宿")},
        {QStringLiteral("chidao_zhengan_stellar"), QStringLiteral("赤道郑案恒星")},
        {QStringLiteral("chidao_huigui_gusu"), QStringLiteral("赤道回归古宿")},
        {QStringLiteral("guolao"), QStringLiteral("赤道果老星宗")},
    };
    return names.value(code);
}

QStringList StarChartPaintContext::dingxingNames(const Json &list)
{
    QStringList names;
    // The marks come off first, so that _sh is given the bare name to shorten.
    for (const QString &item : CR::asTexts(list))
        names.append(StarChartPainter::_sh(StarChartPainter::_stripMingAn(item)));
    return names;
}

std::optional<StarChartPaintContext> StarChartPaintContext::make(
    const StarChartPainterInputs &inputs, QSizeF size)
{
    // Static because the context may keep a pointer to it after make returns. Its address also
    // marks below that no dongwei block has been chosen yet.
    static const Json emptyMap = Json::object();
    if (!inputs.chart)
        return std::nullopt;

    StarChartPaintContext c;
    c.in = &inputs;
    c.theme = inputs.painterTheme ? inputs.painterTheme : &lightPainterTheme;
    c.chart = inputs.chart.get();
    c.natalChart = inputs.natalChart.get();
    c.liunianChart = inputs.liunianChart.get();
    c.natalMode = inputs.mode == QLatin1String("natal");

    auto geometry = ChartGeometry::forChart(size, *c.chart, c.natalChart, inputs.mode,
                                            inputs.chartOrientation);
    if (!geometry)
        return std::nullopt;
    c.g = std::move(*geometry);

    // Text shrinks with the chart below a radius of 280, but not under 0.45 of full size. R = 140
    // gives 0.5, so planets are drawn at 9 and badges at 6, rounded from 5.5. Larger charts keep
    // 18 and 11.
    c.fontScale = std::clamp(c.g.R / 280.0, 0.45, 1.0);
    c.textScale = 1.0;
    c.planetFontSize = int(std::lround(18 * c.fontScale));
    c.badgeFontSize = int(std::lround(11 * c.fontScale));

    const Json &chart = *c.chart;
    // The work map follows the mode and may be the natal chart. The ming palace data and the lodge
    // table come from it, while planetList comes from the chart itself.
    c.workMap = &ChartGeometry::workMap(chart, c.natalChart, inputs.mode);
    c.liming = &CR::map(*c.workMap, {"liming", CR::Alt::liming});
    c.planetList = &CR::list(chart, {"planets", CR::Alt::planets});
    c.lodgeTable = &CR::list(*c.workMap, {"xiu_table", CR::Alt::xiuTable});

    c.mingXiu = CR::text(*c.liming, "ming_xiu");
    c.mingXiuDu = CR::number(*c.liming, "ming_xiu_du");
    c.mingZhu = CR::text(*c.liming, "ming_zhu");

    c.natalShenshaByBranch = StarChartPainter::buildSS(
        CR::map(*c.workMap, {"shensha", CR::Alt::shensha}), inputs.enabledNatalShensha);
    c.liunianShenshaByBranch = StarChartPainter::buildSS(CR::map(chart, "liunian_shensha"),
                                                         inputs.enabledLiunianShensha);

    // "none" leaves both maps unset, which differs from a map that is present but empty. Any other
    // value than "guolao" takes the qiongshu table. The natal source lies under "shensha", the
    // liunian one at the top level of the chart.
    if (inputs.huayaoBadge != QLatin1String("none")) {
        const bool guolao = inputs.huayaoBadge == QLatin1String("guolao");
        const Json &natalShensha = CR::map(chart, "shensha");
        c.natalHuayaoBadges = huayaoBadges(
            CR::member(natalShensha, guolao ? "shiyi_huayao" : "qiongshu_huayao"), guolao);
        c.liunianHuayaoBadges = huayaoBadges(
            CR::member(chart, guolao ? "liunian_huayao" : "liunian_qiongshu_huayao"), guolao);
    }

    // A non-empty block of the liunian chart comes first, then the chart's own. An empty object
    // counts as missing here, so it cannot hide the chart's values.
    c.dongweiBlock = &emptyMap;
    if (c.liunianChart) {
        const Json &block = CR::member(*c.liunianChart, "dongwei");
        if (block.is_object() && !block.empty())
            c.dongweiBlock = &block;
    }
    if (c.dongweiBlock == &emptyMap)
        c.dongweiBlock = &CR::map(chart, "dongwei");
    for (const QString &name : dingxingNames(CR::member(*c.dongweiBlock, "natal_dingxing")))
        c.natalDingxing.insert(name);
    for (const QString &name : dingxingNames(CR::member(*c.dongweiBlock, "liunian_dingxing")))
        c.liunianDingxing.insert(name);

    const Json &chartBasic = CR::member(chart, "basic");
    // A chart without a "basic" object is read as if its fields stood at the top level, so later
    // readers need no second case.
    c.chartBasic = chartBasic.is_object() ? &chartBasic : &chart;
    const Json &workBasic = CR::member(*c.workMap, "basic");
    c.workBasic = workBasic.is_object() ? &workBasic : c.workMap;

    const double R = c.g.R;
    // The frame is a square reaching 0.91 R from the centre each way, or 254.8 for R = 280. Its
    // sides cut through the circle but its corners lie about 1.29 R out, which is where the corner
    // blocks find room.
    c.frameTop = c.g.cy - 0.91 * R;
    c.frameBottom = c.g.cy + 0.91 * R;
    c.frameLeft = c.g.cx - 0.91 * R;
    c.frameRight = c.g.cx + 0.91 * R;
    c.cornerColumnWidth = double(std::lround(0.42 * R));

    // A clock given in the inputs replaces the system clock, so the year shown can be fixed from
    // outside.
    const Clock &clock = inputs.clock ? *inputs.clock : Clock::system();
    c.currentYear = clock.now().date().year();
    return c;
}
