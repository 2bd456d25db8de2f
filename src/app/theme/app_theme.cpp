#include "theme/app_theme.h"

#include "platform/platform_brightness.h"
#include "platform/preferences.h"
#include "utils/platform.h"

#include <QPointer>
#include <QtDebug>

namespace {

const QString preferenceKey = QStringLiteral("app_theme");
const QString defaultKey = QStringLiteral("light");
const QString systemKey = QStringLiteral("system");

// QColor(QRgb) drops the alpha byte, and several colours here are translucent.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

const QColor fallbackColor = argb(0xFF8E8E93);

// Null until the first load or save, which reads as the dark set.
const StarChartColors *currentChartSet = nullptr;

// The brightness plug-in the hook listens to. A QPointer, because tests replace the plug-in and
// a new one may well be allocated where the old one was.
QPointer<PlatformBrightness> hookedBrightness;

const StarChartColors &chartColorsFor(const QString &key, bool platformDark)
{
    if (key == QLatin1String("light"))
        return StarChartColors::light();
    if (key == QLatin1String("pure"))
        return StarChartColors::pure();
    if (key == systemKey)
        return platformDark ? StarChartColors::dark() : StarChartColors::pure();
    return StarChartColors::dark();
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QPalette paletteOf(const ThemeData &t)
{
    QPalette p;
    p.setColor(QPalette::Window, t.pageBackground);
    // Ordinary text follows the theme's medium body style; text the user types, the large one.
    p.setColor(QPalette::WindowText, t.bodyMedium);
    p.setColor(QPalette::Base, t.fieldFill);
    p.setColor(QPalette::AlternateBase, t.surface);
    p.setColor(QPalette::Text, t.bodyLarge);
    p.setColor(QPalette::PlaceholderText, t.hint);
    // Raised buttons take their colours from the style sheet; everything else that Qt draws
    // as a button (tool buttons, headers) sits on the surface.
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::ButtonText, t.onSurface);
    p.setColor(QPalette::BrightText, t.error);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::Link, t.primaryText);
    p.setColor(QPalette::LinkVisited, t.primaryText.darker(120));
    p.setColor(QPalette::ToolTipBase, t.surface);
    p.setColor(QPalette::ToolTipText, t.onSurface);

    // The bevel roles, derived so that frames and separators drawn by the style stay in tone.
    const bool dark = t.brightness == ThemeData::Brightness::Dark;
    p.setColor(QPalette::Light, dark ? t.surface.lighter(150) : t.surface.lighter(110));
    p.setColor(QPalette::Midlight, dark ? t.surface.lighter(125) : t.surface);
    p.setColor(QPalette::Mid, t.divider);
    p.setColor(QPalette::Dark, dark ? t.pageBackground.darker(150) : t.divider.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));

    // Disabled content at 38 % of the foreground, as the design system fades it.
    QColor faded = t.onSurface;
    faded.setAlphaF(0.38f);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faded);
    return p;
}

