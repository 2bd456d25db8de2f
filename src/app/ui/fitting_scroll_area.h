#pragma once

#include <QScrollArea>

// A frameless, transparent area that scrolls vertically only and is as tall as its content
// needs at the area's width, up to its maximum height; only beyond that does it scroll. A layout
// never squeezes it below that height, so no line of its content hides under the next control;
// the owner keeps the maximum within the room it can give. The controls inside are the Tab
// stops: the area scrolls to the focused one by itself.
class FittingScrollArea : public QScrollArea
{
public:
    explicit FittingScrollArea(QWidget *content, QWidget *parent = nullptr);

    // The height the content needs when the area is `width` wide, the frame included.
    int heightFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};
