// 跟随系统 against a stand-in settings portal on the private session bus of with_private_bus.sh.

#include "plugins/desktop_brightness.h"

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
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

enum ColorScheme : uint { noPreference = 0, dark = 1, light = 2 };

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

const QColor lightDesktopWindow(239, 239, 239);
const QColor darkDesktopWindow(30, 30, 30);

bool portalOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService);
}

// The stand-in portal, a process of its own: the client reads the portal with a blocking call,
// which a portal served by the test's own event loop could not answer.
class StandInPortal
{
public:
    explicit StandInPortal(uint colorScheme, bool hasReadOne = true)
    {
        QStringList arguments{QString::number(colorScheme)};
        if (!hasReadOne)
            arguments.append(QStringLiteral("--without-read-one"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(STAND_IN_PORTAL), arguments);
    }

    ~StandInPortal()
    {
        m_process.terminate();
        m_process.waitForFinished();
        // The next case starts with no portal on the bus.
        (void)QTest::qWaitFor([] { return !portalOnBus(); });
    }

    bool waitUntilServing()
    {
        return QTest::qWaitFor([this] { return portalOnBus() || m_process.state() == QProcess::NotRunning; })
               && portalOnBus();
    }

    // What the desktop does when the user picks another scheme while the client runs.
    bool setColorScheme(uint colorScheme)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/control"),
                                                           QStringLiteral("org.qiongshu.test.StandInPortal"),
                                                           QStringLiteral("SetColorScheme"));
        call << colorScheme;
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    }

private:
    QProcess m_process;
};

} // namespace

class DesktopPortalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Run by hand outside the wrapper, this would ask the user's own desktop.
        const QString root = qEnvironmentVariable("QIONGSHU_PRIVATE_BUS");
        if (root.isEmpty() || !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(root))
            QSKIP("needs the private session bus of with_private_bus.sh: run it through ctest");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the private session bus does not answer");
        QVERIFY(!portalOnBus());
    }

    // A desktop in dark mode whose palette reads light, as Qt 6.4 reads it on GNOME: 跟随系统
    // shows the dark set at start, then the pure one and the dark one again as the desktop
    // switches while the client runs. Older portals have Read only.
    void systemFollowsThePortal_data()
    {
        QTest::addColumn<bool>("hasReadOne");
        QTest::newRow("portal with ReadOne") << true;
        QTest::newRow("older portal, Read only") << false;
    }
    void systemFollowsThePortal()
    {
        QFETCH(bool, hasReadOne);
        StandInPortal portal(dark, hasReadOne);
        QVERIFY(portal.waitUntilServing());

        FakePlatform platform;
        auto brightness = std::make_shared<DesktopBrightness>([] { return paletteWithWindow(lightDesktopWindow); });
        PlatformRegistry::instance().publish(QString::fromLatin1(PlatformBrightness::pluginName), brightness);
        QVERIFY(brightness->isDark());
        TestAwait::await(loadTheme());
        TestAwait::await(saveTheme(QStringLiteral("system")));
        StandInBackend backend;
        ApiService api{backend.baseUrl().toString()};
        AuthService auth{backend.baseUrl().toString()};
        ManualClock clock;
        VudezidApp root(api, auth, clock);
        const auto restore = qScopeGuard([] { TestAwait::await(saveTheme(QStringLiteral("light"))); });
        const QColor darkPage = AppTheme::themeFor(QStringLiteral("dark")).pageBackground;
        const QColor purePage = AppTheme::themeFor(QStringLiteral("pure")).pageBackground;
        QCOMPARE(QApplication::palette().color(QPalette::Window), darkPage);
        QCOMPARE(&AppTheme::currentChartColors(), &StarChartColors::dark());

        QSignalSpy changed(brightness.get(), &PlatformBrightness::changed);
        QVERIFY(portal.setColorScheme(light));
        QTRY_VERIFY(!brightness->isDark());
        QTRY_COMPARE(QApplication::palette().color(QPalette::Window), purePage);
        QCOMPARE(&AppTheme::currentChartColors(), &StarChartColors::pure());

        QVERIFY(portal.setColorScheme(dark));
        QTRY_COMPARE(QApplication::palette().color(QPalette::Window), darkPage);
        QCOMPARE(&AppTheme::currentChartColors(), &StarChartColors::dark());
        QCOMPARE(changed.count(), 2);
    }

    // The portal decides when it states a choice; with no portal, or one that states none, the
    // desktop's palette does, at start and when the portal later drops its choice (each row
    // whose portal states a choice has the palette disagree with it).
    void paletteDecidesWithoutAPortalChoice_data()
    {
        QTest::addColumn<int>("portalScheme"); // -1: no portal on the bus
        QTest::addColumn<QColor>("desktopWindow");
        QTest::addColumn<bool>("dark");
        QTest::newRow("no portal, dark palette") << -1 << darkDesktopWindow << true;
        QTest::newRow("no portal, light palette") << -1 << lightDesktopWindow << false;
        QTest::newRow("no preference, dark palette") << int(noPreference) << darkDesktopWindow << true;
        QTest::newRow("no preference, light palette") << int(noPreference) << lightDesktopWindow << false;
        QTest::newRow("light portal over a dark palette") << int(light) << darkDesktopWindow << false;
        QTest::newRow("dark portal over a light palette") << int(dark) << lightDesktopWindow << true;
    }
    void paletteDecidesWithoutAPortalChoice()
    {
        QFETCH(int, portalScheme);
        QFETCH(QColor, desktopWindow);
        QFETCH(bool, dark);
        std::unique_ptr<StandInPortal> portal;
        if (portalScheme >= 0) {
            portal = std::make_unique<StandInPortal>(uint(portalScheme));
            QVERIFY(portal->waitUntilServing());
        }
        DesktopBrightness brightness([desktopWindow] { return paletteWithWindow(desktopWindow); });
        QCOMPARE(brightness.isDark(), dark);

        if (portal && portalScheme != noPreference) {
            QSignalSpy changed(&brightness, &PlatformBrightness::changed);
            QVERIFY(portal->setColorScheme(noPreference));
            QTRY_COMPARE(changed.count(), 1);
            QCOMPARE(brightness.isDark(), desktopWindow.lightness() < 128);
        }
    }
};

QIONGSHU_TEST(DesktopPortalTest);

#include "desktop_portal_test.moc"
