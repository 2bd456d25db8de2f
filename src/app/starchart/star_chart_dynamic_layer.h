#pragma once

// The star chart's layers that follow taps, settings and flow-year data: palace highlights, shensha rings, planets, markers, palace names, centre, lingfan lines; and the pointer's angle lines.

#include <QList>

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

} // namespace StarChartDynamicLayer
