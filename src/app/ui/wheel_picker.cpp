/*
 * Keeps a wheel of entries as two values: the chosen index and a scroll offset in pixels, which
 * painting follows. setCurrentIndex() brings both into line and reports no choice; settleOn() goes
 * through it and emits settled() if the index changed. Mouse wheel, keys and screen readers move
 * the wheel through settleOn(). A drag moves the offset alone, and the index follows on release,
 * while a press that never became a drag emits tapped() and leaves the move to the receiver.
 */
#include "ui/wheel_picker.h"

#include "theme/app_theme.h"
#include "ui/focus_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

// Screen readers hear the wheel as a spin box whose value is the entry it stands on; a reader
// takes a spin box's value through the value interface, the text of the entry along with it.
class WheelAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit WheelAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::SpinBox)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the value interface lies at another address than
        // the object, and a void pointer would lose that.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return wheel()->currentText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return wheel()->valueAt(wheel()->currentIndex()); }
    void setCurrentValue(const QVariant &value) override
    {
        // Goes through settleOn(), so a value set by a screen reader is reported like a choice of
        // the user. A value that no entry has leaves the wheel where it is.
        const int wanted = value.toInt();
        for (int index = 0; index < wheel()->items().size(); ++index)
            if (wheel()->valueAt(index) == wanted)
                wheel()->settleOn(index);
    }
    // The range is read from the last and first entries, which fits entries in ascending order. An
    // empty wheel gives 0 for both.
    QVariant maximumValue() const override { return wheel()->valueAt(int(wheel()->items().size()) - 1); }
    QVariant minimumValue() const override { return wheel()->valueAt(0); }
    QVariant minimumStepSize() const override { return 1; }

private:
    WheelPicker *wheel() const { return static_cast<WheelPicker *>(widget()); }
};

// Qt asks the factory by class name; null tells it to look elsewhere for an interface.
QAccessibleInterface *wheelAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("WheelPicker") && object && object->isWidgetType())
        return new WheelAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

WheelPicker::WheelPicker(QWidget *parent)
    : QWidget(parent)
{
    // A function static runs its initialiser once, so the factory is installed with the first
    // wheel and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(wheelAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
}

void WheelPicker::setItems(const QStringList &items)
{
    m_items = items;
    // The index is kept where the new list allows: index 30 with 28 entries becomes 27. No signal
    // tells of that change.
    setCurrentIndex(m_index);
}

void WheelPicker::setCurrentIndex(int index)
{
    m_index = clampIndex(index);
    m_offset = m_index * double(itemHeight);
    // Forgetting the press ends a drag under way, so further moves of that press cannot pull the
    // wheel off the index set here.
    m_pressAt.reset();
    m_dragging = false;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, valueAt(m_index));
        QAccessible::updateAccessibility(&change);
    }
}

QString WheelPicker::currentText() const
{
    // An empty wheel still has index 0, so the upper bound has to be checked as well.
    return m_index >= 0 && m_index < m_items.size() ? m_items.at(m_index) : QString();
}

int WheelPicker::valueAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        return 0;
    // Text such as "08" counts as the number 8; a word at index 2 gives 3.
    bool isNumber = false;
    const int number = m_items.at(index).toInt(&isNumber);
    return isNumber ? number : index + 1;
}

int WheelPicker::clampIndex(int index) const
{
    // Without the inner maximum an empty list would give an upper bound of -1, below the lower
    // one, which std::clamp does not allow.
    return std::clamp(index, 0, std::max(0, int(m_items.size()) - 1));
}

double WheelPicker::maxOffset() const
{
    return std::max(0, int(m_items.size()) - 1) * double(itemHeight);
}

std::optional<int> WheelPicker::indexAt(double y) const
{
    const double fromCentre = y - height() / 2.0;
    // Counts rows from the centre, where the current entry stands. At height 170 the centre is 85,
    // so y = 150 is 65 / 34 = 1.9 rows down, rounded to two entries further on.
    const int index = m_index + int(std::lround(fromCentre / itemHeight));
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return index;
}

QSize WheelPicker::sizeHint() const
{
    return QSize(56, itemHeight * visibleRows);
}

QSize WheelPicker::minimumSizeHint() const
{
    return QSize(36, itemHeight * 3);
}

