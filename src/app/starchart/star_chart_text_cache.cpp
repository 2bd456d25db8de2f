/*
 * Lays chart texts out once for repeated drawing, and keeps turned ones as pictures copied
 * straight into the image being painted. TurnedTextCache::draw first makes sure the target's
 * pixels can be written directly, then finds or makes the picture and hands it to lay. Over empty
 * pixels lay copies it; otherwise drawOverPainted replays a remembered result or draws the text
 * and remembers that. The byte count comes last, because that step can enlarge the entry and the
 * count can remove it.
 */
#include "starchart/star_chart_text_cache.h"

#include "utils/json.h"

#include <QFont>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <QtMath>

#include <cmath>
#include <cstring>
#include <limits>

LaidOutText::LaidOutText(const QString &text, const QColor &colour, int pixelSize)
    : m_text(text)
    , m_colour(colour)
    , m_pixelSize(pixelSize)
{
    QFont font;
    // A small size times the text scale can round to 0, which QFont does not accept; m_pixelSize
    // still reports the size as passed.
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Bold);

    // QTextLayout breaks lines only at the Unicode line separator.
    QString content = text;
    // The pair has to go first: replaced one by one, its two characters would make two breaks and
    // an extra empty line.
    content.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    content.replace(QLatin1Char('\n'), QChar::LineSeparator);
    content.replace(QLatin1Char('\r'), QChar::LineSeparator);

    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    m_layout.setText(content);
    m_layout.setFont(font);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    m_layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        // Far wider than a chart text, so the line width sets no limit and the natural width below
        // is that of the content alone.
        line.setLineWidth(std::numeric_limits<int>::max() / 4);
        line.setPosition(QPointF(0, y));
        y += line.height();
        m_width = std::max(m_width, line.naturalTextWidth());
    }
    m_layout.endLayout();
    m_height = y;
    m_glyphRuns = m_layout.glyphRuns();
}

void LaidOutText::draw(QPainter &painter, QPointF topLeft) const
{
    // Both ways of drawing below take the colour from the pen, and it stays set on the painter
    // afterwards.
    painter.setPen(m_colour);
    const QPaintEngine *engine = painter.paintEngine();
    if (engine && engine->type() == QPaintEngine::Raster) {
        // Several times cheaper than laying the line out for the painter on every draw.
        for (const QGlyphRun &run : m_glyphRuns)
            painter.drawGlyphRun(topLeft, run);
        return;
    }
    m_layout.draw(&painter, topLeft);
}

QString StarChartTextCache::keyFor(const QString &text, double size, const QColor &colour,
                                   std::optional<int> weight)
{
    // Black "A" at 18 without a weight gives "A|18.0|4278190080|-1", the colour as a decimal
    // number. The three fields after the text are numeric, so a bar inside the text cannot make
    // two different texts share a key.
    return text + QLatin1Char('|') + JsonText::realText(size) + QLatin1Char('|')
        + QString::number(colour.rgba()) + QLatin1Char('|') + QString::number(weight.value_or(-1));
}

const LaidOutText &StarChartTextCache::get(const QString &text, const QColor &colour, double size,
                                           std::optional<int> weight, double textScale)
{
    const QString key = keyFor(text, size, colour, weight);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        const int pixels = int(std::lround(size * textScale));
        found = m_entries.insert(key, std::make_shared<const LaidOutText>(text, colour, pixels));
    }
    // The reference is to the object behind the shared pointer, not to the hash's slot, so it
    // outlasts later insertions and ends with clear().
    return **found;
}

