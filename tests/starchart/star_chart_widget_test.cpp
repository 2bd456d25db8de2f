/*
 * Drives the chart widget with synthetic mouse, key and leave events and checks what it reports,
 * marks, repaints and tells a screen reader. ViewBench owns a manual clock and a view; events go
 * in as canvas points, and callbacks land in lists the tests read. Time moves only when a test
 * advances the clock, so tap, hover and gesture limits are checked to the millisecond. Planet
 * labels come from the painter's static record of the last paint, so a view must have painted
 * before its labels can be tapped.
 */
#include "starchart/chart_test_support.h"
#include "chart/chart_reader.h"
#include "support/manual_clock.h"
#include "support/test_suite.h"
#include "starchart/star_chart_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <stdexcept>

using namespace ChartTestSupport;
using StarChart::radians;

namespace {

struct ShenshaTapCall
{
    int slot;
    QString branch;
    QStringList names;
    QString layer;
};

// A chart view on a manual clock, its callbacks recorded, pointer events sent in canvas points.
struct ViewBench
{
    // Declared before the view, which holds a pointer to it: members are destroyed in reverse
    // order, so the clock outlives the view and its timers.
    ManualClock clock;
    QList<QPair<QString, bool>> planetTaps;
    QList<ShenshaTapCall> shenshaTaps;
    std::unique_ptr<StarChartWidget> view;

    // Replaces any planet and shensha callbacks in the inputs with recorders that capture this, so
    // a bench must stay where it was built. The size of 900 by 900 matches the canvas, and the
    // first paint fills the label list before a test asks for it.
    explicit ViewBench(StarChartWidget::Inputs inputs)
    {
        inputs.onPlanetTap = [this](const QString &name, bool liunian) {
            planetTaps.append({name, liunian});
        };
        inputs.onShenshaTap = [this](int slot, const QString &branch, const QStringList &names,
                                     const QString &layer) {
            shenshaTaps.append({slot, branch, names, layer});
        };
        view = std::make_unique<StarChartWidget>(std::move(inputs), nullptr, &clock);
        view->resize(900, 900);
        paint();
    }

    // Paints once, as the screen would, so that the drawn planet labels are known.
    void paint() { view->grab(); }

    // Built anew from the view's current inputs on each call, so it follows a change of chart or
    // mode. The canvas size stays 900 by 900 even when the widget is resized, because send() does
    // the mapping to widget points.
    ChartGeometry geometry() const
    {
        const auto &in = view->inputs();
        return *ChartGeometry::forChart(QSizeF(900, 900), *in.chart, in.natalChart.get(), in.mode,
                                        in.chartOrientation);
    }
    QPointF at(double fraction, double angle) const { return geometry().point(fraction, angle); }

