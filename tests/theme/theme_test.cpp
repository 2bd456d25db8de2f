/*
 * Checks that a theme key, whether loaded, saved or passed in directly, selects the right one of
 * three chart colour sets and three theme data objects. Tests that load or save build a
 * FakePlatform, set its preferences and brightness by hand, run the coroutine to its end, and then
 * compare the notifier's value, the colours in force and the stored string. The global notifier
 * and the current chart colours carry over from one test to the next, so a test has to set
 * whatever starting state it depends on. The last test renders a small page and compares single
 * pixels with the theme's own colours.
 */
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/test_suite.h"
#include "theme/app_theme.h"

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace {

// The preference entry that loadTheme() reads and saveTheme() writes; the tests plant values under
// it and read them back.
const QString themeKey = QStringLiteral("app_theme");
// Marks a row with no stored preference, as distinct from a row that stores an empty string. The
// two give different themes.
const QString missing = QStringLiteral("<missing>");

// Which of the three sets a reference is, by address: anything else is a fault in itself.
QString setName(const StarChartColors &set)
{
    // Identity works because each accessor hands out a reference to one lasting object; a copy
    // with equal colours would fall through to the last return.
    if (&set == &StarChartColors::light())
        return QStringLiteral("light");
    if (&set == &StarChartColors::pure())
        return QStringLiteral("pure");
    if (&set == &StarChartColors::dark())
        return QStringLiteral("dark");
    // Text in place of an assertion lets the caller's QCOMPARE print this beside the expected
    // name.
    return QStringLiteral("not one of the three sets");
}

// Names theme data by identity as setName() does, asking themeFor() for each known key in turn.
// Equal contents at another address do not count as a match.
QString dataName(const ThemeData &data)
{
    for (const char *key : {"light", "pure", "dark"}) {
        if (&data == &AppTheme::themeFor(QString::fromLatin1(key)))
            return QString::fromLatin1(key);
    }
    return QStringLiteral("not one of the three data sets");
}

// A set other than the expected one, so a test sees the load or save actually change it.
QString otherSet(const QString &expected)
{
    // "light" gives "pure"; "pure" and "dark" both give "light", so the result differs from each
    // of the three names.
    return expected == QLatin1String("light") ? QStringLiteral("pure") : QStringLiteral("light");
}

// Writes straight into the fake's map and not through saveTheme(), so the loading tests do not
// depend on saving. For `missing` the entry stays absent, as on a first run.
void storePreference(FakePlatform &platform, const QString &stored)
{
    if (stored != missing)
        platform.preferences->strings.insert(themeKey, stored);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No stored key gives light, but an unknown or empty stored key gives dark, so the two cases
    // must not be merged into one fallback.
    void loadPutsTheSavedKeyInForce_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("platformDark");
        // Chart colours and widget theme data are fetched through different calls, so each has its
        // own expectation although the names agree in these rows.
        QTest::addColumn<QString>("expectedSet");
        QTest::addColumn<QString>("expectedData");

        // The platform is dark in the first row to show that only "system" looks at it.
        QTest::newRow("first run") << missing << true << "light" << "light";
        QTest::newRow("system on a dark platform") << "system" << true << "dark" << "dark";
        // On a light platform "system" means pure, not light.
        QTest::newRow("system on a light platform") << "system" << false << "pure" << "pure";
        // The next two rows set the platform against the key: pure on a dark platform, dark on a
        // light one. The key has to win.
        QTest::newRow("pure") << "pure" << true << "pure" << "pure";
        QTest::newRow("dark") << "dark" << false << "dark" << "dark";
        QTest::newRow("unknown key") << "sepia" << false << "dark" << "dark";
        // This is a stored value and not `missing`, so it ends up dark like "sepia" and not light
        // like a first run.
        QTest::newRow("empty key") << "" << false << "dark" << "dark";
    }

    void loadPutsTheSavedKeyInForce()
    {
        QFETCH(QString, stored);
        QFETCH(bool, platformDark);
        QFETCH(QString, expectedSet);
        QFETCH(QString, expectedData);

        FakePlatform platform;
        storePreference(platform, stored);
        // Assigning the field sets the starting brightness; the tests call setDark() where a
        // change has to reach the theme code.
        platform.brightness->dark = platformDark;
        // When "dark" is expected the colours start out light. Without this a row could pass on
        // the set that the row before it left in force.
        AppTheme::updateChartColors(otherSet(expectedSet));

        TestAwait::await(loadTheme());

        // The notifier keeps an unknown key as stored: it holds "sepia" while the dark set is in
        // force.
        const QString expectedKey = stored == missing ? QStringLiteral("light") : stored;
        QCOMPARE(themeNotifier().value(), expectedKey);
        QCOMPARE(setName(AppTheme::currentChartColors()), expectedSet);
        QCOMPARE(dataName(AppTheme::effectiveTheme(expectedKey, platformDark)), expectedData);
        // Loading only reads: a first run leaves no preference behind.
        QCOMPARE(platform.preferences->strings.contains(themeKey), stored != missing);
    }

    // Under "system" a brightness change swaps the chart colours and signals once, while the
    // notifier's value stays "system".
    void systemFollowsPlatformBrightness()
    {
        FakePlatform platform;
        platform.preferences->strings.insert(themeKey, QStringLiteral("system"));
        platform.brightness->dark = true;
        // A second load with the same plug-in must not hook it twice.
        TestAwait::await(loadTheme());
        TestAwait::await(loadTheme());
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("dark"));

        // Created after both loads, so that only signals from brightness changes are counted.
        QSignalSpy notified(&themeNotifier(), &ThemeNotifier::changed);
        platform.brightness->setDark(false);
        // A hook connected by each of the two loads would make this 2.
        QCOMPARE(notified.count(), 1);
        // The key has not changed, and setValue() with an equal value is silent, so the signal
        // counted above cannot come from setting the same key again.
        QCOMPARE(themeNotifier().value(), QStringLiteral("system"));
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("pure"));
        QCOMPARE(dataName(AppTheme::effectiveTheme(themeNotifier().value(), false)), QStringLiteral("pure"));

        platform.brightness->setDark(true);
        QCOMPARE(notified.count(), 2);
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("dark"));
    }

    void brightnessIsIgnoredForOtherKeys()
    {
        FakePlatform platform;
        platform.preferences->strings.insert(themeKey, QStringLiteral("light"));
        TestAwait::await(loadTheme());

        QSignalSpy notified(&themeNotifier(), &ThemeNotifier::changed);
        // Switching both ways guarantees at least one real change, whatever brightness the fake
        // starts with.
        platform.brightness->setDark(true);
        platform.brightness->setDark(false);
        QCOMPARE(notified.count(), 0);
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("light"));

        // Picking "system" later needs no new load for the hook to take effect.
        TestAwait::await(saveTheme(QStringLiteral("system")));
        // The platform is light at this point, so saving "system" selects pure; the dark set
        // checked next has to come from the hook.
        platform.brightness->setDark(true);
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("dark"));
    }

    // Loading again after a plug-in has been replaced must move the hook: the old plug-in no
    // longer has a say, and its destruction must not disturb the new one.
    void hookMovesToTheNewlyRegisteredPlugin()
    {
        // Held by pointer so that it can be destroyed before `second`; two locals would go in the
        // reverse order of their creation.
        auto first = std::make_unique<FakePlatform>();
        first->preferences->strings.insert(themeKey, QStringLiteral("system"));
        TestAwait::await(loadTheme());

        // A second platform replaces the first in the registry while the first still lives.
        FakePlatform second;
        // The second platform has preferences of its own. Without this entry the load would find
        // no key and choose light.
        second.preferences->strings.insert(themeKey, QStringLiteral("system"));
        second.brightness->dark = true;
        TestAwait::await(loadTheme());
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("dark"));

        QSignalSpy notified(&themeNotifier(), &ThemeNotifier::changed);
        first->brightness->setDark(false);
        // A hook left on the first platform might read the second's brightness and leave the set
        // dark, so the signal count is checked as well as the colours.
        QCOMPARE(notified.count(), 0);
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("dark"));

        first.reset();
        // The first platform is gone by now, and this change still has to arrive exactly once.
        second.brightness->setDark(false);
        QCOMPARE(notified.count(), 1);
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("pure"));
    }

    void saveThemeSavesAndPutsInForce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<QString>("expectedSet");

        QTest::newRow("light") << "light" << true << "light";
        QTest::newRow("pure") << "pure" << true << "pure";
        QTest::newRow("dark") << "dark" << false << "dark";
        QTest::newRow("system on a light platform") << "system" << false << "pure";
        QTest::newRow("system on a dark platform") << "system" << true << "dark";
        // saveTheme() does not reject an unknown key. It stores "sepia" as given, and both the
        // save and the later load put the dark set in force.
        QTest::newRow("unknown key") << "sepia" << false << "dark";
    }

    void saveThemeSavesAndPutsInForce()
    {
        QFETCH(QString, key);
        QFETCH(bool, platformDark);
        QFETCH(QString, expectedSet);

        FakePlatform platform;
        platform.brightness->dark = platformDark;
        // Set before the spy exists, so its own signal is not counted. "before" is no row's key,
        // which gives the save a real change of value to announce.
        themeNotifier().setValue(QStringLiteral("before"));
        AppTheme::updateChartColors(otherSet(expectedSet));
        QSignalSpy notified(&themeNotifier(), &ThemeNotifier::changed);

        TestAwait::await(saveTheme(key));

        // One save gives one signal, although both the key and the colour set change.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(themeNotifier().value(), key);
        QCOMPARE(setName(AppTheme::currentChartColors()), expectedSet);
        QCOMPARE(platform.preferences->strings.value(themeKey), key);

        // What was saved is what the next start loads.
        AppTheme::updateChartColors(otherSet(expectedSet));
        TestAwait::await(loadTheme());
        QCOMPARE(setName(AppTheme::currentChartColors()), expectedSet);
    }

    // A failed write does not undo the choice: pure stays in force for this run, while the stored
    // preference is still light.
    void failedSaveKeepsTheNewTheme()
    {
        FakePlatform platform;
        platform.preferences->strings.insert(themeKey, QStringLiteral("light"));
        TestAwait::await(loadTheme());
        platform.preferences->failWrites = true;
        QSignalSpy notified(&themeNotifier(), &ThemeNotifier::changed);

        // Must come before the save. Qt Test also fails the test if the message never arrives, so
        // this demands a warning that has "theme" and, later on, the key.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("theme.*pure")));
        TestAwait::await(saveTheme(QStringLiteral("pure")));

        QCOMPARE(notified.count(), 1);
        QCOMPARE(themeNotifier().value(), QStringLiteral("pure"));
        QCOMPARE(setName(AppTheme::currentChartColors()), QStringLiteral("pure"));
        QCOMPARE(platform.preferences->strings.value(themeKey), QStringLiteral("light"));
    }

    // Uses a notifier of its own, so the starting value "light" is the class default and not
    // something left by another test.
    void notifierSignalsChangesAndExplicitNotifications()
    {
        ThemeNotifier notifier;
        QCOMPARE(notifier.value(), QStringLiteral("light"));
        QSignalSpy notified(&notifier, &ThemeNotifier::changed);

        notifier.setValue(QStringLiteral("light"));
        QCOMPARE(notified.count(), 0);
        notifier.setValue(QStringLiteral("dark"));
        QCOMPARE(notified.count(), 1);
        // Signals without a change of value, which is what listeners need when the colours change
        // but the key does not.
        notifier.notifyListeners();
        QCOMPARE(notified.count(), 2);
        QCOMPARE(notifier.value(), QStringLiteral("dark"));
    }

    // Names are matched whole: under light, 水 has a colour of its own, while 水星 gets the same
    // black as an empty name.
    void starColorUsesTheSetInForce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        // QRgb is laid out as 0xAARRGGBB, so 0xFF0000CC is an opaque blue and the comparison
        // covers alpha too.
        QTest::addColumn<QRgb>("expected");

        QTest::newRow("light 水") << "light" << "水" << QRgb(0xFF0000CC);
        QTest::newRow("light full name 水星") << "light" << "水星" << QRgb(0xFF000000);
        QTest::newRow("light empty") << "light" << "" << QRgb(0xFF000000);
        QTest::newRow("pure 月 differs from light") << "pure" << "月" << QRgb(0xFF666666);
        QTest::newRow("light 月") << "light" << "月" << QRgb(0xFF333333);
        QTest::newRow("dark 水") << "dark" << "水" << QRgb(0xFF60A5FA);
        QTest::newRow("dark full name 太阳") << "dark" << "太阳" << QRgb(0xFFFFFFFF);
    }

    void starColorUsesTheSetInForce()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QRgb, expected);

        // Switches the colours directly, without preferences or the notifier, so no FakePlatform
        // is needed.
        AppTheme::updateChartColors(key);
        QCOMPARE(AppTheme::starColor(name).rgba(), expected);
    }

    // A name that is not in the table asked gives the grey 0xFF8E8E93, be it empty, lengthened,
    // shortened or taken from the other table. No theme is set first, so the results must not
    // depend on the set in force.
    void fixedColourTables_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRgb>("expected");

        QTest::newRow("element 火") << "wuxing" << "火" << QRgb(0xFFEF7B5C);
        QTest::newRow("element empty") << "wuxing" << "" << QRgb(0xFF8E8E93);
        QTest::newRow("element with suffix") << "wuxing" << "火星" << QRgb(0xFF8E8E93);
        QTest::newRow("element asked a god") << "wuxing" << "七杀" << QRgb(0xFF8E8E93);
        QTest::newRow("god 正印") << "shishen" << "正印" << QRgb(0xFF7E6FF0);
        QTest::newRow("god asked an element") << "shishen" << "木" << QRgb(0xFF8E8E93);
        QTest::newRow("god shortened") << "shishen" << "杀" << QRgb(0xFF8E8E93);
    }

    void fixedColourTables()
    {
        QFETCH(QString, table);
        QFETCH(QString, name);
        QFETCH(QRgb, expected);

        // Whatever is not "wuxing" goes to shishenColor(), so rows for a further table would need
        // a branch here.
        const QColor color = table == QLatin1String("wuxing") ? AppTheme::wuxingColor(name)
                                                              : AppTheme::shishenColor(name);
        QCOMPARE(color.rgba(), expected);
    }

    // Only "system" has two different slots and follows the platform. A fixed key fills both slots
    // with the same data, so the choice of slot makes no difference.
    void shellThemeForKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lightSlot");
        QTest::addColumn<QString>("darkSlot");
        QTest::addColumn<bool>("follows");

        QTest::newRow("system") << "system" << "pure" << "dark" << true;
        QTest::newRow("light") << "light" << "light" << "light" << false;
        QTest::newRow("pure") << "pure" << "pure" << "pure" << false;
        QTest::newRow("dark") << "dark" << "dark" << "dark" << false;
        QTest::newRow("unknown key") << "sepia" << "dark" << "dark" << false;
    }

    void shellThemeForKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, lightSlot);
        QFETCH(QString, darkSlot);
        QFETCH(bool, follows);

        const ShellTheme shell = AppTheme::shellThemeFor(key);
        QCOMPARE(dataName(*shell.lightTheme), lightSlot);
        QCOMPARE(dataName(*shell.darkTheme), darkSlot);
        QCOMPARE(shell.followsPlatform, follows);
        // Under light mode a dark platform changes nothing.
        QCOMPARE(dataName(AppTheme::effectiveTheme(key, true)), follows ? darkSlot : lightSlot);
        // For "system" this expects pure where the line above expects dark; for the other keys
        // both lines expect the same name.
        QCOMPARE(dataName(AppTheme::effectiveTheme(key, false)), lightSlot);
    }

    void themeDataKeepsBrightnessAndTranslucency()
    {
        const ThemeData &dark = AppTheme::themeFor(QStringLiteral("dark"));
        QCOMPARE(dark.brightness, ThemeData::Brightness::Dark);
        QCOMPARE(AppTheme::themeFor(QStringLiteral("light")).brightness, ThemeData::Brightness::Light);
        QCOMPARE(AppTheme::themeFor(QStringLiteral("pure")).brightness, ThemeData::Brightness::Light);
        // Translucent entries must keep their alpha all the way into the palette.
        QCOMPARE(dark.fieldOutline.rgba(), QRgb(0x3FFFFFFF));
        // The leading byte is alpha: 0xF0 is 240 of 255, about 94 % opaque. rgba() is needed here
        // because rgb() reports every colour as opaque.
        QCOMPARE(dark.palette.color(QPalette::Text).rgba(), QRgb(0xF0F5F5F7));
        QCOMPARE(StarChartColors::dark().lineColor.rgba(), QRgb(0x80F5F5F7));
        for (const char *key : {"light", "pure", "dark"}) {
            const ThemeData &data = AppTheme::themeFor(QString::fromLatin1(key));
            QCOMPARE(data.palette.color(QPalette::Highlight), data.primary);
            // The render test below fills the page from this palette and expects pageBackground
            // around the widgets, so the two have to agree.
            QCOMPARE(data.palette.color(QPalette::Window), data.pageBackground);
        }
    }

    void styleSheetShapesWidgets_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("light") << "light";
        QTest::newRow("pure") << "pure";
        QTest::newRow("dark") << "dark";
    }

    // Draws one widget of each styled kind and reads pixels back. Expected colours come from the
    // theme's fields, so a new colour needs no edit here as long as field and style sheet change
    // together.
    void styleSheetShapesWidgets()
    {
        QFETCH(QString, key);
        const ThemeData &theme = AppTheme::themeFor(key);

        QWidget page;
        page.setPalette(theme.palette);
        page.setStyleSheet(theme.styleSheet);
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(20);
        auto *field = new QLineEdit(&page);
        auto *button = new QPushButton(QStringLiteral("OK"), &page);
        auto *combo = new QComboBox(&page);
        combo->addItem(QStringLiteral("宣纸"));
        auto *card = new QFrame(&page);
        // The property marks a plain frame as a card for the style sheet. It is set before the
        // frame is polished, since a later change would not restyle it by itself.
        card->setProperty("card", true);
        card->setMinimumSize(120, 80);
        for (QWidget *w : std::initializer_list<QWidget *>{field, button, combo, card})
            layout->addWidget(w);
        page.resize(240, 400);
        page.ensurePolished();
        // grab() lays out and draws the page without showing it, so the geometry read below is
        // final.
        const QImage shot = page.grab().toImage();

        // The widgets are direct children of the page, so geometry() is in page coordinates, which
        // match the image's at a device pixel ratio of 1. QColor built from a QRgb is opaque, so a
        // translucent theme colour could not compare equal.
        const auto colorAt = [&shot](QWidget *w, QPoint offset) {
            return QColor(shot.pixel(w->geometry().topLeft() + offset));
        };
        // Six pixels in at half height is past the border, away from the rounded corners and ahead
        // of the text.
        const auto inside = [](QWidget *w) { return QPoint(6, w->height() / 2); };

        // Raised buttons: 16 px above and below the text.
        QVERIFY2(button->height() >= 32 + button->fontMetrics().height(),
                 qPrintable(QStringLiteral("button height %1").arg(button->height())));
        QCOMPARE(colorAt(button, inside(button)), theme.buttonBackground);
        QCOMPARE(colorAt(button, QPoint(0, 0)), theme.pageBackground); // rounded corner
        QCOMPARE(colorAt(field, inside(field)), theme.fieldFill);
        QCOMPARE(colorAt(combo, inside(combo)), theme.dropdownFill);
        QCOMPARE(colorAt(card, QPoint(card->width() / 2, card->height() / 2)), theme.cardColor);
        // With the arc centred at (12, 12), the point (1, 1) is about 15.6 px away and so outside
        // the radius.
        QCOMPARE(colorAt(card, QPoint(1, 1)), theme.pageBackground); // radius 12 leaves the corner
        // Not every theme need have an outline. The pixel is taken at half height on the left
        // edge, where the corners do not reach.
        if (theme.cardOutline)
            QCOMPARE(colorAt(card, QPoint(0, card->height() / 2)), *theme.cardOutline);
    }
};

// The static initialiser only stores a factory; the test object is built when that factory is
// called.
QIONGSHU_TEST(ThemeTest);

#include "theme_test.moc"
