/*
 * Tests the bottom sheet for choosing a birth date and time, first its state rules alone and then
 * the widgets on a real window. DateTimeSheetState holds year, month, day, hour and minute with a
 * solar or lunar type, and keeps the day within the length of the chosen month. The widget tests
 * use OpenSheet, which opens the sheet through a coroutine and records what was confirmed and how
 * it ended. The callback reports values only on confirmation; the coroutine's result, true or
 * false, arrives once the sheet has closed.
 */
#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "theme/app_theme.h"
#include "ui/bottom_sheet.h"
#include "ui/wheel_picker.h"
#include "workspace/date_time_sheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The defaulted comparison lets whole lists of reports be compared at once, which also catches a
// sheet that reports twice.
struct Confirmed
{
    int year, month, day, hour, minute;
    QString dateType;
    bool operator==(const Confirmed &) const = default;
};

// A fixed present moment, passed to the sheet in place of the system clock so that the results do
// not depend on the day of the run.
const QDateTime kNow(QDate(2026, 12, 16), QTime(9, 5));

// A window with the sheet open on it; the sheet's answer and result are kept here.
struct OpenSheet
{
    QWidget window;
    QList<Confirmed> confirmed;
    // Empty while the sheet is open, then true after a confirmation and false after any of the
    // closings tested below.
    std::optional<bool> result;
    DateTimeBottomSheet *sheet = nullptr;

    OpenSheet(const QString &type, int y, int m, int d, int h, int mi)
    {
        window.resize(480, 800);
        window.show();
        // A QCoro task starts running immediately and returns here at its first suspension, by
        // which time the sheet is open. That is why it can be looked up on the next line.
        record(type, y, m, d, h, mi);
        sheet = DateTimeBottomSheet::find(&window);
    }

    // The sheet's coroutine writes into this object: it has to end first.
    ~OpenSheet()
    {
        // Tests may leave the sheet open or already closed; only a host that still exists is told
        // to finish.
        if (auto *host = window.findChild<BottomSheet *>())
            host->finish(BottomSheet::dismissed);
        // Runs the event loop until record() has stored its result, for at most two seconds.
        // Members must not be destroyed while the coroutine can still write to them.
        [[maybe_unused]] const bool ended = QTest::qWaitFor([this] { return result.has_value(); }, 2000);
    }

    // The type is taken by value so that it is copied into the coroutine's frame: a reference
    // could outlive the caller's string once the coroutine is suspended.
    QCoro::Task<void> record(QString type, int y, int m, int d, int h, int mi)
    {
        DateTimeBottomSheet::OnDateConfirmed onConfirmed =
            [this](int year, int month, int day, int hour, int minute, const QString &dateType) {
                confirmed.append({year, month, day, hour, minute, dateType});
            };
        std::function<QDateTime()> now = [] { return kNow; };
        // The assignment happens only after the sheet has closed, so a filled `result` also means
        // that this coroutine is past its wait.
        result = co_await DateTimeBottomSheet::show(&window, type, y, m, d, h, mi,
                                                    std::move(onConfirmed), std::move(now));
    }

    void confirm() { QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton); }
};

// The rows of `column` (in the sheet) where the sheet is drawn in exactly `ink`; its middle row,
// or none when nothing there has that colour.
std::optional<double> middleOfInk(const QImage &drawn, const QRect &column, QRgb ink)
{
    // The rectangle is in logical pixels and the image in device pixels, so the bounds are scaled
    // up for the search and the result is scaled back down.
    const qreal scale = drawn.devicePixelRatio();
    std::optional<int> top;
    int bottom = 0;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before scaling; without
    // it the last row would be partly missed at higher ratios.
    for (int y = int(column.top() * scale); y < int((column.bottom() + 1) * scale); ++y)
        for (int x = int(column.left() * scale); x < int((column.right() + 1) * scale); ++x)
            if ((drawn.pixel(x, y) & 0xFFFFFF) == (ink & 0xFFFFFF)) {
                // The first matching row is kept as the top, while the bottom moves on with each
                // later match. The mask leaves out the alpha byte.
                top = top.value_or(y);
                bottom = y;
                // One matching pixel is enough to count the row.
                break;
            }
    if (!top)
        return std::nullopt;
    // At a ratio of 2, for example, ink from row 200 to row 230 has its middle at 215, which is
    // 107.5 in logical pixels.
    return (*top + bottom) / 2.0 / scale;
}

} // namespace

class DateTimeSheetTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void stateRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<int>>("given");     // year, month, day, hour, minute
        QTest::addColumn<QString>("action");       // what is done to the opened state
        QTest::addColumn<QList<int>>("expected");  // year, month, day, hour, minute
        QTest::addColumn<int>("days");              // entries of the day wheel afterwards

        const QList<int> y2000{2000, 1, 1, 7, 45};
        // Zeros for year, month and day mean that no date is set yet; the given time 7:45 is kept.
        QTest::newRow("zeros open on 2000-01-01") << "solar" << QList<int>{0, 0, 0, 7, 45} << ""
                                                  << y2000 << 31;
        QTest::newRow("Feb 2000 leap") << "solar" << QList<int>{2000, 2, 1, 0, 0} << "" << QList<int>{2000, 2, 1, 0, 0} << 29;
        QTest::newRow("Feb 2024 leap") << "solar" << QList<int>{2024, 2, 1, 0, 0} << "" << QList<int>{2024, 2, 1, 0, 0} << 29;
        // Divisible by 100 but not by 400, so 1900 has no leap day, unlike 2000 above.
        QTest::newRow("Feb 1900 common") << "solar" << QList<int>{1900, 2, 1, 0, 0} << "" << QList<int>{1900, 2, 1, 0, 0} << 28;
        QTest::newRow("Feb 2023 common") << "solar" << QList<int>{2023, 2, 1, 0, 0} << "" << QList<int>{2023, 2, 1, 0, 0} << 28;
        QTest::newRow("opening day held to the month") << "solar" << QList<int>{2023, 2, 31, 0, 0} << "" << QList<int>{2023, 2, 28, 0, 0} << 28;
        // The day is lowered to the last one the new month has: 31 January becomes 28 February,
        // since 2001 is no leap year.
        QTest::newRow("31 Jan to Feb 2001") << "solar" << QList<int>{2001, 1, 31, 0, 0} << "month 2" << QList<int>{2001, 2, 28, 0, 0} << 28;
        QTest::newRow("31 Jan to April") << "solar" << QList<int>{2001, 1, 31, 0, 0} << "month 4" << QList<int>{2001, 4, 30, 0, 0} << 30;
        QTest::newRow("29 Feb 2024 to 2023") << "solar" << QList<int>{2024, 2, 29, 0, 0} << "year 2023" << QList<int>{2023, 2, 28, 0, 0} << 28;
        // The lunar day wheel has 30 entries for any month, so the solar 31 is lowered to 30. The
        // next row shows that a lunar 30 is valid even in month 2.
        QTest::newRow("solar 31 to lunar") << "solar" << QList<int>{2001, 1, 31, 0, 0} << "lunar" << QList<int>{2001, 1, 30, 0, 0} << 30;
        QTest::newRow("lunar 30 in February") << "lunar" << QList<int>{2001, 2, 30, 0, 0} << "" << QList<int>{2001, 2, 30, 0, 0} << 30;
        // A step that would pass the limit is refused as a whole and not shortened: 2101 is out of
        // range, so the year stays 2091 and does not become 2100.
        QTest::newRow("+10 at 2091 refused") << "solar" << QList<int>{2091, 5, 5, 0, 0} << "step 10" << QList<int>{2091, 5, 5, 0, 0} << 31;
        QTest::newRow("+10 at 2095 refused") << "solar" << QList<int>{2095, 5, 5, 0, 0} << "step 10" << QList<int>{2095, 5, 5, 0, 0} << 31;
        QTest::newRow("+1 at 2100 refused") << "solar" << QList<int>{2100, 5, 5, 0, 0} << "step 1" << QList<int>{2100, 5, 5, 0, 0} << 31;
        QTest::newRow("-1 at 1 refused") << "solar" << QList<int>{1, 5, 5, 0, 0} << "step -1" << QList<int>{1, 5, 5, 0, 0} << 31;
        // The lower limit works the same way: 5 - 10 would be -5, so the year stays at 5.
        QTest::newRow("-10 at 5 refused") << "solar" << QList<int>{5, 5, 5, 0, 0} << "step -10" << QList<int>{5, 5, 5, 0, 0} << 31;
        // 2100 itself is still allowed.
        QTest::newRow("+10 at 2090 taken") << "solar" << QList<int>{2090, 5, 5, 0, 0} << "step 10" << QList<int>{2100, 5, 5, 0, 0} << 31;
        // A year can be opened above the range. The upper limit is checked only for steps upwards,
        // so 2150 may go down to 2140 although that is still above 2100.
        QTest::newRow("above 2100 can be lowered") << "solar" << QList<int>{2150, 5, 5, 0, 0} << "step -10" << QList<int>{2140, 5, 5, 0, 0} << 31;
        QTest::newRow("above 2100 cannot be raised") << "solar" << QList<int>{2150, 5, 5, 0, 0} << "step 1" << QList<int>{2150, 5, 5, 0, 0} << 31;
        // The numbers of the present date are entered as they are, 12 and 16, without conversion
        // between calendars. The type stays lunar, hence 30 days.
        QTest::newRow("now in lunar keeps lunar") << "lunar" << QList<int>{1987, 3, 21, 7, 45} << "now" << QList<int>{2026, 12, 16, 9, 5} << 30;
    }

    void stateRules()
    {
        QFETCH(QString, type);
        QFETCH(QList<int>, given);
        QFETCH(QString, action);
        QFETCH(QList<int>, expected);
        QFETCH(int, days);
        DateTimeSheetState state =
            DateTimeSheetState::opening(type, given[0], given[1], given[2], given[3], given[4]);
        // Splitting an empty action gives one empty word, so words[0] exists and no branch is
        // taken. For a step, the returned flag has to say whether the year really changed.
        const QStringList words = action.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("month"))
            state.setMonth(words[1].toInt());
        else if (words[0] == QLatin1String("year"))
            state.setYear(words[1].toInt());
        else if (words[0] == QLatin1String("lunar"))
            state.setDateType(QStringLiteral("lunar"));
        else if (words[0] == QLatin1String("step"))
            QCOMPARE(state.stepYear(words[1].toInt()), expected[0] != given[0]);
        else if (words[0] == QLatin1String("now"))
            state.setNow(kNow);
        QCOMPARE((QList<int>{state._year, state._month, state._day, state._hour, state._minute}),
                 expected);
        QCOMPARE(state.dayCount(), days);
        // The type is the one the sheet opened with, except after the switch to lunar; setNow in
        // particular must not touch it.
        QCOMPARE(state._dateType, type == QLatin1String("lunar") || action == QLatin1String("lunar")
                                      ? QStringLiteral("lunar")
                                      : QStringLiteral("solar"));
    }

    void lunarNameTables()
    {
        // Day n is found at index n - 1. The checks sit where the wording changes: 初十 to 十一 at the
        // tenth day, 二十 to 廿一 at the twentieth, and 三十 at the end.
        const QStringList &days = DateTimeSheetState::lunarDayNames();
        QCOMPARE(days.size(), 30);
        QCOMPARE(days.first(), QStringLiteral("初一"));
        QCOMPARE(days.at(9), QStringLiteral("初十"));
        QCOMPARE(days.at(10), QStringLiteral("十一"));
        QCOMPARE(days.at(19), QStringLiteral("二十"));
        QCOMPARE(days.at(20), QStringLiteral("廿一"));
        QCOMPARE(days.last(), QStringLiteral("三十"));
        // The last two months have names of their own instead of numbers, so a table generated by
        // counting would fail here.
        QCOMPARE(DateTimeSheetState::lunarMonthNames().at(10), QStringLiteral("冬月"));
        QCOMPARE(DateTimeSheetState::lunarMonthNames().last(), QStringLiteral("腊月"));
    }

    void wheelsShowTheCalendarAndConfirmReportsIt()
    {
        // Opening on the 31st makes the change of month visible in the day wheel, because April
        // has only 30 days.
        OpenSheet open(QStringLiteral("solar"), 2001, 1, 31, 7, 45);
        QVERIFY(open.sheet);
        DateTimeBottomSheet *sheet = open.sheet;
        QCOMPARE(sheet->monthWheel()->currentText(), QStringLiteral("1"));
        QCOMPARE(sheet->dayWheel()->items().size(), 31);
        QCOMPARE(sheet->yearBox()->text(), QStringLiteral("2001"));

        // The month wheel dragged to 4 holds the day at 30, and the day wheel stands on it. A
        // short drag moves it five times as far.
        WheelPicker *months = sheet->monthWheel();
        const QPoint centre = months->rect().center();
        QTest::mousePress(months, Qt::LeftButton, Qt::NoModifier, centre);
        // Four small moves upwards, 20 pixels in all, take the wheel from 1 to 4. Dragging up
        // raises the value.
        for (int dy = 5; dy <= 20; dy += 5) {
            QMouseEvent move(QEvent::MouseMove, centre - QPoint(0, dy), months->mapToGlobal(centre - QPoint(0, dy)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(months, &move);
        }
        QTest::mouseRelease(months, Qt::LeftButton, Qt::NoModifier, centre - QPoint(0, 20));
        QCOMPARE(months->currentText(), QStringLiteral("4"));
        QCOMPARE(sheet->dayWheel()->items().size(), 30);
        QCOMPARE(sheet->dayWheel()->currentText(), QStringLiteral("30"));

        // Switching to the lunar calendar shows the names; the numbers stay.
        QTest::mouseClick(sheet->lunarSegment(), Qt::LeftButton);
        QCOMPARE(sheet->monthWheel()->currentText(), QStringLiteral("四月"));
        QCOMPARE(sheet->dayWheel()->currentText(), QStringLiteral("三十"));
        // Turning wheels and switching calendars changes only the sheet; nothing has been reported
        // so far.
        QVERIFY(open.confirmed.isEmpty());

        open.confirm();
        // Exactly one report, with the day already lowered to 30, the lunar type and the untouched
        // time 7:45.
        QCOMPARE(open.confirmed, (QList<Confirmed>{{2001, 4, 30, 7, 45, QStringLiteral("lunar")}}));
        // The closing runs through the event loop, so the result and the removal of the sheet are
        // waited for, while the callback above has already run.
        QTRY_COMPARE(open.result, std::optional<bool>(true));
        QTRY_VERIFY(!DateTimeBottomSheet::find(&open.window));
    }

    // In the drawn sheet the year stands on the row where the wheels show their chosen values,
    // and each column has its unit above it.
    void eachColumnHasItsUnitAndTheChosenRowIsOne()
    {
        OpenSheet open(QStringLiteral("solar"), 1990, 6, 15, 8, 30);
        QVERIFY(open.sheet);
        DateTimeBottomSheet *sheet = open.sheet;
        // The window has to be exposed and its pending events handled before the picture is taken,
        // so that the layout and the wheels are in their final place.
        QVERIFY(QTest::qWaitForWindowExposed(&open.window));
        QCoreApplication::processEvents();
        const QImage drawn = sheet->grab().toImage();
        const QRgb chosenInk = AppTheme::currentTheme().primary.rgb();

        // For the year the parent of the box is used, since its column is more than the box
        // itself. The year comes first and sets the row that the others are measured against.
        const QList<std::pair<QString, QWidget *>> columns{
            {QStringLiteral("年"), sheet->yearBox()->parentWidget()}, {QStringLiteral("月"), sheet->monthWheel()},
            {QStringLiteral("日"), sheet->dayWheel()},                 {QStringLiteral("时"), sheet->hourWheel()},
            {QStringLiteral("分"), sheet->minuteWheel()}};
        std::optional<double> chosenRow;
        for (const auto &[unit, column] : columns) {
            // Mapped into the sheet's coordinates, which are also those of the grabbed picture.
            const QRect area(column->mapTo(sheet, QPoint(0, 0)), column->size());
            const std::optional<double> row = middleOfInk(drawn, area, chosenInk);
            QVERIFY2(row, qPrintable(unit));
            // value_or keeps the first row found, so the wheels are compared with the year and not
            // with each other. Up to 3 logical pixels of difference are allowed for the shapes of
            // the digits.
            chosenRow = chosenRow.value_or(*row);
            QVERIFY2(std::abs(*row - *chosenRow) <= 3,
                     qPrintable(QStringLiteral("%1 at %2, the year at %3").arg(unit).arg(*row).arg(*chosenRow)));

            bool labelled = false;
            for (QLabel *label : sheet->findChildren<QLabel *>()) {
                const QRect at(label->mapTo(sheet, QPoint(0, 0)), label->size());
                // A label counts when it has the unit's text, is visible, ends no lower than the
                // column's top edge and has its centre within the column's width.
                labelled = labelled
                           || (label->text() == unit && label->isVisible() && at.bottom() <= area.top()
                               && area.left() <= at.center().x() && at.center().x() <= area.right());
            }
            QVERIFY2(labelled, qPrintable(unit));
        }
    }

    void numberDialogTakesOnlyNumbersInRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2100") << "2100" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2101") << "2101" << false;
        QTest::newRow("empty") << "" << false;
        // Chinese numerals are refused as text that is no number, even though they spell a valid
        // year.
        QTest::newRow("no number") << "一九八七" << false;
    }

    void numberDialogTakesOnlyNumbersInRange()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        OpenSheet open(QStringLiteral("solar"), 1987, 3, 21, 7, 45);
        QTest::mouseClick(open.sheet->yearBox(), Qt::LeftButton);
        // A QPointer, because an accepted dialog is deleted while the test still holds it. Its
        // turning null is the sign that the dialog has closed.
        QPointer<NumberPickerDialog> dialog = open.sheet->numberDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->field()->text(), QStringLiteral("1987"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("1 ~ 2100"));
        dialog->field()->setText(typed);
        dialog->confirm();
        if (accepted) {
            QTRY_VERIFY(!dialog);
            QCOMPARE(open.sheet->state()._year, typed.toInt());
            QCOMPARE(open.sheet->yearBox()->text(), typed);
        } else {
            // A refused entry leaves the dialog open and the year as it was, so the user can
            // correct it. The dialog is then rejected so that it does not stay open during the
            // teardown.
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(open.sheet->state()._year, 1987);
            dialog->reject();
        }
    }

    void tappedMinuteOpensTheDialogOnThatEntry()
    {
        // Opened on minute 10, so that the 45 in the dialog can only come from the tapped entry
        // and not from the state.
        OpenSheet open(QStringLiteral("solar"), 1987, 3, 21, 7, 10);
        WheelPicker *minutes = open.sheet->minuteWheel();
        // The entry 45 is not the current one: the dialog still starts from it.
        Q_EMIT minutes->tapped(45);
        NumberPickerDialog *dialog = open.sheet->numberDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->field()->text(), QStringLiteral("45"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("0 ~ 59"));
        dialog->confirm();
        QCOMPARE(open.sheet->state()._minute, 45);
        // The minutes start at 0, so the wheel's index equals the minute. Confirming the unchanged
        // 45 also turns the wheel there.
        QCOMPARE(minutes->currentIndex(), 45);

        // The lunar name wheels take no taps.
        QTest::mouseClick(open.sheet->lunarSegment(), Qt::LeftButton);
        // The first dialog has to be gone before the next tap, or the check for no dialog could
        // not tell the old one from a new one.
        QTRY_VERIFY(!open.sheet->numberDialog());
        Q_EMIT open.sheet->dayWheel()->tapped(3);
        QVERIFY(!open.sheet->numberDialog());
    }

    void closingWithoutConfirmReportsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("取消") << "cancel";
        QTest::newRow("tap outside") << "scrim";
        QTest::newRow("Esc") << "escape";
    }

    void closingWithoutConfirmReportsNothing()
    {
        QFETCH(QString, how);
        OpenSheet open(QStringLiteral("lunar"), 1987, 3, 21, 7, 45);
        // Pressing this button changes the values first, so the later check proves that changes
        // are dropped and not merely that nothing was changed. Month 12 and day 16 are shown by
        // their lunar names.
        QTest::mouseClick(open.sheet->nowButton(), Qt::LeftButton);
        QCOMPARE(open.sheet->state()._dateType, QStringLiteral("lunar"));
        QCOMPARE(open.sheet->monthWheel()->currentText(), QStringLiteral("腊月"));
        QCOMPARE(open.sheet->dayWheel()->currentText(), QStringLiteral("十六"));
        // The host is the parent widget around the sheet. A click on it at its top left corner
        // lands outside the sheet.
        auto *host = qobject_cast<BottomSheet *>(open.sheet->parentWidget());
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(open.sheet->cancelButton(), Qt::LeftButton);
        else if (how == QLatin1String("scrim"))
            QTest::mouseClick(host, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        else
            QTest::keyClick(open.sheet->monthWheel(), Qt::Key_Escape);
        // All three ways of closing end the coroutine with false, and only after that is the list
        // of reports checked to be empty.
        QTRY_COMPARE(open.result, std::optional<bool>(false));
        QVERIFY(open.confirmed.isEmpty());
    }
};

QIONGSHU_TEST(DateTimeSheetTest);

#include "date_time_sheet_test.moc"
