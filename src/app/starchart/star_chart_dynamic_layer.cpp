/*
 * Paints what changes from chart to chart on top of the static picture: shensha names, planets,
 * degree markers, the current dongwei position, palace names, the centre text, lingfan lines and
 * the left-hand blocks. drawDynamic runs these in a fixed order, and later parts cover earlier
 * ones. Palace highlights and pointer angle lines are separate entry points, so the caller decides
 * when they are painted. The functions share no state beyond the read-only context, the canvas
 * with its painter, and the list of drawn planets. Radii are fractions of the chart radius, and
 * angles are radians already turned into chart direction by the geometry.
 */
#include "starchart/star_chart_dynamic_layer.h"

#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "starchart/star_chart_blocks.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_labels.h"
#include "starchart/star_chart_lodges.h"
#include "starchart/star_chart_primitives.h"
#include "utils/whole_number.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace StarChart;
namespace CR = ChartReader;

namespace {

// The natal circles lie outside their liunian counterparts, for shensha and planet labels alike.
// The lodge names stand between the two planet label circles, so markers that cross this zone must
// leave a gap for them.
constexpr double natalShenshaCircle = 0.7845;
constexpr double liunianShenshaCircle = 0.6495;
constexpr double natalLabelCircle = 0.528;
constexpr double liunianLabelCircle = 0.347;
constexpr double lodgeNameCircle = 0.4375;

const QStringList &palaceNames()
{
    static const QStringList names = QStringLiteral("命宫 财帛 兄弟 田宅 男女 奴仆 夫妻 疾厄 迁移 官禄 福德 相貌")
                                         .split(QLatin1Char(' '));
    return names;
}

const QStringList &palaceInitials()
{
    static const QStringList names = QStringLiteral("命 财 兄 田 男 奴 夫 疾 迁 官 福 相")
                                         .split(QLatin1Char(' '));
    return names;
}

// The initials in slot order, which runs against palace order: entry s equals palaceInitials at
// (12 - s) mod 12, so slot 1 holds 相 and slot 11 holds 财. A change to one list must be made in the
// other too.
const QStringList &palaceInitialsBySlot()
{
    static const QStringList names = QStringLiteral("命 相 福 官 迁 疾 夫 奴 男 田 兄 财")
                                         .split(QLatin1Char(' '));
    return names;
}

QColor lingfanLineColor(const QString &kind)
{
    if (kind == QLatin1String("yan"))
        return QColor::fromRgba(0xFFFF453A);
    if (kind == QLatin1String("ling"))
        return QColor::fromRgba(0xFFBF5AF2);
    if (kind == QLatin1String("fan"))
        return QColor::fromRgba(0xFF30D158);
    if (kind == QLatin1String("hehui"))
        return QColor::fromRgba(0xFF0A84FF);
    // An unknown kind still gets a visible line, in yellow.
    return QColor::fromRgba(0xFFFFEB3B);
}

double lingfanLineWidth(const QString &kind)
{
    if (kind == QLatin1String("yan"))
        return 2.6;
    if (kind == QLatin1String("ling"))
        return 1.8;
    if (kind == QLatin1String("hehui"))
        return 1.0;
    // Shared by "fan", which has a colour of its own but no width, and by unknown kinds.
    return 1.3;
}

// Counts the pieces that characters() splits a name into, not the UTF-16 units of QString, because
// the names are stacked character by character. With no names at all the result is 0, which the
// caller tests for.
int maxNameLength(const QHash<QString, QStringList> &byBranch)
{
    qsizetype longest = 0;
    for (const QStringList &names : byBranch) {
        for (const QString &name : names)
            longest = std::max(longest, StarChartCanvas::characters(name).size());
    }
    return int(longest);
}

enum class Ring { natal, liunian };

struct NameStyle
{
    QColor colour;
    int weight;
};

// The colour and weight of one shensha name on its ring.
NameStyle shenshaStyle(const StarChartPaintContext &c, Ring ring, const QString &name,
                       bool duplicate)
{
    const PainterTheme &t = *c.theme;
    const NameSet &highlight = ring == Ring::natal ? c.in->highlightedNatalShensha
                                                   : c.in->highlightedLiunianShensha;
    // A highlight set decides alone: its names take the ring's highlight colour, the rest fade to
    // 0.15, and categories and duplicates no longer matter. A set that is present but empty fades
    // every name on the ring.
    if (highlight) {
        if (highlight->contains(name))
            return {ring == Ring::natal ? t.natalShenshaHighlight : t.liunianShenshaHighlight, 500};
        return {AppTheme::withAlpha(ring == Ring::natal ? t.textMuted : t.liunianShenshaDim, 0.15), 400};
    }
    const QColor fallback = c.natalMode ? t.textMuted : t.natalShenshaHighlight;
    QColor colour = fallback;
    // The category colour replaces the fallback only if the name has a category other than 其他 and
    // that category has a valid colour. A missing entry yields an invalid QColor and so changes
    // nothing.
    if (c.in->shenshaCategoryAssignment && c.in->shenshaCategoryColors) {
        const auto category = c.in->shenshaCategoryAssignment->constFind(name);
        if (category != c.in->shenshaCategoryAssignment->constEnd()
            && *category != QStringLiteral("其他")) {
            const QColor found = c.in->shenshaCategoryColors->value(*category);
            if (found.isValid())
                colour = found;
        }
    }
    // Being a duplicate outranks the category: the 重复 colour, if there is one, replaces what was
    // found above. The heavier weight applies even without that colour, so the repetition still
    // shows.
    if (!c.natalMode && duplicate) {
        if (c.in->shenshaCategoryColors) {
            const QColor repeated = c.in->shenshaCategoryColors->value(QStringLiteral("重复"));
            if (repeated.isValid())
                colour = repeated;
        }
        return {colour, 600};
    }
    return {colour, 400};
}

void drawNamesOnCircle(const StarChartPaintContext &c, StarChartCanvas &canvas, Ring ring,
                       int slot, const QStringList &names, double circle, double fontSize,
                       const QSet<QString> &duplicates)
{
    const qsizetype k = names.size();
    const double centre = c.g.gc(slot);
    // Splits the 30 degrees of a palace into k + 1 equal parts, so names keep as far from the
    // borders as from each other. Four names stand 6 degrees apart, at -9, -3, 3 and 9 degrees
    // from the middle, with 6 degrees left on either side.
    const double spacing = (pi / 6) / double(k + 1);
    for (qsizetype j = 0; j < k; ++j) {
        // Must be spelt exactly like the keys drawLiunianModeShensha puts into the set, slot first
        // and then the name.
        const QString pair = QString::number(slot) + QLatin1Char(':') + names[j];
        const NameStyle style = shenshaStyle(c, ring, names[j], duplicates.contains(pair));
        canvas.radialStack(centre + (double(j) - double(k - 1) / 2) * spacing, circle, names[j],
                           fontSize, style.weight, style.colour);
    }
}

// With no liunian names to place, the inner circle is free for overflow: of eleven names in a
// palace, eight go on the outer circle and three on the inner. The size stays at 18, and the empty
// set means no name counts as a duplicate.
void drawNatalModeShensha(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    for (int slot = 0; slot < 12; ++slot) {
        const auto found = c.natalShenshaByBranch.constFind(c.g.gz(slot));
        if (found == c.natalShenshaByBranch.constEnd() || found->isEmpty())
            continue;
        const QStringList &names = *found;
        drawNamesOnCircle(c, canvas, Ring::natal, slot, names.mid(0, 8), natalShenshaCircle, 18,
                          {});
        if (names.size() > 8) {
            drawNamesOnCircle(c, canvas, Ring::natal, slot, names.mid(8), liunianShenshaCircle,
                              18, {});
        }
    }
}

void drawLiunianModeShensha(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    // The longest name on each ring, taken over all palaces, sets one upper limit for the font
    // size, since long stacks would run into each other. Lengths 3 and 3 give v = 4, and with R =
    // 280 the cap is 83.16 / 4.6, about 18.1. If both are 1, or one ring is empty, 999 leaves the
    // size to the count of names.
    const int a = maxNameLength(c.natalShenshaByBranch);
    const int b = maxNameLength(c.liunianShenshaByBranch);
    double cap = 999;
    if (a >= 1 && b >= 1) {
        const int v = a + b - 2;
        if (v > 0)
            cap = c.g.R * 0.135 * 2.2 / (v * 1.15);
    }

    // A name counts as repeated when both rings carry it in the same palace. The slot is part of
    // the key, so the same name in two different palaces is not marked.
    QSet<QString> duplicates;
    for (int slot = 0; slot < 12; ++slot) {
        const QString branch = c.g.gz(slot);
        const QStringList liunian = c.liunianShenshaByBranch.value(branch);
        for (const QString &name : c.natalShenshaByBranch.value(branch)) {
            if (liunian.contains(name))
                duplicates.insert(QString::number(slot) + QLatin1Char(':') + name);
        }
    }

    const auto ring = [&](Ring which, const QHash<QString, QStringList> &byBranch, double circle) {
        for (int slot = 0; slot < 12; ++slot) {
            const QStringList names = byBranch.value(c.g.gz(slot));
            if (names.isEmpty())
                continue;
            // The size is worked out per palace, so a crowded one may get smaller text than its
            // neighbour, but none goes above the common cap.
            const double size = std::min(canvas._calcShenshaFs(circle, int(names.size())), cap);
            drawNamesOnCircle(c, canvas, which, slot, names, circle, size, duplicates);
        }
    };
    ring(Ring::natal, c.natalShenshaByBranch, natalShenshaCircle);
    ring(Ring::liunian, c.liunianShenshaByBranch, liunianShenshaCircle);
}

void drawPlanetRing(const StarChartPaintContext &c, StarChartCanvas &canvas, const Json &list,
                    double labelCircle, const std::optional<QHash<QString, QString>> &badges,
                    double inner, double outer, std::optional<double> guideR, bool liunianLayer,
                    QList<PlanetDrawInfo> &drawn)
{
    // The extents of the whole list are measured before anything is drawn, because layoutPlanets
    // needs them to place the labels. Both steps must get the same label circle, as the room a
    // label takes in angle depends on its radius.
    const QHash<QString, double> extents = StarChartLabels::precomputeLabelExtents(
        c, canvas, list, labelCircle, badges);
    for (const StarChartLabels::LabelRecord &record :
         StarChartLabels::layoutPlanets(list, labelCircle, extents)) {
        StarChartLabels::drawPlanet(c, canvas, record, inner, outer, guideR, liunianLayer,
                                    !liunianLayer, drawn);
    }
}

void drawPlanets(const StarChartPaintContext &c, StarChartCanvas &canvas,
                 QList<PlanetDrawInfo> &drawn)
{
    // Outside natal mode the outer ring shows the natal chart's planets if there is one, and the
    // chart's own otherwise. The liunian planets come from the chart itself and fill the ring from
    // 0.293 to 0.401, which natal mode leaves to the palace names.
    const Json &natalSource = c.natalMode || !c.natalChart ? *c.chart : *c.natalChart;
    drawPlanetRing(c, canvas, CR::list(natalSource, {"planets", CR::Alt::planets}),
                   natalLabelCircle, c.natalHuayaoBadges, 0.474, shenshaInner, std::nullopt,
                   false, drawn);
    if (!c.natalMode) {
        drawPlanetRing(c, canvas, CR::list(*c.chart, "liunian_planets"), liunianLabelCircle,
                       c.liunianHuayaoBadges, 0.293, 0.401, 0.401, true, drawn);
    }
}

void drawDegreeMarkers(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    // Six pixels as a fraction of the radius, so the gap around the lodge names stays the same on
    // any chart size. With R = 240 it is 0.025, and the marker runs from 0.401 to 0.4125 and again
    // from 0.4625 to 0.474.
    const double gap = 6.0 / c.g.R;
    const auto marker = [&](const char *key, const QColor &colour) {
        // A missing longitude draws no marker, while 0 is a position like any other. That is why
        // the value is optional and not defaulted.
        const std::optional<double> lon = CR::optionalNumber(*c.liming, key);
        if (!lon)
            return;
        const double angle = c.g.la(*lon);
        canvas.rl(0.401, lodgeNameCircle - gap, angle, colour, 1.5);
        canvas.rl(lodgeNameCircle + gap, 0.474, angle, colour, 1.5);
    };
    marker("ming_du_lon", c.theme->mingMarker);
    marker("shen_du_lon", c.theme->shenMarker);
}

void drawCurrentDongwei(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    // Chosen apart from c.dongweiBlock, which takes the liunian chart's block in any mode. Here
    // that block is used in natal mode alone; otherwise the chart's own one holds the current
    // position.
    const Json *block = &CR::map(*c.chart, "dongwei");
    if (c.natalMode && c.liunianChart) {
        const Json &flowYear = CR::member(*c.liunianChart, "dongwei");
        if (flowYear.is_object())
            block = &flowYear;
    }
    const Json &current = CR::map(*block, "current");
    const std::optional<double> z = CR::optionalNumber(current, "zodiac_lon");
    if (!z)
        return;

    QList<double> lines;
    for (const Json &line : CR::list(*block, "year_lines")) {
        if (line.is_object())
            lines.append(CR::number(line, "zodiac_lon"));
    }
    // Looks for the pair of neighbouring year lines that encloses the position and tints that
    // span. Spans may cross 0 degrees: from 350 to 10, e becomes 370 and a position of 5 becomes
    // 365, which lies inside, and the sweep is 20. The start belongs to the span and the end does
    // not, so a position on a line falls into one year. Fewer than two lines give no tint.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const double s = lines[i];
        double e = lines[i + 1];
        if (e < s)
            e += 360;
        const double zz = *z < s ? *z + 360 : *z;
        if (s <= zz && zz < e) {
            canvas.rc().fillPath(canvas.annularSector(shenshaOuter, heavyCircle, c.g.lac(s),
                                               radians(e - s)),
                                 QColor::fromRgba(0x59FF0000));
            break;
        }
    }

