#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

// A modal layer over a whole window: a dimmed backdrop and one panel, either centred (a
// dialog) or docked to the bottom edge (a bottom sheet). It lives inside the window rather
// than in a window of its own, so it opens without a nested event loop, follows the window's
// size and is drawn with it. Tab stays inside the panel while it is open.
class ModalOverlay : public QWidget
{
    Q_OBJECT

public:
    enum class Placement { centred, bottom };

    struct Geometry
    {
        Placement placement = Placement::centred;
        // Widest the centred panel grows; the bottom sheet always spans the window.
        int maxPanelWidth = 400;
        // Space kept free at the window's left and right, and top and bottom.
        int horizontalMargin = 24;
        int verticalMargin = 24;
        int cornerRadius = 12;
        // A bottom sheet's height for the window's height; unset, the content's own height.
        std::function<int(int windowHeight)> sheetHeight;
        // Widest a bottom sheet grows, centred; 0 lets it span the window.
        int maxSheetWidth = 0;
        // Space between the panel's top edge and its content, e.g. below a sheet's rounded corners.
        int contentTopInset = 0;
    };

    // Takes `content` into the panel and shows itself over the window of `anyWidgetInWindow`.
    // The panel is drawn in the surface colour of the theme in force, also after a change.
    ModalOverlay(QWidget *anyWidgetInWindow, QWidget *content, Geometry geometry);

    QWidget *content() const { return m_content; }
    QRect panelRect() const { return m_panelRect; }

    // Lays the panel out again, e.g. after the content changed its size.
    void place();

Q_SIGNALS:
    // A press on the backdrop, outside the panel.
    void tappedOutside();
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QPointer<QWidget> m_window;
    QWidget *m_content;
    Geometry m_geometry;
    QRect m_panelRect;
};
