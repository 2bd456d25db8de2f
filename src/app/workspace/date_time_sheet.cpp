/*
 * Lets the user pick a date and time of day on wheels, a year stepper and a small number dialog.
 * Each control writes its value into one state object and then runs refresh(), which copies the
 * state back to the segments, the year box and the wheels; the result is taken from the state, not
 * from the wheels. The state's setters lower the day whenever the year, month or calendar makes it
 * too large. show() is a coroutine: it opens the content in a bottom sheet, waits for it to close
 * and turns the close result into true or false. On confirmation the callback gets the numbers
 * before the sheet closes.
 */
#include "workspace/date_time_sheet.h"

#include "theme/app_theme.h"
#include "ui/bottom_sheet.h"
#include "ui/checkable.h"
#include "ui/panel_parts.h"
#include "ui/wheel_picker.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using PanelParts::css;

// ---------------------------------------------------------------------------------------------
// State

DateTimeSheetState DateTimeSheetState::opening(const QString &dateType, int year, int month,
                                               int day, int hour, int minute)
{
    DateTimeSheetState state;
    state._dateType = dateType;
    // Only values of 0 or less are replaced, so a caller can pass 0 for a part that is not known.
    state._year = year > 0 ? year : 2000;
    state._month = month > 0 ? month : 1;
    state._day = day > 0 ? day : 1;
    // Hour and minute are taken as they are, because 0 is a real hour and a real minute and cannot
    // stand for a missing one. They are used directly as wheel indexes, so they belong in 0 to 23
    // and 0 to 59.
    state._hour = hour;
    state._minute = minute;
    // Comes last because the limit depends on the calendar, year and month set above: solar 2023,
    // month 2, day 31 opens on day 28, while a lunar day 31 opens on 30.
    state.clampDay();
    return state;
}

// Entry 0 is month 1, which is why refresh() shows index _month - 1. The twelve entries include
// none for a leap month. The list is built on the first call and the same one is returned
// afterwards.
const QStringList &DateTimeSheetState::lunarMonthNames()
{
    static const QStringList names{
        QStringLiteral("正月"), QStringLiteral("二月"), QStringLiteral("三月"),
        QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
        QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"),
        QStringLiteral("十月"), QStringLiteral("冬月"), QStringLiteral("腊月"),
    };
    return names;
}

