#include "ui/wheel_guard.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

class UnfocusedWheelFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel || static_cast<QWidget *>(watched)->hasFocus())
            return false;
        // Refused and unhandled: Qt hands a refused wheel on to the parent, up to the scroll area.
        event->ignore();
        return true;
    }
};

} // namespace

namespace WheelGuard {

void install(QWidget *control)
{
    // Without the wheel in its policy a control under the pointer is not focused by the wheel,
    // which would let the next notch through.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new UnfocusedWheelFilter(control));
}

} // namespace WheelGuard
