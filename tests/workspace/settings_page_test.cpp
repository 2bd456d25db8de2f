#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"
#include "starchart/star_chart_widget.h"
#include "theme/app_theme.h"
#include "ui/modal_overlay.h"
#include "ui/panel_parts.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "voice/voice_input_provider.h"
#include "workspace/app_settings.h"
#include "workspace/chart_viewer.h"
#include "workspace/display_settings.h"
#include "workspace/input_screen.h"
#include "workspace/settings_page.h"
#include "workspace/workspace_layout.h"
#include "workspace/workspace_rail.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/program_theme.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"
#include "support/user_wheel.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using Reply = StandInBackend::Reply;
// Lets a whole reply be a column of the download table. The declaration has to come before the
// first use in a test.
Q_DECLARE_METATYPE(StandInBackend::Reply)
using Request = StandInBackend::RecordedRequest;

namespace {

const QString calculatePath = QStringLiteral("/api/v1/chart/calculate");
const QString liunianPath = QStringLiteral("/api/v1/chart/liunian");
const QString timezonePath = QStringLiteral("/api/v1/timezone/resolve");
const QString uploadPath = QStringLiteral("/api/v1/settings/upload");
const QString downloadPath = QStringLiteral("/api/v1/settings/download");

// A workspace with its settings page on a stand-in backend that answers with the sample charts.
struct SettingsDesk
{
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService authService{backend.baseUrl().toString()};
    ChartProvider chart{api};
    AuthProvider auth{authService};
    VoiceInputProvider voice;
    ManualClock clock;
    // Declared last and so destroyed first: the screen was handed the services, the clock and a
    // function returning voice, and must be gone before they are.
    std::unique_ptr<InputScreen> screen;

    SettingsDesk()
    {
        // These are the answers for a normal start. A test that registers the same path again
        // afterwards replaces the answer from then on.
        backend.on("POST", calculatePath, Reply::json(ChartFixtures::load("chart_natal.json")));
        backend.on("POST", liunianPath, Reply::json(ChartFixtures::load("liunian_answer.json")));
        backend.on("GET", QStringLiteral("/api/v1/cities_3level"), Reply::json(Json::array()));
        backend.on("POST", timezonePath, Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
    }

    void start()
    {
        screen = std::make_unique<InputScreen>(
            api, chart, auth, [this]() -> VoiceInputProvider & { return voice; }, clock);
        screen->resize(1280, 800);
        screen->show();
        // Start-up sends four requests. Showing the screen is not enough, since the charts arrive
        // only while the event loop runs.
        QVERIFY(backend.waitForRequests(4));
        // The merged chart appears only after both the natal and the flow-year answer are in.
        QTRY_VERIFY(chart.lastChart() && chart.mergedChart());
        screen->_goPanel(QStringLiteral("settings"));
        // A pass still running would send requests into the test that follows, so the log is
        // cleared only after it has ended.
        QTRY_VERIFY(!screen->state()._silentRunning);
        backend.clearRequests();
    }

    // The page scrolls: its lower parts are pressed as the keyboard would, with click().
    SettingsPage *page() const { return screen->settingsPage(); }
    // Picks an item of a drop-down as the user does.
    void pick(const QString &key, const QString &code)
    {
        QComboBox *box = page()->dropDown(key);
        const int index = box->findData(code);
        // An unknown code would give index -1 and silently clear the box; the failure message
        // names the code instead.
        QVERIFY2(index >= 0, qPrintable(code));
        box->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand.
        Q_EMIT box->activated(index);
    }
    // Gives the last part of the path, calculate or liunian, in the order sent. Other requests,
    // such as zone look-ups, are left out so that they do not disturb a comparison.
    QStringList chartCalls() const
    {
        QStringList calls;
        for (const Request &request : backend.requests()) {
            if (request.path == calculatePath || request.path == liunianPath)
                calls.append(request.path.section(QLatin1Char('/'), -1));
        }
        return calls;
    }
    // Reads the preferences afresh at each call, so it shows what has been saved, which can lag
    // behind the screen's state.
    Json stored() const
    {
        return JsonText::decode(platform.preferences->strings.value(AppSettings::preferencesKey));
    }
    void waitForPasses()
    {
        // The flag drops between the two passes, so one wait could end after the natal pass with
        // the flow-year pass still to come.
        QTRY_VERIFY(!screen->state()._silentRunning);
        // The flow-year pass follows the natal one at once; let it start before asking again.
        QTest::qWait(50);
        QTRY_VERIFY(!screen->state()._silentRunning);
    }
    // Gives null while no snack bar is open, so callers wait for it before they read its text.
    SnackBar *snackBar() const { return screen->findChild<SnackBar *>(); }
    // Presses a button of the open confirmation dialog.
    void answerDialog(const QString &label)
    {
        QDialog *dialog = nullptr;
        // The assignment sits inside the polled condition: the search is repeated until the dialog
        // exists, and the last result is kept for use below. The action that opens it has to be
        // started without being awaited.
        QTRY_VERIFY((dialog = screen->findChild<QDialog *>(QStringLiteral("MessageDialog"))));
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // A matching button returns from the loop above, so this point is reached only when the
        // dialog has no button with that label.
        QFAIL("no such button");
    }
};

} // namespace

class SettingsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void savedSettingsReachTheFirstChart()
    {
        SettingsDesk desk;
        // The settings must be stored before start(), because they are read while the workspace
        // comes up.
        desk.platform.preferences->strings.insert(
            AppSettings::preferencesKey,
            QStringLiteral(R"({"xiuMethod":"guolao","childLimit":10,"dingxingTolerance":3,)"
                           R"("enabledLiunianShensha":["天德"]})"));
        desk.start();

