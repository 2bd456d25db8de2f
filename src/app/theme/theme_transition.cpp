#include "theme/theme_transition.h"

#include <QPainter>
#include <QVariantAnimation>

ThemeTransition *ThemeTransition::start(QWidget *window)
{
    if (!window->isVisible())
        return nullptr;
    // A change during a running fade starts from what is on the screen, the old fade included.
    const QList<ThemeTransition *> running = window->findChildren<ThemeTransition *>(Qt::FindDirectChildrenOnly);
    QPixmap picture = window->grab();
    qDeleteAll(running);
    return new ThemeTransition(std::move(picture), window);
}

ThemeTransition::ThemeTransition(QPixmap picture, QWidget *window)
    : QWidget(window)
    , m_picture(std::move(picture))
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("ThemeTransition"));
    // A picture only: presses and the keyboard reach the window beneath at once.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    m_fade->setDuration(durationMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toDouble();
        update();
    });
    connect(m_fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    m_fade->start();
}

void ThemeTransition::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(rect(), m_picture);
}
