/*
 * Plays a new user on the whole InputScreen, with clicks, keys and wheel events going in and
 * windows, field texts and recorded backend requests coming out. NewUser joins the providers, a
 * hand-set clock and the screen to a StandInBackend whose replies are fixed. A test builds its own
 * NewUser and calls settle() first, because the start-up charts arrive late and would otherwise
 * mix with the requests under test. The chart tests find planets through
 * StarChartPainter::lastDrawnPlanets(), shared data that painting fills, so the chart has to be
 * drawn before they read it.
 */
#include "support/test_suite.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"
#include "ui/bottom_sheet.h"
#include "ui/wheel_picker.h"
#include "voice/voice_input_provider.h"
#include "starchart/star_chart_widget.h"
#include "workspace/chart_viewer.h"
#include "workspace/date_time_sheet.h"
#include "workspace/input_screen.h"
#include "workspace/place_sheet.h"
#include "workspace/planet_info_dialog.h"
#include "workspace/shensha_meaning_dialog.h"
#include "workspace/time_popup.h"
#include "workspace/workspace_chrome.h"
#include "workspace/workspace_rail.h"

#include "chart/chart_fixtures.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using Reply = StandInBackend::Reply;
using Request = StandInBackend::RecordedRequest;

namespace {

const QString calculatePath = QStringLiteral("/api/v1/chart/calculate");
const QString liunianPath = QStringLiteral("/api/v1/chart/liunian");

// A place tree that holds 成都 beside the sample provinces.
Json treeWithChengdu()
{
    // The added province holds a city without areas, so choosing 成都市 completes the choice and the
    // sheet can close.
    Json tree = ChartFixtures::load("cities_3level.json");
    tree.push_back(Json{{"name", "四川省"},
                        {"cities", Json::array({Json{{"name", "成都市"}, {"lon", 104.0665},
                                                     {"lat", 30.5723}, {"tz", 8}}})}});
    return tree;
}

// The workspace of a new user on a stand-in backend, settled after its start-up chart.
struct NewUser
{
    // Order matters here: members are built from top to bottom and destroyed in reverse. The
    // backend exists before its address is handed to the services, and the screen, which is given
    // the members above it, is the first to go.
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService authService{backend.baseUrl().toString()};
    ChartProvider chart{api};
    AuthProvider auth{authService};
    VoiceInputProvider voice;
    ManualClock clock;
    std::unique_ptr<InputScreen> screen;

