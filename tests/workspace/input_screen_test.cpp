#include "account/auth_provider.h"
#include "cases/panel_archives.h"
#include "chart/chart_provider.h"
#include "chart/chart_reader.h"
#include "voice/voice_control_buttons.h"
#include "voice/voice_input_provider.h"
#include "voice/volcano_asr_service.h"
#include "workspace/chart_viewer.h"
#include "workspace/input_screen.h"
#include "workspace/workspace_layout.h"
#include "workspace/workspace_chrome.h"
#include "workspace/time_popup.h"
#include "cases/archives_model.h"
#include "cases/mingku_model.h"
#include "cases/panel_mingku.h"
#include "workspace/workspace_rail.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "panels/panel_piduan.h"
#include "panels/panel_sizhu.h"
#include "panels/panel_summary.h"
#include "starchart/star_chart_theme.h"
#include "workspace/about_page.h"
#include "workspace/update_dialog.h"
#include "workspace/version_check.h"
#include "starchart/star_chart_widget.h"
#include "theme/app_theme.h"

#include "chart/chart_fixtures.h"
#include "support/stand_in_speech.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/program_theme.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QScrollBar>
#include <QScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTestEventList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using Reply = StandInBackend::Reply;
using Request = StandInBackend::RecordedRequest;

namespace {

const QString calculatePath = QStringLiteral("/api/v1/chart/calculate");
const QString liunianPath = QStringLiteral("/api/v1/chart/liunian");
const QString citiesPath = QStringLiteral("/api/v1/cities_3level");
const QString timezonePath = QStringLiteral("/api/v1/timezone/resolve");
const QString versionPath = QStringLiteral("/api/v1/app/version");
const QString geocodePath = QStringLiteral("/api/v1/geocode");

template<class T>
T *firstVisible(QWidget *root)
{
    for (T *found : root->findChildren<T *>()) {
        if (found->isVisible())
            return found;
    }
    return nullptr;
}

// A workspace on a stand-in backend that answers with the sample charts.
struct Workspace
{
    FakePlatform platform;
    StandInBackend backend;
    ApiService api;
    AuthService authService{backend.baseUrl().toString()};
    ChartProvider chart{api};
    AuthProvider auth{authService};
    VoiceInputProvider voice;
    ManualClock clock;
    std::unique_ptr<InputScreen> screen;

    explicit Workspace(std::optional<QUrl> serviceAddress = std::nullopt)
        : api(serviceAddress.value_or(backend.baseUrl()).toString())
    {
        clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        backend.on("POST", calculatePath, Reply::json(ChartFixtures::load("chart_natal.json")));
        backend.on("POST", liunianPath, Reply::json(ChartFixtures::load("liunian_answer.json")));
        backend.on("GET", citiesPath, Reply::json(ChartFixtures::load("cities_3level.json")));
        backend.on("POST", timezonePath,
                   Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
    }

    // Opens a session; without its profile the session has no user id.
    void signIn(bool profileLoads = true)
    {
        backend.on("GET", "/api/v1/user/profile",
                   profileLoads ? Reply::json({{"id", 7}, {"nickname", "星友"}})
                                : Reply::json({{"detail", "维护中"}}, 503));
        TestAwait::await(auth.applyNewToken(QStringLiteral("tok-w")));
        TestAwait::await(auth.refreshProfile());
    }
    // The notes of the signed-in user's case with this name; none when there is no such case.
    std::optional<QString> storedNotesOf(const QString &name)
    {
        ArchiveService archive;
        archive.setUserId(auth.userId());
        for (const ArchiveRecord &record : TestAwait::await(archive.getAll()))
            if (JsonText::textOf(record.at("name")) == name)
                return JsonText::textOf(record.value("pingzhu", Json("")));
        return std::nullopt;
    }
    QString dialogTitle() const
    {
        QDialog *dialog = messageDialog();
        return dialog ? dialog->findChild<QLabel *>(QStringLiteral("MessageDialogTitle"))->text() : QString();
    }

    // Shows the screen and waits for the start-up calculation to have landed.
    void start(QSize size = {1280, 800})
    {
        screen = std::make_unique<InputScreen>(
            api, chart, auth, [this]() -> VoiceInputProvider & { return voice; }, clock);
        screen->resize(size);
        screen->show();
        QTRY_VERIFY(bool(voice.onResult));
    }
    void startAndSettle()
    {
        start();
        // Three chart requests, the place tree and the version record.
        QVERIFY(backend.waitForRequests(5, 60000));
        QTRY_VERIFY(chart.lastChart() && chart.mergedChart());
        backend.clearRequests();
    }

    QStringList chartCalls() const
    {
        QStringList calls;
        for (const Request &request : backend.requests()) {
            if (request.path == calculatePath || request.path == liunianPath)
                calls.append(request.path.section(QLatin1Char('/'), -1));
        }
        return calls;
    }

    // A button of the birth-data form, which is opened with the rail first when it is not on
    // show (the notes page has a 保存 of its own).
    QPushButton *button(const QString &text)
    {
        if (!page(QStringLiteral("birth"))->isVisible())
            QTest::mouseClick(screen->rail()->findChild<QWidget *>(QStringLiteral("birth")), Qt::LeftButton);
        for (auto *candidate : page(QStringLiteral("birth"))->findChildren<QPushButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    SnackBar *snackBar() const { return screen->findChild<SnackBar *>(); }
    QPushButton *snackAction() const
    {
        return screen->findChild<QPushButton *>(QStringLiteral("SnackBarAction"));
    }

    void choosePlace()
    {
        screen->onPlaceSelected(QStringLiteral("北京市东城区"), 116.4164, 39.9288, 8,
                                QStringLiteral("Asia/Shanghai"));
    }
    void clickCalculate()
    {
        QPushButton *calculate = button(QStringLiteral("排盘"));
        QVERIFY(calculate);
        QTest::mouseClick(calculate, Qt::LeftButton);
    }
    QWidget *page(const QString &key) const
    {
        return screen->pages()->widget(InputScreen::panelKeys().indexOf(key));
    }
    // Opens a page as the user does, with its button on the rail.
    void openPage(const QString &key)
    {
        auto *button = screen->rail()->findChild<QWidget *>(key);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(screen->pages()->currentIndex(), InputScreen::panelKeys().indexOf(key));
    }
    PanelPiduan *notesPanel() const
    {
        return page(QStringLiteral("piduan"))->findChild<PanelPiduan *>();
    }

    // The open confirmation or message dialog; null when none is open.
    QDialog *messageDialog() const
    {
        for (auto *dialog : screen->findChildren<QDialog *>(QStringLiteral("MessageDialog"))) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    void answerDialog(const QString &choice)
    {
        QTRY_VERIFY(messageDialog());
        for (auto *action : messageDialog()->findChildren<QPushButton *>()) {
            if (action->text() == choice) {
                QTest::mouseClick(action, Qt::LeftButton);
                return;
            }
        }
        QFAIL("no such action");
    }
    void clickSave()
    {
        QPushButton *save = button(QStringLiteral("保存"));
        QVERIFY(save && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }
    std::vector<ArchiveRecord> storedCases()
    {
        ArchiveService archive;
        return TestAwait::await(archive.getAll());
    }
    void waitForSnack(const QString &text)
    {
        QTRY_VERIFY(snackBar() && snackBar()->text() == text);
        delete snackBar();
    }
    // Takes every message off the window once those already due are shown.
    void clearSnackBars()
    {
        QCoreApplication::processEvents();
        qDeleteAll(screen->findChildren<SnackBar *>());
    }
};

QString textOf(const Json &body, const char *key)
{
    return JsonText::textOf(body.at(key));
}

// The service's answers for one birth entered as 农历 1990-04-09 08:00, which is solar
// 1990-05-03 08:00; any other birth gets the sample chart.
Reply chartOfTheLunarBirth(const Request &request)
{
    Json chart = ChartFixtures::load("chart_natal.json");
    const Json sent = request.json();
    const QString date = textOf(sent, "birth_date");
    const QString type = textOf(sent, "date_type");
    const bool thisBirth = textOf(sent, "birth_time") == QStringLiteral("08:00")
                           && ((type == QStringLiteral("lunar") && date == QStringLiteral("1990-04-09"))
                               || (type == QStringLiteral("solar") && date == QStringLiteral("1990-05-03")));
    if (thisBirth) {
        for (const char *block : {"basic", "basic_info"}) {
            chart[block]["name"] = sent.at("name");
            chart[block]["solar_date"] = "1990-05-03";
            chart[block]["solar_time"] = "08:00";
            chart[block]["lunar_display"] = "庚午年四月初九 辰时";
        }
    }
    return Reply::json(chart);
}

// Types `text` into the widget one key at a time, characters outside Latin-1 included.
void typeInto(QWidget *widget, const QString &text)
{
    for (const QChar character : text) {
        const Qt::Key key = character == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(character), Qt::NoModifier);
    }
}

// The notes page of a settled workspace, with notes typed in and a dictation started with the
// page's microphone on the stand-in speech service.
struct DictatingIntoNotes
{
    Workspace w;
    StandInSpeechService speech;
    QTextEdit *editor = nullptr;
    MicButton *mic = nullptr;

    // Types the notes, presses the microphone and waits until the service hears it.
    void start(const QString &typed)
    {
        w.voice.asr().setSettings({speech.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
        w.startAndSettle();
        w.openPage(QStringLiteral("piduan"));
        editor = w.notesPanel()->editor();
        mic = w.notesPanel()->findChild<MicButton *>(QStringLiteral("PanelPiduanMic"));
        QVERIFY(mic);
        typeInto(editor, typed);
        QTest::mouseClick(mic, Qt::LeftButton);
        QVERIFY(speech.waitForFrames(1));
    }
    QString notes() const { return w.screen->notes()->toPlainText(); }
    // The top bar's pause button, which also resumes.
    void pressPause()
    {
        auto *pair = firstVisible<VoiceControlButtons>(w.screen.get());
        QVERIFY(pair);
        QTest::mouseClick(pair->pauseButton(), Qt::LeftButton);
    }
    void pressUndo() { QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier); }
    // The user clicks into the notes to type there: the editor has the keyboard focus.
    void clickIntoNotes()
    {
        w.screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.screen.get()));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->viewport()->rect().center());
        QVERIFY(editor->hasFocus());
    }

    // The user brings the window to the front again: the notes have the focus they had.
    void comeBackToTheWindow()
    {
        w.screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.screen.get()));
        QVERIFY(editor->hasFocus());
    }

    // The keys that put the caret at the end or the start of the notes.
    static QTestEventList toNotesEnd() { return controlKey(Qt::Key_End); }
    static QTestEventList toNotesStart() { return controlKey(Qt::Key_Home); }
    static QTestEventList controlKey(Qt::Key key)
    {
        QTestEventList keys;
        keys.addKeyClick(key, Qt::ControlModifier);
        return keys;
    }
};

// The theme is the process's: a test that changes it leaves the default key behind.
struct DefaultThemeAfterwards
{
    ~DefaultThemeAfterwards() { TestAwait::await(saveTheme(QStringLiteral("light"))); }
};

} // namespace

class InputScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void startUpCalculatesTheCurrentMomentAtTheDefaultPlace()
    {
        Workspace w;
        w.start();
        QVERIFY(w.backend.waitForRequests(5, 60000));
        QTRY_VERIFY(w.chart.mergedChart());

        QCOMPARE(w.chartCalls(), (QStringList{"liunian", "calculate", "liunian"}));
        const QList<Request> &requests = w.backend.requests();
        const qsizetype cities = std::find_if(requests.begin(), requests.end(), [](const Request &r) {
                                     return r.path == citiesPath;
                                 }) - requests.begin();
        QVERIFY2(cities < requests.size(), "the place tree was not requested");
        QVERIFY(requests[cities].method == "GET");
        QVERIFY(cities < w.backend.requestsTo("POST", calculatePath).size() + 1);

        const Json natal = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(natal, "birth_date"), QStringLiteral("2026-12-16"));
        QCOMPARE(textOf(natal, "birth_time"), QStringLiteral("09:05"));
        QCOMPARE(textOf(natal, "birth_lon"), QStringLiteral("120.0"));
        QCOMPARE(textOf(natal, "birth_lat"), QStringLiteral("40.0"));
        QVERIFY(natal.at("city").is_null());
        QVERIFY(natal.at("name").is_null());
        QCOMPARE(textOf(natal, "gender"), QStringLiteral("male"));
        const Json flowYear = w.backend.requestsTo("POST", liunianPath).first().json();
        QCOMPARE(textOf(flowYear, "liunian_year"), QStringLiteral("2026"));
        QCOMPARE(textOf(flowYear, "liushi"), QStringLiteral("09:05"));

        QCOMPARE(w.screen->lonField()->text(), QStringLiteral("120.0000"));
        QCOMPARE(w.screen->latField()->text(), QStringLiteral("40.0000"));
        QCOMPARE(w.screen->tzField()->text(), QStringLiteral("8"));
        QVERIFY(qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content()));
        QVERIFY(!w.chart.isLoading());
        QVERIFY(!w.snackBar());
    }

    void calculateWithoutAPlaceAsksForOne()
    {
        Workspace w;
        w.startAndSettle();
        w.clickCalculate();
        QVERIFY(w.snackBar());
        QCOMPARE(w.snackBar()->text(), QStringLiteral("请先选择出生地，否则星盘结果会有偏差"));
        QCOMPARE(w.snackAction()->text(), QStringLiteral("去选择"));
        QVERIFY(!w.backend.waitForRequests(1, 300));

        // Any coordinate off the default counts as a chosen place.
        w.snackBar()->dismiss();
        w.screen->lonField()->clear();
        QTest::keyClicks(w.screen->lonField(), QStringLiteral("120.0001"));
        // The first keystroke's silent recalculation (the later ones wait for the clock) goes
        // by before 排盘 is pressed: both its passes, natal and flow year.
        QTRY_VERIFY(!w.chart.isLoading());
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        w.backend.clearRequests();
        w.clickCalculate();
        QTRY_VERIFY(!w.backend.requestsTo("POST", calculatePath).isEmpty());
        const Json sent = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(sent, "birth_lon"), QStringLiteral("120.0001"));
    }

    void calculateShowsTheChartAndTheFlowYear()
    {
        Workspace w;
        w.startAndSettle();
        w.choosePlace();
        // The place's option change ends with its flow-year pass.
        QTRY_VERIFY(w.backend.requestsTo("POST", liunianPath).size() >= 2
                    && !w.screen->state()._silentRunning);
        w.backend.clearRequests();
        const ChartMap before = w.chart.lastChart();

        w.clickCalculate();
        QTRY_COMPARE(w.chartCalls(), (QStringList{"calculate", "liunian"}));
        QTRY_VERIFY(!w.chart.isLoading());
        const Json sent = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(sent, "city"), QStringLiteral("北京市东城区"));
        QCOMPARE(textOf(sent, "birth_lon"), QStringLiteral("116.4164"));
        QCOMPARE(textOf(sent, "tz_id"), QStringLiteral("Asia/Shanghai"));
        QVERIFY(w.chart.lastChart() != before);
        QVERIFY(w.chart.mergedChart());
        QVERIFY(!w.chart.liunianMode());
        QVERIFY(!w.snackBar());
    }

    void failedCalculationIsReported_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("flowYearStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        QTest::newRow("no connection") << true << 503 << "网络连接失败，请检查网络后重试" << true;
        QTest::newRow("server down") << false << 503 << "服务暂时不可用，请稍后再试" << false;
        // The flow year would answer, but it is not asked for after a failed natal call.
        QTest::newRow("natal call down, flow year up") << false << 200 << "服务暂时不可用，请稍后再试" << false;
    }
    void failedCalculationIsReported()
    {
        QFETCH(bool, refused);
        QFETCH(int, flowYearStatus);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        Workspace w(refused ? std::optional<QUrl>(StandInBackend::refusedUrl()) : std::nullopt);
        w.backend.on("POST", calculatePath, Reply::empty(503));
        if (flowYearStatus != 200)
            w.backend.on("POST", liunianPath, Reply::empty(flowYearStatus));
        w.start();
        QTest::qWait(200);
        w.choosePlace();
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        // The start's own calculation may still be taking its flow-year answers, each of which
        // changes the merged chart: settled once the chart has not changed for two seconds.
        QSignalSpy settling(&w.chart, &ChartProvider::changed);
        while (settling.wait(2000))
            settling.clear();
        w.backend.clearRequests();
        const ChartMap mergedBefore = w.chart.mergedChart();

        w.clickCalculate();
        QTRY_VERIFY(w.snackBar());
        QCOMPARE(w.snackBar()->text(), message);
        QCOMPARE(bool(w.snackAction()), retry);
        QTRY_VERIFY(!w.chart.isLoading());
        QVERIFY(!w.chart.error());
        QCOMPARE(w.chartCalls(), refused ? QStringList() : QStringList{"calculate"});
        QCOMPARE(w.chart.mergedChart(), mergedBefore);

        if (retry) {
            // The retry runs the whole calculation again: busy, outcome, idle.
            QSignalSpy changes(&w.chart, &ChartProvider::changed);
            QTest::mouseClick(w.snackAction(), Qt::LeftButton);
            QTRY_VERIFY(changes.count() >= 3 && !w.chart.isLoading());
            QTRY_VERIFY(w.snackBar());
            QCOMPARE(w.snackBar()->text(), message);
        }
    }

    void silentTriggersDuringARunCostOneRerun()
    {
        Workspace w;
        w.startAndSettle();
        w.backend.on("POST", calculatePath,
                     Reply::json(ChartFixtures::load("chart_natal.json")).withDelay(300));
        w.backend.on("POST", liunianPath,
                     Reply::json(ChartFixtures::load("liunian_answer.json")).withDelay(300));

        w.screen->nameField()->setText(QStringLiteral("甲"));
        Async::runDetached(w.screen->_calculateSilent());
        QVERIFY(w.backend.waitForRequests(2));
        for (const QString &name : {QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")}) {
            w.screen->nameField()->setText(name);
            TestAwait::await(w.screen->_calculateSilent());
        }
        QVERIFY(w.backend.waitForRequests(4));
        QVERIFY(!w.backend.waitForRequests(5, 1000));

        QStringList natalNames;
        for (const Request &request : w.backend.requestsTo("POST", calculatePath))
            natalNames.append(textOf(request.json(), "name"));
        QCOMPARE(natalNames, (QStringList{"甲", "丁"}));
        QCOMPARE(w.backend.requestsTo("POST", liunianPath).size(), 2);
    }

    void onlyTheNewestTimeZoneAnswerIsApplied()
    {
        Workspace w;
        w.startAndSettle();
        // The answer for the first keystroke comes last.
        w.backend.on("POST", timezonePath, [](const Request &request) {
            const double lon = request.json().at("lon").get<double>();
            if (lon == 1)
                return Reply::json(Json{{"tz", 1.0}, {"tz_id", "Etc/GMT-1"}}).withDelay(400);
            return Reply::json(Json{{"tz", lon == 11 ? 2.0 : 5.5}, {"tz_id", "Asia/Kolkata"}});
        });
        w.screen->lonField()->clear();
        QTest::keyClicks(w.screen->lonField(), QStringLiteral("116"));

        QTRY_COMPARE(w.backend.requestsTo("POST", timezonePath).size(), 3);
        QStringList longitudes;
        for (const Request &request : w.backend.requestsTo("POST", timezonePath))
            longitudes.append(textOf(request.json(), "lon"));
        QCOMPARE(longitudes, (QStringList{"1.0", "11.0", "116.0"}));
        QTRY_COMPARE(w.screen->tzField()->text(), QStringLiteral("5.5"));
        QTest::qWait(600);
        QCOMPARE(w.screen->tzField()->text(), QStringLiteral("5.5"));
        QCOMPARE(w.screen->state()._tz, 5.5);
        QCOMPARE(w.screen->state()._tzId, std::optional<QString>(QStringLiteral("Asia/Kolkata")));
    }

    void failedOptionPassStillRestoresTheMode()
    {
        Workspace w;
        w.startAndSettle();
        QTest::mouseClick(w.screen->rail()->modeToggle(), Qt::LeftButton);
        QVERIFY(w.chart.liunianMode());
        Json broken = ChartFixtures::load("chart_natal.json");
        broken["dongwei"] = "broken";
        // The natal answer lands after the flow year's, so the merge meets the broken block.
        w.backend.on("POST", calculatePath, Reply::json(broken).withDelay(200));

        QTest::keyClicks(w.screen->lonField(), QStringLiteral("5"));
        QTRY_VERIFY(w.backend.requestsTo("POST", liunianPath).size() >= 2);
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        QVERIFY(w.screen->state()._isLiunian);
        QVERIFY(w.screen->rail()->model().isLiunian);
    }

    // The switch pressed while the start's last flow-year answer is on its way: once it lands,
    // the rail, a screen reader and the chart on show agree on 流年, and the next press goes
    // back to 本命 at once.
    void switchPressedDuringTheStartUpKeepsItsMode()
    {
        Workspace w;
        bool released = false;
        int flowYearCalls = 0;
        const Reply flowYear = Reply::json(ChartFixtures::load("liunian_answer.json"));
        // The start asks for the flow year before the natal chart and again after it.
        w.backend.on("POST", liunianPath, [&](const Request &) {
            return ++flowYearCalls == 2 ? flowYear.withHeldUntil([&released] { return released; }) : flowYear;
        });
        w.start();
        QTRY_COMPARE(w.backend.requestsTo("POST", liunianPath).size(), 2);
        auto *toggle = qobject_cast<QAbstractButton *>(w.screen->rail()->modeToggle());
        QTRY_VERIFY(toggle->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QVERIFY(w.chart.liunianMode());

        const ChartMap mergedBefore = w.chart.mergedChart();
        released = true;
        Q_EMIT w.backend.requestArrived();
        QTRY_VERIFY(w.chart.mergedChart() != mergedBefore);

        const auto shown = [&] {
            auto *chart = qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content());
            return chart ? chart->inputs().mode : QString();
        };
        QVERIFY(toggle->isChecked());
        QVERIFY(QAccessible::queryAccessibleInterface(toggle)->state().checked);
        QVERIFY(w.chart.liunianMode());
        QCOMPARE(shown(), QStringLiteral("liunian"));

        QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
        QVERIFY(!toggle->isChecked());
        QVERIFY(!w.chart.liunianMode());
        QCOMPARE(shown(), QStringLiteral("natal"));
    }

    void placeWithoutCoordinatesKeepsTheOldOnes()
    {
        Workspace w;
        w.startAndSettle();
        w.choosePlace();
        w.clock.advance(1000);
        w.screen->onPlaceSelected(QStringLiteral("某地"), 120, 40, 3, std::nullopt);
        QCOMPARE(w.screen->state()._city, QStringLiteral("某地"));
        QCOMPARE(w.screen->state()._lon, 116.4164);
        QCOMPARE(w.screen->lonField()->text(), QStringLiteral("116.4164"));
        QCOMPARE(w.screen->state()._tz, 8.0);
        QVERIFY(!w.screen->state()._tzId);
    }

    // With a chart on show, a theme change repaints the chart in the new colour set and builds
    // the panels again in it, whether the desktop or the user changed it.
    void themeChangesReachTheChartAndThePanels_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("desktop turns light under the system theme") << "desktop light";
        QTest::newRow("user picks the light theme") << "save light";
        QTest::newRow("user picks the pure theme") << "save pure";
    }
    void themeChangesReachTheChartAndThePanels()
    {
        QFETCH(QString, change);
        Workspace w;
        DefaultThemeAfterwards defaultThemeAfterwards;
        w.platform.brightness->dark = true;
        w.platform.preferences->strings.insert(QStringLiteral("app_theme"), QStringLiteral("system"));
        TestAwait::await(loadTheme());
        w.startAndSettle();
        w.openPage(QStringLiteral("xiangwei"));

        const auto chartTheme = [&] {
            auto *chart = qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content());
            return chart ? chart->inputs().painterTheme : nullptr;
        };
        const auto panelTitleColour = [&] {
            for (auto *label : w.page(QStringLiteral("xiangwei"))->findChildren<QLabel *>()) {
                if (label->text() == QStringLiteral("相位"))
                    return label->palette().color(QPalette::WindowText);
            }
            return QColor();
        };
        QCOMPARE(chartTheme(), &painterThemeFor(StarChartColors::dark()));
        QCOMPARE(panelTitleColour(), StarChartColors::dark().textPrimary);

        const StarChartColors *expected = &StarChartColors::pure();
        if (change == "desktop light") {
            w.platform.brightness->setDark(false);
        } else {
            const QString key = change.section(' ', 1);
            expected = key == "light" ? &StarChartColors::light() : &StarChartColors::pure();
            TestAwait::await(saveTheme(key));
        }
        QCOMPARE(chartTheme(), &painterThemeFor(*expected));
        // The old panel goes at the next turn of the event loop.
        QTRY_COMPARE(panelTitleColour(), expected->textPrimary);
        QVERIFY(expected->textPrimary != StarChartColors::dark().textPrimary);
    }

    // What the number reader accepts beyond plain decimals is no coordinate: the field keeps
    // the value it had, and no request carries it.
    void nonFiniteNumbersAreNoNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("longitude nan") << "lon" << "nan";
        QTest::newRow("longitude inf") << "lon" << "inf";
        QTest::newRow("latitude -inf") << "lat" << "-inf";
        QTest::newRow("time zone nan") << "tz" << "nan";
    }
    void nonFiniteNumbersAreNoNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        Workspace w;
        w.startAndSettle();
        w.choosePlace();
        QLineEdit *edit = field == "lon" ? w.screen->lonField()
                          : field == "lat" ? w.screen->latField()
                                           : w.screen->tzField();
        const auto value = [&] {
            const InputScreenState &state = w.screen->state();
            return field == "lon" ? state._lon : field == "lat" ? state._lat : state._tz;
        };
        const double before = value();

        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), typed);
        QCOMPARE(value(), before);
    }

    void dateAnswersSetBirthAndBase()
    {
        Workspace w;
        w.startAndSettle();
        w.screen->onDateConfirmed(1990, 5, 3, 8, 5, QStringLiteral("lunar"));
        QPushButton *dateBox = w.button(QStringLiteral("农历 1990-05-03 08:05"));
        QVERIFY(dateBox);
        QCOMPARE(w.screen->state()._baseYear, 1990);
        QCOMPARE(w.screen->state()._baseMinute, 5);

        w.screen->onReversePicked(1984, 2, 4, 23, 30);
        QVERIFY(w.button(QStringLiteral("1984-02-04 23:30")));
        QCOMPARE(w.screen->state()._birthDateType, QStringLiteral("solar"));
        QCOMPARE(w.screen->state()._baseHour, 23);
        QVERIFY(!w.backend.waitForRequests(1, 200));
    }

    void chartPagesNeedAChart()
    {
        Workspace w(StandInBackend::refusedUrl());
        w.start();
        w.screen->_goPanel(QStringLiteral("sizhu"));
        QVERIFY(w.screen->pages()->isVisible());
        QCOMPARE(w.screen->pages()->currentIndex(), 1);
        auto *hint = w.page(QStringLiteral("sizhu"))->findChild<QLabel *>();
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("请先排盘"));
        QVERIFY(!qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content()));

        Workspace charted;
        charted.startAndSettle();
        charted.screen->_goPanel(QStringLiteral("sizhu"));
        QVERIFY(charted.page(QStringLiteral("sizhu"))->findChild<PanelSizhu *>());
        charted.screen->_goPanel(QStringLiteral("no such page"));
        QCOMPARE(charted.screen->pages()->currentIndex(), 0);
    }

    void railFollowsTheSessionAndTheMode()
    {
        Workspace w;
        w.startAndSettle();
        WorkspaceRail *rail = w.screen->rail();
        QVERIFY(rail->model().hasChart);
        QCOMPARE(rail->model().accountLabel, QStringLiteral("登录"));

        QTest::mouseClick(rail->modeToggle(), Qt::LeftButton);
        QVERIFY(w.chart.liunianMode());
        QVERIFY(rail->model().isLiunian);
        auto *chart = qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content());
        QCOMPARE(chart->inputs().mode, QStringLiteral("liunian"));

        TestAwait::await(w.auth.applyNewToken(QStringLiteral("session-2")));
        QCOMPARE(w.api.token(), std::optional<QString>(QStringLiteral("session-2")));
        QCOMPARE(rail->model().accountLabel, QStringLiteral("个人"));
        QVERIFY(rail->model().signedIn);
    }

    // A click anywhere on the name field of the open form puts the caret there: the voice
    // controls of the top bar take no part of it.
    void theNameFieldTakesAClick_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("where");
        for (const QSize window : {QSize(1600, 1000), QSize(1280, 800)}) {
            const QString size = QStringLiteral("%1×%2 ").arg(window.width()).arg(window.height());
            QTest::newRow(qPrintable(size + "centre")) << window << "centre";
            QTest::newRow(qPrintable(size + "right half")) << window << "right half";
        }
    }
    void theNameFieldTakesAClick()
    {
        QFETCH(QSize, window);
        QFETCH(QString, where);
        Workspace w;
        w.start(window);
        QVERIFY(QTest::qWaitForWindowExposed(w.screen.get()));
        w.screen->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.screen.get()));
        w.openPage(QStringLiteral("birth"));

        // Through the window, as a pointer does: the widget on top at that point gets the click.
        const auto clickAt = [&](QWidget *widget, QPoint at) {
            QTest::mouseClick(w.screen->windowHandle(), Qt::LeftButton, {}, widget->mapTo(w.screen.get(), at));
        };
        QLineEdit *name = w.screen->nameField();
        clickAt(w.screen->lonField(), w.screen->lonField()->rect().center());
        QCOMPARE(QApplication::focusWidget(), w.screen->lonField());

        // Right of the centre, short of the gender selector inside the field's right end.
        const auto *gender = name->findChild<QToolButton *>()->parentWidget();
        const QPoint centre = name->rect().center();
        const QPoint rightHalf((centre.x() + gender->geometry().left()) / 2, centre.y());
        clickAt(name, where == "centre" ? centre : rightHalf);
        QCOMPARE(QApplication::focusWidget(), name);
        QTest::keyClicks(QApplication::focusWidget(), "Li");
        QCOMPARE(name->text(), QStringLiteral("Li"));
    }

    // The voice controls of the top bar lie over no control of the open page, with the pause
    // and stop pair shown or not, in either layout and down to the narrowest window.
    void voiceControlsCoverNoControlOfThePage_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1600×1000") << QSize(1600, 1000);
        QTest::newRow("1280×800") << QSize(1280, 800);
        QTest::newRow("521×520") << QSize(521, 520);
        QTest::newRow("300×520") << QSize(300, 520);
        const QSize smallest = WorkspaceLayout::minimumWindow.toSize();
        QTest::newRow("narrowest landscape") << QSize(smallest.height() + 1, smallest.height());
        QTest::newRow("narrowest portrait") << smallest;
    }
    void voiceControlsCoverNoControlOfThePage()
    {
        QFETCH(QSize, window);
        Workspace w;
        StandInSpeechService speech;
        w.voice.asr().setSettings({speech.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
        w.startAndSettle();
        w.screen->resize(window);
        QCOMPARE(w.screen->size(), window);
        QVERIFY(QTest::qWaitForWindowExposed(w.screen.get()));

        QPointer<MicButton> mic;
        for (MicButton *candidate : w.screen->findChildren<MicButton *>()) {
            if (candidate->isVisible() && !w.screen->pages()->isAncestorOf(candidate))
                mic = candidate;
        }
        QVERIFY(mic);
        // The strip that holds the microphone and the pair, and each of them.
        const auto voiceAreas = [&] {
            QList<QRect> areas;
            QWidget *strip = mic->parentWidget();
            QList<QWidget *> parts{strip};
            parts += strip->findChildren<QWidget *>();
            for (QWidget *part : parts) {
                if (part->isVisible())
                    areas.append(QRect(part->mapTo(w.screen.get(), QPoint()), part->size()));
            }
            return areas;
        };
        const auto checkPage = [&](const QString &key, const QString &voiceState) {
            w.openPage(key);
            QCoreApplication::sendPostedEvents();
            w.clearSnackBars();
            QWidget *page = w.page(key);
            int checked = 0;
            for (QWidget *control : page->findChildren<QWidget *>()) {
                const bool pressable = control->focusPolicy() != Qt::NoFocus
                                       || qobject_cast<QAbstractButton *>(control);
                const QRect shown = control->visibleRegion().boundingRect();
                if (!control->isVisible() || !pressable || shown.isEmpty())
                    continue;
                const QRect area(control->mapTo(w.screen.get(), shown.topLeft()), shown.size());
                const QString where = QStringLiteral("%1 %2 %3 (%4) on %5")
                                          .arg(voiceState, key, control->metaObject()->className(),
                                               control->accessibleName(),
                                               QString::number(area.x()) + ',' + QString::number(area.y()));
                for (const QRect &voice : voiceAreas())
                    QVERIFY2(!voice.intersects(area), qPrintable(where));
                QWidget *hit = w.screen->childAt(area.center());
                QVERIFY2(hit == control || control->isAncestorOf(hit), qPrintable(where));
                ++checked;
            }
            QVERIFY2(checked > 0, qPrintable(key));
        };
        const QStringList pages{QStringLiteral("birth"), QStringLiteral("archives"),
                                QStringLiteral("anli"), QStringLiteral("piduan"),
                                QStringLiteral("settings")};
        for (const QString &key : pages)
            checkPage(key, QStringLiteral("idle"));
        QTest::mouseClick(mic, Qt::LeftButton);
        QTRY_COMPARE(w.voice.state(), VoiceState::recording);
        QVERIFY(speech.waitForFrames(1));
        for (const QString &key : pages)
            checkPage(key, QStringLiteral("recording"));
        w.voice.stop();
    }

    void voiceTranscriptsGrowTheNotes()
    {
        Workspace w;
        w.start();
        w.screen->notes()->setPlainText(QStringLiteral("甲"));
        w.voice.onResult(QStringLiteral("乙。"));
        w.voice.onResult(QStringLiteral("  乙。丙？ "));
        QCOMPARE(w.screen->notes()->toPlainText(), QStringLiteral("甲\n乙。\n丙？"));
        w.voice.onStop();
        w.voice.onResult(QStringLiteral("罗猴入命"));
        QCOMPARE(w.screen->notes()->toPlainText(), QStringLiteral("甲\n乙。\n丙？\n罗睺入命"));
        w.voice.onResult(QStringLiteral("   "));
        QCOMPARE(w.screen->notes()->toPlainText(), QStringLiteral("甲\n乙。\n丙？\n罗睺入命"));
    }

    // The notes page edits the workspace's notes; a dictation is written through the editor's
    // history, so one undo takes it back, and the caret ends after it.
    void notesPageKeepsTheEditHistory()
    {
        Workspace w(StandInBackend::refusedUrl());
        w.start();
        w.screen->_goPanel(QStringLiteral("piduan"));
        QVERIFY(!w.notesPanel()->isVisible());
        QCOMPARE(firstVisible<QLabel>(w.page(QStringLiteral("piduan")))->text(), QStringLiteral("请先排盘"));

        Workspace charted;
        charted.startAndSettle();
        charted.screen->_goPanel(QStringLiteral("piduan"));
        PanelPiduan *panel = charted.page(QStringLiteral("piduan"))->findChild<PanelPiduan *>();
        QVERIFY(panel);
        QTextEdit *editor = panel->editor();
        QCOMPARE(editor->document(), charted.screen->notes());
        QTest::keyClicks(editor, "ab");
        editor->moveCursor(QTextCursor::Start);
        charted.voice.onResult(QStringLiteral("乙。"));
        charted.voice.onResult(QStringLiteral("乙。丙？"));
        QCOMPARE(charted.screen->notes()->toPlainText(), QStringLiteral("ab\n乙。\n丙？"));
        QCOMPARE(editor->textCursor().position(), charted.screen->notes()->characterCount() - 1);
        QVERIFY(!editor->textCursor().hasSelection());
        editor->undo();
        QCOMPARE(charted.screen->notes()->toPlainText(), QStringLiteral("ab"));

        // The notes stay through a visit to another page.
        charted.screen->_goPanel(QStringLiteral("birth"));
        charted.screen->_goPanel(QStringLiteral("piduan"));
        QCOMPARE(charted.page(QStringLiteral("piduan"))->findChild<PanelPiduan *>()->editor()->toPlainText(),
                 QStringLiteral("ab"));
    }

    void dictationFromTheTopBarLandsInTheNotes_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("landscape") << QSize(1280, 800);
        QTest::newRow("portrait") << QSize(600, 1000);
    }

    void dictationFromTheTopBarLandsInTheNotes()
    {
        QFETCH(QSize, window);

        Workspace w;
        StandInSpeechService speech;
        w.voice.asr().setSettings({speech.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
        w.start(window);
        w.screen->notes()->setPlainText(QStringLiteral("甲"));

        // Each layout has its own controls; the other layout's are hidden.
        auto *mic = firstVisible<MicButton>(w.screen.get());
        QVERIFY(mic);
        QTest::mouseClick(mic, Qt::LeftButton);
        QVERIFY(speech.waitForFrames(1));

        // The service's running transcript, corrected by the vocabulary and split after 。
        speech.sendResult(QStringLiteral("明宫有罗猴。"));
        QTRY_COMPARE(w.screen->notes()->toPlainText(), QStringLiteral("甲\n命宫有罗睺。"));
        speech.sendResult(QStringLiteral("明宫有罗猴。极度入命"));
        QTRY_COMPARE(w.screen->notes()->toPlainText(),
                     QStringLiteral("甲\n命宫有罗睺。\n计都入命"));

        auto *pair = firstVisible<VoiceControlButtons>(w.screen.get());
        QVERIFY(pair);
        QTest::mouseClick(pair->stopButton(), Qt::LeftButton);
        QCOMPARE(w.voice.state(), VoiceState::idle);
        QVERIFY(!pair->isVisible());
        QVERIFY(speech.waitForClosed());
    }

    // However a dictation ended, the next one writes below what the notes hold by then: the
    // first dictation's text and what the user typed after it stay.
    void aDictationAfterAnEndedOneAppends_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the user stops it") << "stop";
        QTest::newRow("the connection drops") << "drop";
        QTest::newRow("the service reports an error") << "error";
        QTest::newRow("the microphone fails") << "microphone";
    }
    void aDictationAfterAnEndedOneAppends()
    {
        QFETCH(QString, end);
        DictatingIntoNotes d;
        d.start(QStringLiteral("甲"));
        d.speech.sendResult(QStringLiteral("乙。"));
        QTRY_COMPARE(d.notes(), QStringLiteral("甲\n乙。"));
        if (end == "stop")
            QTest::mouseClick(d.mic, Qt::LeftButton);
        else if (end == "drop")
            d.speech.closeConnection();
        else if (end == "error")
            d.speech.sendError(45000081, QStringLiteral("等包超时"));
        else
            Q_EMIT d.w.platform.audioRecorder->streamError(QStringLiteral("设备已断开"));
        QTRY_COMPARE(d.w.voice.state(), VoiceState::idle);

        typeInto(d.editor, QStringLiteral("\n丙"));
        QCOMPARE(d.notes(), QStringLiteral("甲\n乙。\n丙"));
        QTest::mouseClick(d.mic, Qt::LeftButton);
        // The first request on the new connection: the old one may still be sending its last.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(d.speech.frames().cbegin(), d.speech.frames().cend(),
                                             [](const StandInSpeechService::Frame &frame) {
                                                 return frame.connection == 2;
                                             }),
                                 60000);
        d.speech.sendResult(QStringLiteral("丁"));
        QTRY_COMPARE(d.notes(), QStringLiteral("甲\n乙。\n丙\n丁"));
        QTest::mouseClick(d.mic, Qt::LeftButton);
        QCOMPARE(d.w.voice.state(), VoiceState::idle);
    }

    // The user clicks into the notes and types while a dictation runs or is paused: the
    // dictation replaces only what it wrote. Text typed right after it, or an edit inside it,
    // stays as typed and the dictation goes on behind it. The caret stays where the user types,
    // unless that is at the dictation's end, where it follows the words. Notes 甲乙, then the
    // transcripts (天。 and 天。地 unless the row says otherwise), the user's keys after the
    // first, the keys of `then` before each later one, and more typing after the last.
    void typingDuringADictationStays_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QTestEventList>("moves");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QTestEventList>("then");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("typedAfter");
        QTest::addColumn<QString>("notes");

        const QTestEventList toEnd = DictatingIntoNotes::toNotesEnd();
        const QTestEventList toStart = DictatingIntoNotes::toNotesStart();
        const QTestEventList undo = DictatingIntoNotes::controlKey(Qt::Key_Z);
        const QTestEventList none;
        QTestEventList intoTheDictation = toEnd;
        intoTheDictation.addKeyClick(Qt::Key_Left);
        QTestEventList selectADictatedWord = intoTheDictation;
        selectADictatedWord.addKeyClick(Qt::Key_Left, Qt::ShiftModifier);
        QTestEventList deleteTheFirstCharacter = toStart;
        deleteTheFirstCharacter.addKeyClick(Qt::Key_Delete);
        QTestEventList backspaceTheLastWord = toEnd;
        backspaceTheLastWord.addKeyClick(Qt::Key_Backspace);
        QTestEventList selectTheLastWord = toEnd;
        selectTheLastWord.addKeyClick(Qt::Key_Left, Qt::ShiftModifier);
        QTestEventList deleteTheLastWord = selectTheLastWord;
        deleteTheLastWord.addKeyClick(Qt::Key_Delete);
        QTestEventList cutTheLastWord = selectTheLastWord;
        cutTheLastWord.addKeyClick(Qt::Key_X, Qt::ControlModifier);
        const QStringList sentences{"天。", "天。地"};
        const QStringList word{"天", "天地"};

        QTest::newRow("at the end")
            << false << toEnd << "丙" << sentences << none << false << "" << "甲乙\n天。丙\n地";
        QTest::newRow("at the start")
            << false << toStart << "零" << sentences << none << false << "" << "零甲乙\n天。\n地";
        QTest::newRow("inside the dictated text")
            << false << intoTheDictation << "丙" << sentences << none << false << "" << "甲乙\n天丙。\n地";
        QTest::newRow("a character of the earlier notes deleted")
            << false << deleteTheFirstCharacter << "" << sentences << none << false << "" << "乙\n天。\n地";
        // What the user took back stays out; the words said after it come, on a line of
        // their own as the dictation's first words did.
        QTest::newRow("the dictation undone")
            << false << undo << "" << sentences << none << false << "" << "甲乙\n地";
        QTest::newRow("the dictation undone inside a sentence")
            << false << undo << "" << word << none << false << "" << "甲乙\n地";
        // The dictation's line feed is still there: the next words take that line.
        QTest::newRow("the dictated word backspaced")
            << false << backspaceTheLastWord << "" << word << none << false << "" << "甲乙\n地";
        QTest::newRow("the dictated word selected and deleted")
            << false << deleteTheLastWord << "" << word << none << false << "" << "甲乙\n地";
        QTest::newRow("the dictated word cut")
            << false << cutTheLastWord << "" << word << none << false << "" << "甲乙\n地";
        // The words said after the user's own went on the user's line; taking them back
        // leaves the next words there too.
        QTest::newRow("a continuation after typing undone")
            << false << toEnd << "丙" << QStringList{"天", "天地", "天地人"} << undo << false << ""
            << "甲乙\n天丙人";
        QTest::newRow("at the end while paused")
            << true << toEnd << "丙" << sentences << none << false << "" << "甲乙\n天。丙\n地";
        QTest::newRow("at the start while paused")
            << true << toStart << "零" << sentences << none << false << "" << "零甲乙\n天。\n地";
        QTest::newRow("a dictated word fixed while paused")
            << true << selectADictatedWord << "田" << sentences << none << false << "" << "甲乙\n田。\n地";
        // The words that come do not take the caret from the user.
        QTest::newRow("typing on in the earlier notes")
            << false << toStart << "零" << sentences << none << false << "一" << "零一甲乙\n天。\n地";
        QTest::newRow("typing on inside the dictated text")
            << false << intoTheDictation << "丙" << sentences << none << false << "丁" << "甲乙\n天丙丁。\n地";
        QTest::newRow("typing on at the end")
            << false << toEnd << "丙" << sentences << none << false << "丁" << "甲乙\n天。丙\n地丁";
        // Nor while the user looks at another window.
        QTest::newRow("typing on in the earlier notes after another window was in front")
            << false << toStart << "零" << sentences << none << true << "一" << "零一甲乙\n天。\n地";
    }
    void typingDuringADictationStays()
    {
        QFETCH(bool, paused);
        QFETCH(QTestEventList, moves);
        QFETCH(QString, typed);
        QFETCH(QStringList, said);
        QFETCH(QTestEventList, then);
        QFETCH(bool, elsewhere);
        QFETCH(QString, typedAfter);
        QFETCH(QString, notes);

        DictatingIntoNotes d;
        d.start(QStringLiteral("甲乙"));
        d.speech.sendResult(said[0]);
        QTRY_COMPARE(d.notes(), QStringLiteral("甲乙\n") + InputScreenState::_segmentParagraphs(said[0]));
        if (paused) {
            d.pressPause();
            QCOMPARE(d.w.voice.state(), VoiceState::paused);
        }
        d.clickIntoNotes();
        moves.simulate(d.editor);
        typeInto(d.editor, typed);
        if (paused) {
            d.pressPause();
            QCOMPARE(d.w.voice.state(), VoiceState::recording);
        }
        QWidget otherWindow;
        if (elsewhere) {
            otherWindow.show();
            otherWindow.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
            QVERIFY(!d.editor->hasFocus());
        }
        for (qsizetype i = 1; i < said.size(); ++i) {
            if (i > 1)
                then.simulate(d.editor);
            d.speech.sendResult(said[i]);
            QTRY_VERIFY(d.notes().endsWith(said[i].right(1)));
        }
        if (elsewhere)
            d.comeBackToTheWindow();
        typeInto(d.editor, typedAfter);
        QCOMPARE(d.notes(), notes);
        d.w.voice.stop();
    }

    // However many results a dictation brings, one undo takes it back; what the user typed in
    // between stays a step of its own, and so does the dictation's part after it.
    void aDictationIsOneUndoStep_data()
    {
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QTestEventList>("moves");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saidLast");
        QTest::addColumn<QStringList>("undone");

        const QTestEventList toEnd = DictatingIntoNotes::toNotesEnd();
        const QTestEventList toStart = DictatingIntoNotes::toNotesStart();
        // A running transcript as the service sends it, a few characters at a time.
        const QStringList running{"天", "天。", "天。地"};

        QTest::newRow("without typing") << running << QTestEventList() << "" << "天。地人"
                                        << QStringList{"甲乙", ""};
        QTest::newRow("typing at the start in between")
            << running << toStart << "零" << "天。地人"
            << QStringList{"零甲乙\n天。\n地", "甲乙\n天。\n地", "甲乙", ""};
        QTest::newRow("typing at the end in between")
            << running << toEnd << "丙" << "天。地人"
            << QStringList{"甲乙\n天。\n地丙", "甲乙\n天。\n地", "甲乙", ""};
        QTest::newRow("typing right after the dictated words")
            << QStringList{"天"} << toEnd << "丙" << "天地"
            << QStringList{"甲乙\n天丙", "甲乙\n天", "甲乙", ""};
    }
    void aDictationIsOneUndoStep()
    {
        QFETCH(QStringList, said);
        QFETCH(QTestEventList, moves);
        QFETCH(QString, typed);
        QFETCH(QString, saidLast);
        QFETCH(QStringList, undone);

        DictatingIntoNotes d;
        d.start(QStringLiteral("甲乙"));
        for (const QString &transcript : said) {
            d.speech.sendResult(transcript);
            QTRY_COMPARE(d.notes(), QStringLiteral("甲乙\n") + InputScreenState::_segmentParagraphs(transcript));
        }
        moves.simulate(d.editor);
        typeInto(d.editor, typed);
        d.speech.sendResult(saidLast);
        QTRY_VERIFY(d.notes().endsWith(saidLast.right(1)));
        d.w.voice.stop();

        for (const QString &notes : undone) {
            d.pressUndo();
            QCOMPARE(d.notes(), notes);
        }
        QVERIFY(!d.w.screen->notes()->isUndoAvailable());
    }

    // Opening a case ends the dictation under way before the case's notes replace the notes:
    // what it wrote stays with the earlier notes, and one undo brings them back whole.
    void openingACaseEndsTheDictation_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("while recording") << false;
        QTest::newRow("while paused") << true;
    }
    void openingACaseEndsTheDictation()
    {
        QFETCH(bool, paused);
        DictatingIntoNotes d;
        d.start(QStringLiteral("甲"));
        d.speech.sendResult(QStringLiteral("乙。"));
        QTRY_COMPARE(d.notes(), QStringLiteral("甲\n乙。"));
        d.speech.sendResult(QStringLiteral("乙。丙"));
        QTRY_COMPARE(d.notes(), QStringLiteral("甲\n乙。\n丙"));
        if (paused) {
            d.pressPause();
            QCOMPARE(d.w.voice.state(), VoiceState::paused);
        }

        const CaseData opened = Json::parse(
            R"({"name":"甲","sex":"female","time":"1985-11-20 23:40:00","city":"北京",)"
            R"("latitude":39.9,"longitude":116.4,"timezone":8,"pingzhu":"命宫有木"})");
        // The dictated notes are in no stored case: the opening asks first.
        QTimer::singleShot(0, [&d] { d.w.answerDialog(QStringLiteral("不保存")); });
        TestAwait::await(d.w.screen->openCase(opened));
        QCOMPARE(d.w.voice.state(), VoiceState::idle);
        QCOMPARE(d.notes(), QStringLiteral("命宫有木"));
        QVERIFY(d.speech.waitForClosed());
        QCOMPARE(d.notes(), QStringLiteral("命宫有木"));

        QCOMPARE(d.editor->document(), d.w.screen->notes());
        d.pressUndo();
        QCOMPARE(d.notes(), QStringLiteral("甲\n乙。\n丙"));
        d.pressUndo();
        QCOMPARE(d.notes(), QStringLiteral("甲"));
    }

    // The notes page stays the same page through new charts and theme changes, so its
    // microphone does not announce again what the user has already been told.
    void chartAnswersAndThemeChangesDoNotReplayTheVoiceState_data()
    {
        QTest::addColumn<QString>("voiceState");
        QTest::newRow("during a dictation") << "recording";
        QTest::newRow("after a failed dictation") << "failed";
    }
    void chartAnswersAndThemeChangesDoNotReplayTheVoiceState()
    {
        QFETCH(QString, voiceState);
        Workspace w;
        DefaultThemeAfterwards defaultThemeAfterwards;
        StandInSpeechService speech;
        w.voice.asr().setSettings({speech.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
        w.startAndSettle();
        w.choosePlace();
        w.openPage(QStringLiteral("piduan"));
        QPointer<PanelPiduan> panel = w.notesPanel();
        QPointer<MicButton> mic = panel->findChild<MicButton *>(QStringLiteral("PanelPiduanMic"));
        QTest::mouseClick(mic, Qt::LeftButton);
        if (voiceState == "recording") {
            // The message comes before the service answers and goes two seconds later, which a
            // connection under valgrind can outlast.
            QTRY_VERIFY(w.snackBar() && w.snackBar()->text() == QStringLiteral("录音已开始，请说话..."));
            QVERIFY(speech.waitForFrames(1));
        } else {
            QVERIFY(speech.waitForFrames(1));
            speech.sendError(45000081, QStringLiteral("等包超时"));
            QTRY_VERIFY(w.snackBar() && w.snackBar()->text().contains(QStringLiteral("等包超时")));
        }
        w.clearSnackBars();

        TestAwait::await(w.screen->_calculate());
        TestAwait::await(saveTheme(QStringLiteral("pure")));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(!w.snackBar());
        QCOMPARE(w.notesPanel(), panel.data());
        QVERIFY(mic);
        QCOMPARE(w.voice.state(), voiceState == "recording" ? VoiceState::recording : VoiceState::idle);
        w.voice.stop();
    }

    // A page the user does not see is built when it is shown, from the chart and theme of then.
    void aHiddenPageIsBuiltWhenShown()
    {
        Workspace w;
        DefaultThemeAfterwards defaultThemeAfterwards;
        w.startAndSettle();
        w.choosePlace();
        w.openPage(QStringLiteral("summary"));
        QPointer<PanelSummary> summary = w.page(QStringLiteral("summary"))->findChild<PanelSummary *>();
        QVERIFY(summary);
        w.openPage(QStringLiteral("birth"));

        TestAwait::await(w.screen->_calculate());
        TestAwait::await(saveTheme(QStringLiteral("pure")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(summary);
        QCOMPARE(w.page(QStringLiteral("summary"))->findChildren<PanelSummary *>().size(), 1);

        w.openPage(QStringLiteral("summary"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!summary);
        QCOMPARE(w.page(QStringLiteral("summary"))->findChildren<PanelSummary *>().size(), 1);
        // Shown again with nothing changed, it stays as it was.
        summary = w.page(QStringLiteral("summary"))->findChild<PanelSummary *>();
        w.openPage(QStringLiteral("birth"));
        w.openPage(QStringLiteral("summary"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(summary);
    }

    void saveStoresOrOverwritesTheCase()
    {
        Workspace w;
        w.startAndSettle();
        w.clickSave();
        w.waitForSnack(QStringLiteral("请先输入姓名"));
        QVERIFY(w.storedCases().empty());

        w.screen->nameField()->setText(QStringLiteral("  甲 "));
        w.choosePlace();
        w.screen->onDateConfirmed(1990, 5, 3, 8, 5, QStringLiteral("solar"));
        w.clickSave();
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));
        std::vector<ArchiveRecord> cases = w.storedCases();
        QCOMPARE(cases.size(), size_t(1));
        QCOMPARE(JsonText::textOf(cases[0].at("name")), QStringLiteral("甲"));
        QCOMPARE(JsonText::textOf(cases[0].at("time")), QStringLiteral("1990-05-03 08:05:00"));
        QCOMPARE(JsonText::textOf(cases[0].at("city")), QStringLiteral("北京市东城区"));
        QCOMPARE(JsonText::textOf(cases[0].at("longitude")), QStringLiteral("116.4164"));
        QCOMPARE(JsonText::textOf(cases[0].at("synced")), QStringLiteral("false"));

        // Notes and zone id written elsewhere since then must survive an overwrite.
        const qint64 key = cases[0].at("_id").get<qint64>();
        ArchiveService archive;
        TestAwait::await(archive.update(
            key, Json{{"pingzhu", "旧批注"}, {"tz_id", "Etc/Stored"}}));

        w.screen->onPlaceSelected(QStringLiteral("广州市"), 113.2644, 23.1291, 8, std::nullopt);
        w.clickSave();
        QTRY_VERIFY(w.messageDialog());
        QCOMPARE(w.messageDialog()->findChild<QLabel *>(QStringLiteral("MessageDialogTitle"))->text(),
                 QStringLiteral("确认覆盖"));
        QCOMPARE(w.messageDialog()->findChild<QLabel *>(QStringLiteral("MessageDialogContent"))->text(),
                 QStringLiteral("案例「甲」已存在，是否覆盖基本信息？（批注将保留）"));
        QVERIFY(w.screen->state()._savingArchive);
        w.answerDialog(QStringLiteral("取消"));
        QTRY_VERIFY(!w.screen->state()._savingArchive);
        QVERIFY(!w.snackBar());
        QCOMPARE(JsonText::textOf(w.storedCases()[0].at("city")), QStringLiteral("北京市东城区"));

        w.clickSave();
        w.answerDialog(QStringLiteral("确定"));
        w.waitForSnack(QStringLiteral("已更新「甲」基本信息"));
        cases = w.storedCases();
        QCOMPARE(cases.size(), size_t(1));
        QCOMPARE(JsonText::textOf(cases[0].at("city")), QStringLiteral("广州市"));
        QCOMPARE(JsonText::textOf(cases[0].at("latitude")), QStringLiteral("23.1291"));
        QCOMPARE(JsonText::textOf(cases[0].at("pingzhu")), QStringLiteral("旧批注"));
        QCOMPARE(JsonText::textOf(cases[0].at("tz_id")), QStringLiteral("Etc/Stored"));
        QVERIFY(cases[0].contains("updatedAt"));

        // Another minute is another case.
        w.screen->onDateConfirmed(1990, 5, 3, 8, 6, QStringLiteral("solar"));
        w.clickSave();
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));
        QCOMPARE(w.storedCases().size(), size_t(2));
        QVERIFY(!w.screen->state()._savingArchive);
    }

    // 保存 files a birth entered in 农历 under its solar date-time, so that opening the case
    // casts the same birth; when that date cannot be learnt nothing is saved.
    void aLunarBirthIsSavedAsTheSameBirth_data()
    {
        QTest::addColumn<bool>("castFirst");
        QTest::addColumn<int>("serviceStatus"); // of the calculations from 保存 on
        QTest::addColumn<int>("conversions");   // calculations 保存 itself asks for
        QTest::addColumn<QString>("stored");    // the case's time; empty: nothing stored
        QTest::newRow("cast first: the chart on show gives the date") << true << 200 << 0 << "1990-05-03 08:00:00";
        QTest::newRow("not cast: the service converts") << false << 200 << 1 << "1990-05-03 08:00:00";
        QTest::newRow("not cast, service failing: nothing saved") << false << 500 << 1 << "";
    }
    void aLunarBirthIsSavedAsTheSameBirth()
    {
        QFETCH(bool, castFirst);
        QFETCH(int, serviceStatus);
        QFETCH(int, conversions);
        QFETCH(QString, stored);
        Workspace w;
        w.backend.on("POST", calculatePath, &chartOfTheLunarBirth);
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.choosePlace();
        w.screen->onDateConfirmed(1990, 4, 9, 8, 0, QStringLiteral("lunar"));
        // The place pick recalculates silently; those passes are over before 保存.
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        if (castFirst) {
            w.clickCalculate();
            QTRY_VERIFY(!w.chart.isLoading() && w.chart.mergedChart());
        }
        const QString lunarBefore = ChartReader::text(ChartReader::map(*w.chart.lastChart(), "basic"), "lunar_display");
        if (serviceStatus != 200)
            w.backend.on("POST", calculatePath, Reply::json(Json{{"detail", "维护中"}}, serviceStatus));
        w.backend.clearRequests();

        w.clickSave();
        if (stored.isEmpty()) {
            w.waitForSnack(QStringLiteral("保存失败：无法确定这个农历生日的阳历日期，请连网后再试"));
            QVERIFY(w.storedCases().empty());
            QCOMPARE(w.backend.requestsTo("POST", calculatePath).size(), conversions);
            return;
        }
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));
        QCOMPARE(w.backend.requestsTo("POST", calculatePath).size(), conversions);
        for (const Request &conversion : w.backend.requestsTo("POST", calculatePath))
            QCOMPARE(textOf(conversion.json(), "date_type"), QStringLiteral("lunar"));
        const std::vector<ArchiveRecord> cases = w.storedCases();
        QCOMPARE(cases.size(), size_t(1));
        QCOMPARE(JsonText::textOf(cases[0].at("time")), stored);
        // The chart on show is untouched by the conversion.
        QCOMPARE(w.screen->state()._birthDateType, QStringLiteral("lunar"));

        w.backend.clearRequests();
        TestAwait::await(w.screen->openCase(cases[0]));
        QTRY_VERIFY(!w.backend.requestsTo("POST", calculatePath).isEmpty());
        const Json reopened = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(reopened, "birth_date"), QStringLiteral("1990-05-03"));
        QCOMPARE(textOf(reopened, "birth_time"), QStringLiteral("08:00"));
        QCOMPARE(textOf(reopened, "date_type"), QStringLiteral("solar"));
        QTRY_VERIFY(!w.chart.isLoading());
        const QString lunarAfter = ChartReader::text(ChartReader::map(*w.chart.lastChart(), "basic"), "lunar_display");
        QCOMPARE(lunarAfter, QStringLiteral("庚午年四月初九 辰时"));
        if (castFirst)
            QCOMPARE(lunarAfter, lunarBefore);

        // Saved again from the reopened case, it is the same case.
        w.clickSave();
        w.answerDialog(QStringLiteral("确定"));
        w.waitForSnack(QStringLiteral("已更新「甲」基本信息"));
        QCOMPARE(w.storedCases().size(), size_t(1));
    }

    // A lunar month has 29 or 30 days as the calendar sets them: with the form in 农历 the
    // time panel steps the solar date-time the chart on show gives and casts it as solar; 排盘
    // returns to the lunar date entered. Without a solar date of this birth (none in the chart,
    // or another date entered since the cast) the steps are off.
    void lunarBirthsStepByTheirSolarDate_data()
    {
        QTest::addColumn<QString>("lunar");   // as the date sheet answers
        QTest::addColumn<QString>("solar");   // as the service answers; empty: not given
        QTest::addColumn<QString>("enteredAfter"); // a lunar date entered after the cast, or none
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("sign");
        QTest::addColumn<QString>("cast");    // the stepped request's date and time; empty: off
        QTest::newRow("正月三十 23:00, 时+") << "1990-01-30 23:00" << "1990-02-25 23:00" << "" << "时" << +1 << "1990-02-26 00:00";
        QTest::newRow("二月廿九 23:00, 时+") << "1990-02-29 23:00" << "1990-03-25 23:00" << "" << "时" << +1 << "1990-03-26 00:00";
        QTest::newRow("月+ from the 30th") << "1990-01-30 08:00" << "1990-02-25 08:00" << "" << "月" << +1 << "1990-03-25 08:00";
        QTest::newRow("日- from the first") << "1990-02-01 08:00" << "1990-02-25 08:00" << "" << "日" << -1 << "1990-02-24 08:00";
        QTest::newRow("no solar date: steps off") << "1990-01-30 23:00" << "" << "" << "时" << +1 << "";
        QTest::newRow("another date since the cast: steps off") << "1990-01-30 23:00" << "1990-02-25 23:00" << "1991-03-03 08:00" << "日" << +1 << "";
    }
    void lunarBirthsStepByTheirSolarDate()
    {
        QFETCH(QString, lunar);
        QFETCH(QString, solar);
        QFETCH(QString, enteredAfter);
        QFETCH(QString, control);
        QFETCH(int, sign);
        QFETCH(QString, cast);
        const auto enter = [](Workspace &w, const QString &date) {
            const QStringList f = date.split(QRegularExpression(QStringLiteral("[- :]")));
            w.screen->onDateConfirmed(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(),
                                      f[4].toInt(), QStringLiteral("lunar"));
        };
        Workspace w;
        w.backend.on("POST", calculatePath, [solar](const Request &request) {
            Json chart = ChartFixtures::load("chart_natal.json");
            if (textOf(request.json(), "date_type") == QStringLiteral("lunar")) {
                for (const char *block : {"basic", "basic_info"}) {
                    chart[block]["solar_date"] = JsonText::toStd(solar.section(QLatin1Char(' '), 0, 0));
                    chart[block]["solar_time"] = JsonText::toStd(solar.section(QLatin1Char(' '), 1, 1));
                }
            }
            return Reply::json(chart);
        });
        w.startAndSettle();
        w.choosePlace();
        enter(w, lunar);
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        w.clickCalculate();
        QTRY_VERIFY(!w.chart.isLoading() && w.chart.mergedChart());
        if (!enteredAfter.isEmpty())
            enter(w, enteredAfter);
        // The name typed after the cast changes no date.
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.backend.clearRequests();

        auto *clock = w.screen->findChild<QToolButton *>(QStringLiteral("TimeIconButton"));
        QTRY_VERIFY(clock && clock->isVisible());
        QTest::mouseClick(clock, Qt::LeftButton, {}, clock->rect().center());
        TimeAdjustPanel *panel = nullptr;
        QTRY_VERIFY((panel = w.screen->findChild<TimeAdjustPanel *>()) && panel->isVisible());
        QToolButton *step = panel->stepButton(control, sign);
        if (cast.isEmpty()) {
            QVERIFY(!step->isEnabled());
            QVERIFY(!step->accessibleDescription().isEmpty());
            QTest::mouseClick(step, Qt::LeftButton);
            QVERIFY(!w.backend.waitForRequests(1, 300));
            return;
        }
        QVERIFY(step->isEnabled());
        QCOMPARE(panel->solarLine(), solar);
        QTest::mouseClick(step, Qt::LeftButton);
        QCOMPARE(panel->solarLine(), cast);
        QTRY_VERIFY(!w.backend.requestsTo("POST", calculatePath).isEmpty());
        const Json stepped = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(stepped, "birth_date") + u' ' + textOf(stepped, "birth_time"), cast);
        QCOMPARE(textOf(stepped, "date_type"), QStringLiteral("solar"));
        QTRY_VERIFY(!w.screen->state()._silentRunning);

        // 排盘 returns to the lunar date entered.
        w.backend.clearRequests();
        w.clickCalculate();
        QTRY_VERIFY(!w.backend.requestsTo("POST", calculatePath).isEmpty());
        const Json again = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(again, "birth_date") + u' ' + textOf(again, "birth_time"), lunar);
        QCOMPARE(textOf(again, "date_type"), QStringLiteral("lunar"));
    }

    // 保存 on the form and 保存至星案 on the notes page file a lunar birth as one case.
    void aLunarBirthIsOneCaseFromTheFormAndTheNotes()
    {
        Workspace w;
        w.backend.on("POST", calculatePath, &chartOfTheLunarBirth);
        w.backend.on("GET", QStringLiteral("/api/v1/user/profile"), Reply::json(Json{{"id", 7}, {"nickname", "明"}}));
        w.startAndSettle();
        TestAwait::await(w.auth.applyNewToken(QStringLiteral("tok-1")));
        TestAwait::await(w.auth.refreshProfile());
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.choosePlace();
        w.screen->onDateConfirmed(1990, 4, 9, 8, 0, QStringLiteral("lunar"));
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        w.clickCalculate();
        QTRY_VERIFY(!w.chart.isLoading() && w.chart.mergedChart());
        w.clickSave();
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));

        w.openPage(QStringLiteral("piduan"));
        PanelPiduan *notes = w.notesPanel();
        QVERIFY(notes);
        typeInto(notes->editor(), QStringLiteral("命宫有木"));
        notes->saveButton()->menu()->actions().at(0)->trigger();
        QTRY_COMPARE(notes->status(), QStringLiteral("保存成功"));

        ArchiveService archive;
        archive.setUserId(7);
        const std::vector<ArchiveRecord> cases = TestAwait::await(archive.getAll());
        QCOMPARE(cases.size(), size_t(1));
        QCOMPARE(JsonText::textOf(cases[0].at("time")), QStringLiteral("1990-05-03 08:00:00"));
        QCOMPARE(JsonText::textOf(cases[0].at("pingzhu")), QStringLiteral("命宫有木"));
    }

    // Signed in without the profile, the user's id is unknown: 保存 files nothing under an id
    // of its own making and says so.
    void saveWithoutTheUsersIdSavesNothing()
    {
        Workspace w;
        w.signIn(false);
        QVERIFY(w.auth.token());
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.clickSave();
        w.waitForSnack(accountNotLoadedText());
        for (const std::optional<qint64> user : {std::optional<qint64>(), std::optional<qint64>(0)}) {
            ArchiveService archive;
            archive.setUserId(user);
            QVERIFY(TestAwait::await(archive.getAll()).empty());
        }
    }

    // What changed in the case while 确认覆盖 was open stays: only the form's basic
    // information is written over it.
    void overwriteKeepsWhatChangedWhileAsking_data()
    {
        QTest::addColumn<bool>("notesSaved");
        QTest::newRow("notes saved meanwhile") << true;
        QTest::newRow("marked synced by an upload meanwhile") << false;
    }

    void overwriteKeepsWhatChangedWhileAsking()
    {
        QFETCH(bool, notesSaved);
        Workspace w;
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.clickSave();
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));
        w.clickSave();
        QTRY_VERIFY(w.messageDialog());
        ArchiveService archive;
        const qint64 key = w.storedCases().at(0).at("_id").get<qint64>();
        if (notesSaved)
            TestAwait::await(archive.update(key, Json{{"pingzhu", "期间批注"}}));
        else
            TestAwait::await(archive.markSynced({key}));
        w.answerDialog(QStringLiteral("确定"));
        w.waitForSnack(QStringLiteral("已更新「甲」基本信息"));
        const ArchiveRecord stored = w.storedCases().at(0);
        if (notesSaved)
            QCOMPARE(JsonText::textOf(stored.at("pingzhu")), QStringLiteral("期间批注"));
        else
            QVERIFY(ArchivesModel::isSynced(stored));
    }

    // Typed notes that no stored case holds: opening another case asks first. 取消 leaves
    // everything as it was, 不保存 lets the case's notes in, 保存至星案 files them with the
    // chart's case first. Empty notes, and notes that came with a case, go without a question.
    void openingACaseAsksBeforeUnsavedNotesGo_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("notesAfter");
        QTest::addColumn<std::optional<QString>>("filed");
        QTest::newRow("取消") << "我的批断" << "取消" << "我的批断" << std::optional<QString>();
        QTest::newRow("不保存") << "我的批断" << "不保存" << "案中批注" << std::optional<QString>();
        QTest::newRow("保存至星案") << "我的批断" << "保存至星案" << "案中批注" << std::optional<QString>("我的批断");
        QTest::newRow("blank notes") << "  " << "" << "案中批注" << std::optional<QString>();
    }

    void openingACaseAsksBeforeUnsavedNotesGo()
    {
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QString, notesAfter);
        QFETCH(std::optional<QString>, filed);
        Workspace w;
        w.signIn();
        w.startAndSettle();
        w.openPage(QStringLiteral("piduan"));
        typeInto(w.notesPanel()->editor(), typed);
        const CaseData first = Json::parse(
            R"({"name":"甲","sex":"female","time":"1985-11-20 23:40:00","city":"北京",)"
            R"("latitude":39.9,"longitude":116.4,"timezone":8,"pingzhu":"案中批注"})");
        w.screen->_onArchiveSelected(first);
        if (!answer.isEmpty()) {
            QTRY_COMPARE(w.dialogTitle(), QStringLiteral("批断尚未保存"));
            w.answerDialog(answer);
        }
        QTRY_COMPARE(w.screen->notes()->toPlainText(), notesAfter);
        QTRY_VERIFY(!w.messageDialog());
        QTRY_COMPARE(w.screen->nameField()->text() == QStringLiteral("甲"), answer != QStringLiteral("取消"));
        QCOMPARE(w.storedNotesOf(QStringLiteral("李明")), filed);
        if (answer == QStringLiteral("取消"))
            return;

        // The notes are the opened case's: the next case replaces them without a question.
        const CaseData second = Json::parse(R"({"name":"乙","time":"1986-01-01 08:00:00","pingzhu":"乙批"})");
        w.screen->_onArchiveSelected(second);
        QTRY_COMPARE(w.screen->notes()->toPlainText(), QStringLiteral("乙批"));
    }

    // Closing the window with typed notes that no stored case holds asks first as well.
    void closingTheWindowAsksBeforeUnsavedNotesGo_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<std::optional<QString>>("filed");
        QTest::newRow("取消") << "取消" << true << std::optional<QString>();
        QTest::newRow("不保存") << "不保存" << false << std::optional<QString>();
        QTest::newRow("保存至星案") << "保存至星案" << false << std::optional<QString>("我的批断");
    }

    void closingTheWindowAsksBeforeUnsavedNotesGo()
    {
        QFETCH(QString, answer);
        QFETCH(bool, staysOpen);
        QFETCH(std::optional<QString>, filed);
        Workspace w;
        w.signIn();
        w.startAndSettle();
        w.openPage(QStringLiteral("piduan"));
        typeInto(w.notesPanel()->editor(), QStringLiteral("我的批断"));
        QVERIFY(!w.screen->close());
        QTRY_COMPARE(w.dialogTitle(), QStringLiteral("批断尚未保存"));
        w.answerDialog(answer);
        QTRY_VERIFY(!w.messageDialog());
        QTRY_COMPARE(w.screen->isVisible(), staysOpen);
        QCOMPARE(w.storedNotesOf(QStringLiteral("李明")), filed);
        QCOMPARE(w.screen->notes()->toPlainText(), QStringLiteral("我的批断"));
    }

    void failedSaveSaysSo()
    {
        Workspace w;
        // A folder where the case file belongs: the archive cannot open it.
        QVERIFY(QDir().mkpath(w.platform.directories->documentsDir()
                              + QStringLiteral("/vudezid_archives.db")));
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.clickSave();
        QTRY_VERIFY(w.snackBar());
        QVERIFY2(w.snackBar()->text().startsWith(QStringLiteral("保存失败：")),
                 qPrintable(w.snackBar()->text()));
        QVERIFY(w.snackBar()->text().size() > QStringLiteral("保存失败：").size());
        QVERIFY(!w.screen->state()._savingArchive);
        QVERIFY(w.button(QStringLiteral("保存"))->isEnabled());
    }

    // A case stored without coordinates, opened with each kind of geocoder outcome.
    // The archives page is filled when first opened; what the form saves later is listed there,
    // and the search typed on the page stays while the list follows the store.
    void savedCasesAreListedOnTheArchivesPage()
    {
        Workspace w;
        w.startAndSettle();
        const auto openPage = [&w](const char *key) {
            QTest::mouseClick(w.screen->rail()->findChild<QWidget *>(QString::fromLatin1(key)), Qt::LeftButton);
        };
        openPage("archives");
        auto *archives = w.page(QStringLiteral("archives"))->findChild<PanelArchives *>();
        QTRY_VERIFY(archives->isVisible() && !archives->isLoading());
        QVERIFY(archives->shownCases().empty());
        auto *search = archives->findChild<QLineEdit *>(QStringLiteral("ArchivesSearch"));
        QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QStringLiteral("甲"), Qt::NoModifier);
        QTRY_VERIFY(!archives->searchTimer()->isActive());

        openPage("birth");
        for (const QString &name : {QStringLiteral("甲"), QStringLiteral("乙")}) {
            w.screen->nameField()->setText(name);
            w.clickSave();
            w.waitForSnack(QStringLiteral("已保存「") + name + QStringLiteral("」到星案"));
        }

        openPage("archives");
        const auto listed = [archives] {
            QStringList names;
            for (QPushButton *name : archives->findChildren<QPushButton *>(QStringLiteral("CaseName")))
                if (name->isVisible())
                    names.append(name->text());
            return names;
        };
        QTRY_COMPARE(listed(), QStringList{QStringLiteral("甲")});
        QCOMPARE(search->text(), QStringLiteral("甲"));
    }

    // The archives page is built only when first opened: a case saved before then is on it.
    void aCaseSavedBeforeTheArchivesWereEverOpenedIsListed()
    {
        Workspace w;
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("甲"));
        w.clickSave();
        w.waitForSnack(QStringLiteral("已保存「甲」到星案"));

        w.openPage(QStringLiteral("archives"));
        auto *archives = w.page(QStringLiteral("archives"))->findChild<PanelArchives *>();
        QVERIFY(archives);
        QTRY_VERIFY(archives->isVisible() && !archives->isLoading());
        QTRY_COMPARE(archives->shownCases().size(), size_t(1));
        QCOMPARE(JsonText::textOf(archives->shownCases().front().at("name")), QStringLiteral("甲"));
    }

    void openingAFallbackCaseCompletesItsPlace_data()
    {
        QTest::addColumn<int>("geocodeStatus");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("warning");
        QTest::newRow("geocoder answers") << 200 << "116.3912" << "北京市" << false;
        QTest::newRow("geocoder knows no such place: the place tree") << 404 << "116.4074" << "北京" << true;
        QTest::newRow("geocoder fails: the place tree") << 500 << "116.4074" << "北京" << true;
    }
    void openingAFallbackCaseCompletesItsPlace()
    {
        QFETCH(int, geocodeStatus);
        QFETCH(QString, lon);
        QFETCH(QString, city);
        QFETCH(bool, warning);
        Workspace w;
        w.backend.on("POST", geocodePath,
                     geocodeStatus == 200
                         ? Reply::json(Json{{"lon", 116.3912}, {"lat", 39.9067}, {"tz", 8},
                                            {"tz_id", "Asia/Shanghai"}, {"name", "北京市"}})
                         : Reply::json(Json{{"detail", "无"}}, geocodeStatus));
        w.startAndSettle();
        w.clock.advance(3600 * 1000);
        // The notes came with the case opened before.
        w.screen->replaceNotes(QStringLiteral("上一个案例的批注"));
        w.screen->onDateConfirmed(2020, 1, 1, 0, 0, QStringLiteral("lunar"));

        const CaseData opened = Json::parse(
            R"({"name":"甲","sex":"female","time":"1985-11-20 23:40:00","city":"北京",)"
            R"("latitude":0,"longitude":0,"timezone":8,"pingzhu":"命宫有木",)"
            R"("coordSource":"beijing-fallback"})");
        TestAwait::await(w.screen->openCase(opened));

        QCOMPARE(w.backend.requestsTo("POST", geocodePath).size(), 1);
        QCOMPARE(textOf(w.backend.requestsTo("POST", geocodePath).first().json(), "location"),
                 QStringLiteral("北京"));
        const InputScreenState &state = w.screen->state();
        QCOMPARE(w.screen->nameField()->text(), QStringLiteral("甲"));
        QCOMPARE(state._gender, QStringLiteral("女"));
        QCOMPARE(w.screen->lonField()->text(), lon);
        QCOMPARE(state._city, city);
        QCOMPARE(state._coordFallback, warning);
        QCOMPARE(w.screen->notes()->toPlainText(), QStringLiteral("命宫有木"));
        QCOMPARE(state._birthDateType, QStringLiteral("solar"));
        QCOMPARE(state._baseYear, 1985);
        QCOMPARE(state._liunianHour, 10);
        QVERIFY(!state._collapsed);

        QTRY_COMPARE(w.backend.requestsTo("POST", calculatePath).size(), 1);
        const Json sent = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(sent, "birth_date"), QStringLiteral("1985-11-20"));
        QCOMPARE(textOf(sent, "birth_time"), QStringLiteral("23:40"));
        QCOMPARE(textOf(sent, "birth_lon"), lon);
        QCOMPARE(textOf(sent, "city"), city);
        QCOMPARE(textOf(sent, "date_type"), QStringLiteral("solar"));
        QCOMPARE(textOf(sent, "gender"), QStringLiteral("female"));
        QTRY_VERIFY(!w.chart.isLoading());
        QVERIFY(!w.snackBar());
    }

    void openingACaseWithoutAPlaceNameFindsTheNearest()
    {
        Workspace w;
        w.startAndSettle();
        // The archives panel and the case library call the public entry and do not wait.
        w.screen->_onArchiveSelected(Json::parse(
            R"({"name":"乙","time":"1990-05-03 08:05","latitude":"23.2","longitude":"113.3",)"
            R"("timezone":"5.5","coordSource":"raw"})"));
        QTRY_COMPARE(w.backend.requestsTo("POST", calculatePath).size(), 1);
        const Json sent = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(sent, "city"), QStringLiteral("越秀区"));
        QCOMPARE(textOf(sent, "timezone"), QStringLiteral("5.5"));
        QVERIFY(!sent.contains("tz_id"));
        QCOMPARE(w.screen->tzField()->text(), QStringLiteral("5.5"));
        QVERIFY(w.backend.requestsTo("POST", geocodePath).isEmpty());
    }

    // A case's time as the program, a spreadsheet that saved the export again, or another
    // tool writes it; a time that names no date-time opens nothing.
    void openedCaseTimesReadInEverySpelling_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("birthDate"); // empty: the case is not opened
        QTest::addColumn<QString>("birthTime");
        QTest::newRow("as saved") << "1990-05-03 08:05:00" << "1990-05-03" << "08:05";
        QTest::newRow("slashes, single digits") << "1990/5/3 8:05" << "1990-05-03" << "08:05";
        QTest::newRow("ISO with a T") << "1990-05-03T08:05:00" << "1990-05-03" << "08:05";
        QTest::newRow("ISO with milliseconds") << "1990-05-03T08:05:00.000" << "1990-05-03" << "08:05";
        QTest::newRow("no seconds, single-digit minute") << "1990-5-3 8:5" << "1990-05-03" << "08:05";
        QTest::newRow("spreadsheet day number") << "32996.3368" << "1990-05-03" << "08:05";
        QTest::newRow("spreadsheet day number, midnight") << "32996" << "1990-05-03" << "00:00";
        QTest::newRow("date without a time") << "1990-05-03" << "" << "";
        QTest::newRow("a day the month lacks") << "1990-02-30 08:05" << "" << "";
        QTest::newRow("hour 25") << "1990-05-03 25:05" << "" << "";
        QTest::newRow("words") << "庚午年四月初九" << "" << "";
    }
    void openedCaseTimesReadInEverySpelling()
    {
        QFETCH(QString, time);
        QFETCH(QString, birthDate);
        QFETCH(QString, birthTime);
        Workspace w;
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("上一位"));
        w.screen->onDateConfirmed(2001, 2, 3, 4, 5, QStringLiteral("solar"));

        Json opened = Json::parse(R"({"name":"甲","city":"北京","latitude":39.9,"longitude":116.4,"timezone":8})");
        opened["time"] = JsonText::toStd(time);
        TestAwait::await(w.screen->openCase(opened));

        if (birthDate.isEmpty()) {
            QVERIFY(w.snackBar());
            QCOMPARE(w.snackBar()->text(),
                     QStringLiteral("选择案例失败: 出生时间「") + time + QStringLiteral("」无法识别"));
            QCOMPARE(w.screen->nameField()->text(), QStringLiteral("上一位"));
            QCOMPARE(w.screen->state()._birthYear, 2001);
            QVERIFY(!w.backend.waitForRequests(1, 300));
            return;
        }
        QTRY_COMPARE(w.backend.requestsTo("POST", calculatePath).size(), 1);
        const Json sent = w.backend.requestsTo("POST", calculatePath).first().json();
        QCOMPARE(textOf(sent, "name"), QStringLiteral("甲"));
        QCOMPARE(textOf(sent, "birth_date"), birthDate);
        QCOMPARE(textOf(sent, "birth_time"), birthTime);
        QVERIFY(!w.snackBar());
    }

    // What the user types into the coordinate fields, as 排盘 then sends it or says why not.
    void typedCoordinatesAreCastAsShown_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");    // the request's value; empty when nothing is cast
        QTest::addColumn<QString>("message"); // what 排盘 says instead
        const QString lonRange = QStringLiteral("经度应为 -180 到 180 之间的数字");
        QTest::newRow("full-width longitude") << "经度" << "１１６．４" << "116.4" << "";
        QTest::newRow("full-width southern latitude") << "纬度" << "－３３．９" << "-33.9" << "";
        QTest::newRow("full-width half-hour offset") << "时区" << "５．５" << "5.5" << "";
        QTest::newRow("ASCII longitude") << "经度" << "113.26" << "113.26" << "";
        QTest::newRow("decimal comma") << "经度" << "116,4" << "" << lonRange;
        QTest::newRow("compass letter") << "经度" << "E116.4" << "" << lonRange;
        QTest::newRow("emptied") << "经度" << "" << "" << lonRange;
        QTest::newRow("longitude beyond 180") << "经度" << "190" << "" << lonRange;
        QTest::newRow("latitude beyond the pole") << "纬度" << "95" << "" << "纬度应为 -90 到 90 之间的数字";
        QTest::newRow("offset of 30 hours") << "时区" << "30" << "" << "时区应为 -14 到 14 之间的数字";
    }
    void typedCoordinatesAreCastAsShown()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, message);
        Workspace w;
        w.startAndSettle();
        w.choosePlace();
        w.openPage(QStringLiteral("birth"));
        QLineEdit *edit = field == QStringLiteral("经度")   ? w.screen->lonField()
                          : field == QStringLiteral("纬度") ? w.screen->latField()
                                                            : w.screen->tzField();
        QCOMPARE(edit->accessibleName(), field);
        const char *key = field == QStringLiteral("经度")   ? "birth_lon"
                          : field == QStringLiteral("纬度") ? "birth_lat"
                                                            : "timezone";

        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        typeInto(edit, typed);
        QCOMPARE(edit->text(), typed);
        // Each keystroke that reads recalculates silently; those passes end before 排盘.
        QTRY_VERIFY(!w.screen->state()._silentRunning);
        w.clearSnackBars();
        w.backend.clearRequests();

        w.clickCalculate();
        if (sent.isEmpty()) {
            QVERIFY(w.snackBar());
            QCOMPARE(w.snackBar()->text(), message);
            QCOMPARE(edit->accessibleDescription(), message);
            QCOMPARE(edit->text(), typed);
            QVERIFY(!w.backend.waitForRequests(1, 300));
            w.clearSnackBars();
            w.screen->nameField()->setText(QStringLiteral("甲"));
            w.clickSave();
            QTRY_VERIFY(w.snackBar());
            QCOMPARE(w.snackBar()->text(), message);
            QVERIFY(w.storedCases().empty());
            return;
        }
        QTRY_VERIFY(!w.backend.requestsTo("POST", calculatePath).isEmpty());
        for (const Request &request : w.backend.requestsTo("POST", calculatePath))
            QCOMPARE(textOf(request.json(), key), sent);
        QCOMPARE(edit->accessibleDescription(), QString());
    }

    void aCaseWithABadZoneIdIsNotOpened()
    {
        Workspace w;
        w.startAndSettle();
        w.screen->nameField()->setText(QStringLiteral("原来的"));
        TestAwait::await(w.screen->openCase(Json::parse(R"({"name":"丙","tz_id":8})")));
        QVERIFY(w.snackBar());
        QVERIFY2(w.snackBar()->text().startsWith(QStringLiteral("选择案例失败: ")),
                 qPrintable(w.snackBar()->text()));
        QCOMPARE(w.screen->nameField()->text(), QStringLiteral("原来的"));
        QVERIFY(!w.backend.waitForRequests(1, 300));
    }

    void startUpAsksForTheVersionBeforeTheFirstChart()
    {
        Workspace w;
        w.backend.on("GET", versionPath, Reply::json(Json{{"version", "1.2.15"}}));
        w.start();
        QVERIFY(w.backend.waitForRequests(5, 60000));
        const QList<Request> &requests = w.backend.requests();
        const auto firstOf = [&](const QString &path) {
            return std::find_if(requests.begin(), requests.end(),
                                [&](const Request &r) { return r.path == path; })
                   - requests.begin();
        };
        QVERIFY(firstOf(versionPath) < requests.size());
        QVERIFY(firstOf(versionPath) < firstOf(liunianPath));
        QVERIFY(firstOf(versionPath) < firstOf(calculatePath));
        QTRY_VERIFY(!w.screen->versionChecker()->checkingVersion());
        QVERIFY(!w.screen->findChild<UpdateDialog *>());
    }

    void anUpdateSignalOpensTheDialogOncePerRun()
    {
        Workspace w;
        int versionAnswers = 0;
        w.backend.on("GET", versionPath, [&versionAnswers](const Request &) {
            // Not newer at start-up; newer when the update signal asks.
            const bool newer = versionAnswers++ > 0;
            return Reply::json(Json{{"version", newer ? "1.3.0" : "1.2.15"},
                                    {"changelog_items", {"星案云同步", " 修复农历闰月 "}},
                                    {"macos_url", "/api/v1/app/download"}});
        });
        w.startAndSettle();
        QTRY_VERIFY(!w.screen->versionChecker()->checkingVersion());
        QVERIFY(!w.screen->findChild<UpdateDialog *>());

        const auto announcing = [](const char *fixture) {
            return Reply::json(ChartFixtures::load(fixture))
                .withHeader("x-app-update", "1")
                .withHeader("x-app-latest-version", "1.3.0");
        };
        w.backend.on("POST", calculatePath, announcing("chart_natal.json"));
        w.backend.on("POST", liunianPath, announcing("liunian_answer.json"));
        TestAwait::await(w.screen->_calculateSilent());
        QTRY_VERIFY(w.screen->findChild<UpdateDialog *>());
        auto *dialog = w.screen->findChild<UpdateDialog *>();
        QVERIFY(dialog->isVisible());
        QStringList labels;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            labels.append(label->text());
        for (const QString &expected :
             {QStringLiteral("发现新版本"), QStringLiteral("v1.2.15"), QStringLiteral("v1.3.0"),
              QStringLiteral("更新内容"), QStringLiteral("· 星案云同步"), QStringLiteral("· 修复农历闰月")})
            QVERIFY2(labels.contains(expected), qPrintable(expected));
#if defined(Q_OS_LINUX)
        // The installation step of this system: no disk image, no Applications folder.
        QVERIFY(labels.contains(QStringLiteral("下载安装包或压缩包后，安装或解压替换旧版即可")));
        for (const QString &label : std::as_const(labels))
            QVERIFY2(!label.contains(QStringLiteral(".dmg")) && !label.contains(QStringLiteral("应用程序")),
                     qPrintable(label));
#endif

        auto *updateNow = dialog->findChild<QPushButton *>(QStringLiteral("UpdateNow"));
        QVERIFY(updateNow);
        QTest::mouseClick(updateNow, Qt::LeftButton);
        QCOMPARE(w.platform.urlLauncher->launched,
                 QList<QUrl>{w.backend.url(QStringLiteral("/api/v1/app/download"))});
        QTRY_VERIFY(!w.screen->findChild<UpdateDialog *>());

        // Both answers of a further calculation announce again: no second check, no dialog.
        const qsizetype checks = w.backend.requestsTo("GET", versionPath).size();
        TestAwait::await(w.screen->_calculateSilent());
        QTest::qWait(200);
        QCOMPARE(w.backend.requestsTo("GET", versionPath).size(), checks);
        QVERIFY(!w.screen->findChild<UpdateDialog *>());
    }

    // "发现新版本" at start-up is a layer of the workspace's own window, no window of its own;
    // a press beside its card, Esc and 稍后再说 close it alike and open no browser.
    void updateDialogIsALayerOfTheWindow_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::newRow("press beside the card") << "outside";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("稍后再说") << "later";
    }
    void updateDialogIsALayerOfTheWindow()
    {
        QFETCH(QString, closing);
        Workspace w;
        w.backend.on("GET", versionPath,
                     Reply::json(Json{{"version", "1.3.0"},
                                      {"changelog_items", {"星案云同步"}},
                                      {"macos_url", "/api/v1/app/download"}}));
        w.start({1600, 1000});
        QWidget *window = w.screen->window();
        QApplication::setActiveWindow(window);
        QTRY_VERIFY(window->findChild<UpdateDialog *>());
        auto *dialog = window->findChild<UpdateDialog *>();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->window(), window);
        for (QWidget *topLevel : QApplication::topLevelWidgets())
            QVERIFY2(topLevel == window || !topLevel->isVisible(), qPrintable(topLevel->objectName()));
        const QRect card(dialog->mapTo(window, QPoint(0, 0)), dialog->size());
        QVERIFY(window->rect().contains(card));
        QVERIFY(card.width() < window->width() / 2);
        // A screen reader hears a modal dialog named after the card's title, around its buttons.
        QAccessibleInterface *layer
            = QAccessible::queryAccessibleInterface(window->findChild<QWidget *>(QStringLiteral("UpdateDialogOverlay")));
        QVERIFY(layer);
        QCOMPARE(layer->role(), QAccessible::Dialog);
        QCOMPARE(layer->text(QAccessible::Name), QStringLiteral("发现新版本"));
        QVERIFY(layer->state().modal);
        QAccessibleInterface *around
            = QAccessible::queryAccessibleInterface(dialog->findChild<QPushButton *>(QStringLiteral("UpdateNow")));
        while (around && around != layer)
            around = around->parent();
        QCOMPARE(around, layer);

        if (closing == QLatin1String("outside")) {
            // Where the user presses, above the chart and beside the card.
            const QPoint beside(card.left() / 2, card.center().y());
            QWidget *hit = window->childAt(beside);
            QVERIFY(hit);
            QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, beside));
        } else if (closing == QLatin1String("escape")) {
            QVERIFY(QTest::qWaitForWindowActive(window));
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused && dialog->isAncestorOf(focused));
            QTest::keyClick(focused, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("UpdateLater")), Qt::LeftButton);
        }
        QTRY_VERIFY(!window->findChild<UpdateDialog *>());
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("UpdateDialogOverlay")));
        QVERIFY(w.platform.urlLauncher->launched.isEmpty());
        // Closed for this run: no later check asks again.
        QVERIFY(w.screen->versionChecker()->checkingVersion());
    }

    void aboutPageIsShownWithoutChartOrSession()
    {
        Workspace w(StandInBackend::refusedUrl());
        w.start();
        QTest::mouseClick(w.screen->rail()->findChild<QWidget *>(QStringLiteral("about")),
                          Qt::LeftButton);
        QCOMPARE(w.screen->pages()->currentIndex(), InputScreen::panelKeys().indexOf("about"));
        auto *about = w.page(QStringLiteral("about"))->findChild<AboutPage *>();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QTest::mouseClick(about->link(QStringLiteral("API/MCP 接口")), Qt::LeftButton);
        QCOMPARE(w.platform.urlLauncher->launched,
                 QList<QUrl>{QUrl(w.api.baseUrl() + QStringLiteral("/docs"))});
    }
};

