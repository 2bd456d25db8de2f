/*
 * Shows a stopwatch button over the chart page and the panel it opens, where a date can be stepped
 * by years, months, days or hours. TimePopupRules holds the date arithmetic, the texts and the
 * placement as functions without state. The host keeps whether the popup is open, where the button
 * stands and how far the panel was dragged, and refresh() derives visibility, geometry and
 * stacking from these and the hooks, so changes to that state end in a call of it. The panel keeps
 * its own date fields and reports through onChanged, onClose and onDrag. The date comes back to it
 * as solar text on a later refresh().
 */
#include "workspace/time_popup.h"

#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "theme/theme_follower.h"
#include "ui/checkable.h"
#include "ui/fitting_scroll_area.h"
#include "ui/flow_layout.h"
#include "ui/focus_trap.h"
#include "ui/panel_parts.h"
#include "utils/clock.h"
#include "workspace/date_time_sheet.h"
#include "workspace/workspace_chrome.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace CR = ChartReader;
using PanelParts::css;

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date with a year 0, and back; QDate has no
// year 0, and a step of ten years from year 5 must not fail.
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // The year is counted from March, so that a leap day falls at its end and January and February
    // belong to the year before. For 1970-01-01 this gives year 1969, era 4, year of era 369 and
    // day of year 306, which add up to 719468 and so to day 0.
    y -= m <= 2;
    // Rounds down for negative years too, since plain division rounds toward zero: year -1 belongs
    // to era -1 with year of era 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Counts from 0 on 1 March; 29 February comes out as 337 + 28 = 365.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, int &year, int &month, int &day)
{
    z += 719468;
    // The same rounding down as in daysFromCivil(), here in whole eras of 146097 days, so that
    // `doe` stays within 0 to 146096.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 135080 of an era gives (135080 - 92 + 3
    // - 0) / 365 = 369.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March as 0: 0 to 9 become March to December, 10 and 11 become January and
    // February, whose year is one higher than the March-based one.
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

// The day is added as a plain offset from the first of the month, so a day past the month's end
// runs on into the next month. fromMinutes() turns the result back into a real date.
qint64 minutesOf(const DateTimeFields &f)
{
    return daysFromCivil(f.year, f.month, 1) * 1440 + qint64(f.day - 1) * 1440 + f.hour * 60
           + f.minute;
}

DateTimeFields fromMinutes(qint64 minutes)
{
    qint64 days = minutes / 1440;
    qint64 rest = minutes % 1440;
    // Division rounds toward zero, so a moment before 1970 leaves a negative rest. Minute -1
    // becomes day -1 with rest 1439, which is 1969-12-31 23:59.
    if (rest < 0) {
        rest += 1440;
        --days;
    }
    DateTimeFields f;
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = int(rest / 60);
    f.minute = int(rest % 60);
    return f;
}

DateTimeFields fieldsOf(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute()};
}

// The first of the two keys that holds a non-empty string wins, the display text before the plain
// date. An empty result means neither did, which _fmtLunar() uses to move on to its next source.
QString lunarTextOf(const Json &map)
{
    for (const char *key : {"lunar_display", "lunar_date"}) {
        const Json &value = CR::member(map, key);
        if (value.is_string() && !value.get<std::string>().empty())
            return CR::asText(value);
    }
    return {};
}

} // namespace

double TimePopupRules::hold(double value, double low, double high)
{
    // The low limit is applied last and wins when the limits cross, as they do in tiny windows: a
    // height of 100 makes the upper limit h - 120 = -20, and the result is 4. std::clamp does not
    // allow crossed limits.
    return std::max(low, std::min(value, high));
}