        // The saved whole number 3 is shown with one decimal. The second tolerance is not in the
        // saved text, so its field shows the default 2.0.
        QCOMPARE(desk.screen->dingxingField()->text(), QStringLiteral("3.0"));
        QCOMPARE(desk.screen->tongluoField()->text(), QStringLiteral("2.0"));
        // The label above the drop-down changes with the kind of method: guolao belongs to the
        // equatorial list.
        QCOMPARE(desk.page()->dropDownLabel(QStringLiteral("xiuMethod"))->text(), QStringLiteral("赤道盘制"));
        QCOMPARE(desk.page()->dropDown(QStringLiteral("xiuMethod"))->currentText(), QStringLiteral("果老星宗"));
        QCOMPARE(desk.page()->dropDown(QStringLiteral("childLimit"))->currentText(), QStringLiteral("10岁"));
        QCOMPARE(desk.screen->state().enabledLiunianShensha->orderedNames(), QStringList{"天德"});
        // Loaded before the first chart: no transformed star of a chart is left out yet.
        QCOMPARE(desk.screen->state().enabledNatalShensha->size(), 111);
    }

    void firstChartRequestCarriesTheSavedOptions()
    {
        SettingsDesk desk;
        desk.platform.preferences->strings.insert(
            AppSettings::preferencesKey,
            QStringLiteral(R"({"xiuMethod":"guolao","childLimit":10,"dingxingTolerance":3})"));
        // The screen is built here and not with start(), which would clear the very requests this
        // test reads.
        desk.screen = std::make_unique<InputScreen>(
            desk.api, desk.chart, desk.auth, [&desk]() -> VoiceInputProvider & { return desk.voice; },
            desk.clock);
        desk.screen->show();
        QVERIFY(desk.backend.waitForRequests(4));
        QTRY_VERIFY(!desk.backend.requestsTo("POST", calculatePath).isEmpty());
        // Both kinds of chart request have to carry the options, so a flow-year request among them
        // is checked as well.
        for (const Request &request : desk.backend.requests()) {
            if (request.path != calculatePath && request.path != liunianPath)
                continue;
            const Json body = request.json();
            QCOMPARE(body.at("xiu_method").get<std::string>(), std::string("guolao"));
            QCOMPARE(body.at("child_limit").dump(), std::string("10"));
            // Comparing the dumped text also checks the kind of number: 3.0 is a floating-point
            // value, while the child limit above must be the whole number 10.
            QCOMPARE(body.at("dingxing_tolerance").dump(), std::string("3.0"));
        }
        // The saved text holds no coordinate system; chidao follows from the method guolao.
        QCOMPARE(desk.backend.requestsTo("POST", calculatePath).first().json().at("coord_system").get<std::string>(),
                 std::string("chidao"));
    }

    void firstStartTicksEveryName()
    {
        SettingsDesk desk;
        desk.start();
        // The transformed stars of the chart shown are no shensha of their own.
        QStringList expected;
        for (const QString &name : ChartOptions::builtInShenshaCategories()->orderedKeys()) {
            if (!desk.screen->state()._xingyaoShenshaNames.contains(name))
                expected.append(name);
        }
        // The screen gives its names sorted, so the expected list is sorted before the two are
        // compared.
        std::sort(expected.begin(), expected.end());
        // Proves that at least one name was left out above; otherwise the comparison would not
        // show that transformed stars are skipped.
        QVERIFY(expected.size() < 111);
        const QStringList names = desk.screen->_allShenshaNames();
        QCOMPARE(names, expected);
        // The set of enabled names still holds all 111, including the transformed stars that the
        // page does not list.
        QCOMPARE(desk.screen->state().enabledNatalShensha->size(), 111);
        QCheckBox *box = desk.page()->shensha()->toggle(QStringLiteral("natal"), names.first());
        QVERIFY(box && box->isChecked());
        // Nothing is stored until something changes.
        QVERIFY(!desk.platform.preferences->strings.contains(AppSettings::preferencesKey));
    }

    void lingfanPickInFlowYearModeLeavesIt()
    {
        SettingsDesk desk;
        desk.start();
        QTest::mouseClick(desk.screen->rail()->modeToggle(), Qt::LeftButton);
        QVERIFY(desk.chart.liunianMode());
        // Switching the mode may send requests of its own; they are dropped so that the count
        // below belongs to the pick.
        desk.backend.clearRequests();

        desk.pick(QStringLiteral("xiuMethod"), QStringLiteral("lingfan"));
        desk.waitForPasses();
        // lingfan is a chart type and not a method: the pick sets the type and puts the method to
        // kaixi.
        QCOMPARE(desk.screen->state().xiuMethod, QStringLiteral("kaixi"));
        QCOMPARE(desk.screen->state().chartType, QStringLiteral("lingfan"));
        QVERIFY(!desk.chart.liunianMode());
        QVERIFY(!desk.screen->state()._isLiunian);
        // One natal calculation and no flow-year one, which shows that the mode was left before
        // the pass began.
        QCOMPARE(desk.chartCalls(), QStringList{"calculate"});
        QCOMPARE(desk.page()->dropDown(QStringLiteral("xiuMethod"))->currentText(), QStringLiteral("七政凌犯盘"));
        for (const QString &badge : {QStringLiteral("huayaoBadge"), QStringLiteral("degreeBadge")}) {
            QVERIFY(!desk.page()->dropDown(badge)->isEnabled());
            // An index of -1 means that nothing is selected, so a disabled box shows no value at
            // all.
            QCOMPARE(desk.page()->dropDown(badge)->currentIndex(), -1);
        }
        QCOMPARE(desk.stored().at("chartType").get<std::string>(), std::string("lingfan"));

        // 赤道 turns the chart back into a tropical one with the equatorial list.
        desk.clock.advance(1000);
        // The clock has moved past the throttle's window, so this pick counts as a first change
        // again and is not held back.
        desk.pick(QStringLiteral("xingju"), QStringLiteral("chidao"));
        QCOMPARE(desk.screen->state().xiuMethod, QStringLiteral("chidao_jinxiu"));
        QCOMPARE(desk.page()->dropDownLabel(QStringLiteral("xiuMethod"))->text(), QStringLiteral("赤道盘制"));
        QCOMPARE(desk.page()->dropDown(QStringLiteral("xiuMethod"))->count(), 6);
        QVERIFY(desk.page()->dropDown(QStringLiteral("degreeBadge"))->isEnabled());
        // The badge gets its earlier choice back, so disabling the box did not overwrite the
        // setting.
        QCOMPARE(desk.page()->dropDown(QStringLiteral("degreeBadge"))->currentText(), QStringLiteral("显示"));
        desk.waitForPasses();
    }

