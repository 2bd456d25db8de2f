#pragma once

// The star chart's layers that follow taps, settings and flow-year data: palace highlights, shensha rings, planets, markers, palace names, centre, lingfan lines; and the pointer's angle lines.

#include <QLineF>
#include <QList>
#include <QVarLengthArray>

class ChartGeometry;
struct StarChartPaintContext;
class StarChartCanvas;
struct PlanetDrawInfo;

namespace StarChartDynamicLayer {

// The 三方四正 wedges of the highlighted palace slots.
void drawPalaceHighlights(const StarChartPaintContext &c, StarChartCanvas &canvas);

// Everything of the dynamic layer in drawing order; the planet labels drawn go to `drawn`.
void drawDynamic(const StarChartPaintContext &c, StarChartCanvas &canvas,
                 QList<PlanetDrawInfo> &drawn);

// The angle-distance lines at the pointer's angle, when they are enabled and there is an angle.
void drawAngleLines(const StarChartPaintContext &c, StarChartCanvas &canvas);

// The segments of the angle-distance lines at pointer angle `phi`, in canvas coordinates: the
// strong ones at phi and every 90° from it, the light ones every 30° between.
struct AngleLines
{
    QVarLengthArray<QLineF, 8> strong;
    QVarLengthArray<QLineF, 8> light;
};
AngleLines angleLines(const ChartGeometry &g, double phi);
// How far the drawn lines reach past their segments, in canvas pixels: half the strong stroke,
// its round cap and a pixel of antialiasing.
inline constexpr double angleLineReach = 2;

} // namespace StarChartDynamicLayer