const QStringList &DateTimeSheetState::lunarDayNames()
{
    // Builds 9 + 1 + 9 + 1 + 9 + 1 = 30 names in day order, so index 10 is 十一, day 11. The count
    // has to equal the 30 that dayCount() gives for the lunar calendar, or the clamped day could
    // point past the wheel's end.
    static const QStringList names = [] {
        const QStringList digits{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                 QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                 QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九")};
        QStringList all;
        for (const QString &digit : digits)
            all.append(QStringLiteral("初") + digit);
        // The tens are added by hand here and below, since 初十, 二十 and 三十 are not made of the
        // prefix and digit that their neighbours use.
        all.append(QStringLiteral("初十"));
        for (const QString &digit : digits)
            all.append(QStringLiteral("十") + digit);
        all.append(QStringLiteral("二十"));
        for (const QString &digit : digits)
            all.append(QStringLiteral("廿") + digit);
        all.append(QStringLiteral("三十"));
        return all;
    }();
    return names;
}

int DateTimeSheetState::daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the table index below within 0 to 11; a month outside 1 to 12 is given the longest
    // length.
    if (month < 1 || month > 12)
        return 31;
    // 2024 gives 29 by the first test, 1900 gives 28 because it divides by 100 but not by 400, and
    // 2000 gives 29 by the last test.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

// Depends on calendar, year and month together, so a change to one of them has to be followed by
// clampDay().
int DateTimeSheetState::dayCount() const
{
    return isSolar() ? daysInMonth(_year, _month) : 30;
}

// Only lowers the day, and the old one is not remembered: going from 31 January 2023 to February
// gives 28, and going on to March leaves it at 28.
void DateTimeSheetState::clampDay()
{
    _day = std::min(_day, dayCount());
}

void DateTimeSheetState::setYear(int year)
{
    _year = year;
    // Needed for leap days: 29 February 2024 becomes 28 February when the year moves to 2023.
    clampDay();
}

void DateTimeSheetState::setMonth(int month)
{
    _month = month;
    clampDay();
}

// Stores the day unchecked. Its callers keep it in range: the day wheel has dayCount() entries,
// and the number dialog gets dayCount() as its maximum.
void DateTimeSheetState::setDay(int day)
{
    _day = day;
}

// The year, month and day keep their numbers when the calendar changes; only a solar day 31 is
// lowered, to 30. A type other than "solar" counts as lunar in isSolar().
void DateTimeSheetState::setDateType(const QString &dateType)
{
    _dateType = dateType;
    clampDay();
}

void DateTimeSheetState::setNow(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    _year = date.year();
    _month = date.month();
    _day = date.day();
    _hour = time.hour();
    _minute = time.minute();
    // A solar date from the clock already fits its month, so this matters for the lunar calendar,
    // whose wheel ends at 30.
    clampDay();
}

bool DateTimeSheetState::stepYear(int delta)
{
    const int next = _year + delta;
    // Each limit is tested only in the direction of the step, so a year that starts outside the
    // range can still be stepped back towards it. A step is refused whole and not shortened: from
    // year 5, a step of -10 leaves 5.
    if ((delta > 0 && next > maxYear) || (delta < 0 && next < minYear))
        return false;
    setYear(next);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Number dialog

NumberPickerDialog::NumberPickerDialog(int minimum, int maximum, int start, QWidget *parent)
    : QDialog(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_field(new QLineEdit(QString::number(start), this))
{
    setObjectName(QStringLiteral("NumberPickerDialog"));
    // The dialog deletes itself once it closes, so its opener keeps it in a QPointer, which then
    // turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("输入数值"));
    setMinimumWidth(260);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("输入数值"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    // Shows the allowed range, such as "1 ~ 12", once the user has emptied the field.
    m_field->setPlaceholderText(QStringLiteral("%1 ~ %2").arg(minimum).arg(maximum));
    m_field->setAccessibleName(QStringLiteral("输入数值"));
    // Only a hint to on-screen keyboards; what was typed is checked in confirm().
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    // With the starting number selected, the first key typed replaces it.
    m_field->selectAll();
    column->addWidget(m_field);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    auto *confirmButton = new QPushButton(QStringLiteral("确定"), this);
    confirmButton->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirmButton);
    column->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirmButton, &QPushButton::clicked, this, &NumberPickerDialog::confirm);
    connect(m_field, &QLineEdit::returnPressed, this, &NumberPickerDialog::confirm);
    m_field->setFocus();
}

void NumberPickerDialog::confirm()
{
    bool ok = false;
    // toInt() clears ok for empty text, for text that is no whole number and for one too large for
    // an int. With a range of 1 to 12, " 7 " is taken as 7, while "13" returns below and leaves
    // the text for correction.
    const int value = m_field->text().trimmed().toInt(&ok);
    if (!ok || value < m_minimum || value > m_maximum)
        return;
    // Sent before accept(), so the number is applied while the dialog is still open; a cancelled
    // dialog never sends it.
    Q_EMIT chosen(value);
    accept();
}

// ---------------------------------------------------------------------------------------------
// Sheet

namespace {

// The glyph alone says little, so the name serves both as tooltip and for screen readers. The
// width may grow while the height is fixed, which lets the step buttons fill their column.
QToolButton *smallButton(const QString &glyph, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(glyph);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(24);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// Builds the controls, then connects them, and calls refresh() last, because refresh() uses the
// segments, the year box and all four wheels. The sheet works on its own copy of the state, so the
// caller learns of changes only through the callback.
DateTimeBottomSheet::DateTimeBottomSheet(const DateTimeSheetState &state,
                                         OnDateConfirmed onDateConfirmed,
                                         std::function<QDateTime()> now, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onDateConfirmed(std::move(onDateConfirmed))
    , m_nowSource(std::move(now))
{
    setObjectName(QStringLiteral("DateTimeBottomSheet"));
    const ThemeData &theme = AppTheme::currentTheme();

    QVBoxLayout *column = BottomSheet::sheetColumn(this);

    auto *titleRow = new QHBoxLayout;
    auto *title = PanelParts::textLabel(QStringLiteral("出生时间"), theme.bodyLarge, 17,
                                        QFont::DemiBold, this);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    m_now = new QPushButton(QStringLiteral("当前"), this);
    m_now->setFlat(true);
    m_now->setCursor(Qt::PointingHandCursor);
    // A flat button draws no border it did not have unfocused: a clear one stands ready.
    m_now->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 2px solid transparent;"
                                        " border-radius: 4px; padding: 2px 6px; }")
                             .arg(css(theme.primary))
                         + AppTheme::focusRule(QStringLiteral("QPushButton"), theme));
    titleRow->addWidget(m_now);
    auto *segments = new QWidget(this);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_solar = new QToolButton(segments);
    m_solar->setText(QStringLiteral("公历"));
    m_lunar = new QToolButton(segments);
    m_lunar->setText(QStringLiteral("农历"));
    auto *group = new QButtonGroup(segments);
    for (QToolButton *segment : {m_solar, m_lunar}) {
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        // The ids 0 for solar and 1 for lunar are what the two functions below read and receive;
        // all three places must agree.
        group->addButton(segment, segment == m_solar ? 0 : 1);
        segmentRow->addWidget(segment);
    }
    Checkable::bindChoice(
        group, this, [this] { return m_state.isSolar() ? 0 : 1; },
        [this](int id) {
            m_state.setDateType(id == 0 ? QStringLiteral("solar") : QStringLiteral("lunar"));
            refresh();
        });
    // The focus padding at the end is one pixel less on each side than the resting 4px 12px.
    // Change the two together; the confirm button, which has no border, uses two pixels less.
    segments->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; padding: 4px 12px; color: %2;"
                       " background: transparent; }"
                       "QToolButton:checked { background: %3; color: %4; border-color: %3; }")
            .arg(css(theme.divider), css(theme.bodyMedium), css(theme.primary),
                 css(theme.onPrimary))
        + AppTheme::focusRule(QStringLiteral("QToolButton"), theme, QStringLiteral("3px 11px")));
    titleRow->addWidget(segments);
    column->addLayout(titleRow);

    // Each column under its unit; the year box stands level with the wheels' chosen row, since
    // the stepper is centred in the height the wheels take.
    auto *wheels = new QHBoxLayout;
    wheels->setSpacing(4);
    // Puts a unit label above its content and gives each column the same stretch. Columns appear
    // from left to right in the order of the calls.
    const auto addColumn = [this, wheels](const QString &unit, QWidget *content) {
        auto *unitColumn = new QVBoxLayout;
        unitColumn->setSpacing(2);
        QLabel *label = PanelParts::textLabel(unit, AppTheme::currentTheme().hint, 12, QFont::Normal, this);
        label->setAlignment(Qt::AlignHCenter);
        unitColumn->addWidget(label);
        unitColumn->addWidget(content, 1);
        wheels->addLayout(unitColumn, 1);
    };
    addColumn(QStringLiteral("年"), makeYearStepper());
    m_month = makeWheel(QStringLiteral("月"));
    m_day = makeWheel(QStringLiteral("日"));
    m_hour = makeWheel(QStringLiteral("时"));
    m_minute = makeWheel(QStringLiteral("分"));
    // makeWheel() stored the unit as the accessible name, so it can be reused as the column's
    // heading.
    for (WheelPicker *wheel : {m_month, m_day, m_hour, m_minute})
        addColumn(wheel->accessibleName(), wheel);
    column->addLayout(wheels, 1);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(theme.divider)));
    column->addWidget(divider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; color: %1; background: transparent;"
                       " border-radius: 8px; padding: 8px; }")
            .arg(css(theme.primary))
        + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("7px")));
    m_confirm = new QPushButton(QStringLiteral("确认"), this);
    m_confirm->setDefault(true);
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; background: %2;"
                       " border-radius: 8px; padding: 8px; font-weight: 600; }")
            .arg(css(theme.onPrimary), css(theme.primary))
        + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("6px")));
    // The stretch factors share the width as 1 to 2, which makes the confirm button the wider one.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 2);
    column->addLayout(buttons);

    connect(m_now, &QPushButton::clicked, this, [this] {
        // The clock is asked at each click, not once at opening. The source is called without a
        // check, so the sheet must be given one that holds a function.
        m_state.setNow(m_nowSource());
        refresh();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { finishWith(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishWith(false); });

    // Wheel indexes start at 0 and months at 1. With 31 January 2023 showing, settling on index 1
    // sets month 2 and day 28, and refresh() then shortens the day wheel to 28 entries.
    connect(m_month, &WheelPicker::settled, this, [this](int index) {
        m_state.setMonth(index + 1);
        refresh();
    });
    connect(m_day, &WheelPicker::settled, this, [this](int index) {
        m_state.setDay(index + 1);
        refresh();
    });
    // The hour and minute wheels start at 0, so the index is the value itself and no clamp is
    // needed.
    connect(m_hour, &WheelPicker::settled, this, [this](int index) {
        m_state._hour = index;
        refresh();
    });
    connect(m_minute, &WheelPicker::settled, this, [this](int index) {
        m_state._minute = index;
        refresh();
    });
    // A tap on a numeric entry opens the number dialog on that entry; the lunar name wheels
    // take no taps.
    connect(m_month, &WheelPicker::tapped, this, [this](int index) {
        if (m_state.isSolar())
            _showNumberPicker(1, 12, index + 1, [this](int value) {
                m_state.setMonth(value);
                refresh();
            });
    });
    // The limit is read at the moment of the tap, so the dialog allows 30 in April and 31 in May.
    connect(m_day, &WheelPicker::tapped, this, [this](int index) {
        if (m_state.isSolar())
            _showNumberPicker(1, m_state.dayCount(), index + 1, [this](int value) {
                m_state.setDay(value);
                refresh();
            });
    });
    // Hours and minutes are numbers in both calendars, so these two wheels take taps without a
    // test of the calendar.
    connect(m_hour, &WheelPicker::tapped, this, [this](int index) {
        _showNumberPicker(0, 23, index, [this](int value) {
            m_state._hour = value;
            refresh();
        });
    });
    connect(m_minute, &WheelPicker::tapped, this, [this](int index) {
        _showNumberPicker(0, 59, index, [this](int value) {
            m_state._minute = value;
            refresh();
        });
    });

    refresh();
}

// The unit becomes the column heading and part of the object name, for example "wheel_月", by which
// the wheel can be looked up.
WheelPicker *DateTimeBottomSheet::makeWheel(const QString &unit)
{
    auto *wheel = new WheelPicker(this);
    wheel->setSensitivity(wheelSensitivity);
    wheel->setAccessibleName(unit);
    wheel->setObjectName(QStringLiteral("wheel_") + unit);
    return wheel;
}

QWidget *DateTimeBottomSheet::makeYearStepper()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);
    // Adds the button to the column at once, so the calls below run in the order seen from top to
    // bottom, with the year box between the +1 and -1 steps.
    const auto addStep = [&](int delta, const QString &glyph, const QString &name) {
        QToolButton *button = smallButton(glyph, name, box);
        m_steps.append({delta, button});
        // The step is captured by value: addStep holds references to locals that are gone when a
        // click arrives.
        connect(button, &QToolButton::clicked, this, [this, delta] {
            if (m_state.stepYear(delta))
                refresh();
        });
        column->addWidget(button);
    };
    addStep(10, QStringLiteral("⇈"), QStringLiteral("加十年"));
    addStep(1, QStringLiteral("︿"), QStringLiteral("加一年"));
    m_yearBox = new QPushButton(box);
    m_yearBox->setCursor(Qt::PointingHandCursor);
    m_yearBox->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: 4px 2px;"
                       " color: %2; font-weight: 600; background: transparent; }")
            .arg(css(AppTheme::currentTheme().primary), css(AppTheme::currentTheme().primary))
        + AppTheme::focusRule(QStringLiteral("QPushButton"), AppTheme::currentTheme(),
                              QStringLiteral("3px 1px")));
    // Typing reaches any year in the range directly, and the dialog starts from the year held at
    // the time of the click.
    connect(m_yearBox, &QPushButton::clicked, this, [this] {
        _showNumberPicker(DateTimeSheetState::minYear, DateTimeSheetState::maxYear, m_state._year,
                          [this](int value) {
                              m_state.setYear(value);
                              refresh();
                          });
    });
    column->addWidget(m_yearBox);
    addStep(-1, QStringLiteral("﹀"), QStringLiteral("减一年"));
    addStep(-10, QStringLiteral("⇊"), QStringLiteral("减十年"));
    column->addStretch(1);
    return box;
}