    // Delivers the event at once, so its callbacks have run on return, apart from those waiting on
    // the clock. Following Qt's convention, a move names no changed button, and buttons holds the
    // state after the event: left for a press, none for a release.
    void send(QEvent::Type type, QPointF canvasPoint, Qt::MouseButtons buttons)
    {
        const QPointF local = view->canvasToWidget().map(canvasPoint);
        QMouseEvent event(type, local, view->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void press(QPointF p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::NoButton); }
    void move(QPointF p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        send(QEvent::MouseMove, p, buttons);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // A quick tap: down, 40 ms, up.
    void tap(QPointF p)
    {
        press(p);
        clock.advance(40);
        release(p);
    }
};

StarChartWidget::Inputs natalView(ChartMap chart)
{
    StarChartWidget::Inputs in;
    in.chart = std::move(chart);
    in.degreeBadge = QStringLiteral("show");
    return in;
}

// The merged chart goes in twice, as the chart on show and as the flow-year chart, while the natal
// chart is passed separately. The mode must be set too, as the charts alone do not change it.
StarChartWidget::Inputs liunianView(const FlowYearCharts &charts)
{
    StarChartWidget::Inputs in = natalView(charts.merged);
    in.natalChart = charts.natal;
    in.liunianChart = charts.merged;
    in.mode = QStringLiteral("liunian");
    return in;
}

// Built on first use and shared by the tests, so a test that needs a changed chart has to copy it
// first.
const FlowYearCharts &flowYear()
{
    static const FlowYearCharts charts = flowYearCharts();
    return charts;
}

ChartMap natalSample()
{
    return ChartFixtures::shared(QStringLiteral("chart_natal.json"));
}

// What a paint event draws, at `pixelRatio`, on a transparent ground.
QImage shot(StarChartWidget &view, qreal pixelRatio)
{
    // The image is sized in device pixels and then told its ratio, so the painter still works in
    // widget coordinates. A 900 by 900 view at ratio 2 gives 1800 by 1800 pixels. Calling
    // paintView directly leaves the window's backing store out of the result.
    QImage image(view.size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    view.paintView(canvas);
    return image;
}

// QTransform products apply from left to right: move the centre to the origin, scale, move back.
// With factor 2 the point (450, 450) stays put and (0, 0) goes to (-450, -450). Another order
// would also shift the chart.
QTransform zoomAboutCentre(double factor)
{
    return QTransform::fromTranslate(-450, -450) * QTransform::fromScale(factor, factor)
        * QTransform::fromTranslate(450, 450);
}

// The regions of the paint events a widget receives.
class PaintRegions : public QObject
{
public:
    explicit PaintRegions(QWidget &widget) { widget.installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning false after recording lets the event go on to the widget; swallowing it would
        // leave the screen unpainted and break the later comparison of pictures.
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// The rectangles of a QRegion do not overlap, so their areas can be added without counting a pixel
// twice.
qint64 areaOf(const QRegion &region)
{
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

// What the screen shows of a window: its backing store, as the last paint events left it.
QImage onScreen(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

// What mouse taps report for every target of a chart, in the order the keyboard visits them:
// a tap on each planet label, then a double tap on each palace's shensha cell that reports.
struct MouseTapsOfEveryTarget
{
    QList<QPair<QString, bool>> planets;
    QList<ShenshaTapCall> palaces;

    // Works on the bench's own view, so any highlights the taps set stay on it. Palaces without a
    // report leave no entry, which makes the index in palaces a position among reporting palaces
    // and not a slot number.
    explicit MouseTapsOfEveryTarget(ViewBench &bench)
    {
        for (const PlanetDrawInfo &label : StarChartPainter::lastDrawnPlanets()) {
            bench.tap(QPointF(label.x, label.y));
            // A pause of 400 ms keeps this tap and the next from being taken as one double tap.
            bench.clock.advance(400);
        }
        const ChartGeometry g = bench.geometry();
        for (int slot = 0; slot < 12; ++slot) {
            const QPointF p = bench.at(0.7845, g.gc(slot));
            bench.tap(p);
            // The second press comes 140 ms after the first, 40 ms of tap and 100 ms of pause,
            // well inside the double-tap time.
            bench.clock.advance(100);
            bench.tap(p);
            bench.clock.advance(400);
        }
        // Moves the records out and leaves the bench's lists empty, so a test can then check
        // keyboard reports without the mouse's mixed in.
        planets = std::exchange(bench.planetTaps, {});
        palaces = std::exchange(bench.shenshaTaps, {});
    }
    qsizetype count() const { return planets.size() + palaces.size(); }
};

// The chart between two fields of a shown, active window, as the workspace places it in the tab
// chain.
struct FocusChain
{
    // Borrowed from a bench that must outlive this object. While it is a child of the window, Qt
    // would delete it along with the window, and the bench's unique_ptr would then delete it a
    // second time; the destructor takes it out first.
    QWidget &chart;
    QWidget window;
    QLineEdit *before = new QLineEdit(&window);
    QLineEdit *after = nullptr;

    // The order of steps makes the tab chain: the first field exists already, the chart joins the
    // window next, and the second field is created last. Creating both fields up front would put
    // the chart behind them. Setting a new parent hides a widget, so the window is shown only
    // after the chart has moved in.
    explicit FocusChain(QWidget &chart_)
        : chart(chart_)
    {
        before->setGeometry(0, 0, 200, 30);
        chart.setParent(&window);
        chart.setGeometry(0, 40, 900, 900);
        after = new QLineEdit(&window);
        after->setGeometry(0, 950, 200, 30);
        window.resize(900, 990);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The chart stays its bench's.
    ~FocusChain() { chart.setParent(nullptr); }
};

// Comparisons with this list also check the order. The middle name is the one a tap on the centre
// of slot 0 picks, which is why the natal tests below expect 将星 there.
const QStringList natalNamesOfWu = {QStringLiteral("沐浴"), QStringLiteral("将星"),
                                    QStringLiteral("血刃")};

} // namespace

class StarChartWidgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The painter's layer cache is static and outlives each view, so without this a test could be
    // served layers drawn by the one before.
    void init() { StarChartPainter::invalidateStaticCache(); }

    void planetTapReportsTheLabelOnce_data()
    {
        QTest::addColumn<bool>("liunian");
        QTest::newRow("natal ring") << false;
        QTest::newRow("flow-year ring") << true;
    }

    void planetTapReportsTheLabelOnce()
    {
        QFETCH(bool, liunian);
        ViewBench bench(liunian ? liunianView(flowYear()) : natalView(natalSample()));
        PlanetDrawInfo label;
        // The loop has no break, so it ends with the last label of the wanted ring. In the
        // flow-year view both rings are drawn, and the layer flag is what tells them apart.
        for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets()) {
            if (info.isLiunianLayer == liunian)
                label = info;
        }
        QVERIFY(!label.name.isEmpty());
        // The tap lands 10 points off in both directions, so the label must answer over an area
        // and not just at its anchor. The checks that follow make sure that a tap taken by a
        // planet does not also mark a palace or a shensha name beneath it.
        bench.tap(QPointF(label.x + 10, label.y - 10));
        QCOMPARE(bench.planetTaps, (QList<QPair<QString, bool>>{{label.name, liunian}}));
        QVERIFY(bench.view->highlightedPalaces().isEmpty());
        QVERIFY(!bench.view->derivedAnchor());
        QVERIFY(!bench.view->highlightedShensha());
    }

    // The tap detector: a press that stays reports its planet after 100 ms, once; a press that
    // turns into a drag reports nothing.
    void pressAndDragOnAPlanet()
    {
        ViewBench bench(natalView(natalSample()));
        const PlanetDrawInfo label = StarChartPainter::lastDrawnPlanets().first();
        const QPointF p(label.x, label.y);
        bench.press(p);
        // Checks both sides of the limit: nothing at 99 ms, one report at 100 ms while the button
        // is still down. The release at 600 ms must not add a second.
        bench.clock.advance(99);
        QVERIFY(bench.planetTaps.isEmpty());
        bench.clock.advance(1);
        QCOMPARE(bench.planetTaps.size(), 1);
        bench.clock.advance(500);
        bench.release(p);
        QCOMPARE(bench.planetTaps.size(), 1);

        bench.press(p);
        // The move of 25 points comes before the 100 ms are up and has to cancel the waiting
        // report. The clock then runs 250 ms in total, long enough for a timer left alive to show
        // itself as a second entry.
        bench.move(p + QPointF(25, 0), Qt::LeftButton);
        bench.clock.advance(50);
        bench.release(p + QPointF(25, 0));
        bench.clock.advance(200);
        QCOMPARE(bench.planetTaps.size(), 1);
    }

    void doubleTapInTheShenshaBand_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("shown");
        QTest::newRow("250 ms: the meaning") << 250 << true;
        QTest::newRow("350 ms: two taps") << 350 << false;
    }

    void doubleTapInTheShenshaBand()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, shown);
        ViewBench bench(natalView(natalSample()));
        const QPointF p = bench.at(0.7845, bench.geometry().gc(0));
        bench.tap(p);
        QCOMPARE(bench.view->highlightedShensha(), QStringLiteral("将星"));
        // One tap marks more than the name under it: 将星 is the selected name, and the highlighted
        // set adds four others.
        QCOMPARE(*bench.view->highlightedNatalShensha(),
                 (QSet<QString>{QStringLiteral("将星"), QStringLiteral("天德"), QStringLiteral("月德"),
                                QStringLiteral("玉堂"), QStringLiteral("玉贵")}));
        QVERIFY(!bench.view->highlightedLiunianShensha());

        // The gap is counted from press to press, and the first tap has used 40 ms of it. For 250
        // the clock moves 210 ms before the second press.
        bench.clock.advance(gapMs - 40);
        bench.tap(p + QPointF(3, 3));
        QCOMPARE(bench.shenshaTaps.size(), shown ? 1 : 0);
        if (shown) {
            const ShenshaTapCall &call = bench.shenshaTaps.first();
            QCOMPARE(call.slot, 0);
            QCOMPARE(call.branch, QStringLiteral("午"));
            QCOMPARE(call.names, natalNamesOfWu);
            QCOMPARE(call.layer, QStringLiteral("natal"));
            QCOMPARE(bench.view->highlightedShensha(), QStringLiteral("将星"));
        } else {
            // Too late for a double tap, the second one counts as a new single tap on the same
            // name and switches the highlight off. In the 250 ms case the highlight stays.
            QVERIFY(!bench.view->highlightedShensha());
            QVERIFY(!bench.view->highlightedNatalShensha());
        }
    }

    void aLongPressIsNoTapAndNoFirstTap()
    {
        ViewBench bench(natalView(natalSample()));
        const QPointF p = bench.at(0.7845, bench.geometry().gc(0));
        bench.press(p);
        bench.clock.advance(600);
        bench.release(p);
        QVERIFY(!bench.view->highlightedShensha());
        // The tap follows the release by only 100 ms. Had the long press counted as a first tap,
        // this one would complete a double tap and report; had it set the highlight, this one
        // would clear it.
        bench.clock.advance(100);
        bench.tap(p);
        QVERIFY(bench.shenshaTaps.isEmpty());
        QCOMPARE(bench.view->highlightedShensha(), QStringLiteral("将星"));
    }

    // The natal names of a slot win, whichever ring was tapped.
    void liunianDoubleTapReportsNatalNames()
    {
        ViewBench bench(liunianView(flowYear()));
        const QPointF p = bench.at(0.6495, bench.geometry().gc(0));
        // The first tap falls on the flow-year ring and marks that layer alone, which shows the
        // ring was hit. The second, 190 ms after the first press, still reports the natal names
        // and layer.
        bench.tap(p);
        QVERIFY(bench.view->highlightedLiunianShensha());
        QVERIFY(!bench.view->highlightedNatalShensha());
        bench.clock.advance(150);
        bench.tap(p);
        QCOMPARE(bench.shenshaTaps.size(), 1);
        QCOMPARE(bench.shenshaTaps.first().names, natalNamesOfWu);
        QCOMPARE(bench.shenshaTaps.first().layer, QStringLiteral("natal"));
    }

    // Natal mode, ten names: eight outside, two inside; a tap inside, a little clockwise of the
    // slot's centre, takes the later inner name.
    void aTapPicksTheNameUnderIt_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("offsetDeg");
        QTest::addColumn<int>("index");
        // The expected indexes fit equal shares of a 30° slot. Two inner names get 15° each, so
        // +3° is 18° from the edge and gives the second, index 9. Eight outer names get 3.75°
        // each, so +1° is 16° from the edge and gives index 4, and -14° gives index 0.
        QTest::newRow("inside, clockwise") << 0.65 << 3.0 << 9;
        QTest::newRow("inside, counter-clockwise") << 0.65 << -3.0 << 8;
        QTest::newRow("outside, first") << 0.78 << -14.0 << 0;
        QTest::newRow("outside, middle") << 0.78 << 1.0 << 4;
    }

    void aTapPicksTheNameUnderIt()
    {
        QFETCH(double, fraction);
        QFETCH(double, offsetDeg);
        QFETCH(int, index);
        Json chart = smallChart("卯");
        QStringList names;
        // One-digit numbers keep the names in the same order whether they are sorted or taken as
        // inserted, so names[index] can be compared either way.
        for (int i = 0; i < 10; ++i) {
            names.append(QStringLiteral("神%1").arg(i));
            chart["shensha"]["g"][JsonText::toStd(names.last())] = "卯";
        }
        ViewBench bench(natalView(shared(chart)));
        bench.tap(bench.at(fraction, bench.geometry().gc(0) + radians(offsetDeg)));
        QCOMPARE(bench.view->highlightedShensha(), names[index]);
    }

    void innerLabelsToggleTheTrines()
    {
        ViewBench bench(natalView(natalSample()));
        const ChartGeometry g = bench.geometry();
        bench.tap(bench.at(0.2, g.gc(2)));
        // The set is the tapped slot, those 4 and 8 further on, and the one opposite: 2, 6, 10 and
        // 8. For slot 3 below it is 3, 7, 11 and 9.
        QCOMPARE(bench.view->highlightedPalaces(), (QSet<int>{2, 6, 10, 8}));
        QCOMPARE(bench.view->selectedPalace(), 2);
        bench.clock.advance(400);
        // A different radius and 5° off the centre, yet still slot 2, so this counts as a second
        // tap on the same palace and clears the marks.
        bench.tap(bench.at(0.25, g.gc(2) + radians(5)));
        QVERIFY(bench.view->highlightedPalaces().isEmpty());
        QVERIFY(!bench.view->selectedPalace());
        bench.clock.advance(400);
        // Going 3, 2, 3 shows that a tap on another palace replaces the marks. Only a repeat on
        // the currently selected palace clears them, so the second visit to 3 selects it again.
        bench.tap(bench.at(0.2, g.gc(3)));
        bench.clock.advance(400);
        bench.tap(bench.at(0.2, g.gc(2)));
        bench.clock.advance(400);
        bench.tap(bench.at(0.2, g.gc(3)));
        QCOMPARE(bench.view->highlightedPalaces(), (QSet<int>{3, 7, 11, 9}));
        QVERIFY(bench.view->painter().inputs().highlightedPalaces);
    }

    void palaceNamesSetTheDerivedAnchor()
    {
        ViewBench bench(liunianView(flowYear()));
        const ChartGeometry g = bench.geometry();
        bench.tap(bench.at(0.25, g.gc(11))); // the palace-name ring of liunian mode
        QCOMPARE(bench.view->derivedAnchor(), 11);
        // The painter has its own copy of the anchor in its inputs, and a mark kept only in the
        // view would not be drawn.
        QCOMPARE(bench.view->painter().inputs().derivedAnchor, 11);
        bench.clock.advance(400);
        // A tap near the middle of the chart, off the name ring, takes the anchor away.
        bench.tap(bench.at(0.05, 0));
        QVERIFY(!bench.view->derivedAnchor());
        QVERIFY(bench.view->highlightedPalaces().isEmpty());
    }

    // On a lingfan chart a tap selects the palace the frame draws there, not an equal 30° slot.
    void lingfanTapsFollowTheDrawnPalaces()
    {
        ViewBench bench(natalView(ChartFixtures::shared(QStringLiteral("chart_lingfan.json"))));
        // The palace index alone would not tell which palace was hit, so the branch is checked as
        // well.
        bench.tap(bench.at(0.2, radians(92)));
        QCOMPARE(bench.view->selectedPalace(), 3);
        QCOMPARE(bench.geometry().gz(3), QStringLiteral("子"));
    }

    void angleLinesFollowThePointer()
    {
        StarChartWidget::Inputs in = natalView(natalSample());
        in.angleDistanceLines = QStringLiteral("enable");
        ViewBench bench(in);
        const auto angle = [&] { return bench.view->pointerAngle(); };
        bench.move(bench.at(0.5, radians(10)));
        QVERIFY(angle() && std::abs(*angle() - radians(10)) < 1e-9);
        // A move of 0.8° is ignored. The next, to 11.2°, is only 0.4° from the pointer's last
        // place but 1.2° from the kept angle, so it counts: the one-degree limit is measured from
        // the angle on show, and slow movement still gets through.
        bench.move(bench.at(0.5, radians(10.8)));
        QVERIFY(std::abs(*angle() - radians(10)) < 1e-9);
        bench.move(bench.at(0.5, radians(11.2)));
        QVERIFY(std::abs(*angle() - radians(11.2)) < 1e-9);
        QCOMPARE(bench.view->painter().inputs().pointerAngle, angle());
        // Points too near the centre or too near the rim leave the last angle as it was, neither
        // moving the lines nor removing them.
        bench.move(bench.at(0.05, radians(90)));
        bench.move(bench.at(0.99, radians(90)));
        QVERIFY(std::abs(*angle() - radians(11.2)) < 1e-9);

        // Hovering keeps one timer pending, however many moves it makes.
        const int pending = bench.clock.pendingTimers();
        // The moves switch between 11.2° and 13.2°, so each passes the one-degree limit. The count
        // is compared with an earlier one and not with 1, since the view's font-loading repaints
        // may still be waiting on the same clock. The last step ends on 13.2°, hence the move back
        // afterwards.
        for (int step = 0; step < 200; ++step)
            bench.move(bench.at(0.5, radians(11.2 + (step % 2) * 2)));
        QCOMPARE(bench.clock.pendingTimers(), pending);
        bench.move(bench.at(0.5, radians(11.2)));

        // Six seconds pass in two halves, more than the five the lines last, so they are still
        // there only because the small move in between started the time again.
        bench.clock.advance(3000);
        bench.move(bench.at(0.5, radians(11.5))); // under a degree: only the timer restarts
        bench.clock.advance(3000);
        QVERIFY(angle());
        QCOMPARE(bench.clock.pendingTimers(), 1);
        // Leaving starts the five seconds afresh. Without that, the lines would go 2000 ms from
        // here, as 3000 ms have already passed since the last move.
        bench.leave();
        bench.clock.advance(4999);
        QVERIFY(angle());
        bench.clock.advance(1);
        QVERIFY(!angle());
    }

    // A pointer move repaints the area of the old and the new lines alone, and the screen then
    // shows what a full repaint shows: no trace of the old lines, the new ones whole.
    void aPointerMoveRepaintsOnlyTheAngleLines()
    {
        StarChartWidget::Inputs in = natalView(natalSample());
        in.angleDistanceLines = QStringLiteral("enable");
        ViewBench bench(in);
        bench.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(bench.view.get()));
        // Lets the paints caused by showing the window finish before the recorder is attached, so
        // that only the two pointer moves are counted.
        QCoreApplication::processEvents();
        PaintRegions painted(*bench.view);

        bench.move(bench.at(0.5, radians(10)));
        // Qt gathers update requests until events are processed, so without this step the two
        // moves would merge into one paint event.
        QCoreApplication::processEvents();
        bench.move(bench.at(0.7, radians(57)));
        QCoreApplication::processEvents();
        QCOMPARE(painted.regions.size(), 2);
        const QRegion second = painted.regions.last();
        const ChartGeometry g = bench.geometry();
        // The second paint has to cover the old line at 10° to wipe it and the new one at 57° to
        // draw it, along the radius and not just where the pointer was.
        for (const double angle : {10.0, 57.0}) {
            for (const double fraction : {0.3, 0.5, 0.9}) {
                const QPoint onLine = bench.view->canvasToWidget()
                                          .map(g.point(fraction, radians(angle)))
                                          .toPoint();
                QVERIFY2(second.contains(onLine), qPrintable(QStringLiteral("%1° at %2")
                                                                 .arg(angle)
                                                                 .arg(fraction)));
            }
        }
        // The centre stays out and the area stays under a quarter of the view, 202500 of 810000
        // pixels, so a full repaint cannot pass.
        QVERIFY(!second.contains(bench.view->canvasToWidget().map(g.point(0, 0)).toPoint()));
        QVERIFY(areaOf(second) < 900 * 900 / 4);

        const QImage afterMoves = onScreen(*bench.view);
        // repaint() draws the whole widget at once. If the partial paint had left part of an old
        // line or cut a new one, the two pictures would differ.
        bench.view->repaint();
        QCOMPARE(onScreen(*bench.view), afterMoves);
    }

