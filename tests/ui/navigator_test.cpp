/*
 * Drives a Navigator through pushes, pops, replacements and home swaps, and checks the stack, the
 * visible page, the changed signal and the deletion of pages. A shared helper builds a shown
 * navigator with a home page and three routes; each page carries its route as object name, so
 * pages and route names compare with the same strings. The table test replays small text commands
 * and then empties the stack to read it. Page lifetimes are watched through QPointer, and posted
 * deletions are flushed by hand because the steps run without returning to an event loop.
 */
#include "support/test_suite.h"

#include "ui/error_view.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

namespace {

// Every built page is named after its route, so a test can tell which builder made it.
QWidget *namedPage(const QString &route)
{
    auto *page = new QWidget;
    page->setObjectName(route);
    return page;
}

// Delivers the pending deleteLater() requests; the null receiver stands for all objects. Without
// this call the pages would still exist when a test checks that its QPointers have gone null.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class NavigatorTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Navigator> makeNavigator()
    {
        auto navigator = std::make_unique<Navigator>();
        QHash<QString, Navigator::RouteBuilder> routes;
        // The builder captures the route by value: it runs long after this loop, when the list
        // that the reference points into is gone.
        for (const QString &route : {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")})
            routes.insert(route, [route] { return namedPage(route); });
        navigator->setRoutes(routes);
        // The home page goes in directly and has no entry in the route table, so a test cannot
        // push "/" by name.
        navigator->setHome(namedPage(QStringLiteral("/")));
        navigator->resize(320, 240);
        // A child widget counts as visible once its window is shown, so the visibility checks
        // depend on this call.
        navigator->show();
        return navigator;
    }

    // The route names from top to bottom, read by popping the stack down to its root.
    static QStringList drain(Navigator &navigator)
    {
        QStringList routes;
        for (;;) {
            routes.append(navigator.topRouteName());
            // The depth is tested before popping because the root cannot be popped; a loop waiting
            // for an empty stack would not end. With /b, /a, / the depths are 3, 2, 1 and the
            // third name is returned. The navigator is left at its root, so this has to be the
            // last check of a test.
            if (navigator.depth() == 1)
                return routes;
            navigator.pop();
        }
    }

private Q_SLOTS:
    // Each row gives the commands, the expected return value of each command, and the final stack
    // with the top first. A "pop" has no answer to compare, so its entry is true. Both lists must
    // have the same length, as they are read with one index.
    void stackAfterOperations_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("topToBottom");

        QTest::newRow("home only") << QStringList{} << QList<bool>{} << QStringList{"/"};
        QTest::newRow("push twice")
            << QStringList{"push /a", "push /b"} << QList<bool>{true, true}
            << QStringList{"/b", "/a", "/"};
        QTest::newRow("same route twice stacks twice")
            << QStringList{"push /a", "push /a"} << QList<bool>{true, true}
            << QStringList{"/a", "/a", "/"};
        QTest::newRow("pop")
            << QStringList{"push /a", "push /b", "pop"} << QList<bool>{true, true, true}
            << QStringList{"/a", "/"};
        QTest::newRow("pop never removes the root")
            << QStringList{"push /a", "pop", "pop", "pop"} << QList<bool>{true, true, true, true}
            << QStringList{"/"};
        QTest::newRow("replace the top")
            << QStringList{"push /a", "push /b", "replace /c"} << QList<bool>{true, true, true}
            << QStringList{"/c", "/a", "/"};
        // Replacing at depth 1 puts the new page in the root position, so the page that was home
        // is gone and /c is the bottom of the stack too.
        QTest::newRow("replace on the root page")
            << QStringList{"replace /c"} << QList<bool>{true} << QStringList{"/c"};
        // Before the last command the stack is /, /a, /b, /a. The three pages above the root go
        // and /c is put in their place, which leaves a depth of 2.
        QTest::newRow("remove until first")
            << QStringList{"push /a", "push /b", "push /a", "untilFirst /c"}
            << QList<bool>{true, true, true, true} << QStringList{"/c", "/"};
        QTest::newRow("remove until first on the root")
            << QStringList{"untilFirst /a"} << QList<bool>{true} << QStringList{"/a", "/"};
        // A failed lookup returns false before anything is taken away: after three refused
        // commands /a still lies on the root.
        QTest::newRow("unknown routes change nothing")
            << QStringList{"push /a", "push /nope", "replace /nope", "untilFirst /nope"}
            << QList<bool>{true, false, false, false} << QStringList{"/a", "/"};
    }

    void stackAfterOperations()
    {
        QFETCH(QStringList, operations);
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, topToBottom);

        auto navigator = makeNavigator();
        for (qsizetype i = 0; i < operations.size(); ++i) {
            // "push /a" splits into "push" and "/a"; "pop" has no blank, so its route comes out
            // empty and is not used.
            const auto [verb, route] = std::pair(operations[i].section(' ', 0, 0),
                                                 operations[i].section(' ', 1));
            bool answer = true;
            if (verb == "push")
                answer = navigator->pushNamed(route);
            else if (verb == "replace")
                answer = navigator->replaceNamed(route);
            else if (verb == "untilFirst")
                answer = navigator->pushNamedAndRemoveUntilFirst(route);
            else
                navigator->pop();
            QCOMPARE(answer, answers[i]);
        }

        // These checks come before drain(), which pops the stack they look at.
        QCOMPARE(navigator->depth(), topToBottom.size());
        QCOMPARE(navigator->topPage()->objectName(), topToBottom.first());
        QCOMPARE(navigator->homePage()->objectName(), topToBottom.last());
        // Exactly the top page is on screen.
        const auto pages = navigator->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // The loop covers the pages lower in the stack, and a removed page that is still a child
        // while it waits for deletion would have to be hidden as well.
        for (QWidget *page : pages)
            QCOMPARE(page->isVisible(), page == navigator->topPage());
        QCOMPARE(drain(*navigator), topToBottom);
    }