    // Drawn after the tint so that the line stays visible on it. It leaves out the band between
    // the planet ring and the outer shensha edge, where the names stand.
    const double angle = c.g.lac(*z);
    const QColor &colour = c.theme->dongweiCurrent;
    canvas.rl(0.401, 0.474 + 6.0 / c.g.R, angle, colour, 1.5);
    canvas.rl(shenshaOuter, outerEdge, angle, colour, 1.5);
    // A degree that is missing or does not fit an int shows as 0. The number is centred 12 pixels
    // beyond the end of the inner line.
    const int degree = WholeNumber::rounded<int>(CR::number(current, "gong_degree")).value_or(0);
    canvas.rt(angle, 0.474 + 18.0 / c.g.R, QString::number(degree), 18, 400, colour);
}

void drawPalaceNames(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const std::optional<int> anchor = c.in->derivedAnchor;
    // In natal mode the names use the circle that otherwise carries the liunian planet labels, and
    // in the other modes they move inwards to make room for these.
    const double radius = c.natalMode ? 0.347 : 0.2565;
    for (int p = 0; p < 12; ++p) {
        // Palaces run against the slots: p = 1 stands in slot 11, p = 2 in slot 10.
        const int s = positiveMod(12 - p, 12);
        QString name = palaceNames()[p];
        if (anchor) {
            // With an anchor the name has two parts: the palace that stands in the anchor slot,
            // and what this slot becomes when the anchor counts as 命. For anchor 1, slot 1 reads
            // 相之命 and slot 0 reads 相之财. Reducing the anchor first lets it be negative or above 11.
            const int a = positiveMod(*anchor, 12);
            name = palaceInitials()[positiveMod(12 - a, 12)] + QStringLiteral("之")
                + palaceInitialsBySlot()[positiveMod(s - a + 12, 12)];
        }
        canvas.rr(c.g.gc(s), radius, name, 18, 400, c.theme->textSecondary);
    }
}