DateTimeFields TimePopupRules::_adjust(const DateTimeFields &from, const QString &unit, int n)
{
    if (unit == QLatin1String("year") || unit == QLatin1String("month")) {
        int year = from.year;
        int month = from.month;
        if (unit == QLatin1String("year")) {
            year += n;
        } else {
            const int total = from.month - 1 + n;
            // Carries whole years, rounding down for negative totals. January less one month gives
            // total -1, so the year falls by (11 + 1) / 12 = 1 and the month becomes 12.
            year += total >= 0 ? total / 12 : -((11 - total) / 12);
            month = ((total % 12) + 12) % 12 + 1;
        }
        // The day counted on from the first of the month, so that it carries over.
        const DateTimeFields first{year, month, 1, from.hour, from.minute};
        // 31 January 2023 plus a month is 1 February plus 30 days, hence 3 March. A step forward
        // and one back therefore need not return to the same day: 3 March less a month is 3
        // February.
        return fromMinutes(minutesOf(first) + qint64(from.day - 1) * 1440);
    }
    // Any unit other than year, month and day counts as hours.
    const qint64 hours = unit == QLatin1String("day") ? qint64(n) * 24 : qint64(n);
    return fromMinutes(minutesOf(from) + hours * 60);
}

DateTimeFields TimePopupRules::parseSolarText(const QString &text, int currentYear)
{
    // Each separator cuts on its own and empty pieces are kept, so a piece's position decides its
    // meaning: year, month, day, hour, minute. Seconds, as a sixth piece, are ignored.
    const QStringList pieces = text.split(QRegularExpression(QStringLiteral("[-:\\s]")));
    const auto piece = [&](int index, int fallback) {
        if (index >= pieces.size())
            return fallback;
        bool ok = false;
        const int value = pieces.at(index).toInt(&ok);
        return ok ? value : fallback;
    };
    // A piece that is absent or no number takes its fallback. "2024-5" gives 2024-05-01 00:00, and
    // an empty text gives 1 January of the current year at 00:00.
    return {piece(0, currentYear), piece(1, 1), piece(2, 1), piece(3, 0),
            pieces.size() >= 5 ? piece(4, 0) : 0};
}

QString TimePopupRules::panelDateText(const DateTimeFields &f)
{
    // The year is left unpadded in this text, unlike in _fmtSolar(): year 5 reads "5-01-02 03:04"
    // here and "0005-01-02 03:04" there.
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(f.year) + QLatin1Char('-') + two(f.month) + QLatin1Char('-')
           + two(f.day) + QLatin1Char(' ') + two(f.hour) + QLatin1Char(':') + two(f.minute);
}

QString TimePopupRules::_fmtSolar(const DateTimeFields &f)
{
    const auto pad = [](int v, int width) {
        // The sign goes before the padded digits and takes none of their width, so year -5 becomes
        // "-0005".
        return v < 0 ? QLatin1Char('-') + QStringLiteral("%1").arg(-v, width, 10, QLatin1Char('0'))
                     : QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
    };
    return pad(f.year, 4) + QLatin1Char('-') + pad(f.month, 2) + QLatin1Char('-') + pad(f.day, 2)
           + QLatin1Char(' ') + pad(f.hour, 2) + QLatin1Char(':') + pad(f.minute, 2);
}

// Tries the sources in turn and ends with "-", so the result is never empty. With `preferLiunian`
// the text of "liunian_basic" comes first; without it that text still serves as the last resort,
// after the chart's own.
QString TimePopupRules::_fmtLunar(const Json *map, bool preferLiunian)
{
    if (!map)
        return QStringLiteral("-");
    const Json &liunianBasic = CR::member(*map, "liunian_basic");
    if (preferLiunian && liunianBasic.is_object()) {
        const QString text = lunarTextOf(liunianBasic);
        if (!text.isEmpty())
            return text;
    }
    const Json &basic = CR::member(*map, "basic");
    // The map itself is searched only when it has no "basic" object. A "basic" without a lunar
    // text leads on to the flow year, not back to the map.
    const QString own = lunarTextOf(basic.is_object() ? basic : *map);
    if (!own.isEmpty())
        return own;
    const QString flowYear = lunarTextOf(CR::asMap(liunianBasic));
    return flowYear.isEmpty() ? QStringLiteral("-") : flowYear;
}