    explicit NewUser(QSize size = {1280, 800})
    {
        clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        // Replies are registered before the screen is made, since its start-up charts already ask
        // for them.
        backend.on("POST", calculatePath, Reply::json(ChartFixtures::load("chart_natal.json")));
        backend.on("POST", liunianPath, Reply::json(ChartFixtures::load("liunian_answer.json")));
        backend.on("GET", QStringLiteral("/api/v1/cities_3level"), Reply::json(treeWithChengdu()));
        backend.on("POST", QStringLiteral("/api/v1/timezone/resolve"),
                   Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
        screen = std::make_unique<InputScreen>(
            api, chart, auth, [this]() -> VoiceInputProvider & { return voice; }, clock);
        screen->resize(size);
        screen->show();
    }

    // Waits first for the natal and merged charts, then for silence. A pass empties the request
    // log and watches for one more request; if one comes, or a silent run is still going, it
    // starts over. On true the log is thus empty, and calculations() then shows what the test
    // itself sets off. In a second call the charts are there already and the wait for silence does
    // the work.
    bool settle()
    {
        // The start-up charts take longer than qWaitFor's five seconds under valgrind: the
        // stand-in's bound, ended as soon as they are in.
        if (!QTest::qWaitFor([this] { return chart.lastChart() && chart.mergedChart() && !chart.isLoading(); },
                             60000))
            return false;
        // The silent recalculations of an option change run without the busy flag: wait until
        // the backend has been quiet for a while.
        do
            backend.clearRequests();
        while (backend.waitForRequests(1, 500) || screen->state()._silentRunning);
        return true;
    }

    // Finds the first QPushButton with exactly this text, or null. The date box carries its value
    // as its text, so finding "1987-03-21 07:45" proves that the form took the date.
    QPushButton *button(const QString &text) const
    {
        for (auto *candidate : screen->findChildren<QPushButton *>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

    QList<Request> calculations() const { return backend.requestsTo("POST", calculatePath); }
};

// Moves the wheel with key presses as a user would, and sends none when it already stands at
// index. The index counts from 0 and must be one the keys can reach, since the loops end on
// nothing else.
void stepTo(WheelPicker *wheel, int index)
{
    while (wheel->currentIndex() < index)
        QTest::keyClick(wheel, Qt::Key_Down);
    while (wheel->currentIndex() > index)
        QTest::keyClick(wheel, Qt::Key_Up);
}

// The chart of an active workspace window, once its planets are drawn; none when that does not come.
StarChartWidget *drawnChart(NewUser &w)
{
    w.screen->activateWindow();
    if (!QTest::qWaitForWindowActive(w.screen.get()))
        return nullptr;
    auto *chart = qobject_cast<StarChartWidget *>(w.screen->chartViewer()->content());
    if (!chart || !QTest::qWaitFor([] { return !StarChartPainter::lastDrawnPlanets().isEmpty(); }))
        return nullptr;
    return chart;
}

// The planet label the keyboard cursor stands on, where the chart shows it; none on a palace.
std::optional<QPointF> keyTargetPoint(const StarChartWidget *chart)
{
    // Splits a text such as "日 (本命)" into one character for the planet and the name of its layer.
    // Texts of another shape do not match and give nullopt.
    static const QRegularExpression planet(QStringLiteral("^(.) \\((本命|流年)\\)$"));
    const QRegularExpressionMatch match = planet.match(chart->keyTargetText());
    if (!match.hasMatch())
        return std::nullopt;
    for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets()) {
        // Name and layer are both compared, because the same planet can be drawn once for the
        // natal chart and once for the flow year. The stored position is in canvas coordinates, so
        // the current zoom and pan have to be applied to it.
        if (info.name == match.captured(1) && info.isLiunianLayer == (match.captured(2) == QStringLiteral("流年")))
            return chart->canvasToWidget().map(QPointF(info.x, info.y));
    }
    return std::nullopt;
}

// Gives screen coordinates, which is also what geometry() gives for a dialog that is a window of
// its own; this lets the two be compared.
QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QRect boxIn(QWidget *widget, QWidget *body)
{
    return QRect(widget->mapTo(body, QPoint(0, 0)), widget->size());
}

} // namespace

class WorkspaceSheetsTest : public QObject
{
    Q_OBJECT

private slots:
    void aNewUserEntersABirthInTheSheetsAndCalculates()
    {
        NewUser w;
        QVERIFY(w.settle());
        QTest::mouseClick(w.screen->rail()->findChild<QWidget *>(QStringLiteral("birth")), Qt::LeftButton);

        // The place box opens the place sheet; 成都 is a city without areas.
        QPushButton *placeBox = w.button(QStringLiteral("请选择出生地"));
        QVERIFY(placeBox);
        QTest::mouseClick(placeBox, Qt::LeftButton);
        LocationBottomSheet *places = LocationBottomSheet::find(w.screen.get());
        QVERIFY(places);
        QTRY_VERIFY(!places->isLoading());
        QVERIFY(places->tapRow(QStringLiteral("四川省")));
        QVERIFY(places->tapRow(QStringLiteral("成都市")));
        QTRY_VERIFY(!LocationBottomSheet::find(w.screen.get()));
        QCOMPARE(w.screen->state()._city, QStringLiteral("成都市"));
        QCOMPARE(w.screen->lonField()->text(), QStringLiteral("104.0665"));
        // Lets whatever the new place set off run out before the date is touched, and empties the
        // log.
        QVERIFY(w.settle());

        // The date box opens the date sheet on the present moment.
        QPushButton *dateBox = w.button(QStringLiteral("2026-12-16 09:05"));
        QVERIFY(dateBox);
        QTest::mouseClick(dateBox, Qt::LeftButton);
        DateTimeBottomSheet *sheet = DateTimeBottomSheet::find(w.screen.get());
        QVERIFY(sheet);
        QTest::mouseClick(sheet->yearBox(), Qt::LeftButton);
        QVERIFY(sheet->numberDialog());
        sheet->numberDialog()->field()->setText(QStringLiteral("1987"));
        sheet->numberDialog()->confirm();
        // Wheel indexes count from 0: month 2 is March, day 20 is the 21st and hour 7 is 07. With
        // the typed year and minute 45 this gives 1987-03-21 07:45.
        stepTo(sheet->monthWheel(), 2);
        stepTo(sheet->dayWheel(), 20);
        stepTo(sheet->hourWheel(), 7);
        // The signal is sent directly, standing in for a tap on the wheel's value 45; the dialog
        // it opens is confirmed unchanged, so 45 is kept.
        Q_EMIT sheet->minuteWheel()->tapped(45);
        QVERIFY(sheet->numberDialog());
        sheet->numberDialog()->confirm();
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!DateTimeBottomSheet::find(w.screen.get()));
        QVERIFY(w.button(QStringLiteral("1987-03-21 07:45")));
        // Confirming the date recalculates nothing.
        QTest::qWait(200);
        // The log may hold no calculation at all, which passes; what fails is one that carries the
        // new birth date before 排盘 is pressed.
        for (const Request &request : w.calculations())
            QVERIFY(request.json().at("birth_date") != Json("1987-03-21"));
        w.backend.clearRequests();

