// The workspace from a chart answer to the chart drawn: the user presses 排盘, and each iteration
// is timed from the moment the natal answer reaches the chart state to the moment the window,
// with the chart and the open page, has been laid out and painted once. The flow-year answer
// that follows the natal one comes from the loopback stand-in inside that time, the same in
// every row. Rows: the form open beside the chart, and the summary page open.

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"
#include "voice/voice_input_provider.h"
#include "workspace/input_screen.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "widget_bench_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using Reply = StandInBackend::Reply;

// A shown workspace on the stand-in backend, past its start-up calculation, with a place chosen.
struct Workspace
{
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService authService{backend.baseUrl().toString()};
    ChartProvider chart{api};
    AuthProvider auth{authService};
    VoiceInputProvider voice;
    ManualClock clock;
    // Started when a new natal chart reaches the chart state.
    QElapsedTimer sinceAnswer;
    std::shared_ptr<const Json> seen;
    std::unique_ptr<InputScreen> screen;

    Workspace()
    {
        // Connected before the workspace exists, so that it runs before any view hears of the
        // answer.
        QObject::connect(&chart, &ChartProvider::changed, [this] {
            if (chart.lastChart() != seen) {
                seen = chart.lastChart();
                sinceAnswer.start();
            }
        });
        clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        backend.on("POST", QStringLiteral("/api/v1/chart/calculate"),
                   Reply::json(ChartFixtures::load(QStringLiteral("chart_natal.json"))));
        backend.on("POST", QStringLiteral("/api/v1/chart/liunian"),
                   Reply::json(ChartFixtures::load(QStringLiteral("liunian_answer.json"))));
        backend.on("GET", QStringLiteral("/api/v1/cities_3level"),
                   Reply::json(ChartFixtures::load(QStringLiteral("cities_3level.json"))));
        backend.on("POST", QStringLiteral("/api/v1/timezone/resolve"),
                   Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
        screen = std::make_unique<InputScreen>(
            api, chart, auth, [this]() -> VoiceInputProvider & { return voice; }, clock);
        screen->resize(1280, 800);
        screen->show();
        backend.waitForRequests(6);
        while (!chart.lastChart() || !chart.mergedChart() || chart.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        screen->onPlaceSelected(QStringLiteral("北京市东城区"), 116.4164, 39.9288, 8,
                                QStringLiteral("Asia/Shanghai"));
    }
};

void answerToDrawn(benchmark::State &state, const char *page)
{
    Workspace w;
    w.screen->_goPanel(QString::fromLatin1(page));
    QImage frame(w.screen->size(), QImage::Format_ARGB32_Premultiplied);

    for (auto _ : state) {
        w.sinceAnswer.invalidate();
        TestAwait::await(w.screen->_calculate());
        // Layout requests and the old views' deletion, then one frame of the window.
        QCoreApplication::sendPostedEvents();
        w.screen->render(&frame);
        if (!w.sinceAnswer.isValid()) {
            state.SkipWithError("no new chart arrived");
            break;
        }
        state.SetIterationTime(double(w.sinceAnswer.nsecsElapsed()) / 1e9);
    }
}

} // namespace

BENCHMARK_CAPTURE(answerToDrawn, form, "birth")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(answerToDrawn, summary, "summary")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