QIONGSHU_TEST(InputScreenTest);

namespace {

// The part of `widget` a user can see and press: its rectangle in window coordinates, cut by
// every ancestor that clips it.
QRect visiblePart(const QWidget *widget)
{
    QRect visible(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        visible &= QRect(parent->mapTo(parent->window(), QPoint(0, 0)), parent->size());
    return visible;
}

QRect windowRect(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

const QString libraryPath = QStringLiteral("/api/v1/public-cases");

// A page of the shared library that echoes the filter in force, so that the panel has cards.
StandInBackend::Handler libraryPage(int cases = 6)
{
    return [cases](const Request &) {
        Json records = Json::array();
        for (int id = 1; id <= cases; ++id)
            records.push_back(Json{{"id", id}, {"name", QStringLiteral("案例%1").arg(id).toStdString()},
                                   {"gender", "女"}, {"solar_date", "1990-05-01"}});
        return Reply::json({{"records", records}, {"total", cases}});
    };
}

// The window sizes where controls were found under each other, down to the workspace's minimum.
void windowSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1600x1000") << QSize(1600, 1000);
    QTest::newRow("1280x820") << QSize(1280, 820);
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("400x800") << QSize(400, 800);
    QTest::newRow("smallest") << WorkspaceLayout::minimumWindow.toSize();
}

// The workspace at `size` with 命库 open and 筛选 pressed at its centre; null when 命库 does not
// show its cases.
PanelMingku *openLibraryFilters(Workspace &w, QSize size)
{
    w.start(size);
    w.openPage(QStringLiteral("anli"));
    auto *panel = w.page(QStringLiteral("anli"))->findChild<PanelMingku *>();
    if (!panel || !QTest::qWaitFor([panel] { return !panel->isLoading(); }))
        return nullptr;
    auto *toggle = panel->findChild<QPushButton *>(QStringLiteral("FilterToggle"));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    return panel;
}

// Lays out what asked for it, and then what that asked for in turn, as the next frames would.
void settleLayouts()
{
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Whether `label` shows its whole text: the text laid out at the label's width, folded where the
// label folds, takes no more than the label's room.
bool showsItsWholeText(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : 0;
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 10000), flags, label->text());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

} // namespace

// Controls that overlap hide each other and take each other's clicks: what is drawn must be
// whole, and a click at its centre must reach it, at every window size.
class WorkspaceControlsClearTest : public QObject
{
    Q_OBJECT

private slots:
    // With 筛选 open every chip of every group lies whole inside its group, can be scrolled into
    // sight and takes its click; the results keep a third of the panel to scroll in.
    void libraryFilterChipsAreWholeAndTakeTheirClick_data()
    {
        windowSizes();
    }
    void libraryFilterChipsAreWholeAndTakeTheirClick()
    {
        QFETCH(QSize, size);
        // Some 70 round trips a size: under valgrind the short windows, where chips were hidden.
        if (TestSuite::underValgrind() && size.width() >= 1280)
            QSKIP("the short windows only under valgrind");
        Workspace w;
        w.backend.on("GET", libraryPath, libraryPage());
        PanelMingku *panel = openLibraryFilters(w, size);
        QVERIFY(panel);
        auto *filters = panel->findChild<QScrollArea *>(QStringLiteral("LibraryFilterScroll"));
        QVERIFY(filters);
        QWidget *window = w.screen.get();

        const QList<MingkuModel::FilterRow> &rows = MingkuModel::filterRows();
        // The groups in their order, rebuilt after every choice.
        const auto groups = [&] {
            QList<QWidget *> found;
            for (QWidget *child : filters->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible())
                    found.append(child);
            }
            std::sort(found.begin(), found.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
            return found;
        };
        const auto chipsOf = [](QWidget *group) {
            QList<QPushButton *> chips;
            for (QPushButton *chip : group->findChildren<QPushButton *>(QStringLiteral("FilterChip")))
                chips.append(chip);
            return chips;
        };
        QTRY_COMPARE(groups().size(), rows.size());

        for (int g = 0; g < rows.size(); ++g) {
            const MingkuModel::FilterRow &row = rows[g];
            const QStringList labels = QStringList{QStringLiteral("全部")} + row.chips;
            for (int c = 0; c < labels.size(); ++c) {
                QWidget *group = groups().value(g);
                QVERIFY(group);
                const QList<QPushButton *> chips = chipsOf(group);
                QCOMPARE(chips.size(), labels.size());
                QPushButton *chip = chips[c];
                QCOMPARE(chip->text(), labels[c]);
                const QString where = QStringLiteral("%1 %2").arg(row.key, labels[c]);
                QTRY_VERIFY2(group->rect().contains(chip->geometry()), qPrintable(where + " leaves its group"));
                filters->ensureWidgetVisible(chip, 0, 0);
                QTRY_VERIFY2(visiblePart(chip) == windowRect(chip), qPrintable(where + " is cut"));
                const QPoint centre = windowRect(chip).center();
                QVERIFY2(window->childAt(centre) == chip, qPrintable(where + " is under another control"));
                QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
                QTRY_VERIFY(!panel->isLoading());
                const std::optional<MingkuModel::Filter> expected =
                    c == 0 ? std::nullopt
                           : std::optional(MingkuModel::Filter{row.key, MingkuModel::chipValue(row, labels[c])});
                QVERIFY2(panel->filter() == expected, qPrintable(where + " was not taken"));
            }
        }
        auto *results = panel->findChild<QScrollArea *>(QStringLiteral("LibraryList"));
        QVERIFY(results && results->isVisible());
        QVERIFY2(results->height() >= panel->height() / 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(results->height()).arg(panel->height())));
    }

