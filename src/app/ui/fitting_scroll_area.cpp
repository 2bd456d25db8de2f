#include "ui/fitting_scroll_area.h"

#include "ui/panel_parts.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

FittingScrollArea::FittingScrollArea(QWidget *content, QWidget *parent)
    : QScrollArea(parent)
{
    PanelParts::makeTransparentScroll(this);
    // No Tab stop, so none of the room the program keeps around a scrolling page for its focus
    // frame: the content has the whole width.
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(styleSheet() + QStringLiteral(" QScrollArea { border: none; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setWidget(content);
    // The content tells its new height by a layout request of its own; the area's parent
    // hears of it only through the area's hints.
    content->installEventFilter(this);
}

int FittingScrollArea::heightFor(int width) const
{
    const int frame = 2 * frameWidth();
    const QWidget *content = widget();
    const int needed = content->hasHeightForWidth() ? content->heightForWidth(width - frame)
                                                    : content->sizeHint().height();
    return std::max(needed, content->minimumSizeHint().height()) + frame;
}

QSize FittingScrollArea::sizeHint() const
{
    return {widget()->sizeHint().width() + 2 * frameWidth(), heightFor(width())};
}

QSize FittingScrollArea::minimumSizeHint() const
{
    return {widget()->minimumSizeHint().width() + 2 * frameWidth(), std::min(heightFor(width()), maximumHeight())};
}

bool FittingScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void FittingScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The content folds into more or fewer lines at another width.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}
