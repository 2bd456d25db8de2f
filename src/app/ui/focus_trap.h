#pragma once

// Keeps Tab inside a panel that covers the rest of its window, the way a press beside it is
// kept from the controls under it.

class QWidget;

namespace FocusTrap {

// The first control inside `container` that Tab would stop at, in Qt's focus order; null when
// there is none.
QWidget *firstStop(QWidget *container);

// Moves the focus to the next (or previous) Tab stop inside `container`, going round at its
// ends, so that the focus never leaves it.
void moveWithin(QWidget *container, bool next);

} // namespace FocusTrap