// Finds the button by the exact step it was made with; another number, such as 5, gives null.
QToolButton *DateTimeBottomSheet::yearStep(int delta) const
{
    for (const auto &[step, button] : m_steps) {
        if (step == delta)
            return button;
    }
    return nullptr;
}

// Rebuilds the whole view from the state, so it may be called after any change without saying what
// changed.
void DateTimeBottomSheet::refresh()
{
    m_solar->setChecked(m_state.isSolar());
    m_lunar->setChecked(!m_state.isSolar());
    m_yearBox->setText(QString::number(m_state._year));
    m_yearBox->setAccessibleName(m_yearBox->text() + QStringLiteral("年"));

    QStringList months;
    QStringList days;
    if (m_state.isSolar()) {
        for (int m = 1; m <= 12; ++m)
            months.append(QString::number(m));
        for (int d = 1; d <= m_state.dayCount(); ++d)
            days.append(QString::number(d));
    } else {
        months = DateTimeSheetState::lunarMonthNames();
        days = DateTimeSheetState::lunarDayNames();
    }
    QStringList hours;
    for (int h = 0; h <= 23; ++h)
        hours.append(QString::number(h));
    QStringList minutes;
    for (int m = 0; m <= 59; ++m)
        minutes.append(QString::number(m));

    // Touches a wheel only where it differs, so the wheels an edit did not affect are left alone.
    // The lists are compared by content, since they are built anew on each call. Items go in
    // before the index, which refers to the new list.
    const auto show = [](WheelPicker *wheel, const QStringList &items, int index) {
        if (wheel->items() != items)
            wheel->setItems(items);
        if (wheel->currentIndex() != index)
            wheel->setCurrentIndex(index);
    };
    // Month and day count from 1 and the wheel from 0, hence the - 1; hour and minute already
    // match their index.
    show(m_month, months, m_state._month - 1);
    show(m_day, days, m_state._day - 1);
    show(m_hour, hours, m_state._hour);
    show(m_minute, minutes, m_state._minute);
}

