#include "admin/panel_admin_keys.h"
#include "admin/panel_admin_points.h"
#include "admin/panel_admin_review.h"
#include "admin/panel_admin_users.h"

#include "support/signed_in_session.h"
#include "support/test_suite.h"
#include "ui/busy_indicator.h"
#include "ui/enter_presses_button.h"
#include "ui/snack_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Role = SignedInSession::Role;

// Collects the text of each label below the root at any depth, hidden ones included. Callers use
// contains() on the list, which matches a label's whole text, so "钥1" does not match a label
// reading "钥10".
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// Gives the text of the last snack bar found in the view's window, or an empty string when there
// is none. Table rows that expect no message rely on this by listing "" as the expected text.
QString snackText(QWidget *view)
{
    // The search starts at the window because a snack bar need not be a child of the panel. For a
    // panel built without a parent, window() is the panel itself, so the same helper serves both
    // kinds of test.
    const QList<SnackBar *> bars = view->window()->findChildren<SnackBar *>();
    return bars.isEmpty() ? QString() : bars.last()->text();
}

Json user(int id, Json extra = Json::object())
{
    Json record = {{"id", id}, {"email", "u" + std::to_string(id) + "@c.com"}, {"nickname", nullptr}};
    // Merging comes last, so a key in `extra` replaces the default of the same name, for instance
    // a nickname in place of null.
    record.update(extra);
    return record;
}

// A backend holding `count` users, answering pages by the request's offset and limit.
StandInBackend::Handler usersPages(int count, std::shared_ptr<int> failAtOffset = {})
{
    // Both captures are by value because the handler runs long after this function has returned.
    // The shared pointer lets the test and all copies of the handler see the same armed offset.
    return [count, failAtOffset](const StandInBackend::RecordedRequest &request) {
        // A missing offset reads as 0, the first page. A missing limit also reads as 0 and gives
        // an empty page.
        const int offset = request.query().queryItemValue("offset").toInt();
        const int limit = request.query().queryItemValue("limit").toInt();
        // The failure fires once: the offset is set to -1 before the 500 goes out, a value no page
        // request carries, so asking for the same page again succeeds.
        if (failAtOffset && *failAtOffset == offset) {
            *failAtOffset = -1;
            return StandInBackend::Reply::json({{"detail", "busy"}}, 500);
        }
        Json users = Json::array();
        // Ids start at 1, so a page begins at offset + 1 and is clipped to the count. With 45
        // users, offset 40 and limit 20, the bound is min(45, 60), which gives ids 41 to 45. An
        // offset past the end gives an empty page.
        for (int id = offset + 1; id <= std::min(count, offset + limit); ++id)
            users.push_back(user(id));
        // The total is the size of the whole set, not of this page; the panels need it to tell
        // whether more pages follow.
        return StandInBackend::Reply::json({{"users", users}, {"total", count}});
    };
}

// Three service keys; a deletion takes a key away, a revocation marks it. `gone` answers a
// deletion with 404, as when an earlier request had already removed the key.
struct KeyRing
{
    // The order here is the order of the listed rows, so the first button in a panel belongs to
    // key 1.
    QList<int> ids{1, 2, 3};
    QSet<int> revoked;

    // Registers the list, deletion and revocation handlers. They capture `this`, so the ring must
    // stay at its address and alive for as long as requests can arrive. The delay applies to
    // changes and not to the list; `gone` affects deletions and not revocations.
    void serve(StandInBackend &backend, int delayMs, bool gone)
    {
        // The list is built anew at each request, so a reload after a change reflects what the
        // handlers below did to the ring.
        backend.on("GET", "/api/v1/admin/api-keys", [this](const StandInBackend::RecordedRequest &) {
            Json keys = Json::array();
            // as_const keeps the loop from detaching the shared Qt list, which a range-for over a
            // non-const container may do.
            for (int id : std::as_const(ids))
                keys.push_back({{"id", id}, {"name", "钥" + std::to_string(id)}, {"is_active", !revoked.contains(id)}});
            return StandInBackend::Reply::json({{"keys", keys}});
        });
        // Each id gets its own pair of handlers with the id captured by value, so a request for
        // key 2 cannot touch key 1.
        for (int id = 1; id <= 3; ++id) {
            const QString path = QStringLiteral("/api/v1/admin/api-keys/%1").arg(id);
            backend.on("DELETE", path, [this, id, delayMs, gone](const StandInBackend::RecordedRequest &) {
                // The key goes when the request arrives, not when the delayed answer leaves. This
                // holds for the 404 case too, so the following reload no longer lists the key
                // whichever answer was given.
                ids.removeAll(id);
                if (gone)
                    return StandInBackend::Reply::json({{"detail", "API Key 不存在"}}, 404).withDelay(delayMs);
                return StandInBackend::Reply::json({{"ok", true}}).withDelay(delayMs);
            });
            backend.on("POST", path + QStringLiteral("/revoke"), [this, id, delayMs](const StandInBackend::RecordedRequest &) {
                // A revoked key stays in the list with is_active false. Its name therefore remains
                // on show after a revocation, unlike after a deletion.
                revoked.insert(id);
                return StandInBackend::Reply::json({{"ok", true}}).withDelay(delayMs);
            });
        }
    }
};

// Finds the buttons with exactly this text that would be on view if the root were shown. Hidden
// copies are left out, so a count taken here is what a user could press.
QList<QPushButton *> buttonsLabelled(QWidget *root, const QString &label)
{
    QList<QPushButton *> found;
    // A widget just added to a shown parent stays hidden until the event loop shows it. Callers
    // that expect a button to appear therefore wait for the count instead of reading it once.
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == label && button->isVisibleTo(root))
            found.append(button);
    return found;
}

// A press and release at a point of the window, on whatever is there at that moment.
void clickAt(QWidget &window, const QPoint &at)
{
    // The widget is looked up per click, so the second click of a pair can land on whatever
    // replaced the first target. The position is mapped into that widget's own coordinates, and a
    // point with no child under it is ignored.
    if (QWidget *under = window.childAt(at))
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&window, at));
}

// Picks out the requests that change something, by excluding GET. List reloads, which come at
// their own pace, thus do not disturb a count of changes.
QList<StandInBackend::RecordedRequest> keyChanges(const StandInBackend &backend)
{
    QList<StandInBackend::RecordedRequest> changes;
    for (const auto &request : backend.requests())
        if (request.method != "GET")
            changes.append(request);
    return changes;
}

// A failed answer: the service's refusal with its reason, or a connection dropped mid-answer.
StandInBackend::Reply failedAnswer(bool dropped)
{
    // The dropped answer stops inside the JSON array, so it is never a complete document. The
    // panels are expected to report it as a connection failure, and the 500 with the text of its
    // "detail".
    return dropped ? StandInBackend::Reply::cutOff("{\"users\": [", 4096)
                   : StandInBackend::Reply::json({{"detail", "数据库繁忙"}}, 500);
}

// The users panel on a shown window, its first page in.
struct ShownUsers
{
    // The window owns the panel through the layout, so the panel goes with it. The session passed
    // in must outlive this object because the panel uses its api.
    QWidget window;
    PanelAdminUsers *panel;

    ShownUsers(SignedInSession &session, int rows)
    {
        auto *layout = new QVBoxLayout(&window);
        panel = new PanelAdminUsers(session.api);
        layout->addWidget(panel);
        window.resize(600, 500);
        window.show();
        // The wait lets the tests start from a settled list. It needs the exact row count, which
        // for a long list is the page size: 45 users are shown as 20 rows.
        QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("UserRow")).size(), rows);
    }

    // Null while the row is not listed (a reload shows its progress instead).
    QAbstractButton *rowMenuButton(int row) const
    {
        // Rows are fetched at each call because a reload replaces them; a button kept from an
        // earlier call may already be deleted.
        const QList<QWidget *> rows = panel->findChildren<QWidget *>(QStringLiteral("UserRow"));
        if (row >= rows.size())
            return nullptr;
        // The button shows no text to search by, so it is told apart from the row's other buttons
        // by the name a screen reader would read.
        for (QAbstractButton *button : rows.at(row)->findChildren<QAbstractButton *>())
            if (button->accessibleName() == QStringLiteral("更多操作"))
                return button;
        return nullptr;
    }
};

// Runs `open`, and `inside` with the menu it opened (null when none did). A menu runs its own
// event loop, so `inside` runs from within it.
void withOpenedMenu(const std::function<void()> &open, const std::function<void(QMenu *)> &inside)
{
    // Set by the timer callback, so the wait at the end can tell whether `inside` has already run.
    bool looked = false;
    // The timer must be queued before open(), since open() may block in the menu's event loop and
    // nothing after it would run. If a menu opens, the callback fires within that loop. If none
    // does, it fires in the wait below and hands over null.
    QTimer::singleShot(0, [&] {
        looked = true;
        // The cast also turns a popup that is not a menu into null, so `inside` has one case to
        // check. It has to close the menu or trigger an entry, or open() will not return.
        inside(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    });
    open();
    // When a menu opened, the flag is set by now and this passes at once. Otherwise it runs the
    // event loop until the timer has fired, which also keeps the captured locals alive for the
    // callback.
    QVERIFY(QTest::qWaitFor([&] { return looked; }, 5000));
}

// Triggers the button through its accessibility interface, with no mouse or key event, so a menu
// that reacts just to those would not open.
void showMenuAction(QAbstractButton *button)
{
    QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
        QAccessibleActionInterface::showMenuAction());
}

