#include "ui/enter_presses_button.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRadioButton>

EnterPressesButton::EnterPressesButton(QObject *owner) : QObject(owner) {}

void EnterPressesButton::installOnApplication(QObject *owner)
{
    QCoreApplication::instance()->installEventFilter(new EnterPressesButton(owner));
}

bool EnterPressesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(watched);
    // A key a child ignored travels on to its parents: only the focused button itself counts.
    // Check boxes and radio buttons keep Qt's meaning of Enter (the dialog's default action).
    if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox *>(button)
        || qobject_cast<QRadioButton *>(button))
        return false;
    button->click();
    return true;
}