        QTest::mouseClick(w.button(QStringLiteral("排盘")), Qt::LeftButton);
        QTRY_VERIFY(!w.calculations().isEmpty());
        const Json sent = w.calculations().first().json();
        QCOMPARE(JsonText::textOf(sent.at("birth_date")), QStringLiteral("1987-03-21"));
        QCOMPARE(JsonText::textOf(sent.at("birth_time")), QStringLiteral("07:45"));
        QCOMPARE(JsonText::textOf(sent.at("city")), QStringLiteral("成都市"));
        QCOMPARE(JsonText::textOf(sent.at("birth_lon")), QStringLiteral("104.0665"));
        QCOMPARE(JsonText::textOf(sent.at("birth_lat")), QStringLiteral("30.5723"));
        QCOMPARE(JsonText::textOf(sent.at("date_type")), QStringLiteral("solar"));
    }

    void theTimeButtonFollowsTheSwitchThroughResizes()
    {
        NewUser w;
        QVERIFY(w.settle());
        TimePopupHost *popup = w.screen->timePopup();
        QWidget *toggle = w.screen->rail()->modeToggle();
        QTRY_VERIFY(popup->button()->isVisible());
        // The button stands 42 pixels left of the switch with its top at the same height: a switch
        // at (60, 70) puts it at (18, 70).
        QCOMPARE(popup->button()->pos(), boxIn(toggle, w.screen.get()).topLeft() - QPoint(42, 0));

        w.screen->resize(1000, 700);
        QTRY_COMPARE(popup->button()->pos(), boxIn(toggle, w.screen.get()).topLeft() - QPoint(42, 0));

        // A step of the day recalculates silently with the stepped birth date.
        QTest::mouseClick(popup->button(), Qt::LeftButton);
        QVERIFY(popup->isOpen());
        QVERIFY(popup->panel() && popup->panel()->isVisible());
        QCOMPARE(popup->panel()->solarLine(), QStringLiteral("2026-12-16 09:05"));
        QTest::mouseClick(popup->panel()->stepButton(QStringLiteral("日"), +1), Qt::LeftButton);
        // settle() left the log empty, so the first calculation is the one this step caused: the
        // 16th plus one day is the 17th.
        QTRY_VERIFY(!w.calculations().isEmpty());
        QCOMPARE(JsonText::textOf(w.calculations().first().json().at("birth_date")),
                 QStringLiteral("2026-12-17"));
        // The step changes the date that is calculated but leaves _baseDay at 16.
        QCOMPARE(w.screen->state()._baseDay, 16);

        // In landscape a tap on the layer over the chart only closes the popup.
        QVERIFY(popup->upperLayer()->isVisible());
        QTest::mouseClick(popup->upperLayer(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 400));
        QVERIFY(!popup->isOpen());
        QVERIFY(!popup->upperLayer()->isVisible());
    }

