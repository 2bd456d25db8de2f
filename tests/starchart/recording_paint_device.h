/*
 * Takes the place of a real surface, so that a test can paint through QPainter and then ask where
 * things landed. QPainter reports changed state to the engine first and then calls a draw method,
 * which maps the geometry with the last transform and appends it to a public list in drawing
 * order. The device owns the engine and hands out its records by reference, so it has to outlive
 * their use. Its text look-ups return copies and can be kept longer.
 */
#pragma once

// A paint device that draws nothing and records what was drawn: texts with their place, colour
// and size, lines, paths and ellipses with their pens, all in device coordinates.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>

#include <cmath>
#include <optional>
#include <vector>

// Draw calls carry geometry only, so the pen, brush and transform of the last update are kept
// between them. No method clears the lists: a second painting on the same engine adds to the
// first.
class RecordingPaintEngine : public QPaintEngine
{
public:
    struct Text
    {
        QString text;
        QPointF baseline; // the start of the baseline, device coordinates
        double width = 0;
        double ascent = 0;
        double descent = 0;
        QColor colour;
        int pixelSize = 0;
        int weight = 0;
        double rotation = 0; // degrees, of the painter's transform
        double scale = 1;    // of the painter's transform: sizes above are already scaled by it

        // Centre of the text's box for a one-line text, turned with the text: a laid-out line
        // is as high as its ascent and descent rounded up to whole pixels.
        QPointF centre() const
        {
            const double dx = width / 2;
            // The box height is rounded up before it is halved. With ascent 14.2 and descent 3.9
            // the height 18.1 becomes 19, and the centre lies 14.2 - 9.5 = 4.7 above the baseline.
            const double dy = -ascent + std::ceil(ascent + descent) / 2;
            const double a = rotation * M_PI / 180;
            // Turns the offset (dx, dy) about the start of the baseline. At 90° this gives (x -
            // dy, y + dx), so the text runs down the screen.
            return {baseline.x() + dx * std::cos(a) - dy * std::sin(a),
                    baseline.y() + dx * std::sin(a) + dy * std::cos(a)};
        }
        // Top of the text's box.
        double top() const { return baseline.y() - ascent; }
    };
    // The end points are mapped to the device, but the width is the pen's own and does not follow
    // the transform.
    struct Line
    {
        QLineF line;
        QColor colour;
        double width = 0;
    };
    // An invalid colour stands for "no pen" or "no brush". It does not compare equal to a valid
    // black, so an unfilled shape cannot pass for a black one.
    struct Shape
    {
        QPainterPath path;
        QColor pen;
        double penWidth = 0;
        QColor brush;
    };

