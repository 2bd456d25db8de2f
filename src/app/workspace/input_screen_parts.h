#pragma once

// The workspace's handles on the widgets of its form and on what its chart pages were built from.

#include "workspace/input_screen.h"
#include "starchart/star_chart_painter.h"

#include <optional>
#include <string>
#include <tuple>

class BusyButton;
class StarChartColors;
struct ThemeData;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

struct InputScreen::FormParts
{
    QWidget *genderSelector = nullptr;
    QToolButton *male = nullptr;
    QToolButton *female = nullptr;
    QPushButton *dateBox = nullptr;
    QCheckBox *trueSolarTime = nullptr;
    QPushButton *placeBox = nullptr;
    QLabel *fallbackWarning = nullptr;
    BusyButton *calculateButton = nullptr;
    BusyButton *saveButton = nullptr;
};

// What each chart page was last built from; a page is built again only when it is shown and
// this has changed, so that the views keep their scroll position while the rest of the screen
// refreshes. The panels take their colours from the theme when built, so the theme in force is
// part of it.
struct InputScreen::PageInputs
{
    using Maps = std::tuple<ChartMap, ChartMap, ChartMap, ChartMap, ColourMap, std::string>;
    using Key = std::tuple<Maps, const StarChartColors *, const ThemeData *>;
    std::optional<Key> built[11];
};
