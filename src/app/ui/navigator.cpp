/*
 * Keeps a list of pages and their route names beside a stacked layout that holds the same widgets,
 * and shows the page of the last entry. A named route is first built into a page; the page is then
 * adopted, the list edited and dropped pages discarded, after which showTop and changed() bring
 * the view and listeners up to date. The list alone decides the order, as the layout's own order
 * is never read. A page destroyed from outside arrives at forget, which drops its entry and
 * updates the view the same way.
 */
#include "ui/navigator.h"

#include "ui/error_view.h"

#include <QStackedLayout>

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // The pages die with the QWidget base, after this class is gone: they must not call
    // back into it on the way.
    for (const Entry &entry : std::as_const(m_stack)) {
        if (entry.page)
            entry.page->disconnect(this);
    }
}

Navigator *Navigator::of(const QWidget *page)
{
    // The walk starts at the parent, so passing a navigator finds the one around it, not itself;
    // with nested navigators the nearest wins.
    for (QWidget *up = page ? page->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(up))
            return navigator;
    }
    return nullptr;
}

void Navigator::setRoutes(QHash<QString, RouteBuilder> routes)
{
    m_routes = std::move(routes);
}

void Navigator::setHome(QWidget *page)
{
    Q_ASSERT(page);
    if (!page)
        return;
    if (m_stack.isEmpty()) {
        push(page, QStringLiteral("/"));
        return;
    }
    QWidget *old = m_stack.first().page;
    if (old == page)
        return;
    // The layout appends the new page after the others, which does no harm: only its list entry
    // has to be first, and showTop below keeps a page above it in view.
    adopt(page);
    m_stack.first() = Entry{page, QStringLiteral("/")};
    discard(old);
    showTop();
    Q_EMIT changed();
}

bool Navigator::pushNamed(const QString &route)
{
    QWidget *page = build(route);
    if (!page)
        return false;
    push(page, route);
    return true;
}

void Navigator::push(QWidget *page, const QString &routeName)
{
    Q_ASSERT(page);
    if (!page)
        return;
    adopt(page);
    m_stack.append(Entry{page, routeName});
    showTop();
    Q_EMIT changed();
}

bool Navigator::replaceNamed(const QString &route)
{
    if (m_stack.isEmpty())
        return pushNamed(route);
    QWidget *page = build(route);
    if (!page)
        return false;
    adopt(page);
    const Entry old = m_stack.takeLast();
    m_stack.append(Entry{page, route});
    discard(old.page);
    showTop();
    Q_EMIT changed();
    return true;
}

void Navigator::pop()
{
    if (m_stack.size() <= 1)
        return;
    const Entry old = m_stack.takeLast();
    discard(old.page);
    showTop();
    Q_EMIT changed();
}

bool Navigator::pushNamedAndRemoveUntilFirst(const QString &route)
{
    // Build before touching the stack so an unknown route leaves everything as it was.
    QWidget *page = build(route);
    if (!page)
        return false;
    adopt(page);
    // From depth 4 this discards three pages, and the append below gives depth 2. On an empty
    // stack the new page becomes the bottom one.
    while (m_stack.size() > 1)
        discard(m_stack.takeLast().page);
    m_stack.append(Entry{page, route});
    showTop();
    Q_EMIT changed();
    return true;
}

QString Navigator::topRouteName() const
{
    return m_stack.isEmpty() ? QString() : m_stack.last().route;
}

int Navigator::depth() const
{
    return int(m_stack.size());
}

QWidget *Navigator::topPage() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().page.data();
}

QWidget *Navigator::homePage() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.first().page.data();
}

QWidget *Navigator::build(const QString &route) const
{
    const auto it = m_routes.constFind(route);
    // An unset builder counts as an unknown route, since calling an empty std::function would
    // throw.
    if (it == m_routes.cend() || !*it)
        return nullptr;
    return buildOrErrorView(*it);
}

void Navigator::adopt(QWidget *page)
{
    m_layout->addWidget(page);
    // A page deleted by someone else must not leave a dangling entry behind.
    connect(page, &QObject::destroyed, this, &Navigator::forget, Qt::UniqueConnection);
}

void Navigator::discard(QWidget *page)
{
    if (!page)
        return;
    page->disconnect(this);
    m_layout->removeWidget(page);
    page->hide();
    // The page may be the sender of the signal that led here (its own back button).
    page->deleteLater();
}

void Navigator::showTop()
{
    if (QWidget *top = topPage())
        m_layout->setCurrentWidget(top);
}

void Navigator::forget(QObject *page)
{
    const auto before = m_stack.size();
    // Qt clears QPointers before it emits destroyed(), so the dying page is normally found by its
    // null entry rather than by its address.
    m_stack.removeIf([page](const Entry &entry) { return !entry.page || static_cast<QObject *>(entry.page.data()) == page; });
    if (m_stack.size() == before)
        return;
    showTop();
    Q_EMIT changed();
}