    // Claiming every feature makes QPainter hand the primitives over as they are, instead of
    // emulating what an engine says it lacks.
    RecordingPaintEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged as dirty are copied; the others keep the value of an earlier update.
    void updateState(const QPaintEngineState &state) override
    {
        const QPaintEngine::DirtyFlags flags = state.state();
        if (flags & DirtyPen)
            m_pen = state.pen();
        if (flags & DirtyBrush)
            m_brush = state.brush();
        if (flags & DirtyTransform)
            m_transform = state.transform();
        if (flags & DirtyOpacity)
            m_opacity = state.opacity();
    }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        Text text;
        text.text = item.text();
        // The point comes in the painter's own coordinates, so it is mapped here, while the
        // transform is still the one it was drawn with.
        text.baseline = m_transform.map(p);
        // Sizes in device pixels too: a text drawn scaled down takes that much less room.
        const double scale = std::hypot(m_transform.m11(), m_transform.m12());
        // The length of the mapped unit x vector, which a rotation leaves alone: a turn of 30°
        // with a scale of 0.8 still gives 0.8.
        text.scale = scale;
        text.width = item.width() * scale;
        text.ascent = item.ascent() * scale;
        text.descent = item.descent() * scale;
        text.colour = m_pen.color();
        // The font's nominal size, not multiplied by the scale, so tests can pick texts by it even
        // when a block is drawn smaller.
        text.pixelSize = item.font().pixelSize();
        text.weight = item.font().weight();
        // The result lies between -180 and 180: a turn of 270° is recorded as -90. Compare angles
        // only after reducing them to one range.
        text.rotation = std::atan2(m_transform.m12(), m_transform.m11()) * 180.0 / M_PI;
        texts.push_back(text);
    }

    void drawLines(const QLineF *lineArray, int count) override
    {
        for (int i = 0; i < count; ++i)
            lines.push_back({m_transform.map(lineArray[i]), m_pen.color(), m_pen.widthF()});
    }

    void drawLines(const QLine *lineArray, int count) override
    {
        for (int i = 0; i < count; ++i)
            lines.push_back({m_transform.map(QLineF(lineArray[i])), m_pen.color(), m_pen.widthF()});
    }

    void drawPath(const QPainterPath &path) override
    {
        shapes.push_back({m_transform.map(path),
                          m_pen.style() == Qt::NoPen ? QColor() : m_pen.color(), m_pen.widthF(),
                          m_brush.style() == Qt::NoBrush ? QColor() : m_brush.color()});
    }

    void drawEllipse(const QRectF &rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
    }

    // Reads the first point unconditionally, so count must be at least 1. The draw mode is ignored
    // and no closing edge is added to the path.
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        QPainterPath path;
        path.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            path.lineTo(points[i]);
        drawPath(path);
    }

    // Images are counted but not opened: text painted into a pixmap beforehand does not show up
    // among the texts.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++images; }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        ++images;
    }

    std::vector<Text> texts;
    std::vector<Line> lines;
    std::vector<Shape> shapes;
    int images = 0;

private:
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    qreal m_opacity = 1;
};

class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(QSize size = QSize(900, 900))
        : m_size(size)
    {
    }
    ~RecordingPaintDevice() override = default;

    QPaintEngine *paintEngine() const override { return &m_engine; }
    RecordingPaintEngine &record() { return m_engine; }
    const RecordingPaintEngine &record() const { return m_engine; }

    // The texts whose content is exactly `text`.
    std::vector<RecordingPaintEngine::Text> textsEqual(const QString &text) const
    {
        std::vector<RecordingPaintEngine::Text> found;
        for (const auto &item : m_engine.texts) {
            if (item.text == text)
                found.push_back(item);
        }
        return found;
    }

    // Joins the pieces that one laid-out line was drawn in (a run per font): pieces on the same
    // baseline that follow each other directly.
    std::vector<RecordingPaintEngine::Text> joinedTexts() const
    {
        std::vector<RecordingPaintEngine::Text> joined;
        for (const auto &item : m_engine.texts) {
            if (!joined.empty()) {
                auto &last = joined.back();
                // The advance is checked along x only, so turned text is left in its pieces. A
                // piece at x 100 of width 30 is continued by one that starts at 130.
                if (std::abs(last.baseline.y() - item.baseline.y()) < 0.01 && last.rotation == 0
                    && item.rotation == 0
                    && std::abs(last.baseline.x() + last.width - item.baseline.x()) < 0.01
                    && last.colour == item.colour) {
                    // The joined text keeps the baseline, size and weight of its first piece; only
                    // the width and the box height grow.
                    last.text += item.text;
                    last.width += item.width;
                    last.ascent = std::max(last.ascent, item.ascent);
                    last.descent = std::max(last.descent, item.descent);
                    continue;
                }
            }
            joined.push_back(item);
        }
        return joined;
    }

    // Gives a copy of the first match in drawing order, or nothing. Later texts with the same
    // content are not reported.
    std::optional<RecordingPaintEngine::Text> joinedText(const QString &text) const
    {
        for (const auto &item : joinedTexts()) {
            if (item.text == text)
                return item;
        }
        return std::nullopt;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            // Taken at 96 dots per inch, as the resolution below says: 900 pixels give 238.1 mm,
            // cut to 238.
            return int(m_size.width() * 25.4 / 96);
        case PdmHeightMM:
            return int(m_size.height() * 25.4 / 96);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because Qt asks for the engine through a const method but needs a pointer it can
    // draw with.
    mutable RecordingPaintEngine m_engine;
};
