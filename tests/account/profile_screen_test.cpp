#include "account/account_common.h"
#include "account/panels_account.h"
#include "account/profile_screen.h"

#include "support/signed_in_session.h"
#include "support/test_suite.h"
#include "theme/app_theme.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QTabBar>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QToolButton>
#include <QTest>

// Lets a Reply travel inside a QVariant, which QTest::addColumn and QFETCH need for the answer
// column of nicknameSave. The macro has to stand outside the anonymous namespace, at global scope.
Q_DECLARE_METATYPE(StandInBackend::Reply)

namespace {

using Role = SignedInSession::Role;

// Searches the whole window of the view, not just its children, because the bar belongs to the
// window. With no bar the result is an empty string, so tests compare with QString() to state that
// nothing was told to the user.
QString snackText(QWidget *view)
{
    // A new message replaces the one before it, so at most one is held.
    const QList<SnackBar *> bars = view->window()->findChildren<SnackBar *>();
    return bars.isEmpty() ? QString() : bars.last()->text();
}

QStringList labelTextsOf(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// A screen without a tab widget gives an empty list, so a comparison with the expected titles
// fails with a readable difference instead of crashing on a null pointer.
QStringList tabTitles(const ProfileScreen &screen)
{
    QStringList titles;
    if (QTabWidget *tabs = screen.tabs())
        for (int i = 0; i < tabs->count(); ++i)
            titles.append(tabs->tabText(i));
    return titles;
}

// Collects the text of labels at every depth below root, hidden ones included. Being in this list
// therefore proves that a label exists with exactly this text, not that it can be seen; tests that
// care about visibility check it separately.
QStringList labelTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

// The button a screen reader knows by this name.
QAbstractButton *buttonNamed(QWidget *root, const QString &name)
{
    // The first match in child order wins and hidden buttons count too. Callers verify the pointer
    // before they click, since an unknown name gives null.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->accessibleName() == name)
            return button;
    return nullptr;
}

// QToolTip offers no access to its widget, so the tooltip is found as the top-level label to which
// Qt gives this object name. The visibility test matters because a hidden tooltip label may still
// exist for a while.
QLabel *shownTooltip()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    return nullptr;
}

} // namespace

// Checks the conversions that need no session, widget or backend: dates, record lists, ids, avatar
// types and prices. Most are table-driven, with a _data slot supplying the rows for the slot of
// the same name.
class AccountHelpersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row carries two expectations because the two date formatters differ on incomplete
    // input. For 2025-01-02T03 the account one still swaps the T for a space, while the profile
    // one returns the text untouched; for an empty string the first gives a dash and the second
    // gives nothing.
    void fmtDate_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("profile");
        QTest::newRow("null") << Json() << "—" << "-";
        QTest::newRow("empty") << Json("") << "—" << "";
        // The stamp is cut after the minutes and its offset dropped without any conversion: 03:04
        // at +08:00 stays 03:04 whatever the local time zone.
        QTest::newRow("full stamp") << Json("2025-01-02T03:04:05+08:00") << "2025-01-02 03:04" << "2025-01-02 03:04";
        QTest::newRow("13 characters") << Json("2025-01-02T03") << "2025-01-02 03" << "2025-01-02T03";
        QTest::newRow("date alone") << Json("2025-01-02") << "2025-01-02" << "2025-01-02";
    }
    void fmtDate()
    {
        QFETCH(Json, value);
        QFETCH(QString, account);
        QFETCH(QString, profile);
        QCOMPARE(accountFmtDate(value), account);
        // The profile formatter takes an optional, so a JSON null has to become nullopt here. An
        // empty string stays a present but empty value, which is why its row expects an empty text
        // and not the "-" of the null row.
        const std::optional<QString> text = value.is_null() ? std::nullopt : std::optional<QString>(JsonText::textOf(value));
        QCOMPARE(ProfileScreen::_fmtDate(text), profile);
    }

    void records()
    {
        // An absent list and an explicit null both count as no records.
        QCOMPARE(accountRecords(Json::object()).size(), 0);
        QCOMPARE(accountRecords(Json{{"records", nullptr}}).size(), 0);
        // Entries that are no objects become empty objects instead of being dropped. The list
        // keeps its length and order, so 5 and "x" still occupy places 1 and 2 and callers can
        // look up fields in every entry.
        const QList<Json> mixed = accountRecords(Json{{"records", {{{"id", 1}}, 5, "x"}}});
        QCOMPARE(mixed.size(), 3);
        QVERIFY(mixed[0].at("id") == 1);
        QVERIFY(mixed[1].is_object() && mixed[1].empty());
        QVERIFY(mixed[2].is_object() && mixed[2].empty());
        // Null is tolerated, but a value of another type in place of the list throws, so a
        // malformed answer is reported as a failure and not shown as an empty list.
        QVERIFY_THROWS_EXCEPTION(std::exception, accountRecords(Json{{"records", "no list"}}));
    }

    // The service may send an id as a number or as decimal text, and both must give the same
    // value. Whatever cannot be read as a number becomes 0, which therefore stands for "no usable
    // id".
    void ids_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<qint64>("id");
        QTest::newRow("integer") << Json(12) << qint64(12);
        QTest::newRow("decimal text") << Json("12") << qint64(12);
        QTest::newRow("not a number") << Json("abc") << qint64(0);
        QTest::newRow("missing") << Json() << qint64(0);
    }
    void ids()
    {
        QFETCH(Json, value);
        QFETCH(qint64, id);
        QCOMPARE(accountId(value), id);
    }

    // The type follows from the text after the last dot, compared without regard to case: x.y.webp
    // gives webp. A name without a dot is taken whole as the extension, so "png" is accepted and
    // "avatar" is not.
    void avatarTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::newRow("png") << "a.png" << "image/png";
        QTest::newRow("JPEG in capitals") << "photo.JPEG" << "image/jpeg";
        QTest::newRow("webp") << "x.y.webp" << "image/webp";
        QTest::newRow("gif") << "a.gif" << "";
        QTest::newRow("no dot") << "png" << "image/png";
        QTest::newRow("no dot, other") << "avatar" << "";
    }
    void avatarTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        // An unsupported type comes back as nullopt; value_or turns it into the empty string that
        // the table uses for such rows.
        QCOMPARE(ProfileScreen::avatarMimeType(name).value_or(QString()), mime);
    }

    // A whole price keeps one decimal, so 1 reads "1.0", and a price that is not known reads as a
    // dash and not as zero.
    void priceText()
    {
        QCOMPARE(PanelAccountApiKeys::priceText(1.0), QStringLiteral("1.0"));
        QCOMPARE(PanelAccountApiKeys::priceText(0.5), QStringLiteral("0.5"));
        QCOMPARE(PanelAccountApiKeys::priceText(std::nullopt), QStringLiteral("—"));
    }
};

