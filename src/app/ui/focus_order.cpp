/*
 * Works on Qt's focus chain, a ring through the widgets of a window, so the walks here stop when
 * they come back to their start. placeWithOwner threads new Tab stops in behind an earlier one. A
 * Spot is taken with inside before a rebuild and used with restore after it; both count through
 * shownStops, so that a place noted before can be compared with one found later.
 */
#include "ui/focus_order.h"

#include <QAbstractButton>
#include <QList>

namespace FocusOrder {

namespace {

bool isTabStop(const QWidget *widget)
{
    // Tests the bit, because StrongFocus and WheelFocus contain TabFocus too.
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// The Tab stops shown inside `part`, in Tab order; disabled ones too, since a control that waits
// for its request is still where the user was.
QList<QWidget *> shownStops(QWidget *part)
{
    QList<QWidget *> stops;
    for (QWidget *widget = part->nextInFocusChain(); widget != part; widget = widget->nextInFocusChain()) {
        if (part->isAncestorOf(widget) && isTabStop(widget) && widget->isVisible())
            stops.append(widget);
    }
    return stops;
}

} // namespace

void placeWithOwner(QWidget *owner, QWidget *content)
{
    QWidget *before = nullptr;
    for (QWidget *widget = owner->previousInFocusChain(); widget != owner; widget = widget->previousInFocusChain()) {
        if (!owner->isAncestorOf(widget) && isTabStop(widget)) {
            before = widget;
            break;
        }
    }
    if (!before)
        return;
    // Collected before any is moved, because setTabOrder relinks the chain this loop walks.
    QList<QWidget *> stops;
    for (QWidget *widget = content->nextInFocusChain(); widget != content && content->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if (isTabStop(widget))
            stops.append(widget);
    }
    // Each stop goes behind the one just moved: A and B after P end as P, A, B. Putting each
    // directly behind P would reverse them.
    for (QWidget *stop : std::as_const(stops)) {
        QWidget::setTabOrder(before, stop);
        before = stop;
    }
}

Spot::Identity Spot::identityOf(const QWidget *widget)
{
    // A control with neither an accessible name nor button text gets an empty label; several such
    // controls of one class and object name are told apart by their rank, m_alike.
    QString label = widget->accessibleName();
    if (label.isEmpty()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            label = button->text();
    }
    return {widget->metaObject()->className(), widget->objectName(), label};
}

Spot Spot::inside(QWidget *part)
{
    Spot spot;
    QWidget *control = part->window()->focusWidget();
    if (!control || !part->isAncestorOf(control))
        return spot;
    spot.m_control = control;
    spot.m_identity = identityOf(control);
    const QList<QWidget *> stops = shownStops(part);
    spot.m_stop = int(stops.indexOf(control));
    spot.m_alike = 0;
    for (QWidget *stop : stops) {
        if (stop == control)
            break;
        if (identityOf(stop) == spot.m_identity)
            ++spot.m_alike;
    }
    return spot;
}

bool Spot::restore(QWidget *part) const
{
    // m_stop is -1 when the focus was outside the part or on something that is not a shown Tab
    // stop; there is nothing to bring back then, which counts as success.
    if (m_stop < 0 || (m_control && part->window()->focusWidget() == m_control))
        return true;
    const QList<QWidget *> stops = shownStops(part);
    qsizetype at = m_control ? stops.indexOf(m_control) : -1;
    bool found = at >= 0;
    if (!found) {
        // If the control was the third of its kind (m_alike 2) and two remain, the last of them is
        // taken. Without a match the old place is clamped the same way; a part with no stops gives
        // -1, and the loop below finds nothing.
        QList<qsizetype> alike;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            if (identityOf(stops.at(i)) == m_identity)
                alike.append(i);
        }
        found = !alike.isEmpty();
        at = found ? alike.at(std::min<qsizetype>(m_alike, alike.size() - 1))
                   : std::min<qsizetype>(m_stop, stops.size() - 1);
    }
    // A disabled control (one whose request runs) cannot hold the keyboard: as Qt does, it goes
    // on to the next one, and the control counts as not shown yet.
    for (qsizetype i = std::max<qsizetype>(at, 0); i < stops.size(); ++i) {
        if (stops.at(i)->isEnabled()) {
            stops.at(i)->setFocus(Qt::OtherFocusReason);
            return found && i == at;
        }
    }
    return false;
}

} // namespace FocusOrder
