#pragma once

// The workspace's small frame pieces: the portrait title bar, the expand tab and the home button.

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

// A painted widget that reports a left click released over it.
class TapArea : public QWidget
{
    Q_OBJECT

public:
    TapArea(const QString &toolTip, QWidget *parent);

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Portrait, page area closed: a 28 × 70 tab with rounded left corners and a left chevron.
class ExpandTab : public TapArea
{
    Q_OBJECT

public:
    explicit ExpandTab(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Landscape: a 36 × 36 button with a home icon in the top left corner.
class HomeButton : public TapArea
{
    Q_OBJECT

public:
    explicit HomeButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