// Runs the complete screen with its tabs. Several cases await the screen's own coroutines
// directly, which gives them a definite end to wait for; others go through mouse and keyboard
// where focus, visibility or painting is the point.
class ProfileScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The role travels as a plain int, which QTest can store without a metatype declaration. An
    // empty adminHeader marks the row without an administration tab and ends the test early.
    void tabsByRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("adminHeader");
        const QStringList five{"账号资料", "我的收藏", "消息通知", "安全中心", "API Key"};
        QTest::newRow("plain user") << int(Role::user) << five << "";
        QTest::newRow("administrator") << int(Role::admin) << (five + QStringList{"管理后台"}) << "管理员功能";
        QTest::newRow("super administrator") << int(Role::superAdmin) << (five + QStringList{"管理后台"}) << "超级管理员";
    }
    void tabsByRole()
    {
        QFETCH(int, role);
        QFETCH(QStringList, tabs);
        QFETCH(QString, adminHeader);
        // Declared before the screen so that it is destroyed after it: the screen is built on the
        // session's api and auth provider.
        SignedInSession session{Role(role)};
        ProfileScreen screen(session.api, *session.auth);
        QCOMPARE(tabTitles(screen), tabs);
        if (adminHeader.isEmpty())
            return;
        // Index 5 is the sixth tab, present for the two administrator roles alone; the plain user
        // has returned above.
        QWidget *admin = screen.tabs()->widget(5);
        auto *header = admin->findChild<QLabel *>(QStringLiteral("AdminSectionHeader"));
        QCOMPARE(header->text(), adminHeader);
        const bool super = Role(role) == Role::superAdmin;
        QVERIFY(admin->findChild<QWidget *>(QStringLiteral("ReviewShortcut")));
        // Comparing "was found" with super checks both directions at once: the super administrator
        // must have all of these, and the ordinary administrator must have none of them.
        for (const char *name : {"AdminKeysCard", "SmtpCard", "ConsoleShortcut", "AdminUsersCard", "PanelAdminPoints"})
            QCOMPARE(admin->findChild<QWidget *>(QLatin1String(name)) != nullptr, super);
        // The super administrator's login e-mail is fixed: the card holds only its note.
        QCOMPARE(screen.findChild<QLineEdit *>(QStringLiteral("NewEmailField")) != nullptr, !super);
    }

    // The keyboard walks the administration tab the way it is laid out, top to bottom: the API
    // key panel at the top comes first among the panels, whichever panel's answer came last.
    void administrationTabWalksTopToBottom()
    {
        // The super administrator is needed here because several of the landmarks below belong to
        // cards that an ordinary administrator does not get.
        SignedInSession session(Role::superAdmin);
        // The delay makes the topmost panel's answer arrive after the others. If the tab order
        // followed the order of arrival, this panel would end up behind them and the comparison
        // below would fail.
        session.backend.on("GET", "/api/v1/admin/api-keys",
                           StandInBackend::Reply::json({{"keys", {{{"id", 1}, {"name", "钥1"}, {"is_active", true}}}}}).withDelay(150));
        Json users = Json::array();
        for (int id = 1; id <= 3; ++id)
            users.push_back({{"id", id}, {"email", "u" + std::to_string(id) + "@c.com"}});
        session.backend.on("GET", "/api/v1/admin/users", StandInBackend::Reply::json({{"users", users}, {"total", 3}}));
        ProfileScreen screen(session.api, *session.auth);
        screen.resize(600, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.tabs()->setCurrentIndex(5);
        QWidget *admin = screen.tabs()->widget(5);
        // All three lists must be filled before the walk begins, because rows arriving later would
        // add focusable widgets and change the tab order under way.
        QTRY_VERIFY(admin->findChildren<QWidget *>(QStringLiteral("UserRow")).size() == 3);
        QTRY_VERIFY(admin->findChildren<QWidget *>(QStringLiteral("PointsUserRow")).size() == 3);
        QTRY_VERIFY(labelTextsOf(admin).contains(QStringLiteral("钥1")));

        // One or more named widgets per section, written in the order in which they are laid out.
        // Other stops between them, such as the buttons of the user rows, are passed over without
        // being recorded.
        const QStringList landmarks{"AdminKeyNameField", "SmtpHeader", "ReviewShortcut", "ConsoleShortcut",
                                    "UserSearchField", "PointsAmount"};
        // Starting on the tab bar makes the next Tab press enter the page from its top.
        screen.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        QStringList reached;
        // The limit ends the walk should the focus circle inside the tab; normally it ends when
        // the focus leaves the administration page or there is none.
        for (int stop = 0; stop < 200; ++stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            if (!focused || !admin->isAncestorOf(focused))
                break;
            // A landmark reached twice is recorded twice, so the comparison checks the order and
            // also that each one is passed exactly once.
            if (landmarks.contains(focused->objectName()))
                reached.append(focused->objectName());
        }
        QCOMPARE(reached, landmarks);
    }

    // In every theme, as the root applies it: the deletion is a tile whose title is drawn in the
    // error colour over no button fill, its confirmation's 永久注销 is filled with the error
    // colour, and 退出登录 a full-width button outlined in the error colour with no fill.
    void securityDangerActionsInTheErrorColour_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("宣纸") << "light";
        QTest::newRow("暗夜") << "dark";
        QTest::newRow("素白") << "pure";
    }
    void securityDangerActionsInTheErrorColour()
    {
        QFETCH(QString, theme);
        SignedInSession session(Role::user);
        session.backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"records", Json::array()}}));
        session.backend.on("GET", "/api/v1/account/login-logs", StandInBackend::Reply::json({{"records", Json::array()}}));
        // Must be finished before currentTheme is read in the next statement, or the expected
        // colours would be those of the previous theme.
        TestAwait::await(saveTheme(theme));
        const ThemeData &colours = AppTheme::currentTheme();
        const QPalette original = QApplication::palette();
        // Style sheet, palette and saved theme are shared by the whole application and would leak
        // into later tests. The guard also runs when a failed check returns early, and as it is
        // declared before the screen, the screen is already destroyed when the style is put back.
        const auto restore = qScopeGuard([&original] {
            qApp->setStyleSheet(QString());
            QApplication::setPalette(original);
            TestAwait::await(saveTheme(QStringLiteral("light")));
        });
        qApp->setPalette(colours.palette);
        qApp->setStyleSheet(colours.styleSheet);
        ProfileScreen screen(session.api, *session.auth);
        screen.resize(520, 720);
        screen.show();
        // Index 3 is the security tab, and it has to be the current one for its widgets to be
        // visible and painted in the picture.
        screen.tabs()->setCurrentIndex(3);
        QWidget *security = screen.tabs()->widget(3);
        QPushButton *tile = nullptr;
        // The assignment is repeated on each poll, because the tile may not exist yet while the
        // panel's two lists are being fetched.
        QTRY_VERIFY((tile = security->findChild<QPushButton *>(QStringLiteral("DeleteAccountTile"))) && tile->isVisible());
        auto *logout = security->findChild<QPushButton *>(QStringLiteral("LogoutButton"));
        // All colours of the screen are read from this single picture. Widget coordinates are
        // mapped to the screen and used as pixel positions, which agree at a device pixel ratio of
        // 1.
        const QImage shot = screen.grab().toImage();
        const auto at = [&](QWidget *widget, QPoint point) { return shot.pixelColor(widget->mapTo(&screen, point)); };
        // Looks for a pixel of exactly this colour anywhere in the widget. Smoothed edges of
        // letters are blended with the background, so one solid pixel is enough. QRect's bottom
        // and right are the last row and column inside, hence the inclusive comparisons.
        const auto contains = [&](QWidget *widget, const QColor &colour) {
            const QRect area(widget->mapTo(&screen, QPoint(0, 0)), widget->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (shot.pixelColor(x, y) == colour)
                        return true;
            return false;
        };

        QCOMPARE(tile->accessibleName(), QStringLiteral("自助注销账号"));
        QCOMPARE(tile->accessibleDescription(), QStringLiteral("永久删除账号及全部云端数据，不可撤销"));
        QVERIFY(contains(tile, colours.error));
        // Sampled 4 pixels from the right edge at half height, where an ordinary button would show
        // its fill.
        QVERIFY(at(tile, QPoint(tile->width() - 4, tile->height() / 2)) != colours.buttonBackground);

        QCOMPARE(logout->text(), QStringLiteral("退出登录"));
        // Full width is taken as more than nine tenths of the panel, which leaves room for
        // margins: in a panel 500 wide the button needs at least 451.
        QVERIFY(logout->width() > security->width() * 9 / 10);
        // The middle of the top row of pixels lies on the outline, clear of rounded corners. The
        // next check samples an eighth of the way in at half height, inside the outline and away
        // from the middle, to see that there is no fill.
        QCOMPARE(at(logout, QPoint(logout->width() / 2, 0)), colours.error);
        QVERIFY(at(logout, QPoint(logout->width() / 8, logout->height() / 2)) != colours.buttonBackground);
        QVERIFY(contains(logout, colours.error));

        // The tile's confirmation: 永久注销 is filled with the error colour and lettered in its
        // foreground, while 取消 keeps the ordinary button fill.
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = SignedInSession::openDialog()) && dialog->isVisible());
        // Closes the dialog on every way out, failed checks included. It is declared after the
        // screen and so runs first, while the screen that opened the dialog still exists.
        const auto cleanUp = qScopeGuard([] { SignedInSession::pressDialogButton(QStringLiteral("取消")); });
        QPushButton *cancel = nullptr;
        QPushButton *erase = nullptr;
        // The conditional picks the pointer that is assigned: the button reading 取消 goes to cancel
        // and any other to erase. The text of erase is checked right after, so an unexpected
        // button would be noticed.
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            (button->text() == QStringLiteral("取消") ? cancel : erase) = button;
        QVERIFY(cancel && erase);
        QCOMPARE(erase->text(), QStringLiteral("永久注销"));
        // The dialog is a window of its own and does not appear in the picture of the screen, so
        // it is grabbed separately and positions are mapped to it.
        const QImage card = dialog->grab().toImage();
        // Reads 6 pixels in from the left edge at half height, past the border and ahead of the
        // centred lettering, so the colour is that of the fill.
        const auto fillOf = [&](QPushButton *button) {
            return card.pixelColor(button->mapTo(dialog, QPoint(6, button->height() / 2)));
        };
        const auto drawsIn = [&](QPushButton *button, const QColor &colour) {
            const QRect area(button->mapTo(dialog, QPoint(0, 0)), button->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (card.pixelColor(x, y) == colour)
                        return true;
            return false;
        };
        QCOMPARE(fillOf(erase), colours.error);
        QVERIFY(drawsIn(erase, colours.onError));
        QCOMPARE(fillOf(cancel), colours.buttonBackground);
        QVERIFY(!drawsIn(cancel, colours.error));
    }

    // 退出登录 ends the session on this computer before the backend has answered: closing the
    // client at once, with the backend still silent, leaves nothing for the next start.
    void signOutOutlastsAQuit()
    {
        // Held by pointers so that the test can destroy the screen and the session midway, as
        // closing the client would.
        auto session = std::make_unique<SignedInSession>(Role::user);
        // A shared pointer of its own keeps the fake keychain readable after the session is gone.
        // The check that follows makes sure a token was stored at all; without it, finding none
        // later would prove nothing.
        const std::shared_ptr<FakeSecureStorage> keychain = session->platform.secureStorage;
        QCOMPARE(keychain->values.value(QStringLiteral("auth_token")), QStringLiteral("tok-1"));
        session->backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"records", Json::array()}}));
        session->backend.on("GET", "/api/v1/account/login-logs", StandInBackend::Reply::json({{"records", Json::array()}}));
        // The logout request is left hanging, so everything found cleared below was cleared
        // without waiting for an answer.
        session->backend.on("POST", "/api/v1/account/logout", StandInBackend::Reply::noAnswer());
        auto screen = std::make_unique<ProfileScreen>(session->api, *session->auth);
        screen->resize(520, 720);
        screen->show();
        screen->tabs()->setCurrentIndex(3);
        QPushButton *logout = screen->tabs()->widget(3)->findChild<QPushButton *>(QStringLiteral("LogoutButton"));
        QVERIFY(logout);
        QTRY_VERIFY(logout->isVisible());

        QTest::mouseClick(logout, Qt::LeftButton);
        QTRY_COMPARE(session->backend.requestsTo("POST", "/api/v1/account/logout").size(), 1);
        // The token must go into the request before the local copy is dropped: the backend still
        // has to learn which session ends, although the provider holds no token by the time of the
        // next checks.
        QCOMPARE(session->backend.requestsTo("POST", "/api/v1/account/logout").first().header("Authorization"),
                 QByteArray("Bearer tok-1"));
        QVERIFY(!session->auth->token());
        QVERIFY(!session->auth->profile());
        QVERIFY(!keychain->values.contains(QStringLiteral("auth_token")));

        // The user closes the client while the backend is still silent.
        screen.reset();
        // Goes after the screen, which was built on its api and auth provider. The keychain
        // survives through the shared pointer taken at the top.
        session.reset();

        // Simulates the next start: a fresh platform that inherits nothing but the contents of the
        // keychain.
        FakePlatform nextStart;
        nextStart.secureStorage->values = keychain->values;
        StandInBackend backend;
        // The profile route works and would accept a sign-in, so the missing profile below can
        // only come from the missing token and not from a failing backend.
        backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(SignedInSession::profileFor(Role::user)));
        AuthService service(backend.baseUrl().toString());
        // A stored token would be taken before the constructor returns (the keychain answers at once).
        AuthProvider auth(service);
        QVERIFY(!auth.token());
        QVERIFY(!auth.profile());
    }

    // A change of role while the screen is open must rebuild the tabs at once, without an event
    // loop turn in between, and leave the user on the tab that was current.
    void tabsFollowTheAdminValue()
    {
        SignedInSession session(Role::user);
        ProfileScreen screen(session.api, *session.auth);
        QCOMPARE(screen.tabs()->count(), 5);
        session.signIn(SignedInSession::profileFor(Role::admin));
        QCOMPARE(screen.tabs()->count(), 6);
        QCOMPARE(screen.tabs()->currentIndex(), 0);
    }

    void accountCardShowsTheProfile()
    {
        SignedInSession session(Role::user);
        ProfileScreen screen(session.api, *session.auth);
        const QStringList texts = labelTexts(&screen);
        // The values come from the session's standard profile for a plain user, with both dates
        // cut to the minute. QVERIFY2 names the missing text when one is not found.
        for (const char *expected : {"明", "Ming@Example.com", "120", "2025-01-02 03:04", "2025-03-04 05:06"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
        QVERIFY(screen.findChild<QPushButton *>(QStringLiteral("PasswordRow"))->text().contains("已设置"));
    }

    // ✔ after a new nickname: a refused one is told and stays in the open editor for another
    // try; an accepted one closes the editor and is shown.
    void nicknameSave_data()
    {
        // The whole backend answer is a column, so both outcomes share one test body. Success is
        // silent, hence the empty message; a refusal appends the detail field of the 400 answer to
        // the screen's own prefix.
        QTest::addColumn<StandInBackend::Reply>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("editorOpen");
        QTest::newRow("accepted") << StandInBackend::Reply::json({{"ok", true}}) << QString() << false;
        QTest::newRow("refused")
            << StandInBackend::Reply::json({{"detail", "昵称已被占用"}}, 400) << "保存失败：Exception: 昵称已被占用" << true;
    }
    void nicknameSave()
    {
        QFETCH(StandInBackend::Reply, answer);
        QFETCH(QString, message);
        QFETCH(bool, editorOpen);
        SignedInSession session(Role::user);
        const QString setNickname = QStringLiteral("/api/v1/auth/set-nickname");
        session.backend.on("POST", setNickname, answer);
        // editorOpen doubles as the mark of the refused case. For the accepted one the profile
        // route now returns the new name, so a profile fetched after the save agrees with it.
        if (!editorOpen) {
            Json renamed = SignedInSession::profileFor(Role::user);
            renamed["nickname"] = "新名";
            session.backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(renamed));
        }
        ProfileScreen screen(session.api, *session.auth);
        screen.resize(900, 700);
        screen.show();
        screen.activateWindow();
        // A widget reports hasFocus only inside the active window, so the focus check on the
        // editor needs the activation to have happened.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QAbstractButton *edit = buttonNamed(&screen, QStringLiteral("修改昵称"));
        QVERIFY(edit);
        QTest::mouseClick(edit, Qt::LeftButton);
        auto *field = screen.findChild<QLineEdit *>(QStringLiteral("NicknameField"));
        QVERIFY(field->isVisible() && field->hasFocus());
        field->setText(QStringLiteral("新名"));
        QAbstractButton *save = buttonNamed(&screen, QStringLiteral("保存昵称"));
        QVERIFY(save);

        QTest::mouseClick(save, Qt::LeftButton);
        // The order of the two waits matters: isLoading is also false before the save has begun,
        // so waiting for it alone could succeed too early.
        QTRY_COMPARE(session.backend.requestsTo("POST", setNickname).size(), 1);
        QTRY_VERIFY(!session.auth->isLoading());
        QCOMPARE(snackText(&screen), message);
        QCOMPARE(field->isVisible(), editorOpen);
        QVERIFY(save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("✔"));
        if (!editorOpen) {
            QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("NicknameLabel"))->text(), QStringLiteral("新名"));
            return;
        }
        // The refused name is still in the field, and a second press must send a second request.
        // This shows that the failure has released the button and that the editor survives
        // repeated refusals.
        QCOMPARE(field->text(), QStringLiteral("新名"));
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE(session.backend.requestsTo("POST", setNickname).size(), 2);
        QTRY_VERIFY(!session.auth->isLoading());
        QVERIFY(field->isVisible());
    }

    // Hovering the nickname shows it as typed, whatever markup it holds.
    void nicknameTooltipShowsTheText_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::newRow("bold tag") << "<b>明</b>";
        QTest::newRow("image tag") << "<img src=\"x.png\">明";
        QTest::newRow("entity") << "明&amp;月";
        QTest::newRow("plain") << "明月";
    }

    void nicknameTooltipShowsTheText()
    {
        QFETCH(QString, nickname);
        SignedInSession session(Role::user);
        Json profile = SignedInSession::profileFor(Role::user);
        profile["nickname"] = JsonText::toStd(nickname);
        // Signs in with the changed profile before the screen is built, so the label and its
        // tooltip start out with this nickname.
        session.signIn(profile);
        ProfileScreen screen(session.api, *session.auth);
        screen.resize(800, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *label = screen.findChild<QLabel *>(QStringLiteral("NicknameLabel"));
        QVERIFY(label);
        const QPoint centre = label->rect().center();
        // Sends the help event directly instead of moving the pointer and waiting for the hover
        // delay. It needs the position twice, once within the label and once on the desktop.
        QHelpEvent hover(QEvent::ToolTip, centre, label->mapToGlobal(centre));
        QApplication::sendEvent(label, &hover);
        QLabel *tip = nullptr;
        QTRY_VERIFY((tip = shownTooltip()));
        // What the tooltip's label draws: markup is rendered when the text looks like it.
        const QString text = tip->text();
        // Compares what is drawn, not what is stored, so escaping the nickname and passing it raw
        // are both judged by their effect. A 明 in bold tags handed over raw would be drawn as a
        // bare 明 and fail; handed over escaped, it is drawn with its tags and passes.
        QCOMPARE(Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text, nickname);
        // Gone before the screen it points at is.
        QToolTip::hideText();
        // QToolTip hides its label after a short delay, so its disappearance has to be waited for.
        QTRY_VERIFY(!shownTooltip());
    }

    // The limit is inclusive: 300 times 1024 is 307200 bytes, which is accepted, while 307201 is
    // refused. An empty prefix marks the rows in which nothing may be uploaded.
    void avatarUpload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("exactly 300 KB") << "a.png" << 307200 << "头像已更新" << "data:image/png;base64,";
        QTest::newRow("one byte more") << "a.png" << 307201 << "头像请控制在 300KB 以内" << "";
        QTest::newRow("JPEG in capitals") << "b.JPEG" << 10 << "头像已更新" << "data:image/jpeg;base64,";
        QTest::newRow("gif") << "c.gif" << 10 << "仅支持 PNG / JPG / WebP 图片" << "";
    }
    void avatarUpload()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, message);
        QFETCH(QString, prefix);
        SignedInSession session(Role::user);
        session.backend.on("POST", "/api/v1/account/avatar", StandInBackend::Reply::json({{"ok", true}}));
        ProfileScreen screen(session.api, *session.auth);
        // The picker returns this file without opening a dialog. The content is a run of the
        // letter x, so an accepted row also shows that the type is taken from the file name and
        // not from the bytes.
        session.platform.filePicker->nextOpen = FilePicker::PickedFile{name, QByteArray(size, 'x')};
        TestAwait::await(screen._pickAvatar());
        QCOMPARE(snackText(&screen), message);
        const auto uploads = session.backend.requestsTo("POST", "/api/v1/account/avatar");
        // A file refused for its size or type must be stopped before any request is made.
        QCOMPARE(uploads.size(), prefix.isEmpty() ? 0 : 1);
        if (!prefix.isEmpty()) {
            const Json body = Json::parse(uploads.first().body.toStdString());
            // Takes the first member of the body whatever its name, so the check depends on the
            // data URL alone and not on the field that carries it.
            QVERIFY(JsonText::textOf(body.begin().value()).startsWith(prefix));
            QVERIFY(uploads.first().headers.contains({QByteArray("Authorization"), QByteArray("Bearer tok-1")}));
        }
    }

    // The first attempt fails on a code of three characters and the second succeeds with four.
    // That exactly one request was recorded at the end proves that the first attempt was stopped
    // locally.
    void emailChange()
    {
        SignedInSession session(Role::user);
        session.backend.on("POST", "/api/v1/account/email/change",
                           StandInBackend::Reply::json({{"ok", true}, {"token", "tok-2"}}));
        ProfileScreen screen(session.api, *session.auth);
        auto *email = screen.findChild<QLineEdit *>(QStringLiteral("NewEmailField"));
        auto *code = screen.findChild<QLineEdit *>(QStringLiteral("EmailCodeField"));
        email->setText(QStringLiteral(" New@Mail.com "));
        code->setText(QStringLiteral("123"));
        TestAwait::await(screen._changeEmail());
        QCOMPARE(snackText(&screen), QStringLiteral("请填写新邮箱与验证码"));
        code->setText(QStringLiteral("1234"));
        TestAwait::await(screen._changeEmail());
        QCOMPARE(snackText(&screen), QStringLiteral("邮箱已更新，其它设备已退出登录"));
        // Changing the address signs out the other devices, so the token from the answer must
        // replace the old one for this device to stay signed in.
        QCOMPARE(session.auth->token().value_or(QString()), QStringLiteral("tok-2"));
        QVERIFY(email->text().isEmpty() && code->text().isEmpty());
        const auto changes = session.backend.requestsTo("POST", "/api/v1/account/email/change");
        QCOMPARE(changes.size(), 1);
        QVERIFY(changes.first().body.contains("\"new@mail.com\""));
    }

    // In the first row the reply is unused, because a code of three characters is refused before
    // sending. An answer without test_passed counts as saved with a failed connection test. The
    // dropped row ends in the middle of the body and must read as a network failure, not as a
    // parsing error.
    void smtpSave_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("too short") << "abc" << Json() << "授权码至少 4 位" << false;
        QTest::newRow("test passed") << "abcd" << Json{{"test_passed", true}} << "SMTP 授权码已更新，测试通过" << false;
        QTest::newRow("no test result") << "abcd" << Json::object() << "SMTP 授权码已保存，但测试连接失败" << false;
        QTest::newRow("connection dropped") << "abcd" << Json() << "保存失败: 网络连接失败，请检查网络后重试" << true;
    }
    void smtpSave()
    {
        QFETCH(QString, code);
        QFETCH(Json, reply);
        QFETCH(QString, message);
        QFETCH(bool, dropped);
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/admin/smtp/config",
                           StandInBackend::Reply::json({{"user", "mail@qq.com"}, {"host", "smtp.qq.com"}, {"configured", true}}));
        // Loading the configuration works in every row; the outcome differs only in the answer to
        // the save, which for the dropped row is the beginning of a JSON object that never
        // completes.
        session.backend.on("PUT", "/api/v1/admin/smtp/config",
                           dropped ? StandInBackend::Reply::cutOff("{\"test_passed\": tr", 4096)
                                   : StandInBackend::Reply::json(reply));
        ProfileScreen screen(session.api, *session.auth);
        screen.findChild<QPushButton *>(QStringLiteral("SmtpHeader"))->click();
        // The host appears once the configuration has arrived. The code is typed after that, so
        // the loading of the section cannot interfere with the field.
        QTRY_VERIFY(labelTexts(&screen).contains(QStringLiteral("smtp.qq.com")));
        screen.findChild<QLineEdit *>(QStringLiteral("SmtpField"))->setText(code);
        TestAwait::await(screen._saveSmtpConfig());
        QCOMPARE(snackText(&screen), message);
    }

    void consoleOpensInTheBrowser_data()
    {
        QTest::addColumn<bool>("browserStarts");
        QTest::addColumn<QString>("message");
        QTest::newRow("opened") << true << QString();
        QTest::newRow("browser does not start") << false << "打开失败: 无法打开浏览器";
    }
    void consoleOpensInTheBrowser()
    {
        QFETCH(bool, browserStarts);
        QFETCH(QString, message);
        SignedInSession session(Role::superAdmin);
        session.platform.urlLauncher->browserStarts = browserStarts;
        ProfileScreen screen(session.api, *session.auth);
        screen.show();
        auto *console = screen.findChild<QPushButton *>(QStringLiteral("ConsoleShortcut"));
        // Focus and the space bar stand for a keyboard user, so the shortcut must be a real,
        // focusable button and not a label that reacts to the mouse.
        console->setFocus();
        QTest::keyClick(console, Qt::Key_Space);
        // The address is recorded whether or not the browser starts, so both rows expect exactly
        // one launch, made of the backend's base address and the console path. The message tells
        // the two outcomes apart.
        QCOMPARE(session.platform.urlLauncher->launched,
                 QList<QUrl>{QUrl(session.api.baseUrl() + QStringLiteral("/admin/"))});
        QCOMPARE(snackText(&screen), message);
    }
};

