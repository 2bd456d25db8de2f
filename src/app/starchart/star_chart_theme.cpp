/*
 * Holds three fixed colour sets for the chart painter and picks one for a given StarChartColors.
 * The choice compares addresses, not colour values, so callers have to pass the very object that
 * light() or pure() returns. The sets are returned by reference and last as long as the program.
 */
#include "starchart/star_chart_theme.h"

#include "theme/app_theme.h"

// Values read 0xAARRGGBB, and fromRgba takes the alpha from the top byte, so FF must be there for
// an opaque colour: 0xFFDC2626 is opaque with red DC, green 26 and blue 26. The initialisers have
// to follow the order in which PainterTheme declares its members.
const PainterTheme lightPainterTheme{
    .textStrong = QColor::fromRgba(0xFF000000),
    .textSecondary = QColor::fromRgba(0xFF000000),
    .textMuted = QColor::fromRgba(0xFF000000),
    .lineHeavy = QColor::fromRgba(0xFF000000),
    .lineThin = QColor::fromRgba(0xFF666666),
    .xiuRing = QColor::fromRgba(0xFF999999),
    .mingMarker = QColor::fromRgba(0xFFDC2626),
    .shenMarker = QColor::fromRgba(0xFFCA8A04),
    .dongweiCurrent = QColor::fromRgba(0xFF16A34A),
    .dingxingRing = QColor::fromRgba(0xFF000000),
    .dongweiLineMajor = QColor::fromRgba(0xFFCCCCCC),
    .dongweiLineMinor = QColor::fromRgba(0xFFE0E0E0),
    .birthDateText = QColor::fromRgba(0xFF000000),
    .liunianShenshaHighlight = QColor::fromRgba(0xFF7C3AED),
    .liunianShenshaDim = QColor::fromRgba(0xFF5818CF),
    .natalShenshaHighlight = QColor::fromRgba(0xFF000000),
    .angleLine = QColor::fromRgba(0xFF4A4A4A),
};

// Text colours and most line colours equal the light set; the markers, the two dongwei lines and
// the two liunian colours differ. Both dongwei lines are darker here, 666666 and 999999 against
// CCCCCC and E0E0E0.
const PainterTheme purePainterTheme{
    .textStrong = QColor::fromRgba(0xFF000000),
    .textSecondary = QColor::fromRgba(0xFF000000),
    .textMuted = QColor::fromRgba(0xFF000000),
    .lineHeavy = QColor::fromRgba(0xFF000000),
    .lineThin = QColor::fromRgba(0xFF666666),
    .xiuRing = QColor::fromRgba(0xFF999999),
    .mingMarker = QColor::fromRgba(0xFFCC0000),
    .shenMarker = QColor::fromRgba(0xFF996600),
    .dongweiCurrent = QColor::fromRgba(0xFF006600),
    .dingxingRing = QColor::fromRgba(0xFF000000),
    .dongweiLineMajor = QColor::fromRgba(0xFF666666),
    .dongweiLineMinor = QColor::fromRgba(0xFF999999),
    .birthDateText = QColor::fromRgba(0xFF000000),
    .liunianShenshaHighlight = QColor::fromRgba(0xFF0000CC),
    .liunianShenshaDim = QColor::fromRgba(0xFF6666CC),
    .natalShenshaHighlight = QColor::fromRgba(0xFF000000),
    .angleLine = QColor::fromRgba(0xFF4A4A4A),
};

// Texts and heavy lines turn white. The thin, xiu, dongwei and angle lines share F5F5F7, so colour
// does not tell them apart in this set.
const PainterTheme darkPainterTheme{
    .textStrong = QColor::fromRgba(0xFFFFFFFF),
    .textSecondary = QColor::fromRgba(0xFFFFFFFF),
    .textMuted = QColor::fromRgba(0xFFFFFFFF),
    .lineHeavy = QColor::fromRgba(0xFFFFFFFF),
    .lineThin = QColor::fromRgba(0xFFF5F5F7),
    .xiuRing = QColor::fromRgba(0xFFF5F5F7),
    .mingMarker = QColor::fromRgba(0xFFFF6B6B),
    .shenMarker = QColor::fromRgba(0xFFFFD93D),
    .dongweiCurrent = QColor::fromRgba(0xFF41D656),
    .dingxingRing = QColor::fromRgba(0xFFFFFFFF),
    .dongweiLineMajor = QColor::fromRgba(0xFFF5F5F7),
    .dongweiLineMinor = QColor::fromRgba(0xFFF5F5F7),
    .birthDateText = QColor::fromRgba(0xFFFFFFFF),
    .liunianShenshaHighlight = QColor::fromRgba(0xFF518FFF),
    .liunianShenshaDim = QColor::fromRgba(0xFF518FFF),
    .natalShenshaHighlight = QColor::fromRgba(0xFFFFFFFF),
    .angleLine = QColor::fromRgba(0xFFF5F5F7),
};

const PainterTheme &painterThemeFor(const StarChartColors &colors)
{
    if (&colors == &StarChartColors::light())
        return lightPainterTheme;
    if (&colors == &StarChartColors::pure())
        return purePainterTheme;
    // Everything else ends here, including a copy of the light colours, since its address is not
    // that of light().
    return darkPainterTheme;
}
