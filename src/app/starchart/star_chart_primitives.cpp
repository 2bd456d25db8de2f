/*
 * Places texts, lines and rings from a screen angle in radians and a fraction of the chart radius,
 * and paints them with the given painter. Texts are fetched laid out from the shared cache, then
 * drawn centred, turned or as cells; cells pass through one function that either draws them or
 * records their boxes. strokeCircle and strokeLine use whatever pen and brush the painter holds,
 * normally those of setStroke. rl, drawDashedCircle and upright texts leave their own pen behind,
 * so setStroke has to be called again after them.
 */
#include "starchart/star_chart_primitives.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace StarChart;

StarChartCanvas::StarChartCanvas(QPainter &rc, const ChartGeometry &g, StarChartTextCache &cache,
                                 double textScale, TurnedTextCache *turned)
    : m_rc(rc)
    , m_g(g)
    , m_cache(cache)
    , m_textScale(textScale)
    , m_turned(turned)
{
    m_stroke.setCapStyle(Qt::FlatCap);
}

// Splits by code point, so a surrogate pair stays one entry: a text of one pair and one ordinary
// character has size 3 and gives 2 entries. A surrogate without its partner becomes an entry of
// its own, and the bound on i + 1 keeps the look-ahead inside the text.
QStringList StarChartCanvas::characters(const QString &text)
{
    QStringList list;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate()
            ? 2
            : 1;
        list.append(text.mid(i, length));
        i += length;
    }
    return list;
}

const LaidOutText &StarChartCanvas::_tp(const QString &text, const QColor &colour, double size,
                                        Weight weight)
{
    return m_cache.get(text, colour, size, weight, m_textScale);
}

void StarChartCanvas::drawCentred(const LaidOutText &text, QPointF centre)
{
    text.draw(m_rc, centre - QPointF(text.width() / 2, text.height() / 2));
}

void StarChartCanvas::rh(double angle, double radius, const QString &text, double size,
                         Weight weight, const QColor &colour)
{
    drawCentred(_tp(text, colour, size, weight), m_g.point(radius, angle));
}

void StarChartCanvas::rt(double angle, double radius, const QString &text, double size,
                         Weight weight, const QColor &colour)
{
    const LaidOutText &laid = _tp(text, colour, size, weight);
    m_rc.save();
    m_rc.translate(m_g.point(radius, angle));
    // At -pi/2, 12 o'clock, the turn is 0 and the text stands upright; at 0 it is turned a quarter
    // clockwise.
    m_rc.rotate(degrees(angle) + 90.0);
    // The origin now lies on the target point, so half the box in each direction centres the text
    // there.
    const QPointF topLeft(-laid.width() / 2, -laid.height() / 2);
    if (m_turned)
        m_turned->draw(m_rc, laid, topLeft);
    else
        laid.draw(m_rc, topLeft);
    m_rc.restore();
}

void StarChartCanvas::rr(double angle, double radius, const QString &text, double size,
                         Weight weight, const QColor &colour)
{
    const QStringList chars = characters(text);
    const qsizetype n = chars.size();
    // An empty text must leave here, before the division by n.
    if (n == 0)
        return;
    // Three characters are 7.33° apart and sit at -7.33°, 0° and +7.33° from the angle.
    const double step = radians(22.0) / double(n);
    for (qsizetype k = 0; k < n; ++k)
        rh(angle + (double(k) - double(n - 1) / 2) * step, radius, chars[k], size, weight, colour);
}

void StarChartCanvas::radialStack(double angle, double radius, const QString &text, double size,
                                  Weight weight, const QColor &colour)
{
    const QStringList chars = characters(text);
    const qsizetype n = chars.size();
    // The step is in pixels and starts from the same rounded size the cache gives the font, so
    // spacing and glyphs scale together: size 18 at scale 1 gives 20.7.
    const double step = double(std::lround(size * m_textScale)) * 1.15;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (qsizetype k = 0; k < n; ++k) {
        const double distance = radius * m_g.R - double(n - 1) * step / 2 + double(k) * step;
        // Distance grows with k, so the characters are taken from the end: of three, k = 0 puts
        // the last one a step inside the radius.
        const LaidOutText &laid = _tp(chars[n - 1 - k], colour, size, weight);
        drawCentred(laid, QPointF(m_g.cx + distance * c, m_g.cy + distance * s));
    }
}

