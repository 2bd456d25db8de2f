/*
 * Paints one line of text, scaled down to the room inside its margins. The setters store a value
 * and schedule a repaint; new text or a new font also announces new size hints, because those are
 * measured from both. paintEvent takes its factor from textScale, which compares naturalTextSize
 * with the room, so measuring and drawing must use the same padding and turn line breaks into
 * blanks the same way.
 */
#include "ui/fit_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Breathing room on each side, so that scaled text does not touch its neighbours.
constexpr int horizontalPadding = 2;

} // namespace

FitLabel::FitLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FitLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QColor FitLabel::color() const
{
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

void FitLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void FitLabel::setBackground(const QColor &color)
{
    m_background = color;
    update();
}

void FitLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSizeF FitLabel::naturalTextSize() const
{
    const QFontMetricsF metrics(font());
    // A line break would need a second line this label does not have: it shows as a blank.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QSizeF(metrics.horizontalAdvance(line), metrics.height());
}

// The tighter direction decides: text 200 wide and 20 high in a room of 100 by 15 gives 0.5 for
// the width and 0.75 for the height, so 0.5 is returned. A widget narrower than its padding has a
// negative room; the final max turns that into 0, and paintEvent then draws no text.
qreal FitLabel::textScale() const
{
    const QSizeF natural = naturalTextSize();
    const QRectF room = QRectF(contentsRect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    qreal scale = 1;
    if (natural.width() > room.width())
        scale = std::min(scale, room.width() / natural.width());
    if (natural.height() > room.height())
        scale = std::min(scale, room.height() / natural.height());
    return std::max<qreal>(scale, 0);
}

QSize FitLabel::sizeHint() const
{
    const QSizeF natural = naturalTextSize();
    const QMargins margins = contentsMargins();
    // Rounded up, since a hint a fraction of a pixel too narrow would make textScale shrink text
    // that was given its full hint.
    return QSize(int(std::ceil(natural.width())) + 2 * horizontalPadding + margins.left() + margins.right(),
                 int(std::ceil(natural.height())) + margins.top() + margins.bottom());
}

QSize FitLabel::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void FitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_background.isValid())
        painter.fillRect(rect(), m_background);
    if (m_text.isEmpty())
        return;

    const qreal scale = textScale();
    if (scale <= 0)
        return;
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));

    const QRectF room = QRectF(contentsRect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    // Lay the text out in the unscaled space the scaled painter maps onto the room.
    const QRectF scaledRoom(room.topLeft() / scale, room.size() / scale);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The painter multiplies coordinates by the factor: at 0.5 a room 100 wide was enlarged to 200
    // above and lands on 100 again.
    painter.scale(scale, scale);
    painter.setPen(color());
    painter.setFont(font());
    painter.drawText(scaledRoom, int(m_alignment) | Qt::TextSingleLine, line);
}

void FitLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