QString styleSheetOf(const ThemeData &t)
{
    QColor disabledFill = t.onSurface;
    disabledFill.setAlphaF(0.12f);
    QColor disabledText = t.onSurface;
    disabledText.setAlphaF(0.38f);

    QString sheet;
    // Filled text fields; the outline looks the same enabled and idle, and becomes the focus
    // ring with focus so the user sees where typing goes (the padding keeps the text in place).
    sheet += QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox {"
                 " background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                 " padding: 8px 12px; selection-background-color: %4; selection-color: %5; }\n"
                 "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled,"
                 " QAbstractSpinBox:disabled, QComboBox:disabled { color: %7; }\n"
                 "QLabel[fieldLabel=\"true\"] { color: %6; }\n")
                 .arg(css(t.fieldFill), css(t.bodyLarge), css(t.fieldOutline), css(t.primary),
                      css(t.onPrimary), css(t.fieldLabel), css(disabledText));
    for (const char *field : {"QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractSpinBox"})
        sheet += AppTheme::focusRule(QLatin1String(field), t, QStringLiteral("7px 11px"));
    sheet += QLatin1Char('\n');
    // A check box keeps a clear frame all the time, ready for the ring.
    sheet += QStringLiteral("QCheckBox { border: 2px solid transparent; border-radius: 6px; padding: 2px 4px; }")
             + AppTheme::focusRule(QStringLiteral("QCheckBox"), t) + QLatin1Char('\n');
    // Raised buttons. Flat buttons are text buttons and keep no fill.
    sheet += QStringLiteral(
                 "QPushButton {"
                 " background-color: %1; color: %2; border: none; border-radius: 8px;"
                 " padding: 16px 24px; }\n"
                 "QPushButton:hover { background-color: %3; }\n"
                 "QPushButton:pressed { background-color: %4; }\n"
                 "QPushButton:disabled { background-color: %5; color: %6; }\n"
                 // A flat button draws no border it did not have unfocused: a clear one stands
                 // ready for the focus ring.
                 "QPushButton:flat { background-color: transparent; color: %7;"
                 " border: 2px solid transparent; padding: 6px 10px; }\n"
                 "QPushButton:flat:disabled { color: %6; }\n")
                 .arg(css(t.buttonBackground), css(t.buttonForeground),
                      css(t.buttonBackground.lighter(110)), css(t.buttonBackground.darker(115)),
                      css(disabledFill), css(disabledText), css(t.primaryText));
    // A flat button's padding is restated against the raised one's focused padding.
    sheet += AppTheme::focusRule(QStringLiteral("QPushButton"), t, QStringLiteral("14px 22px"))
             + AppTheme::focusRule(QStringLiteral("QPushButton:flat"), t, QStringLiteral("6px 10px"))
             + QLatin1Char('\n');
    // Tool buttons and tabs drawn from borders, so that the focus ring takes the place of a
    // clear or quiet frame and nothing else moves or changes with the focus.
    sheet += QStringLiteral("QToolButton { background: transparent; border: 1px solid %1; border-radius: 6px;"
                            " padding: 3px 6px; }\n"
                            "QToolButton:hover { background: %2; }\n"
                            "QToolButton[autoRaise=\"true\"] { border: 2px solid transparent; padding: 2px; }\n"
                            "QTabBar::tab { background: transparent; color: %3; border: 2px solid transparent;"
                            " border-radius: 6px; padding: 6px 12px; }\n"
                            "QTabBar::tab:selected { background: %2; color: %4; }\n")
                 .arg(css(t.fieldOutline), css(AppTheme::withAlpha(t.primary, 0.12)), css(t.hint),
                      css(t.bodyLarge))
             + AppTheme::focusRule(QStringLiteral("QToolButton"), t, QStringLiteral("2px 5px"))
             + AppTheme::focusRule(QStringLiteral("QToolButton[autoRaise=\"true\"]"), t)
             + AppTheme::focusRule(QStringLiteral("QTabBar::tab:selected"), t) + QLatin1Char('\n');
    // A raised button whose action cannot be undone, in the error colour.
    const QString destructive = QStringLiteral("QPushButton[destructive=\"true\"]");
    sheet += QStringLiteral("%1 { background-color: %2; color: %3; }\n"
                            "%1:hover { background-color: %4; }\n"
                            "%1:pressed { background-color: %5; }\n")
                 .arg(destructive, css(t.error), css(t.onError), css(t.error.lighter(110)),
                      css(t.error.darker(115)))
             + AppTheme::focusRule(destructive, t, QStringLiteral("14px 22px")) + QLatin1Char('\n');
    // A row of a list that opens a page or a section: a card the width of the list, its text in
    // the body colour, not a raised button's fill.
    const QString tile = QStringLiteral("QPushButton[tile=\"true\"]");
    sheet += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: 12px;"
                            " padding: 10px; text-align: left; }\n"
                            "%1:hover { background-color: %5; }\n"
                            "%1:pressed { background-color: %6; }\n")
                 .arg(tile, css(t.cardColor), css(t.bodyLarge), css(t.divider),
                      css(AppTheme::withAlpha(t.primary, 0.08)), css(AppTheme::withAlpha(t.primary, 0.16)))
             + AppTheme::focusRule(tile, t, QStringLiteral("9px")) + QLatin1Char('\n');
    // A button with a menu says so in its label (▾, ⋮); the style's own arrow would be a second
    // mark, drawn across the border.
    sheet += QStringLiteral("QPushButton::menu-indicator, QToolButton::menu-indicator { image: none; width: 0px; }\n");
    // A page that scrolls is a Tab stop of its own, for the arrow keys; the frame it shows then
    // is there all the time, clear, so that the page does not move when it takes the focus.
    sheet += QStringLiteral("QScrollArea { border: 2px solid transparent; }")
             + AppTheme::focusRule(QStringLiteral("QScrollArea"), t) + QLatin1Char('\n');
    // Filled drop-down fields and their pop-up list.
    sheet += QStringLiteral(
                 "QComboBox {"
                 " background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                 " padding: 8px 12px; }\n"
                 // Unstyled, the arrow area keeps the platform style's bevel, which cuts into
                 // the rounded outline; styled, it loses the style's arrow. So the arrow is
                 // drawn from borders: the side ones in the fill's colour (transparent ones
                 // would square the top one off) leave the top one as a triangle.
                 "QComboBox::drop-down { border: none; width: 28px; }\n"
                 "QComboBox::down-arrow { width: 0px; height: 0px; border-left: 5px solid %1;"
                 " border-right: 5px solid %1; border-top: 6px solid %8; }\n"
                 "QComboBox QAbstractItemView {"
                 " background-color: %5; color: %6; selection-background-color: %4;"
                 " selection-color: %7; }\n")
                 .arg(css(t.dropdownFill), css(t.bodyLarge), css(t.fieldOutline), css(t.primary),
                      css(t.surface), css(t.onSurface), css(t.onPrimary), css(t.fieldLabel))
             + AppTheme::focusRule(QStringLiteral("QComboBox"), t, QStringLiteral("7px 11px"))
             + QLatin1Char('\n');
    // Cards: any QFrame marked with the property card=true.
    sheet += QStringLiteral("QFrame[card=\"true\"] { background-color: %1; border-radius: 12px; border: %2; }\n")
                 .arg(css(t.cardColor),
                      t.cardOutline ? QStringLiteral("1px solid %1").arg(css(*t.cardOutline))
                                    : QStringLiteral("none"));
    // Rules between rows in the divider colour: drawn plain they took the text colour, a bright
    // line on the dark page.
    sheet += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; }\n")
                 .arg(css(t.divider));
    // The app bar: any widget marked with the property appBar=true.
    sheet += QStringLiteral("QWidget[appBar=\"true\"] { background-color: %1; color: %2; }\n")
                 .arg(css(t.appBarBackground), css(t.appBarForeground));
    return sheet;
}

