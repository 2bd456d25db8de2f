#pragma once

// Where the star chart puts things: canvas, rotation by the ming palace, longitude-to-angle and palace hit tests.

#include "utils/json.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace StarChart {

// The chart is drawn on a square canvas of this side; exports and the widget scale from it.
inline constexpr double canvasSide = 900;

// Radius fractions of R shared by the painter and the tap handling.
inline constexpr double centreRing = 0.12;
inline constexpr double shenshaInner = 0.582;
inline constexpr double shenshaDivide = 0.717;
inline constexpr double shenshaOuter = 0.852;
inline constexpr double heavyCircle = 0.91;
inline constexpr double outerEdge = 0.98;

inline constexpr double pi = 3.14159265358979323846;

inline double radians(double degrees) { return degrees * pi / 180.0; }
inline double degrees(double radians) { return radians * 180.0 / pi; }

// A remainder in [0, modulus), also for negative values.
double positiveMod(double value, double modulus);
int positiveMod(int value, int modulus);

// 子 丑 寅 卯 辰 巳 午 未 申 酉 戌 亥.
const QStringList &branches();
// Position of a branch in that list; -1 for any other text.
int branchIndex(const QString &text);

// The palace ring's rotation in degrees: "zinan" puts 子 straight down, anything else ("wuwei")
// puts the boundary between 午 and 未 straight up.
double rotationFor(const QString &orientation, int mingIndex);

} // namespace StarChart

// Geometry of one chart on one canvas. Screen angles are in radians, measured from 3 o'clock
// and growing clockwise; radii are fractions of R.
class ChartGeometry
{
public:
    // The map whose ming palace, lodge method and palace boundaries are drawn: the natal chart in
    // liunian mode when there is one, else the chart itself.
    static const Json &workMap(const Json &chart, const Json *natalChart, const QString &mode);

    // The geometry of `chart` drawn in `mode` on a canvas of `canvas`; none when the ming palace
    // is no branch, in which case nothing is drawn and nothing can be tapped.
    static std::optional<ChartGeometry> forChart(QSizeF canvas, const Json &chart,
                                                 const Json *natalChart, const QString &mode,
                                                 const QString &orientation);

    // Centre and R of a canvas, for what needs no chart: the pointer's angle and distance.
    static ChartGeometry forCanvas(QSizeF canvas);

    double cx = 0;
    double cy = 0;
    double R = 0;
    int mingIndex = 0;
    double rotation = 0; // degrees
    bool isZhengan = false;
    double anchorLon = 0;
    double mingCentreLon = 0;
    bool isLingfan = false;
    QList<double> lingfanStarts;  // radians, one per slot
    QList<double> lingfanCentres; // radians
    QStringList lingfanBranches;

    // The angle of an ecliptic longitude (degrees).
    double la(double lon) const;
    // The angle of a dongwei zodiac_lon (degrees, counted clockwise from the start of 子).
    double lac(double z) const;
    // Start angle, centre angle and branch of palace slot i.
    double gb(int i) const;
    double gc(int i) const;
    QString gz(int i) const;

    bool usesLingfanPalaces() const { return isLingfan && !lingfanStarts.isEmpty(); }

    QPointF point(double radius, double angle) const;
    double radiusFraction(QPointF canvasPoint) const;
    double angleAt(QPointF canvasPoint) const;

    // The part of the ring that slot i covers: its counter-clockwise edge and its clockwise sweep.
    // Equal palaces are 30° from gb(i); lingfan palaces run between the boundary lines the frame
    // draws, from the line of slot i - 1 to the line of slot i.
    struct Span
    {
        double start;
        double sweep;
    };
    Span palaceSpan(int slot) const;

    // The slot that holds a screen angle, by the same boundaries the frame draws.
    int slotAt(double angle) const;
};
