#pragma once

// Leaves the mouse wheel to the page under a drop-down or number box that the user is not editing.

class QWidget;

namespace WheelGuard {

// Qt lets a drop-down or a number box take the wheel, and the focus with it, whenever the pointer
// rests on it: a user rolling down a page that scrolls changes settings instead. After this
// `control` takes the wheel only while it has the keyboard focus; otherwise the wheel goes on to
// the page around it. A click or Tab still gives it the focus.
void install(QWidget *control);

} // namespace WheelGuard