ThemeData finished(ThemeData t)
{
    t.palette = paletteOf(t);
    t.styleSheet = styleSheetOf(t);
    return t;
}

ThemeData makeDark()
{
    ThemeData t;
    t.brightness = ThemeData::Brightness::Dark;
    t.pageBackground = argb(0xFF0F1117);
    t.primary = argb(0xFF0071E3);
    // Black on the blue falls just short of 4.5:1; white clears it.
    t.onPrimary = Qt::white;
    t.primaryText = argb(0xFF2E90FF);
    t.secondary = argb(0xFF22C55E);
    t.onSecondary = Qt::black;
    t.error = argb(0xFFCF6679);
    t.onError = Qt::black;
    t.surface = argb(0xFF1A1D24);
    t.onSurface = argb(0xF0F5F5F7);
    t.background = argb(0xFF121212);
    t.onBackground = Qt::white;
    t.bodyLarge = argb(0xF0F5F5F7);
    t.bodyMedium = argb(0xF0F5F5F7);
    // The dark theme names no divider, hint or app-bar text colour; these are the usual
    // dark-theme defaults: white at 12 % for rules, white at 60 % for hints, and the
    // on-surface colour for the app bar's text.
    t.divider = argb(0x1FFFFFFF);
    t.hint = argb(0x99FFFFFF);
    t.appBarBackground = argb(0xFF0F1117);
    t.appBarForeground = t.onSurface;
    t.cardColor = argb(0xFF1A1D24);
    t.cardElevation = 0;
    t.fieldFill = argb(0xFF1A1D24);
    t.fieldOutline = argb(0x3FFFFFFF);
    t.fieldLabel = argb(0xFF7F8694);
    t.buttonBackground = argb(0xFF0071E3);
    t.buttonForeground = Qt::white;
    t.dropdownFill = argb(0xFF0F1117);
    t.focusRing = argb(0xFFF5F5F7);
    return finished(t);
}