namespace {

// Transforms that differ only in the last bits (the same angle reached by another turn of the
// circle) rasterise alike; rounding lets them share a picture.
double keyPart(double value)
{
    // Nine decimals remain: a sine that comes out as 6e-17 in one turn and 0 in another gives the
    // same key.
    return std::round(value * 1e9) / 1e9;
}

// The smallest rectangle holding every pixel that is not fully transparent; empty when none is.
QRect inkedRect(const QImage &image)
{
    // The bounds start inside out, so the first inked pixel sets all four, and right stays -1 when
    // there is none.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // In premultiplied format a fully transparent pixel is zero in every channel, so one
            // comparison of the whole word is enough.
            if (line[x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Whether `image` holds the pixels of `target` in `rect`.
bool samePixels(const QImage &target, const QRect &rect, const QImage &image)
{
    // Also turns away an entry that has no remembered pixels yet, whose image is null. `rect` must
    // lie inside `target`, since the rows below are read without a check.
    if (image.size() != rect.size())
        return false;
    const size_t bytes = size_t(rect.width()) * sizeof(QRgb);
    for (int y = 0; y < rect.height(); ++y) {
        // Rows are compared one at a time because a row of the target is longer than the
        // rectangle's.
        const uchar *line = target.constScanLine(rect.top() + y) + rect.left() * sizeof(QRgb);
        if (std::memcmp(line, image.constScanLine(y), bytes) != 0)
            return false;
    }
    return true;
}

} // namespace

size_t qHash(const TurnedTextCache::Key &key, size_t seed)
{
    return qHashMulti(seed, key.text, key.colour, key.pixelSize, key.m11, key.m12, key.m21,
                      key.m22, key.fracX, key.fracY);
}

TurnedTextCache::TurnedTextCache(qsizetype maxBytes)
    : m_maxBytes(maxBytes)
{
}

void TurnedTextCache::clear()
{
    m_index.clear();
    m_kept.clear();
    m_bytes = 0;
}

TurnedTextCache::Kept *TurnedTextCache::find(const Key &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.cend())
        return nullptr;
    // Splicing moves the list node without copying it, so the iterator stored in m_index stays
    // valid.
    m_kept.splice(m_kept.begin(), m_kept, *found);
    return &m_kept.front();
}

TurnedTextCache::Kept &TurnedTextCache::insert(const Key &key, Picture picture)
{
    // The count of 0 makes the next recount add the whole picture to m_bytes. The key must not be
    // present yet; draw inserts only after find has returned none.
    m_kept.push_front(Kept{key, std::move(picture), 0});
    m_index.insert(key, m_kept.begin());
    return m_kept.front();
}

void TurnedTextCache::recount(Kept &kept)
{
    const qsizetype now = kept.picture.bytes();
    m_bytes += now - kept.bytes;
    kept.bytes = now;
    // This may remove `kept` itself, when its picture alone exceeds the bound, so callers must not
    // use it afterwards. With a bound of 8 and 7 held, an entry growing from 1 to 3 makes 9, and
    // entries go from the back until the sum fits.
    while (m_bytes > m_maxBytes && !m_kept.empty()) {
        m_bytes -= m_kept.back().bytes;
        // The key lives in the list node, so the index entry has to go before the node does.
        m_index.remove(m_kept.back().key);
        m_kept.pop_back();
    }
}

TurnedTextCache::Picture TurnedTextCache::makePicture(const LaidOutText &text, QPointF topLeft,
                                                      const QTransform &toDevice, QPoint whole,
                                                      QPainter::RenderHints hints)
{
    // Glyphs may reach past the laid-out box by part of an em; the margin keeps all ink.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    // The scale is 1 for a pure turn and 2 at pixel ratio 2, where an 18-pixel text gets a margin
    // of 38.
    const int margin = int(std::ceil(text.pixelSize() * scale)) + 2;
    const QRect area = toDevice.mapRect(QRectF(topLeft, QSizeF(text.width(), text.height())))
                           .toAlignedRect()
                           .adjusted(-margin, -margin, margin, margin);
    Picture picture;
    picture.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // Kept relative to the text's whole starting pixel, so the picture can be placed again after a
    // pan.
    picture.offset = area.topLeft() - whole;
    picture.image.fill(0);
    {
        QPainter onPicture(&picture.image);
        onPicture.setRenderHints(hints);
        // The added shift is in whole pixels, so the glyphs keep their fraction of a pixel and
        // rasterise as they would on the target.
        onPicture.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()));
        text.draw(onPicture, topLeft);
    }
    // Only the inked pixels are kept: every use scans them.
    const QRect ink = inkedRect(picture.image);
    // A text without ink, such as spaces, keeps a null image; lay then finds an empty rectangle
    // and returns.
    picture.image = ink.isEmpty() ? QImage() : picture.image.copy(ink);
    picture.offset += ink.topLeft();
    return picture;
}

