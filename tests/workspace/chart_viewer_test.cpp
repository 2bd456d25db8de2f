/*
 * Drives a ChartViewer with synthetic mouse, wheel and pinch events and checks the transform it
 * produces. Events go to the content widget, the viewer turns them into zoom or pan on a shared
 * ChartTransform, and the content's callback receives the result. A gesture that ends with the
 * chart not zoomed in resets the transform to identity. Time is supplied by a manual clock, so the
 * end of a wheel gesture can be reached without waiting. The content must still see its own mouse
 * events, whether or not the viewer pans.
 */
#include "support/test_suite.h"

#include "workspace/chart_viewer.h"
#include "support/manual_clock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

// Content that keeps every mouse event it receives, as (type, position) pairs.
class RecordingContent : public QWidget
{
public:
    // Positions are in the content's own coordinates, as delivered.
    struct Received
    {
        QEvent::Type type;
        QPointF position;
    };

    QList<Received> received;
    // Reduces the record to the event order, for tests where the exact positions do not matter.
    QList<QEvent::Type> types() const
    {
        QList<QEvent::Type> list;
        for (const Received &event : received)
            list.append(event.type);
        return list;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { record(event); }
    void mouseMoveEvent(QMouseEvent *event) override { record(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record(event); }

private:
    // The handlers leave the event accepted, so Qt does not pass it on to the parent widget.
    // Panning therefore cannot depend on the content ignoring the mouse.
    void record(QMouseEvent *event) { received.append({event->type(), event->position()}); }
};

// sendEvent delivers synchronously, so the effect can be checked on the next line. `held` is the
// button state after the event: left for a press or move, none for a release.
void sendMouse(QWidget *to, QEvent::Type type, QPointF position, Qt::MouseButtons held)
{
    // Qt's button() names the button that caused the event, which for a move is none; the held
    // buttons are passed separately.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, to->mapToGlobal(position), button, held, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// A drag along `path`: a press at the first point, moves through the rest, a release at the last.
void drag(QWidget *to, const QList<QPointF> &path)
{
    sendMouse(to, QEvent::MouseButtonPress, path.first(), Qt::LeftButton);
    // A path with one point skips this loop and becomes a plain click, with press and release at
    // the same place.
    for (qsizetype i = 1; i < path.size(); ++i)
        sendMouse(to, QEvent::MouseMove, path.at(i), Qt::LeftButton);
    sendMouse(to, QEvent::MouseButtonRelease, path.last(), Qt::NoButton);
}

void sendWheel(QWidget *to, QPointF position, int notches)
{
    // Qt counts wheel angles in eighths of a degree, and a usual mouse notch is 15 degrees, hence
    // 120. Positive notches zoom in.
    QWheelEvent event(position, to->mapToGlobal(position), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(to, &event);
}

void sendPinch(QWidget *to, Qt::NativeGestureType type, QPointF position, double value)
{
    // For a zoom gesture `value` is the relative change of the scale, so 0.5 means half as large
    // again. Begin and end carry 0.
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, position, position,
                              to->mapToGlobal(position), value, QPointF());
    QApplication::sendEvent(to, &event);
}

bool near(QPointF a, QPointF b)
{
    // An absolute tolerance is used because the points may be at zero, where the relative test of
    // qFuzzyCompare does not work.
    return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
}

QString describe(const QTransform &t)
{
    return QStringLiteral("[%1 %2 %3 %4 | %5 %6]")
        .arg(t.m11()).arg(t.m12()).arg(t.m21()).arg(t.m22()).arg(t.dx()).arg(t.dy());
}

} // namespace

class ChartViewerTest : public QObject
{
    Q_OBJECT

private:
    // A 400 × 400 viewer over a recording content, the content's transforms recorded too.
    struct Rig
    {
        // The transform and the clock are declared before the viewer that gets their addresses, so
        // they are built before it and destroyed after it. Keep this order.
        ChartTransform transform;
        ManualClock clock;
        ChartViewer viewer{&transform, nullptr, &clock};
        RecordingContent *content = new RecordingContent;
        QList<QTransform> applied;

        Rig()
        {
            viewer.resize(400, 400);
            // setContent calls the callback at once with the current transform, so `applied`
            // already has an entry and the tests may call last() on it.
            viewer.setContent(content, [this](const QTransform &t) { applied.append(t); });
        }
    };

private Q_SLOTS:
    void endOfGestureSnapsAnUnzoomedChartBack_data()
    {
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<double>("scaleY");
        QTest::addColumn<bool>("snaps");

        QTest::newRow("unzoomed") << 1.0 << 1.0 << true;
        QTest::newRow("a hair above one") << 1.00005 << 1.00005 << true;
        // The threshold itself still counts as unzoomed; only a scale above it keeps the pan.
        QTest::newRow("at the threshold") << 1.0001 << 1.0001 << true;
        QTest::newRow("past the threshold") << 1.0002 << 1.0002 << false;
        QTest::newRow("zoomed in") << 1.5 << 1.5 << false;
        // Anything smaller than one snaps back as well, so a chart left at 0.8 returns to full
        // size.
        QTest::newRow("zoomed out") << 0.8 << 0.8 << true;
        // The larger of the two axis scales decides: 1.0 by 1.5 counts as zoomed.
        QTest::newRow("one axis zoomed") << 1.0 << 1.5 << false;
    }

    void endOfGestureSnapsAnUnzoomedChartBack()
    {
        QFETCH(double, scaleX);
        QFETCH(double, scaleY);
        QFETCH(bool, snaps);

        Rig rig;
        // QTransform applies the left factor first, so the chart is scaled and then moved, and the
        // offset stays exactly 40, -25 at any scale.
        const QTransform panned = QTransform::fromScale(scaleX, scaleY) * QTransform::fromTranslate(40, -25);
        rig.transform.setValue(panned);
        rig.viewer.endGesture();

        QCOMPARE(rig.transform.value(), snaps ? QTransform() : panned);
        QCOMPARE(rig.applied.last(), rig.transform.value());
    }

    void wheelZoomsAroundTheCursorWithinTheLimits_data()
    {
        QTest::addColumn<QTransform>("start");
        QTest::addColumn<int>("notches");
        QTest::addColumn<double>("scale");

        // One notch multiplies the scale by e^0.2, about 1.221, and one notch back by about 0.819.
        // From 2 that gives roughly 1.637.
        QTest::newRow("in, unzoomed") << QTransform() << 1 << std::exp(0.2);
        QTest::newRow("out, zoomed and panned")
            << QTransform::fromScale(2, 2) * QTransform::fromTranslate(-100, -60) << -1
            << 2 * std::exp(-0.2);
        // The first notch would already reach about 2.93, so the scale is held at 2.5 and further
        // notches must not shift the chart.
        QTest::newRow("in, stops at the top") << QTransform::fromScale(2.4, 2.4) << 3 << 2.5;
        // One notch out gives about 0.819; the second would give 0.670 and is held at 0.8, where
        // the other three stay.
        QTest::newRow("out, stops at the bottom") << QTransform() << -5 << 0.8;
    }

    void wheelZoomsAroundTheCursorWithinTheLimits()
    {
        QFETCH(QTransform, start);
        QFETCH(int, notches);
        QFETCH(double, scale);

        Rig rig;
        rig.transform.setValue(start);
        const QPointF cursor(130, 90);
        // The chart point below the cursor is taken before zooming. It has to be mapped back onto
        // the cursor afterwards, even when a limit cut a step short.
        const QPointF underCursor = start.inverted().map(cursor);
        for (int i = 0; i < std::abs(notches); ++i)
            sendWheel(rig.content, cursor, notches > 0 ? 1 : -1);

        const QTransform zoomed = rig.transform.value();
        QVERIFY2(qFuzzyCompare(rig.transform.maxScaleOnAxis(), scale), qPrintable(describe(zoomed)));
        QVERIFY2(near(zoomed.map(underCursor), cursor), qPrintable(describe(zoomed)));
        QCOMPARE(rig.applied.last(), zoomed);
    }

    void wheelZoomEndsAfterAQuietTime()
    {
        Rig rig;
        // In at one point and out at another: unzoomed again, but moved.
        sendWheel(rig.content, QPointF(100, 100), 1);
        rig.clock.advance(200);
        // Zooming out around a different point undoes the scale but not the shift. The remaining
        // offset is (200, 150) times (1 - e^-0.2), about (36.3, 27.2), which only the snap back
        // can remove.
        sendWheel(rig.content, QPointF(300, 250), -1);
        QVERIFY(rig.transform.maxScaleOnAxis() <= ChartViewer::snapBackScale);
        QVERIFY(!near(rig.transform.value().map(QPointF()), QPointF()));

        // The second turn restarted the wait.
        rig.clock.advance(200);
        // Now 400 has passed since the first turn but only 200 since the second, and the chart is
        // still moved. Another 50 ends the gesture.
        QVERIFY(rig.transform.value() != QTransform());
        rig.clock.advance(50);
        QCOMPARE(rig.transform.value(), QTransform());

        sendWheel(rig.content, QPointF(100, 100), 1);
        const QTransform zoomed = rig.transform.value();
        // The quiet time ends this gesture as well, but the scale is about 1.22, so the end
        // changes nothing.
        rig.clock.advance(1000);
        QCOMPARE(rig.transform.value(), zoomed);
    }

    void pinchZoomsAndItsEndSnapsBackOnlyWhenUnzoomed_data()
    {
        QTest::addColumn<QList<double>>("steps");
        QTest::addColumn<bool>("snaps");

        QTest::newRow("ends at 1.5") << QList<double>{0.5} << false;
        // Each step multiplies the scale by 1 + value. The second step is therefore about -0.3333
        // and brings 1.5 to 1.00005, below the snap threshold.
        QTest::newRow("ends at 1.00005") << QList<double>{0.5, 1.00005 / 1.5 - 1} << true;
    }

    void pinchZoomsAndItsEndSnapsBackOnlyWhenUnzoomed()
    {
        QFETCH(QList<double>, steps);
        QFETCH(bool, snaps);

        Rig rig;
        const QPointF fingers(250, 120);
        sendPinch(rig.content, Qt::BeginNativeGesture, fingers, 0);
        for (const double step : steps)
            sendPinch(rig.content, Qt::ZoomNativeGesture, fingers, step);
        const QTransform pinched = rig.transform.value();
        // The chart point under the fingers stays in place, which also holds for the row that ends
        // almost unzoomed.
        QVERIFY(near(pinched.map(fingers), fingers));
        QVERIFY(pinched != QTransform());

        sendPinch(rig.content, Qt::EndNativeGesture, fingers, 0);
        QCOMPARE(rig.transform.value(), snaps ? QTransform() : pinched);
    }

    void dragPansOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("startScale");
        QTest::addColumn<QPointF>("panWhileDragging");
        QTest::addColumn<bool>("keptAfterRelease");

        // The pan covers the whole way from the press at (100, 100) to (160, 130), including the
        // part inside the slop. Unzoomed, it is shown during the drag and undone at the release.
        QTest::newRow("enabled, unzoomed") << true << 1.0 << QPointF(60, 30) << false;
        // The pan is measured in widget pixels and not multiplied by the scale of 2.
        QTest::newRow("enabled, zoomed") << true << 2.0 << QPointF(60, 30) << true;
        QTest::newRow("disabled, zoomed") << false << 2.0 << QPointF() << true;
        QTest::newRow("disabled, unzoomed") << false << 1.0 << QPointF() << true;
    }

    void dragPansOnlyWhenEnabled()
    {
        QFETCH(bool, enabled);
        QFETCH(double, startScale);
        QFETCH(QPointF, panWhileDragging);
        QFETCH(bool, keptAfterRelease);

        Rig rig;
        rig.viewer.setPanEnabled(enabled);
        const QTransform start = QTransform::fromScale(startScale, startScale);
        rig.transform.setValue(start);

        sendMouse(rig.content, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
        sendMouse(rig.content, QEvent::MouseMove, QPointF(110, 105), Qt::LeftButton);
        // This move is about 11 pixels from the press and does not yet count as a drag. The next
        // one, about 67 pixels away, does.
        QCOMPARE(rig.transform.value(), start); // inside the slop
        sendMouse(rig.content, QEvent::MouseMove, QPointF(160, 130), Qt::LeftButton);
        const QTransform dragged = rig.transform.value();
        QCOMPARE(QPointF(dragged.dx(), dragged.dy()), panWhileDragging);
        QCOMPARE(rig.applied.last(), dragged);

        sendMouse(rig.content, QEvent::MouseButtonRelease, QPointF(160, 130), Qt::NoButton);
        QCOMPARE(rig.transform.value(), keptAfterRelease ? dragged : QTransform());

        // Panning or not, the content saw the whole drag.
        QCOMPARE(rig.content->types(),
                 (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseMove,
                                      QEvent::MouseButtonRelease}));
    }

    void clicksAndWobblesStayWithTheContent_data()
    {
        QTest::addColumn<QList<QPointF>>("path");

        QTest::newRow("click") << QList<QPointF>{{50, 60}};
        // The farthest point is 12 pixels away on both axes, about 17 in a straight line, and
        // still has to count as a click.
        QTest::newRow("wobble inside the slop") << QList<QPointF>{{50, 60}, {62, 72}, {55, 65}};
    }

    void clicksAndWobblesStayWithTheContent()
    {
        QFETCH(QList<QPointF>, path);

        Rig rig;
        // At scale 2 nothing snaps back at the release, so a pan started by mistake would remain
        // visible in the transform.
        rig.transform.setValue(QTransform::fromScale(2, 2));
        const QTransform start = rig.transform.value();
        drag(rig.content, path);

        QCOMPARE(rig.transform.value(), start);
        // Checks that the viewer passes press and release on with their positions unchanged.
        QCOMPARE(rig.content->received.first().type, QEvent::MouseButtonPress);
        QCOMPARE(rig.content->received.first().position, path.first());
        QCOMPARE(rig.content->received.last().type, QEvent::MouseButtonRelease);
        QCOMPARE(rig.content->received.last().position, path.last());
    }

    void aRealClickReachesTheContent()
    {
        Rig rig;
        // Here the click comes from QTest::mouseClick on an exposed window instead of hand-built
        // events, so normal widget delivery is covered too.
        rig.viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.viewer));
        QTest::mouseClick(rig.content, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));

        QCOMPARE(rig.content->types(),
                 (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
        QCOMPARE(rig.content->received.first().position, QPointF(50, 60));
        QCOMPARE(rig.transform.value(), QTransform());
    }

    void contentFillsTheViewerAndFollowsTheSharedTransform()
    {
        ChartTransform transform;
        transform.setValue(QTransform::fromScale(1.5, 1.5));

        ChartViewer landscape(&transform);
        landscape.resize(300, 200);
        landscape.show(); // a hidden widget hears of its resizes only once shown
        // The QPointer turns null once the widget is deleted, which is how the test observes that
        // the viewer disposes of replaced content.
        QPointer<QWidget> first = new QWidget;
        QTransform firstApplied;
        landscape.setContent(first, [&](const QTransform &t) { firstApplied = t; });
        QCOMPARE(first->geometry(), QRect(0, 0, 300, 200));
        QCOMPARE(firstApplied, transform.value()); // handed over at once
        landscape.resize(500, 420);
        QCOMPARE(first->geometry(), QRect(0, 0, 500, 420));

        auto *second = new QWidget;
        QTransform secondApplied;
        landscape.setContent(second, [&](const QTransform &t) { secondApplied = t; });
        // A deletion queued with deleteLater is carried out by the event loop, which does not run
        // here. Sending those events by hand completes it before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QCOMPARE(landscape.content(), second);
        // The new content gets the viewer's present size straight away, without waiting for
        // another resize.
        QCOMPARE(second->geometry(), QRect(0, 0, 500, 420));

        // The other layout's viewer drives the same transform: the chart keeps its zoom.
        ChartViewer portrait(&transform);
        portrait.resize(200, 300);
        auto *third = new QWidget;
        // The callback is optional: this content has none, and the viewer still updates the
        // transform.
        portrait.setContent(third);
        sendWheel(third, QPointF(100, 100), 1);
        QVERIFY(qFuzzyCompare(transform.maxScaleOnAxis(), 1.5 * std::exp(0.2)));
        // The wheel turned on the portrait viewer, yet the callback registered with the landscape
        // one got the new transform, scaled to about 1.83.
        QCOMPARE(secondApplied, transform.value());
    }
};

QIONGSHU_TEST(ChartViewerTest);

#include "chart_viewer_test.moc"
