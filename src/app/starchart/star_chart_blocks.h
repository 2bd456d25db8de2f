#pragma once

// The two left-hand text blocks of the star chart: method, birth, pillars and year at the top; period texts and top stars at the bottom.

struct StarChartPaintContext;
class StarChartCanvas;

namespace StarChartBlocks {

void drawLeftBlocks(const StarChartPaintContext &c, StarChartCanvas &canvas);

} // namespace StarChartBlocks
