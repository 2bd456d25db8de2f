#pragma once

// A one-line label that shrinks its text to fit its width instead of wrapping or clipping it.

#include <QColor>
#include <QString>
#include <QWidget>

// The text is painted, never parsed: server and user texts cannot turn into markup. It is
// scaled down as a whole (never up) until it fits both the width and the height it is given,
// and drawn at the alignment asked for. An optional background fills the whole widget, so a
// row of these reads as one shaded band.
class FitLabel : public QWidget
{
    Q_OBJECT

public:
    explicit FitLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // The text colour; the palette's window text until one is set.
    QColor color() const;
    void setColor(const QColor &color);

    // Invalid (the default) paints no background.
    QColor background() const { return m_background; }
    void setBackground(const QColor &color);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    // The factor the text is drawn at in the present size: 1 when it fits, less when shrunk.
    qreal textScale() const;

    QSize sizeHint() const override;
    // Any width down to nothing: shrinking is the point.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSizeF naturalTextSize() const;

    QString m_text;
    QColor m_color;
    QColor m_background;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};
