#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// Blends a window from its look before a theme change into the new one: a picture of the old
// look, laid over the window, fades out.
class ThemeTransition : public QWidget
{
    Q_OBJECT

public:
    static constexpr int durationMs = 200;

    // Lays a picture of `window` as it looks now over it and starts the fade; called just before
    // the theme changes. A window that is not shown gets none.
    static ThemeTransition *start(QWidget *window);

    const QPixmap &picture() const { return m_picture; }
    QVariantAnimation *fade() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeTransition(QPixmap picture, QWidget *window);

    QPixmap m_picture;
    QVariantAnimation *m_fade;
    double m_opacity = 1.0;
};
