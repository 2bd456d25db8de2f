/*
 * Keeps planet names on a ring from overlapping and draws each with its badges and a guide line
 * from its true longitude. precomputeLabelExtents turns text widths into degrees of arc,
 * layoutPlanets sorts the entries and has Layout push crowded names apart, and drawPlanet paints
 * one resulting record. Layout relies on ascending longitude: neighbouring indices are neighbours
 * on the ring, and the last one borders the first. A name moves at most maxOffset from its true
 * place, so a dense group can keep some overlap.
 */
#include "starchart/star_chart_labels.h"

#include "chart/chart_reader.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_primitives.h"
#include "utils/whole_number.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace StarChart;
namespace CR = ChartReader;

namespace StarChartLabels {
namespace {

// Distances in this layout are degrees along the ring. This one is added between the extents of
// two neighbours.
constexpr double pairSpacing = 0.25;
constexpr double minPairGap = 1.5;
// Stands in for the extent of a name that was not measured.
constexpr double missingExtent = 3.0;
// A gap short by no more than this counts as kept, so rounding alone does not cause another move.
constexpr double gapTolerance = 0.001;
constexpr double smallestMove = 1e-4;
constexpr int maxPasses = 5;
constexpr int maxRepairRounds = 5;
constexpr double recentreThreshold = 0.5;

double mod360(double value)
{
    return positiveMod(value, 360.0);
}

// The shorter way round, without direction: 350 and 10 are 20 apart, not 340.
double circularGap(double a, double b)
{
    const double d = mod360(std::abs(b - a));
    return d > 180 ? 360 - d : d;
}

// Positive when b lies ahead of a: from 350 to 10 is 20, from 10 to 350 is -20.
double signedDiff(double a, double b)
{
    const double d = mod360(b - a);
    return d > 180 ? d - 360 : d;
}

// Shifting by 180 before and after the wrap gives the signed offset across 0° too: from 358 to 3
// it is 5, not -355. The result is again in [0, 360).
double clampOffset(double actual, double draw)
{
    const double offset = mod360(draw - actual + 180) - 180;
    return mod360(actual + std::clamp(offset, -maxOffset, maxOffset));
}

// The working state of one layout; every index is a record index in ascending longitude order.
class Layout
{
public:
    // Extents are stored by record index, so names must run parallel to the longitudes. Records
    // with equal names share one extent.
    Layout(const QStringList &names, const QList<double> &actual,
           const QHash<QString, double> &extents)
        : m_actual(actual)
        , m_draw(actual)
        , m_n(int(actual.size()))
    {
        for (const QString &name : names)
            m_extent.append(extents.value(name, missingExtent));
    }

    // One cluster step from given positions, without the pair steps or cluster detection; members
    // must be in ring order.
    QList<double> clusterStep(const QList<double> &draw, const QList<int> &members)
    {
        m_draw = draw;
        _resolveCluster(members);
        return m_draw;
    }

    QList<double> run()
    {
        // _detectClusters starts its first cluster with index 0, so it needs at least one record.
        if (m_n == 0)
            return {};
        // Clusters come from the true longitudes and stay fixed, however the labels move in the
        // passes below.
        _detectClusters();
        for (int pass = 0; pass < maxPasses; ++pass) {
            bool changed = false;
            // The results are gathered with |=, which runs each step; a short-circuiting || would
            // skip the remaining moves after the first one.
            for (int k = 0; k + 1 < m_n; ++k)
                changed |= _resolvePair(k, k + 1);
            // The last and first records are neighbours across 0°. The order of the arguments
            // matters, as the first is moved back and the second ahead.
            if (m_n >= 2)
                changed |= _resolvePair(m_n - 1, 0);
            for (const QList<int> &cluster : m_clusters)
                changed |= _resolveCluster(cluster);
            for (int i = 0; i < m_n; ++i)
                m_draw[i] = clampOffset(m_actual[i], m_draw[i]);
            for (const QList<int> &cluster : m_clusters)
                changed |= _resolveCluster(cluster);
            if (!changed && _allResolved())
                break;
        }
        // Here the pair steps come after the cluster steps, so they have the last word in each
        // round. A round that moves nothing ends the repair, even if a gap is still too small.
        for (int round = 0; round < maxRepairRounds; ++round) {
            if (_allResolved())
                break;
            bool changed = false;
            for (const QList<int> &cluster : m_clusters)
                changed |= _resolveCluster(cluster);
            for (int k = 0; k + 1 < m_n; ++k)
                changed |= _resolvePair(k, k + 1);
            if (m_n >= 2)
                changed |= _resolvePair(m_n - 1, 0);
            if (!changed)
                break;
        }
        return m_draw;
    }

private:
    // Extents of 2 and 3 need 5.25 between the label centres; two of 0.5 would need 1.25 and get
    // the minimum of 1.5.
    double pairGap(int i, int j) const
    {
        return std::max(minPairGap, m_extent[i] + m_extent[j] + pairSpacing);
    }