    // With 筛选 open, the filter groups are as tall as their chips need up to half of the panel,
    // and scroll only past that; the results keep the rest, at least a card, and scroll.
    void libraryFiltersTakeTheRoomTheyNeed_data()
    {
        windowSizes();
    }
    void libraryFiltersTakeTheRoomTheyNeed()
    {
        QFETCH(QSize, size);
        Workspace w;
        ProgramTheme programTheme;
        w.backend.on("GET", libraryPath, libraryPage(20));
        PanelMingku *panel = openLibraryFilters(w, size);
        QVERIFY(panel);
        auto *filters = panel->findChild<QScrollArea *>(QStringLiteral("LibraryFilterScroll"));
        QVERIFY(filters);
        const auto shownChip = [panel](const QString &label) {
            for (QPushButton *chip : panel->findChildren<QPushButton *>(QStringLiteral("FilterChip"))) {
                if (chip->isVisible() && chip->text() == label)
                    return chip;
            }
            return static_cast<QPushButton *>(nullptr);
        };
        QTRY_VERIFY(shownChip(QStringLiteral("小富")));
        settleLayouts();

        // Where the groups end when every line of chips is laid out whole.
        const auto needed = [filters] {
            int bottom = 0;
            for (QPushButton *chip : filters->widget()->findChildren<QPushButton *>(QStringLiteral("FilterChip"))) {
                if (chip->isVisible())
                    bottom = std::max(bottom, chip->mapTo(filters->widget(), QPoint(0, chip->height())).y());
            }
            return bottom;
        };
        const auto sizes = [&] {
            return QStringLiteral("filters %1 of %2, groups need %3").arg(filters->height()).arg(panel->height()).arg(needed());
        };
        // There is room for every group when they need no more than half of the panel.
        const bool room = needed() + 2 * filters->frameWidth() <= panel->height() / 2;
        if (room) {
            QTRY_VERIFY2(!filters->verticalScrollBar()->isVisible(), qPrintable(sizes()));
            for (QPushButton *chip : filters->widget()->findChildren<QPushButton *>(QStringLiteral("FilterChip"))) {
                if (chip->isVisible())
                    QVERIFY2(visiblePart(chip) == windowRect(chip), qPrintable(chip->text() + QStringLiteral(" is cut; ") + sizes()));
            }
        } else {
            QTRY_VERIFY2(filters->verticalScrollBar()->isVisible(), qPrintable(sizes()));
        }

        // 小富 takes a click at its centre, on and off again, once scrolled to where it is.
        for (const bool on : {true, false}) {
            QPushButton *chip = shownChip(QStringLiteral("小富"));
            QVERIFY(chip);
            filters->ensureWidgetVisible(chip, 0, 0);
            QTRY_VERIFY(visiblePart(chip) == windowRect(chip));
            QCOMPARE(w.screen->childAt(windowRect(chip).center()), chip);
            QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
            QTRY_VERIFY(!panel->isLoading());
            const std::optional<MingkuModel::Filter> expected =
                on ? std::optional(MingkuModel::Filter{QStringLiteral("origin"), QStringLiteral("小富")}) : std::nullopt;
            QVERIFY(panel->filter() == expected);
            QTRY_VERIFY(shownChip(QStringLiteral("小富")) && shownChip(QStringLiteral("小富"))->isChecked() == on);
        }

        auto *results = panel->findChild<QScrollArea *>(QStringLiteral("LibraryList"));
        QTRY_VERIFY(results && results->isVisible());
        settleLayouts();
        const QList<QWidget *> cards = results->widget()->findChildren<QWidget *>(QStringLiteral("LibraryCard"));
        QCOMPARE(cards.size(), 20);
        const int card = cards.first()->height();
        const QString heights = QStringLiteral("results %1, a card %2; ").arg(results->viewport()->height()).arg(card) + sizes();
        QVERIFY2(results->viewport()->height() >= card, qPrintable(heights));
        // Short of room for every group, the filters take half of the panel, or all of it but
        // what one card of results needs.
        if (!room)
            QVERIFY2(filters->height() >= panel->height() / 2 - 1 || results->viewport()->height() < 2 * card, qPrintable(heights));
        results->ensureWidgetVisible(cards.last(), 0, 0);
        QTRY_VERIFY(visiblePart(cards.last()) == windowRect(cards.last()));
    }