// Builds each panel alone, without the surrounding screen, so that requests and labels belong to
// the panel under test and nothing else.
class AccountPanelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every panel fetched on opening: a failed fetch shows its failure and "重试", which fetches
    // again and shows the content. The security panel fails when either of its two lists does.
    void failedLoadOffersRetry_data()
    {
        // The content column holds the text a panel shows for an empty list. It must be absent
        // while the failure is shown, or a failed fetch would look like having no records.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("content");
        QTest::newRow("security, devices failing") << "security" << "/api/v1/account/sessions" << "暂无在线设备";
        QTest::newRow("security, login log failing") << "security" << "/api/v1/account/login-logs" << "暂无登录记录";
        QTest::newRow("favourites") << "favourites" << "/api/v1/account/favorites" << "还没有收藏";
        QTest::newRow("notifications") << "notifications" << "/api/v1/account/notifications" << "共 0 条，未读 0 条";
        QTest::newRow("personal keys") << "keys" << "/api/v1/user/api-keys" << "我的 Key（0）";
    }
    void failedLoadOffersRetry()
    {
        QFETCH(QString, panel);
        QFETCH(QString, failing);
        QFETCH(QString, content);
        SignedInSession session(Role::user);
        // Every route first gets a working empty answer and then the failing one is replaced, so
        // in the security rows one list loads while the other does not. The keys panel finds no
        // keys member in this answer and counts 0.
        for (const char *path : {"/api/v1/account/sessions", "/api/v1/account/login-logs", "/api/v1/account/favorites",
                                 "/api/v1/account/notifications", "/api/v1/user/api-keys"})
            session.backend.on("GET", QString::fromLatin1(path), StandInBackend::Reply::json({{"records", Json::array()}}));
        // An HTML page with status 502, as a gateway in front of the service might send it: the
        // panel has to cope with a body that is not JSON.
        session.backend.on("GET", failing,
                           StandInBackend::Reply::text("<html>Bad Gateway</html>", "text/html", 502));
        std::unique_ptr<AccountContentPanel> shown;
        if (panel == QLatin1String("security"))
            shown = std::make_unique<PanelAccountSecurity>(session.api, *session.auth);
        else if (panel == QLatin1String("favourites"))
            shown = std::make_unique<PanelAccountFavorites>(session.api, *session.auth);
        else if (panel == QLatin1String("notifications"))
            shown = std::make_unique<PanelAccountNotifications>(session.api, *session.auth);
        else
            shown = std::make_unique<PanelAccountApiKeys>(session.api, *session.auth);

        const auto retryButton = [&shown] {
            for (QPushButton *button : shown->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("重试") && button->isVisible())
                    return button;
            // The cast gives both return statements the same type, which a lambda without a
            // declared return type requires.
            return static_cast<QPushButton *>(nullptr);
        };
        shown->show();
        QTRY_VERIFY(retryButton());
        bool failureShown = false;
        for (const QString &text : labelTexts(shown.get()))
            failureShown |= text.startsWith(QStringLiteral("加载失败："));
        QVERIFY(failureShown);
        QVERIFY(!labelTexts(shown.get()).contains(content));

        session.backend.on("GET", failing, StandInBackend::Reply::json({{"records", Json::array()}}));
        // Counted just before the press, so the check below is about the one request that the
        // press causes, however many came before it.
        const qsizetype asked = session.backend.requestsTo("GET", failing).size();
        retryButton()->click();
        QTRY_VERIFY(labelTexts(shown.get()).contains(content));
        QCOMPARE(session.backend.requestsTo("GET", failing).size(), asked + 1);
        QVERIFY(!retryButton());
    }

    void security()
    {
        // The records imitate loosely typed data: an id as text, a null device name, and success
        // given as 1 and 0. The nameless device must read 未知设备, and a login record holding nothing
        // but its result must still be shown.
        SignedInSession session(Role::user);
        session.backend.on("GET", "/api/v1/account/sessions",
                           StandInBackend::Reply::json({{"records",
                                                         {{{"id", 1}, {"device_name", "本机"}, {"is_current", true}},
                                                          {{"id", "5"}, {"device_name", nullptr}, {"ip", "1.2.3.4"}}}}}));
        session.backend.on("GET", "/api/v1/account/login-logs",
                           StandInBackend::Reply::json({{"records", {{{"success", 1}, {"method", "password"}},
                                                                     {{"success", 0}}}}}));
        session.backend.on("DELETE", "/api/v1/account/sessions/5", StandInBackend::Reply::json({{"ok", true}}));
        PanelAccountSecurity panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("登录设备（2）")));
        const QStringList texts = labelTexts(&panel);
        QVERIFY(texts.contains(QStringLiteral("本机 · 当前设备")));
        QVERIFY(texts.contains(QStringLiteral("未知设备")));
        QVERIFY(panel.findChild<QLabel *>(QStringLiteral("LoginSucceeded")));
        QVERIFY(panel.findChild<QLabel *>(QStringLiteral("LoginFailed")));
        // Only the other device can be signed out.
        int signOuts = 0;
        // The comparison gives true or false, which adds 1 or 0 to the count.
        for (QPushButton *button : panel.findChildren<QPushButton *>())
            signOuts += button->text() == QStringLiteral("退出");
        QCOMPARE(signOuts, 1);
        // The id was served as the text "5", yet revoking works with the number and ends in the
        // same path.
        TestAwait::await(panel._revoke(5));
        QCOMPARE(session.backend.requestsTo("DELETE", "/api/v1/account/sessions/5").size(), 1);
        QCOMPARE(snackText(&panel), QStringLiteral("该设备已退出登录"));
    }

    void superAdminCannotDeleteTheAccount()
    {
        SignedInSession session(Role::superAdmin);
        session.backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"records", Json::array()}}));
        // This answer has no records member at all, unlike the empty list for the devices, and
        // must give the same kind of empty notice.
        session.backend.on("GET", "/api/v1/account/login-logs", StandInBackend::Reply::json(Json::object()));
        PanelAccountSecurity panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("暂无在线设备")));
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("暂无登录记录")));
        // The refusal comes before any dialog is opened, so awaiting the deletion directly returns
        // without a button press. The absence of a dialog is checked last for the same reason.
        TestAwait::await(panel._deleteAccount());
        QCOMPARE(snackText(&panel), QStringLiteral("超级管理员账号不可自助注销"));
        QVERIFY(!SignedInSession::openDialog());
    }

    void logoutAllAndDeletion()
    {
        SignedInSession session(Role::user);
        session.backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"records", Json::array()}}));
        session.backend.on("GET", "/api/v1/account/login-logs", StandInBackend::Reply::json({{"records", Json::array()}}));
        session.backend.on("POST", "/api/v1/account/logout-all", StandInBackend::Reply::json({{"token", "tok-2"}}));
        session.backend.on("DELETE", "/api/v1/account/account", StandInBackend::Reply::json({{"ok", true}}));
        session.backend.on("POST", "/api/v1/account/logout", StandInBackend::Reply::json({{"ok", true}}));
        PanelAccountSecurity panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("暂无在线设备")));

        // Run detached because the coroutine waits for a dialog that this test has to answer
        // itself; awaiting it here would never reach the button press.
        Async::runDetached(panel._logoutAll());
        QTRY_VERIFY(SignedInSession::openDialog());
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("确认")));
        QTRY_COMPARE(snackText(&panel), QStringLiteral("已退出其它所有设备"));
        QCOMPARE(session.auth->token().value_or(QString()), QStringLiteral("tok-2"));
        // The lists were asked for again with the renewed token.
        QVERIFY(session.backend.last().headers.contains({QByteArray("Authorization"), QByteArray("Bearer tok-2")}));

        Async::runDetached(panel._deleteAccount());
        QTRY_VERIFY(SignedInSession::openDialog());
        QTRY_VERIFY(SignedInSession::openDialog()->findChild<QLineEdit *>(QStringLiteral("DeleteConfirmField")));
        // The confirmation is compared with the account's address without regard to case or
        // surrounding blanks. What is sent is the text as typed, merely trimmed, as the exact body
        // below shows.
        SignedInSession::openDialog()->findChild<QLineEdit *>(QStringLiteral("DeleteConfirmField"))
            ->setText(QStringLiteral("  MING@example.COM "));
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("永久注销")));
        // Once the account is deleted, the local session must end as well.
        QTRY_VERIFY(!session.auth->token());
        const auto deletions = session.backend.requestsTo("DELETE", "/api/v1/account/account");
        QCOMPARE(deletions.size(), 1);
        QCOMPARE(deletions.first().body, QByteArray(R"({"confirm_email":"MING@example.COM"})"));
    }

    void favourites()
    {
        SignedInSession session(Role::user);
        // The first favourite has its id as text, no name and a case that no longer exists; the
        // second has an id that is no number and a name that looks like markup.
        session.backend.on("GET", "/api/v1/account/favorites",
                           StandInBackend::Reply::json({{"records",
                                                         {{{"case_id", "9"}, {"name", nullptr}, {"exists", false}},
                                                          {{"case_id", "x"}, {"name", "<b>乙</b>"}}}}}));
        session.backend.on("DELETE", "/api/v1/account/favorites/9", StandInBackend::Reply::json({{"ok", true}}));
        PanelAccountFavorites panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("命例案例")));
        // Missing fields leave their places empty but keep the separators, hence the blanks before
        // the notice that the case was taken down.
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("  ·  · 案例已下架")));
        // Another user's text is shown as it is, never as markup.
        for (QLabel *label : panel.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QList<bool> enabled;
        for (QPushButton *button : panel.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("取消收藏"))
                enabled.append(button->isEnabled());
        // In record order: a case that was taken down can still be removed, since its id is known,
        // while "x" gives no usable id and so its button is disabled.
        QCOMPARE(enabled, (QList<bool>{true, false}));
        TestAwait::await(panel._remove(9));
        QCOMPARE(session.backend.requestsTo("DELETE", "/api/v1/account/favorites/9").size(), 1);
    }

    void notifications()
    {
        SignedInSession session(Role::user);
        // is_read may be a boolean or a number: true and 1 count as read and 0 as unread, which
        // makes one unread out of three.
        session.backend.on("GET", "/api/v1/account/notifications",
                           StandInBackend::Reply::json({{"records",
                                                         {{{"id", 1}, {"is_read", true}, {"title", "甲"}},
                                                          {{"id", 2}, {"is_read", 1}},
                                                          {{"id", 3}, {"is_read", 0}, {"created_at", "2025-01-02T03:04:05"}}}}}));
        session.backend.on("POST", "/api/v1/account/notifications/read", StandInBackend::Reply::json({{"ok", true}}));
        PanelAccountNotifications panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("共 3 条，未读 1 条")));
        QCOMPARE(panel.findChildren<QPushButton *>(QStringLiteral("NotificationUnread")).size(), 1);
        // The unread record has no title, so its text begins with the line break that would follow
        // the title, and then the date cut to the minute.
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("\n2025-01-02 03:04")));
        panel.findChild<QPushButton *>(QStringLiteral("NotificationUnread"))->click();
        QTRY_COMPARE(session.backend.requestsTo("POST", "/api/v1/account/notifications/read").size(), 1);
        // Pressing one notification marks that one alone: its id is the only one in the list and
        // the flag for all stays false. The comparison is byte for byte, so the order of the
        // members counts too.
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/account/notifications/read").first().body,
                 QByteArray(R"({"ids":[3],"all":false})"));
    }

    // The lists fetched when they open are fetched again on request: the 刷新 button or F5.
    void listsRefreshOnRequest_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("favourites, button") << "favourites" << false;
        QTest::newRow("favourites, F5") << "favourites" << true;
        QTest::newRow("notifications, button") << "notifications" << false;
        QTest::newRow("notifications, F5") << "notifications" << true;
    }
    void listsRefreshOnRequest()
    {
        QFETCH(QString, panel);
        QFETCH(bool, byKey);
        SignedInSession session(Role::user);
        // Both panels share the base class through which they are shown and searched; just the
        // route and the concrete type differ.
        const bool favourites = panel == QLatin1String("favourites");
        const QString path = favourites ? QStringLiteral("/api/v1/account/favorites")
                                        : QStringLiteral("/api/v1/account/notifications");
        // One record serves both panels: case_id and name are for the favourites, title and
        // is_read for the notifications.
        Json records = Json::array({{{"id", 1}, {"case_id", 1}, {"name", "甲"}, {"title", "甲"}, {"is_read", true}}});
        session.backend.on("GET", path, StandInBackend::Reply::json({{"records", records}}));
        std::unique_ptr<AccountContentPanel> shown;
        if (favourites)
            shown = std::make_unique<PanelAccountFavorites>(session.api, *session.auth);
        else
            shown = std::make_unique<PanelAccountNotifications>(session.api, *session.auth);
        shown->resize(480, 600);
        shown->show();
        // A key press reaches a shortcut only in the active window, so the F5 rows depend on this
        // activation.
        QApplication::setActiveWindow(shown.get());
        QVERIFY(QTest::qWaitForWindowActive(shown.get()));
        QTRY_VERIFY(labelTexts(shown.get()).contains(QStringLiteral("甲")));

        // The second record is added after the first list is on screen, so 乙 can appear only if
        // the panel asks again.
        records.push_back({{"id", 2}, {"case_id", 2}, {"name", "乙"}, {"title", "乙"}, {"is_read", false}});
        session.backend.on("GET", path, StandInBackend::Reply::json({{"records", records}}));
        if (byKey) {
            QTest::keyClick(shown.get(), Qt::Key_F5);
        } else {
            auto *refresh = shown->findChild<QToolButton *>(QStringLiteral("RefreshButton"));
            QVERIFY(refresh && refresh->isVisible());
            QCOMPARE(refresh->accessibleName(), QStringLiteral("刷新"));
            QTest::mouseClick(refresh, Qt::LeftButton);
        }
        QTRY_VERIFY(labelTexts(shown.get()).contains(QStringLiteral("乙")));
        // One fetch on opening and one on request: a single press must not cause two.
        QCOMPARE(session.backend.requestsTo("GET", path).size(), 2);
    }

    void personalKeys()
    {
        SignedInSession session(Role::user);
        // The second entry of the list is the bare number 5. It is counted as a key, so the
        // heading says 2, and must not break the display of the first.
        Json keys = {{"keys", {{{"id", "12"}, {"name", "脚本"}, {"is_active", 1}, {"points_cost", 1}}, 5}},
                     {"points_cost", 1}};
        session.backend.on("GET", "/api/v1/user/api-keys", StandInBackend::Reply::json(keys));
        session.backend.on("POST", "/api/v1/user/api-keys", StandInBackend::Reply::json({{"key", "sk-SECRET"}}));
        PanelAccountApiKeys panel(session.api, *session.auth);
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("我的 Key（2）")));
        // The note writes the price through the one-decimal form, "1.0", whereas the row of the
        // key shows a plain 1. The count of calls and the last use are missing from the record and
        // read as 0 and a dash.
        QVERIFY(panel.findChild<QLabel *>(QStringLiteral("PriceNote"))->text().contains(QStringLiteral("扣 1.0 分")));
        const QStringList texts = labelTexts(&panel);
        QVERIFY(texts.contains(QStringLiteral("单价 1 分/次 · 已调用 0 次 · 最近使用 —")));

        // The blanks around the name must be gone in the request body compared further down.
        panel.findChild<QLineEdit *>(QStringLiteral("KeyNameField"))->setText(QStringLiteral("  新  "));
        panel.findChild<QPushButton *>(QStringLiteral("CreateKeyButton"))->click();
        QTRY_VERIFY(SignedInSession::openDialog());
        // The full key is taken from the creation answer and shown in the dialog, where it can be
        // copied; the clipboard is then compared with the same text.
        auto *shown = SignedInSession::openDialog()->findChild<QLabel *>(QStringLiteral("NewKeyText"));
        QCOMPARE(shown->text(), QStringLiteral("sk-SECRET"));
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("复制")));
        QTRY_COMPARE(snackText(&panel), QStringLiteral("已复制到剪贴板"));
        QCOMPARE(session.platform.clipboard->text(), QStringLiteral("sk-SECRET"));
        QCOMPARE(session.backend.requestsTo("POST", "/api/v1/user/api-keys").first().body,
                 QByteArray(R"({"name":"新","permissions":"read"})"));
        // The field is looked up again on each poll, because a panel that rebuilds its content
        // after the creation would leave an earlier pointer dangling.
        QTRY_VERIFY(panel.findChild<QLineEdit *>(QStringLiteral("KeyNameField"))
                    && panel.findChild<QLineEdit *>(QStringLiteral("KeyNameField"))->text().isEmpty());
    }

    // A personal key's deletion takes no second press while it runs, and a key that an earlier
    // request already deleted counts as deleted.
    void personalKeyDeletionGoesOutOnce()
    {
        SignedInSession session(Role::user);
        Json keys = {{"keys", {{{"id", 12}, {"name", "脚本"}, {"is_active", true}}, {{"id", 13}, {"name", "备用"}, {"is_active", true}}}}};
        session.backend.on("GET", "/api/v1/user/api-keys", StandInBackend::Reply::json(keys));
        // The delay leaves time to see the buttons while the deletion is under way, and the 404
        // plays the part of a key that is already gone.
        session.backend.on("DELETE", "/api/v1/user/api-keys/12",
                           StandInBackend::Reply::json({{"detail", "API Key 不存在"}}, 404).withDelay(300));
        PanelAccountApiKeys panel(session.api, *session.auth);
        panel.resize(520, 600);
        panel.show();
        QTRY_VERIFY(labelTexts(&panel).contains(QStringLiteral("我的 Key（2）")));
        const auto deleteButtons = [&panel] {
            QList<QPushButton *> found;
            // isVisibleTo leaves out buttons that are hidden inside the panel, so the count
            // matches the rows a user could press.
            for (QPushButton *button : panel.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("删除") && button->isVisibleTo(&panel))
                    found.append(button);
            return found;
        };
        QTRY_COMPARE(deleteButtons().size(), 2);
        QTest::mouseClick(deleteButtons().first(), Qt::LeftButton);
        QTRY_VERIFY(SignedInSession::openDialog());
        QVERIFY(SignedInSession::pressDialogButton(QStringLiteral("删除")));
        QTRY_COMPARE(session.backend.requestsTo("DELETE", "/api/v1/user/api-keys/12").size(), 1);
        // While the request runs, both rows are still there and both buttons are disabled, not
        // just the one that was pressed.
        QTRY_COMPARE(deleteButtons().size(), 2);
        for (QPushButton *button : deleteButtons())
            QVERIFY(!button->isEnabled());
        // The 404 is reported as a success, because the key is gone as the user wished. The
        // request count is checked again afterwards to show that nothing was repeated.
        QTRY_COMPARE(snackText(&panel), QStringLiteral("已删除"));
        QCOMPARE(session.backend.requestsTo("DELETE", "/api/v1/user/api-keys/12").size(), 1);
    }

    // A double-click on 取消收藏 removes the favourite once and tells of no failure, also when
    // the backend is slow or finds the favourite already gone.
    void favouriteRemovalGoesOutOnce_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("gone");
        QTest::newRow("quick") << 0 << false;
        QTest::newRow("slow") << 400 << false;
        QTest::newRow("already gone") << 0 << true;
    }
    void favouriteRemovalGoesOutOnce()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, gone);
        SignedInSession session(Role::user);
        // Shared by the two route handlers below: a removal clears it and later lists leave the
        // favourite out. Each handler owns a copy of the pointer, so the flag lives as long as
        // they do.
        auto kept = std::make_shared<bool>(true);
        session.backend.on("GET", "/api/v1/account/favorites", [kept](const StandInBackend::RecordedRequest &) {
            Json records = Json::array();
            if (*kept)
                records.push_back({{"case_id", 5}, {"name", "甲"}, {"solar_date", "1990-01-02"}});
            records.push_back({{"case_id", 6}, {"name", "乙"}, {"solar_date", "1985-07-08"}});
            return StandInBackend::Reply::json({{"records", records}});
        });
        // `gone`: an earlier request had already removed it, so the service no longer finds it.
        session.backend.on("DELETE", "/api/v1/account/favorites/5", [kept, delayMs, gone](const StandInBackend::RecordedRequest &) {
            // Read before the flag is cleared in the next statement. A repeated deletion would
            // therefore get a 404, as a real service would answer, and in the gone row even the
            // first one does.
            const bool found = *kept && !gone;
            *kept = false;
            if (!found)
                return StandInBackend::Reply::json({{"detail", "收藏不存在"}}, 404).withDelay(delayMs);
            return StandInBackend::Reply::json({{"ok", true}}).withDelay(delayMs);
        });
        PanelAccountFavorites panel(session.api, *session.auth);
        panel.resize(520, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const auto removeButtons = [&panel] {
            QList<QPushButton *> found;
            for (QPushButton *button : panel.findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("取消收藏") && button->isVisibleTo(&panel))
                    found.append(button);
            return found;
        };
        QTRY_COMPARE(removeButtons().size(), 2);
        // The point is fixed before the first click. Once the row of 甲 has disappeared, another
        // widget may lie there, just as under the resting pointer of a user who double-clicks.
        const QPoint at = removeButtons().first()->mapTo(&panel, removeButtons().first()->rect().center());
        // A press and release on whatever is under the pointer at that moment.
        const auto clickAt = [&panel, at] {
            if (QWidget *under = panel.childAt(at))
                QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&panel, at));
        };
        const auto removals = [&session] { return session.backend.requestsTo("DELETE", "/api/v1/account/favorites/5").size(); };

        // Two presses in direct succession with no wait between them, so the second meets the
        // panel in whatever state the first has left it.
        clickAt();
        clickAt();
        QTRY_COMPARE(removals(), 1);
        // Only the slow answer leaves a dependable period in which the row is still shown with its
        // button disabled. A third press during that time must have no effect either.
        if (delayMs > 0) {
            QTRY_VERIFY(removeButtons().size() == 2 && !removeButtons().first()->isEnabled());
            clickAt();
        }
        QTRY_VERIFY(!labelTexts(&panel).contains(QStringLiteral("甲")));
        QTRY_COMPARE(removeButtons().size(), 1);
        QVERIFY(labelTexts(&panel).contains(QStringLiteral("乙")));
        // The remaining favourite must be usable again after the removal; a button left disabled
        // would block it until the next refresh.
        QVERIFY(removeButtons().first()->isEnabled());
        // Counted again after everything has settled, since the earlier wait was satisfied by the
        // first request and would not notice a later second one. No message may appear in any row,
        // not even where the service answered 404.
        QCOMPARE(removals(), 1);
        QCOMPARE(snackText(&panel), QString());
    }
};

// The test classes are declared in this source and not in a header, so the moc output for their
// Q_OBJECT macros has to be included below, after the declarations.
QIONGSHU_TEST(AccountHelpersTest);
QIONGSHU_TEST(ProfileScreenTest);
QIONGSHU_TEST(AccountPanelsTest);

#include "profile_screen_test.moc"
