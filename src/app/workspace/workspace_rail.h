#pragma once

// The workspace's navigation rail and its two kinds of button.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class FitLabel;
class QScrollBar;
class QVBoxLayout;
struct ThemeData;

// One button of the rail: a rounded box whose label shrinks to fit its width.
class RailButton : public QAbstractButton
{
public:
    enum class Look { Plain, Selected, Highlighted };

    static constexpr int boxHeight = 36;

    // `key` becomes the object name, the handle the workspace and tests find the button by.
    RailButton(const QString &key, const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setLook(Look look, const ThemeData &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FitLabel *m_label;
    QColor m_fill;
    QColor m_border;
    QColor m_focusRing;
};

// The 本命/流年 switch: both words one above the other, the mode in force marked; checked is 流年.
class RailModeToggle : public QAbstractButton
{
public:
    static constexpr QRgb activeDot = 0xFF30D158;

    explicit RailModeToggle(QWidget *parent = nullptr);

    void setState(bool isLiunian, const ThemeData &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_active;
    QColor m_dimmed;
    QColor m_border;
    QColor m_focusRing;
};

// The column of buttons at the window's edge. It shows the model it is given and reports taps;
// what a tap changes is the workspace's business.
class WorkspaceRail : public QWidget
{
    Q_OBJECT

public:
    struct Model
    {
        bool hasChart = false;
        bool isLiunian = false;
        QString selectedPanel = QStringLiteral("birth");
        bool collapsed = true;
        QString accountLabel = QStringLiteral("登录");
        bool signedIn = false;
        bool showReview = false;
    };

    static constexpr int railWidth = 50;

    explicit WorkspaceRail(QWidget *parent = nullptr);

    // Takes the colours of the theme in force along with the model.
    void setModel(const Model &model);
    const Model &model() const { return m_model; }

    // The workspace places the time button beside it.
    QWidget *modeToggle() const;

    // The height that shows every button without scrolling; the floating strip is sized by it.
    int preferredHeight() const;

Q_SIGNALS:
    void modeToggleTapped();
    void panelSelected(const QString &key);
    void accountTapped();
    void collapseTapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RailButton *addButton(const QString &key, const QString &label);

    Model m_model;
    const ThemeData *m_theme = nullptr;
    QVBoxLayout *m_outer;
    QWidget *m_column;
    RailModeToggle *m_modeToggle;
    // Every button that opens a page, the review button among them.
    QList<RailButton *> m_pageButtons;
    RailButton *m_review;
    RailButton *m_account;
    RailButton *m_collapse;
    QScrollBar *m_scrollBar;
};