std::optional<QPointF> TimePopupRules::iconPosition(QSizeF body, std::optional<QRectF> modeToggle)
{
    // A square body counts as portrait, here as in TimePopupHost::refresh().
    const bool landscape = body.width() > body.height();
    if (!modeToggle) {
        // In landscape the button is placed by the switch alone, so without one there is no
        // position, and the host keeps the one it had.
        if (landscape)
            return std::nullopt;
        return QPointF(body.width() - 50, 40);
    }
    if (landscape)
        return modeToggle->topLeft() - QPointF(iconSide + 4, 0);
    // In portrait the switch heads the rail beside the open page, whose top row holds controls
    // (the gender segments, 刷新): the button stands over the chart's corner above the switch.
    return QPointF(modeToggle->center().x() - iconSide / 2, modeToggle->top() - iconSide - iconGap);
}

TimePopupRules::Placement TimePopupRules::place(QSizeF window, QPointF icon, QPointF drag,
                                                bool landscape, bool liunian, double rightInset)
{
    const double w = window.width();
    const double h = window.height();
    const double widest = liunian ? liunianWidth : natalWidth;
    // The undragged top edge: just below the button, yet with 120 left beneath it where the window
    // allows. The drag is added to this held value, so a drag starts from where the panel is seen.
    const double anchor = hold(icon.y() + iconSide, 4, h - 120);
    const double top = hold(anchor + drag.y(), 4, h - 60);
    Placement placement;
    // Measured from the anchor and not from the dragged top, so that dragging does not resize the
    // panel. With a height of 800 and an anchor of 76, 716 would be free, and three quarters of
    // the window limit it to 600.
    placement.maxHeight = hold(h - anchor - 8, 120, 0.75 * h);
    double left = 0;
    double width = 0;
    if (landscape) {
        width = hold(0.85 * w, minWidth, widest);
        // In landscape the panel hangs from the right edge, so a drag to the right makes the inset
        // smaller. An inset of 20 dragged by 30 stops at 4.
        const double right = hold(rightInset - drag.x(), 4, w - 220);
        left = w - right - width;
    } else {
        width = std::min(0.85 * w, widest);
        // The panel opens to the left of the button. This place is held inside the window before
        // the drag is added, and the sum is held again.
        const double opened = hold(icon.x() - width, 4, w - width - 4);
        left = hold(opened + drag.x(), 4, w - width - 4);
        // Raised to the minimum only once the left edge is settled, so that the extra width grows
        // to the right.
        width = std::max(width, minWidth);
    }
    placement.panel = QRectF(left, top, width, placement.maxHeight);
    return placement;
}

// ---------------------------------------------------------------------------------------------
// Panel

namespace {

// The accessible name carries the unit, such as "加月", since the bare sign would read the same on
// every stepper.
QToolButton *signButton(const QString &sign, const QString &accessibleName, QWidget *parent)
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *button = new QToolButton(parent);
    button->setText(sign);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFixedSize(30, 32);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2;"
                                         " border-radius: 6px; font-size: 15px; color: %3; }")
                              .arg(css(theme.surface), css(theme.divider), css(theme.bodyLarge))
                          + AppTheme::focusRule(QStringLiteral("QToolButton"), theme));
    return button;
}

QIcon stopwatchIcon(const QColor &ink)
{
    // Twice the 20 by 20 icon size the host sets, so that the drawing has detail to spare on dense
    // screens.
    QPixmap pixmap(QSize(40, 40));
    // A new pixmap holds undefined pixels, so it has to be cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(20, 23), 13, 13);
    painter.drawLine(QPointF(16, 5), QPointF(24, 5));
    painter.drawLine(QPointF(20, 5), QPointF(20, 10));
    painter.drawLine(QPointF(31, 11), QPointF(33, 9));
    painter.drawLine(QPointF(20, 23), QPointF(20, 15));
    painter.drawLine(QPointF(20, 23), QPointF(25, 26));
    return QIcon(pixmap);
}

} // namespace

