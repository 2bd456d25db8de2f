#pragma once

// The ring a painted control draws inside its edge while it has the keyboard focus, so that a
// keyboard user sees where Tab has brought them.

class QColor;
class QPainter;
class QRectF;
class QWidget;

namespace FocusRing {

// Draws the ring along the inside of `box`, its corners rounded by `radius`, when `control`
// has the focus; nothing otherwise.
void paint(QPainter &painter, const QWidget &control, const QRectF &box, double radius,
           const QColor &colour);

} // namespace FocusRing
