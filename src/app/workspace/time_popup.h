#pragma once

// The time popup: a clock button beside the 本命/流年 switch opens a draggable panel that steps
// the birth (or flow-year) date-time back and forth; every step recalculates the chart silently.

#include "utils/json.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class Clock;
class FittingScrollArea;
class QLabel;
class QToolButton;
class TapArea;

struct DateTimeFields
{
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;

    bool operator==(const DateTimeFields &) const = default;
};

namespace TimePopupRules {

static constexpr double iconSide = 38;
// Between the button and the switch below it in portrait.
static constexpr double iconGap = 12;
static constexpr double natalWidth = 280;
static constexpr double liunianWidth = 300;
static constexpr double minWidth = 220;

// `value` held within `low` and `high`; when the bounds are inverted (a window smaller than the
// panel) the lower one wins instead of failing.
double hold(double value, double low, double high);

// One step of the panel, on the birthplace's clock: years and months carry a day that does not
// exist into the next month (31 January + 1 month is 3 March); a day keeps the clock time and an
// hour is one on the clock. Daylight saving is the service's to apply, never this computer's.
DateTimeFields _adjust(const DateTimeFields &from, const QString &unit, int n);

// The five values of a date-time text split at "-", ":" and white space; a missing piece or
// one that is no integer gives `currentYear`, 1, 1, 0, 0.
DateTimeFields parseSolarText(const QString &text, int currentYear);
// The panel's own line: the year without leading zeros, the rest two digits.
QString panelDateText(const DateTimeFields &fields);
// The workspace's text: the year with at least four digits.
QString _fmtSolar(const DateTimeFields &fields);
// The lunar date text of a chart map, "-" when there is none.
QString _fmtLunar(const Json *map, bool preferLiunian = false);

// The clock button's top-left corner in the body: in landscape 42 left of the switch, level
// with it; in portrait centred above it; in portrait without a switch 50 in from the right and
// 40 down; none in landscape without one.
std::optional<QPointF> iconPosition(QSizeF body, std::optional<QRectF> modeToggle);

struct Placement
{
    QRectF panel; // left, top and width; the height is the most the panel may take
    double maxHeight = 0;
};
// Where the popup goes for the window size, the button at `icon` and the user's drag.
Placement place(QSizeF window, QPointF icon, QPointF drag, bool landscape, bool liunian,
                double rightInset = 0);

} // namespace TimePopupRules

// The floating panel.
class TimeAdjustPanel : public QWidget
{
    Q_OBJECT

public:
    using OnChanged = std::function<void(const DateTimeFields &)>;

    TimeAdjustPanel(bool isLiunian, const QString &solarText, Clock &clock, QWidget *parent);

    // Takes the five values from the text when it differs from the one last read.
    void setSolarText(const QString &solarText);
    void setLunarText(const QString &lunarText);
    void setMaxHeight(double maxHeight);
    // Turns the step buttons off, each telling `reason`, or back on with none; 当前 stays.
    void setStepsOff(const std::optional<QString> &reason);
    bool isLiunian() const { return m_isLiunian; }
    const DateTimeFields &fields() const { return m_fields; }
    QString solarLine() const;
    QString lunarLine() const;
    // The labels of the controls, row by row.
    QList<QStringList> controlRows() const { return m_rows; }
    // The "-" (sign -1) or "+" button of a control.
    QToolButton *stepButton(const QString &label, int sign) const;
    QWidget *header() const { return m_header; }

    OnChanged onChanged;
    std::function<void()> onClose;
    std::function<void(QPointF)> onDrag;

    void _adjust(const QString &unit, int n);

    // While the panel covers the rest of the window (the wide layout, where a press beside it
    // only closes it), Tab stays inside it; turned on, the focus moves in.
    void setHoldsFocus(bool holds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitHeight();
    void showFields();
    void takeNow();

    bool m_isLiunian;
    Clock &m_clock;
    QString m_lastSolarText;
    DateTimeFields m_fields;
    QWidget *m_header;
    QLabel *m_solar;
    QLabel *m_lunar;
    FittingScrollArea *m_scroll;
    double m_maxHeight = QWIDGETSIZE_MAX;
    QList<QStringList> m_rows;
    QHash<QString, QPair<QToolButton *, QToolButton *>> m_buttons;
    std::optional<QPointF> m_dragFrom;
    bool m_holdsFocus = false;
};

// The clock button, the panel and the two closing layers, placed over a body widget.
class TimePopupHost : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<bool()> isLiunian;
        std::function<QString()> solarText;
        std::function<QString()> lunarText;
        // Whether the button and the popup are shown at all (a chart is on screen).
        std::function<bool()> chartShown;
        // The 本命/流年 switch, or null while it is not on screen.
        std::function<QWidget *()> modeToggle;
        std::function<void(const DateTimeFields &)> onChanged;
        // Why the steps are off just now; none while they work.
        std::function<std::optional<QString>()> stepsOff;
        // Puts the buttons of the top edge back above the landscape closing layer.
        std::function<void()> raiseTopEdge;
    };

    TimePopupHost(QWidget *body, Hooks hooks, Clock &clock);

    QToolButton *button() const { return m_button; }
    TimeAdjustPanel *panel() const { return m_panel; }
    bool isOpen() const { return m_open; }
    std::optional<QPointF> iconPos() const { return m_iconPos; }
    QPointF popupOffset() const { return m_offset; }
    TapArea *lowerLayer() const { return m_below; }
    TapArea *upperLayer() const { return m_above; }

    void _toggleTimePopup();
    // Re-places the button after the next frame; at most one is pending.
    void _scheduleIconUpdate();
    void _updateTimeIconPosition();
    // Shows, hides and places the parts from the state.
    void refresh();

private:
    // The button's face in the colours of the theme in force.
    void restyleButton();
    void close(bool replaceIcon);
    void dropPanel();

    QPointer<QWidget> m_body;
    Hooks m_hooks;
    Clock &m_clock;
    QToolButton *m_button;
    TapArea *m_below;
    TapArea *m_above;
    QPointer<TimeAdjustPanel> m_panel;
    bool m_open = false;
    QPointF m_offset;
    std::optional<QPointF> m_iconPos;
    bool m_iconUpdateScheduled = false;
};