TimeAdjustPanel::TimeAdjustPanel(bool isLiunian, const QString &solarText, Clock &clock,
                                 QWidget *parent)
    : QWidget(parent)
    , m_isLiunian(isLiunian)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("TimeAdjustPanel"));
    const ThemeData &theme = AppTheme::currentTheme();
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    auto *outer = new QVBoxLayout(this);
    // Leaves one pixel free for the border that paintEvent() draws around the content.
    outer->setContentsMargins(1, 1, 1, 1);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(8);

    m_header = new QWidget(content);
    m_header->setObjectName(QStringLiteral("TimeAdjustHeader"));
    m_header->setCursor(Qt::SizeAllCursor);
    // Presses and moves on the header reach eventFilter(), which turns them into drags. The
    // buttons in it take their own left clicks and do not start one.
    m_header->installEventFilter(this);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(0, 0, 0, 6);
    headerColumn->setSpacing(2);
    auto *headerRow = new QHBoxLayout;
    headerColumn->addLayout(headerRow);
    headerRow->addWidget(PanelParts::textLabel(QStringLiteral("⠿"), theme.hint, 16, QFont::Normal, m_header));
    // The buttons share the solar line only: the lunar date below runs the panel's full width.
    // Tight gaps: at the panel's widest the date, 当前 and ✕ only just share the line.
    const auto dateItem = [&](const QString &label, QLabel *&value, QHBoxLayout *row) {
        row->setSpacing(4);
        row->addWidget(PanelParts::textLabel(label, theme.hint, 12, QFont::Normal, m_header));
        // Assigned through the reference, so these calls set m_solar and m_lunar. Both start
        // empty; showFields() and setLunarText() fill them.
        value = PanelParts::textLabel(QString(), theme.bodyLarge, 13, QFont::Medium, m_header);
        row->addWidget(value, 1);
    };
    auto *lunarRow = new QHBoxLayout;
    dateItem(QStringLiteral("阳历"), m_solar, headerRow);
    dateItem(QStringLiteral("农历"), m_lunar, lunarRow);
    // In a narrow window the dates fold rather than push the buttons out of the panel.
    m_solar->setWordWrap(true);
    m_lunar->setWordWrap(true);
    auto *now = new QToolButton(m_header);
    now->setText(QStringLiteral("当前"));
    now->setCursor(Qt::PointingHandCursor);
    now->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none;"
                                      " border-radius: 9px; padding: 2px 8px; }")
                           .arg(css(theme.primary), css(AppTheme::withAlpha(theme.primary, 0.12)))
                       + AppTheme::focusRule(QStringLiteral("QToolButton"), theme,
                                             QStringLiteral("0px 6px")));
    connect(now, &QToolButton::clicked, this, &TimeAdjustPanel::takeNow);
    headerRow->addWidget(now);
    auto *close = new QToolButton(m_header);
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    // The ring's clear frame is all the room the glyph needs beside it.
    close->setStyleSheet(QStringLiteral("QToolButton { padding: 2px 0px; }"));
    // The panel does not hide itself; closing is left to whoever set onClose.
    connect(close, &QToolButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
    headerRow->addWidget(close);
    headerColumn->addLayout(lunarRow);
    column->addWidget(m_header);
    auto *line = new QWidget(content);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(theme.divider)));
    column->addWidget(line);

    QList<std::tuple<QString, int, QString>> controls;
    if (m_isLiunian)
        controls.append({QStringLiteral("10年"), 10, QStringLiteral("year")});
    controls.append({QStringLiteral("年"), 1, QStringLiteral("year")});
    controls.append({QStringLiteral("月"), 1, QStringLiteral("month")});
    controls.append({QStringLiteral("日"), 1, QStringLiteral("day")});
    controls.append({QStringLiteral("时"), 1, QStringLiteral("hour")});
    // The first row takes the odd one: five controls split into 3 and 2, four into 2 and 2.
    const qsizetype firstRow = (controls.size() + 1) / 2;
    const int gap = parent && parent->window()->width() >= 400 ? 8 : 6;
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        // A row too wide for a narrow panel folds onto a second line rather than being cut.
        auto *row = new QWidget(content);
        auto *flow = new FlowLayout(row, gap, column->spacing());
        flow->setCentred(true);
        QStringList labels;
        const qsizetype from = rowIndex == 0 ? 0 : firstRow;
        const qsizetype to = rowIndex == 0 ? firstRow : controls.size();
        for (qsizetype i = from; i < to; ++i) {
            const auto &[label, step, unit] = controls.at(i);
            labels.append(label);
            auto *control = new QWidget(row);
            auto *parts = new QHBoxLayout(control);
            parts->setContentsMargins(0, 0, 0, 0);
            parts->setSpacing(2);
            QToolButton *minus = signButton(QStringLiteral("-"), QStringLiteral("减") + label, control);
            QToolButton *plus = signButton(QStringLiteral("+"), QStringLiteral("加") + label, control);
            // The clicks come after the constructor has ended and `controls` is gone, so the
            // handlers keep copies.
            const QString unitCopy = unit;
            const int stepCopy = step;
            connect(minus, &QToolButton::clicked, this, [this, unitCopy, stepCopy] { _adjust(unitCopy, -stepCopy); });
            connect(plus, &QToolButton::clicked, this, [this, unitCopy, stepCopy] { _adjust(unitCopy, stepCopy); });
            parts->addWidget(minus);
            parts->addWidget(PanelParts::textLabel(label, theme.hint, 11, QFont::Normal, control));
            parts->addWidget(plus);
            flow->addWidget(control);
            // The label is the key stepButton() looks up, so the labels have to differ: "10年" and
            // "年" share the unit but not the key.
            m_buttons.insert(label, {minus, plus});
        }
        column->addWidget(row);
        m_rows.append(labels);
    }
    m_scroll = new FittingScrollArea(content, this);
    outer->addWidget(m_scroll);

    m_lastSolarText = solarText;
    m_fields = TimePopupRules::parseSolarText(solarText, m_clock.now().date().year());
    showFields();
}

