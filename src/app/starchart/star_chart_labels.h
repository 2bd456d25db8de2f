#pragma once

// Planet labels of the star chart: how much ring each needs, where to draw it so that none overlap, and drawing it with its badges.

#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct StarChartPaintContext;
class StarChartCanvas;
struct PlanetDrawInfo;

namespace StarChartLabels {

// A label may stand this far from its body's longitude, in degrees.
inline constexpr double maxOffset = 12.0;

// The spread of one ring's labels, on plain longitudes. `names` and `actualLons` are in ascending
// longitude order (each longitude in [0, 360)); `extents` gives the half width of a label in
// degrees by name, 3° for a name it lacks. Returns the drawing longitude of each label, in
// [0, 360) and never more than maxOffset from its body.
QList<double> spread(const QStringList &names, const QList<double> &actualLons,
                     const QHash<QString, double> &extents);

// One cluster step alone: the members (record indices, in ring order) laid out again from their
// bodies' longitudes and moved away from the labels just outside them at `drawLons`. Returns
// every record's drawing longitude after the step.
QList<double> resolveClusterOnce(const QStringList &names, const QList<double> &actualLons,
                                 const QList<double> &drawLons, const QList<int> &members,
                                 const QHash<QString, double> &extents);

// One body of a ring as laid out.
struct LabelRecord
{
    const Json *p = nullptr; // the planet entry
    double r = 0;            // radius fraction of the label circle
    double actualLon = 0;
    double drawLon = 0;
    QString shortName;
};

// The map items of a planet list that carry a longitude, sorted by it (equal longitudes keep
// their order), with their labels spread by `spread`.
QList<LabelRecord> layoutPlanets(const Json &planetList, double r,
                                 const QHash<QString, double> &labelExtents);

// Half the width of each label (and its widest badge) in degrees of the label circle.
QHash<QString, double> precomputeLabelExtents(const StarChartPaintContext &c,
                                              StarChartCanvas &canvas, const Json &planetList,
                                              double r,
                                              const std::optional<QHash<QString, QString>> &badges);

// Draws one label with its badges, top-star ring and guide line, and records it in `drawn`.
void drawPlanet(const StarChartPaintContext &c, StarChartCanvas &canvas, const LabelRecord &record,
                double innerRadius, double outerRadius, std::optional<double> guideR,
                bool isLiunianLayer, bool isNatalLayer, QList<PlanetDrawInfo> &drawn);

// The short name, longitude and motion word of a planet entry as the labels read them.
QString shortNameOf(const Json &entry);
std::optional<double> longitudeOf(const Json &entry);
QString motionWordOf(const Json &entry);

} // namespace StarChartLabels
