#pragma once

// Keeps a rebuilt part of a screen where it stands in the Tab order, and the keyboard on the
// control it was on.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace FocusOrder {

// Qt puts the controls of a widget added to a window at the end of the window's Tab order, so
// a part rebuilt after a late answer would be reached last. This moves the Tab stops of
// `content`, a widget just added inside `owner`, to where `owner` stands: after the last stop
// before it.
void placeWithOwner(QWidget *owner, QWidget *content);

// Where the keyboard is inside a part of a screen that is about to be rebuilt. A rebuild
// replaces the part's controls, and Qt sends the keyboard on to whatever follows a control that
// goes; `restore` puts it on the same control in the rebuilt part instead.
class Spot
{
public:
    // The control of `part`'s window that has the keyboard, when it lies inside `part`.
    static Spot inside(QWidget *part);

    // The control itself when `part` kept it; else the new control of the same kind and label
    // (the same one of several alike, counted in Tab order), else the one at the same place in
    // the Tab order; the next enabled one after it when that one is disabled. False unless the
    // keyboard is back on the control or one like it (a progress ring may stand in their place,
    // or the control be off while its request runs).
    bool restore(QWidget *part) const;

private:
    struct Identity
    {
        QByteArray kind;
        QString name;
        QString label;

        bool operator==(const Identity &) const = default;
    };
    static Identity identityOf(const QWidget *widget);

    QPointer<QWidget> m_control;
    Identity m_identity;
    int m_alike = -1; // which of the controls alike it is
    int m_stop = -1;  // its place among the part's Tab stops
};

} // namespace FocusOrder