QToolButton *TimeAdjustPanel::stepButton(const QString &label, int sign) const
{
    const auto found = m_buttons.constFind(label);
    if (found == m_buttons.constEnd())
        return nullptr;
    return sign < 0 ? found->first : found->second;
}

// Compares with the last text received, not with the fields shown. The host passes the text on
// every refresh, also during a drag, and without this test an unchanged old text would undo steps
// the user has just made.
void TimeAdjustPanel::setSolarText(const QString &solarText)
{
    if (solarText == m_lastSolarText)
        return;
    m_lastSolarText = solarText;
    m_fields = TimePopupRules::parseSolarText(solarText, m_clock.now().date().year());
    showFields();
}

void TimeAdjustPanel::setLunarText(const QString &lunarText)
{
    m_lunar->setText(lunarText);
}

// fitHeight() measures the content at the current width, so the width has to be set before this
// call, as the host does.
void TimeAdjustPanel::setMaxHeight(double maxHeight)
{
    m_maxHeight = maxHeight;
    // Past this the content scrolls rather than stretching the area out of the panel.
    const QMargins outer = layout()->contentsMargins();
    m_scroll->setMaximumHeight(std::max(0, int(maxHeight) - outer.top() - outer.bottom()));
    fitHeight();
}

void TimeAdjustPanel::fitHeight()
{
    // As tall as the content at the panel's width, so that it scrolls only in a short window.
    // The content's height changes after the panel is built (the styles of its buttons apply
    // when it is first shown, a long lunar date folds), and its layout request brings that here.
    const QMargins outer = layout()->contentsMargins();
    const int content = m_scroll->heightFor(width() - outer.left() - outer.right()) + outer.top() + outer.bottom();
    // Content 300 high under a limit of 600 gives a panel of 300; content 700 high gives 600 and
    // scrolls.
    setFixedHeight(int(std::min(m_maxHeight, double(content))));
}

bool TimeAdjustPanel::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

QString TimeAdjustPanel::solarLine() const
{
    return m_solar->text();
}

QString TimeAdjustPanel::lunarLine() const
{
    return m_lunar->text();
}

void TimeAdjustPanel::showFields()
{
    m_solar->setText(TimePopupRules::panelDateText(m_fields));
}

// Replaces all fields with the clock's moment and reports them like a step. m_lastSolarText stays
// as it was, so a refresh with the text from before does not bring the old date back.
void TimeAdjustPanel::takeNow()
{
    const QDateTime now = m_clock.now();
    m_fields = fieldsOf(now);
    showFields();
    if (onChanged)
        onChanged(m_fields);
}