    void heldBackChangeRunsOnceTheWindowCloses()
    {
        SettingsDesk desk;
        desk.start();
        QLineEdit *field = desk.screen->tongluoField();
        // Emptied first so that the keys typed below make up the whole value, 1 and later 16.
        field->clear();

        QTest::keyClicks(field, QStringLiteral("1"));
        desk.waitForPasses();
        QCOMPARE(desk.stored().at("tongluoTolerance").dump(), std::string("1.0"));
        // The first change outside a window runs at once, and exactly one natal calculation shows
        // that it was not run twice.
        QCOMPARE(desk.backend.requestsTo("POST", calculatePath).size(), 1);
        desk.backend.clearRequests();

        // 16 typed inside the window: held back, not lost.
        desk.clock.advance(300);
        QTest::keyClicks(field, QStringLiteral("6"));
        // The state takes the new value immediately; only the calculation and the saving wait.
        QCOMPARE(desk.screen->state().tongluoTolerance, 16.0);
        QVERIFY(!desk.backend.waitForRequests(1, 200));
        // The window is 800 ms long. The 6 came at 300, so 499 more make 799, one short of the
        // end: nothing may be sent, and the saved value is still 1.0.
        desk.clock.advance(499);
        QVERIFY(!desk.backend.waitForRequests(1, 100));
        QCOMPARE(desk.stored().at("tongluoTolerance").dump(), std::string("1.0"));

        // At 800 ms the held change runs, and it must use the newest value, 16, both in the
        // request and in what is saved.
        desk.clock.advance(1);
        QVERIFY(desk.backend.waitForRequests(1));
        desk.waitForPasses();
        QCOMPARE(desk.backend.requestsTo("POST", calculatePath).first().json().at("tongluo_tolerance").dump(),
                 std::string("16.0"));
        QCOMPARE(desk.stored().at("tongluoTolerance").dump(), std::string("16.0"));
        // With the held change done, no timer may be left that could run it a second time.
        QCOMPARE(desk.clock.pendingTimers(), 0);

        // Clearing the field sets the default and leaves the field empty.
        desk.clock.advance(1000);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(desk.screen->state().tongluoTolerance, 2.0);
        QCOMPARE(field->text(), QString());
        desk.waitForPasses();
    }

    // The program ends while an option's calculation is still waiting on a slow network. What
    // is stored at the end holds that option and every change made after it: a display setting
    // stored at once, a second option, a change still held back by the throttle.
    void theProgramsEndKeepsTheNewestSettings_data()
    {
        QTest::addColumn<QString>("then");
        // Time between the two changes: 1000 ms lies beyond the throttle's window of 800 ms, while
        // 300 ms lies inside it, so in that row the second option is still held back at the end.
        QTest::addColumn<qint64>("afterMs");
        QTest::newRow("a display setting stored while the option waits") << "display" << qint64(1000);
        QTest::newRow("a second option while the first waits") << "option" << qint64(1000);
        QTest::newRow("a second option held back") << "option" << qint64(300);
    }
    void theProgramsEndKeepsTheNewestSettings()
    {
        QFETCH(QString, then);
        QFETCH(qint64, afterMs);
        // Held by pointer so that the test itself can end the program while the calculation is
        // waiting.
        auto desk = std::make_unique<SettingsDesk>();
        desk->start();
        // A share in the preferences keeps them alive after the desk is gone, so that the saved
        // text can still be read.
        const std::shared_ptr<FakePreferences> preferences = desk->platform.preferences;
        // The condition is never true, so the calculation stays unanswered until the end.
        desk->backend.on("POST", calculatePath,
                         Reply::json(ChartFixtures::load("chart_natal.json")).withHeldUntil([] { return false; }));
        desk->pick(QStringLiteral("dayNightMethod"), QStringLiteral("mao_day_you_night"));
        QVERIFY(desk->backend.waitForRequests(1));

        desk->clock.advance(afterMs);
        if (then == "display") {
            desk->page()->shenshaSection()->header()->click();
            desk->page()->shensha()->toggle(QStringLiteral("natal"), QStringLiteral("天德"))->click();
            // A display setting is saved at once and does not wait for the calculation in
            // progress.
            QVERIFY(preferences->strings.contains(AppSettings::preferencesKey));
        } else {
            desk->pick(QStringLiteral("jieqiMethod"), QStringLiteral("mean"));
        }
        // The window goes first, then the services with the calculation still waiting.
        desk.reset();

        // Both settings must be in the last saved text. Writing only the newer one, or saving an
        // older copy late, would lose one of them.
        const Json stored = JsonText::decode(preferences->strings.value(AppSettings::preferencesKey));
        QCOMPARE(stored.at("dayNightMethod").get<std::string>(), std::string("mao_day_you_night"));
        // All names are ticked at first, so the click took 天德 out and the saved list must lack it.
        if (then == "display")
            QVERIFY(stored.at("enabledNatalShensha").dump().find("天德") == std::string::npos);
        else
            QCOMPARE(stored.at("jieqiMethod").get<std::string>(), std::string("mean"));
    }