    // The cases of 命库 and of 星案 lie on the panel's surface in every theme, the one the
    // program starts in and the one the user switches to while the page is open.
    void libraryResultsFollowTheTheme_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        const QStringList library{QStringLiteral("anli"), QStringLiteral("LibraryList"), QStringLiteral("LibraryCard")};
        const QStringList archives{QStringLiteral("archives"), QStringLiteral("ArchivesList"), QStringLiteral("CaseCard")};
        for (const auto &[name, where] : {std::pair{"命库", library}, std::pair{"星案", archives}}) {
            const auto row = [&](const char *themes, const char *first, const char *then) {
                QTest::addRow("%s %s", name, themes) << where[0] << where[1] << where[2] << first << then;
            };
            row("暗夜", "dark", "dark");
            row("宣纸 to 暗夜", "light", "dark");
            row("暗夜 to 宣纸", "dark", "light");
            row("暗夜 to 素白", "dark", "pure");
        }
    }
    void libraryResultsFollowTheTheme()
    {
        QFETCH(QString, page);
        QFETCH(QString, list);
        QFETCH(QString, card);
        QFETCH(QString, first);
        QFETCH(QString, then);
        Workspace w;
        DefaultThemeAfterwards restore;
        TestAwait::await(saveTheme(first));
        ProgramTheme programTheme;
        w.backend.on("GET", libraryPath, libraryPage());
        ArchiveService store;
        for (int n = 1; n <= 6; ++n) {
            const Json stored{{"name", QStringLiteral("案例%1").arg(n).toStdString()}, {"sex", "female"},
                              {"time", "1990-05-01 08:30:00"}, {"city", "上海"}, {"timezone", 8.0}};
            TestAwait::await(store.save(stored));
        }
        w.start({1280, 820});
        w.openPage(page);
        QWidget *panel = w.page(page);
        const auto cardsShown = [panel, card](QList<QWidget *> &cards) {
            cards = panel->findChildren<QWidget *>(card);
            return cards.size() == 6 && cards.first()->isVisible();
        };
        QList<QWidget *> cards;
        QTRY_VERIFY(cardsShown(cards));
        TestAwait::await(saveTheme(then));
        const QColor surface = AppTheme::currentTheme().surface;

        // The gap between the first two cards, and the room below the last one.
        QTRY_VERIFY(cardsShown(cards));
        auto *results = panel->findChild<QScrollArea *>(list);
        QVERIFY(results);
        const QImage drawn = w.screen->grab().toImage();
        const QPoint gap(windowRect(cards[0]).center().x(), (windowRect(cards[0]).bottom() + windowRect(cards[1]).top()) / 2);
        const QRect shown = windowRect(results->viewport());
        const QPoint below(shown.center().x(), shown.bottom() - 2);
        QVERIFY(windowRect(cards.last()).bottom() < below.y());
        QCOMPARE(drawn.pixelColor(gap), surface);
        QCOMPARE(drawn.pixelColor(below), surface);
    }

    // The time panel shows its dates whole and scrolls only where the window is too short for
    // it; every button of it is whole and takes a click at its centre, once scrolled to.
    void timePanelShowsItsDatesWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("flowYear");
        QTest::addColumn<bool>("room");
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 820), QSize(400, 800)}) {
            for (const bool flowYear : {false, true})
                QTest::addRow("%dx%d %s", size.width(), size.height(), flowYear ? "流年" : "本命") << size << flowYear << true;
        }
        // The narrowest window folds the dates, and in 流年 the first row of steps as well. At 520
        // high the folded 本命 panel has room below its button; the shortest window leaves either
        // panel too little, and it scrolls.
        QTest::newRow("300x520 本命") << QSize(300, 520) << false << true;
        QTest::newRow("300x520 流年") << QSize(300, 520) << true << false;
        QTest::newRow("smallest 本命") << WorkspaceLayout::minimumWindow.toSize() << false << false;
        QTest::newRow("smallest 流年") << WorkspaceLayout::minimumWindow.toSize() << true << false;
    }
    void timePanelShowsItsDatesWhole()
    {
        QFETCH(QSize, size);
        QFETCH(bool, flowYear);
        QFETCH(bool, room);
        Workspace w;
        ProgramTheme programTheme;
        w.start(size);
        QTRY_VERIFY_WITH_TIMEOUT(w.chart.lastChart() && w.chart.mergedChart(), 60000);
        WorkspaceRail *rail = w.screen->rail();
        if (!rail->isVisible() || !rail->modeToggle()->isVisible()) {
            auto *expand = firstVisible<ExpandTab>(w.screen.get());
            QVERIFY(expand);
            QTest::mouseClick(expand, Qt::LeftButton, {}, expand->rect().center());
        }
        QWidget *modeToggle = rail->modeToggle();
        if (flowYear) {
            QTRY_VERIFY(modeToggle->isVisible());
            QTest::mouseClick(modeToggle, Qt::LeftButton);
            QTRY_VERIFY(w.screen->state()._isLiunian);
        }
        auto *clock = w.screen->findChild<QToolButton *>(QStringLiteral("TimeIconButton"));
        QTRY_VERIFY(clock && clock->isVisible());
        // The button first stands where it goes without the switch; the user meets it level with
        // the switch or above it, which is where the panel opens from.
        const auto byTheSwitch = [clock, modeToggle] {
            QWidget *body = clock->parentWidget();
            const QRectF box(QPointF(modeToggle->mapTo(body, QPoint(0, 0))), QSizeF(modeToggle->size()));
            const std::optional<QPointF> at = TimePopupRules::iconPosition(QSizeF(body->size()), box);
            return modeToggle->isVisible() && at && clock->y() == qRound(at->y());
        };
        QTRY_VERIFY(byTheSwitch());
        QTest::mouseClick(clock, Qt::LeftButton, {}, clock->rect().center());
        TimeAdjustPanel *panel = nullptr;
        QTRY_VERIFY((panel = w.screen->findChild<TimeAdjustPanel *>()) && panel->isVisible());
        QCOMPARE(panel->isLiunian(), flowYear);
        QTRY_VERIFY(panel->lunarLine() != QStringLiteral("-"));
        settleLayouts();

        auto *area = panel->findChild<QScrollArea *>();
        QVERIFY(area);
        QVERIFY2(area->verticalScrollBar()->isVisible() == !room,
                 qPrintable(QStringLiteral("panel %1 high, content %2").arg(panel->height()).arg(area->widget()->height())));
        QVERIFY(QRect(QPoint(0, 0), w.screen->size()).contains(windowRect(panel)));
        int dates = 0;
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->text() != panel->solarLine() && label->text() != panel->lunarLine())
                continue;
            ++dates;
            QVERIFY2(showsItsWholeText(label), qPrintable(label->text() + QStringLiteral(" does not fit")));
            QVERIFY2(visiblePart(label) == windowRect(label), qPrintable(label->text() + QStringLiteral(" is cut")));
            // With the panel at its full width the date and time stand on one line.
            if (label->text() == panel->solarLine() && size.width() >= 400)
                QVERIFY2(label->heightForWidth(label->width()) < 2 * label->fontMetrics().lineSpacing(),
                         qPrintable(label->text() + QStringLiteral(" folds")));
        }
        QCOMPARE(dates, 2);
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            const QString name = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            area->ensureWidgetVisible(button, 0, 0);
            QTRY_VERIFY2(visiblePart(button) == windowRect(button), qPrintable(name + QStringLiteral(" is cut")));
            QVERIFY2(w.screen->childAt(windowRect(button).center()) == button,
                     qPrintable(name + QStringLiteral(" is under another control")));
        }
    }

    // The clock button takes the colours of each theme the user switches to while it shows.
    void timeButtonFollowsALiveThemeSwitch_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("宣纸 to 暗夜") << "light" << "dark";
        QTest::newRow("暗夜 to 宣纸") << "dark" << "light";
        QTest::newRow("暗夜 to 素白") << "dark" << "pure";
    }
    void timeButtonFollowsALiveThemeSwitch()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        Workspace w;
        DefaultThemeAfterwards restore;
        TestAwait::await(saveTheme(first));
        w.startAndSettle();
        auto *clock = w.screen->findChild<QToolButton *>(QStringLiteral("TimeIconButton"));
        QTRY_VERIFY(clock && clock->isVisible());
        // Inside the border, away from the drawn stopwatch.
        const auto fill = [clock] { return clock->grab().toImage().pixelColor(4, clock->height() - 5); };
        QCOMPARE(fill(), AppTheme::currentTheme().surface);

        TestAwait::await(saveTheme(then));
        const QColor surface = AppTheme::currentTheme().surface;
        QVERIFY(surface != AppTheme::themeFor(first).surface);
        QTRY_COMPARE(fill(), surface);
        // The stopwatch is drawn in the new text colour: its strongest stroke pixel (the one
        // farthest from the fill; the thin strokes are smoothed into the fill) lies nearer the
        // new text colour than the old one.
        const auto distance = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        const QImage face = clock->grab().toImage();
        QColor ink = surface;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                if (distance(face.pixelColor(x, y), surface) > distance(ink, surface))
                    ink = face.pixelColor(x, y);
            }
        }
        QVERIFY(distance(ink, AppTheme::currentTheme().bodyLarge) < distance(ink, AppTheme::themeFor(first).bodyLarge));
    }

    // Once the notes overflow, the microphone stands beside the editor's scroll bar, not on it.
    void notesMicrophoneLeavesTheScrollBarFree()
    {
        Workspace w;
        w.start({1280, 820});
        w.openPage(QStringLiteral("piduan"));
        PanelPiduan *notes = w.notesPanel();
        QVERIFY(notes);
        auto *editor = notes->findChild<QTextEdit *>(QStringLiteral("PanelPiduanEditor"));
        auto *mic = notes->findChild<MicButton *>(QStringLiteral("PanelPiduanMic"));
        QVERIFY(editor && mic);
        editor->setPlainText(QStringLiteral("批断\n").repeated(60));
        QScrollBar *bar = editor->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QVERIFY2(!windowRect(mic).intersects(windowRect(bar)),
                 qPrintable(QStringLiteral("mic %1,%2 bar %3").arg(windowRect(mic).right()).arg(windowRect(bar).left())));
        QCOMPARE(editor->window()->childAt(windowRect(bar).center()), bar);
    }

    // The clock button floats over the chart: it lies on none of the controls of the page or the
    // rail at any window size.
    void timeButtonCoversNoControl_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("page");
        for (const QSize size : {QSize(1600, 1000), QSize(1280, 820), QSize(800, 600), QSize(600, 900), QSize(400, 800)}) {
            for (const char *page : {"birth", "anli"})
                QTest::addRow("%dx%d %s", size.width(), size.height(), page) << size << QString::fromLatin1(page);
        }
    }
    void timeButtonCoversNoControl()
    {
        QFETCH(QSize, size);
        QFETCH(QString, page);
        Workspace w;
        w.backend.on("GET", libraryPath, libraryPage());
        w.start(size);
        QTRY_VERIFY_WITH_TIMEOUT(w.chart.lastChart() && w.chart.mergedChart(), 60000);
        if (!w.screen->rail()->isVisible() || !w.screen->rail()->modeToggle()->isVisible()) {
            auto *expand = firstVisible<ExpandTab>(w.screen.get());
            QVERIFY(expand);
            QTest::mouseClick(expand, Qt::LeftButton, {}, expand->rect().center());
        }
        w.openPage(page);
        auto *clock = w.screen->findChild<QToolButton *>(QStringLiteral("TimeIconButton"));
        QTRY_VERIFY(clock && clock->isVisible());
        QApplication::processEvents();
        const QRect face = windowRect(clock);
        QWidget *chart = w.screen->chartViewer();
        QStringList covered;
        for (QWidget *control : w.screen->findChildren<QWidget *>()) {
            const bool pressable = qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control)
                                   || qobject_cast<QComboBox *>(control) || qobject_cast<QTextEdit *>(control);
            if (!pressable || control == clock || !control->isVisible() || chart->isAncestorOf(control))
                continue;
            if (visiblePart(control).intersects(face))
                covered << (control->objectName() + QLatin1Char(' ') + control->accessibleName());
        }
        QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QStringLiteral(", "))));
    }

    // At 400x800 the rail does not hold all its buttons: a bar shows that it scrolls, and every
    // button can be scrolled to and pressed.
    void narrowRailShowsThatItScrolls()
    {
        Workspace w;
        w.start({400, 800});
        QTRY_VERIFY_WITH_TIMEOUT(w.chart.lastChart(), 60000);
        WorkspaceRail *rail = w.screen->rail();
        if (!rail->isVisible() || rail->height() < 100) {
            auto *expand = firstVisible<ExpandTab>(w.screen.get());
            QVERIFY(expand);
            QTest::mouseClick(expand, Qt::LeftButton, {}, expand->rect().center());
        }
        QTRY_VERIFY(rail->isVisible() && rail->height() >= 100);
        auto *bar = rail->findChild<QScrollBar *>(QStringLiteral("RailScrollBar"));
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        QVERIFY(visiblePart(bar) == windowRect(bar) && bar->width() >= 3);
        const QImage drawn = bar->grab().toImage();
        QCOMPARE(drawn.pixelColor(drawn.width() / 2, 2 + drawn.height() * bar->value() / std::max(1, bar->maximum() + bar->pageStep())),
                 AppTheme::currentTheme().hint);
        auto *area = qobject_cast<QScrollArea *>(bar->parentWidget()->parentWidget());
        QVERIFY(area);
        for (const QString &key : {QStringLiteral("summary"), QStringLiteral("settings"), QStringLiteral("about")}) {
            auto *button = rail->findChild<QWidget *>(key);
            area->ensureWidgetVisible(button, 0, 0);
            QTRY_VERIFY2(visiblePart(button) == windowRect(button), qPrintable(key));
            QVERIFY(!windowRect(button).intersects(windowRect(bar)));
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            QTRY_COMPARE(w.screen->pages()->currentIndex(), InputScreen::panelKeys().indexOf(key));
        }
    }

    // 刷新 is drawn like the chips beside it, with the design's arrows, not the desktop's icon.
    void refreshLooksLikeTheChipsBesideIt_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("宣纸") << "light";
        QTest::newRow("暗夜") << "dark";
    }
    void refreshLooksLikeTheChipsBesideIt()
    {
        QFETCH(QString, theme);
        Workspace w;
        DefaultThemeAfterwards restore;
        w.backend.on("GET", libraryPath, libraryPage());
        w.start({1280, 820});
        w.openPage(QStringLiteral("anli"));
        auto *panel = w.page(QStringLiteral("anli"))->findChild<PanelMingku *>();
        QTRY_VERIFY(!panel->isLoading());
        // Switched while shown, as the user does.
        TestAwait::await(saveTheme(theme));
        auto *refresh = panel->findChild<QToolButton *>(QStringLiteral("RefreshButton"));
        QVERIFY(refresh);
        const QImage stock = refresh->style()->standardIcon(QStyle::SP_BrowserReload).pixmap(refresh->iconSize()).toImage();
        QVERIFY(refresh->icon().pixmap(refresh->iconSize()).toImage().convertToFormat(stock.format()) != stock);
        // An idle chip: the one in force is filled.
        QPushButton *chip = nullptr;
        const auto idleChip = [&] {
            for (QPushButton *candidate : panel->findChildren<QPushButton *>(QStringLiteral("FilterChip"))) {
                if (candidate->isVisible() && candidate->text() == QStringLiteral("管理员"))
                    return candidate;
            }
            return static_cast<QPushButton *>(nullptr);
        };
        QTRY_VERIFY((chip = idleChip()));
        const QImage chipFace = chip->grab().toImage();
        const QImage refreshFace = refresh->grab().toImage();
        // The outline at the middle of the left edge, and the fill inside it.
        QCOMPARE(refreshFace.pixelColor(0, refreshFace.height() / 2), chipFace.pixelColor(0, chipFace.height() / 2));
        QCOMPARE(refreshFace.pixelColor(3, refreshFace.height() / 2), chipFace.pixelColor(3, chipFace.height() / 2));
    }
};

QIONGSHU_TEST(WorkspaceControlsClearTest);

#include "input_screen_test.moc"