ThemeData makeLight()
{
    ThemeData t;
    t.brightness = ThemeData::Brightness::Light;
    t.pageBackground = argb(0xFFF5F0E8);
    t.primary = argb(0xFFB8956A);
    // White on the tan reads at 2.8:1 only; the theme's dark text reads at 5:1.
    t.onPrimary = argb(0xFF2D2A26);
    t.primaryText = argb(0xFF85653F);
    t.secondary = argb(0xFF16A34A);
    t.onSecondary = Qt::black;
    t.error = argb(0xFFB00020);
    t.onError = Qt::white;
    t.surface = argb(0xFFFAF8F5);
    t.onSurface = argb(0xFF2D2A26);
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.bodyLarge = argb(0xFF2D2A26);
    t.bodyMedium = argb(0xFF5A4D42);
    t.divider = argb(0xFFD4C5A9);
    t.hint = argb(0xFF746A60);
    t.appBarBackground = argb(0xFFF5F0E8);
    t.appBarForeground = argb(0xFF2D2A26);
    t.cardColor = argb(0xFFFAF8F5);
    t.cardElevation = 0;
    t.fieldFill = argb(0xFFFAF8F5);
    t.fieldOutline = argb(0xFFD4C5A9);
    t.fieldLabel = argb(0xFF746A60);
    t.buttonBackground = argb(0xFFB8956A);
    t.buttonForeground = t.onPrimary;
    t.dropdownFill = argb(0xFFFAF8F5);
    // The tan primary is too faint on the paper page; a deep brown keeps the tone.
    t.focusRing = argb(0xFF5A3F22);
    return finished(t);
}

ThemeData makePure()
{
    ThemeData t;
    t.brightness = ThemeData::Brightness::Light;
    t.pageBackground = Qt::white;
    t.primary = Qt::black;
    t.onPrimary = Qt::white;
    t.primaryText = Qt::black;
    t.secondary = argb(0xFF333333);
    t.onSecondary = Qt::black;
    t.error = argb(0xFFB00020);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = Qt::black;
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.bodyLarge = Qt::black;
    t.bodyMedium = argb(0xFF333333);
    t.divider = argb(0xFFE0E0E0);
    t.hint = argb(0xFF767676);
    t.appBarBackground = Qt::white;
    t.appBarForeground = Qt::black;
    t.cardColor = Qt::white;
    // White cards on a white page need the outline to be seen at all.
    t.cardElevation = 1;
    t.cardOutline = argb(0xFFE0E0E0);
    t.fieldFill = Qt::white;
    t.fieldOutline = argb(0xFFCCCCCC);
    t.fieldLabel = argb(0xFF666666);
    t.buttonBackground = Qt::black;
    t.buttonForeground = Qt::white;
    t.dropdownFill = Qt::white;
    // Black would vanish on the black buttons, white on the page: a mid grey reads on both.
    t.focusRing = argb(0xFF767676);
    return finished(t);
}

// Runs on every brightness change of the hooked plug-in. It reads the plug-in that reported the
// change rather than the registry, so nothing here can throw out of the signal.
void onPlatformBrightnessChanged(const PlatformBrightness &brightness)
{
    ThemeNotifier &notifier = themeNotifier();
    if (notifier.value() != systemKey)
        return;
    currentChartSet = &chartColorsFor(systemKey, brightness.isDark());
    notifier.notifyListeners();
}

