/*
 * Paints the chart's background through two entry points: drawStaticFrame() for circles, spokes,
 * degree ticks, the lodge ring and the inner palace labels, and drawBase() for the age band with
 * its years and the text blocks in the two right-hand corners. Both take the chart data from the
 * paint context and keep nothing between calls. Radii are fractions of the chart radius R, and
 * angles come from the context's geometry. Outside natal mode the inner spokes end sooner, the
 * inner labels lose one row, and missing age data is taken from the natal chart.
 */
#include "starchart/star_chart_base_layer.h"

#include "chart/chart_reader.h"
#include "starchart/star_chart_blocks.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_lodges.h"
#include "starchart/star_chart_primitives.h"

#include <QPainter>
#include <QPainterPath>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace StarChart;
namespace CR = ChartReader;

namespace {

// The texts are UTF-8 bytes and need QString::fromUtf8() before drawing. The position in the table
// is the branch index: 午 is 6 and gives 日 and 离.
struct PalaceLabel
{
    const char *lord;
    const char *trigram;
};

// Lord and trigram of each branch, in branch order 子 … 亥.
constexpr PalaceLabel palaceLabels[12] = {
    {"土", "坎"}, {"土", "艮"}, {"木", "艮"}, {"火", "震"}, {"金", "巽"}, {"水", "巽"},
    {"日", "离"}, {"月", "坤"}, {"水", "坤"}, {"金", "兑"}, {"火", "乾"}, {"木", "乾"},
};

// Fixed notation keeps both decimals, so 3 becomes "3.00" and 3.456 becomes "3.46".
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// The birth year written at palace boundaries the dongwei list leaves out.
int birthYearOf(const Json &basic)
{
    // Only the first four characters count: a text starting with "1987" gives 1987. A shorter
    // text, or one whose start is not a number, gives 2000.
    const QString date = CR::text(basic, "solar_date");
    if (date.size() < 4)
        return 2000;
    bool ok = false;
    const int year = date.left(4).toInt(&ok);
    return ok ? year : 2000;
}

// Radius and text size are used both to test whether labels collide and to draw them; separate
// values would make the test wrong.
constexpr double ageRadius = 0.881;
constexpr double ageTextSize = 11;

// One candidate label: `text` is what gets drawn, `age` only decides its priority, and `width` is
// the measured text width that the spacing test needs.
struct AgeLabel
{
    double angle = 0; // radians
    QString text;
    qint64 age = 0;
    double width = 0;
};

// The age labels that can be read where the ring crowds them: decades first, then the fives,
// then the even ages, then the rest, each kept only where it stays clear of those already kept.
// `radius` is where their middles run, in canvas units.
QList<AgeLabel> readableAges(const QList<AgeLabel> &ages, double radius)
{
    constexpr double gap = 2;
    // Lower rank wins: 30 gives 0, 25 gives 1, 24 gives 2 and 23 gives 3.
    const auto rank = [](qint64 age) { return age % 10 == 0 ? 0 : age % 5 == 0 ? 1 : age % 2 == 0 ? 2 : 3; };
    QList<qsizetype> order(ages.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted and the input stays as it is. The stable sort keeps ring order within a
    // rank, so of two equally ranked neighbours the earlier one is placed first.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return rank(ages[a].age) < rank(ages[b].age); });
    const auto clear = [&](const AgeLabel &a, const AgeLabel &b) {
        // Brings the difference into -π to π, so labels on either side of the zero angle count as
        // neighbours: 0.05 and 6.25 are about 0.08 apart, not 6.2.
        const double turn = std::remainder(a.angle - b.angle, 2 * M_PI);
        // Compares arc length with half of both widths plus the gap. Widths 12 and 14 need 15
        // units, which at radius 400 is 0.0375 radians.
        return std::abs(turn) * radius >= (a.width + b.width) / 2 + gap;
    };
    QList<AgeLabel> kept;
    for (const qsizetype i : order) {
        if (std::all_of(kept.cbegin(), kept.cend(), [&](const AgeLabel &k) { return clear(ages[i], k); }))
            kept.append(ages[i]);
    }
    // The result is in order of priority, not in ring order.
    return kept;
}

// Ticks run inwards from 0.474 R and outwards from 0.401 R, so both sets point into the lodge ring
// between those circles. They are gathered by pen and drawn in two calls. The thin set is the
// larger, 288 degrees times two circles or 576 lines, and fits the arrays' inline room of 600.
void drawTicks(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    QVarLengthArray<QLineF, 600> heavy;
    QVarLengthArray<QLineF, 600> thin;
    const double R = c.g.R;
    const double inner = 0.474 * R;
    const double outer = 0.401 * R;
    for (int i = 0; i < 360; ++i) {
        const bool fifth = i % 5 == 0;
        const double length = (fifth ? 0.012 : 0.006) * R;
        const double cs = c.tickCos[i];
        const double sn = c.tickSin[i];
        auto at = [&](double r) { return QPointF(c.g.cx + r * cs, c.g.cy + r * sn); };
        auto &lines = fifth ? heavy : thin;
        lines.append(QLineF(at(inner), at(inner - length)));
        lines.append(QLineF(at(outer), at(outer + length)));
    }
    canvas.setStroke(c.theme->lineHeavy, 0.5);
    canvas.rc().drawLines(heavy.constData(), int(heavy.size()));
    canvas.setStroke(c.theme->lineThin, 0.5);
    canvas.rc().drawLines(thin.constData(), int(thin.size()));
}

void drawDongweiBand(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const Json &chart = *c.chart;
    const Json *dongwei = &CR::map(chart, "dongwei");
    // Outside natal mode a chart without its own dongwei object borrows the natal chart's; with no
    // natal chart either, the lookup stays on the chart itself.
    if (!c.natalMode && !CR::member(chart, "dongwei").is_object())
        dongwei = &CR::map(c.natalChart ? *c.natalChart : chart, "dongwei");

    // These pointers refer into the chart's JSON, which must stay unchanged while the band is
    // drawn. Entries that are not objects are dropped first, so that the pairing of neighbours
    // below sees usable lines only.
    QList<const Json *> lines;
    for (const Json &line : CR::list(*dongwei, "year_lines")) {
        if (line.is_object())
            lines.append(&line);
    }
    // Without lines the whole band is left out, the boundary years included.
    if (lines.isEmpty())
        return;

    for (const Json *line : lines) {
        const double z = CR::number(*line, "zodiac_lon");
        const bool major = CR::integer(*line, "age") % 5 == 0;
        canvas.rl(shenshaOuter, heavyCircle, c.g.lac(z),
                  major ? c.theme->dongweiLineMajor : c.theme->dongweiLineMinor,
                  major ? 0.7 : 0.5);
    }
    QList<AgeLabel> ages;
    // Each label sits midway between its line and the next one, so the last line only closes the
    // final gap and gets no label.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const double z1 = CR::number(*lines[i], "zodiac_lon");
        double z2 = CR::number(*lines[i + 1], "zodiac_lon");
        // Undoes the wrap at 360 before averaging: 350 and 10 become 350 and 370, with the middle
        // at 360 instead of 180.
        if (z2 < z1)
            z2 += 360;
        const QString text = CR::text(*lines[i], "age");
        const double width = canvas._tp(text, c.theme->textMuted, ageTextSize, 400).width();
        ages.append({c.g.lac((z1 + z2) / 2), text, CR::integer(*lines[i], "age"), width});
    }
    for (const AgeLabel &age : readableAges(ages, ageRadius * c.g.R))
        canvas.rt(age.angle, ageRadius, age.text, ageTextSize, 400, c.theme->textMuted);

    // The birth year comes from the natal chart whenever there is one, even if the dongwei list
    // was the chart's own.
    const Json &basic = c.natalMode ? CR::map(chart, "basic")
                                    : CR::map(c.natalChart ? *c.natalChart : chart, "basic");
    const QString birthYear = QString::number(birthYearOf(basic));
    const Json &years = CR::list(*dongwei, "boundary_years");
    // The fallback works per boundary: a list of ten years fills boundaries 0 to 9, and the last
    // two show the birth year.
    for (int i = 0; i < 12; ++i) {
        const QString text = qsizetype(years.size()) > i ? JsonText::textOf(years[size_t(i)])
                                                         : birthYear;
        canvas.rt(c.g.gb(i), StarChartBlocks::yearLabelRadius, text, StarChartBlocks::yearLabelSize, 500,
                  c.theme->textSecondary);
    }
}

void drawLodgeRing(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const QList<StarChartLodges::Row> rows = StarChartLodges::rows(*c.lodgeTable);
    if (rows.isEmpty())
        return;
    canvas.setStroke(c.theme->xiuRing, 0.5);
    canvas.strokeCircle(0.401);

    const ColourMap &starColors = c.in->starColors;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double s = rows[i].start;
        // The last lodge ends where the first begins. Going from 355 to 8, the end becomes 368 and
        // the name is centred at 361.5. A single row has equal start and end and so spans the full
        // circle.
        double n = rows[(i + 1) % rows.size()].start;
        if (n <= s)
            n += 360;
        const QString &name = rows[i].name;

        if (starColors) {
            const QString planet = StarChartLodges::planetOf(name);
            const auto colour = starColors->constFind(planet);
            const double sweep = c.g.la(n) - c.g.la(s);
            // The sector is filled only if the lodge has a planet, the map holds a valid colour
            // for it and the sweep is not practically zero. Filling comes before the boundary line
            // and the name, which would otherwise be covered.
            if (!planet.isEmpty() && colour != starColors->constEnd() && colour->isValid()
                && std::abs(sweep) > 0.001) {
                canvas.rc().fillPath(canvas.annularSector(0.411, 0.464, c.g.la(s), sweep), *colour);
            }
        }
        canvas.rl(0.40976, 0.46524, c.g.la(s), c.theme->lineThin, 0.5);
        canvas.radialStack(c.g.la((s + n) / 2), 0.4375, name, 18, 400, c.theme->textMuted);
    }
}