// Opens a row's menu the way a screen reader does, and picks an entry by keyboard.
bool pickFromRowMenu(QAbstractButton *menuButton, const QString &entry)
{
    // Stays false when no menu opened or no entry has this text. The tests use that to show that a
    // disabled menu button yields nothing to pick.
    bool picked = false;
    withOpenedMenu([menuButton] { showMenuAction(menuButton); }, [&](QMenu *menu) {
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            if (action->text() == entry) {
                // Making the entry current first lets Return trigger it, which runs the same path
                // as choosing it with the arrow keys. Triggering also closes the menu and ends its
                // event loop.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                picked = true;
                return;
            }
        // Reached when the entry is not in the menu. Without closing, the menu's loop would go on
        // and the test would hang inside open().
        menu->close();
    });
    return picked;
}

} // namespace

// Each test slot builds its own session, backend and panel, so no state carries over between tests
// or table rows. A slot ending in _data fills the table for the slot of the same name. The helpers
// at the end are plain private members and not slots, which keeps Qt Test from running them as
// tests.
class AdminPanelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Walks 45 users in pages of 20 with one failure on the second page. A failed page must not
    // move the position, or the next request would skip 20 users.
    void usersArePagedAndAFailedPageIsAskedAgain()
    {
        SignedInSession session(Role::superAdmin);
        // Arms a single 500 for the request at offset 20, which is the first _loadMore().
        auto failAt = std::make_shared<int>(20);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(45, failAt));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 20);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("共 45 个用户")));
        TestAwait::await(panel._loadMore());   // fails: the page stays where it was
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 20);
        TestAwait::await(panel._loadMore());
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 40);
        TestAwait::await(panel._loadMore());
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 45);
        // With 45 of 45 listed there is nothing left to ask for, so the button is gone and not
        // merely disabled.
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("LoadMoreUsers")));
        QStringList offsets;
        for (const auto &request : session.backend.requestsTo("GET", "/api/v1/admin/users"))
            offsets.append(request.query().queryItemValue("offset"));
        // The offsets tell the whole story: 0 for the first page, 20 for the attempt that failed,
        // 20 again for the repeat, and 40 for the last five users.
        QCOMPARE(offsets, (QStringList{"0", "20", "20", "40"}));
    }

    // Covers a search with spaces around it and one made of nothing but spaces.
    void searchIsTrimmed()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 3);
        panel.findChild<QLineEdit *>(QStringLiteral("UserSearchField"))->setText(QStringLiteral("  明 "));
        TestAwait::await(panel._search());
        // Full decoding is needed because the character may travel percent-encoded in the URL.
        QCOMPARE(session.backend.last().query().queryItemValue("search", QUrl::FullyDecoded), QStringLiteral("明"));
        panel.findChild<QLineEdit *>(QStringLiteral("UserSearchField"))->setText(QStringLiteral("   "));
        TestAwait::await(panel._search());
        // A blank search leaves the parameter out altogether instead of sending it empty, so it is
        // the same request as the plain list.
        QVERIFY(!session.backend.last().query().hasQueryItem("search"));
    }

    // Opens and closes one user's case list. A long list is cut at 20 lines with the remainder
    // counted, and closing works without the backend.
    void userCases()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        Json cases = Json::array();
        // 25 cases are five more than the panel lists, which gives the "5" in the remainder line
        // expected below.
        for (int i = 0; i < 25; ++i)
            cases.push_back({{"type", "命例"}, {"name", "<i>案</i>"}, {"created_at", "2025-01-02"}});
        session.backend.on("GET", "/api/v1/admin/users/1/cases", StandInBackend::Reply::json({{"cases", cases}}));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 2);
        TestAwait::await(panel._toggleUserCases(1));
        QCOMPARE(panel.findChildren<QLabel *>(QStringLiteral("UserCaseLine")).size(), 20);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("... 还有 5 条")));
        // The name contains markup on purpose. The label's text must hold it unchanged, neither
        // stripped nor escaped, followed by the date.
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("<i>案</i>  2025-01-02")));
        // Cleared after opening so that the count at the end covers just the second toggle.
        session.backend.clearRequests();
        TestAwait::await(panel._toggleUserCases(1));
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("UserCasesPanel")));
        QCOMPARE(session.backend.requests().size(), 0);
    }

    // A failed search or case list says so, with the reason and 重试, and shows no rows that
    // belong to another answer.
    void failedLoadsSayTheyFailed_data()
    {
        // `cases` chooses between opening a user's records and searching, and `dropped` between a
        // broken connection and a refusal. The reason shown depends on the second alone.
        QTest::addColumn<bool>("cases");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("shown");
        QTest::newRow("search, 500") << false << false << "加载失败：数据库繁忙";
        QTest::newRow("search, dropped") << false << true << "加载失败：网络连接失败，请检查网络后重试";
        QTest::newRow("cases, 500") << true << false << "加载失败：数据库繁忙";
        QTest::newRow("cases, dropped") << true << true << "加载失败：网络连接失败，请检查网络后重试";
    }
    void failedLoadsSayTheyFailed()
    {
        QFETCH(bool, cases);
        QFETCH(bool, dropped);
        QFETCH(QString, shown);
        SignedInSession session(Role::superAdmin);
        // One flag governs both handlers. It is shared so that the test can turn the failure off
        // between the first attempt and the retry.
        auto failing = std::make_shared<bool>(true);
        const StandInBackend::Handler pages = usersPages(45);
        session.backend.on("GET", "/api/v1/admin/users", [failing, pages, dropped](const StandInBackend::RecordedRequest &request) {
            // The first page carries no search parameter and so succeeds even while the flag is
            // set. Without that there would be no row to open in the case rows of the table.
            if (request.query().hasQueryItem("search") && *failing)
                return failedAnswer(dropped);
            return pages(request);
        });
        session.backend.on("GET", "/api/v1/admin/users/1/cases", [failing, dropped](const StandInBackend::RecordedRequest &) {
            if (*failing)
                return failedAnswer(dropped);
            return StandInBackend::Reply::json({{"cases", {{{"type", "命例"}, {"name", "甲"}, {"created_at", "2025-01-02"}}}}});
        });
        ShownUsers shownUsers(session, 20);
        PanelAdminUsers *panel = shownUsers.panel;
        if (cases) {
            QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("UserRowHead")), Qt::LeftButton);
            QTRY_VERIFY(labelTexts(panel).contains(shown));
            // "No records" would be a false answer here, since the backend never said what records
            // the user has.
            QVERIFY(!labelTexts(panel).contains(QStringLiteral("该用户暂无记录")));
        } else {
            auto *field = panel->findChild<QLineEdit *>(QStringLiteral("UserSearchField"));
            QTest::keyClicks(field, QStringLiteral("user1"));
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY(labelTexts(panel).contains(shown));
            QCOMPARE(panel->findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 0);
            QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("UserTotal")));
            // The typed text must survive the failure; the retry below is expected to ask for the
            // same search.
            QCOMPARE(field->text(), QStringLiteral("user1"));
        }

        *failing = false;
        // A view put into a shown panel shows from the event loop.
        QTRY_COMPARE(buttonsLabelled(panel, QStringLiteral("重试")).size(), 1);
        // The press goes through the visible button, so this also covers its connection to the
        // load that failed and not just the load itself.
        QTest::mouseClick(buttonsLabelled(panel, QStringLiteral("重试")).first(), Qt::LeftButton);
        if (cases) {
            QTRY_COMPARE(panel->findChildren<QLabel *>(QStringLiteral("UserCaseLine")).size(), 1);
        } else {
            QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 20);
            // The retry repeats the failed search with its term instead of falling back to the
            // unfiltered list.
            QCOMPARE(session.backend.last().query().queryItemValue("search"), QStringLiteral("user1"));
        }
        // Once the answer is in, the failure text has to leave together with the view that showed
        // it.
        QVERIFY(!labelTexts(panel).contains(shown));
    }

    // 禁用账号 and 删除用户 ask first; a row takes one change at a time; a user an earlier
    // request already deleted counts as deleted.
    void userChangesAskFirstAndGoOutOnce_data()
    {
        // An empty `confirm` marks a change that asks no question, and an empty `snack` one that
        // ends without a message. The 404 row expects the same outcome as the plain deletion.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snack");
        QTest::newRow("disable") << "禁用账号" << "禁用" << QByteArray("PATCH") << "/api/v1/admin/users/1/status" << 200 << "";
        QTest::newRow("make admin") << "设为管理员" << "" << QByteArray("PATCH") << "/api/v1/admin/users/1/role" << 200 << "";
        QTest::newRow("delete") << "删除用户" << "删除" << QByteArray("DELETE") << "/api/v1/admin/users/1" << 200 << "用户已删除";
        QTest::newRow("delete, already gone") << "删除用户" << "删除" << QByteArray("DELETE") << "/api/v1/admin/users/1" << 404
                                              << "用户已删除";
    }
    // Holds the change open on the backend, tries the same menu again in the meantime, then
    // releases the answer and counts the requests.
    void userChangesAskFirstAndGoOutOnce()
    {
        QFETCH(QString, entry);
        QFETCH(QString, confirm);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, snack);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        // The change is answered only once the presses made while it runs are done with.
        bool answered = false;
        session.backend.on(method, path, StandInBackend::Reply::json({{"detail", "用户不存在"}}, status).withHeldUntil([&answered] {
            return answered;
        }));
        ShownUsers shownUsers(session, 3);

        // Row 0 is user 1, the user named in the table's paths.
        QVERIFY(pickFromRowMenu(shownUsers.rowMenuButton(0), entry));
        if (!confirm.isEmpty()) {
            QTRY_VERIFY(SignedInSession::openDialog());
            // Nothing may have gone out while the question is still open. Checked before the
            // dialog is answered, since afterwards it could no longer be told apart.
            QCOMPARE(session.backend.requestsTo(method, path).size(), 0);
            QVERIFY(SignedInSession::pressDialogButton(confirm));
        }
        QTRY_COMPARE(session.backend.requestsTo(method, path).size(), 1);
        // While it runs, the row's menu takes no second change.
        QVERIFY(!shownUsers.rowMenuButton(0)->isEnabled());
        // The lock covers one row and not the list: another user can still be changed meanwhile.
        QVERIFY(shownUsers.rowMenuButton(1)->isEnabled());
        // The disabled button opens no menu, so the helper's callback gets null and the pick
        // reports false.
        QVERIFY(!pickFromRowMenu(shownUsers.rowMenuButton(0), entry));
        answered = true;
        emit session.backend.requestArrived(); // the stand-in looks at a held answer again
        // The list may be reloading at this moment, when the lookup gives null, so the wait checks
        // for the button before asking whether it is enabled.
        QTRY_VERIFY(shownUsers.rowMenuButton(0) && shownUsers.rowMenuButton(0)->isEnabled());
        // Counted again after the answer, to catch a second request that had been queued and sent
        // late.
        QCOMPARE(session.backend.requestsTo(method, path).size(), 1);
        QCOMPARE(snackText(shownUsers.panel), snack);
    }

    // The row's menu opens by a screen reader's ShowMenu action, by Space and by Return, and a
    // screen reader reads the menu and its entries.
    void rowMenuOpensForEveryInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::newRow("ShowMenu action") << "action";
        QTest::newRow("Space") << "space";
        QTest::newRow("Return") << "return";
    }
    // Opens the same menu in three ways and reads it through the accessibility tree, so both the
    // opening and the reading are covered without looking at pixels.
    void rowMenuOpensForEveryInput()
    {
        QFETCH(QString, input);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        QObject keys;
        EnterPressesButton::installOnApplication(&keys);
        ShownUsers shownUsers(session, 2);
        QAbstractButton *button = shownUsers.rowMenuButton(1);
        QVERIFY(button);
        // Focus is given as if by Tab, because Space and Return are meant for the focused control.
        button->setFocus(Qt::TabFocusReason);
        // These two are filled while the menu is open and compared after it has closed. A failing
        // check inside the callback would return from the callback alone.
        QStringList read;
        QAccessible::Role role = QAccessible::NoRole;
        const std::function<void()> open = [&] {
            if (input == QStringLiteral("action"))
                showMenuAction(button);
            else
                QTest::keyClick(button, input == QStringLiteral("space") ? Qt::Key_Space : Qt::Key_Return);
        };
        withOpenedMenu(open, [&](QMenu *menu) {
            if (!menu)
                return;
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(menu);
            role = face->role();
            // Children without a name, such as separators, are passed over so that the comparison
            // covers just the entries a reader announces.
            for (int i = 0; i < face->childCount(); ++i)
                if (const QString name = face->child(i)->text(QAccessible::Name); !name.isEmpty())
                    read.append(name);
            menu->close();
        });
        // If no menu opened, the role is still NoRole and this fails, which covers the early
        // return in the callback.
        QCOMPARE(role, QAccessible::PopupMenu);
        QCOMPARE(read, (QStringList{"设为管理员", "禁用账号", "删除用户"}));
    }

    // A change that fails on the connection says which change failed, in the client's words.
    // A list that comes in leaves the keyboard where the user was typing: on the search field
    // after Return, or in the amount typed while the first page is still on its way.
    void theKeyboardStaysWhereTheUserTypes_data()
    {
        // `search` also decides the timing: true waits for the first page and then searches; false
        // types while that page is still on its way.
        QTest::addColumn<QString>("panelName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("search");
        QTest::newRow("users, search by Return") << "users" << "UserSearchField" << true;
        QTest::newRow("points, search by Return") << "points" << "PointsSearch" << true;
        QTest::newRow("points, amount typed as the list comes in") << "points" << "PointsAmount" << false;
    }
    // Types part of a text, lets a list arrive, then types the rest into whatever has the focus.
    // The text ends up whole just when the arrival neither moved the focus nor replaced the field.
    void theKeyboardStaysWhereTheUserTypes()
    {
        QFETCH(QString, panelName);
        QFETCH(QString, field);
        QFETCH(bool, search);
        SignedInSession session(Role::superAdmin);
        // A search finds one user; the first page, three, late enough to be typed over.
        session.backend.on("GET", "/api/v1/admin/users", [](const StandInBackend::RecordedRequest &request) {
            const bool searched = request.query().hasQueryItem("search");
            // The handler from usersPages is built and called on the spot to get its reply, to
            // which the delay is then added. The 1000 ms leave room to click and type before the
            // first page lands.
            return usersPages(searched ? 1 : 3)(request).withDelay(searched ? 100 : 1000);
        });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const bool users = panelName == QStringLiteral("users");
        // The cast gives both branches a common type; pointers to two different panel classes
        // would not combine in a conditional expression.
        QWidget *panel = users ? static_cast<QWidget *>(new PanelAdminUsers(session.api)) : new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        window.resize(600, 700);
        window.show();
        // Focus checks need an active window, so being merely exposed is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QString rowName = users ? QStringLiteral("UserRow") : QStringLiteral("PointsUserRow");
        if (search)
            QTRY_COMPARE(panel->findChildren<QWidget *>(rowName).size(), 3);

        auto *edit = panel->findChild<QLineEdit *>(field);
        // The amount field starts with a value of its own, so the expectation is built on what was
        // there instead of on an empty field.
        const QString before = edit->text();
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        QTest::keyClicks(edit, QStringLiteral("12"));
        if (search)
            QTest::keyClick(edit, Qt::Key_Return);
        // Waits for the list the test is about: one row from the search, or the three of the late
        // first page.
        QTRY_COMPARE(panel->findChildren<QWidget *>(rowName).size(), search ? 1 : 3);
        QCOMPARE(QApplication::focusWidget(), edit);
        // Sent to the focused widget and not to `edit`, as a real key press would be. A focus that
        // had moved would take the "3" elsewhere.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
        // With "50" in the amount field at first, the two parts give "50123". A field that was
        // rebuilt or reselected on arrival would lose some of it.
        QCOMPARE(edit->text(), before + QStringLiteral("123"));
    }

    // A control pressed from the keyboard rebuilds its panel; the keyboard stays on it (its
    // new copy) rather than leaving the panel, so the next key goes on from there.
    void theKeyboardStaysOnWhatItPressed_data()
    {
        // Each action ends in a rebuild of its panel, which deletes the widget that had the focus.
        QTest::addColumn<QString>("action");
        QTest::newRow("a user ticked, then the next") << "tick";
        QTest::newRow("全选本页") << "select all";
        QTest::newRow("a user's records opened") << "open user";
        QTest::newRow("a key deleted after the question") << "delete key";
    }
    // Puts one panel between two outside buttons, presses a control with Space, and checks that
    // the focus is on the matching control of the rebuilt panel.
    void theKeyboardStaysOnWhatItPressed()
    {
        QFETCH(QString, action);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        session.backend.on("GET", "/api/v1/admin/users/1/cases", StandInBackend::Reply::json({{"cases", Json::array()}}));
        KeyRing ring;
        ring.serve(session.backend, 100, false);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // This button and "after" give the focus somewhere to go outside the panel. Without them a
        // lost focus might fall back into the panel and hide the problem.
        layout->addWidget(new QPushButton(QStringLiteral("before")));
        // Only the panel the action needs is built; both the tick and the select-all rows of the
        // table use the points panel.
        QWidget *panel = action == QStringLiteral("open user") ? static_cast<QWidget *>(new PanelAdminUsers(session.api))
                         : action == QStringLiteral("delete key") ? static_cast<QWidget *>(new PanelAdminKeys(session.api))
                                                                  : new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        layout->addWidget(new QPushButton(QStringLiteral("after")));
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Sets the focus first and presses second, so the control has the keyboard when its action
        // rebuilds the panel.
        const auto pressSpace = [](QWidget *control) {
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, Qt::Key_Space);
        };

        // Looks the checkbox up by row at each call. After a rebuild the old pointer is no use,
        // and the comparison has to be with the new copy.
        const auto rowCheck = [panel](int row) {
            return panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).at(row)->findChild<QCheckBox *>();
        };

        if (action == QStringLiteral("tick")) {
            QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 3);
            pressSpace(rowCheck(0));
            QCOMPARE(QApplication::focusWidget(), rowCheck(0));
            // One Tab from the first row's box must reach the second row's. This shows that the
            // focus is in the right place in the tab order and not just on a widget with the right
            // name.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QCOMPARE(QApplication::focusWidget(), rowCheck(1));
            // The count of 2 shows that both presses took effect and that the first tick survived
            // the rebuild made by the second.
            QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("GiftSelected"))->text(), QStringLiteral("给选中用户增加 (2)"));
        } else if (action == QStringLiteral("select all")) {
            QCheckBox *all = nullptr;
            // The assignment sits inside the retried expression, so the lookup is repeated until
            // the box exists and `all` ends up pointing to it.
            QTRY_VERIFY((all = panel->findChild<QCheckBox *>(QStringLiteral("SelectAll"))));
            pressSpace(all);
            QCOMPARE(QApplication::focusWidget(), panel->findChild<QCheckBox *>(QStringLiteral("SelectAll")));
            // The last of the three rows stands for the others; it was never touched itself.
            QVERIFY(rowCheck(2)->isChecked());
        } else if (action == QStringLiteral("open user")) {
            QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 3);
            pressSpace(panel->findChildren<QPushButton *>(QStringLiteral("UserRowHead")).first());
            // The empty case list still makes the panel rebuild with a line of text, which marks
            // the moment to check the focus.
            QTRY_VERIFY(labelTexts(panel).contains(QStringLiteral("该用户暂无记录")));
            QCOMPARE(QApplication::focusWidget(), panel->findChildren<QPushButton *>(QStringLiteral("UserRowHead")).first());
        } else {
            QTRY_COMPARE(buttonsLabelled(panel, QStringLiteral("删除")).size(), 3);
            pressSpace(buttonsLabelled(panel, QStringLiteral("删除")).first());
            QTRY_VERIFY(SignedInSession::openDialog());
            QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("删除")));
            // Dropping from three buttons to two means that the deletion was answered and the list
            // fetched again.
            QTRY_COMPARE(buttonsLabelled(panel, QStringLiteral("删除")).size(), 2);
            // The question's window has gone; the keyboard is on the next key's 删除 once the
            // panel's window is active again.
            QCOMPARE(window.focusWidget(), buttonsLabelled(panel, QStringLiteral("删除")).first());
        }
    }

    void aFailedChangeNamesItsAction_data()
    {
        // The reason is the same in each row of this table; what differs is the prefix naming the
        // action.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shown");
        const QString transport = QStringLiteral("网络连接失败，请检查网络后重试");
        QTest::newRow("create a key") << "create key" << QStringLiteral("创建失败: ") + transport;
        QTest::newRow("delete a key") << "delete key" << QStringLiteral("删除失败: ") + transport;
        QTest::newRow("revoke a key") << "revoke key" << QStringLiteral("吊销失败: ") + transport;
        QTest::newRow("make an administrator") << "role" << QStringLiteral("操作失败: ") + transport;
        QTest::newRow("gift points") << "points" << QStringLiteral("操作失败: ") + transport;
    }
    // Breaks off the answer to one change per row and checks the message where that panel puts it:
    // a snack bar for users, and a label inside the panel for points and keys.
    void aFailedChangeNamesItsAction()
    {
        QFETCH(QString, change);
        QFETCH(QString, shown);
        SignedInSession session(Role::superAdmin);
        // Cut in the middle of `true`, so the answer cannot pass for a success although it began
        // like one.
        const StandInBackend::Reply dropped = StandInBackend::Reply::cutOff("{\"ok\": tr", 4096);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        session.backend.on("GET", "/api/v1/admin/api-keys",
                           StandInBackend::Reply::json({{"keys", {{{"id", 1}, {"name", "钥1"}, {"is_active", true}}}}}));
        // All the changes are set to fail whichever row runs; the branch below decides which one
        // is sent.
        for (const char *path : {"/api/v1/admin/api-keys", "/api/v1/admin/api-keys/1/revoke", "/api/v1/admin/users/points"})
            session.backend.on("POST", QString::fromLatin1(path), dropped);
        session.backend.on("DELETE", "/api/v1/admin/api-keys/1", dropped);
        session.backend.on("PATCH", "/api/v1/admin/users/1/role", dropped);

        if (change == QStringLiteral("role")) {
            PanelAdminUsers panel(session.api);
            QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 2);
            TestAwait::await(panel._setFlag(1, true, true));
            QCOMPARE(snackText(&panel), shown);
        } else if (change == QStringLiteral("points")) {
            PanelAdminPoints panel(session.api);
            QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 2);
            panel.findChild<QLineEdit *>(QStringLiteral("PointsAmount"))->setText(QStringLiteral("20"));
            panel.findChild<QLineEdit *>(QStringLiteral("PointsDescription"))->setText(QStringLiteral("赠"));
            // Queued before the await, because awaiting keeps this function busy until the
            // coroutine ends, and the coroutine waits for the answer to its question. The timer
            // fires in that wait and presses the button.
            QTimer::singleShot(0, [] { SignedInSession::pressDialogButton(QStringLiteral("确定")); });
            TestAwait::await(panel._addPoints(QStringLiteral("给全部用户增加积分"), std::nullopt));
            QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("PointsError"))->text(), shown);
        } else {
            PanelAdminKeys panel(session.api);
            QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("钥1")));
            if (change == QStringLiteral("create key")) {
                panel.findChild<QLineEdit *>(QStringLiteral("AdminKeyNameField"))->setText(QStringLiteral("新"));
                TestAwait::await(panel._create());
            } else {
                const bool revoke = change == QStringLiteral("revoke key");
                // The same arrangement as for points: the press is queued ahead of the question.
                // The label differs because each question's button carries the name of its action.
                QTimer::singleShot(0, [revoke] {
                    SignedInSession::pressDialogButton(revoke ? QStringLiteral("吊销") : QStringLiteral("删除"));
                });
                // One await serves both changes; the label pressed and the coroutine started
                // follow from the same flag and so cannot disagree.
                TestAwait::await(revoke ? panel._revoke(1) : panel._delete(1));
            }
            QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("AdminKeysError"))->text(), shown);
        }
    }

    // Checks that a change to user 2 goes to that user's role address exactly once and carries
    // `true`. The body is searched for the value and not compared as a whole.
    void roleChangeSendsTheNegation()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        session.backend.on("PATCH", "/api/v1/admin/users/2/role", StandInBackend::Reply::json({{"ok", true}}));
        PanelAdminUsers panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("UserRow")).size(), 2);
        TestAwait::await(panel._setFlag(2, true, true));
        QCOMPARE(session.backend.requestsTo("PATCH", "/api/v1/admin/users/2/role").size(), 1);
        QVERIFY(session.backend.requestsTo("PATCH", "/api/v1/admin/users/2/role").first().body.contains("true"));
    }

    // The first four rows pair a bad amount with a good description, and the last does the
    // reverse. Its amount " 20 " has spaces around it and still passes, so the complaint that
    // remains is about the description.
    void pointsValidation_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero") << "0" << "赠" << "请输入有效的积分数量";
        QTest::newRow("negative") << "-5" << "赠" << "请输入有效的积分数量";
        QTest::newRow("letters") << "abc" << "赠" << "请输入有效的积分数量";
        QTest::newRow("empty") << "" << "赠" << "请输入有效的积分数量";
        QTest::newRow("blank description") << " 20 " << "   " << "请输入积分描述";
    }
    // Input is checked before the question is asked, so a rejected form ends the coroutine with a
    // message and no dialog.
    void pointsValidation()
    {
        QFETCH(QString, amount);
        QFETCH(QString, description);
        QFETCH(QString, error);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(3));
        PanelAdminPoints panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 3);
        panel.findChild<QLineEdit *>(QStringLiteral("PointsAmount"))->setText(amount);
        panel.findChild<QLineEdit *>(QStringLiteral("PointsDescription"))->setText(description);
        TestAwait::await(panel._addPoints(QStringLiteral("给全部用户增加积分"), std::nullopt));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("PointsError"))->text(), error);
        // A dialog here would mean that the user was asked to confirm a gift that cannot be made.
        QVERIFY(!SignedInSession::openDialog());
    }

    // Ticks two of 120 users, confirms, and checks the exact body sent and the result line.
    void pointsGiftToSelectedUsers()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(120));
        session.backend.on("POST", "/api/v1/admin/users/points",
                           StandInBackend::Reply::json({{"success_count", 1}, {"fail_count", 2}}));
        PanelAdminPoints panel(session.api);
        // The points panel lists 50 users to a page, so 120 users need three pages.
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 50);
        QVERIFY(panel.findChild<QPushButton *>(QStringLiteral("NextPage")));
        // The first page has no way back, so that button does not exist at all, while the one for
        // the next page does.
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("PreviousPage")));
        // Ticked in the order 3, 1 to show that the request keeps the order of ticking and does
        // not sort the ids.
        panel._toggleUser(3);
        panel._toggleUser(1);
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->text(), QStringLiteral("给选中用户增加 (2)"));
        panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->click();
        QTRY_VERIFY(SignedInSession::openDialog());
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("确定")));
        QTRY_VERIFY(panel.findChild<QLabel *>(QStringLiteral("PointsSuccess")));
        // Both numbers come from the backend's answer, not from the selection: two users were
        // ticked, yet the line reports one success and two failures.
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("PointsSuccess"))->text(), QStringLiteral("操作完成：成功 1 人，失败 2 人"));
        // Nothing was typed, so the amount of 50 and the description are the form's initial
        // values. The comparison is byte for byte, so the order of the fields counts as well.
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/users/points").first().body,
                 QByteArray(R"({"user_ids":[3,1],"amount":50,"description":"管理员赠送积分"})"));
    }

    // The select-all box mirrors the rows: off while one of the two is unticked, on once both are
    // ticked.
    void selectAllFollowsTheRows()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", usersPages(2));
        PanelAdminPoints panel(session.api);
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 2);
        panel._toggleUser(1);
        QVERIFY(!panel.findChild<QCheckBox *>(QStringLiteral("SelectAll"))->isChecked());
        panel._toggleUser(2);
        QVERIFY(panel.findChild<QCheckBox *>(QStringLiteral("SelectAll"))->isChecked());
        // With all rows ticked the toggle clears the selection, hence the 0 expected next.
        panel._toggleSelectAll();
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("GiftSelected"))->text(), QStringLiteral("给选中用户增加 (0)"));
    }

    // A double-click on the pager is one press: the page after the one listed comes, none is
    // skipped, however slow the backend.
    void aDoubleClickOnThePagerTurnsOnePage_data()
    {
        // Both rows end on the second page, one going forward from the first and one going back
        // from the third. That is why the test can expect the same address and offset in both.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("startPage");
        QTest::newRow("下一页 on the first page") << "NextPage" << 0;
        QTest::newRow("上一页 on the third page") << "PreviousPage" << 2;
    }
    void aDoubleClickOnThePagerTurnsOnePage()
    {
        QFETCH(QString, button);
        QFETCH(int, startPage);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", [](const StandInBackend::RecordedRequest &request) {
            // The delay keeps the page request running when the second click comes, which is the
            // moment a page could be skipped.
            return usersPages(200)(request).withDelay(200);
        });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *panel = new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first row's address identifies the page on show. It is empty while the list is
        // loading, which lets the waits below run across a reload.
        const auto firstListed = [panel]() -> QString {
            const QList<QWidget *> rows = panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow"));
            return rows.isEmpty() ? QString() : rows.first()->findChild<QCheckBox *>()->text();
        };
        QTRY_COMPARE(firstListed(), QStringLiteral("u1@c.com"));
        for (int page = 1; page <= startPage; ++page) {
            QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("NextPage")), Qt::LeftButton);
            // At 50 to a page, page 1 begins with user 1 * 50 + 1 = 51 and page 2 with user 101.
            QTRY_COMPARE(firstListed(), QStringLiteral("u%1@c.com").arg(page * 50 + 1));
        }
        // The requests made on the way to the starting page must not count towards the single one
        // expected below.
        session.backend.clearRequests();

        QPushButton *pager = panel->findChild<QPushButton *>(button);
        // The point is taken once, before the first click. The second click goes to the same place
        // on the window even if the button there has been rebuilt or disabled.
        const QPoint at = pager->mapTo(&window, pager->rect().center());
        clickAt(window, at);
        clickAt(window, at);
        QTRY_COMPARE(firstListed(), QStringLiteral("u51@c.com"));
        // A second page turn would show up as a second request, even if the list ended on the
        // right page.
        QCOMPARE(session.backend.requests().size(), 1);
        QCOMPARE(session.backend.last().query().queryItemValue("offset"), QStringLiteral("50"));
        // The second of four pages has neighbours on both sides, so both buttons must be back and
        // usable once the page is in.
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("NextPage"))->isEnabled());
        QVERIFY(panel->findChild<QPushButton *>(QStringLiteral("PreviousPage"))->isEnabled());
    }

    // A gift on its way keeps its buttons off until it is answered, though a page comes in
    // meanwhile: a second confirmation cannot send a second gift.
    void aGiftKeepsItsButtonsOffThroughAPageLoad()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", [](const StandInBackend::RecordedRequest &request) {
            return usersPages(request.query().hasQueryItem("search") ? 1 : 3)(request);
        });
        // Read by the held answer below. It stays false until all the presses made during the gift
        // are done with.
        bool answered = false;
        session.backend.on("POST", "/api/v1/admin/users/points",
                           StandInBackend::Reply::json({{"success_count", 3}, {"fail_count", 0}})
                               .withHeldUntil([&answered] { return answered; }));
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *panel = new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        window.resize(700, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 3);
        // The button is looked up at each use, because the search in the middle of the test can
        // replace it.
        const auto giftToEveryone = [panel] { return panel->findChild<QPushButton *>(QStringLiteral("GiftEveryone")); };
        QTest::mouseClick(giftToEveryone(), Qt::LeftButton);
        QTRY_VERIFY(SignedInSession::openDialog());
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("确定")));
        QTRY_COMPARE(session.backend.requestsTo("POST", "/api/v1/admin/users/points").size(), 1);
        QVERIFY(!giftToEveryone()->isEnabled());

        auto *search = panel->findChild<QLineEdit *>(QStringLiteral("PointsSearch"));
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClicks(search, QStringLiteral("u1"));
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 1);
        // Checked again after the rebuild: the state has to come from the gift still running and
        // not from the old widget.
        QVERIFY(!giftToEveryone()->isEnabled());
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("GiftSelected"))->isEnabled());
        // A press on the disabled button must not even open the question, so there is nothing to
        // confirm a second time.
        QTest::mouseClick(giftToEveryone(), Qt::LeftButton);
        QVERIFY(!SignedInSession::openDialog());

        // The held answer goes when the next request comes in: the search asked once more.
        answered = true;
        QTest::keyClick(search, Qt::Key_Return);
        QTRY_VERIFY(panel->findChild<QLabel *>(QStringLiteral("PointsSuccess")));
        // With no failures the line leaves out that part, unlike in the partial result tested
        // above.
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("PointsSuccess"))->text(), QStringLiteral("操作完成：成功 3 人"));
        // The buttons return with the answer, and the request count after it shows that the gift
        // went out once.
        QTRY_VERIFY(giftToEveryone()->isEnabled());
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/users/points").size(), 1);
    }

    // A points list that did not come says so, with the reason and 重试, instead of "暂无用户"
    // or the rows of an earlier list.
    void aFailedPointsListOffersRetry_data()
    {
        // `search` false lets the very first list fail; true lets the first list in and breaks the
        // search that follows.
        QTest::addColumn<bool>("search");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first page, 500") << false << false << "加载失败：数据库繁忙";
        QTest::newRow("first page, dropped") << false << true << "加载失败：网络连接失败，请检查网络后重试";
        QTest::newRow("search, 500") << true << false << "加载失败：数据库繁忙";
    }
    void aFailedPointsListOffersRetry()
    {
        QFETCH(bool, search);
        QFETCH(bool, dropped);
        QFETCH(QString, shown);
        SignedInSession session(Role::superAdmin);
        // Starts as failing unless the row is about a search, which first needs a good list whose
        // rows could wrongly stay behind.
        auto failing = std::make_shared<bool>(!search);
        const StandInBackend::Handler pages = usersPages(45);
        session.backend.on("GET", "/api/v1/admin/users", [failing, pages, dropped](const StandInBackend::RecordedRequest &request) {
            return *failing ? failedAnswer(dropped) : pages(request);
        });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *panel = new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (search) {
            // All 45 users fit on one page of 50 here, while the users panel would show 20.
            QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 45);
            *failing = true;
            auto *field = panel->findChild<QLineEdit *>(QStringLiteral("PointsSearch"));
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClicks(field, QStringLiteral("user1"));
            QTest::keyClick(field, Qt::Key_Return);
        }
        QTRY_VERIFY(labelTexts(panel).contains(shown));
        QVERIFY(!labelTexts(panel).contains(QStringLiteral("暂无用户")));
        // That label belongs to the gift form. A list that failed to load must not appear as a
        // mistake in the form.
        QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("PointsError")));
        QCOMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 0);
        QCOMPARE(buttonsLabelled(panel, QStringLiteral("重试")).size(), 1);

        *failing = false;
        QTest::mouseClick(buttonsLabelled(panel, QStringLiteral("重试")).first(), Qt::LeftButton);
        QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size(), 45);
        QVERIFY(!labelTexts(panel).contains(shown));
        // The retry keeps the search term if there was one. For the first page the parameter is
        // absent, and reading an absent one gives an empty string, which equals QString().
        QCOMPARE(session.backend.last().query().queryItemValue("search"), search ? QStringLiteral("user1") : QString());
    }

    // While a new search runs, the list shows that it is loading: no row or total of the list
    // before, which would pass for the answer and could still be acted on.
    void aSearchOnItsWayShowsNoOldRows_data()
    {
        QTest::addColumn<QString>("panelName");
        QTest::newRow("users") << "users";
        QTest::newRow("points") << "points";
    }
    // Looks at the panel right after Return, while the search is unanswered, and again once its
    // result is in.
    void aSearchOnItsWayShowsNoOldRows()
    {
        QFETCH(QString, panelName);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/users", [](const StandInBackend::RecordedRequest &request) {
            // The first list answers without delay and the search after 300 ms, which leaves an
            // interval in which the loading state can be observed.
            if (!request.query().hasQueryItem("search"))
                return usersPages(45)(request);
            return StandInBackend::Reply::json({{"users", Json::array({user(1)})}, {"total", 1}}).withDelay(300);
        });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const bool users = panelName == QStringLiteral("users");
        QWidget *panel = users ? static_cast<QWidget *>(new PanelAdminUsers(session.api)) : new PanelAdminPoints(session.api);
        layout->addWidget(panel);
        window.resize(700, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString rowName = users ? QStringLiteral("UserRow") : QStringLiteral("PointsUserRow");
        const QString oldTotal = users ? QStringLiteral("共 45 个用户") : QStringLiteral("共 45 人");
        // Finds the indicator by class name and counts it when it is really visible on the window,
        // so one that exists but is hidden does not pass.
        const auto busyShown = [panel] {
            for (QWidget *widget : panel->findChildren<QWidget *>())
                if (widget->inherits("BusyIndicator") && widget->isVisible())
                    return true;
            return false;
        };
        // The same 45 users give 20 rows in the users panel and 45 in the points panel, whose page
        // is larger.
        QTRY_COMPARE(panel->findChildren<QWidget *>(rowName).size(), users ? 20 : 45);
        QVERIFY(labelTexts(panel).contains(oldTotal));

        auto *field = panel->findChild<QLineEdit *>(users ? QStringLiteral("UserSearchField") : QStringLiteral("PointsSearch"));
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, QStringLiteral("u1@"));
        QTest::keyClick(field, Qt::Key_Return);
        // Compared once and not waited for: the old rows must be gone as soon as the key press has
        // been handled, not when the answer comes.
        QCOMPARE(panel->findChildren<QWidget *>(rowName).size(), 0);
        QVERIFY(!labelTexts(panel).contains(oldTotal));
        QVERIFY(busyShown());

        QTRY_COMPARE(panel->findChildren<QWidget *>(rowName).size(), 1);
        // The indicator has to leave with the arrival of the answer, or the list would look as if
        // it were still loading.
        QVERIFY(!busyShown());
        QVERIFY(labelTexts(panel).contains(users ? QStringLiteral("共 1 个用户") : QStringLiteral("共 1 人")));
        // Decoded in full because the "@" may be percent-encoded in the query.
        QCOMPARE(session.backend.last().query().queryItemValue("search", QUrl::FullyDecoded), QStringLiteral("u1@"));
    }

    // Builds the panel under an ordinary user, then signs in an administrator on the same session.
    // The panel must ask for nothing at first and load by itself after the change.
    void reviewWaitsForAnAdministrator()
    {
        SignedInSession session(Role::user);
        Json profile = SignedInSession::profileFor(Role::user);
        profile["is_admin"] = 1;   // a number does not count
        session.signIn(profile);
        session.backend.on("GET", "/api/v1/public-cases/admin/pending",
                           StandInBackend::Reply::json({{"records", {{{"id", 12}, {"gender", "女"}, {"content", "<b>x</b>"}},
                                                                     {{"id", 13}}}}}));
        session.backend.on("PATCH", "/api/v1/public-cases/admin/12/review", StandInBackend::Reply::json({{"ok", true}}));
        // The panel gets the session's auth object besides the api, since what it may load depends
        // on who is signed in.
        PanelAdminReview panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("暂无待审核案例")));
        // The empty message alone would also fit an empty answer, so the count shows that no
        // request was sent.
        QCOMPARE(session.backend.requestsTo("GET", "/api/v1/public-cases/admin/pending").size(), 0);

        session.signIn(SignedInSession::profileFor(Role::admin));
        QTRY_COMPARE(panel.findChildren<QWidget *>(QStringLiteral("PendingCard")).size(), 2);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("2 条")));
        QStringList titles;
        for (QPushButton *head : panel.findChildren<QPushButton *>(QStringLiteral("PendingCardHead")))
            titles.append(head->accessibleName());
        // The second record has no gender and is titled 男, so that is the value used when the
        // field is missing.
        QCOMPARE(titles, (QStringList{"命例12 女", "命例13 男"}));
        // This line comes from fields that the records leave out altogether; missing counts are
        // shown as 0.
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("男0 女0，流产0")));
        TestAwait::await(panel._approve(12));
        // An approval carries an empty reason instead of omitting the field. The comparison is
        // byte for byte.
        QCOMPARE(session.backend.requestsTo("PATCH", "/api/v1/public-cases/admin/12/review").first().body,
                 QByteArray(R"({"action":"approve","reason":""})"));
        QCOMPARE(snackText(&panel), QStringLiteral("已通过"));
    }

    // A double-click on a case's decision is one decision: one request goes out (after the
    // reason, for a rejection), the card's buttons take no press while it runs, and only its
    // outcome is told. A case that stays listed gets its buttons back.
    void aDoubleClickDecidesACaseOnce_data()
    {
        // An empty `answer` means that the decision asks nothing. The cancelled row expects no
        // message and 0 requests, and the refused rows expect the case to stay.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");   // the reason dialog's button, for a rejection
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("decisionsSent");
        QTest::addColumn<bool>("byKeyboard");   // Space on the focused button, in place of the clicks
        QTest::newRow("同意, quick") << "同意" << "" << 0 << false << "已通过" << 1 << false;
        QTest::newRow("同意, slow") << "同意" << "" << 400 << false << "已通过" << 1 << false;
        QTest::newRow("同意, refused") << "同意" << "" << 0 << true << "操作失败: 数据库繁忙" << 1 << false;
        QTest::newRow("同意 by Space, refused") << "同意" << "" << 0 << true << "操作失败: 数据库繁忙" << 1 << true;
        QTest::newRow("拒绝, slow") << "拒绝" << "确认拒绝" << 400 << false << "已拒绝" << 1 << false;
        QTest::newRow("拒绝, cancelled") << "拒绝" << "取消" << 0 << false << "" << 0 << false;
    }
    // Presses a decision twice, or once by keyboard, then follows it through the dialog, the time
    // it runs and its outcome.
    void aDoubleClickDecidesACaseOnce()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(int, delayMs);
        QFETCH(bool, refused);
        QFETCH(QString, message);
        QFETCH(int, decisionsSent);
        QFETCH(bool, byKeyboard);
        SignedInSession session(Role::admin);
        // Two pending cases; a decision takes one off the list, and a second decision on it is
        // refused as the service does.
        auto pending = std::make_shared<QList<int>>(QList<int>{12, 13});
        session.backend.on("GET", "/api/v1/public-cases/admin/pending", [pending](const StandInBackend::RecordedRequest &) {
            Json records = Json::array();
            for (int id : std::as_const(*pending))
                records.push_back({{"id", id}, {"gender", "女"}, {"content", "命例" + std::to_string(id)}});
            return StandInBackend::Reply::json({{"records", records}});
        });
        session.backend.on("PATCH", "/api/v1/public-cases/admin/12/review",
                           [pending, delayMs, refused](const StandInBackend::RecordedRequest &) {
                               // Answered before the list is touched, so a refused case is still
                               // pending when the panel asks again.
                               if (refused)
                                   return StandInBackend::Reply::json({{"detail", "数据库繁忙"}}, 500).withDelay(delayMs);
                               // The case leaves the list as soon as the first decision arrives. A
                               // second one would get this refusal and put a different message on
                               // show, besides raising the count.
                               if (!pending->removeOne(12))
                                   return StandInBackend::Reply::json({{"detail", "案例已审核"}}, 400).withDelay(delayMs);
                               return StandInBackend::Reply::json({{"ok", true}}).withDelay(delayMs);
                           });
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *panel = new PanelAdminReview(session.api, *session.auth);
        layout->addWidget(panel);
        window.resize(600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PendingCard")).size(), 2);
        // The decision buttons belong to an opened card, so the first case is opened and the test
        // waits for exactly one 同意.
        QTest::mouseClick(panel->findChildren<QPushButton *>(QStringLiteral("PendingCardHead")).first(), Qt::LeftButton);
        QTRY_COMPARE(buttonsLabelled(panel, QStringLiteral("同意")).size(), 1);
        // Both positions are measured before the first press, while the card is known to be open
        // and the buttons in place.
        QHash<QString, QPoint> centres;
        for (const QString &label : {QStringLiteral("同意"), QStringLiteral("拒绝")}) {
            QPushButton *shown = buttonsLabelled(panel, label).first();
            centres.insert(label, shown->mapTo(&window, shown->rect().center()));
        }
        // Through the window, as the pointer's clicks come: an open dialog holds them off.
        const auto press = [&window](const QPoint &at) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at); };
        const auto decisions = [&session] {
            return session.backend.requestsTo("PATCH", "/api/v1/public-cases/admin/12/review").size();
        };
        // True when the open card shows one button of each kind and both can be pressed. The size
        // is checked first, so first() and last() are not called on an empty list.
        const auto buttonsOn = [panel] {
            const QList<QPushButton *> shown = buttonsLabelled(panel, QStringLiteral("同意"))
                                               + buttonsLabelled(panel, QStringLiteral("拒绝"));
            return shown.size() == 2 && shown.first()->isEnabled() && shown.last()->isEnabled();
        };

        // The keyboard needs an active window with the focus on the button, which the window-level
        // clicks of the other branch do not.
        if (byKeyboard) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            buttonsLabelled(panel, button).first()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else {
            // For a rejection the first press opens the reason dialog, and the second meets that
            // dialog instead of the button.
            press(centres.value(button));
            press(centres.value(button));
        }
        if (!answer.isEmpty()) {
            QTRY_VERIFY(SignedInSession::openDialog());
            // A rejection waits for its reason, so nothing has been sent while the dialog is open.
            QCOMPARE(decisions(), 0);
            QVERIFY(SignedInSession::pressDialogButton(answer));
        }
        QTRY_COMPARE(decisions(), decisionsSent);
        if (delayMs > 0) {
            // The card stays open under the pointer; neither of its buttons takes a press while
            // the decision runs.
            QTRY_VERIFY(!buttonsLabelled(panel, button).isEmpty() && !buttonsLabelled(panel, button).first()->isEnabled());
            // Presses both 同意 and 拒绝, because the opposite decision must be blocked as well as the
            // same one.
            for (const QPoint &at : std::as_const(centres))
                press(at);
            QVERIFY(!SignedInSession::openDialog());
        }
        // Refused and cancelled decisions leave the case pending: both cards stay and the buttons
        // work again. In the other rows, one of the two cards goes.
        if (refused || decisionsSent == 0) {
            QTRY_VERIFY(buttonsOn());
            QCOMPARE(panel->findChildren<QWidget *>(QStringLiteral("PendingCard")).size(), 2);
        } else {
            QTRY_COMPARE(panel->findChildren<QWidget *>(QStringLiteral("PendingCard")).size(), 1);
        }
        QTRY_COMPARE(snackText(panel), message);
        // Repeated after the outcome, to count a request that one of the extra presses might have
        // sent late.
        QCOMPARE(decisions(), decisionsSent);
        if (byKeyboard) {
            // The keyboard stayed on the case it decided.
            QWidget *card = panel->findChildren<QWidget *>(QStringLiteral("PendingCard")).first();
            // The card is fetched again after the refusal, and it is enough that the focus is
            // somewhere inside it.
            QVERIFY(card->isAncestorOf(QApplication::focusWidget()));
        }
    }

    // A double-click on a key's button is one intent: it asks once, and one request goes out,
    // however fast the backend answers and whatever row has moved under the pointer meanwhile.
    void aDoubleClickChangesOneKeyAfterAsking_data()
    {
        // The path names key 1 in each row of the table, since the click goes to the first button.
        // `delayMs` decides whether there is time to press again while the change runs.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("gone");
        QTest::newRow("删除, quick") << "删除" << "/api/v1/admin/api-keys/1" << 0 << false;
        QTest::newRow("删除, slow") << "删除" << "/api/v1/admin/api-keys/1" << 400 << false;
        QTest::newRow("删除, already gone") << "删除" << "/api/v1/admin/api-keys/1" << 0 << true;
        QTest::newRow("吊销, quick") << "吊销" << "/api/v1/admin/api-keys/1/revoke" << 0 << false;
        QTest::newRow("吊销, slow") << "吊销" << "/api/v1/admin/api-keys/1/revoke" << 400 << false;
    }
    // Sends two clicks to one point, confirms once, and checks that key 1 alone was changed.
    void aDoubleClickChangesOneKeyAfterAsking()
    {
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(int, delayMs);
        QFETCH(bool, gone);
        SignedInSession session(Role::superAdmin);
        KeyRing ring;
        ring.serve(session.backend, delayMs, gone);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *panel = new PanelAdminKeys(session.api);
        layout->addWidget(panel);
        window.resize(600, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(buttonsLabelled(panel, button).size(), 3);
        QPushButton *first = buttonsLabelled(panel, button).first();
        // The point stays fixed on the window for the whole test. Once key 1 has gone, key 2's
        // button can come to lie under it, which is how a stray press could hit the wrong key.
        const QPoint at = first->mapTo(&window, first->rect().center());

        clickAt(window, at);
        clickAt(window, at);
        QTRY_VERIFY(SignedInSession::openDialog());
        // Neither of the two clicks may have sent anything before the question is answered.
        QCOMPARE(keyChanges(session.backend).size(), 0);
        QVERIFY(SignedInSession::pressDialogButton(button));
        QTRY_COMPARE(keyChanges(session.backend).size(), 1);
        if (delayMs > 0) {
            // The pointer stays where it was; a press while the change runs does nothing.
            clickAt(window, at);
            QVERIFY(!SignedInSession::openDialog());
        }
        // Holds for both actions: a deleted key takes its row away, while a revoked one stays
        // listed but loses its 吊销 button.
        QTRY_COMPARE(buttonsLabelled(panel, button).size(), 2);
        // In the "already gone" row the backend answers 404, and even then no error may be left on
        // show.
        QTRY_VERIFY(!panel->findChild<QLabel *>(QStringLiteral("AdminKeysError")));

        const QList<StandInBackend::RecordedRequest> changes = keyChanges(session.backend);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().path, path);
        // The two neighbours must still be listed, which together with the path shows that no
        // other row was hit.
        QVERIFY(labelTexts(panel).contains(QStringLiteral("钥2")));
        QVERIFY(labelTexts(panel).contains(QStringLiteral("钥3")));
    }

    // Follows a key from a blank name to its creation, and checks that the secret is still on show
    // after the list has been fetched again.
    void serviceKeys()
    {
        SignedInSession session(Role::superAdmin);
        auto created = std::make_shared<bool>(false);
        session.backend.on("GET", "/api/v1/admin/api-keys", [created](const StandInBackend::RecordedRequest &) {
            Json keys = Json::array();
            // is_active is the number 1 here and not true, and the panel is expected to show 活跃
            // for it all the same.
            keys.push_back({{"id", 1}, {"name", "旧"}, {"is_active", 1}, {"created_at", "2025-01-02"}});
            // The new key is listed only after the POST has arrived, so seeing its name proves
            // that the panel asked for the list again.
            if (*created)
                keys.push_back({{"id", 2}, {"name", "新"}, {"is_active", true}});
            return StandInBackend::Reply::json({{"keys", keys}});
        });
        session.backend.on("POST", "/api/v1/admin/api-keys", [created](const StandInBackend::RecordedRequest &) {
            *created = true;
            return StandInBackend::Reply::json({{"key", "sk-ADMIN"}});
        });
        PanelAdminKeys panel(session.api);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("活跃")));
        TestAwait::await(panel._create());   // nothing typed: nothing sent
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/api-keys").size(), 0);
        auto *field = panel.findChild<QLineEdit *>(QStringLiteral("AdminKeyNameField"));
        field->setText(QStringLiteral(" 新 "));
        TestAwait::await(panel._create());
        // The name is sent without the spaces typed around it, and the permission is "read"
        // although nothing was chosen.
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/api-keys").first().body,
                 QByteArray(R"({"name":"新","permissions":"read"})"));
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("NewKeyText"))->text(), QStringLiteral("sk-ADMIN"));
        // Emptied after success, so another press of the button does not make a second key of the
        // same name.
        QVERIFY(field->text().isEmpty());
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("新")));
        // Checked a second time because the first check came before the list was seen to be
        // refreshed. The list never contains the secret, so losing it in a rebuild would lose it
        // for good.
        QCOMPARE(panel.findChild<QLabel *>(QStringLiteral("NewKeyText"))->text(), QStringLiteral("sk-ADMIN"));
    }

    // A second press of 创建 while the first creation is still on its way is the same intent:
    // one key is made, and the secret shown is that key's.
    void aSlowCreationGoesOutOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("double-click on 创建") << false;
        QTest::newRow("Enter twice in the name field") << true;
    }
    // Creates a key with a slow backend and repeats the press, by mouse or by Enter, while the
    // first creation is running.
    void aSlowCreationGoesOutOnce()
    {
        QFETCH(bool, keyboard);
        SignedInSession session(Role::superAdmin);
        auto made = std::make_shared<int>(0);
        session.backend.on("GET", "/api/v1/admin/api-keys", [made](const StandInBackend::RecordedRequest &) {
            return keyList(*made);
        });
        // Counted on arrival, so a second request would be visible twice over: as "sk-2" in the
        // secret and as 钥2 in the list.
        session.backend.on("POST", "/api/v1/admin/api-keys", [made](const StandInBackend::RecordedRequest &) {
            ++*made;
            return StandInBackend::Reply::json({{"key", "sk-" + std::to_string(*made)}}).withDelay(400);
        });
        ShownKeys onScreen(session);
        QWidget &window = onScreen.window;
        PanelAdminKeys *panel = onScreen.panel;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Starts from a loaded and empty list, so the 钥1 awaited later can have come from this
        // creation alone.
        QTRY_VERIFY(labelTexts(panel).contains(QStringLiteral("暂无 API Key")));
        auto *field = panel->findChild<QLineEdit *>(QStringLiteral("AdminKeyNameField"));
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        QTest::keyClicks(field, QStringLiteral("proj"));

        if (keyboard) {
            QTest::keyClick(field, Qt::Key_Return);
            // The focus has to stay in the field after the first Return; otherwise the second one
            // would not reach it and the test would prove nothing.
            QCOMPARE(QApplication::focusWidget(), field);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            auto *create = panel->findChild<QPushButton *>(QStringLiteral("AdminCreateKey"));
            const QPoint at = create->mapTo(&window, create->rect().center());
            clickAt(window, at);
            clickAt(window, at);
        }
        // Read straight after the presses and without waiting: the button is off from the moment
        // the creation starts.
        QVERIFY(!panel->findChild<QPushButton *>(QStringLiteral("AdminCreateKey"))->isEnabled());
        QTRY_VERIFY(labelTexts(panel).contains(QStringLiteral("钥1")));
        // Waits for the end of the creation, after which a late second request would already have
        // been counted below.
        QTRY_VERIFY(panel->findChild<QPushButton *>(QStringLiteral("AdminCreateKey"))->isEnabled());

        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/admin/api-keys").size(), 1);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("NewKeyText"))->text(), QStringLiteral("sk-1"));
        QVERIFY(!labelTexts(panel).contains(QStringLiteral("钥2")));
    }

    // Key lists may come back out of order: the one asked for last stands, whether the one
    // overtaken brings an older list or a failure.
    void anOverTakenKeyListIsDropped_data()
    {
        QTest::addColumn<bool>("olderFails");
        QTest::newRow("the older list comes last") << false;
        QTest::newRow("the older failure comes last") << true;
    }
    // Starts two reloads, lets the second finish first, then releases the first and checks that it
    // changes nothing on show.
    void anOverTakenKeyListIsDropped()
    {
        QFETCH(bool, olderFails);
        SignedInSession session(Role::superAdmin);
        const QString path = QStringLiteral("/api/v1/admin/api-keys");
        // `onServer` is the number of keys listed, `asked` counts the list requests, and
        // `released` frees the held answer.
        auto onServer = std::make_shared<int>(1);
        auto asked = std::make_shared<int>(0);
        auto released = std::make_shared<bool>(false);
        session.backend.on("GET", path, [onServer, asked, released, olderFails](const StandInBackend::RecordedRequest &) {
            // Request 1 is the panel's own first load and request 3 the newer reload; both are
            // answered at once. Request 2 is the one held back.
            if (++*asked != 2)
                return keyList(*onServer);
            // The first reload's answer waits until the second's has been taken.
            const StandInBackend::Reply older = olderFails ? failedAnswer(false) : keyList(*onServer);
            // The reply was built when the request arrived, with one key on the server, so it
            // still holds the old list when it is let go later.
            return older.withHeldUntil([released] { return *released; });
        });
        PanelAdminKeys panel(session.api);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("钥1")));

        // The task is kept and not awaited, because it cannot finish until the test releases its
        // answer.
        QCoro::Task<void> older = panel._load();
        // The server may gain its second key only after this request has arrived. Earlier, the
        // held answer would already contain both keys.
        QTRY_COMPARE(session.backend.requestsTo("GET", path).size(), 2);
        *onServer = 2;
        TestAwait::await(panel._load());
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("钥2")));
        *released = true;
        Q_EMIT session.backend.requestArrived();
        // Awaiting the older load makes sure its answer has been processed before the checks. A
        // task can be moved but not copied, hence std::move.
        TestAwait::await(std::move(older));

        QVERIFY(labelTexts(&panel).contains(QStringLiteral("钥1")));
        // The old list had one key, so 钥2 would vanish if the overtaken answer were taken.
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("钥2")));
        // The overtaken load must leave no trace of itself either: no loading sign, no failure
        // view and no error line.
        QVERIFY(!panel.findChild<BusyIndicator *>());
        QVERIFY(!panel.findChild<QWidget *>(QStringLiteral("LoadFailure")));
        QVERIFY(!panel.findChild<QLabel *>(QStringLiteral("AdminKeysError")));
    }

    // A key list that fails to come says so with the reason and 重试, never "no keys", and
    // keeps the keys an earlier answer brought.
    void aFailedKeyListSaysSoAndIsAskedAgain_data()
    {
        // `keysHeld` true lets a first list arrive before the failure, which then strikes a
        // reload.
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("keysHeld");
        QTest::newRow("first load, 500") << false << false;
        QTest::newRow("first load, dropped") << true << false;
        QTest::newRow("reload, 500, keys held") << false << true;
    }
    void aFailedKeyListSaysSoAndIsAskedAgain()
    {
        QFETCH(bool, dropped);
        QFETCH(bool, keysHeld);
        // Built from the same two reasons that failedAnswer produces, so the expected text follows
        // the kind of failure.
        const QString shown = QStringLiteral("加载失败：")
                              + (dropped ? QStringLiteral("网络连接失败，请检查网络后重试") : QStringLiteral("数据库繁忙"));
        SignedInSession session(Role::superAdmin);
        auto onServer = std::make_shared<int>(1);
        // When keys are to be held, the first load has to succeed, so the failure is turned on
        // later.
        auto failing = std::make_shared<bool>(!keysHeld);
        session.backend.on("GET", "/api/v1/admin/api-keys", [onServer, failing, dropped](const StandInBackend::RecordedRequest &) {
            return *failing ? failedAnswer(dropped) : keyList(*onServer);
        });
        ShownKeys onScreen(session);
        PanelAdminKeys *panel = onScreen.panel;
        if (keysHeld) {
            QTRY_VERIFY(labelTexts(panel).contains(QStringLiteral("钥1")));
            *failing = true;
            TestAwait::await(panel->_load());
        }

        QTRY_VERIFY(labelTexts(panel).contains(shown));
        QVERIFY(!labelTexts(panel).contains(QStringLiteral("暂无 API Key")));
        // One comparison covers both cases: a key already listed stays on show, and without an
        // earlier answer none is shown.
        QCOMPARE(labelTexts(panel).contains(QStringLiteral("钥1")), keysHeld);
        QTRY_COMPARE(buttonsLabelled(panel, QStringLiteral("重试")).size(), 1);

        *failing = false;
        *onServer = 2;
        QPushButton *again = buttonsLabelled(panel, QStringLiteral("重试")).first();
        QTest::mouseClick(again, Qt::LeftButton, {}, again->rect().center());
        // 钥2 was added on the server after the failure, so it can have come from the retry alone
        // and not from keys that were kept.
        QTRY_VERIFY(labelTexts(panel).contains(QStringLiteral("钥2")));
        QVERIFY(labelTexts(panel).contains(QStringLiteral("钥1")));
        QVERIFY(!labelTexts(panel).contains(shown));
        // The retry button goes with the failure it belongs to.
        QVERIFY(buttonsLabelled(panel, QStringLiteral("重试")).isEmpty());
    }

private:
    // The service keys panel on a shown window.
    struct ShownKeys
    {
        QWidget window;
        PanelAdminKeys *panel;

        // Shows the window but does not wait for the list, since some tests need the first load to
        // fail or to be slow. Callers do their own waiting. The layout hands the panel to the
        // window, which deletes it.
        explicit ShownKeys(SignedInSession &session)
            : panel(new PanelAdminKeys(session.api))
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(panel);
            window.resize(600, 420);
            window.show();
        }
    };

    // A key list of `count` active keys, named 钥1, 钥2, ...
    static StandInBackend::Reply keyList(int count)
    {
        // With a count of 0 the array stays empty, which is a valid answer and makes the panel say
        // that there are no keys.
        Json keys = Json::array();
        for (int id = 1; id <= count; ++id)
            keys.push_back({{"id", id}, {"name", "钥" + std::to_string(id)}, {"is_active", true}});
        return StandInBackend::Reply::json({{"keys", keys}});
    }
};

QIONGSHU_TEST(AdminPanelsTest);

#include "admin_panels_test.moc"