// The presence of a reason switches the steppers off, even if its text is empty. 当前 is not in
// m_buttons and stays usable.
void TimeAdjustPanel::setStepsOff(const std::optional<QString> &reason)
{
    for (const auto &[minus, plus] : std::as_const(m_buttons)) {
        for (QToolButton *button : {minus, plus}) {
            button->setEnabled(!reason);
            button->setToolTip(reason.value_or(QString()));
            button->setAccessibleDescription(reason.value_or(QString()));
        }
    }
}

// A refused step leaves the fields alone and reports nothing. Each limit is checked only in the
// direction of the step, so a date already beyond one can still be stepped back toward the range.
void TimeAdjustPanel::_adjust(const QString &unit, int n)
{
    const DateTimeFields stepped = TimePopupRules::_adjust(m_fields, unit, n);
    // The years of the date sheet, refused the way its year stepper refuses them: a year before
    // 1 would reach the workspace as a date the backend and the form cannot take.
    if ((n > 0 && stepped.year > DateTimeSheetState::maxYear)
        || (n < 0 && stepped.year < DateTimeSheetState::minYear))
        return;
    m_fields = stepped;
    showFields();
    if (onChanged)
        onChanged(m_fields);
}

// Called on every refresh, so it acts only on a change. Focus moves only if it is outside the
// panel; the panel should be visible by then, which is why the host calls this after show().
void TimeAdjustPanel::setHoldsFocus(bool holds)
{
    if (holds == m_holdsFocus)
        return;
    m_holdsFocus = holds;
    if (holds && !isAncestorOf(QApplication::focusWidget()))
        if (QWidget *first = FocusTrap::firstStop(this))
            first->setFocus(Qt::OtherFocusReason);
}

// While focus is held, Tab and Shift+Tab go round inside the panel, and returning true tells Qt
// that the key was dealt with.
bool TimeAdjustPanel::focusNextPrevChild(bool next)
{
    if (!m_holdsFocus)
        return QWidget::focusNextPrevChild(next);
    FocusTrap::moveWithin(this, next);
    return true;
}

void TimeAdjustPanel::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the panel as its ✕ does.
    if (event->key() == Qt::Key_Escape && onClose) {
        // Accepted so that the key does not go on to the parent widgets. Nothing of the panel is
        // used after onClose(), which may drop it.
        event->accept();
        onClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TimeAdjustPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragFrom = static_cast<QMouseEvent *>(event)->globalPosition();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragFrom) {
            // Global positions, because the panel moves under the pointer and local ones would
            // shift with it.
            const QPointF at = static_cast<QMouseEvent *>(event)->globalPosition();
            const QPointF delta = at - *m_dragFrom;
            // Each move reports only the way since the last one. From (100, 100) over (110, 100)
            // to (115, 103) gives (10, 0) and (5, 3), which the host adds up in its offset.
            m_dragFrom = at;
            if (onDrag)
                onDrag(delta);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragFrom.reset();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TimeAdjustPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = AppTheme::currentTheme();
    QPainterPath path;
    // Moved in by half a pixel, so that the one pixel wide outline falls on whole pixels and is
    // not cut at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, theme.surface);
    painter.setPen(QPen(theme.divider, 1));
    painter.drawPath(path);
}

// ---------------------------------------------------------------------------------------------
// Host

