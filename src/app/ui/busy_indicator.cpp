/*
 * Draws a three-quarter arc whose start angle comes from an endlessly looping animation. Each new
 * value requests a repaint, and painting reads the current angle back from the animation. The show
 * and hide events start and stop it, so a hidden ring asks for no repaints.
 */
#include "ui/busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

BusyIndicator::BusyIndicator(QColor color, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_diameter(diameter)
    , m_turn(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void BusyIndicator::setColor(QColor color)
{
    m_color = std::move(color);
    update();
}

QSize BusyIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusyIndicator::scaleToBox()
{
    // The constructor fixed the size, so both limits have to be lifted before a layout can stretch
    // the ring.
    m_scalesToBox = true;
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = m_scalesToBox ? qMin(width(), height()) : m_diameter;
    const qreal scale = side / m_diameter;
    // Diameter 24 gives a stroke of 2.4, while 18 falls back to the minimum of 2. A ring of 24
    // scaled to a 48-pixel box has scale 2 and stroke 4.8.
    const qreal stroke = qMax(2.0, m_diameter / 10.0) * scale;
    QPen pen(m_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    const QRectF arcRect = box.adjusted(stroke, stroke, -stroke, -stroke);
    // drawArc counts in sixteenths of a degree, anticlockwise when positive: an angle of 90 gives
    // -1440, so the arc turns clockwise.
    const int start = int(-m_turn->currentValue().toDouble() * 16);
    painter.drawArc(arcRect, start, 270 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_turn->start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_turn->stop();
}
