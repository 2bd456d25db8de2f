/*
 * Draws small line icons in a given colour. Each public function passes a painting routine to
 * drawn, which sets up canvas, scale and pen, runs the routine at once and returns the result as
 * an icon. Routines work in grid units, with y growing downwards, and set a brush only where a
 * shape is to be filled.
 */
#include "workspace/line_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace LineIcons {

namespace {

// Drawn on a 24-unit grid at twice the shown size, so that the lines stay sharp on dense
// screens.
QIcon drawn(const QColor &colour, const std::function<void(QPainter &)> &draw)
{
    constexpr int size = 48;
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    QPen pen(colour, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    draw(painter);
    // Painting ends before the pixmap is handed on, and the ratio is set only after it: set
    // earlier, it would scale the painter too, on top of scale(2, 2). 48 pixels at ratio 2 show as
    // 24.
    painter.end();
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

QIcon update(const QColor &colour)
{
    return drawn(colour, [&](QPainter &p) {
        // Arc angles are in sixteenths of a degree, counterclockwise from three o'clock. The
        // second arc and arrowhead are the first turned by half about (12, 12), so the tip (17, 3)
        // becomes (7, 21).
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({QPointF(17, 3), QPointF(20, 8.5), QPointF(14, 8.5)}));
        p.drawPolygon(QPolygonF({QPointF(7, 21), QPointF(4, 15.5), QPointF(10, 15.5)}));
    });
}

QIcon download(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
    });
}

QIcon arrowRight(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(14, 6), QPointF(20, 12), QPointF(14, 18)}));
    });
}

QIcon mail(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3.5, 6), QPointF(12, 13), QPointF(20.5, 6)}));
    });
}

QIcon group(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawEllipse(QPointF(9, 8), 3.5, 3.5);
        // Only the upper half of the ellipse is drawn, so its rectangle may reach y = 25 while the
        // line ends at 19.
        p.drawArc(QRectF(2.5, 13, 13, 12), 0, 180 * 16);
        p.drawEllipse(QPointF(17, 9), 2.8, 2.8);
        p.drawArc(QRectF(14, 14, 8, 9), 0, 180 * 16);
    });
}

QIcon shield(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(20, 6);
        path.cubicTo(20, 13, 17, 18, 12, 21);
        // Mirrors the right side about x = 12; closing the path then draws the edge from (4, 6) up
        // to (12, 3).
        path.cubicTo(7, 18, 4, 13, 4, 6);
        path.closeSubpath();
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
    });
}

QIcon android(const QColor &colour)
{
    return drawn(colour, [&](QPainter &p) {
        p.drawLine(QPointF(7, 4), QPointF(8.5, 6.5));
        p.drawLine(QPointF(17, 4), QPointF(15.5, 6.5));
        p.drawChord(QRectF(5, 6, 14, 12), 0, 180 * 16);
        p.drawRoundedRect(QRectF(5, 13, 14, 8), 1.5, 1.5);
        // Set this late so that head and body stay outlines and only the eyes are filled.
        p.setBrush(colour);
        p.drawEllipse(QPointF(9.5, 9.5), 0.8, 0.8);
        p.drawEllipse(QPointF(14.5, 9.5), 0.8, 0.8);
    });
}

QIcon computer(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20), QPointF(16, 20));
    });
}

QIcon deleteForever(const QColor &colour)
{
    return drawn(colour, [](QPainter &p) {
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3), QPointF(15, 3), QPointF(15, 6)}));
        // The can narrows from 12 units at the rim to 10 at the base.
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawLine(QPointF(9.5, 10.5), QPointF(14.5, 16.5));
        p.drawLine(QPointF(14.5, 10.5), QPointF(9.5, 16.5));
    });
}

} // namespace LineIcons
