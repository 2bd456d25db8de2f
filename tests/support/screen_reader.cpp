#include "support/screen_reader.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>

#include <functional>

// Qt 6.4 offers no public switch for accessibility: QAccessible::setActive only tells the
// observers, and isActive() asks the platform, which the offscreen platform leaves off. The
// platform's own switch is an exported function of Qt's platform layer.
QT_BEGIN_NAMESPACE
class QPlatformAccessibility
{
public:
    void setActive(bool active);
};
class QPlatformIntegration
{
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate
{
public:
    static QPlatformIntegration *platform_integration;
};
QT_END_NAMESPACE

namespace {

void setPlatformActive(bool active)
{
    if (QPlatformIntegration *platform = QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility *accessibility = platform->accessibility())
            accessibility->setActive(active);
}

// What the bridge asks of one interface when it hears of it or walks past it.
void read(QAccessibleInterface *face)
{
    (void)face->role();
    (void)face->state();
    (void)face->rect();
    for (QAccessible::Text text : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        (void)face->text(text);
    (void)face->focusChild();
    if (QAccessibleInterface *parent = face->parent())
        (void)parent->indexOfChild(face);
}

void readEvent(QAccessibleEvent *event)
{
    // A destroyed object is told by its id only; the bridge asks nothing more of it.
    if (event->type() == QAccessible::ObjectDestroyed)
        return;
    QAccessibleInterface *face = event->accessibleInterface();
    if (face && face->isValid())
        read(face);
}

// Reads every shown interface once, from the application's down, and tells `visit` of each
// with the number of its children.
void walkShownTree(const std::function<void(QAccessibleInterface *, int)> &visit)
{
    QSet<QAccessibleInterface *> seen;
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(qApp)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *face = pending.takeLast();
        if (!face || !face->isValid() || seen.contains(face))
            continue;
        seen.insert(face);
        read(face);
        // A reader reads what shows: it leaves a hidden page's subtree until it shows again.
        if (face->state().invisible) {
            visit(face, 0);
            continue;
        }
        const int count = face->childCount();
        visit(face, count);
        for (int index = 0; index < count; ++index)
            pending.append(face->child(index));
    }
}

} // namespace

ScreenReader::ScreenReader()
    : m_previousHandler(QAccessible::installUpdateHandler(readEvent))
{
    setPlatformActive(true);
}

ScreenReader::~ScreenReader()
{
    setPlatformActive(false);
    QAccessible::installUpdateHandler(m_previousHandler);
}

int ScreenReader::walk()
{
    for (auto heard = m_heardChildCounts.cbegin(); heard != m_heardChildCounts.cend(); ++heard) {
        QAccessibleInterface *face = QAccessible::accessibleInterface(heard.key());
        if (!face || !face->isValid())
            continue;
        for (int index = 0; index < heard.value(); ++index)
            (void)face->child(index);
    }
    m_heardChildCounts.clear();

    int readCount = 0;
    walkShownTree([this, &readCount](QAccessibleInterface *face, int childCount) {
        ++readCount;
        if (!face->state().invisible)
            m_heardChildCounts.insert(QAccessible::uniqueId(face), childCount);
    });
    return readCount;
}

QAccessibleInterface *ScreenReader::find(const QObject *object)
{
    QAccessibleInterface *found = nullptr;
    walkShownTree([object, &found](QAccessibleInterface *face, int) {
        if (face->object() == object)
            found = face;
    });
    return found;
}