void StarChartCanvas::rl(double innerRadius, double outerRadius, double angle,
                         const QColor &colour, double strokeWidth)
{
    QPen pen(colour, strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    m_rc.setPen(pen);
    m_rc.drawLine(m_g.point(innerRadius, angle), m_g.point(outerRadius, angle));
}

void StarChartCanvas::drawDashedCircle(double radius, const QColor &colour, double strokeWidth)
{
    const double r = radius * m_g.R;
    // Also keeps the division below from meeting zero.
    if (r <= 0)
        return;
    const double d = 4.0 / r;
    // A 4-pixel arc strays from its chord by 2/r pixels squared, under a hundredth of a pixel
    // on every circle of the chart, and chords stroke at half the cost of arcs.
    QPainterPath dashes;
    for (int k = 0;; ++k) {
        // Computed from k, not summed up, so rounding errors do not build up around the circle.
        const double start = k * 2 * d;
        if (start >= 2 * pi)
            break;
        // The last dash is cut at the full turn so it cannot run over the first. With r = 200, d
        // is 0.02 and dashes start every 0.04; number 157 starts at 6.28 and keeps only about
        // 0.003.
        const double end = start + std::min(d, 2 * pi - start);
        dashes.moveTo(m_g.cx + r * std::cos(start), m_g.cy + r * std::sin(start));
        dashes.lineTo(m_g.cx + r * std::cos(end), m_g.cy + r * std::sin(end));
    }
    QPen pen(colour, strokeWidth);
    pen.setCapStyle(Qt::FlatCap);
    m_rc.setPen(pen);
    m_rc.setBrush(Qt::NoBrush);
    m_rc.drawPath(dashes);
}

void StarChartCanvas::_cellL(const QString &text, double x, double, double y,
                             const QColor &colour, double sz, Weight w)
{
    drawCell(_tp(text, colour, sz, w), QPointF(x, y));
}

void StarChartCanvas::_cellR(const QString &text, double x, double width, double y,
                             const QColor &colour, double sz, Weight w)
{
    const LaidOutText &laid = _tp(text, colour, sz, w);
    // A text 40 wide in a cell from 100 to 160 starts at 120; one wider than the cell sticks out
    // on the left.
    drawCell(laid, QPointF(x + width - laid.width(), y));
}

void StarChartCanvas::drawCell(const LaidOutText &laid, QPointF topLeft)
{
    if (m_measured)
        m_measured->append(QRectF(topLeft, QSizeF(laid.width(), laid.height())));
    else
        laid.draw(m_rc, topLeft);
}

// Only drawCell looks at m_measured, so other drawing methods called inside `draw` still paint.
// The pointer is reset before returning because it refers to a local list.
QList<QRectF> StarChartCanvas::measureCells(const std::function<void()> &draw)
{
    QList<QRectF> cells;
    m_measured = &cells;
    draw();
    m_measured = nullptr;
    return cells;
}

int StarChartCanvas::_rh()
{
    return int(std::lround(19 * 1.1));
}

// n names leave n + 1 equal gaps in the sector, and the size is capped at 17. At 200 pixels from
// the centre, 5 names are 17.45 pixels apart and get 17; 6 names are 14.96 apart and get 14.96.
double StarChartCanvas::_calcShenshaFs(double radius, int n) const
{
    const double step = radians(30.0) / double(n + 1);
    const double glyph = 17.0 / (radius * m_g.R);
    if (step < glyph)
        return step * radius * m_g.R;
    return 17.0;
}

void StarChartCanvas::setStroke(const QColor &colour, double width)
{
    m_stroke.setColor(colour);
    m_stroke.setWidthF(width);
    // The painter keeps its own copy of the pen, so a change to m_stroke counts only once it is
    // set again.
    m_rc.setPen(m_stroke);
    m_rc.setBrush(Qt::NoBrush);
}

void StarChartCanvas::strokeCircle(double radius)
{
    const double r = radius * m_g.R;
    m_rc.drawEllipse(QPointF(m_g.cx, m_g.cy), r, r);
}

void StarChartCanvas::strokeLine(QPointF from, QPointF to)
{
    m_rc.drawLine(from, to);
}

QPainterPath StarChartCanvas::annularSector(double inner, double outer, double start,
                                            double sweep) const
{
    const auto box = [this](double fraction) {
        const double r = fraction * m_g.R;
        return QRectF(m_g.cx - r, m_g.cy - r, 2 * r, 2 * r);
    };
    QPainterPath path;
    // QPainterPath counts angles in degrees, counterclockwise, hence the minus signs. A start of 0
    // and a sweep of pi/2 run the outer arc from 3 to 6 o'clock.
    path.arcMoveTo(box(outer), -degrees(start));
    path.arcTo(box(outer), -degrees(start), -degrees(sweep));
    // Runs back along the inner circle with the opposite sweep; arcTo adds the line joining the
    // two arcs, and closing the path adds the other.
    path.arcTo(box(inner), -degrees(start + sweep), degrees(sweep));
    path.closeSubpath();
    return path;
}
