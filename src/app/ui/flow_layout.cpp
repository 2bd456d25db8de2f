/*
 * Wraps layout items into lines from left to right. One routine, layOut, both measures for
 * heightForWidth and places for setGeometry, so the reported height and the real positions follow
 * the same line breaks. It skips empty items and takes the size of the others from itemSize, which
 * applies the column mode. Changes to the items or modes call invalidate, so that the layout is
 * worked out again. The layout owns its items until takeAt hands one to the caller.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop. Deleting a widget's layout
    // item leaves the widget itself alive; that belongs to its parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Code that walks a layout raises the index until it gets null, so an index past the end is an
    // ordinary call and must not assert.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The zero height is harmless: layOut reads only the position and width of the rectangle.
    return layOut(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    // A column follows the widest size hint, which can exceed every item's minimum width.
    if (m_columns)
        size.setWidth(std::max(size.width(), columnWidth()));
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One line of everything; heightForWidth tells the real height once the width is known.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = itemSize(item);
        width += (width > 0 ? m_horizontalSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    layOut(rect, true);
}

void FlowLayout::setCentred(bool centred)
{
    m_centred = centred;
    invalidate();
}

void FlowLayout::setColumns(bool columns)
{
    m_columns = columns;
    invalidate();
}

QSize FlowLayout::itemSize(const QLayoutItem *item) const
{
    QSize size = item->sizeHint();
    if (m_columns)
        size.setWidth(columnWidth());
    return size;
}

int FlowLayout::columnWidth() const
{
    int widest = 0;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            widest = std::max(widest, item->sizeHint().width());
    }
    return widest;
}

// With a width of 100, a spacing of 6 and items 40, 40 and 30 wide, the second brings the line to
// 86; the third would need 122 and starts a new line. If the items are 20 high and the vertical
// spacing is 4, that line starts at 24 and the items take 44.
int FlowLayout::layOut(const QRect &rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int width = std::max(area.width(), 0);
    // The items of the line being filled, placed once it is known where the line ends.
    QList<QPair<QLayoutItem *, QSize>> line;
    int lineWidth = 0;
    int lineHeight = 0;
    int y = area.y();
    // Captures by reference, so each call sees the current line and y. When only measuring it
    // returns at once, while the loop still advances y.
    const auto placeLine = [&] {
        if (!apply)
            return;
        int x = area.x() + (m_centred ? std::max(width - lineWidth, 0) / 2 : 0);
        for (const auto &[item, size] : std::as_const(line)) {
            item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + m_horizontalSpacing;
        }
    };

    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        // An item wider than the whole line gets a line of its own, cut to the width.
        const QSize hint = itemSize(item).boundedTo(QSize(width, QWIDGETSIZE_MAX));
        // The empty-line test stops an item as wide as the whole line from breaking before
        // anything is on it, which would leave a blank line above.
        if (!line.isEmpty() && lineWidth + m_horizontalSpacing + hint.width() > width) {
            placeLine();
            y += lineHeight + m_verticalSpacing;
            line.clear();
            lineWidth = 0;
            lineHeight = 0;
        }
        lineWidth += (line.isEmpty() ? 0 : m_horizontalSpacing) + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append({item, hint});
    }
    // The loop places a line only when the next item does not fit, so the last line is still
    // waiting here.
    placeLine();
    const bool placedAny = !line.isEmpty();
    const int itemsHeight = !placedAny ? 0 : y + lineHeight - area.y();
    return itemsHeight + margins.top() + margins.bottom();
}
