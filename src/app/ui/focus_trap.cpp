#include "ui/focus_trap.h"

#include <QList>
#include <QWidget>

namespace {

bool isStop(QWidget *widget, QWidget *container)
{
    return widget->isVisibleTo(container) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// Bounds a walk along the focus chain, which is circular only when every widget in it is
// well linked.
constexpr int chainWalkLimit = 500;

} // namespace

namespace FocusTrap {

QWidget *firstStop(QWidget *container)
{
    QWidget *candidate = container->nextInFocusChain();
    for (int guard = 0; candidate && candidate != container && guard < chainWalkLimit; ++guard) {
        if (container->isAncestorOf(candidate) && isStop(candidate, container))
            return candidate;
        candidate = candidate->nextInFocusChain();
    }
    return nullptr;
}

void moveWithin(QWidget *container, bool next)
{
    QList<QWidget *> stops;
    for (QWidget *child : container->findChildren<QWidget *>()) {
        if (isStop(child, container))
            stops.append(child);
    }
    if (stops.isEmpty())
        return;
    // Walk Qt's own focus order, but only over the container's widgets.
    QWidget *current = container->focusWidget();
    QWidget *candidate = current ? current : stops.first();
    for (int guard = 0; guard < chainWalkLimit; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            break;
        if (stops.contains(candidate)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    stops.first()->setFocus(Qt::TabFocusReason);
}

} // namespace FocusTrap