void drawInnerLabels(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    for (int i = 0; i < 12; ++i) {
        const QString branch = c.g.gz(i);
        const int index = branchIndex(branch);
        // An unknown branch has a negative index; its lord and trigram stay blank while the branch
        // text is still drawn.
        const QString lord = index >= 0 ? QString::fromUtf8(palaceLabels[index].lord) : QString();
        const QString trigram = index >= 0 ? QString::fromUtf8(palaceLabels[index].trigram)
                                           : QString();
        const double angle = c.g.gc(i);
        // Natal mode has room for three labels. Otherwise the trigram is left out and the other
        // two move inwards, inside the circle that drawStaticFrame() adds at 0.22.
        if (c.natalMode) {
            canvas.rh(angle, 0.1665, lord, 18, 400, c.theme->textMuted);
            canvas.rh(angle, 0.2065, branch, 18, 500, c.theme->textStrong);
            canvas.rh(angle, 0.2465, trigram, 18, 400, c.theme->textMuted);
        } else {
            canvas.rh(angle, 0.14, lord, 18, 400, c.theme->textMuted);
            canvas.rh(angle, 0.20, branch, 18, 500, c.theme->textStrong);
        }
    }
}

void drawTopRightBlock(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const PainterTheme &t = *c.theme;
    const double h = StarChartCanvas::_rh();
    const double cellX = c.frameRight - c.cornerColumnWidth;
    const double cellW = c.cornerColumnWidth;
    // `y` is a running cursor: each row is drawn at it and then moves it down, so the order of the
    // statements is the layout.
    double y = c.frameTop - 10;

    const Json &liming = *c.liming;
    const auto line = [&](const char *label, const char *xiu, const char *xiuDu, const char *gong,
                          const char *du) {
        return QString::fromUtf8(label) + CR::text(liming, xiu)
            + twoDecimals(CR::number(liming, xiuDu)) + QStringLiteral("  ")
            + CR::text(liming, gong) + twoDecimals(CR::number(liming, du));
    };
    canvas._cellR(line("立命：", "ming_xiu", "ming_xiu_du", "ming_gong", "ming_du"), cellX, cellW,
                  y, t.textSecondary, 18);
    y += h;
    canvas._cellR(line("安身：", "shen_xiu", "shen_xiu_du", "shen_gong", "shen_du"), cellX, cellW,
                  y, t.textSecondary, 18);
    y += h + 4;

    // Columns count from the right edge: cells are 20 wide with a 1.5 gap, so column 0 starts 20
    // left of the frame edge, column 1 at 41.5 and column 3 at 84.5. The headings therefore read
    // from right to left.
    const auto columnX = [&](int k) { return c.frameRight - 21.5 * k - 20; };
    const QString headings[4] = {QStringLiteral("用"), QStringLiteral("恩"), QStringLiteral("仇"),
                                 QStringLiteral("难")};
    for (int k = 0; k < 4; ++k)
        canvas._cellR(headings[k], columnX(k), 20, y, t.textMuted, 15);
    y += h;

    const Json &enNan = CR::map(*c.chart, {"en_nan_yong", CR::Alt::enNanYong});
    const Json &degreeGroup = CR::map(enNan, {"ming_du", "ming_du_en_nan_yong"});
    const Json &palaceGroup = CR::map(enNan, {"ming_gong", "ming_gong_en_nan_yong"});

    // Item positions mean 0 恩, 1 难, 2 仇, 3 用; the columns read 用 恩 仇 难.
    static constexpr int itemOfColumn[4] = {3, 0, 2, 1};
    // Draws one labelled pair of rows and advances the shared `y`, so the second call lands below
    // the first. An empty row1 puts dashes in both rows, whatever row2 holds; a list that is
    // merely too short leaves blank cells, because value() returns an empty string past the end.
    const auto ren = [&](const QString &label, const Json &group) {
        const QStringList row1 = CR::texts(group, "row1");
        const QStringList row2 = CR::texts(group, "row2");
        canvas._cellR(label, columnX(3) - 20, 20, y, t.textMuted, 15);
        if (row1.isEmpty()) {
            for (int k = 0; k < 4; ++k)
                canvas._cellR(QStringLiteral("-"), columnX(k), 20, y, t.lineHeavy, 15);
            y += h;
            for (int k = 0; k < 4; ++k)
                canvas._cellR(QStringLiteral("-"), columnX(k), 20, y, t.lineHeavy, 15);
        } else {
            for (int k = 0; k < 4; ++k)
                canvas._cellR(row1.value(itemOfColumn[k]), columnX(k), 20, y, t.textMuted, 15);
            y += h;
            for (int k = 0; k < 4; ++k)
                canvas._cellR(row2.value(itemOfColumn[k]), columnX(k), 20, y, t.textSecondary, 15);
        }
        y += h + 2;
    };
    ren(QStringLiteral("度："), degreeGroup);
    ren(QStringLiteral("宫："), palaceGroup);
}