    void fontLoadingRepaintsInvalidateTheCaches()
    {
        ViewBench bench(natalView(natalSample()));
        bench.clock.advance(1000);
        // Three repaints fall within the first second and three more by the fifth. The counter is
        // handed to the painter with its inputs, so both values must agree.
        QCOMPARE(bench.view->repaintCounter(), 3);
        bench.clock.advance(4000);
        QCOMPARE(bench.view->repaintCounter(), 6);
        QCOMPARE(bench.view->painter().inputs().repaintCounter, 6);
    }

    void aFailingCallbackStaysInside()
    {
        StarChartWidget::Inputs in = natalView(natalSample());
        ViewBench bench(in);
        StarChartWidget::Inputs failing = bench.view->inputs();
        failing.onPlanetTap = [](const QString &, bool) { throw std::runtime_error("boom"); };
        // Set after the bench is built, because the bench's constructor puts its own recorder in
        // place of any planet callback it is given.
        bench.view->setInputs(failing);
        const PlanetDrawInfo label = StarChartPainter::lastDrawnPlanets().first();
        // This is the real check: Qt Test fails the function if the announced warning does not
        // appear. It must stand before the tap, which logs the warning while the exception is held
        // back from the event loop.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("onPlanetTap.*boom")));
        bench.tap(QPointF(label.x, label.y));
    }

