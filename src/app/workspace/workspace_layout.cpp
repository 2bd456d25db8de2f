/*
 * Turns a window size, the collapsed flag and the safe insets into rectangles in window
 * coordinates, keeping no state between calls. compute picks one of two branches, and a square
 * window goes to portrait. Each branch sets just the optional rectangles of its own orientation,
 * so a caller must test one before reading it.
 */
#include "workspace/workspace_layout.h"

#include <algorithm>

namespace {

QRectF centredSquare(const QRectF &area, double side)
{
    return QRectF(area.x() + (area.width() - side) / 2, area.y() + (area.height() - side) / 2,
                  side, side);
}

WorkspaceLayout landscapeLayout(QSizeF window, bool collapsed, QMarginsF safe)
{
    WorkspaceLayout layout;
    layout.landscape = true;
    const double strip = collapsed ? WorkspaceLayout::railWidth
                                   : WorkspaceLayout::railWidth + WorkspaceLayout::panelWidth;
    // The strip is 50 wide collapsed and 370 open. An open 1000 × 600 window without insets gives
    // a 630 × 600 chart area, a 600 square at x 15, the rail at 630 and the panel at 680.
    layout.chartArea = QRectF(0, 0, std::max(0.0, window.width() - strip - safe.right()),
                              window.height());
    layout.chartSquare = centredSquare(
        layout.chartArea, std::min(layout.chartArea.width(), layout.chartArea.height()));

    const double right = window.width() - safe.right();
    const double top = safe.top();
    const double height = std::max(0.0, window.height() - top);
    layout.rail = QRectF(right - strip, top, WorkspaceLayout::railWidth, height);
    if (!collapsed)
        layout.contentPanel = QRectF(right - WorkspaceLayout::panelWidth, top,
                                     WorkspaceLayout::panelWidth, height);
    layout.homeButton = QRectF(safe.left() + WorkspaceLayout::homeButtonMargin,
                               safe.top() + WorkspaceLayout::homeButtonMargin,
                               WorkspaceLayout::homeButtonSide, WorkspaceLayout::homeButtonSide);
    const QSizeF voice = WorkspaceLayout::voiceControlsSize;
    QRectF voiceControls(
        layout.chartArea.right() - WorkspaceLayout::voiceControlsRightInset - voice.width(),
        top + WorkspaceLayout::voiceControlsTop, voice.width(), voice.height());
    // Without a left inset the home button ends at 40, so the controls must start at 44 or later,
    // which takes a chart area at least 220 wide. An open 560 × 500 window leaves 190: they would
    // start at 14, so they move to the lower row, from 74 to 186.
    if (voiceControls.left() < layout.homeButton->right() + WorkspaceLayout::homeButtonMargin)
        voiceControls.moveTopRight(
            QPointF(layout.chartArea.right() - WorkspaceLayout::voiceControlsLowerRightInset,
                    top + WorkspaceLayout::voiceControlsLowerTop));
    layout.voiceControls = voiceControls;
    return layout;
}

WorkspaceLayout portraitLayout(QSizeF window, bool collapsed, QMarginsF safe)
{
    WorkspaceLayout layout;
    const double top = safe.top();
    layout.titleBar = QRectF(0, top, window.width(), WorkspaceLayout::titleBarHeight);
    const double below = layout.titleBar->bottom();
    const double remaining = std::max(0.0, window.height() - below);
    // The width limits the chart in a tall window, the share in a squat one. At 300 × 490 without
    // insets, 440 remains below the title bar: the side is min(300, 275) = 275, and the page area
    // gets 165 from y 325.
    const double side =
        std::min(window.width(), WorkspaceLayout::portraitChartShare * remaining);
    layout.chartArea = QRectF(0, below, window.width(), side);
    layout.chartSquare = centredSquare(layout.chartArea, side);
    layout.pageArea = QRectF(0, below + side, window.width(), remaining - side);

    const QRectF &page = *layout.pageArea;
    if (collapsed) {
        const QSizeF tab = WorkspaceLayout::expandTabSize;
        layout.expandTab = QRectF(QPointF(page.right() - tab.width(), page.top()), tab);
        // `rail` is not optional, so while collapsed it becomes an empty rectangle where the open
        // rail would begin.
        layout.rail = QRectF(page.right() - WorkspaceLayout::railWidth, page.top(), 0, 0);
    } else {
        layout.contentPanel = QRectF(page.left(), page.top(),
                                     std::max(0.0, page.width() - WorkspaceLayout::railWidth),
                                     page.height());
        layout.rail = QRectF(page.right() - WorkspaceLayout::railWidth, page.top(),
                             WorkspaceLayout::railWidth, page.height());
    }
    return layout;
}

} // namespace

WorkspaceLayout WorkspaceLayout::compute(QSizeF window, bool collapsed, QMarginsF safeArea)
{
    if (window.width() > window.height())
        return landscapeLayout(window, collapsed, safeArea);
    return portraitLayout(window, collapsed, safeArea);
}
