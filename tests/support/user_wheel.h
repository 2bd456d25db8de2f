#pragma once

// The mouse wheel as a user's mouse rolls it: a spontaneous event at a point of a window, which
// Qt gives to the widget under the pointer and hands on to its parents while they refuse it.

#include <QApplication>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <cstdlib>

namespace UserWheel {

// One notch per step; negative `notches` roll towards the user (down the page).
inline void rollAt(QWidget *window, QPoint inWindow, int notches)
{
    const int step = notches < 0 ? -120 : 120;
    for (int notch = 0; notch < std::abs(notches); ++notch) {
        QWheelEvent wheel(inWindow, window->mapToGlobal(inWindow), QPoint(), QPoint(0, step),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // As Qt Test sends a key: sendEvent() would mark the event as the program's own.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(window->windowHandle(), &wheel);
    }
}

// The pointer at the centre of `over`, resting there while the page under it moves.
inline void rollOver(QWidget *over, int notches)
{
    rollAt(over->window(), over->mapTo(over->window(), over->rect().center()), notches);
}

} // namespace UserWheel