    // The marks are the view's own: a new chart and a change of mode keep them.
    void marksSurviveANewChartAndMode()
    {
        ViewBench bench(natalView(natalSample()));
        bench.tap(bench.at(0.2, bench.geometry().gc(2)));
        bench.view->setInputs(liunianView(flowYear()));
        QCOMPARE(bench.view->highlightedPalaces(), (QSet<int>{2, 6, 10, 8}));
        QVERIFY(bench.view->painter().inputs().highlightedPalaces);
        QCOMPARE(bench.view->painter().inputs().mode, QStringLiteral("liunian"));
    }

    // A scaled or panned view maps pointers back onto the canvas.
    void pointersAreMappedThroughTheViewTransform()
    {
        ViewBench bench(natalView(natalSample()));
        bench.view->resize(450, 600);
        bench.view->setViewTransform(QTransform::fromTranslate(40, -30));
        const QTransform toWidget = bench.view->canvasToWidget();
        // The canvas of 900 fits a width of 450 at scale 0.5, leaving 150 of the 600 in height, 75
        // above and 75 below. So (450, 450) maps to (225, 300), and the pan moves it to (265,
        // 270).
        QCOMPARE(toWidget.map(QPointF(450, 450)), QPointF(225 + 40, 300 - 30));
        bench.tap(bench.at(0.2, bench.geometry().gc(5)));
        QCOMPARE(bench.view->selectedPalace(), 5);
    }