void drawCentre(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    canvas.setStroke(c.theme->lineThin, 0.5);
    canvas.strokeCircle(centreRing);
    // The ring is already drawn at this point, so a chart without a ming lodge still shows an
    // empty centre.
    if (c.mingXiu.isEmpty())
        return;
    const QString line1 = c.mingXiu + c.mingZhu + QString::number(WholeNumber::rounded<int>(c.mingXiuDu).value_or(0))
        + QStringLiteral("°");
    const double size1 = c.natalMode ? 19 : 20;
    const double size2 = c.natalMode ? 20 : 19;
    const double h1 = double(std::lround((c.natalMode ? 15 : 14) * c.textScale));
    const double h2 = double(std::lround((c.natalMode ? 14 : 13) * c.textScale));
    // Both lines are centred k away from the middle, one above and one below. Taking a line as 1.5
    // times its height value, 2k is half of each line plus 0.04 of the ring's radius as the space
    // between them.
    const double k = (1.5 * h1 + 0.08 * centreRing * c.g.R + 1.5 * h2) / 4;
    canvas.drawCentred(canvas._tp(line1, c.theme->textStrong, size1, 500),
                       QPointF(c.g.cx, c.g.cy - k));
    canvas.drawCentred(canvas._tp(QStringLiteral("立命"), c.theme->textMuted, size2, 400),
                       QPointF(c.g.cx, c.g.cy + k));
}

