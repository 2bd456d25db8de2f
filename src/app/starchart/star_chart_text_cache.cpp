#include "starchart/star_chart_text_cache.h"

#include "utils/json.h"

#include <QFont>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLine>
#include <QTextOption>

#include <cmath>
#include <limits>

LaidOutText::LaidOutText(const QString &text, const QColor &colour, int pixelSize)
    : m_text(text)
    , m_colour(colour)
    , m_pixelSize(pixelSize)
{
    QFont font;
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Bold);

    // QTextLayout breaks lines only at the Unicode line separator.
    QString content = text;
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
    return text + QLatin1Char('|') + JsonText::realText(size) + QLatin1Char('|')
        + QString::number(colour.rgba()) + QLatin1Char('|') + QString::number(weight.value_or(-1));
}

const LaidOutText &StarChartTextCache::get(const QString &text, const QColor &colour, double size,
                                           std::optional<int> weight, double textScale)
{
    const QString key = keyFor(text, size, colour, weight);
    auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd()) {
        const int pixels = int(std::lround(size * textScale));
        found = m_entries.insert(key, std::make_shared<const LaidOutText>(text, colour, pixels));
    }
    return **found;
}