void drawBottomRightBlock(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const Json &block = CR::map(*c.chart, "bottom_right");
    // A null member shows as dashes. Longitude and latitude bypass this helper and print whatever
    // text they have.
    const auto orDashes = [&](const char *key) {
        return CR::member(block, key).is_null() ? QStringLiteral("--:--") : CR::text(block, key);
    };
    const QString rows[8] = {
        orDashes("day_night"),
        c.in->useTrueSolarTime ? QStringLiteral("真太阳时") : QStringLiteral("平太阳时"),
        QStringLiteral("日出：") + orDashes("sunrise"),
        QStringLiteral("日落：") + orDashes("sunset"),
        QStringLiteral("月出：") + orDashes("moonrise"),
        QStringLiteral("月落：") + orDashes("moonset"),
        QStringLiteral("经度：") + CR::text(block, "longitude") + QStringLiteral("  纬度：")
            + CR::text(block, "latitude"),
        orDashes("location"),
    };
    const double h = StarChartCanvas::_rh();
    for (int r = 0; r < 8; ++r) {
        // The rows are stacked up from the bottom edge: row 0 starts eight row heights above
        // frameBottom + 10 and row 7 one height above it. The 8 here, in the array and in the loop
        // must change together.
        canvas._cellR(rows[r], c.frameRight - c.cornerColumnWidth, c.cornerColumnWidth,
                      c.frameBottom + 10 - 8 * h + r * h, c.theme->textSecondary, 16);
    }
}

} // namespace