    // Each successful operation counts once, however many pages it moves. Push, replace,
    // remove-until-first, push and pop give 5, even though the third both removes /b and adds /c.
    void signalsOnlyRealChanges()
    {
        auto navigator = makeNavigator();
        QSignalSpy changed(navigator.get(), &Navigator::changed);

        navigator->pushNamed("/a");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(navigator->topRouteName(), "/a");
        navigator->replaceNamed("/b");
        navigator->pushNamedAndRemoveUntilFirst("/c");
        navigator->push(namedPage("page"), "/page");
        navigator->pop();
        QCOMPARE(changed.count(), 5);

        navigator->pushNamed("/nope");
        // The unknown route before this added nothing, so this pop takes /c off the root and is
        // the sixth change.
        navigator->pop();
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(changed.count(), 6);
        navigator->pop(); // the root stays: no change, no signal
        QCOMPARE(changed.count(), 6);
    }

    // Covers the ways a page can leave. The first page is popped; the one kept as "replaced" gives
    // way to /c; the second /a, that /c and the last /a are cleared together. The second push of
    // /a has to build a new page, since the first one is already on its way out.
    void removedPagesAreDeletedAndFreshPagesBuilt()
    {
        auto navigator = makeNavigator();
        navigator->pushNamed("/a");
        const QPointer<QWidget> first = navigator->topPage();
        navigator->pop();
        navigator->pushNamed("/a");
        const QPointer<QWidget> second = navigator->topPage();
        navigator->pushNamed("/b");
        const QPointer<QWidget> replaced = navigator->topPage();
        navigator->replaceNamed("/c");
        navigator->pushNamed("/a");
        const QPointer<QWidget> cleared = navigator->topPage();
        navigator->pushNamedAndRemoveUntilFirst("/b");

        // Deleted later, not at once: a page may be asking to be popped from its own slot.
        QVERIFY(first);
        // Up to here the popped page still exists; the flush carries out all the deletions that
        // were put off.
        flushDeletes();
        QVERIFY(!first);
        QVERIFY(!second);
        QVERIFY(!replaced);
        QVERIFY(!cleared);
        // The root and the fresh /b are left.
        QCOMPARE(navigator->depth(), 2);
    }

    void pagePopsItselfFromItsOwnButton()
    {
        auto navigator = makeNavigator();
        auto *page = new QWidget;
        auto *back = new QPushButton("back", page);
        // The button is a child of the page it pops, so pop() runs while the button is still
        // emitting clicked. Deleting the page on the spot would destroy the sender in the middle
        // of its own signal.
        connect(back, &QPushButton::clicked, navigator.get(), &Navigator::pop);
        navigator->push(page, "/detail");
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(navigator->depth(), 1);
        QCOMPARE(navigator->topRouteName(), "/");
    }

    // The home page can change while another page covers it: the depth and the top page stay as
    // they were, the new home stays hidden, and the old one is deleted later.
    void homeIsSwappedUnderThePagesAbove()
    {
        auto navigator = makeNavigator();
        const QPointer<QWidget> loading = navigator->homePage();
        navigator->pushNamed("/a");
        QWidget *top = navigator->topPage();
        QSignalSpy changed(navigator.get(), &Navigator::changed);

        auto *workspace = namedPage("workspace");
        navigator->setHome(workspace);
        // The swap counts as one change although the page on screen is the same.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->homePage(), workspace);
        QCOMPARE(navigator->topPage(), top);
        QVERIFY(top->isVisible());
        QVERIFY(!workspace->isVisible());
        flushDeletes();
        QVERIFY(!loading);

        navigator->pop();
        // The route name remains "/" although the new page's object name is "workspace": the name
        // belongs to the stack entry, not to the widget.
        QCOMPARE(navigator->topRouteName(), "/");
        QVERIFY(workspace->isVisible());
    }

    void pageDeletedElsewhereLeavesTheStack()
    {
        auto navigator = makeNavigator();
        navigator->pushNamed("/a");
        navigator->pushNamed("/b");
        QSignalSpy changed(navigator.get(), &Navigator::changed);
        // The page is deleted behind the navigator's back, with no pop. The navigator must drop
        // the entry itself, signal once and show the page below, or it would keep a dangling
        // pointer on top.
        delete navigator->topPage();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(navigator->topRouteName(), "/a");
        QVERIFY(navigator->topPage()->isVisible());
    }

    // An exception from a route builder does not reach the caller of pushNamed(). An error view
    // takes the page's place under the same route, and the push still counts as done.
    void failingBuilderShowsTheErrorView()
    {
        Navigator navigator;
        navigator.setHome(namedPage("/"));
        navigator.setRoutes({{"/broken", []() -> QWidget * { throw std::runtime_error("no chart"); }}});
        // The expectation has to be registered before the push that logs the warning. QTest fails
        // the test if no such message arrives, so this also checks that the exception's text is
        // logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[OrvixError\\] no chart\n"));
        QVERIFY(navigator.pushNamed("/broken"));
        QCOMPARE(navigator.topRouteName(), "/broken");
        QVERIFY(qobject_cast<ErrorView *>(navigator.topPage()));
    }
};

QIONGSHU_TEST(NavigatorTest);

#include "navigator_test.moc"