    // Room left for moving ahead (+1) or back (-1). A label already displaced the other way gets
    // no more than maxOffset for a single move.
    double _slack(int i, int direction) const
    {
        const double offset = signedDiff(m_actual[i], m_draw[i]);
        return std::clamp(maxOffset - offset * direction, 0.0, maxOffset);
    }

    bool keepsGap(int i, int j) const
    {
        return circularGap(m_draw[i], m_draw[j]) >= pairGap(i, j) - gapTolerance;
    }

    bool _resolvePair(int i, int j)
    {
        const double a = mod360(m_draw[i]);
        const double b = mod360(m_draw[j]);
        double need = pairGap(i, j) - circularGap(a, b);
        if (need <= gapTolerance)
            return false;
        const double mi = _slack(i, -1);
        const double mj = _slack(j, +1);
        if (mi + mj <= smallestMove)
            return false;
        double moveI = 0;
        double moveJ = 0;
        // One label moves alone if it has the room, the earlier one first. Otherwise both share
        // the move in proportion to their room: lacking 4 with room for 1 and 2, they move 1 and
        // 2, and 1 stays uncovered.
        if (need <= mi) {
            moveI = need;
        } else if (need <= mj) {
            moveJ = need;
        } else {
            need = std::min(need, mi + mj);
            moveI = need * mi / (mi + mj);
            moveJ = need * mj / (mi + mj);
        }
        bool moved = false;
        if (moveI > smallestMove) {
            m_draw[i] = clampOffset(m_actual[i], mod360(a - moveI + 360));
            moved = true;
        }
        if (moveJ > smallestMove) {
            m_draw[j] = clampOffset(m_actual[j], mod360(b + moveJ + 360));
            moved = true;
        }
        return moved;
    }

    void _detectClusters()
    {
        m_clusters = {{0}};
        for (int k = 1; k < m_n; ++k) {
            // Only direct neighbours are compared, so a cluster can be a long chain whose ends are
            // far apart.
            if (circularGap(m_actual[k - 1], m_actual[k]) >= pairGap(k - 1, k) - gapTolerance)
                m_clusters.append(QList<int>{k});
            else
                m_clusters.last().append(k);
        }
        // Joins a cluster that runs across 0°. The last one goes in front, so {5, 6} and {0, 1}
        // become {5, 6, 0, 1} and the members stay in ring order.
        if (m_n >= 2 && m_clusters.size() >= 2) {
            const int last = m_clusters.last().last();
            if (circularGap(m_actual[last], m_actual[0]) < pairGap(last, 0) - gapTolerance) {
                QList<int> joined = m_clusters.takeLast();
                joined.append(m_clusters.first());
                m_clusters.first() = joined;
            }
        }
    }

