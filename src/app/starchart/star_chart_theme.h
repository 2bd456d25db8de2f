#pragma once

// The star chart's colour sets: three constant records that the chart tells apart by address.

#include <QColor>

class StarChartColors;

// Seventeen named colours of the chart. Hand the painter one of the three constants below: it
// keys its cached layers on the address of the set, so a copy would never match a cache.
struct PainterTheme
{
    QColor textStrong;
    QColor textSecondary;
    QColor textMuted;
    QColor lineHeavy;
    QColor lineThin;
    QColor xiuRing;
    QColor mingMarker;
    QColor shenMarker;
    QColor dongweiCurrent;
    QColor dingxingRing;
    QColor dongweiLineMajor;
    QColor dongweiLineMinor;
    QColor birthDateText;
    QColor liunianShenshaHighlight;
    QColor liunianShenshaDim;
    QColor natalShenshaHighlight;
    QColor angleLine;
};

extern const PainterTheme lightPainterTheme;
extern const PainterTheme purePainterTheme;
extern const PainterTheme darkPainterTheme;

// The painter's set for the application's chart colour set in force: light for light, pure for
// pure, dark for any other.
const PainterTheme &painterThemeFor(const StarChartColors &colors);