    void thePopupStaysInsideASmallPortraitWindow()
    {
        NewUser w(QSize(300, 520));
        QVERIFY(w.settle());
        TimePopupHost *popup = w.screen->timePopup();
        QTRY_VERIFY(popup->button()->isVisible());
        QCOMPARE(popup->button()->pos(), QPoint(250, 40));
        QTest::mouseClick(popup->button(), Qt::LeftButton);
        const QRect panel = popup->panel()->geometry();
        // right() is left plus width minus 1, so a value below 300 means the last column is still
        // inside: left 4 and width 296 give 299.
        QVERIFY2(panel.left() >= 4 && panel.right() < 300, qPrintable(QString::number(panel.left())));
        QVERIFY(panel.top() >= 4);
        // Portrait has no layer above the panels: the form stays usable.
        QVERIFY(!popup->upperLayer()->isVisible());
        QVERIFY(popup->lowerLayer()->isVisible());
    }

    void chartTapsOpenTheirDialogs()
    {
        NewUser w;
        QVERIFY(w.settle());
        w.screen->_showPlanetInfoDialog(QStringLiteral("日"), false);
        auto *planet = w.screen->findChild<PlanetInfoDialog *>();
        QVERIFY(planet && planet->isVisible());
        QCOMPARE(planet->windowTitle(), QStringLiteral("日"));
        planet->close();
        // Retried, since a closed dialog may be deleted later in the event loop. It has to be gone
        // before the next check, or findChild would still find it.
        QTRY_VERIFY(!w.screen->findChild<PlanetInfoDialog *>());

        // A planet the chart does not list opens nothing.
        w.screen->_showPlanetInfoDialog(QStringLiteral("冥"), false);
        QVERIFY(!w.screen->findChild<PlanetInfoDialog *>());

        w.screen->_onShenshaTap(0, QStringLiteral("子"), {QStringLiteral("太阴")}, QStringLiteral("natal"));
        auto *meanings = w.screen->findChild<ShenshaMeaningDialog *>();
        QVERIFY(meanings && meanings->isVisible());
        QCOMPARE(meanings->measures().contentWidth, 560);
        QStringList texts;
        for (QLabel *label : meanings->findChildren<QLabel *>(QStringLiteral("ShenshaText")))
            texts << label->text();
        QCOMPARE(texts, QStringList{QStringLiteral("主女泰男否")});
        meanings->close();
    }