namespace StarChartBaseLayer {

void drawStaticFrame(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const PainterTheme &t = *c.theme;
    // The stroke stays in force for the spokes and all plain circles below, until the heavy circle
    // sets its own.
    canvas.setStroke(t.lineThin, 0.5);
    for (int i = 0; i < 12; ++i) {
        const double angle = c.g.gb(i);
        // Each spoke is two pieces with a gap, which keeps it out of the lodge ring. Outside natal
        // mode the inner piece already stops at 0.293, leaving the ring from there to 0.401
        // undivided.
        if (c.natalMode) {
            canvas.strokeLine(c.g.point(centreRing, angle), c.g.point(0.401, angle));
            canvas.strokeLine(c.g.point(shenshaInner, angle), c.g.point(heavyCircle, angle));
        } else {
            canvas.strokeLine(c.g.point(centreRing, angle), c.g.point(0.293, angle));
            canvas.strokeLine(c.g.point(shenshaInner, angle), c.g.point(shenshaOuter, angle));
        }
    }
    if (!c.natalMode)
        canvas.strokeCircle(0.22);
    for (const double radius : {0.293, 0.401, 0.474, shenshaInner, shenshaDivide, shenshaOuter})
        canvas.strokeCircle(radius);
    canvas.setStroke(t.lineHeavy, 1.5);
    canvas.strokeCircle(heavyCircle);
    for (const double radius : {shenshaInner, shenshaDivide, shenshaOuter})
        canvas.drawDashedCircle(radius, t.lineThin, 0.5);
    // Ticks belong to the lodge ring, so both disappear when the table has no rows;
    // drawLodgeRing() makes that check itself.
    if (!StarChartLodges::rows(*c.lodgeTable).isEmpty())
        drawTicks(c, canvas);
    drawLodgeRing(c, canvas);
    drawInnerLabels(c, canvas);
}

// Paints the age band first, so corner text lies on top wherever the two meet.
void drawBase(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    drawDongweiBand(c, canvas);
    StarChartBlocks::drawInCorner(c, canvas, Qt::TopRightCorner, [&] { drawTopRightBlock(c, canvas); });
    StarChartBlocks::drawInCorner(c, canvas, Qt::BottomRightCorner, [&] { drawBottomRightBlock(c, canvas); });
}

} // namespace StarChartBaseLayer
