#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "theme/theme_follower.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// Building blocks shared by the interpretation panels.
namespace PanelParts {

// A plain-text label in one colour and pixel size.
QLabel *textLabel(const QString &text, const QColor &colour, int pixelSize,
                  int weight = QFont::Normal, QWidget *parent = nullptr);

// A plain-text label in the colour of a theme role, which follows theme changes.
QLabel *themedLabel(const QString &text, ThemeFollower::Role role, int pixelSize,
                    int weight = QFont::Normal, QWidget *parent = nullptr);

// The colour as style-sheet text, alpha included.
QString css(const QColor &colour);

// A transparent button outlined and written in the primary colour, greyed when disabled, with
// the focus ring.
QString outlinedButtonStyle(const ThemeData &theme);

// Fills `panel` with a vertically scrolling, transparent column and returns its layout
// (16-pixel margins, the given spacing). The scrolling area is a Tab stop (for the arrow keys);
// `name`, the page's title, is what a screen reader announces there.
QVBoxLayout *scrollingColumn(QWidget *panel, int spacing, const QString &name);

// A frameless, transparent scroll area that scrolls vertically only, its content resizable.
QScrollArea *transparentScroll(QWidget *parent);
// Makes `scroll` such an area: what lies under it shows through, in every theme.
void makeTransparentScroll(QScrollArea *scroll);

} // namespace PanelParts