    void optionDuringAFlowYearRunAlsoRecalculatesTheNatalChart()
    {
        SettingsDesk desk;
        desk.start();
        QTest::mouseClick(desk.screen->rail()->modeToggle(), Qt::LeftButton);
        // The delay of 300 ms keeps the flow-year run busy long enough for the option to change in
        // the middle of it.
        desk.backend.on("POST", liunianPath,
                        Reply::json(ChartFixtures::load("liunian_answer.json")).withDelay(300));
        // A time step starts a flow-year run; the option change arrives while it is running.
        Async::runDetached(desk.screen->_onTimeAdjust());
        // Without this wait the option could change before the run has sent anything, which would
        // be a different case.
        QVERIFY(desk.backend.waitForRequests(1));
        desk.pick(QStringLiteral("nodeCalculation"), QStringLiteral("fitted"));
        desk.waitForPasses();
        // The run already in progress sends only flow-year requests, so a natal one proves that
        // the option was not swallowed by it.
        QTRY_VERIFY(!desk.backend.requestsTo("POST", calculatePath).isEmpty());
        const Json natal = desk.backend.requestsTo("POST", calculatePath).last().json();
        QCOMPARE(natal.at("node_calculation").get<std::string>(), std::string("fitted"));
        // The additional natal calculation must not throw the user out of the flow-year mode.
        QVERIFY(desk.screen->state()._isLiunian);
    }

    void modeSwitchFollowsTheChartStateAfterThePasses()
    {
        SettingsDesk desk;
        desk.start();
        // The slow answer keeps the natal pass open while the mode changes beneath it.
        desk.backend.on("POST", calculatePath,
                        Reply::json(ChartFixtures::load("chart_natal.json")).withDelay(300));
        desk.pick(QStringLiteral("dayNightMethod"), QStringLiteral("mao_day_you_night"));
        QVERIFY(desk.backend.waitForRequests(1));
        // The user switches to the flow year while the natal pass is running.
        desk.chart.setMode(true);
        desk.waitForPasses();
        // The mode was set on the chart provider and not through the rail, so both the screen's
        // flag and the rail have to catch up after the passes.
        QVERIFY(desk.screen->state()._isLiunian);
        QVERIFY(desk.screen->rail()->model().isLiunian);
    }

    void newestZoneAnswerAfterAPassStartsOneMore()
    {
        SettingsDesk desk;
        desk.start();
        // The zone of longitude 10 comes only once the pass it must follow has started.
        StandInBackend &backend = desk.backend;
        // The answer depends on the longitude asked for. For 1 it comes at once; for 10 it is held
        // until three natal requests have been seen, so it is certain to arrive after its pass has
        // begun.
        desk.backend.on("POST", timezonePath, [&backend](const Request &request) {
            const double lon = request.json().at("lon").get<double>();
            if (lon == 1)
                return Reply::json(Json{{"tz", 0.0}, {"tz_id", "Etc/GMT"}});
            return Reply::json(Json{{"tz", 7.0}, {"tz_id", "Asia/Chongqing"}}).withHeldUntil([&backend] {
                return backend.requestsTo("POST", calculatePath).size() >= 3;
            });
        });
        QLineEdit *field = desk.screen->lonField();
        field->clear();
        // Gives the newest natal request as text, or an empty string while none has been sent.
        const auto lastNatal = [&desk] {
            const QList<Request> sent = desk.backend.requestsTo("POST", calculatePath);
            return sent.isEmpty() ? QString() : QString::fromStdString(sent.last().json().dump());
        };
        // Joins longitude, offset and zone id into one text, so a single comparison shows which of
        // the three is out of date.
        const auto placed = [](const char *lon, const char *tz, const char *zone) {
            return QStringLiteral("%1 %2 %3").arg(lon, tz, zone);
        };
        const auto lastPlace = [&] {
            const Json body = JsonText::decode(lastNatal());
            return placed(body.at("birth_lon").dump().c_str(), body.at("timezone").dump().c_str(),
                          body.at("tz_id").get<std::string>().c_str());
        };

        // The pass starts before the zone of longitude 1 is known; its answer brings one more.
        // Each pass is a chart answer built into every page: under valgrind that takes longer
        // than QTRY's five seconds, so the wait has the stand-in's bound; it ends as soon as
        // the call is in.
        QTest::keyClicks(field, QStringLiteral("1"));
        // The first of the two requests still has the old zone; the second is caused by the zone's
        // answer and carries offset 0.
        QTRY_COMPARE_WITH_TIMEOUT(desk.backend.requestsTo("POST", calculatePath).size(), 2, 60000);
        desk.waitForPasses();
        QCOMPARE(lastPlace(), placed("1.0", "0.0", "Etc/GMT"));

        // 900 ms is past the throttle's window, so the 0 starts pass three at once. That request
        // releases the answer for longitude 10, which in turn asks for pass four.
        desk.clock.advance(900);
        QTest::keyClicks(field, QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(desk.backend.requestsTo("POST", calculatePath).size(), 4, 60000);
        desk.waitForPasses();
        QCOMPARE(lastPlace(), placed("10.0", "7.0", "Asia/Chongqing"));
        // Waits for one request more than those recorded so far. A zone answer that kept asking
        // for passes would be caught here.
        QVERIFY(!desk.backend.waitForRequests(desk.backend.requests().size() + 1, 600));
    }

    // A user rolling down the page with the pointer resting on a drop-down scrolls the page; only
    // the drop-down being edited takes the wheel.
    void wheelOverADropDownScrollsThePage()
    {
        SettingsDesk desk;
        desk.start();
        // Open, the section makes the page taller than its panel.
        desk.page()->shenshaSection()->header()->click();
        // Only a direct child is wanted, since widgets deeper in the page may have scroll areas of
        // their own.
        auto *area = desk.page()->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
        QScrollBar *bar = area->verticalScrollBar();
        // The range of the bar is known only after the opened section has been laid out, which
        // needs the event loop.
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), 0);
        // Reads the chosen codes of four drop-downs, so a wheel turn that changes a neighbour of
        // the one rolled over would be noticed too.
        const auto picked = [&desk] {
            QStringList codes;
            for (const QString &key : {QStringLiteral("theme"), QStringLiteral("nodeCalculation"),
                                       QStringLiteral("xiuMethod"), QStringLiteral("childLimit")})
                codes.append(desk.page()->dropDown(key)->currentData().toString());
            return codes;
        };
        const QStringList before = picked();
        QComboBox *node = desk.page()->dropDown(QStringLiteral("nodeCalculation"));