// One hook per process. A later load moves it when a different plug-in has been registered
// meanwhile, so the old one can no longer change the theme.
void installBrightnessHook()
{
    PlatformBrightness &brightness = Platform::plugin<PlatformBrightness>();
    if (hookedBrightness == &brightness)
        return;
    if (hookedBrightness)
        QObject::disconnect(hookedBrightness, &PlatformBrightness::changed, &themeNotifier(), nullptr);
    hookedBrightness = &brightness;
    PlatformBrightness *source = &brightness;
    QObject::connect(source, &PlatformBrightness::changed, &themeNotifier(),
                     [source] { onPlatformBrightnessChanged(*source); });
}

} // namespace

StarChartColors::StarChartColors(QColor textPrimary, QColor textSecondary, QColor textMuted,
                                 QColor lineColor, QHash<QString, QColor> planetColors)
    : textPrimary(textPrimary)
    , textSecondary(textSecondary)
    , textMuted(textMuted)
    , lineColor(lineColor)
    , planetColors(std::move(planetColors))
{
}

namespace {

// The planet colours of the paper-like sets; the pure set only lightens the moon.
QHash<QString, QColor> paperPlanetColors(QRgb moon)
{
    return {
        {QStringLiteral("日"), argb(0xFFCC0000)}, {QStringLiteral("月"), argb(moon)},
        {QStringLiteral("水"), argb(0xFF0000CC)}, {QStringLiteral("金"), argb(0xFF996600)},
        {QStringLiteral("火"), argb(0xFFCC3300)}, {QStringLiteral("木"), argb(0xFF006600)},
        {QStringLiteral("土"), argb(0xFF6600CC)}, {QStringLiteral("计"), argb(0xFF330099)},
        {QStringLiteral("罗"), argb(0xFF993300)}, {QStringLiteral("孛"), argb(0xFF990044)},
        {QStringLiteral("炁"), argb(0xFF006644)},
    };
}

} // namespace

const StarChartColors &StarChartColors::light()
{
    static const StarChartColors set(Qt::black, argb(0xFF1A1A1A), argb(0xFF333333), argb(0xFF666666),
                                     paperPlanetColors(0xFF333333));
    return set;
}

const StarChartColors &StarChartColors::pure()
{
    static const StarChartColors set(Qt::black, argb(0xFF1A1A1A), argb(0xFF333333), argb(0xFF666666),
                                     paperPlanetColors(0xFF666666));
    return set;
}

const StarChartColors &StarChartColors::dark()
{
    static const StarChartColors set(Qt::white, argb(0xFFF5F5F7), argb(0xCCF5F5F7), argb(0x80F5F5F7),
                                     {
                                         {QStringLiteral("日"), argb(0xFFFF6B6B)},
                                         {QStringLiteral("月"), argb(0xFFC0C0C0)},
                                         {QStringLiteral("水"), argb(0xFF60A5FA)},
                                         {QStringLiteral("金"), argb(0xFFFFD93D)},
                                         {QStringLiteral("火"), argb(0xFFFF8C42)},
                                         {QStringLiteral("木"), argb(0xFF4ECB71)},
                                         {QStringLiteral("土"), argb(0xFFA78BFA)},
                                         {QStringLiteral("计"), argb(0xFF8B5CF6)},
                                         {QStringLiteral("罗"), argb(0xFFFB923C)},
                                         {QStringLiteral("孛"), argb(0xFFF472B6)},
                                         {QStringLiteral("炁"), argb(0xFF34D399)},
                                     });
    return set;
}

