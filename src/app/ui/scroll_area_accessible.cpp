#include "ui/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace {

class ScrollAreaInterface : public QAccessibleWidget
{
public:
    explicit ScrollAreaInterface(QAbstractScrollArea *area)
        : QAccessibleWidget(area, QAccessible::Client)
    {
    }

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }
    int childCount() const override { return int(children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList list = children();
        return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index))
                                                 : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(children().indexOf(static_cast<QWidget *>(child->object())));
    }

private:
    QAbstractScrollArea *area() const { return static_cast<QAbstractScrollArea *>(widget()); }

    QWidgetList children() const
    {
        QAbstractScrollArea *scrollArea = area();
        QWidgetList list;
        if (QWidget *viewport = scrollArea->viewport())
            list.append(viewport);
        // A bar lives in a container of the scroll area's own, which is what shows.
        for (QScrollBar *bar : {scrollArea->horizontalScrollBar(), scrollArea->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget() != scrollArea)
                list.append(bar->parentWidget());
        }
        if (QWidget *corner = scrollArea->cornerWidget(); corner && corner->isVisible())
            list.append(corner);
        return list;
    }
};

QAccessibleInterface *scrollAreaFactory(const QString &className, QObject *object)
{
    // The class names at which Qt would make its own interface for a scroll area; item views
    // and text editors stop at their own names before these.
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto *area = qobject_cast<QAbstractScrollArea *>(object);
    return area ? new ScrollAreaInterface(area) : nullptr;
}

} // namespace

void ScrollAreaAccessible::install()
{
    // Qt keeps a factory only once.
    QAccessible::installFactory(scrollAreaFactory);
}
