#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPalette>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The colour themes: theme data for the toolkit, the chart's colour set and the saved theme key.

// Colours of the star chart and the panels. Only the three sets below exist; views tell which
// one is in force by comparing addresses, so the type can be neither copied nor built elsewhere.
class StarChartColors
{
public:
    static const StarChartColors &light();
    static const StarChartColors &pure();
    static const StarChartColors &dark();

    StarChartColors(const StarChartColors &) = delete;
    StarChartColors &operator=(const StarChartColors &) = delete;

    const QColor textPrimary;
    const QColor textSecondary;
    const QColor textMuted;
    const QColor lineColor; // panels draw rules with it at 25 % opacity
    const QHash<QString, QColor> planetColors; // one-character planet name -> colour

private:
    StarChartColors(QColor textPrimary, QColor textSecondary, QColor textMuted, QColor lineColor,
                    QHash<QString, QColor> planetColors);
};

// What the application hands to Qt for one theme, plus the named colours that views paint with
// where the palette has no matching role.
struct ThemeData
{
    enum class Brightness { Light, Dark };

    Brightness brightness = Brightness::Light;
    QPalette palette;
    // Shapes shared by every theme (filled fields with a 1-px outline, raised buttons, cards,
    // filled drop-downs) in this theme's colours; applied to the whole application.
    QString styleSheet;

    QColor pageBackground;
    QColor primary;
    QColor onPrimary;
    // The primary hue where it is text or a link on the page and the surfaces: 4.5:1 at least
    // against both, which the primary itself is not in every theme.
    QColor primaryText;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    QColor bodyLarge;
    QColor bodyMedium;
    QColor divider;
    QColor hint;
    QColor appBarBackground;
    QColor appBarForeground;
    QColor cardColor;
    int cardElevation = 0;
    std::optional<QColor> cardOutline;
    QColor fieldFill;
    QColor fieldOutline;
    QColor fieldLabel;
    QColor buttonBackground;
    QColor buttonForeground;
    QColor dropdownFill;
    // The keyboard focus ring, 2 px wide: one colour that stands 3:1 at least against the page,
    // the surfaces and the primary and button fills, so that it shows on every control.
    QColor focusRing;
};

// The theme pair the application shell is built from for one theme key.
struct ShellTheme
{
    const ThemeData *lightTheme = nullptr;
    const ThemeData *darkTheme = nullptr;
    // True: the platform's brightness picks between the two; false: the light slot is used.
    bool followsPlatform = false;
};

namespace AppTheme {

// Theme data of "light" or "pure"; every other key gets the dark data. The three data sets are
// built once and the references stay valid for the whole run.
const ThemeData &themeFor(const QString &key);

// "system" pairs the pure and dark data and follows the platform; any other key uses
// themeFor(key) in both slots under light mode.
ShellTheme shellThemeFor(const QString &key);

// The theme data in force for the key on a platform of the given brightness.
const ThemeData &effectiveTheme(const QString &key, bool platformDark);

// The theme data of the key the user picked, on the platform's present brightness.
const ThemeData &currentTheme();

// Puts the chart colour set for the key in force; "system" asks the platform's brightness.
void updateChartColors(const QString &key);

// The chart colour set in force: always one of the three sets, the dark one until a theme is
// loaded or saved.
const StarChartColors &currentChartColors();

// Planet colour of the set in force, or its textPrimary for any name it does not list.
QColor starColor(const QString &name);

// Colour of one of the five elements; 0xFF8E8E93 for anything else.
QColor wuxingColor(const QString &name);

// Colour of one of the ten gods; 0xFF8E8E93 for anything else.
QColor shishenColor(const QString &name);

// The colour with its opacity scaled by `opacity` (0 to 1).
QColor withAlpha(QColor colour, double opacity);

// The style-sheet rule that outlines the controls `selector` matches with a 2-px border in the
// theme's focus-ring colour while they have the keyboard focus: a control whose sheet sets its
// border or background loses the style's own focus frame. `padding`, the control's padding less
// the border's growth, keeps the label in its place; empty where the border does not grow.
QString focusRule(const QString &selector, const ThemeData &theme, const QString &padding = {});

} // namespace AppTheme

// The theme key the user picked, observed by the root (which rebuilds its theme) and the
// settings panel.
class ThemeNotifier : public QObject
{
    Q_OBJECT

public:
    explicit ThemeNotifier(QObject *parent = nullptr);

    QString value() const { return m_value; }
    // Emits changed() only when the key differs from the one held.
    void setValue(const QString &key);
    // Emits changed() with the key unchanged, for changes that live outside the key itself.
    void notifyListeners();

Q_SIGNALS:
    // Just before changed(), while everything still shows the theme in force, so that its look
    // can be kept for the transition into the next one.
    void aboutToChange();
    void changed();

private:
    QString m_value = QStringLiteral("light");
};

// The one theme key of the application.
ThemeNotifier &themeNotifier();

// Reads the saved theme key, puts it in force and starts following the platform's brightness
// for the key "system". Called once by the entry before the root starts; calling it again
// re-reads the preference and moves the brightness hook to the plug-in now registered.
QCoro::Task<void> loadTheme();

// Puts the key in force and saves it. A failed save is logged; the key stays in force.
QCoro::Task<void> saveTheme(QString key);