namespace AppTheme {

const ThemeData &themeFor(const QString &key)
{
    static const ThemeData dark = makeDark();
    static const ThemeData light = makeLight();
    static const ThemeData pure = makePure();
    if (key == QLatin1String("light"))
        return light;
    if (key == QLatin1String("pure"))
        return pure;
    return dark;
}

ShellTheme shellThemeFor(const QString &key)
{
    if (key == systemKey)
        return {&themeFor(QStringLiteral("pure")), &themeFor(QStringLiteral("dark")), true};
    const ThemeData *only = &themeFor(key);
    return {only, only, false};
}

const ThemeData &effectiveTheme(const QString &key, bool platformDark)
{
    const ShellTheme shell = shellThemeFor(key);
    return shell.followsPlatform && platformDark ? *shell.darkTheme : *shell.lightTheme;
}

const ThemeData &currentTheme()
{
    return effectiveTheme(themeNotifier().value(), Platform::plugin<PlatformBrightness>().isDark());
}

void updateChartColors(const QString &key)
{
    const bool platformDark = key == systemKey && Platform::plugin<PlatformBrightness>().isDark();
    currentChartSet = &chartColorsFor(key, platformDark);
}

const StarChartColors &currentChartColors()
{
    return currentChartSet ? *currentChartSet : StarChartColors::dark();
}

QColor withAlpha(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QString focusRule(const QString &selector, const ThemeData &theme, const QString &padding)
{
    const QString keepLabel = padding.isEmpty() ? QString() : QStringLiteral(" padding: %1;").arg(padding);
    // No outline: the style's dotted focus frame would cut through the label inside the ring.
    return QStringLiteral(" %1:focus { border: 2px solid %2; outline: none;%3 }")
        .arg(selector, css(theme.focusRing), keepLabel);
}

QColor starColor(const QString &name)
{
    const StarChartColors &set = currentChartColors();
    return set.planetColors.value(name, set.textPrimary);
}

QColor wuxingColor(const QString &name)
{
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("木"), argb(0xFF4ECB71)}, {QStringLiteral("火"), argb(0xFFEF7B5C)},
        {QStringLiteral("土"), argb(0xFFA6876B)}, {QStringLiteral("金"), argb(0xFFB9C2D0)},
        {QStringLiteral("水"), argb(0xFF5FA8E0)},
    };
    return colors.value(name, fallbackColor);
}

QColor shishenColor(const QString &name)
{
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("比肩"), argb(0xFF9AA0A6)}, {QStringLiteral("劫财"), argb(0xFF6B7280)},
        {QStringLiteral("食神"), argb(0xFF4ECB71)}, {QStringLiteral("伤官"), argb(0xFF2F9E64)},
        {QStringLiteral("偏财"), argb(0xFF4FB8B8)}, {QStringLiteral("正财"), argb(0xFF2E8B8B)},
        {QStringLiteral("七杀"), argb(0xFFE0574B)}, {QStringLiteral("正官"), argb(0xFFB8433A)},
        {QStringLiteral("偏印"), argb(0xFF9B8CFF)}, {QStringLiteral("正印"), argb(0xFF7E6FF0)},
    };
    return colors.value(name, fallbackColor);
}

} // namespace AppTheme

ThemeNotifier::ThemeNotifier(QObject *parent)
    : QObject(parent)
{
}

void ThemeNotifier::setValue(const QString &key)
{
    if (key == m_value)
        return;
    Q_EMIT aboutToChange();
    m_value = key;
    Q_EMIT changed();
}

void ThemeNotifier::notifyListeners()
{
    Q_EMIT aboutToChange();
    Q_EMIT changed();
}

ThemeNotifier &themeNotifier()
{
    static ThemeNotifier notifier;
    return notifier;
}

QCoro::Task<void> loadTheme()
{
    const QString key = Platform::plugin<Preferences>().getString(preferenceKey).value_or(defaultKey);
    // The chart colour set goes first: listeners of the key read it when they are told.
    AppTheme::updateChartColors(key);
    themeNotifier().setValue(key);
    installBrightnessHook();
    co_return;
}

QCoro::Task<void> saveTheme(QString key)
{
    AppTheme::updateChartColors(key);
    themeNotifier().setValue(key);
    if (!Platform::plugin<Preferences>().setString(preferenceKey, key))
        qWarning().noquote() << "Could not save the theme" << key << "- it stays in force for this run";
    co_return;
}