TimePopupHost::TimePopupHost(QWidget *body, Hooks hooks, Clock &clock)
    : QObject(body)
    , m_body(body)
    , m_hooks(std::move(hooks))
    , m_clock(clock)
{
    // Two layers catch taps beside the panel. This one lies beneath the page's widgets and gets
    // only the taps they leave; the upper one, used in landscape, covers the page.
    m_below = new TapArea(body);
    m_below->setObjectName(QStringLiteral("TimePopupLowerLayer"));
    m_below->hide();
    connect(m_below, &TapArea::tapped, this, [this] { close(true); });
    m_above = new TapArea(body);
    m_above->setObjectName(QStringLiteral("TimePopupUpperLayer"));
    m_above->hide();
    connect(m_above, &TapArea::tapped, this, [this] { close(false); });

    m_button = new QToolButton(body);
    m_button->setObjectName(QStringLiteral("TimeIconButton"));
    // The stopwatch is drawn: desktop fonts often lack the ⏱ glyph.
    m_button->setText(QStringLiteral("⏱"));
    m_button->setIconSize(QSize(20, 20));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setAccessibleName(QStringLiteral("时间调整"));
    m_button->setToolTip(QStringLiteral("时间调整"));
    m_button->setFixedSize(int(TimePopupRules::iconSide), int(TimePopupRules::iconSide));
    m_button->setCursor(Qt::PointingHandCursor);
    restyleButton();
    ThemeFollower::follow(m_button, [this] { restyleButton(); });
    m_button->hide();
    // Checked while the panel is open, so that a screen reader tells open from closed.
    m_button->setCheckable(true);
    // The new state handed over is not used, since _toggleTimePopup() flips m_open itself; m_open
    // alone decides what the button shows.
    Checkable::bind(
        m_button, this, [this] { return m_open; }, [this](bool) { _toggleTimePopup(); });
}

// The ink is part of the drawn icon, so a theme change needs a new icon as well as a new style
// sheet.
void TimePopupHost::restyleButton()
{
    const ThemeData &theme = AppTheme::currentTheme();
    m_button->setIcon(stopwatchIcon(theme.bodyLarge));
    m_button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2;"
                                           " border-radius: 8px; font-size: 15px; }"
                                           " QToolButton:checked { border-color: %3; }")
                                .arg(css(theme.surface), css(theme.divider), css(theme.primary))
                            + AppTheme::focusRule(QStringLiteral("QToolButton"), theme));
}

void TimePopupHost::_toggleTimePopup()
{
    m_open = !m_open;
    // A panel starts at its place by the button, not where the last one was dragged to.
    if (m_open)
        m_offset = QPointF();
    else
        dropPanel();
    refresh();
    _scheduleIconUpdate();
}

void TimePopupHost::close(bool replaceIcon)
{
    // The keyboard user goes back to the button that opened the panel.
    const bool focusInPanel = m_panel && m_panel->isAncestorOf(QApplication::focusWidget());
    m_open = false;
    dropPanel();
    if (focusInPanel && m_button->isVisible())
        m_button->setFocus(Qt::OtherFocusReason);
    refresh();
    if (replaceIcon)
        _scheduleIconUpdate();
}

void TimePopupHost::dropPanel()
{
    // Each opening starts a fresh panel; the old one may be the sender of the close.
    if (m_panel) {
        m_panel->hide();
        // Deleted later and not at once, since this can run inside a click handler of the panel
        // itself.
        m_panel->deleteLater();
    }
    // Cleared at once, so that the next refresh() builds a new panel instead of using the one
    // waiting for deletion.
    m_panel = nullptr;
}

// Puts the measuring off until control is back in the event loop, when pending layout work can
// have settled. Further calls before then are folded into the one already waiting.
void TimePopupHost::_scheduleIconUpdate()
{
    if (m_iconUpdateScheduled)
        return;
    m_iconUpdateScheduled = true;
    QPointer<TimePopupHost> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the update runs, so that a request made during it is scheduled and not
        // lost.
        self->m_iconUpdateScheduled = false;
        if (self->m_body && self->m_body->isVisible())
            self->_updateTimeIconPosition();
    });
}