void WheelPicker::settleOn(int index)
{
    const int previous = m_index;
    setCurrentIndex(index);
    // Compared after clamping, so a step beyond either end reports nothing.
    if (m_index != previous)
        Q_EMIT settled(m_index);
}

void WheelPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = AppTheme::currentTheme();
    const double centre = height() / 2.0;

    // The band of the chosen entry.
    const QRectF band(2, centre - itemHeight / 2.0, width() - 4, itemHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withAlpha(theme.primary, 0.08));
    painter.drawRoundedRect(band, 6, 6);
    FocusRing::paint(painter, *this, band, 6, theme.focusRing);

    // One spare row is drawn at each side so that entries cut by the edge appear. With offset 340
    // and centre 85 this gives 6 to 14. An empty list has last = -1 and the loop does not run.
    const int first = std::max(0, int(std::floor((m_offset - centre) / itemHeight)) - 1);
    const int last = std::min(int(m_items.size()) - 1,
                              int(std::ceil((m_offset + centre) / itemHeight)) + 1);
    for (int i = first; i <= last; ++i) {
        const double y = centre + i * itemHeight - m_offset;
        const double distance = std::abs(y - centre) / (itemHeight * visibleRows / 2.0);
        QFont font = this->font();
        // During a drag m_index is still the entry from before it, so none is highlighted until
        // release.
        const bool chosen = i == m_index && !m_dragging;
        font.setPixelSize(chosen ? 18 : 15);
        font.setBold(chosen);
        painter.setFont(font);
        QColor ink = chosen ? theme.primary : theme.bodyMedium;
        // Entries fade with distance: at height 170 one row away gives 0.4 and an opacity of 0.55,
        // two rows 0.35.
        if (!chosen)
            ink.setAlphaF(std::clamp(0.75 - 0.5 * distance, 0.15, 0.75));
        painter.setPen(ink);
        painter.drawText(QRectF(0, y - itemHeight / 2.0, width(), itemHeight), Qt::AlignCenter,
                         m_items.at(i));
    }
}

void WheelPicker::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->position();
    m_pressOffset = m_offset;
    m_dragging = false;
}

void WheelPicker::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const double moved = event->position().y() - m_pressAt->y();
    // The slop counts only until the drag begins; coming back near the press point later does not
    // make it a tap again.
    if (!m_dragging && std::abs(moved) < tapSlop)
        return;
    m_dragging = true;
    setCursor(Qt::ClosedHandCursor);
    // Pulling down lowers the offset and brings up earlier entries. From 340, a pull of 40 at
    // sensitivity 1 gives 300.
    m_offset = std::clamp(m_pressOffset - moved * m_sensitivity, 0.0, maxOffset());
    update();
}

void WheelPicker::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt || event->button() != Qt::LeftButton)
        return;
    const bool wasDrag = m_dragging;
    m_pressAt.reset();
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    if (wasDrag) {
        // Snaps to the nearest entry: 300 / 34 = 8.8 gives entry 9. If that is the old entry, the
        // offset still snaps back, without a signal.
        settleOn(int(std::lround(m_offset / itemHeight)));
        return;
    }
    if (const std::optional<int> index = indexAt(event->position().y()))
        Q_EMIT tapped(*index);
}

void WheelPicker::wheelEvent(QWheelEvent *event)
{
    // A notch is 120 units, and fine devices send less at a time, so the rest is carried over:
    // three events of 50 make one step and leave 30.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        settleOn(m_index - steps);
    // Accepted even at the ends or below a full notch, so the page around the wheel does not
    // scroll instead.
    event->accept();
}

void WheelPicker::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        settleOn(m_index - 1);
        return;
    case Qt::Key_Down:
        settleOn(m_index + 1);
        return;
    case Qt::Key_PageUp:
        settleOn(m_index - visibleRows);
        return;
    case Qt::Key_PageDown:
        settleOn(m_index + visibleRows);
        return;
    case Qt::Key_Home:
        settleOn(0);
        return;
    case Qt::Key_End:
        // Targets beyond the list are clamped, so this -1 for an empty list becomes 0.
        settleOn(int(m_items.size()) - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (!m_items.isEmpty())
            Q_EMIT tapped(m_index);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
