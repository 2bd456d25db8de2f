#pragma once

// Laid-out chart texts, plain text only, built once per (text, size, colour, weight) and shared by every paint.

#include <QColor>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>
#include <QTextLayout>

#include <list>
#include <memory>
#include <optional>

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

// Turned chart texts kept as pictures at device resolution. Every new angle of a turned text
// costs the glyph rasteriser a new glyph set (it keeps only a few turned sets), so a chart that
// turns its year labels to each palace would rasterise them on every paint; a kept picture is
// blended instead. A picture is used only where the pixels it covers are still empty, so the
// result equals drawing the text there.
// A picture is kept under what the rasteriser sees (the transform without its translation and
// the fraction of a device pixel the text starts at), so a pan reuses every picture; each zoom
// step makes a new set, so the pictures are bounded by their bytes, the least recently used
// going first.
class TurnedTextCache
{
public:
    // Enough for the turned texts of a chart at pixel ratio 2 under the deepest zoom.
    static constexpr qsizetype defaultMaxBytes = 8 * 1024 * 1024;

    explicit TurnedTextCache(qsizetype maxBytes = defaultMaxBytes);

    // Draws `text` with its top-left corner at `topLeft` under the painter's current transform
    // (which turns it). Falls back to drawing the text itself on other devices, under a clip or
    // a composition other than the default, and over painted pixels other than those it last met
    // there.
    void draw(QPainter &painter, const LaidOutText &text, QPointF topLeft);

    void clear();
    // The pictures kept and the bytes they hold; the bytes never exceed maxBytes() after a draw.
    qsizetype count() const { return m_index.size(); }
    qsizetype bytes() const { return m_bytes; }
    qsizetype maxBytes() const { return m_maxBytes; }

private:
    struct Key
    {
        QString text;
        QRgb colour = 0;
        int pixelSize = 0;
        // The device transform's linear part and the fraction of a device pixel the text
        // starts at: what the glyph rasteriser sees.
        double m11 = 0, m12 = 0, m21 = 0, m22 = 0, fracX = 0, fracY = 0;

        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed);

    struct Picture
    {
        QImage image; // premultiplied ARGB, device pixels, no pixel ratio
        QPoint offset; // from the whole device pixel the text starts in to the image's corner
        // Where the text last had to be drawn over painted pixels: those pixels, and what the
        // text made of them, from the whole device pixel the text starts in.
        QImage met;
        QImage made;
        QPoint metOffset;

        qsizetype bytes() const { return image.sizeInBytes() + met.sizeInBytes() + made.sizeInBytes(); }
    };

    struct Kept
    {
        Key key;
        Picture picture;
        qsizetype bytes = 0; // as last counted into m_bytes
    };
    using KeptList = std::list<Kept>;

    static Picture makePicture(const LaidOutText &text, QPointF topLeft,
                               const QTransform &toDevice, QPoint whole,
                               QPainter::RenderHints hints);
    // The kept entry for `key`, made the most recently used; none when there is none.
    Kept *find(const Key &key);
    Kept &insert(const Key &key, Picture picture);
    void lay(QPainter &painter, const LaidOutText &text, QPointF topLeft, Picture &picture,
             QImage &target, QPoint whole);
    void drawOverPainted(QPainter &painter, const LaidOutText &text, QPointF topLeft,
                         Picture &picture, QImage &target, const QRect &touched, QPoint whole);
    // Counts the entry's bytes again and lets the least recently used go while over the bound.
    void recount(Kept &kept);

    KeptList m_kept; // the most recently used first
    QHash<Key, KeptList::iterator> m_index;
    qsizetype m_bytes = 0;
    qsizetype m_maxBytes;
};