    // Lays the whole cluster out anew from the true longitudes, overwriting what the pair steps
    // did to its members. Clusters of one or two are left to the pair steps.
    bool _resolveCluster(const QList<int> &members)
    {
        const int m = int(members.size());
        if (m < 3)
            return false;
        // Positions are counted from the first member, so a cluster across 0° has no jump: after
        // 358, longitude 2 becomes 4.
        const double b0 = m_actual[members[0]];
        const auto localOf = [&](double lon) { return signedDiff(b0, lon); };
        QList<double> local;
        for (const int member : members)
            local.append(localOf(m_actual[member]));

        QList<double> sorted = local;
        std::sort(sorted.begin(), sorted.end());
        // The member nearest the median keeps its true place for now, and the others are pushed
        // outwards from it. With an even count this is the upper of the two middle values.
        const double median = sorted[m / 2];
        int anchor = 0;
        for (int q = 1; q < m; ++q) {
            if (std::abs(local[q] - median) < std::abs(local[anchor] - median))
                anchor = q;
        }

        QList<double> pos(m);
        pos[anchor] = local[anchor];
        // The maximum leaves a member that is already far enough at its true place; it is never
        // pulled towards the anchor.
        for (int q = anchor + 1; q < m; ++q)
            pos[q] = std::max(local[q], pos[q - 1] + pairGap(members[q - 1], members[q]));
        for (int q = anchor - 1; q >= 0; --q)
            pos[q] = std::min(local[q], pos[q + 1] - pairGap(members[q], members[q + 1]));

        double smallest = 0;
        double largest = 0;
        for (int q = 0; q < m; ++q) {
            smallest = std::min(smallest, pos[q] - local[q]);
            largest = std::max(largest, pos[q] - local[q]);
        }
        const double back = -smallest;
        const double fwd = largest;
        const auto shift = [&](double by) {
            for (double &value : pos)
                value += by;
        };
        // Evens out the largest displacements on both sides. True places 0, 1, 2, 3 with gaps of 3
        // give -4, -1, 2, 5, which is 4 back and 2 ahead; a shift by 1 makes both 3.
        if (back > fwd + recentreThreshold)
            shift((back - fwd) / 2);
        else if (fwd > back + recentreThreshold)
            shift(-(fwd - back) / 2);

        // Neighbours outside the cluster push it away by the lacking gap divided by the member
        // count: 3° lacking moves three members by 1°. The second check already sees the shift
        // made by the first.
        if (m < m_n) {
            const int before = (members.first() + m_n - 1) % m_n;
            if (!members.contains(before)) {
                const double gap = pairGap(before, members.first());
                const double d = signedDiff(m_draw[before], b0 + pos[0]);
                if (d >= 0 && d < gap - gapTolerance)
                    shift((gap - d) / m);
            }
            const int after = (members.last() + 1) % m_n;
            if (!members.contains(after)) {
                const double gap = pairGap(members.last(), after);
                const double d = signedDiff(b0 + pos[m - 1], m_draw[after]);
                if (d >= 0 && d < gap - gapTolerance)
                    shift(-(gap - d) / m);
            }
        }

        bool changed = false;
        for (int q = 0; q < m; ++q) {
            const int member = members[q];
            // Clamping comes last and can narrow the gaps again, which is why run() checks them
            // afterwards. The comparison needs the old position, so it precedes the assignment.
            const double updated = clampOffset(m_actual[member], mod360(pos[q] + b0 + 360));
            if (circularGap(updated, m_draw[member]) > gapTolerance)
                changed = true;
            m_draw[member] = updated;
        }
        return changed;
    }

    bool _allResolved() const
    {
        // A single label would be compared with itself at a gap of 0 and never count as resolved.
        if (m_n <= 1)
            return true;
        for (int k = 0; k + 1 < m_n; ++k) {
            if (!keepsGap(k, k + 1))
                return false;
        }
        return keepsGap(m_n - 1, 0);
    }

