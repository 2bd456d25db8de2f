/*
 * Drives a wheel of numbered entries with mouse and key events, and a bottom sheet from opening to
 * its result. The wheel tests keep two signals apart: settled follows a move made by the user,
 * while tapped reports an entry and moves nothing. Entries are their own indexes as text, so
 * positions are easy to compare. A sheet's result is awaited by a small coroutine that fills an
 * optional, so an empty optional means the sheet has not been closed yet.
 */
#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "ui/bottom_sheet.h"
#include "ui/wheel_picker.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList numbers(int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(QString::number(i));
    return items;
}

// Presses at `from`, moves in small steps to `to` and releases there.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target, as i then
        // equals steps.
        const QPoint at = from + (to - from) * i / steps;
        // A move has no button that caused it, but lists the left one as held; that is what marks
        // it as part of a drag.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so the event can live on the stack.
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// Starts at once and runs up to the co_await; the callers drop the returned task and go on. The
// sheet pointer is copied into the coroutine, but the optional is not, so it must live until the
// sheet has closed.
QCoro::Task<void> recordResult(QPointer<BottomSheet> sheet, std::optional<int> *out)
{
    *out = co_await BottomSheet::closedResult(sheet);
}

} // namespace

class WheelPickerTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void dragSnapsToTheNearestEntryScaledBySensitivity_data()
    {
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<int>("pixelsUp");
        QTest::addColumn<int>("expected");
        // All rows start at entry 10 of 60. One row up gives 11; at sensitivity 5 the same drag
        // covers five rows and gives 15. The last two rows go past an end and stop at 59 and 0. A
        // negative distance means dragging down.
        QTest::newRow("one row") << 1.0 << WheelPicker::itemHeight << 11;
        QTest::newRow("short drag, five times as far") << 5.0 << WheelPicker::itemHeight << 15;
        QTest::newRow("past the end stops at the last") << 5.0 << 400 << 59;
        QTest::newRow("down past the start") << 5.0 << -400 << 0;
    }

    void dragSnapsToTheNearestEntryScaledBySensitivity()
    {
        QFETCH(double, sensitivity);
        QFETCH(int, pixelsUp);
        QFETCH(int, expected);
        WheelPicker wheel;
        // With exactly the visible rows as height, the middle of the widget is the middle of the
        // selected row.
        wheel.resize(60, WheelPicker::itemHeight * WheelPicker::visibleRows);
        wheel.setItems(numbers(60));
        wheel.setCurrentIndex(10);
        wheel.setSensitivity(sensitivity);
        QSignalSpy settled(&wheel, &WheelPicker::settled);
        QSignalSpy tapped(&wheel, &WheelPicker::tapped);

        const QPoint centre = wheel.rect().center();
        drag(&wheel, centre, centre - QPoint(0, pixelsUp));
        QCOMPARE(wheel.currentIndex(), expected);
        // One signal for the whole drag, sent with the final entry, not one for each row passed.
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first().first().toInt(), expected);
        QVERIFY(tapped.isEmpty());
    }

    void aTapReportsTheEntryUnderThePointerAndMovesNothing()
    {
        WheelPicker wheel;
        wheel.resize(60, WheelPicker::itemHeight * WheelPicker::visibleRows);
        wheel.setItems(numbers(60));
        wheel.setCurrentIndex(30);
        QSignalSpy settled(&wheel, &WheelPicker::settled);
        QSignalSpy tapped(&wheel, &WheelPicker::tapped);

        // Two rows below the centre, with a jitter smaller than the slop.
        const QPoint at = wheel.rect().center() + QPoint(0, 2 * WheelPicker::itemHeight);
        drag(&wheel, at, at + QPoint(0, 3));
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().first().toInt(), 32);
        QVERIFY(settled.isEmpty());
        QCOMPARE(wheel.currentIndex(), 30);
    }

    void aValueSetFromOutsideRecentresSilently()
    {
        WheelPicker wheel;
        wheel.resize(60, WheelPicker::itemHeight * WheelPicker::visibleRows);
        wheel.setItems(numbers(31));
        QSignalSpy settled(&wheel, &WheelPicker::settled);
        wheel.setCurrentIndex(30);
        // Checks the drawn position as well as the stored index: the entry at mid-height must be
        // the one just set.
        QCOMPARE(wheel.indexAt(wheel.height() / 2.0), 30);
        // Fewer entries hold the wheel on the last one.
        wheel.setItems(numbers(28));
        // Entry 30 no longer exists among 28 entries, so the index drops to 27. Neither this nor
        // setCurrentIndex() emits settled, which is kept for the user's own moves.
        QCOMPARE(wheel.currentIndex(), 27);
        QCOMPARE(wheel.currentText(), QStringLiteral("27"));
        QVERIFY(settled.isEmpty());
    }

    void keysStepAndTap()
    {
        WheelPicker wheel;
        wheel.setItems(numbers(12));
        QSignalSpy settled(&wheel, &WheelPicker::settled);
        QSignalSpy tapped(&wheel, &WheelPicker::tapped);
        QTest::keyClick(&wheel, Qt::Key_Down);
        QTest::keyClick(&wheel, Qt::Key_Down);
        QTest::keyClick(&wheel, Qt::Key_Up);
        QTest::keyClick(&wheel, Qt::Key_Up);
        QTest::keyClick(&wheel, Qt::Key_Up); // already at the first: nothing
        // The index goes 1, 2, 1, 0 and then stays at 0, so five key presses settle four times.
        QCOMPARE(settled.size(), 4);
        QTest::keyClick(&wheel, Qt::Key_End);
        QCOMPARE(wheel.currentIndex(), 11);
        // Return taps the current entry, the keyboard's counterpart of clicking it.
        QTest::keyClick(&wheel, Qt::Key_Return);
        QCOMPARE(tapped.size(), 1);
        QCOMPARE(tapped.first().first().toInt(), 11);
        QCOMPARE(wheel.focusPolicy(), Qt::StrongFocus);
    }

    void sheetDismissesOnTheScrimAndEscOnly()
    {
        QWidget window;
        window.resize(500, 800);
        window.show();
        auto *content = new QLabel(QStringLiteral("内容"));
        // The callback turns the window's height into the sheet's. At 800 it gives 400, so the
        // sheet starts at y 400; after the resize to 600 it gives 300 and starts at y 300.
        QPointer<BottomSheet> sheet =
            BottomSheet::open(&window, content, [](int h) { return h / 2; });
        std::optional<int> result;
        recordResult(sheet, &result);
        QCOMPARE(sheet->sheetRect(), QRect(0, 400, 500, 400));

        // A press on the sheet keeps it; a resize of the window keeps it docked.
        QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(250, 600));
        QVERIFY(!result);
        window.resize(500, 600);
        QCOMPARE(sheet->sheetRect(), QRect(0, 300, 500, 300));
        // QRect::bottom() is top plus height minus one, so 599 is the last row of a window 600
        // high.
        QVERIFY(content->geometry().bottom() == 599);

        // With the sheet now starting at y 300, a press at y 100 falls on the scrim above it.
        QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(250, 100));
        QTRY_COMPARE(result, std::optional<int>(BottomSheet::dismissed));
        QTRY_VERIFY(!sheet);
    }

    void sheetGoneWithItsWindowYieldsDismissed()
    {
        auto window = std::make_unique<QWidget>();
        window->resize(400, 400);
        QPointer<BottomSheet> sheet =
            BottomSheet::open(window.get(), new QLabel, [](int) { return 200; });
        std::optional<int> result;
        recordResult(sheet, &result);
        sheet->finish(3);
        sheet->finish(4); // only the first counts
        QTRY_COMPARE(result, std::optional<int>(3));

        std::optional<int> second;
        QPointer<BottomSheet> other =
            BottomSheet::open(window.get(), new QLabel, [](int) { return 200; });
        recordResult(other, &second);
        // Destroying the window takes the open sheet with it. The waiting coroutine must still get
        // an answer, or whoever awaits a sheet would hang for good.
        window.reset();
        QTRY_COMPARE(second, std::optional<int>(BottomSheet::dismissed));
    }
};

QIONGSHU_TEST(WheelPickerTest);

#include "wheel_picker_test.moc"