    // A click on the planet nearest the chart's right edge opens a card that lies over the chart.
    void thePlanetCardLiesOverTheChart_data()
    {
        QTest::addColumn<QSize>("window");
        // Three windows wider than high and two higher than wide, so the card is placed in both
        // shapes; the size, such as 800×600, also names the row.
        for (const QSize window : {QSize(1600, 1000), QSize(1280, 820), QSize(800, 600),
                                   QSize(600, 900), QSize(400, 800)})
            QTest::newRow(qPrintable(QStringLiteral("%1×%2").arg(window.width()).arg(window.height()))) << window;
    }
    void thePlanetCardLiesOverTheChart()
    {
        QFETCH(QSize, window);
        NewUser w(window);
        QVERIFY(w.settle());
        StarChartWidget *chart = drawnChart(w);
        QVERIFY(chart);
        QPointF rightmost(-1, 0);
        for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets()) {
            const QPointF at = chart->canvasToWidget().map(QPointF(info.x, info.y));
            if (at.x() > rightmost.x())
                rightmost = at;
        }
        // The click goes to the native window in window coordinates, and Qt picks the widget under
        // the point. Something lying over the chart there would take it, which a click sent
        // straight to the chart would not show.
        QTest::mouseClick(w.screen->windowHandle(), Qt::LeftButton, {},
                          chart->mapTo(w.screen.get(), rightmost.toPoint()));
        auto *card = w.screen->findChild<PlanetInfoDialog *>();
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        const QRect area = globalRect(w.screen->chartViewer());
        QVERIFY2(area.contains(card->geometry()),
                 qPrintable(QStringLiteral("card %1,%2 %3×%4 over chart %5,%6 %7×%8")
                                .arg(card->x()).arg(card->y()).arg(card->width()).arg(card->height())
                                .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())));
        card->close();
    }

    // Return on the focused chart opens the card of the planet under the keyboard cursor: the
    // focus and a screen reader go into it, and Escape gives the focus back to the chart.
    void returnOnTheChartOpensACardThatTakesTheFocus()
    {
        NewUser w;
        QVERIFY(w.settle());
        StarChartWidget *chart = drawnChart(w);
        QVERIFY(chart);
        chart->setFocus(Qt::TabFocusReason);
        QVERIFY(chart->hasFocus());
        // The cursor must stand on a planet, not a palace, or Return would have no planet card to
        // open.
        QVERIFY(keyTargetPoint(chart));

        QTest::keyClick(chart, Qt::Key_Return);
        auto *card = w.screen->findChild<PlanetInfoDialog *>();
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(card->windowTitle(), chart->keyTargetText().left(1));

        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(card);
        QVERIFY(reader && reader->isValid());
        QCOMPARE(reader->role(), QAccessible::Dialog);
        QCOMPARE(reader->text(QAccessible::Name), card->windowTitle());
        QVERIFY2(reader->text(QAccessible::Description).contains(QStringLiteral("行度：")),
                 qPrintable(reader->text(QAccessible::Description)));
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QVERIFY(focused && !focused->text(QAccessible::Name).isEmpty());

        // Escape goes to the widget that has the focus, not to the card, so it has to find its way
        // up to the dialog as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.screen->findChild<PlanetInfoDialog *>());
        QTRY_COMPARE(QApplication::focusWidget(), chart);
    }

    // On a zoomed chart the arrow keys pan each planet they step onto into view.
    void theKeyboardCursorBringsItsTargetIntoView()
    {
        NewUser w;
        QVERIFY(w.settle());
        StarChartWidget *chart = drawnChart(w);
        QVERIFY(chart);
        // Zooming about a point near the top left pushes much of the chart out of view, so that
        // there is something to pan to.
        const QPointF corner(chart->width() * 0.15, chart->height() * 0.15);
        // A wheel notch is 120, so this is four notches in one event, sent straight to the chart
        // and handled before sendEvent returns.
        QWheelEvent wheel(corner, chart->mapToGlobal(corner), QPoint(), QPoint(0, 120 * 4),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &wheel);
        QVERIFY(chart->viewTransform().m11() > 2);

        const QRect visible = chart->rect();
        const qsizetype planets = StarChartPainter::lastDrawnPlanets().size();
        QSet<QString> visited;
        bool panned = false;
        // Tab brings the first planet into view, each arrow the next one.
        for (qsizetype step = 0; step < planets; ++step) {
            // Taken before the key, so a changed transform shows that this step moved the view.
            // One pan in the whole walk is enough.
            const QTransform before = chart->viewTransform();
            if (step == 0)
                chart->setFocus(Qt::TabFocusReason);
            else
                QTest::keyClick(chart, Qt::Key_Right);
            panned = panned || chart->viewTransform() != before;
            const std::optional<QPointF> at = keyTargetPoint(chart);
            QVERIFY2(at, qPrintable(chart->keyTargetText()));
            QVERIFY2(visible.contains(at->toPoint()),
                     qPrintable(QStringLiteral("%1 at %2, %3").arg(chart->keyTargetText()).arg(at->x()).arg(at->y())));
            visited << chart->keyTargetText();
        }
        QVERIFY(panned);
        // The texts carry the layer, so a planet drawn in both counts twice. As many different
        // texts as steps means that no planet was skipped or visited twice.
        QCOMPARE(visited.size(), planets);
    }
};

QIONGSHU_TEST(WorkspaceSheetsTest);

#include "workspace_sheets_test.moc"