void drawLingfanLine(QPainter &rc, QPointF from, QPointF to, QColor colour, double width,
                     bool dashed)
{
    QPen pen(colour, width);
    // Other cap styles would lengthen each dash by the pen width and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    if (!dashed) {
        rc.setPen(pen);
        rc.drawLine(from, to);
        return;
    }
    const QLineF whole(from, to);
    const double length = whole.length();
    // The division by the length below needs this: when both ends coincide there is no direction
    // to step along.
    if (length < 1e-6)
        return;
    colour.setAlpha(230);
    pen.setColor(colour);
    rc.setPen(pen);
    const QPointF unit = (to - from) / length;
    // Dashes of 4 with gaps of 3, and the last one is cut at the end point: a length of 16 gives 0
    // to 4, 7 to 11 and 14 to 16.
    for (double start = 0; start < length; start += 7.0)
        rc.drawLine(from + unit * start, from + unit * std::min(start + 4.0, length));
}

void drawLingfanLines(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    if (!c.g.isLingfan)
        return;
    const Json &results = CR::list(CR::map(*c.chart, "lingfan"), "results");
    if (results.empty())
        return;
    // Finds planets by name for both ends of a line. Entries without a name are left out, and a
    // repeated name keeps the later entry. The pointers lead into the chart's own data, which must
    // not change during the paint.
    QHash<QString, const Json *> planetsByName;
    for (const Json &entry : CR::list(*c.chart, {"planets", CR::Alt::planets})) {
        const QString name = CR::text(entry, "name");
        if (entry.is_object() && !name.isEmpty())
            planetsByName.insert(name, &entry);
    }
    const QList<StarChartLodges::Row> lodges = StarChartLodges::rows(*c.lodgeTable);
    const auto longitude = [](const Json &entry) {
        return StarChartLabels::longitudeOf(entry).value_or(0);
    };

    for (const Json &result : results) {
        const Json *body = planetsByName.value(CR::text(result, "star"));
        if (!body)
            continue;
        const double w = c.g.la(longitude(*body));

        // Stays unset until a target is found. A 距星 target is the start of a lodge and ends the
        // line on the lodge name circle. If that lodge is not in the table, or the target is of
        // another type, the planet named in "target_star" is tried. With neither, the result is
        // passed over.
        std::optional<double> t;
        double g = natalLabelCircle;
        const Json &targetType = CR::member(result, "target_type");
        if (!targetType.is_null() && CR::asText(targetType) == QStringLiteral("距星")) {
            const QString xiu = CR::text(result, "target_xiu");
            if (!xiu.isEmpty()) {
                for (const StarChartLodges::Row &row : lodges) {
                    if (row.name == xiu) {
                        t = c.g.la(row.start);
                        g = lodgeNameCircle;
                        break;
                    }
                }
            }
        }
        if (!t) {
            if (const Json *target = planetsByName.value(CR::text(result, "target_star"))) {
                t = c.g.la(longitude(*target));
                g = natalLabelCircle;
            }
        }
        if (!t)
            continue;

        const Json &kindValue = CR::member(result, "type_key");
        // A result without a kind is drawn as "fan".
        const QString kind = kindValue.is_null() ? QStringLiteral("fan") : CR::asText(kindValue);
        const QColor colour = lingfanLineColor(kind);
        drawLingfanLine(canvas.rc(), c.g.point(natalLabelCircle, w), c.g.point(g, *t), colour,
                        lingfanLineWidth(kind), kind == QLatin1String("hehui"));

        // The signed shorter way from w to t, so the label lands between the two ends. For 350 and
        // 10 degrees the difference of -340 becomes 20 and the middle is 360, where a plain
        // average would give 180, on the far side of the chart.
        const double half = positiveMod(*t - w + pi, 2 * pi) - pi;
        const double m = w + half / 2;
        const double middle = (g + natalLabelCircle) / 2;
        if (kind == QLatin1String("yan")) {
            // The dot is filled without an outline, and the brush is taken away again so that
            // shapes drawn later are not filled with this colour.
            canvas.rc().setPen(Qt::NoPen);
            canvas.rc().setBrush(colour);
            canvas.rc().drawEllipse(c.g.point(middle, m), 2.5, 2.5);
            canvas.rc().setBrush(Qt::NoBrush);
        }
        canvas.rt(m, middle, CR::text(result, "type"), 15, 600, colour);
    }
}

} // namespace

