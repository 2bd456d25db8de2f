#pragma once

// Where the workspace's parts sit for one window size: landscape when wider than high, portrait otherwise.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <optional>

struct WorkspaceLayout
{
    static constexpr double railWidth = 50;
    static constexpr double panelWidth = 320;
    static constexpr double titleBarHeight = 50;
    static constexpr double homeButtonSide = 36;
    static constexpr double homeButtonMargin = 4;
    static constexpr QSizeF expandTabSize{28, 70};
    // The smallest window laid out. A landscape window, being wider than high, then leaves the
    // chart area beside an open page room for the voice controls of a running dictation. At
    // display scale 1.5 the height is 735 pixels: a 1366×768 screen holds it.
    static constexpr QSizeF minimumWindow{300, 490};
    // Landscape: the microphone and the pause/stop pair at the top of the chart area, their
    // right end this far in from its right edge (the time button stands beside the rail there),
    // so that they never lie over the rail or the open page. Where that would reach the home
    // button, they take a row of their own below it and the time button, at the right end.
    static constexpr QSizeF voiceControlsSize{112, 36};
    static constexpr double voiceControlsRightInset = 64;
    static constexpr double voiceControlsTop = 4;
    static constexpr double voiceControlsLowerTop = 50;
    static constexpr double voiceControlsLowerRightInset = 4;
    // In portrait the chart takes at most this share of the height below the title bar.
    static constexpr double portraitChartShare = 0.625;

    bool landscape = false;
    QRectF chartArea;
    QRectF chartSquare;
    // The rail's column; in landscape while collapsed the rail is a strip at its top.
    QRectF rail;
    std::optional<QRectF> contentPanel;
    // Landscape only.
    std::optional<QRectF> homeButton;
    std::optional<QRectF> voiceControls;
    // Portrait only.
    std::optional<QRectF> titleBar;
    std::optional<QRectF> pageArea;
    std::optional<QRectF> expandTab;

    // `safeArea` is the window's inset on each side; a desktop window has none.
    static WorkspaceLayout compute(QSizeF window, bool collapsed, QMarginsF safeArea = {});
};
