/*
 * Swaps a button's label for a centred ring while work runs; isBusy() and setLabel() read the busy
 * state off the ring's visibility, so no separate flag has to be kept in step.
 */
#include "ui/busy_button.h"

#include "ui/busy_indicator.h"

namespace {
constexpr int ringDiameter = 18;
}

BusyButton::BusyButton(const QString &label, const QColor &ringColour, QWidget *parent)
    : QPushButton(label, parent)
    , m_label(label)
    , m_ring(new BusyIndicator(ringColour, ringDiameter, this))
{
    m_ring->hide();
}

void BusyButton::setBusy(bool busy)
{
    setEnabled(!busy);
    setText(busy ? QString() : m_label);
    m_ring->setVisible(busy);
}

void BusyButton::setLabel(const QString &label)
{
    m_label = label;
    if (!m_ring->isVisibleTo(this))
        setText(label);
}

bool BusyButton::isBusy() const
{
    // isVisibleTo() goes by the ring's own hidden state, so the answer holds even while the button
    // or its window is not shown.
    return m_ring->isVisibleTo(this);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // A button of 100 by 36 puts the 18-pixel ring at (41, 9).
    m_ring->setGeometry((width() - ringDiameter) / 2, (height() - ringDiameter) / 2, ringDiameter,
                        ringDiameter);
}