void TimePopupHost::_updateTimeIconPosition()
{
    if (!m_body)
        return;
    QWidget *toggle = m_hooks.modeToggle ? m_hooks.modeToggle() : nullptr;
    std::optional<QRectF> toggleBox;
    // mapTo() needs m_body to be an ancestor of the switch. A hidden switch is treated like a
    // missing one.
    if (toggle && toggle->isVisible())
        toggleBox = QRectF(QPointF(toggle->mapTo(m_body, QPoint(0, 0))), QSizeF(toggle->size()));
    // Layout events re-place the button, so a missing switch waits for the next one rather
    // than for a retry every frame.
    const std::optional<QPointF> position = TimePopupRules::iconPosition(m_body->size(), toggleBox);
    // Without a new position the last one stays, so the button does not vanish while the switch is
    // away.
    if (!position)
        return;
    // Shifts of up to half a pixel on both axes are ignored, which spares a refresh that would
    // change nothing visible.
    if (m_iconPos && std::abs(m_iconPos->x() - position->x()) <= 0.5
        && std::abs(m_iconPos->y() - position->y()) <= 0.5)
        return;
    m_iconPos = position;
    refresh();
}

// Can be called at any time and as often as wanted. The order of the raise() calls sets the
// stacking: upper layer, then panel, then button, and last whatever the raiseTopEdge hook lifts.
void TimePopupHost::refresh()
{
    if (!m_body)
        return;
    // Until a first position is known neither button nor panel is shown, so m_iconPos may be read
    // below wherever `shown` holds.
    const bool shown = m_hooks.chartShown && m_hooks.chartShown() && m_iconPos;
    const QSizeF window = m_body->size();
    const bool landscape = window.width() > window.height();

    m_below->setVisible(m_open);
    if (m_open) {
        m_below->setGeometry(m_body->rect());
        m_below->lower();
    }
    // Only in landscape does a layer cover the page. In portrait the page's own widgets stay
    // usable beside the open panel.
    m_above->setVisible(m_open && landscape && shown);
    if (m_above->isVisible()) {
        m_above->setGeometry(m_body->rect());
        m_above->raise();
    }

    const bool popupShown = m_open && shown;
    if (popupShown) {
        const bool liunian = m_hooks.isLiunian && m_hooks.isLiunian();
        const QString solar = m_hooks.solarText ? m_hooks.solarText() : QString();
        // The two kinds have different rows and widths, so a panel of the other kind is replaced,
        // not changed.
        if (m_panel && m_panel->isLiunian() != liunian)
            dropPanel();
        if (!m_panel) {
            m_panel = new TimeAdjustPanel(liunian, solar, m_clock, m_body);
            // The handlers live in the panel, and the guarded pointer turns them into no-ops once
            // the host is gone.
            QPointer<TimePopupHost> self(this);
            m_panel->onChanged = [self](const DateTimeFields &fields) {
                if (self && self->m_hooks.onChanged)
                    self->m_hooks.onChanged(fields);
            };
            m_panel->onClose = [self] {
                if (self)
                    self->close(false);
            };
            m_panel->onDrag = [self](QPointF delta) {
                if (!self)
                    return;
                self->m_offset += delta;
                self->refresh();
            };
        }
        m_panel->setSolarText(solar);
        m_panel->setStepsOff(m_hooks.stepsOff ? m_hooks.stepsOff() : std::nullopt);
        m_panel->setLunarText(m_hooks.lunarText ? m_hooks.lunarText() : QStringLiteral("-"));
        const TimePopupRules::Placement placement =
            TimePopupRules::place(window, *m_iconPos, m_offset, landscape, liunian);
        // Width first, then height, then position: setMaxHeight() fits the height to the content
        // as it folds at this width.
        m_panel->setFixedWidth(int(placement.panel.width()));
        m_panel->setMaxHeight(placement.maxHeight);
        m_panel->move(placement.panel.topLeft().toPoint());
        m_panel->show();
        m_panel->raise();
        // Focus is held only while the upper layer covers the page; in portrait Tab can leave the
        // panel.
        m_panel->setHoldsFocus(m_above->isVisible());
    } else if (m_panel) {
        // Hidden but kept while the chart is away: m_open stays true, and the panel returns with
        // its fields when the chart does.
        m_panel->hide();
    }

    m_button->setChecked(m_open);
    m_button->setVisible(shown);
    if (shown) {
        m_button->move(m_iconPos->toPoint());
        m_button->raise();
    }
    // The upper layer was raised over everything in the body, so the hook gets its turn after all
    // the other raises.
    if (m_above->isVisible() && m_hooks.raiseTopEdge)
        m_hooks.raiseTopEdge();
}