void TurnedTextCache::draw(QPainter &painter, const LaidOutText &text, QPointF topLeft)
{
    const QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = painter.device();
    // Copying pixels equals drawing only without clip, opacity or special composition. The device
    // type check also makes the cast to QImage below valid.
    if (!engine || engine->type() != QPaintEngine::Raster || !device
        || device->devType() != QInternal::Image || painter.hasClipping()
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.opacity() != 1.0) {
        text.draw(painter, topLeft);
        return;
    }
    auto *target = static_cast<QImage *>(device);
    // A shared image would detach on the first write, and the painter go on drawing into the old
    // pixels.
    if (target->format() != QImage::Format_ARGB32_Premultiplied || !target->isDetached()) {
        text.draw(painter, topLeft);
        return;
    }

    const QTransform toDevice = painter.deviceTransform();
    const QPointF origin = toDevice.map(topLeft);
    // Rounding down keeps the fraction from 0 up to 1 for negative origins too: -0.25 splits into
    // -1 and 0.75. An origin of 120.25 moved by 10 pixels keeps the fraction 0.25, and so its key.
    const QPoint whole(qFloor(origin.x()), qFloor(origin.y()));
    const Key key{text.text(),
                  text.colour().rgba(),
                  text.pixelSize(),
                  keyPart(toDevice.m11()),
                  keyPart(toDevice.m12()),
                  keyPart(toDevice.m21()),
                  keyPart(toDevice.m22()),
                  keyPart(origin.x() - whole.x()),
                  keyPart(origin.y() - whole.y())};
    Kept *kept = find(key);
    if (!kept)
        kept = &insert(key, makePicture(text, topLeft, toDevice, whole, painter.renderHints()));
    lay(painter, text, topLeft, kept->picture, *target, whole);
    // Has to follow lay, which may have stored new images in the entry; `kept` may no longer exist
    // after it.
    recount(*kept);
}

void TurnedTextCache::lay(QPainter &painter, const LaidOutText &text, QPointF topLeft,
                          Picture &picture, QImage &target, QPoint whole)
{
    // Drawn onto empty pixels the text leaves exactly its own pixels there; over painted ones
    // the blend depends on what is under it.
    const QImage &image = picture.image;
    const QPoint shift = whole + picture.offset;
    const QRect onTarget = QRect(shift, image.size()) & target.rect();
    if (onTarget.isEmpty())
        return;
    const qsizetype stride = target.bytesPerLine();
    const auto pictureLine = [&](int y) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(y - shift.y()));
    };
    const uchar *under = target.constBits();
    // The whole overlap is checked before anything is written, so a single inked pixel over a
    // painted one sends the complete text to drawOverPainted.
    for (int y = onTarget.top(); y <= onTarget.bottom(); ++y) {
        const QRgb *from = pictureLine(y);
        const auto *line = reinterpret_cast<const QRgb *>(under + y * stride);
        for (int x = onTarget.left(); x <= onTarget.right(); ++x) {
            if (from[x - shift.x()] != 0 && line[x] != 0) {
                drawOverPainted(painter, text, topLeft, picture, target,
                                onTarget.adjusted(-2, -2, 2, 2) & target.rect(), whole);
                return;
            }
        }
    }
    uchar *to = target.bits();
    for (int y = onTarget.top(); y <= onTarget.bottom(); ++y) {
        const QRgb *from = pictureLine(y);
        auto *line = reinterpret_cast<QRgb *>(to + y * stride);
        for (int x = onTarget.left(); x <= onTarget.right(); ++x) {
            // Empty picture pixels are skipped, so what is already painted beneath them stays.
            if (const QRgb pixel = from[x - shift.x()])
                line[x] = pixel;
        }
    }
}

void TurnedTextCache::drawOverPainted(QPainter &painter, const LaidOutText &text, QPointF topLeft,
                                      Picture &picture, QImage &target, const QRect &touched,
                                      QPoint whole)
{
    // A text of a colour with alpha may change pixels its picture leaves empty; such texts are
    // always drawn themselves.
    const bool keep = text.colour().alpha() == 255;
    // The offset must match as well, because a rectangle cut by the target's edge covers another
    // part of the text. Each entry remembers one background, the latest it was drawn over.
    if (keep && picture.metOffset == touched.topLeft() - whole
        && samePixels(target, touched, picture.met)) {
        const size_t bytes = size_t(touched.width()) * sizeof(QRgb);
        for (int y = 0; y < touched.height(); ++y) {
            std::memcpy(target.scanLine(touched.top() + y) + touched.left() * sizeof(QRgb),
                        picture.made.constScanLine(y), bytes);
        }
        return;
    }
    // Has to be copied before the text is drawn, which changes these pixels.
    QImage met = keep ? target.copy(touched) : QImage();
    text.draw(painter, topLeft);
    if (keep) {
        picture.met = std::move(met);
        picture.made = target.copy(touched);
        picture.metOffset = touched.topLeft() - whole;
    }
}
