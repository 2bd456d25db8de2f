/*
 * Checks when a loading screen hands over to the application: at once if both chart tables are
 * already loaded, otherwise after five seconds, and not at all once it has been destroyed. A case
 * starts a local backend, builds a ScreenFixture on its address and calls open(), which creates
 * and shows the screen; the completion callback raises a counter that the timing cases compare.
 * Network traffic runs in real time while the deadline moves only through clock.advance(), so a
 * case first waits for the requests and then advances.
 */
#include "chart/chart_provider.h"
#include "backend/api_service.h"
#include "loading_screen.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const Json placeTree = Json::parse(R"([{"name":"北京市","cities":[{"name":"北京市","lon":116.4,"lat":39.9,
                                      "tz":8,"areas":[{"name":"东城区"}]}]}])");
const Json meanings = Json::parse(R"({"default":{"天乙贵人":"逢凶化吉"},"danyan":{},"categories":{}})");

// A loading screen over a chart state that talks to `baseUrl`, with the time in the test's hands.
struct ScreenFixture
{
    explicit ScreenFixture(const QUrl &baseUrl)
        : api(baseUrl.toString())
        , chart(api)
    {
    }

    void open()
    {
        screen = std::make_unique<LoadingScreen>([this]() -> ChartProvider & { return chart; },
                                                 [this] { ++completions; }, clock);
        screen->show();
    }

    FakePlatform platform;
    ApiService api;
    ChartProvider chart;
    ManualClock clock;
    // Declared after the chart and the clock, so it is destroyed before them; the screen holds
    // callbacks and a clock that reach into this fixture. Null until open() runs.
    std::unique_ptr<LoadingScreen> screen;
    int completions = 0;
};

} // namespace

class LoadingScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentBackendHandsOverAfterFiveSeconds()
    {
        SilentListener silent;
        ScreenFixture f(silent.baseUrl());
        f.open();
        QTRY_COMPARE(silent.connectionCount(), 2); // both loads asked, after the first frame
        // 4999 ms leaves one to go, so the count stays 0; the advance by 1 reaches 5000 and makes
        // it 1. The further minute proves that the hand-over does not repeat.
        f.clock.advance(4999);
        QCoreApplication::processEvents();
        QCOMPARE(f.completions, 0);
        f.clock.advance(1);
        QCOMPARE(f.completions, 1);
        f.clock.advance(60000);
        QCOMPARE(f.completions, 1);
    }

    void loadedTablesHandOverAtOnce()
    {
        StandInBackend backend;
        backend.on("GET", "/api/v1/cities_3level", StandInBackend::Reply::json(placeTree));
        backend.on("GET", "/api/v1/shensha/meanings", StandInBackend::Reply::json(meanings));
        ScreenFixture f(backend.baseUrl());
        TestAwait::await(f.chart.loadCities3Level());
        TestAwait::await(f.chart.loadShenshaMeanings());
        // Forgets the two requests made by the loads above, so the empty list at the end shows
        // that the screen sent none of its own.
        backend.clearRequests();

        f.open();
        QTRY_COMPARE(f.completions, 1);
        // The clock was not advanced, so the completion cannot have come from the deadline.
        QCOMPARE(f.clock.monotonicMs(), 0);
        QVERIFY(backend.requests().isEmpty());
    }

    void lateTablesStillLand()
    {
        StandInBackend backend;
        backend.on("GET", "/api/v1/cities_3level", StandInBackend::Reply::json(placeTree).withDelay(200));
        backend.on("GET", "/api/v1/shensha/meanings", StandInBackend::Reply::json(meanings).withDelay(200));
        ScreenFixture f(backend.baseUrl());
        QSignalSpy changes(&f.chart, &ChartProvider::changed);
        f.open();
        QVERIFY(backend.waitForRequests(2));
        // Both requests have arrived but their replies are held back, so the deadline passes first
        // and the screen hands over with empty tables.
        f.clock.advance(5000);
        QCOMPARE(f.completions, 1);
        QVERIFY(f.chart.cities3Level()->empty());

        QTRY_VERIFY(!f.chart.cities3Level()->empty());
        QCOMPARE(changes.count(), 1);
        QTRY_VERIFY(!f.chart.shenshaMeanings()->empty());
        QCOMPARE(f.completions, 1);
    }

    void goneScreenNeverCompletes()
    {
        SilentListener silent;
        ScreenFixture f(silent.baseUrl());
        f.open();
        QTRY_COMPARE(silent.connectionCount(), 2);
        // Destroys the screen while its deadline is pending; the advance then passes the moment at
        // which a leftover timer would have fired.
        f.screen.reset();
        f.clock.advance(5000);
        QCOMPARE(f.completions, 0);
    }

    void showsTheNameAndTheProgressText()
    {
        SilentListener silent;
        ScreenFixture f(silent.baseUrl());
        f.open();
        QStringList texts;
        for (const QLabel *label : f.screen->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral("琼枢手记")));
        QVERIFY(texts.contains(QStringLiteral("正在初始化星盘...")));
        // Under the application's style sheet too, the screen is near-black.
        qApp->setStyleSheet(QStringLiteral("QPushButton { padding: 16px; }"));
        f.screen->resize(400, 300);
        const QImage image = f.screen->grab().toImage();
        // The style sheet belongs to the whole application, so it is cleared before the
        // comparison, which leaves the method on failure.
        qApp->setStyleSheet(QString());
        QCOMPARE(image.pixelColor(5, 5), QColor(LoadingScreen::background));
    }
};

QIONGSHU_TEST(LoadingScreenTest);

#include "loading_screen_test.moc"