    QList<double> m_actual;
    QList<double> m_draw;
    QList<double> m_extent;
    QList<QList<int>> m_clusters;
    int m_n;
};

} // namespace

QList<double> spread(const QStringList &names, const QList<double> &actualLons,
                     const QHash<QString, double> &extents)
{
    return Layout(names, actualLons, extents).run();
}

QList<double> resolveClusterOnce(const QStringList &names, const QList<double> &actualLons,
                                 const QList<double> &drawLons, const QList<int> &members,
                                 const QHash<QString, double> &extents)
{
    return Layout(names, actualLons, extents).clusterStep(drawLons, members);
}

QString shortNameOf(const Json &entry)
{
    return StarChartPainter::_sh(CR::text(entry, {"display", "name"}));
}

// No value differs from longitude 0, so layoutPlanets can leave out entries without a longitude.
std::optional<double> longitudeOf(const Json &entry)
{
    const Json &value = CR::member(entry, {"lon", "longitude"});
    if (value.is_null())
        return std::nullopt;
    return CR::asNumber(value);
}

// In a list the first known word wins and other items are skipped; a plain string must match a
// word as a whole.
QString motionWordOf(const Json &entry)
{
    static const QStringList words = {QStringLiteral("迟"), QStringLiteral("留"),
                                      QStringLiteral("伏"), QStringLiteral("逆"),
                                      QStringLiteral("速")};
    const Json &status = CR::member(entry, "status");
    if (status.is_array()) {
        for (const Json &item : status) {
            if (item.is_string() && words.contains(CR::asText(item)))
                return CR::asText(item);
        }
        return {};
    }
    if (status.is_string() && words.contains(CR::asText(status)))
        return CR::asText(status);
    return {};
}

// The records point at the entries of planetList, so it must outlive them.
QList<LabelRecord> layoutPlanets(const Json &planetList, double r,
                                 const QHash<QString, double> &labelExtents)
{
    struct Item
    {
        const Json *entry;
        double lon;
    };
    QList<Item> items;
    for (const Json &entry : CR::asList(planetList)) {
        if (!entry.is_object())
            continue;
        if (const auto lon = longitudeOf(entry))
            items.append({&entry, *lon});
    }
    if (items.isEmpty())
        return {};
    // Layout needs this order. The stable sort keeps planets at the same longitude in list order,
    // so their labels do not swap places.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.lon < b.lon; });

    QList<LabelRecord> records;
    QStringList names;
    QList<double> actual;
    for (const Item &item : items) {
        LabelRecord record;
        record.p = item.entry;
        record.r = r;
        record.actualLon = mod360(item.lon);
        record.drawLon = record.actualLon;
        record.shortName = shortNameOf(*item.entry);
        names.append(record.shortName);
        actual.append(record.actualLon);
        records.append(record);
    }
    const QList<double> drawn = spread(names, actual, labelExtents);
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].drawLon = drawn[i];
    return records;
}

namespace {

int roundedDegree(const Json &entry)
{
    return WholeNumber::rounded<int>(CR::number(entry, {"gong_du", "gong_degree"}, 0)).value_or(0);
}

} // namespace

// An extent is half the name's width plus the wider badge and its distance, converted to degrees.
// With R 440 and r 0.5 a degree is about 3.84 pixels, so a name of 20 with a badge of 8 takes 10 +
// 8 + 4.4 = 22.4 pixels, or about 5.83°.
QHash<QString, double> precomputeLabelExtents(const StarChartPaintContext &c,
                                              StarChartCanvas &canvas, const Json &planetList,
                                              double r,
                                              const std::optional<QHash<QString, QString>> &badges)
{
    QHash<QString, double> extents;
    const Json &list = CR::asList(planetList);
    if (list.empty())
        return extents;
    const double perDegree = 2 * pi * c.g.R * r / 360.0;
    // Without a usable radius the result is empty, and the layout falls back to missingExtent.
    if (perDegree <= 0)
        return extents;
    const bool showDegree = c.in->degreeBadge == QLatin1String("show");
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        const QString name = shortNameOf(entry);
        if (name.isEmpty())
            continue;
        const QColor colour = StarChartPainter::scColorFor(*c.in, name, motionWordOf(entry));
        const double w = canvas._tp(name, colour, c.planetFontSize, 600).width();
        double b = 0;
        if (badges) {
            const QString badge = badges->value(name);
            if (!badge.isEmpty())
                b = std::max(0.0, canvas._tp(badge, c.theme->textStrong, c.badgeFontSize, 300).width());
        }
        if (showDegree) {
            const int d = roundedDegree(entry);
            if (d > 0) {
                // The two badges are drawn one above the other, so only the wider one counts.
                b = std::max(b, canvas._tp(QString::number(d), c.theme->textSecondary,
                                           c.badgeFontSize, 300)
                                    .width());
            }
        }
        extents.insert(name, (w / 2 + (b > 0 ? b + 0.01 * c.g.R : 0)) / perDegree);
    }
    return extents;
}

