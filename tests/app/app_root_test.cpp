#include "app.h"
#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "workspace/input_screen.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "platform/platform_registry.h"
#include "session_expired_guard.h"
#include "theme/app_theme.h"
#include "ui/error_view.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "workspace/workspace_chrome.h"
#include "workspace/workspace_rail.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Searches the application's top-level widgets afresh on each call, so a dialog that is hidden but
// not yet deleted no longer counts.
QList<QWidget *> openDialogs()
{
    QList<QWidget *> dialogs;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("MessageDialog") && widget->isVisible())
            dialogs.append(widget);
    }
    return dialogs;
}

// Matches the whole button text. QFAIL returns from this helper only: the failure is recorded, but
// the calling test runs on to its next line.
void clickAction(QWidget *dialog, const QString &label)
{
    for (auto *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable("no button " + label));
}

// A brightness plug-in that fails while told to, so that every read of the theme throws.
class FailingBrightness : public FakeBrightness
{
public:
    bool isDark() const override
    {
        if (failing)
            throw std::runtime_error("the desktop's brightness cannot be read");
        return dark;
    }

    // Starts false so that a root can be constructed normally; the test switches it on just before
    // the workspace is built.
    bool failing = false;
};

// A root on a fresh fake platform, talking to a stand-in backend.
struct RootFixture
{
    // The order of these members matters. The clients take their address from the backend, so it
    // comes before them, and the root comes last so that it is destroyed first, while the clients
    // and the clock it was built with still exist.
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService auth{backend.baseUrl().toString()};
    ManualClock clock;
    std::unique_ptr<VudezidApp> root = std::make_unique<VudezidApp>(api, auth, clock);

    // A failed check in here leaves only the constructor; the test body still runs afterwards.
    RootFixture()
    {
        root->resize(900, 700);
        root->show();
        QTRY_VERIFY(root->isVisible());
        // The loading screen hands over to the workspace after the first frame.
        QTRY_VERIFY(qobject_cast<InputScreen *>(navigator()->homePage()));
        // A depth of 1 shows that the workspace took the loading screen's place instead of being
        // pushed on top of it.
        QCOMPARE(navigator()->depth(), 1);
    }
    // This body runs before any member is destroyed, so leftover dialogs go while the root is
    // still there, and none is counted by the next test. The list is a snapshot, so deleting while
    // looping over it does no harm.
    ~RootFixture()
    {
        for (QWidget *dialog : openDialogs())
            delete dialog;
    }

    Navigator *navigator() const { return VudezidApp::navigatorKey(); }
    AuthProvider &auth_() { return root->authProvider(); }

    // Gives the session state and the HTTP client the same token, "token-1", and returns only
    // after the session state has finished applying it.
    void signIn()
    {
        TestAwait::await(auth_().applyNewToken(QStringLiteral("token-1")));
        api.setToken(QStringLiteral("token-1"));
    }
    // What a 401 on any backend answer does.
    void expire()
    {
        auth_()._handleUnauthorized();
        // Gives queued work one pass. The dialog may need more turns than that, which is why
        // callers poll for it.
        QCoreApplication::processEvents();
    }
};

} // namespace

class AppRootTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneDialogForTwoExpiries()
    {
        RootFixture f;
        f.signIn();
        f.expire();
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(!f.auth_().sessionExpired()); // the guard took the flag
        QVERIFY(!f.auth_().token());

        f.signIn();
        f.expire();
        // With the first dialog still open the guard leaves the flag set, unlike after the first
        // expiry, where it was cleared as the dialog opened.
        QVERIFY(f.auth_().sessionExpired());
        // A polling check would pass at once here, because the count is already 1. Only a fixed
        // wait gives a wrong second dialog time to appear.
        QTest::qWait(20);
        QCOMPARE(openDialogs().size(), 1);

        QWidget *dialog = openDialogs().first();
        QCOMPARE(dialog->findChild<QLabel *>("MessageDialogTitle")->text(), QStringLiteral("登录已过期"));
        clickAction(dialog, QStringLiteral("稍后再说"));
        QTRY_COMPARE(openDialogs().size(), 0);
        QCOMPARE(f.navigator()->depth(), 1);
    }

    void noDialogWhileLoginIsOnTop()
    {
        RootFixture f;
        // A page under the route's name that, unlike the sign-in screen, stays while signed in.
        f.navigator()->push(new QWidget, QStringLiteral("/login"));
        f.signIn();
        f.expire();
        QTest::qWait(20);
        QCOMPARE(openDialogs().size(), 0);
        QVERIFY(f.auth_().sessionExpired()); // kept for a later notification
    }

    void signInAgainKeepsThePageBelow()
    {
        RootFixture f;
        // At depth 1 the top page is also the home page. Comparing this pointer at the end proves
        // that the same workspace object survived and was not rebuilt.
        QWidget *home = f.navigator()->topPage();
        f.signIn();
        f.expire();
        QTRY_COMPARE(openDialogs().size(), 1);
        clickAction(openDialogs().first(), QStringLiteral("重新登录"));
        QTRY_COMPARE(f.navigator()->topRouteName(), QStringLiteral("/login"));
        QCOMPARE(f.navigator()->depth(), 2);
        QCOMPARE(f.navigator()->homePage(), home);
    }

    // "重新登录" leads to a sign-in that works and then back to a workspace.
    void signInAgainReturnsToTheWorkspace()
    {
        RootFixture f;
        f.backend.on("POST", "/api/v1/auth/login", StandInBackend::Reply::json({{"token", "token-2"}}));
        f.backend.on("GET", "/api/v1/user/profile",
                     StandInBackend::Reply::json({{"id", 1}, {"email", "a@c.com"}, {"nickname", "星友"}}));
        f.signIn();
        f.expire();
        QTRY_COMPARE(openDialogs().size(), 1);
        clickAction(openDialogs().first(), QStringLiteral("重新登录"));
        QTRY_COMPARE(f.navigator()->topRouteName(), QStringLiteral("/login"));

        // Fetched only after the route has changed; before that the top page is still the
        // workspace.
        QWidget *login = f.navigator()->topPage();
        QTest::mouseClick(login->findChild<QPushButton *>("PasswordModeChip"), Qt::LeftButton);
        QTest::keyClicks(login->findChild<QLineEdit *>("LoginEmail"), "a@c.com");
        QTest::keyClicks(login->findChild<QLineEdit *>("LoginPassword"), "secret1");
        // Clicks near the top left corner; without a position mouseClick would press the centre of
        // the widget.
        QTest::mouseClick(login->findChild<QCheckBox *>("AgreementCheck"), Qt::LeftButton, {}, QPoint(6, 6));
        QTest::mouseClick(login->findChild<QPushButton *>("LoginMainButton"), Qt::LeftButton);

        QTRY_COMPARE(f.navigator()->topRouteName(), QStringLiteral("/home"));
        QVERIFY(qobject_cast<InputScreen *>(f.navigator()->topPage()));
        QCOMPARE(f.auth_().token(), std::optional<QString>(QStringLiteral("token-2")));
        // The test sets only "token-1" on the client itself, so "token-2" can have got here only
        // through the sign-in.
        QCOMPARE(f.api.token(), std::optional<QString>(QStringLiteral("token-2")));
    }

    void endedSessionClearsTheClientToken()
    {
        RootFixture f;
        f.signIn();
        // Makes sure there is a token to lose; otherwise the last check would also pass for a
        // client that never had one.
        QCOMPARE(f.api.token(), std::optional<QString>(QStringLiteral("token-1")));
        f.expire();
        QVERIFY(!f.api.token());
    }

    void backend401EndsTheSession()
    {
        RootFixture f;
        f.backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"detail", "expired"}}, 401));
        f.signIn();
        // Nothing calls expire() here: the 401 itself has to end the session, while the caller
        // still receives the answer with its status.
        const HttpResponse answer = TestAwait::await(
            f.api.send("GET", "/api/v1/account/sessions", ApiService::Headers::standard));
        QCOMPARE(answer.status, 401);
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(f.platform.secureStorage->values.isEmpty());
    }

    void dialogWaitsForTheNavigator()
    {
        FakePlatform platform;
        StandInBackend backend;
        AuthService authService(backend.baseUrl().toString());
        AuthProvider auth(authService);
        // The guard must start with no navigator to use, so no root from an earlier test may still
        // be alive.
        QVERIFY(!VudezidApp::navigatorKey());

        SessionExpiredGuard guard(nullptr, auth);
        TestAwait::await(auth.applyNewToken(QStringLiteral("t")));
        auth._handleUnauthorized();
        // The guard retries while there is no navigator, and its counter comes to rest one above
        // the limit. The second comparison after the wait shows that it has stopped for good, not
        // just paused there.
        QTRY_COMPARE(guard.retryCount(), SessionExpiredGuard::maxDeferredAttempts + 1);
        QTest::qWait(20);
        QCOMPARE(guard.retryCount(), SessionExpiredGuard::maxDeferredAttempts + 1);
        QVERIFY(auth.sessionExpired());

        // Once a navigator exists, the next notification opens the dialog.
        ApiService api(backend.baseUrl().toString());
        ManualClock clock;
        // The root is not handed the provider made above, so the dialog expected below has to come
        // from the guard under test, as dialogShowing() confirms.
        VudezidApp root(api, authService, clock);
        QTRY_VERIFY(VudezidApp::navigatorKey());
        // Applying a token serves as the notification. The flag from the earlier expiry is still
        // set, so the dialog opens even though a new token has just arrived.
        TestAwait::await(auth.applyNewToken(QStringLiteral("t2")));
        QTRY_COMPARE(openDialogs().size(), 1);
        QVERIFY(guard.dialogShowing());
        clickAction(openDialogs().first(), QStringLiteral("稍后再说"));
        QTRY_VERIFY(!guard.dialogShowing());
    }

    void themeKeyShapesTheShell()
    {
        RootFixture f;
        // Has to be stored before loadTheme() runs, since that call takes the theme from the
        // preferences.
        f.platform.preferences->strings.insert(QStringLiteral("app_theme"), QStringLiteral("dark"));
        TestAwait::await(loadTheme());
        // The colour is opaque with red 0x0F, green 0x11 and blue 0x17, that is 15, 17 and 23.
        QCOMPARE(qApp->palette().color(QPalette::Window), QColor(0xFF0F1117));
        TestAwait::await(saveTheme(QStringLiteral("pure")));
        QCOMPARE(qApp->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(f.root->windowTitle(), QStringLiteral("琼枢手记"));
    }

    // The home page is built at the loading screen's hand-over, from a timer: a builder that
    // throws there leaves the build-error view in its place, and the root goes on.
    void failingHomeBuilderShowsTheErrorView()
    {
        // RootFixture cannot be used here: its constructor waits for an InputScreen as the home
        // page, and in this test that page never comes.
        FakePlatform platform;
        auto brightness = std::make_shared<FailingBrightness>();
        PlatformRegistry::instance().publish(QString::fromLatin1(PlatformBrightness::pluginName), brightness);
        StandInBackend backend;
        ApiService api{backend.baseUrl().toString()};
        AuthService auth{backend.baseUrl().toString()};
        ManualClock clock;
        VudezidApp root(api, auth, clock);

        // The workspace reads the theme while it is built; from now on that read fails.
        brightness->failing = true;
        root.resize(900, 700);
        root.show();
        QTRY_VERIFY(qobject_cast<ErrorView *>(VudezidApp::navigatorKey()->homePage()));
        // Switched off again so that theme reads during the remaining checks and the teardown do
        // not throw.
        brightness->failing = false;
        QCOMPARE(VudezidApp::navigatorKey()->depth(), 1);
        QVERIFY(VudezidApp::navigatorKey()->homePage()->isVisible());
    }
};