namespace StarChartDynamicLayer {

void drawPalaceHighlights(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const SlotSet &highlighted = c.in->highlightedPalaces;
    if (!highlighted || highlighted->isEmpty())
        return;
    const QColor fill = AppTheme::withAlpha(c.theme->mingMarker, 0.12);
    QPen outline(AppTheme::withAlpha(c.theme->mingMarker, 0.35), 2);
    outline.setCapStyle(Qt::FlatCap);
    // Outside natal mode the fill stops where the liunian planet ring begins.
    const double outer = c.natalMode ? 0.401 : 0.293;
    const double inner = centreRing;
    // The sorted copy fixes the painting order, whatever order the set yields. Where translucent
    // edges of neighbouring palaces meet, the result then does not depend on it.
    QList<int> ordered(highlighted->cbegin(), highlighted->cend());
    std::sort(ordered.begin(), ordered.end());
    QPainter &rc = canvas.rc();
    for (const int slot : ordered) {
        const ChartGeometry::Span span = c.g.palaceSpan(slot);
        rc.fillPath(canvas.annularSector(inner, outer, span.start, span.sweep), fill);
        const double r = outer * c.g.R;
        const QRectF box(c.g.cx - r, c.g.cy - r, 2 * r, 2 * r);
        QPainterPath arc;
        // Qt measures arc angles in degrees and counter-clockwise, while the span is in radians
        // and runs the other way on screen, hence the conversion and the minus signs. Moving to
        // the start first avoids a stray line from the path's origin.
        arc.arcMoveTo(box, -degrees(span.start));
        arc.arcTo(box, -degrees(span.start), -degrees(span.sweep));
        rc.setPen(outline);
        // With a brush set, drawPath would close the open arc by its chord and fill the area.
        rc.setBrush(Qt::NoBrush);
        rc.drawPath(arc);
    }
}

void drawDynamic(const StarChartPaintContext &c, StarChartCanvas &canvas,
                 QList<PlanetDrawInfo> &drawn)
{
    // The shensha names come first and the lingfan lines after the planets, so the lines and their
    // labels lie on top of both. Of these steps drawPlanets alone is given the list of drawn
    // planets.
    if (c.natalMode)
        drawNatalModeShensha(c, canvas);
    else
        drawLiunianModeShensha(c, canvas);
    drawPlanets(c, canvas, drawn);
    drawDegreeMarkers(c, canvas);
    drawCurrentDongwei(c, canvas);
    drawPalaceNames(c, canvas);
    drawCentre(c, canvas);
    drawLingfanLines(c, canvas);
    StarChartBlocks::drawLeftBlocks(c, canvas);
}

// Gives twelve directions 30 degrees apart, counted from phi. Every third one, at 0, 90, 180 and
// 270 degrees from it, is strong and gets a second piece outside the shensha band, which itself
// stays free of lines. That makes eight strong segments and eight light ones.
AngleLines angleLines(const ChartGeometry &g, double phi)
{
    AngleLines lines;
    for (int step = 0; step < 12; ++step) {
        const double angle = phi + radians(30.0 * step);
        const QLineF inner(g.point(0.293, angle), g.point(shenshaInner, angle));
        if (step % 3 == 0) {
            lines.strong.append(inner);
            lines.strong.append(QLineF(g.point(shenshaOuter, angle), g.point(outerEdge, angle)));
        } else {
            lines.light.append(inner);
        }
    }
    return lines;
}

void drawAngleLines(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    // Needs both the setting and a pointer position. Without a pointer there is no angle to start
    // from, and nothing is drawn.
    if (c.in->angleDistanceLines != QLatin1String("enable") || !c.in->pointerAngle)
        return;
    const AngleLines lines = angleLines(c.g, *c.in->pointerAngle);
    QPainter &rc = canvas.rc();
    rc.setPen(QPen(c.theme->angleLine, 0.7, Qt::SolidLine, Qt::RoundCap));
    // One line at a time: a stroke wider than a device pixel is filled as one outline, scanned
    // over its whole height, and the strong lines together span the whole chart.
    for (const QLineF &line : lines.strong)
        rc.drawLine(line);
    rc.setPen(QPen(c.theme->angleLine, 0.3, Qt::SolidLine, Qt::RoundCap));
    rc.drawLines(lines.light.constData(), int(lines.light.size()));
}

} // namespace StarChartDynamicLayer
