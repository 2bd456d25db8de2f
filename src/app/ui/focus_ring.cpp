#include "ui/focus_ring.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

void FocusRing::paint(QPainter &painter, const QWidget &control, const QRectF &box, double radius,
                      const QColor &colour)
{
    if (!control.hasFocus())
        return;
    constexpr double width = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    // On the pixel grid, so that the straight sides are two whole pixels and not three faint ones.
    const double inset = width / 2;
    const double corner = std::max(0.0, radius - inset);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), corner, corner);
    painter.restore();
}