void DateTimeBottomSheet::_showNumberPicker(int minimum, int maximum, int start,
                                            std::function<void(int)> apply)
{
    // Allows one number dialog at a time. The pointer is null when the previous one has already
    // deleted itself.
    if (m_numberDialog)
        m_numberDialog->close();
    auto *dialog = new NumberPickerDialog(minimum, maximum, start, this);
    m_numberDialog = dialog;
    // With the sheet as context, the connection ends when the sheet is destroyed, so `apply`
    // cannot run on a sheet that is gone.
    connect(dialog, &NumberPickerDialog::chosen, this, std::move(apply));
    // open() returns at once; the number arrives later through the signal, not as a return value.
    dialog->open();
    dialog->field()->setFocus();
}

void DateTimeBottomSheet::finishWith(bool confirmed)
{
    // The callback runs before the sheet is told to finish, so the caller has the new values by
    // the time show() returns true. Cancelling skips it.
    if (confirmed && m_onDateConfirmed)
        m_onDateConfirmed(m_state._year, m_state._month, m_state._day, m_state._hour,
                          m_state._minute, m_state._dateType);
    // Closes only a BottomSheet that is the direct parent; content placed in another widget just
    // reports its values and stays.
    if (auto *sheet = qobject_cast<BottomSheet *>(parentWidget()))
        sheet->finish(confirmed ? 1 : 0);
}

DateTimeBottomSheet *DateTimeBottomSheet::find(QWidget *context)
{
    // Searches the whole window at every depth, so `context` may be any widget in it, but not
    // null.
    return context->window()->findChild<DateTimeBottomSheet *>();
}

QCoro::Task<bool> DateTimeBottomSheet::show(QWidget *context, QString dateType, int year,
                                            int month, int day, int hour, int minute,
                                            OnDateConfirmed onDateConfirmed,
                                            std::function<QDateTime()> now)
{
    // The state is prepared before the widget exists, so the first refresh() already shows a day
    // that fits its month.
    const DateTimeSheetState state =
        DateTimeSheetState::opening(dateType, year, month, day, hour, minute);
    auto *content = new DateTimeBottomSheet(state, std::move(onDateConfirmed), std::move(now));
    BottomSheet::Height height = [](int) { return sheetHeight; };
    // Held through a QPointer because the sheet can be destroyed while this coroutine waits for
    // it.
    QPointer<BottomSheet> sheet = BottomSheet::open(context, content, std::move(height));
    const int result = co_await BottomSheet::closedResult(sheet);
    // finishWith() passes 1 only on confirmation, so every other result counts as not confirmed.
    co_return result == 1;
}