    // Frames of a pan or zoom stretch the kept chart instead of drawing it again; once the
    // gesture has ended the view shows exactly what a view opened at the final transform shows.
    void aPanOrZoomEndsOnTheSharpChart_data()
    {
        QTest::addColumn<qreal>("pixelRatio");
        QTest::addColumn<QList<QTransform>>("frames");
        QTest::addColumn<bool>("endedByRelease");
        const QList<QTransform> pan = {QTransform::fromTranslate(20, 0),
                                       QTransform::fromTranslate(45, -10),
                                       QTransform::fromTranslate(60, -25)};
        const QList<QTransform> zoom = {zoomAboutCentre(1.2), zoomAboutCentre(1.6),
                                        zoomAboutCentre(2)};
        QTest::newRow("pan, released") << qreal(1) << pan << true;
        QTest::newRow("pan at pixel ratio 2") << qreal(2) << pan << true;
        QTest::newRow("wheel zoom, quiet") << qreal(1) << zoom << false;
        QTest::newRow("wheel zoom at pixel ratio 2") << qreal(2) << zoom << false;
        // Ends where it began, so the result can also be compared with the picture taken before
        // the gesture.
        QTest::newRow("zoom in and back out")
            << qreal(1) << QList<QTransform>{zoomAboutCentre(1.5), zoomAboutCentre(2), QTransform()}
            << false;
    }
    void aPanOrZoomEndsOnTheSharpChart()
    {
        QFETCH(qreal, pixelRatio);
        QFETCH(QList<QTransform>, frames);
        QFETCH(bool, endedByRelease);
        ViewBench bench(natalView(natalSample()));
        // This first picture does more than serve the last comparison: it fills the layers at this
        // pixel ratio, so the count taken next is a fair start for the frames.
        const QImage before = shot(*bench.view, pixelRatio);
        const int layersBefore = StarChartPainter::layerCounts().base;
        for (const QTransform &frame : frames) {
            bench.view->setViewTransform(frame);
            QVERIFY(bench.view->gestureRunning());
            shot(*bench.view, pixelRatio);
        }
        // An unchanged count shows that no frame drew the base layer anew, even though each frame
        // was painted in full.
        QCOMPARE(StarChartPainter::layerCounts().base, layersBefore);

        // A drag ends with the button's release, but a wheel has no such event, so there the
        // gesture ends after a quiet time. The clock has not moved during the frames, so the wait
        // runs from the last of them.
        if (endedByRelease) {
            bench.release(QPointF(450, 450));
        } else {
            bench.clock.advance(StarChartWidget::gestureQuietMs - 1);
            QVERIFY(bench.view->gestureRunning());
            bench.clock.advance(1);
        }
        QVERIFY(!bench.view->gestureRunning());
        const QImage after = shot(*bench.view, pixelRatio);

        // Clears the shared layers so that the fresh view draws its own; otherwise it could repeat
        // what the first view left there and hide a difference.
        StarChartPainter::invalidateStaticCache();
        StarChartWidget fresh(natalView(natalSample()), nullptr, &bench.clock);
        fresh.resize(bench.view->size());
        // Set before this view has painted anything, the transform is its starting position and
        // not a gesture, which the next check confirms.
        fresh.setViewTransform(frames.last());
        QVERIFY(!fresh.gestureRunning());
        QVERIFY(after == shot(fresh, pixelRatio));
        if (frames.last().isIdentity())
            QVERIFY(after == before);
    }

