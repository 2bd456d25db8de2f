#pragma once

// The sheet in which the birth date and time are picked on wheels, in the solar or the lunar
// calendar. It converts nothing: it reports the numbers on its wheels and their calendar.

#include "cases/case_time.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class BottomSheet;
class QLineEdit;
class QPushButton;
class QToolButton;
class WheelPicker;

// The sheet's working values and the rules that keep them valid.
struct DateTimeSheetState
{
    static constexpr int minYear = CaseTime::firstYear;
    static constexpr int maxYear = CaseTime::lastYear;

    QString _dateType = QStringLiteral("solar");
    int _year = 2000;
    int _month = 1;
    int _day = 1;
    int _hour = 0;
    int _minute = 0;

    // Year 2000 and month and day 1 stand in for values that are not above 0; the day is then
    // held to the day wheel.
    static DateTimeSheetState opening(const QString &dateType, int year, int month, int day,
                                      int hour, int minute);

    static const QStringList &lunarMonthNames();
    static const QStringList &lunarDayNames();
    // The Gregorian rule, applied alike to every year.
    static int daysInMonth(int year, int month);

    bool isSolar() const { return _dateType == QLatin1String("solar"); }
    // The entries of the day wheel shown: the days of the month, or 30 lunar days.
    int dayCount() const;

    void setYear(int year);
    void setMonth(int month);
    void setDay(int day);
    void setDateType(const QString &dateType);
    // 当前: the local date and time; the calendar stays.
    void setNow(const QDateTime &now);
    // A step of the year stepper; refused (false, nothing changes) when it would leave 1 … 2100.
    bool stepYear(int delta);

private:
    void clampDay();
};

// The number dialog of the sheet: a whole number within a range, or it stays open.
class NumberPickerDialog : public QDialog
{
    Q_OBJECT

public:
    NumberPickerDialog(int minimum, int maximum, int start, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    // 确定: closes with the number when the text is one within the range.
    void confirm();

Q_SIGNALS:
    void chosen(int value);

private:
    int m_minimum;
    int m_maximum;
    QLineEdit *m_field;
};

// The sheet's content. The workspace opens it through show().
class DateTimeBottomSheet : public QWidget
{
    Q_OBJECT

public:
    using OnDateConfirmed = std::function<void(int year, int month, int day, int hour, int minute,
                                               const QString &dateType)>;

    static constexpr int sheetHeight = 380;
    static constexpr double wheelSensitivity = 5.0;

    DateTimeBottomSheet(const DateTimeSheetState &state, OnDateConfirmed onDateConfirmed,
                        std::function<QDateTime()> now, QWidget *parent = nullptr);

    // Opens the sheet on the window of `context`; true after 确认, false however else it closes.
    static QCoro::Task<bool> show(QWidget *context, QString dateType, int year, int month, int day,
                                  int hour, int minute, OnDateConfirmed onDateConfirmed,
                                  std::function<QDateTime()> now);
    // The sheet shown on that window, if any.
    static DateTimeBottomSheet *find(QWidget *context);

    const DateTimeSheetState &state() const { return m_state; }

    // The wheels, left to right after the year stepper: month, day, hour, minute.
    WheelPicker *monthWheel() const { return m_month; }
    WheelPicker *dayWheel() const { return m_day; }
    WheelPicker *hourWheel() const { return m_hour; }
    WheelPicker *minuteWheel() const { return m_minute; }
    QPushButton *yearBox() const { return m_yearBox; }
    // The stepper's buttons by step: +10, +1, -1, -10.
    QToolButton *yearStep(int delta) const;
    QToolButton *solarSegment() const { return m_solar; }
    QToolButton *lunarSegment() const { return m_lunar; }
    QPushButton *nowButton() const { return m_now; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The number dialog open now, if any.
    NumberPickerDialog *numberDialog() const { return m_numberDialog; }

    // Opens the number dialog; the number it returns goes to `apply`.
    void _showNumberPicker(int minimum, int maximum, int start, std::function<void(int)> apply);

private:
    void refresh();
    void finishWith(bool confirmed);
    WheelPicker *makeWheel(const QString &unit);
    QWidget *makeYearStepper();

    DateTimeSheetState m_state;
    OnDateConfirmed m_onDateConfirmed;
    std::function<QDateTime()> m_nowSource;
    QToolButton *m_solar;
    QToolButton *m_lunar;
    QPushButton *m_now;
    QPushButton *m_yearBox = nullptr;
    QList<QPair<int, QToolButton *>> m_steps;
    WheelPicker *m_month;
    WheelPicker *m_day;
    WheelPicker *m_hour;
    WheelPicker *m_minute;
    QPushButton *m_confirm;
    QPushButton *m_cancel;
    QPointer<NumberPickerDialog> m_numberDialog;
};
