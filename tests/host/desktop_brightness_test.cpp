#include "plugins/desktop_brightness.h"
#include "host_test_mode.h"

#include "app.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "platform/platform_registry.h"
#include "theme/app_theme.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// The desktop without a settings portal: only its palette tells its brightness.
QDBusConnection noSessionBus()
{
    return QDBusConnection(QStringLiteral("no session bus"));
}

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

// What the desktop does when the user picks another theme: every window is told.
void announceDesktopTheme(const QList<QWidget *> &windows)
{
    for (QWidget *window : windows) {
        QEvent change(QEvent::ThemeChange);
        QCoreApplication::sendEvent(window, &change);
    }
    QCoreApplication::processEvents();
}

} // namespace

class DesktopBrightnessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_original = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_original); }

    // The offscreen desktop is light. A palette the client sets over it is the client's theme,
    // not the desktop's, and reading the desktop leaves the client's palette in force.
    void clientPaletteIsNotTheDesktop()
    {
        DesktopBrightness brightness(&DesktopBrightness::desktopPalette, noSessionBus());
        QSignalSpy changed(&brightness, &PlatformBrightness::changed);
        QVERIFY(!brightness.isDark());

        const QPalette clientDark = paletteWithWindow(QColor(0x0F, 0x11, 0x17));
        QApplication::setPalette(clientDark);
        QWidget window;
        announceDesktopTheme({&window});
        QVERIFY(!brightness.isDark());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!DesktopBrightness(&DesktopBrightness::desktopPalette, noSessionBus()).isDark());
        QCOMPARE(DesktopBrightness::desktopPalette().color(QPalette::Window).lightness() >= 128, true);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0F, 0x11, 0x17));
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_SetPalette));
    }

    // A desktop switching theme is seen at once, one signal per flip however many windows
    // are told, none when the brightness stays.
    void followsTheDesktopsThemeChanges()
    {
        QColor desktopWindow(239, 239, 239);
        DesktopBrightness brightness([&desktopWindow] { return paletteWithWindow(desktopWindow); }, noSessionBus());
        QSignalSpy changed(&brightness, &PlatformBrightness::changed);
        QWidget first;
        QWidget second;
        QVERIFY(!brightness.isDark());

        desktopWindow = QColor(30, 30, 30);
        announceDesktopTheme({&first, &second});
        QCOMPARE(changed.count(), 1);
        QVERIFY(brightness.isDark());

        // Another dark shade, and the boundary on the dark side: no flip.
        desktopWindow = QColor(127, 127, 127);
        announceDesktopTheme({&first, &second});
        QCOMPARE(changed.count(), 1);

        desktopWindow = QColor(128, 128, 128);
        announceDesktopTheme({&first});
        QCOMPARE(changed.count(), 2);
        QVERIFY(!brightness.isDark());
    }

    // On a light desktop, 暗夜 then 跟随系统 gives the pure set and the pure palette, although the
    // root laid the dark palette over the application in between.
    void systemAfterDarkFollowsALightDesktop()
    {
        FakePlatform platform;
        PlatformRegistry::instance().publish(QString::fromLatin1(PlatformBrightness::pluginName),
                                             std::make_shared<DesktopBrightness>(&DesktopBrightness::desktopPalette,
                                                                                 noSessionBus()));
        TestAwait::await(loadTheme());
        StandInBackend backend;
        ApiService api{backend.baseUrl().toString()};
        AuthService auth{backend.baseUrl().toString()};
        ManualClock clock;
        VudezidApp root(api, auth, clock);

        TestAwait::await(saveTheme(QStringLiteral("dark")));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0xFF0F1117));
        TestAwait::await(saveTheme(QStringLiteral("system")));
        QCOMPARE(&AppTheme::currentChartColors(), &StarChartColors::pure());
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(Qt::white));
        TestAwait::await(saveTheme(QStringLiteral("light")));
    }

private:
    QPalette m_original;
};

QIONGSHU_TEST(DesktopBrightnessTest);

#include "desktop_brightness_test.moc"