    // Tab reaches the chart; the arrow keys step over the planet labels and the palaces with
    // shensha names, round either end; Return, Enter and Space report what the mouse reports
    // there. The cursor's ring shows only while the chart has the focus, which a click does not
    // give it.
    void theKeyboardReachesEveryTapTarget_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<int>("key");
        QTest::newRow("natal, first planet, Return")
            << "natal" << "first" << false << int(Qt::Key_Return);
        QTest::newRow("natal, fourth planet, Enter")
            << "natal" << "fourth" << false << int(Qt::Key_Enter);
        QTest::newRow("natal, back round to the last palace, Space")
            << "natal" << "last" << true << int(Qt::Key_Space);
        QTest::newRow("natal, first palace")
            << "natal" << "first palace" << false << int(Qt::Key_Return);
        QTest::newRow("flow year, first flow-year planet")
            << "flow year" << "first flow-year planet" << false << int(Qt::Key_Return);
        QTest::newRow("flow year, first palace, backwards")
            << "flow year" << "first palace" << true << int(Qt::Key_Return);
        QTest::newRow("flow year, a palace of flow-year names only")
            << "flow year without natal shensha" << "first flow-year palace" << false
            << int(Qt::Key_Return);
    }

    void theKeyboardReachesEveryTapTarget()
    {
        QFETCH(QString, chart);
        QFETCH(QString, target);
        QFETCH(bool, backwards);
        QFETCH(int, key);
        StarChartWidget::Inputs inputs = natalView(natalSample());
        if (chart == QLatin1String("flow year"))
            inputs = liunianView(flowYear());
        if (chart == QLatin1String("flow year without natal shensha")) {
            // A copy, since the shared chart must stay whole for other tests. Both spellings of
            // the key are erased, because the reader also accepts the alternative one. Only
            // flow-year names are then left to report.
            Json merged = *flowYear().merged;
            merged.erase("shensha");
            merged.erase(std::string(ChartReader::Alt::shensha));
            inputs = liunianView({flowYear().natal, shared(merged)});
        }
        ViewBench bench(inputs);
        // The mouse run provides the expected answers, so the test holds no fixed names. It must
        // come before the focus and key steps, as it moves the clock and empties the bench's
        // lists.
        const MouseTapsOfEveryTarget mouse(bench);
        const qsizetype count = mouse.count();
        QVERIFY(mouse.planets.size() > 4 && !mouse.palaces.isEmpty());
        qsizetype position = -1;
        if (target == QLatin1String("first"))
            position = 0;
        else if (target == QLatin1String("fourth"))
            position = 3;
        else if (target == QLatin1String("last"))
            position = count - 1;
        else if (target == QLatin1String("first palace"))
            position = mouse.planets.size();
        else if (target == QLatin1String("first flow-year planet"))
            position = std::find_if(mouse.planets.begin(), mouse.planets.end(),
                                    [](const auto &planet) { return planet.second; })
                - mouse.planets.begin();
        else if (target == QLatin1String("first flow-year palace"))
            position = mouse.planets.size()
                + (std::find_if(mouse.palaces.begin(), mouse.palaces.end(),
                                [](const ShenshaTapCall &call) {
                                    return call.layer == QLatin1String("liunian");
                                })
                   - mouse.palaces.begin());
        // Catches a target name that matches no branch, which leaves -1, and a palace search that
        // finds nothing, which gives exactly count.
        QVERIFY(position >= 0 && position < count);

        FocusChain chain(*bench.view);
        QVERIFY(QTest::qWaitForWindowActive(&chain.window));
        // A click leaves the focus where it was: the mouse finds the chart as it always did.
        chain.before->setFocus();
        QTest::mouseClick(bench.view.get(), Qt::LeftButton, {}, bench.view->rect().center());
        QCOMPARE(QApplication::focusWidget(), chain.before);
        // Taken after the click, so anything the click changed is in this picture as well, and the
        // later differences come from the focus alone.
        const QImage unfocused = shot(*bench.view, 1);
        QTest::keyClick(chain.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bench.view.get());
        QVERIFY(shot(*bench.view, 1) != unfocused);

        // The cursor starts on target 0. Going back, the last target is count - (count - 1), one
        // step away; with 20 targets, position 12 takes 8 steps. The remainder turns a full round
        // into no steps.
        const qsizetype steps = backwards ? (count - position) % count : position;
        for (qsizetype step = 0; step < steps; ++step) {
            // Uses the horizontal and the vertical arrows in turn, so one run shows that both move
            // the cursor by one target in the same direction.
            const bool across = step % 2 == 0;
            QTest::keyClick(bench.view.get(), backwards ? (across ? Qt::Key_Left : Qt::Key_Up)
                                                        : (across ? Qt::Key_Right : Qt::Key_Down));
        }
        // Moving the cursor must not report anything; only the activating key may. This also
        // covers the earlier click in the middle.
        QVERIFY(bench.planetTaps.isEmpty() && bench.shenshaTaps.isEmpty());
        QTest::keyClick(bench.view.get(), Qt::Key(key));
        if (position < mouse.planets.size()) {
            QCOMPARE(bench.planetTaps, QList{mouse.planets[position]});
            QVERIFY(bench.shenshaTaps.isEmpty());
        } else {
            const ShenshaTapCall &expected = mouse.palaces[position - mouse.planets.size()];
            QVERIFY(bench.planetTaps.isEmpty());
            QCOMPARE(bench.shenshaTaps.size(), 1);
            const ShenshaTapCall &call = bench.shenshaTaps.first();
            QCOMPARE(call.slot, expected.slot);
            QCOMPARE(call.branch, expected.branch);
            QCOMPARE(call.names, expected.names);
            QCOMPARE(call.layer, expected.layer);
        }

        QTest::keyClick(bench.view.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chain.after);
        // With the focus gone the view looks exactly as before, so the ring has disappeared and
        // activating a target by key has left no marks, unlike a mouse tap.
        QVERIFY(shot(*bench.view, 1) == unfocused);
    }

