#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;

// The application's page stack: named routes pushed, replaced and popped, only the top page shown.
class Navigator : public QWidget
{
    Q_OBJECT

public:
    using RouteBuilder = std::function<QWidget *()>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that holds `page`, or null when it is on none.
    static Navigator *of(const QWidget *page);

    // Each builder makes a fresh page every time its route is pushed. A builder that throws
    // yields the build-error view in the page's place.
    void setRoutes(QHash<QString, RouteBuilder> routes);

    // Sets the bottom page (route "/"); a second call swaps it and keeps the pages above.
    void setHome(QWidget *page);

    bool pushNamed(const QString &route);
    void push(QWidget *page, const QString &routeName = {});
    bool replaceNamed(const QString &route);
    // The last page is never popped.
    void pop();
    bool pushNamedAndRemoveUntilFirst(const QString &route);

    QString topRouteName() const;
    int depth() const;
    QWidget *topPage() const;
    QWidget *homePage() const;

Q_SIGNALS:
    void changed();

private:
    struct Entry
    {
        QPointer<QWidget> page;
        QString route;
    };

    QWidget *build(const QString &route) const;
    void adopt(QWidget *page);
    void discard(QWidget *page);
    void showTop();
    void forget(QObject *page);

    QStackedLayout *m_layout;
    QList<Entry> m_stack;
    QHash<QString, RouteBuilder> m_routes;
};
