#pragma once

// The star chart's drawing primitives: texts and lines placed by screen angle and radius fraction on the layer being drawn.

#include "starchart/star_chart_geometry.h"
#include "starchart/star_chart_text_cache.h"

#include <QPainterPath>
#include <QPen>

#include <functional>
#include <optional>

class QPainter;

class StarChartCanvas
{
public:
    using Weight = std::optional<int>;

    // `turned`, when given, keeps turned texts as pictures across paints.
    StarChartCanvas(QPainter &rc, const ChartGeometry &g, StarChartTextCache &cache,
                    double textScale, TurnedTextCache *turned = nullptr);

    QPainter &rc() { return m_rc; }
    const ChartGeometry &geometry() const { return m_g; }

    // The laid-out text for (text, colour, size, weight), from the shared cache.
    const LaidOutText &_tp(const QString &text, const QColor &colour, double size, Weight weight);

    // Upright, centred on the point at (radius, angle).
    void rh(double angle, double radius, const QString &text, double size, Weight weight,
            const QColor &colour);
    // Centred on that point and turned by angle + 90°, its top away from the centre.
    void rt(double angle, double radius, const QString &text, double size, Weight weight,
            const QColor &colour);
    // The characters upright, 22°/n apart along the circle, centred on the angle.
    void rr(double angle, double radius, const QString &text, double size, Weight weight,
            const QColor &colour);
    // The characters upright along the ray, centred on the radius, the first outermost.
    void radialStack(double angle, double radius, const QString &text, double size, Weight weight,
                     const QColor &colour);
    void rl(double innerRadius, double outerRadius, double angle, const QColor &colour,
            double strokeWidth);
    // 4-pixel dashes with 4-pixel gaps, clockwise from 3 o'clock.
    void drawDashedCircle(double radius, const QColor &colour, double strokeWidth);
    // Top-left at (x, y); the width is not used.
    void _cellL(const QString &text, double x, double width, double y, const QColor &colour,
                double sz = 18, Weight w = std::nullopt);
    // Right-aligned in the cell from x to x + width, its top at y.
    void _cellR(const QString &text, double x, double width, double y, const QColor &colour,
                double sz = 18, Weight w = std::nullopt);
    // Row height of the corner text blocks.
    static int _rh();
    // The boxes of the cells `draw` lays out with _cellL and _cellR; nothing is drawn.
    QList<QRectF> measureCells(const std::function<void()> &draw);
    // Font size for n shensha names side by side in one 30° sector at that radius.
    double _calcShenshaFs(double radius, int n) const;

    // The shared stroke paint of the frame and the base layer.
    void setStroke(const QColor &colour, double width);
    void strokeCircle(double radius);
    void strokeLine(QPointF from, QPointF to);

    void drawCentred(const LaidOutText &text, QPointF centre);

    // The ring between two radius fractions from `start` over `sweep` (radians, clockwise when
    // positive).
    QPainterPath annularSector(double inner, double outer, double start, double sweep) const;

    static QStringList characters(const QString &text);

private:
    void drawCell(const LaidOutText &laid, QPointF topLeft);

    QPainter &m_rc;
    const ChartGeometry &m_g;
    StarChartTextCache &m_cache;
    double m_textScale;
    TurnedTextCache *m_turned;
    // Set while measuring: the cells' boxes collect here instead of being drawn.
    QList<QRectF> *m_measured = nullptr;
    QPen m_stroke;
};
