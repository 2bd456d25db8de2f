#pragma once

// The star chart's static frame (ring circles, palace lines) and base layer (ticks, lodges, dongwei band, inner labels, right-hand blocks).

struct StarChartPaintContext;
class StarChartCanvas;

namespace StarChartBaseLayer {

void drawStaticFrame(const StarChartPaintContext &c, StarChartCanvas &canvas);
void drawBase(const StarChartPaintContext &c, StarChartCanvas &canvas);

} // namespace StarChartBaseLayer
