#pragma once

#include "theme/theme_follower.h"

#include <QIcon>
#include <QPushButton>

class QLabel;

// A full-width pressable row of a list: a leading icon and a title in an accent colour over a
// subtitle. It takes the focus and presses like any button; its title and subtitle are its
// accessible name and description.
class ActionTile : public QPushButton
{
    Q_OBJECT

public:
    using IconDrawing = QIcon (*)(const QColor &);

    // `accent` is the theme role of the icon and the title; both follow theme changes.
    ActionTile(IconDrawing icon, const QString &title, const QString &subtitle, ThemeFollower::Role accent,
               QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    IconDrawing m_drawIcon;
    ThemeFollower::Role m_accent;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
};