    // A screen reader hears one chart, named, and the target under the keyboard cursor.
    void aScreenReaderHearsTheCursorsTarget()
    {
        ViewBench bench(liunianView(flowYear()));
        // Kept before the window is shown and painted again. The cursor is expected to visit the
        // labels in this order, natal ones first.
        const QList<PlanetDrawInfo> labels = StarChartPainter::lastDrawnPlanets();
        FocusChain chain(*bench.view);
        QVERIFY(QTest::qWaitForWindowActive(&chain.window));
        bench.view->setFocus();
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(bench.view.get());
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::Chart);
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("星盘"));
        QCOMPARE(reader->text(QAccessible::Description),
                 labels[0].name + QStringLiteral(" (本命)"));

        QTest::keyClick(bench.view.get(), Qt::Key_Right);
        QCOMPARE(reader->text(QAccessible::Description),
                 labels[1].name + QStringLiteral(" (本命)"));
        const qsizetype firstFlowYear =
            std::find_if(labels.begin(), labels.end(),
                         [](const PlanetDrawInfo &label) { return label.isLiunianLayer; })
            - labels.begin();
        // Starts at 1 because one step has already been made. If the first flow-year label is
        // number 11, ten more presses reach it.
        for (qsizetype step = 1; step < firstFlowYear; ++step)
            QTest::keyClick(bench.view.get(), Qt::Key_Right);
        QCOMPARE(reader->text(QAccessible::Description),
                 labels[firstFlowYear].name + QStringLiteral(" (流年)"));

        // Back round the start: the last palace with names, its branch and every name.
        for (qsizetype step = 0; step <= firstFlowYear; ++step)
            QTest::keyClick(bench.view.get(), Qt::Key_Left);
        const QString lastPalace = reader->text(QAccessible::Description);
        QVERIFY2(lastPalace.contains(QStringLiteral("神煞：")), qPrintable(lastPalace));
        bench.shenshaTaps.clear();
        QTest::keyClick(bench.view.get(), Qt::Key_Return);
        QCOMPARE(bench.shenshaTaps.size(), 1);
        const ShenshaTapCall &call = bench.shenshaTaps.first();
        // The spoken text is checked against what Return reports for the same target: it opens
        // with the branch and closes with the full list of names, so the listener hears what the
        // key will act on.
        QVERIFY(lastPalace.startsWith(call.branch));
        QVERIFY(lastPalace.endsWith(call.names.join(QStringLiteral("、"))));
    }

    void rendersItselfForExport()
    {
        ViewBench bench(natalView(natalSample()));
        const QImage plain = bench.view->renderToImage(2);
        QCOMPARE(plain.size(), QSize(1800, 1800));
        QCOMPARE(plain.devicePixelRatio(), 2.0);
        // The exported picture must not depend on how far the user has zoomed or panned: it keeps
        // the canvas of 900 points times the ratio and matches the earlier one pixel for pixel.
        bench.view->setViewTransform(QTransform::fromScale(3, 3));
        QCOMPARE(bench.view->renderToImage(2), plain);
        QCOMPARE(bench.view->renderToImage(1).size(), QSize(900, 900));
    }
};

QIONGSHU_TEST(StarChartWidgetTest);
#include "star_chart_widget_test.moc"