        // Five steps down with the pointer on a drop-down that has no focus: the page moves, and
        // no choice, focus, request or saved text may result.
        UserWheel::rollOver(node, -5);
        QVERIFY(bar->value() > 0);
        QCOMPARE(picked(), before);
        QCOMPARE(desk.screen->state().nodeCalculation, QStringLiteral("mean"));
        QVERIFY(!node->hasFocus());
        QVERIFY(!desk.backend.waitForRequests(1, 300));
        QVERIFY(!desk.platform.preferences->strings.contains(AppSettings::preferencesKey));

        // Focused by Tab, the drop-down is being edited: the wheel changes it, as users expect.
        area->ensureWidgetVisible(node);
        node->setFocus(Qt::TabFocusReason);
        // Read after ensureWidgetVisible(), which may itself have scrolled the page.
        const int scrolled = bar->value();
        // One step down goes from mean to the next item, fitted. The page must stay put, or one
        // turn would do two things.
        UserWheel::rollOver(node, -1);
        QCOMPARE(node->currentData().toString(), QStringLiteral("fitted"));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(desk.screen->state().nodeCalculation, QStringLiteral("fitted"));
        QVERIFY(desk.backend.waitForRequests(1));
        QCOMPARE(desk.backend.requestsTo("POST", calculatePath).first().json().at("node_calculation").get<std::string>(),
                 std::string("fitted"));
        desk.waitForPasses();
    }

    void pageStaysInsideItsPanel_data()
    {
        QTest::addColumn<QSize>("window");
        // The smallest window is kept as floating-point sizes, so it is turned into whole pixels
        // for the column.
        QTest::newRow("narrowest panel: smallest window") << WorkspaceLayout::minimumWindow.toSize();
        QTest::newRow("docked panel") << QSize(1280, 800);
        QTest::newRow("widest panel: tall window") << QSize(1000, 1400);
    }

    // With 神煞设置 open, nothing on the page runs under the scroll bar or past the panel.
    void pageStaysInsideItsPanel()
    {
        QFETCH(QSize, window);
        SettingsDesk desk;
        // Stands before start(), so it is in place when the screen is built and laid out.
        ProgramTheme programTheme;
        desk.start();
        desk.screen->resize(window);
        desk.page()->shenshaSection()->header()->click();
        auto *area = desk.page()->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        // A moment for the layout to settle after the scroll bar has taken its share of the width.
        QTest::qWait(20);
        QWidget *viewport = area->viewport();
        // Makes sure that the section really is open; otherwise its widgets would be skipped below
        // and the test would say little.
        QVERIFY(desk.page()->shensha()->toggle(QStringLiteral("natal"), QStringLiteral("天喜"))->isVisible());
        int checked = 0;
        for (QWidget *child : area->widget()->findChildren<QWidget *>()) {
            // A widget scrolled out of view still counts as visible in Qt, so the loop reaches the
            // lower parts of the page too. Only those hidden or in a closed section are skipped.
            if (!child->isVisible())
                continue;
            ++checked;
            // Maps the point just past the widget's right edge into the viewport, so an edge equal
            // to the viewport's width is still inside.
            const int right = child->mapTo(viewport, QPoint(child->width(), 0)).x();
            QVERIFY2(right <= viewport->width(),
                     qPrintable(QStringLiteral("%1 「%2」 ends at %3 in a viewport %4 wide")
                                    .arg(QString::fromLatin1(child->metaObject()->className()),
                                         child->property("text").toString(), QString::number(right),
                                         QString::number(viewport->width()))));
        }
        // Guards against an empty pass: with few visible children the loop would prove nothing.
        QVERIFY(checked > 100);
    }

    void themePickRecalculatesAndSaves()
    {
        SettingsDesk desk;
        desk.start();
        desk.pick(QStringLiteral("theme"), QStringLiteral("dark"));
        QCOMPARE(themeNotifier().value(), QStringLiteral("dark"));
        // The theme has a key of its own, apart from the text that holds the other settings.
        QCOMPARE(desk.platform.preferences->strings.value(QStringLiteral("app_theme")), QStringLiteral("dark"));
        QVERIFY(desk.backend.waitForRequests(1));
        desk.waitForPasses();
        QVERIFY(desk.platform.preferences->strings.contains(AppSettings::preferencesKey));
        // The theme is held for the whole program and would outlast this desk, so light is put
        // back for the tests that follow.
        TestAwait::await(saveTheme(QStringLiteral("light")));
    }

    void shenshaEditsReplaceTheOptionsAndSave()
    {
        SettingsDesk desk;
        desk.start();
        desk.page()->shenshaSection()->header()->click();
        ShenshaSettingsSection *section = desk.page()->shensha();
        const QString name = QStringLiteral("天德");
        QCheckBox *box = section->toggle(QStringLiteral("natal"), name);
        // Keeps hold of the set in use before the click. An edit must put a new set in its place;
        // changing this one would also alter it for whoever still holds it.
        const SettingNameSet before = desk.screen->state().enabledNatalShensha;
        box->click();
        QVERIFY(!before->isEmpty() && before->contains(name));
        QVERIFY(!desk.screen->state().enabledNatalShensha->contains(name));
        // Updated in place: the same box, now unticked.
        QCOMPARE(section->toggle(QStringLiteral("natal"), name), box);
        QVERIFY(!box->isChecked());
        QVERIFY(desk.stored().at("enabledNatalShensha").dump().find("天德") == std::string::npos);
        auto *chart = qobject_cast<StarChartWidget *>(desk.screen->chartViewer()->content());
        // The chart has to be given the same names as the state, or it would go on drawing the one
        // just unticked.
        QVERIFY(chart->inputs().enabledNatalShensha == desk.screen->state().enabledNatalShensha);

        QStringList cycle;
        // Five taps lead through the five categories and back to 吉神, where the name started.
        for (int tap = 0; tap < 5; ++tap) {
            section->nameChip(name)->click();
            cycle.append(desk.screen->state().shenshaCategoryAssignment->value(name));
        }
        QCOMPARE(cycle, (QStringList{"凶煞", "平平", "重复", "其他", "吉神"}));
        // Drawn in its category's colour; 其他 is grey whatever colour the map holds for it.
        const QString green = PanelParts::css(AppTheme::withAlpha(QColor::fromRgba(0xFF4ECB71), 0.6));
        // The name is back in 吉神 at this point, and its chip shows that category's green at 0.6
        // opacity.
        QVERIFY(section->nameChip(name)->styleSheet().contains(green));
        for (int tap = 0; tap < 4; ++tap)
            section->nameChip(name)->click();
        // Four more taps end at 其他. Its grey comes from the theme's text colour at 0.4, and
        // withAlpha() then sets the chip's 0.6.
        const QString grey = PanelParts::css(
            AppTheme::withAlpha(AppTheme::withAlpha(AppTheme::currentTheme().onSurface, 0.4), 0.6));
        QVERIFY(section->nameChip(name)->styleSheet().contains(grey));
        section->categoryChip(QStringLiteral("其他"))->click();
        // Gives a dialog time to open; none may appear, because the colour of 其他 cannot be chosen.
        QTest::qWait(50);
        QVERIFY(!desk.screen->findChild<QDialog *>(QStringLiteral("ColourDialog")));

        // The colour part's 还原默认: four category colours (其他 is not among them) and the
        // category table again.
        for (auto *button : section->findChildren<QPushButton *>()) {
            // The accessible name includes the title of the part, so only the button of the colour
            // part is pressed.
            if (button->accessibleName() == QStringLiteral("颜色设置 还原默认"))
                button->click();
        }
        // Colours are saved as decimal numbers with alpha first: 4283353969 is 0xFF4ECB71, the
        // green checked above.
        QCOMPARE(desk.stored().at("shenshaCategoryColors").dump(),
                 std::string(R"({"吉神":4283353969,"凶煞":4294929259,"平平":4290822336,"重复":4294944000})"));
        QCOMPARE(desk.screen->state().shenshaCategoryAssignment, ChartOptions::builtInShenshaCategories());
        QCOMPARE(desk.screen->state().shenshaCategoryAssignment->value(name), QStringLiteral("吉神"));
        // None of these edits changes what is calculated, so no request may have gone out.
        QVERIFY(!desk.backend.waitForRequests(1, 100));

        for (auto *button : section->findChildren<QPushButton *>()) {
            if (button->accessibleName() == QStringLiteral("本命神煞显示 清空"))
                button->click();
        }
        QVERIFY(desk.screen->state().enabledNatalShensha->isEmpty());
        QVERIFY(!box->isChecked());
        // An empty set is passed to the chart as no set at all, while the state keeps the empty
        // set and the saved text holds an empty list.
        QVERIFY(!chart->inputs().enabledNatalShensha);
        QCOMPARE(desk.stored().at("enabledNatalShensha").dump(), std::string("[]"));
    }

    void colourDialogStoresThePickedColour()
    {
        SettingsDesk desk;
        // The colours expected below are those of the light theme, so it is set before the screen
        // is built.
        TestAwait::await(saveTheme(QStringLiteral("light")));
        desk.start();
        desk.page()->starColorsSection()->header()->click();
        StarColorsSection *section = desk.page()->starColors();
        QPushButton *row = section->rowButton(QStringLiteral("金"));
        QCOMPARE(row->text(), QStringLiteral("金    #000000"));
        QCOMPARE(section->rowButton(QStringLiteral("速"))->text(), QStringLiteral("速    #00C853"));

        row->click();
        QDialog *dialog = nullptr;
        // The dialog is searched for until it appears, because it need not exist as soon as the
        // click returns.
        QTRY_VERIFY((dialog = desk.screen->findChild<QDialog *>(QStringLiteral("ColourDialog"))));
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("确定"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // Untouched, the starting colour becomes a user colour.
        QTRY_VERIFY(desk.screen->state().starColors->contains(QStringLiteral("金")));
        // 4278190080 is 0xFF000000, the opaque black that the row showed as #000000.
        QCOMPARE(desk.stored().at("starColors").dump(), std::string(R"({"金":4278190080})"));

        section->rowButton(QStringLiteral("迟"))->click();
        QTRY_VERIFY((dialog = desk.screen->findChild<QDialog *>(QStringLiteral("ColourDialog"))));
        // The colour is set on the inner QColorDialog, as if picked there, and counts only once 确定
        // is pressed.
        dialog->findChild<QColorDialog *>()->setCurrentColor(QColor::fromRgba(0xFF102030));
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("确定"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // Words of motion such as 迟 go into a map of their own, apart from the star colours,
        // although both lists share this section.
        QTRY_VERIFY(desk.screen->state().motionColors->contains(QStringLiteral("迟")));
        QCOMPARE(section->rowButton(QStringLiteral("迟"))->text(), QStringLiteral("迟    #102030"));

        // 还原默认 empties both maps: the chart's own colours again.
        const SettingColours picked = desk.screen->state().starColors;
        for (auto *button : section->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("还原默认"))
                button->click();
        }
        QVERIFY(desk.screen->state().starColors->isEmpty() && desk.screen->state().motionColors->isEmpty());
        QVERIFY(picked->contains(QStringLiteral("金")));
        // With no user colour left, the row falls back to the chart's own colour for 迟.
        QCOMPARE(section->rowButton(QStringLiteral("迟"))->text(), QStringLiteral("迟    #00AEEF"));
        QCOMPARE(desk.stored().at("motionColors").dump(), std::string("{}"));
    }

    void cloudNeedsASignedInUser()
    {
        SettingsDesk desk;
        desk.start();
        // Signed out, either button opens the sign-in form; closing it sends nothing.
        for (const bool upload : {true, false}) {
            // Started without waiting: the task stays suspended while the sign-in form is open,
            // and awaiting it here would never reach the key press.
            Async::runDetached(upload ? desk.screen->_uploadSettingsToCloud()
                                      : desk.screen->_downloadSettingsFromCloud());
            ModalOverlay *overlay = nullptr;
            QTRY_VERIFY((overlay = desk.screen->findChild<ModalOverlay *>()));
            QVERIFY(overlay->findChild<LoginDialog *>());
            QTest::keyClick(overlay, Qt::Key_Escape);
            // The form of this round has to be gone before the next, or the search there would
            // find the old one.
            QTRY_VERIFY(!desk.screen->findChild<ModalOverlay *>());
        }
        QVERIFY(!desk.backend.waitForRequests(1, 200));
    }

    void uploadSendsTheSavedText()
    {
        SettingsDesk desk;
        desk.backend.on("POST", uploadPath, Reply::json(Json{{"ok", true}}));
        desk.start();
        // Signs the user in, so that the upload goes on to the confirmation instead of the sign-in
        // form.
        TestAwait::await(desk.auth.applyNewToken(QStringLiteral("session-1")));
        // Signing in may send requests too; cleared here so that the next one recorded is the
        // upload.
        desk.backend.clearRequests();

        Async::runDetached(desk.screen->_uploadSettingsToCloud());
        desk.answerDialog(QStringLiteral("确定"));
        QVERIFY(desk.backend.waitForRequests(1));
        const Request sent = desk.backend.last();
        QCOMPARE(sent.path, uploadPath);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer session-1"));
        // The settings travel as one text inside the JSON body, and that text must be the same
        // encoding that is saved locally.
        QCOMPARE(JsonText::toQString(sent.json().at("settings_json").get<std::string>()),
                 AppSettings::encode(desk.screen->_buildSettingsMap()));
        QTRY_VERIFY(desk.snackBar());
        QCOMPARE(desk.snackBar()->text(), QStringLiteral("配置已保存到服务器"));

        // A refusal is reported; 取消 sends nothing.
        desk.backend.on("POST", uploadPath, Reply::empty(500));
        // The message of the first upload is removed, or the wait below could find it in place of
        // the new one.
        desk.snackBar()->dismiss();
        Async::runDetached(desk.screen->_uploadSettingsToCloud());
        desk.answerDialog(QStringLiteral("确定"));
        QTRY_VERIFY(desk.snackBar() && desk.snackBar()->text().startsWith(QStringLiteral("保存失败: ")));
        desk.backend.clearRequests();
        Async::runDetached(desk.screen->_uploadSettingsToCloud());
        desk.answerDialog(QStringLiteral("取消"));
        // The refused dialog must end the task without a request; 200 ms give a wrong one time to
        // show up.
        QVERIFY(!desk.backend.waitForRequests(1, 200));
    }

    void downloadAppliesAndStores_data()
    {
        QTest::addColumn<Reply>("answer");
        // Only the start of the text is compared, since a failure can add details after the
        // prefix.
        QTest::addColumn<QString>("message");
        // The limit expected afterwards: 10 when the download is applied, and the default 9 when
        // it is refused.
        QTest::addColumn<int>("childLimit");
        QTest::addColumn<bool>("stored");
        const QString hint = QStringLiteral("（可能尚未上传过配置）");
        // The list of natal names is empty on purpose. The check at the end shows that a
        // downloaded empty list enables all names and not none.
        QTest::newRow("settings")
            << Reply::json(Json{{"settings_json", R"({"childLimit":10,"enabledNatalShensha":[]})"}})
            << "配置已从服务器下载并应用" << 10 << true;
        QTest::newRow("nothing uploaded yet") << Reply::json(Json::object()) << "下载失败: " << 9 << false;
        QTest::newRow("not an object") << Reply::json(Json{{"settings_json", "[1]"}}) << "下载失败: " << 9 << false;
        // The limit of 10 comes first and is valid, but the text after it has the wrong kind.
        // Applying values one by one would leave 10 behind; the expected 9 rules that out.
        QTest::newRow("a bad value after a good one")
            << Reply::json(Json{{"settings_json", R"({"childLimit":10,"useTrueSolarTime":"no"})"}})
            << "下载失败: " << 9 << false;
        QTest::newRow("refused") << Reply::empty(404) << "下载失败: " << 9 << false;
        // An answer cut off partway gives the network message behind the same prefix.
        QTest::newRow("connection dropped") << Reply::cutOff("{\"settings_json\": \"{", 4096)
                                            << "下载失败: 网络连接失败，请检查网络后重试" << 9 << false;
    }
    void downloadAppliesAndStores()
    {
        QFETCH(Reply, answer);
        QFETCH(QString, message);
        QFETCH(int, childLimit);
        QFETCH(bool, stored);
        SettingsDesk desk;
        desk.backend.on("GET", downloadPath, answer);
        desk.start();
        TestAwait::await(desk.auth.applyNewToken(QStringLiteral("session-1")));
        desk.backend.clearRequests();

        Async::runDetached(desk.screen->_downloadSettingsFromCloud());
        desk.answerDialog(QStringLiteral("确定"));
        QTRY_VERIFY(desk.snackBar());
        QVERIFY(desk.snackBar()->text().startsWith(message));
        // Each failure, whatever its cause, ends with the hint that nothing may have been uploaded
        // yet.
        if (!stored)
            QVERIFY(desk.snackBar()->text().endsWith(QStringLiteral("（可能尚未上传过配置）")));
        QCOMPARE(desk.screen->state().childLimit, childLimit);
        // The drop-down has to agree with the state, so a download that is applied must also
        // refresh the page.
        QCOMPARE(desk.page()->dropDown(QStringLiteral("childLimit"))->currentText(),
                 QString::number(childLimit) + QStringLiteral("岁"));
        // A failed download may not even save the unchanged settings, so the key stays absent.
        QCOMPARE(desk.platform.preferences->strings.contains(AppSettings::preferencesKey), stored);
        if (stored)
            QCOMPARE(desk.screen->state().enabledNatalShensha->size(), desk.screen->_allShenshaNames().size());
        // A download changes options but calculates nothing.
        QCOMPARE(desk.chartCalls(), QStringList());
    }

    // A downloaded object whose last value has the wrong kind changes nothing: not the options
    // before it, not the chart drawn with them, and the next save stores the old values.
    void failedDownloadChangesNothing()
    {
        SettingsDesk desk;
        // The only wrong value is the number 7 in the last list. The values before it would change
        // the options, the drawing, a tolerance field and a colour, so a partial update would show
        // in at least one check below.
        desk.backend.on("GET", downloadPath,
                        Reply::json(Json{{"settings_json", R"({"childLimit":10,"degreeBadge":"none",)"
                                                           R"("chartOrientation":"zinan","dingxingTolerance":3.5,)"
                                                           R"("starColors":{"金":4294901760},)"
                                                           R"("enabledNatalShensha":["天德"],)"
                                                           R"("enabledLiunianShensha":["天德",7]})"}}));
        desk.start();
        TestAwait::await(desk.auth.applyNewToken(QStringLiteral("session-1")));
        auto *chart = qobject_cast<StarChartWidget *>(desk.screen->chartViewer()->content());
        QVERIFY(chart);
        // Three records of the state before the download: the settings as saved, the chart as
        // drawn, and the text of a field that is filled from the settings.
        const Json before = desk.screen->_buildSettingsMap();
        const QImage drawn = chart->grab().toImage();
        const QString tolerance = desk.screen->dingxingField()->text();

        Async::runDetached(desk.screen->_downloadSettingsFromCloud());
        desk.answerDialog(QStringLiteral("确定"));
        QTRY_VERIFY(desk.snackBar());
        QVERIFY(desk.snackBar()->text().startsWith(QStringLiteral("下载失败: ")));
        QCOMPARE(desk.screen->_buildSettingsMap().dump(), before.dump());
        QCOMPARE(desk.page()->dropDown(QStringLiteral("childLimit"))->currentText(), QStringLiteral("9岁"));
        QCOMPARE(desk.screen->dingxingField()->text(), tolerance);
        // The pictures are compared pixel by pixel, which would reveal a changed badge,
        // orientation or star colour that had reached only the chart.
        QCOMPARE(chart->grab().toImage(), drawn);
        QVERIFY(!desk.platform.preferences->strings.contains(AppSettings::preferencesKey));

        // A later, ordinary change saves the complete settings. Any value that the failed download
        // had left behind unseen would come out here.
        desk.pick(QStringLiteral("jieqiMethod"), QStringLiteral("mean"));
        QTRY_VERIFY(desk.platform.preferences->strings.contains(AppSettings::preferencesKey));
        Json expected = before;
        expected["jieqiMethod"] = "mean";
        // Comparing the whole text means that an added, lost or changed key fails, and only
        // jieqiMethod may differ from before.
        QCOMPARE(desk.stored().dump(), expected.dump());
    }
};

QIONGSHU_TEST(SettingsPageTest);

#include "settings_page_test.moc"
