/*
 * Turns a chart and a canvas size into the angles, radii and palace slots by which the star chart
 * is drawn and tapped. forChart starts from forCanvas, then sets the ming palace, rotation and
 * longitude anchor on which the angle conversions rest. slotAt goes the other way, from a screen
 * angle to a slot. Once twelve lingfan palaces are read, the slot methods use their boundaries
 * instead of equal 30° palaces.
 */
#include "starchart/star_chart_geometry.h"

#include "chart/chart_reader.h"

#include <cmath>

namespace StarChart {

// std::fmod keeps the sign of the value, so -30 by 360 is lifted to 330.
double positiveMod(double value, double modulus)
{
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

int positiveMod(int value, int modulus)
{
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

const QStringList &branches()
{
    static const QStringList list = {
        QStringLiteral("子"), QStringLiteral("丑"), QStringLiteral("寅"), QStringLiteral("卯"),
        QStringLiteral("辰"), QStringLiteral("巳"), QStringLiteral("午"), QStringLiteral("未"),
        QStringLiteral("申"), QStringLiteral("酉"), QStringLiteral("戌"), QStringLiteral("亥"),
    };
    return list;
}

int branchIndex(const QString &text)
{
    return int(branches().indexOf(text));
}

// With 子 as ming, "zinan" gives -15 - 6 * 30 = -195, so the centre of slot 0 lies at -75 - 195 =
// -270, which is straight down. Otherwise the result is -210, and 未 in slot 7 starts at 210 - 90 -
// 210 = -90, straight up.
double rotationFor(const QString &orientation, int mingIndex)
{
    if (orientation == QLatin1String("zinan"))
        return -15.0 - positiveMod(18 - mingIndex, 12) * 30.0;
    return -positiveMod(19 - mingIndex, 12) * 30.0;
}

} // namespace StarChart

using namespace StarChart;
namespace CR = ChartReader;

const Json &ChartGeometry::workMap(const Json &chart, const Json *natalChart, const QString &mode)
{
    if (mode == QLatin1String("liunian") && natalChart)
        return *natalChart;
    return chart;
}

std::optional<ChartGeometry> ChartGeometry::forChart(QSizeF canvas, const Json &chart,
                                                     const Json *natalChart, const QString &mode,
                                                     const QString &orientation)
{
    const Json &work = workMap(chart, natalChart, mode);
    const Json &liming = CR::map(work, {"liming", CR::Alt::liming});
    const Json &mingGong = CR::member(liming, "ming_gong");
    // A missing ming palace counts as 子; text that is no branch gives no geometry.
    const int mingIndex = mingGong.is_null() ? 0 : branchIndex(CR::asText(mingGong));
    if (mingIndex < 0)
        return std::nullopt;

    ChartGeometry g = forCanvas(canvas);
    g.mingIndex = mingIndex;
    g.rotation = rotationFor(orientation, mingIndex);

    const Json &basic = CR::map(work, "basic");
    g.isZhengan = CR::text(basic, "xiu_method") == QLatin1String("zhengan");
    if (g.isZhengan) {
        const double base = CR::number(basic, "sidereal_base_lon", 0);
        g.anchorLon = base > 0 ? base : 13.79;
    } else {
        g.anchorLon = CR::number(basic, "xu_gong_anchor_lon", 0);
    }
    // la() puts this distance from the anchor at the centre of slot 0. Index 2 gives 8 * 30 + 15 =
    // 255.
    g.mingCentreLon = positiveMod(22 - mingIndex, 12) * 30.0 + 15.0;
    g.isLingfan = CR::text(basic, "chart_type") == QLatin1String("lingfan");

    if (g.isLingfan) {
        // Read from the chart itself, even when the natal chart supplies the rest. Unless there
        // are exactly twelve maps the lists stay empty, which means equal palaces. la() needs
        // rotation, anchorLon and mingCentreLon set by now.
        const Json &items = CR::list(chart, "lingfan_gong");
        bool allMaps = items.size() == 12;
        for (const Json &item : items)
            allMaps = allMaps && item.is_object();
        if (allMaps) {
            for (const Json &item : items) {
                const double head = CR::number(item, "head");
                const double width = CR::number(item, "width");
                g.lingfanStarts.append(g.la(head));
                g.lingfanCentres.append(g.la(head + width / 2));
                g.lingfanBranches.append(CR::text(item, "zhi"));
            }
        }
    }
    return g;
}

ChartGeometry ChartGeometry::forCanvas(QSizeF canvas)
{
    ChartGeometry g;
    g.cx = canvas.width() / 2;
    g.cy = canvas.height() / 2;
    g.R = std::min(g.cx, g.cy) - 10;
    return g;
}

// Longitude is subtracted, so it grows counter-clockwise on screen, while lac() grows clockwise.
double ChartGeometry::la(double lon) const
{
    return radians(285.0 - (lon - anchorLon - mingCentreLon) + rotation);
}

double ChartGeometry::lac(double z) const
{
    return radians(z - (mingIndex * 30.0 + 15.0) + 285.0 + rotation);
}

double ChartGeometry::gb(int i) const
{
    if (usesLingfanPalaces())
        return lingfanStarts[positiveMod(i, 12)];
    return radians(i * 30.0 - 90.0 + rotation);
}

double ChartGeometry::gc(int i) const
{
    if (usesLingfanPalaces())
        return lingfanCentres[positiveMod(i, 12)];
    return radians(i * 30.0 - 75.0 + rotation);
}

QString ChartGeometry::gz(int i) const
{
    if (usesLingfanPalaces())
        return lingfanBranches[positiveMod(i, 12)];
    return branches()[positiveMod(mingIndex + i, 12)];
}

QPointF ChartGeometry::point(double radius, double angle) const
{
    return {cx + radius * R * std::cos(angle), cy + radius * R * std::sin(angle)};
}

double ChartGeometry::radiusFraction(QPointF canvasPoint) const
{
    return std::hypot(canvasPoint.x() - cx, canvasPoint.y() - cy) / R;
}

double ChartGeometry::angleAt(QPointF canvasPoint) const
{
    return std::atan2(canvasPoint.y() - cy, canvasPoint.x() - cx);
}

ChartGeometry::Span ChartGeometry::palaceSpan(int slot) const
{
    if (!usesLingfanPalaces())
        return {gb(slot), radians(30)};
    // A lingfan slot's own line is its clockwise edge. The wrap keeps the sweep positive where the
    // angles pass a full turn.
    const double start = gb(slot - 1);
    return {start, positiveMod(gb(slot) - start, 2 * pi)};
}

int ChartGeometry::slotAt(double angle) const
{
    if (!usesLingfanPalaces()) {
        const double d = positiveMod(degrees(angle) + 90.0 - rotation, 360.0);
        // The wrap turns 12 into slot 0 should rounding bring d to exactly 360.
        return positiveMod(int(std::floor(d / 30.0)), 12);
    }
    for (int slot = 0; slot < 12; ++slot) {
        const Span span = palaceSpan(slot);
        if (positiveMod(angle - span.start, 2 * pi) < span.sweep)
            return slot;
    }
    // Boundaries out of ring order cover the circle unevenly; the nearest centre decides then.
    int best = 0;
    double bestDistance = 4 * pi;
    for (int slot = 0; slot < 12; ++slot) {
        // Shortest way round: a difference of 350° becomes 530, then 170, then 10.
        const double d = std::abs(positiveMod(angle - gc(slot) + pi, 2 * pi) - pi);
        if (d < bestDistance) {
            bestDistance = d;
            best = slot;
        }
    }
    return best;
}