void drawPlanet(const StarChartPaintContext &c, StarChartCanvas &canvas, const LabelRecord &record,
                double innerRadius, double /*outerRadius*/, std::optional<double> guideR,
                bool isLiunianLayer, bool isNatalLayer, QList<PlanetDrawInfo> &drawn)
{
    const Json &entry = *record.p;
    const PainterTheme &t = *c.theme;
    const QString &s = record.shortName;
    const double lon = longitudeOf(entry).value_or(0);
    // thetaT is the true angle, where the guide line starts; thetaD is the angle after spreading,
    // where the name and its badges go.
    const double thetaT = c.g.la(lon);
    const double thetaD = c.g.la(record.drawLon);
    const double r = record.r;
    const int d = roundedDegree(entry);

    const QPointF P = c.g.point(r, thetaD);
    canvas.rh(thetaD, r, s, c.planetFontSize, 600,
              StarChartPainter::scColorFor(*c.in, s, motionWordOf(entry)));
    drawn.append(PlanetDrawInfo{s, P.x(), P.y(), isLiunianLayer});

    const bool topStar = isLiunianLayer ? c.liunianDingxing.contains(s)
                                        : isNatalLayer && c.natalDingxing.contains(s);
    if (topStar) {
        // The ring grows with the chart up to 18 pixels, reached at R = 600.
        const double radius = std::min(0.03 * c.g.R, 18.0);
        QPen pen(t.dingxingRing, 1.5);
        canvas.rc().setPen(pen);
        canvas.rc().setBrush(Qt::NoBrush);
        canvas.rc().drawEllipse(P, radius, radius);
    }

    QString upper;
    // Optional, so that an absent lower line is told apart from a text.
    std::optional<QString> lower;
    if (c.g.isLingfan) {
        upper = QString::number(lon, 'f', 1);
        lower = QString::number(CR::number(entry, "lat"), 'f', 1);
    } else {
        const auto &badges = isLiunianLayer ? c.liunianHuayaoBadges : c.natalHuayaoBadges;
        if (badges)
            upper = badges->value(s);
        if (c.in->degreeBadge == QLatin1String("show") && d >= 0)
            lower = QString::number(d);
    }
    if (!upper.isEmpty() || lower) {
        const LaidOutText &up = canvas._tp(upper, t.textStrong, c.badgeFontSize, 300);
        const LaidOutText &down = canvas._tp(lower.value_or(QString()), t.textSecondary,
                                             c.badgeFontSize, 300);
        const double f = 0.01 * c.g.R;
        // Badges go on the side away from the centre. In the left half their right edge is fixed,
        // so the text's width is subtracted: at x 200 with f 4.4, a badge of 8 starts at 187.6.
        const bool rightHalf = std::cos(thetaD) >= 0;
        const double upX = rightHalf ? P.x() + f : P.x() - f - up.width();
        const double downX = rightHalf ? P.x() + f : P.x() - f - down.width();
        if (!upper.isEmpty())
            up.draw(canvas.rc(), QPointF(upX, P.y() - 0.2 - up.height()));
        if (lower)
            down.draw(canvas.rc(), QPointF(downX, P.y() + 0.2));
    }

    // The guide stops 0.018 short of the label's radius, on the side it comes from: with r 0.5 and
    // g 0.6 it ends at 0.518. The flat cap adds nothing to that length.
    const double g = guideR.value_or(innerRadius);
    const double end = g > r ? r + 0.018 : r - 0.018;
    QPen guide(t.lineHeavy, 0.5);
    guide.setCapStyle(Qt::FlatCap);
    canvas.rc().setPen(guide);
    canvas.rc().drawLine(c.g.point(g, thetaT), c.g.point(end, thetaD));
}

} // namespace StarChartLabels
