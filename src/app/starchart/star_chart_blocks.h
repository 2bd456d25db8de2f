#pragma once

// The two left-hand text blocks of the star chart: method, birth, pillars and year at the top; period texts and top stars at the bottom.
// Every corner block is drawn through drawInCorner, which keeps it clear of the outer ring.

#include <qnamespace.h>

#include <functional>

struct StarChartPaintContext;
class StarChartCanvas;

namespace StarChartBlocks {

// Where the boundary years of the outer ring stand, as a fraction of the radius, and their size:
// the corner blocks keep clear of them.
inline constexpr double yearLabelRadius = 0.9506;
inline constexpr double yearLabelSize = 16;

void drawLeftBlocks(const StarChartPaintContext &c, StarChartCanvas &canvas);

// Draws the block that `draw` lays out in the chart's `corner`, shrunk towards that corner as far
// as it takes for every one of its cells to stay outside the outer ring's year labels.
void drawInCorner(const StarChartPaintContext &c, StarChartCanvas &canvas, Qt::Corner corner,
                  const std::function<void()> &draw);

} // namespace StarChartBlocks