// Tab reaches a button and shows it focused; Return and Enter press it as Space does, whatever
// kind of button it is, whoever draws it and whichever screen holds it.
class EnterPressesButtonTest : public QObject
{
    Q_OBJECT

    // Moves the focus with Tab, as the user does, until `target` has it.
    static bool tabTo(QWidget *window, QWidget *target)
    {
        // The limit of 400 presses ends the loop when Tab never reaches the target, and the result
        // is then false. Each press goes to the widget that has the focus, or to the window when
        // none has.
        for (int presses = 0; presses < 400 && !target->hasFocus(); ++presses) {
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : window, Qt::Key_Tab);
        }
        return target->hasFocus();
    }
    // The text of the message shown at the window's bottom edge, or nothing.
    static QString snackText(QWidget *root)
    {
        for (SnackBar *bar : root->findChildren<SnackBar *>())
            if (bar->isVisible())
                return bar->text();
        return {};
    }

private Q_SLOTS:
    // Seven buttons with two keys each make 14 rows. The word before a space says where the button
    // is; the two names without one are exactly the text that the button shows.
    void pressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        for (const char *button : {"rail 排盘", "rail 星案", "form 排盘", "archives 导出", "sign-in 密码",
                                   "首页", "展开"}) {
            QTest::addRow("%s, Return", button) << QString::fromUtf8(button) << int(Qt::Key_Return);
            QTest::addRow("%s, Enter", button) << QString::fromUtf8(button) << int(Qt::Key_Enter);
        }
    }
    // Each branch finds the target and sets `pressed`, a check for the effect that pressing has.
    // The steps after the branches are the same for all rows.
    void pressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        RootFixture f;
        QApplication::setActiveWindow(f.root.get());
        // A widget reports focus only in the active window, so tabTo() could not succeed without
        // this.
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        auto *screen = qobject_cast<InputScreen *>(f.navigator()->homePage());
        const auto railButton = [screen](const char *key) {
            return screen->rail()->findChild<QWidget *>(QString::fromLatin1(key));
        };
        // A page's position in the stack equals its key's position in panelKeys(). Hidden buttons
        // with the same text are passed over, and null means that none is visible yet.
        const auto pageButton = [screen](const char *page, const QString &text) -> QAbstractButton * {
            QWidget *host = screen->pages()->widget(InputScreen::panelKeys().indexOf(QString::fromLatin1(page)));
            for (auto *candidate : host->findChildren<QAbstractButton *>())
                if (candidate->text() == text && candidate->isVisible())
                    return candidate;
            return nullptr;
        };
        QWidget *target = nullptr;
        std::function<bool()> pressed;
        if (button == QStringLiteral("rail 排盘")) {
            target = railButton("birth");
            pressed = [screen] { return !screen->state()._collapsed; };
        } else if (button == QStringLiteral("rail 星案")) {
            target = railButton("archives");
            pressed = [screen] { return screen->pages()->currentIndex() == InputScreen::panelKeys().indexOf("archives"); };
        } else if (button == QStringLiteral("form 排盘")) {
            QTest::mouseClick(railButton("birth"), Qt::LeftButton);
            target = pageButton("birth", QStringLiteral("排盘"));
            QVERIFY(target);
            // Tab skips disabled buttons, so the form has to be ready before the walk starts.
            QTRY_VERIFY(target->isEnabled());
            // No place chosen yet: pressing 排盘 asks for one first.
            pressed = [&f] { return snackText(f.root.get()) == QStringLiteral("请先选择出生地，否则星盘结果会有偏差"); };
        } else if (button == QStringLiteral("archives 导出")) {
            QTest::mouseClick(railButton("archives"), Qt::LeftButton);
            QTRY_VERIFY(pageButton("archives", QStringLiteral("导出")));
            target = pageButton("archives", QStringLiteral("导出"));
            pressed = [&f] { return snackText(f.root.get()) == QStringLiteral("无案例可导出"); };
        } else if (button == QStringLiteral("首页")) {
            target = screen->findChild<HomeButton *>();
            pressed = [&f] { return f.platform.urlLauncher->launched.size() == 1; };
        } else if (button == QStringLiteral("展开")) {
            // The tab that opens the page area is there in portrait while the area is closed.
            f.root->resize(600, 900);
            target = screen->findChild<ExpandTab *>();
            QTRY_VERIFY(target && target->isVisible());
            pressed = [screen] { return !screen->state()._collapsed; };
        } else {
            // The fixture is not signed in here, so the profile button brings up the sign-in
            // dialog.
            QTest::mouseClick(railButton("profile"), Qt::LeftButton);
            QTRY_VERIFY(f.root->findChild<LoginDialog *>());
            auto *dialog = f.root->findChild<LoginDialog *>();
            target = dialog->findChild<QWidget *>(QStringLiteral("PasswordModeChip"));
            pressed = [dialog] { return dialog->form() == LoginDialog::Form::password; };
        }
        QVERIFY(target);
        // A screen reader hears a button by its visible name, whether Qt or the client draws it.
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(target);
        QVERIFY(reader);
        // The row's name is compared with the button's text, so a row whose target is a
        // DrawnButton must be named by that text alone, with no prefix.
        if (auto *drawn = qobject_cast<DrawnButton *>(target)) {
            QCOMPARE(reader->role(), QAccessible::Button);
            QCOMPARE(reader->text(QAccessible::Name), button);
            QCOMPARE(drawn->text(), button);
        }
        // Taken before the focus moves, to have a picture to compare with.
        const QImage unfocused = target->grab().toImage();
        QVERIFY(tabTo(f.root.get(), target));
        // The user sees where Tab has brought them.
        QVERIFY(target->grab().toImage() != unfocused);
        // Reaching the button must not press it, and an effect that was already there would make
        // the last check meaningless.
        QVERIFY(!pressed());
        // Key_Enter is the key on the numeric keypad, so it is sent with the keypad modifier that
        // a real press carries; Return has none.
        QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QTRY_VERIFY(pressed());
    }
};

QIONGSHU_TEST(AppRootTest);
QIONGSHU_TEST(EnterPressesButtonTest);

#include "app_root_test.moc"
