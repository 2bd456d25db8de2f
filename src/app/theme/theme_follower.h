#pragma once

#include "theme/app_theme.h"

#include <QPalette>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// Keeps what a view took from the theme in step with it: the view says how it restyles itself,
// and that runs again after every theme change for as long as the view lives. Views that build
// their content from state rebuild it; pieces built once name the theme role they paint with.
namespace ThemeFollower {

// A colour of the theme data by its role, so that it can be looked up in the next theme.
using Role = QColor ThemeData::*;

// Runs `restyle` after every theme change while `owner` lives.
void follow(QObject *owner, std::function<void()> restyle);

// The widget's style sheet made from the theme in force, now and after every change.
void styleSheet(QWidget *widget, std::function<QString(const ThemeData &)> sheet);

// One palette colour of the widget set to a role of the theme in force, now and after every
// change.
void paletteColour(QWidget *widget, QPalette::ColorRole target, Role role);

} // namespace ThemeFollower
