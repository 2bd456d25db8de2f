#include "ui/focus_order.h"

#include <QList>
#include <QWidget>

namespace FocusOrder {

namespace {

bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) != 0;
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
    QList<QWidget *> stops;
    for (QWidget *widget = content->nextInFocusChain(); widget != content && content->isAncestorOf(widget);
         widget = widget->nextInFocusChain()) {
        if (isTabStop(widget))
            stops.append(widget);
    }
    for (QWidget *stop : std::as_const(stops)) {
        QWidget::setTabOrder(before, stop);
        before = stop;
    }
}

} // namespace FocusOrder
