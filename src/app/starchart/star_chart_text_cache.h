#pragma once

// Laid-out chart texts, plain text only, built once per (text, size, colour, weight) and shared by every paint.

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

// One chart text laid out in the chart's style: bold, a whole-pixel size, the platform's default
// family, left to right, breaking only at its own line breaks. The text is never read as markup.
class LaidOutText
{
public:
    LaidOutText(const QString &text, const QColor &colour, int pixelSize);

    const QString &text() const { return m_text; }
    const QColor &colour() const { return m_colour; }
    int pixelSize() const { return m_pixelSize; }
    // The width of the content and the height of its lines.
    double width() const { return m_width; }
    double height() const { return m_height; }

    // On a raster device the laid-out glyphs are drawn as they are; other devices (printers,
    // PDF, recorders) receive the text itself.
    void draw(QPainter &painter, QPointF topLeft) const;

private:
    QString m_text;
    QColor m_colour;
    int m_pixelSize;
    QTextLayout m_layout;
    QList<QGlyphRun> m_glyphRuns;
    double m_width = 0;
    double m_height = 0;
};

class StarChartTextCache
{
public:
    // text|size|ARGB|weight, the size as passed (18.0), the weight -1 when none was passed.
    static QString keyFor(const QString &text, double size, const QColor &colour,
                          std::optional<int> weight);

    // The laid-out text for the key, built on a miss. The size is multiplied by `textScale` and
    // rounded; the weight only tells keys apart, every chart text is bold.
    const LaidOutText &get(const QString &text, const QColor &colour, double size,
                           std::optional<int> weight, double textScale = 1.0);

    void clear() { m_entries.clear(); }
    qsizetype size() const { return m_entries.size(); }
    bool contains(const QString &key) const { return m_entries.contains(key); }

private:
    QHash<QString, std::shared_ptr<const LaidOutText>> m_entries;
};
