#pragma once

// The workspace's small frame pieces: the portrait title bar, the expand tab and the home button.

#include <QAbstractButton>
#include <QWidget>

class QPushButton;

// Portrait only: 首页 on the left, the title and version centred, a divider line underneath.
class WorkspaceTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit WorkspaceTitleBar(QWidget *parent = nullptr);

    // Puts the voice controls at the right end, in place of the spacer that balances 首页.
    void setTrailing(QWidget *widget);

Q_SIGNALS:
    void homeTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class QHBoxLayout *m_row = nullptr;
    QWidget *m_trailing = nullptr;
};

// An invisible layer that reports a left click released over it; no control of its own.
class TapArea : public QWidget
{
    Q_OBJECT

public:
    explicit TapArea(QWidget *parent);

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// A button whose look is painted by a subclass. Being a Qt button, it takes the focus, is pressed
// by Space and Enter, and tells screen readers its text (also its tooltip) and button role.
class DrawnButton : public QAbstractButton
{
    Q_OBJECT

public:
    DrawnButton(const QString &text, QWidget *parent);
};

// Portrait, page area closed: a 28 × 70 tab with rounded left corners and a left chevron.
class ExpandTab : public DrawnButton
{
    Q_OBJECT

public:
    explicit ExpandTab(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Landscape: a 36 × 36 button with a home icon in the top left corner.
class HomeButton : public DrawnButton
{
    Q_OBJECT

public:
    explicit HomeButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
