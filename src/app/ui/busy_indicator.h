#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A small indeterminate circular progress indicator: an arc that turns while it is shown.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QColor color, int diameter = 24, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    void setColor(QColor color);

    // Lets the ring grow with the widget: it fills the largest centred square, its stroke
    // scaled with it, like the small ring magnified.
    void scaleToBox();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_diameter;
    bool m_scalesToBox = false;
    QVariantAnimation *m_turn;
};
