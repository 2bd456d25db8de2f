#pragma once

// The star chart's static frame (ring circles, palace lines, ticks, lodge ring, inner labels: what a chart shares with any other of the same geometry) and base layer (dongwei band, right-hand blocks).

struct StarChartPaintContext;
class StarChartCanvas;

namespace StarChartBaseLayer {

// Draws only what follows from the mode, theme, orientation, palace boundaries, lodge table and
// its anchor, never from the rest of the chart, so that its picture serves every such chart.
void drawStaticFrame(const StarChartPaintContext &c, StarChartCanvas &canvas);
void drawBase(const StarChartPaintContext &c, StarChartCanvas &canvas);

} // namespace StarChartBaseLayer
