#pragma once

#include <QObject>

// Makes Return and Enter press the focused push, tool or custom button, as Space does. Qt does
// this only for the buttons of a QDialog; the client's screens are plain widgets. Installed once
// on the application, so no button needs code of its own for it.
class EnterPressesButton : public QObject
{
    Q_OBJECT

public:
    // Installs a filter owned by `owner`; it stops when the owner goes.
    static void installOnApplication(QObject *owner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EnterPressesButton(QObject *owner);
};
