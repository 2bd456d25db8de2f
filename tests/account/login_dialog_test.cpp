/*
 * Drives LoginDialog over a provider and service that talk to a scripted backend, then checks what
 * the user sees and which requests go out. The Opened fixture registers default answers, shows a
 * window and starts a detached task that awaits LoginDialog::show and writes the outcome into
 * result and ended. Tests type and click by object name, then read the form, the snack bar, the
 * request log and the provider. Answers a test adds must be registered before the press that needs
 * them, and the QTRY waits run the event loop that delivers them.
 */
#include "account/auth_provider.h"
#include "account/email_pattern.h"
#include "account/login_dialog.h"
#include "backend/auth_service.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using Reply = StandInBackend::Reply;

namespace {

const QString sendCodePath = QStringLiteral("/api/v1/auth/send-code");
const QString loginPath = QStringLiteral("/api/v1/auth/login");
const QString registerPath = QStringLiteral("/api/v1/auth/register");
const QString profilePath = QStringLiteral("/api/v1/user/profile");

// The nickname is Json rather than a string so that a test can pass nullptr for an account without
// one, as codeSignIn does.
Json profile(Json nickname)
{
    return {{"id", 7}, {"email", "a@c.com"}, {"nickname", std::move(nickname)}, {"has_password", true}};
}

// The parameters are copied into the coroutine frame, but result and ended are written only after
// the dialog has answered, so what they point to must live until then. The flag is set last, so a
// test that sees ended may read result.
QCoro::Task<void> openInto(QWidget *host, AuthProvider *auth, bool registerMode, std::optional<bool> *result,
                           bool *ended)
{
    *result = co_await LoginDialog::show(host, *auth, registerMode);
    *ended = true;
}

// A window of the given width with the sign-in form opened over it.
struct Opened
{
    // The order of these members matters. The service is built from the backend's address and the
    // provider from the service; destruction runs in reverse, so the window and any dialog in it
    // go before the provider the dialog was given.
    FakePlatform platform;
    StandInBackend backend;
    AuthService service{backend.baseUrl().toString()};
    AuthProvider auth{service};
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Empty until show has answered; then true after a sign-in and false when the form was closed
    // without one.
    std::optional<bool> result;
    bool ended = false;

    // The default of 800 gives the wide dialog; below 500 the form becomes a bottom sheet.
    explicit Opened(int width = 800, bool registerMode = false)
    {
        // These answers serve every test that doesn't register its own for the same path. The
        // profile is requested once a token has been obtained, so a test that signs in needs it.
        backend.on("POST", sendCodePath, Reply::json(Json::object()));
        backend.on("GET", profilePath, Reply::json(profile("星友")));
        window->resize(width, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        open(registerMode);
    }

    // The awaiting task writes into this fixture: it must end before the fixture does.
    ~Opened()
    {
        // Finishing the form makes show answer, which lets the task run to its end. If the form is
        // already gone there is nothing to finish.
        if (LoginDialog *open = form())
            open->finish(LoginDialog::closed);
        (void)QTest::qWaitFor([this] { return ended; }, 5000);
        (void)QTest::qWaitFor([this] { return !auth.isLoading(); }, 5000);
    }

    void open(bool registerMode = false)
    {
        // Cleared before the task starts, since the task begins inside runDetached: tests use
        // form() right after open() without waiting. This also lets one fixture open the form a
        // second time.
        result.reset();
        ended = false;
        Async::runDetached(openInto(window.get(), &auth, registerMode, &result, &ended));
    }

    // Looked up afresh on each call, so it turns null once the dialog is gone and tests can wait
    // for that.
    LoginDialog *form() const { return window->findChild<LoginDialog *>(); }
    template<class T>
    T *part(const char *name) const
    {
        // Null when no dialog is open or when no child matches both the name and the type T.
        return form() ? form()->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    QLineEdit *field(const char *name) const { return part<QLineEdit>(name); }
    QPushButton *mainButton() const { return part<QPushButton>("LoginMainButton"); }
    QLabel *errorLine() const { return part<QLabel>("LoginError"); }
    QLabel *registerError() const { return part<QLabel>("RegisterError"); }
    // Gives an empty string when there is no bar or it is hidden, so comparing with "" asserts
    // that no message is showing. The search starts at the window, so a message can still be read
    // after the form has closed.
    QString snack() const
    {
        auto *bar = window->findChild<SnackBar *>();
        return bar && bar->isVisible() ? bar->text() : QString();
    }

    // Replaces the field's content. The two ways of entering text differ for the dialog: key
    // clicks count as user edits, while setText changes the text without emitting textEdited.
    void type(const char *name, const QString &text)
    {
        QLineEdit *edit = field(name);
        QVERIFY(edit);
        edit->clear();
        // Qt Test types ASCII keys only; other text is set as an input method would commit it.
        bool ascii = true;
        // An empty string passes as ASCII and then types nothing, which leaves the field cleared.
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->setText(text);
    }
    // Without a position the click would land in the middle of the widget; this one lands near its
    // top left corner. A second call would take the tick away again.
    void tick() { QTest::mouseClick(part<QCheckBox>("AgreementCheck"), Qt::LeftButton, {}, QPoint(6, 6)); }
    void click(const char *name) { QTest::mouseClick(part<QAbstractButton>(name), Qt::LeftButton); }
    void press() { QTest::mouseClick(mainButton(), Qt::LeftButton); }
    // Asks whether the part would be visible if the form were, so the state of the window itself
    // plays no role. A part that doesn't exist counts as not shown.
    bool shown(const char *name) const
    {
        QWidget *widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(form());
    }

    // Sends a code for the address and waits for the form to take it.
    void sendCode()
    {
        // The agreement must be ticked beforehand: without it the main button is disabled, the
        // press does nothing and the wait below runs out.
        type("LoginEmail", "a@c.com");
        press();
        QTRY_COMPARE(form()->form(), LoginDialog::Form::codeSent);
    }
    // Needs the agreement ticked, like sendCode, but returns straight after the press. The caller
    // waits for whatever the answer brings.
    void passwordSignIn(const QString &address, const QString &password)
    {
        click("PasswordModeChip");
        type("LoginEmail", address);
        type("LoginPassword", password);
        press();
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. Rows share
// nothing, because each run that needs a form builds its own Opened.
class LoginDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Blanks at either end are accepted, blanks inside are not. The domain needs a dot with
    // something after it, so "a@mail." fails although it has the dot.
    void emailPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "a@c.com" << true;
        QTest::newRow("dots, plus and hyphen in the local part") << "first.last+tag-x@mail.com" << true;
        QTest::newRow("hyphen in the first label") << "a@mail-box.cn" << true;
        QTest::newRow("several dotted labels") << "a@mail.example.co.uk" << true;
        QTest::newRow("blanks around") << "  a@c.com \t" << true;
        QTest::newRow("domain without a dot") << "a@localhost" << false;
        QTest::newRow("ends after its first dot") << "a@mail." << false;
        QTest::newRow("non-ASCII letters") << "用户@c.com" << false;
        QTest::newRow("accented letter") << "josé@c.com" << false;
        QTest::newRow("blank inside") << "a b@c.com" << false;
        QTest::newRow("no local part") << "@c.com" << false;
        QTest::newRow("two at signs") << "a@b@c.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << "   " << false;
    }
    void emailPattern()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidEmail(text), valid);
    }

    // The steps run in order from the form that registerMode selects. The action is the path the
    // press must request; it is empty where the button has to be disabled and nothing may be sent.
    void mainButtonOverTheForms_data()
    {
        QTest::addColumn<bool>("registerMode");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("action");

        QTest::newRow("code, unticked") << false << QStringList{} << "获取验证码" << false << "";
        QTest::newRow("code, ticked") << false << QStringList{"tick"} << "获取验证码" << true << sendCodePath;
        QTest::newRow("password, unticked") << false << QStringList{"password"} << "登录" << false << "";
        QTest::newRow("password, ticked") << false << QStringList{"tick", "password"} << "登录" << true << loginPath;
        QTest::newRow("code sent") << false << QStringList{"tick", "send"} << "登录" << true << loginPath;
        QTest::newRow("code sent, then password")
            << false << QStringList{"tick", "send", "password"} << "登录" << true << loginPath;
        QTest::newRow("registration needs no tick") << true << QStringList{} << "注册并登录" << true << registerPath;
    }
    void mainButtonOverTheForms()
    {
        QFETCH(bool, registerMode);
        QFETCH(QStringList, steps);
        QFETCH(QString, label);
        QFETCH(bool, enabled);
        QFETCH(QString, action);

        Opened o(800, registerMode);
        // Both answers are refusals, so no row signs the user in; only the path that was asked for
        // matters.
        o.backend.on("POST", loginPath, Reply::json({{"detail", "WRONG_PASSWORD"}}, 400));
        o.backend.on("POST", registerPath, Reply::json({{"detail", "EMAIL_TAKEN"}}, 400));
        QVERIFY(o.form());
        for (const QString &step : steps) {
            if (step == "tick")
                o.tick();
            else if (step == "password")
                o.click("PasswordModeChip");
            else if (step == "send")
                o.sendCode();
        }
        // Typing the address would leave registration; there it is set as by autofill.
        if (registerMode)
            o.field("LoginEmail")->setText(QStringLiteral("a@c.com"));
        else
            o.type("LoginEmail", "a@c.com");
        // Filling just the fields on show lets one body serve every row. In registration
        // LoginPassword and RegisterConfirm both get "secret1", so they match.
        if (o.shown("LoginCode"))
            o.type("LoginCode", "123456");
        if (o.shown("LoginPassword"))
            o.type("LoginPassword", "secret1");
        if (o.shown("RegisterNickname")) {
            o.type("RegisterNickname", "星友");
            o.type("RegisterConfirm", "secret1");
        }
        QCOMPARE(o.mainButton()->text(), label);
        QCOMPARE(o.mainButton()->isEnabled(), enabled);
        // The agreement row and the mode chips belong to the sign-in forms and are hidden during
        // registration.
        QCOMPARE(o.shown("AgreementRow"), !registerMode);
        QCOMPARE(o.shown("CodeModeChip"), !registerMode);

        // The "send" step has already made a request. Without clearing, first() below would find
        // the send-code path instead of the one the press caused.
        o.backend.clearRequests();
        o.press();
        if (action.isEmpty()) {
            // A request that must not happen can only be checked by giving it time to arrive.
            QTest::qWait(50);
            QCOMPARE(o.backend.requests().size(), 0);
        } else {
            QVERIFY(o.backend.waitForRequests(1));
            QCOMPARE(o.backend.requests().first().path, action);
        }
        QTRY_VERIFY(!o.auth.isLoading());
    }

    void busyWhileARequestRuns()
    {
        Opened o;
        // Takes the place of the fixture's immediate answer for this path. The 300 ms keep the
        // request open long enough to observe the busy state.
        o.backend.on("POST", sendCodePath, Reply::json(Json::object()).withDelay(300));
        o.tick();
        o.type("LoginEmail", "a@c.com");
        o.press();
        QTRY_VERIFY(o.auth.isLoading());
        // Neither this check nor the next runs the event loop, so the answer can't slip in between
        // them.
        QVERIFY(!o.mainButton()->isEnabled());
        QVERIFY(o.mainButton()->text().isEmpty());
        QTRY_COMPARE(o.form()->form(), LoginDialog::Form::codeSent);
        QVERIFY(o.mainButton()->isEnabled());
        QCOMPARE(o.snack(), QStringLiteral("验证码已发送到 a@c.com"));
    }

    // The form column is where the dialog must stand after the refusal, and followUp is a request
    // it must then send unprompted. Only the first two details move it to another form.
    void passwordResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<QString>("followUp");

        const int password = int(LoginDialog::Form::password);
        QTest::newRow("unknown user") << 404 << "USER_NOT_FOUND" << int(LoginDialog::Form::registration) << ""
                                      << "" << "";
        QTest::newRow("account without password")
            << 400 << "PASSWORD_NOT_SET" << int(LoginDialog::Form::codeSent)
            << "该邮箱尚未设置密码，已切换至验证码登录" << "" << sendCodePath;
        QTest::newRow("wrong password") << 400 << "WRONG_PASSWORD" << password << "" << "" << "";
        // A detail the dialog doesn't act on stays on the password form and reaches the error line
        // behind the prefix "Exception: ".
        QTest::newRow("backend failing") << 500 << "database down" << password << ""
                                         << "Exception: database down" << "";
    }
    void passwordResults()
    {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(int, form);
        QFETCH(QString, snack);
        QFETCH(QString, errorLine);
        QFETCH(QString, followUp);

        Opened o;
        o.backend.on("POST", loginPath, Reply::json({{"detail", detail.toStdString()}}, status));
        o.tick();
        // This text isn't ASCII, so type() uses setText and no key events have to reach the hidden
        // field.
        o.type("RegisterNickname", "星友"); // hidden outside registration, kept across it
        o.passwordSignIn(QStringLiteral("  a@c.com "), QStringLiteral(" secret1 "));
        QVERIFY(o.backend.waitForRequests(1));
        // Comparing the encoded text covers the whole body, so an extra field would fail as well.
        QCOMPARE(JsonText::encode(o.backend.requests().first().json()), JsonText::encode(Json({{"email", "a@c.com"}, {"password", "secret1"}})));
        if (!followUp.isEmpty()) {
            // After PASSWORD_NOT_SET the dialog asks for a code by itself, with the same trimmed
            // address and no password.
            QVERIFY(o.backend.waitForRequests(2));
            QCOMPARE(o.backend.requests().at(1).path, followUp);
            QCOMPARE(JsonText::encode(o.backend.requests().at(1).json()), JsonText::encode(Json({{"email", "a@c.com"}})));
        }
        // The provider lives as long as the application; here it must outlast its calls.
        QTRY_VERIFY(!o.auth.isLoading());
        QTRY_COMPARE(int(o.form()->form()), form);
        QCOMPARE(o.snack(), snack);
        QCOMPARE(o.errorLine()->isVisibleTo(o.form()) ? o.errorLine()->text() : QString(), errorLine);
        // A refusal must leave show unanswered, whichever form the dialog moved to.
        QVERIFY(!o.ended);
        if (o.form()->form() == LoginDialog::Form::registration) {
            // The password typed for the sign-in must not carry over into registration, while the
            // nickname does.
            QVERIFY(o.field("LoginPassword")->text().isEmpty());
            QVERIFY(o.field("RegisterConfirm")->text().isEmpty());
            QCOMPARE(o.field("RegisterNickname")->text(), QStringLiteral("星友"));
            QVERIFY(o.shown("RegisterNotice"));
            QVERIFY(!o.shown("AgreementRow"));
            QCOMPARE(o.mainButton()->text(), QStringLiteral("注册并登录"));
        }
        if (o.form()->form() == LoginDialog::Form::codeSent)
            QVERIFY(o.shown("LoginCode"));
    }

    void passwordSignInClosesWithTrue()
    {
        Opened o;
        o.backend.on("POST", loginPath, Reply::json({{"token", "tok-9"}}));
        o.tick();
        o.passwordSignIn(QStringLiteral("a@c.com"), QStringLiteral("secret1"));
        QTRY_VERIFY(o.ended);
        QCOMPARE(o.result, std::optional<bool>(true));
        QCOMPARE(o.auth.token(), std::optional<QString>(QStringLiteral("tok-9")));
        // Read after the form has ended, which works because the snack bar belongs to the window.
        QCOMPARE(o.snack(), QStringLiteral("登录成功"));
        // The overlay may outlast the answer for a while, so its removal is waited for.
        QTRY_VERIFY(!o.window->findChild<ModalOverlay *>());
    }

    // Return in the focused password field signs in, as the main button does, in the wide
    // dialog and the narrow sheet.
    void returnInThePasswordFieldSignsIn_data()
    {
        // One width on each side of the 500 limit.
        QTest::addColumn<int>("width");
        QTest::newRow("wide dialog") << 800;
        QTest::newRow("narrow sheet") << 400;
    }
    void returnInThePasswordFieldSignsIn()
    {
        QFETCH(int, width);
        Opened o(width);
        o.backend.on("POST", loginPath, Reply::json({{"token", "tok-3"}}));
        o.tick();
        o.click("PasswordModeChip");
        o.type("LoginEmail", QStringLiteral("a@c.com"));
        o.type("LoginPassword", QStringLiteral("secret1"));
        QLineEdit *password = o.field("LoginPassword");
        // Focus is given by a click, as a user would do it. The key then goes to whichever widget
        // holds the focus, not directly to the field.
        QTest::mouseClick(password, Qt::LeftButton, {}, password->rect().center());
        QTRY_VERIFY(password->hasFocus());
        o.backend.clearRequests();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(o.ended);
        QCOMPARE(o.result, std::optional<bool>(true));
        const auto signIns = o.backend.requestsTo("POST", loginPath);
        // Exactly one request: Return must not both submit the field and trigger the main button.
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(JsonText::encode(signIns.first().json()),
                 JsonText::encode(Json({{"email", "a@c.com"}, {"password", "secret1"}})));
    }

    // The backend signed the user in; only the keychain would not take the token. The warning
    // stays in view on the window whether the form closed itself on the sign-in or the user
    // closed it while the backend was still answering.
    void signInStandsWhenTheKeychainRefusesTheToken_data()
    {
        // Three ways to sign in, each with the form closing itself and with the user closing it
        // early, make six rows.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("closedWhileWaiting");
        for (const char *way : {"password", "code", "registration"}) {
            QTest::addRow("%s", way) << QString::fromLatin1(way) << false;
            QTest::addRow("%s, form closed while waiting", way) << QString::fromLatin1(way) << true;
        }
    }
    void signInStandsWhenTheKeychainRefusesTheToken()
    {
        QFETCH(QString, way);
        QFETCH(bool, closedWhileWaiting);
        Opened o(800, way == QLatin1String("registration"));
        o.platform.secureStorage->refuseWrites = true;
        // Starts true when the form is to close itself, so the answer isn't held back. Otherwise
        // the lambda, which refers to this variable, holds the answer until it is set below.
        bool released = !closedWhileWaiting;
        const Reply signedIn = Reply::json({{"token", "tok-3"}}).withHeldUntil([&released] { return released; });
        o.backend.on("POST", loginPath, signedIn);
        o.backend.on("POST", registerPath, signedIn);
        // Must be announced before the warning is logged. Qt Test also fails the test if the
        // message never comes, so this checks that the save was tried and refused.
        QTest::ignoreMessage(QtWarningMsg, "[AuthProvider] save token error: keychain: the item could not be stored");
        // The field that gets the focus and the Escape key in the rows where the user closes the
        // form.
        QLineEdit *typedLast = nullptr;
        if (way == QLatin1String("password")) {
            o.tick();
            o.passwordSignIn(QStringLiteral("a@c.com"), QStringLiteral("secret1"));
            typedLast = o.field("LoginPassword");
        } else if (way == QLatin1String("code")) {
            o.tick();
            o.sendCode();
            o.type("LoginCode", "123456");
            typedLast = o.field("LoginCode");
            o.press();
        } else {
            o.field("LoginEmail")->setText(QStringLiteral("a@c.com"));
            o.type("RegisterNickname", QStringLiteral("星友"));
            o.type("LoginPassword", "secret1");
            o.type("RegisterConfirm", "secret1");
            typedLast = o.field("RegisterConfirm");
            o.press();
        }
        if (closedWhileWaiting) {
            // Waits until the backend has the request, so that Escape falls between the request
            // and its answer.
            QTRY_COMPARE(o.backend.requestsTo("POST", way == QLatin1String("registration") ? registerPath : loginPath)
                             .size(),
                         1);
            typedLast->setFocus();
            QTest::keyClick(typedLast, Qt::Key_Escape);
            QTRY_VERIFY(o.ended);
            // The result is false although the sign-in goes through later, because it tells how
            // the form ended.
            QCOMPARE(o.result, std::optional<bool>(false));
            QTRY_VERIFY(!o.form());
            // Must be set before the signal, as the held answer is looked at again only then.
            released = true;
            // The stand-in looks at held answers again whenever a request arrives.
            Q_EMIT o.backend.requestArrived();
            // The provider finishes the sign-in without the dialog. The profile is loaded after
            // the token, so its presence shows that the sign-in is complete.
            QTRY_VERIFY(o.auth.profile());
        } else {
            QTRY_VERIFY(o.ended);
            QCOMPARE(o.result, std::optional<bool>(true));
        }
        QCOMPARE(o.auth.token(), std::optional<QString>(QStringLiteral("tok-3")));
        QVERIFY(o.auth.profile());
        // The failed save is reported by the snack bar alone; the provider holds the token in
        // memory and records no error.
        QCOMPARE(o.auth.error(), std::optional<QString>());
        QVERIFY(o.platform.secureStorage->values.isEmpty());
        QTRY_VERIFY(!o.form());
        QTRY_COMPARE(o.snack(), QStringLiteral("登录成功，但登录状态未能保存，关闭客户端后需重新登录"));
    }

    // Input the dialog rejects by itself. An unusable address is reported in the snack bar, a
    // missing or short password in the error line.
    void inputErrorsStayInTheForm_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("errorLine");
        QTest::newRow("bad address") << "a@c" << "secret1" << "请输入有效的邮箱地址" << "";
        QTest::newRow("no password") << "a@c.com" << "   " << "" << "请输入密码";
        // Nine characters as typed, but five after trimming, one below the minimum of 6.
        QTest::newRow("short password, blanks trimmed") << "a@c.com" << "  12345  " << "" << "密码至少 6 位";
    }
    void inputErrorsStayInTheForm()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, snack);
        QFETCH(QString, errorLine);
        Opened o;
        o.tick();
        o.passwordSignIn(email, password);
        // Checked without waiting, because the input is validated during the press.
        QCOMPARE(o.snack(), snack);
        QCOMPARE(o.errorLine()->isVisibleTo(o.form()) ? o.errorLine()->text() : QString(), errorLine);
        QTest::qWait(20);
        QCOMPARE(o.backend.requests().size(), 0);
        // A chip tap clears the local error.
        o.click("CodeModeChip");
        QVERIFY(!o.errorLine()->isVisibleTo(o.form()));
    }

    void codeSignIn()
    {
        Opened o;
        o.backend.on("POST", loginPath, Reply::json({{"token", "tok-1"}, {"is_new", true}}));
        // Replaces the fixture's profile with one whose nickname is null; needNickname() is
        // expected to be true at the end.
        o.backend.on("GET", profilePath, Reply::json(profile(nullptr)));
        o.tick();
        o.sendCode();
        // Drops the send-code request, so the log is empty for the next check and first() later
        // finds the sign-in.
        o.backend.clearRequests();
        o.press(); // an empty code does nothing
        QTest::qWait(20);
        QCOMPARE(o.backend.requests().size(), 0);
        // Eight digits go in and the field keeps the first six.
        o.type("LoginCode", "12345678");
        QCOMPARE(o.field("LoginCode")->text(), QStringLiteral("123456"));
        o.press();
        QTRY_VERIFY(o.ended);
        QCOMPARE(JsonText::encode(o.backend.requests().first().json()), JsonText::encode(Json({{"email", "a@c.com"}, {"code", "123456"}})));
        QCOMPARE(o.result, std::optional<bool>(true));
        QVERIFY(o.auth.needNickname());
    }

    // An empty registerError means the registration must go through; any other text must appear in
    // the form with nothing sent.
    void registration_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("registerError");
        // Three characters as typed, one after trimming, so it falls below the minimum of 2.
        QTest::newRow("one-character nickname") << " 星 " << "secret1" << "secret1" << "昵称至少 2 个字符";
        QTest::newRow("short password") << "星友" << "12345" << "12345" << "密码至少 6 位";
        QTest::newRow("confirmation differs") << "星友" << "secret1" << "secret2" << "两次密码输入不一致";
        QTest::newRow("confirmation differs by blanks only") << "星友" << "secret1" << " secret1  " << "";
        // The dialog sets no upper limit here: all 25 characters are sent unchanged.
        QTest::newRow("long nickname left to the backend")
            << QString(25, QLatin1Char('x')) << "secret1" << "secret1" << "";
    }
    void registration()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, registerError);
        Opened o(800, true);
        o.backend.on("POST", registerPath, Reply::json({{"token", "tok-2"}}));
        o.field("LoginEmail")->setText(QStringLiteral("new@c.com"));
        o.type("RegisterNickname", nickname);
        o.type("LoginPassword", password);
        o.type("RegisterConfirm", confirmation);
        o.press();
        if (!registerError.isEmpty()) {
            QCOMPARE(o.registerError()->text(), registerError);
            QVERIFY(o.registerError()->isVisibleTo(o.form()));
            QTest::qWait(20);
            QCOMPARE(o.backend.requests().size(), 0);
            return;
        }
        QTRY_VERIFY(o.ended);
        QCOMPARE(o.result, std::optional<bool>(true));
        // Expects the trimmed nickname and password. The confirmation is only compared in the form
        // and isn't sent.
        const Json sent{{"email", "new@c.com"}, {"password", "secret1"}, {"nickname", JsonText::toStd(nickname.trimmed())}};
        // Picks the request by path, since the sign-in that follows a registration makes requests
        // of its own.
        QCOMPARE(JsonText::encode(o.backend.requestsTo("POST", registerPath).first().json()), JsonText::encode(sent));
    }

    void refusedRegistrationShowsTheBackendText()
    {
        Opened o(800, true);
        o.backend.on("POST", registerPath, Reply::json({{"detail", "昵称已被占用"}}, 400));
        o.field("LoginEmail")->setText(QStringLiteral("new@c.com"));
        o.type("RegisterNickname", "星友");
        o.type("LoginPassword", "secret1");
        o.type("RegisterConfirm", "secret1");
        o.press();
        // A refusal during registration shows in the register error with the same "Exception: "
        // prefix, and the form stays open for another try.
        QTRY_COMPARE(o.registerError()->text(), QStringLiteral("Exception: 昵称已被占用"));
        QCOMPARE(o.form()->form(), LoginDialog::Form::registration);
        QVERIFY(!o.ended);
    }

    void editingTheAddressLeavesRegistration()
    {
        Opened o(800, true);
        QVERIFY(o.shown("RegisterNickname"));
        QVERIFY(!o.shown("LoginDialogCancel"));
        // A single key is enough to count as an edit of the address, and the form switches at
        // once, without waiting.
        QTest::keyClicks(o.field("LoginEmail"), "x");
        QCOMPARE(o.form()->form(), LoginDialog::Form::password);
        QVERIFY(o.shown("AgreementRow"));
        QVERIFY(o.shown("CodeModeChip"));
        QVERIFY(o.shown("LoginDialogCancel"));
        QVERIFY(!o.shown("RegisterNickname"));
        QCOMPARE(o.mainButton()->text(), QStringLiteral("登录"));
        // Registration needs no tick, so none was set; back in the password form the missing tick
        // disables the button.
        QVERIFY(!o.mainButton()->isEnabled());
    }

    // The two widths around the limit: 500 is the first that gives a dialog.
    void wideDialogAndNarrowSheet_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("499 wide: bottom sheet") << 499 << true;
        QTest::newRow("500 wide: dialog") << 500 << false;
    }
    void wideDialogAndNarrowSheet()
    {
        QFETCH(int, width);
        QFETCH(bool, sheet);
        Opened o(width);
        auto *overlay = o.window->findChild<ModalOverlay *>();
        QVERIFY(overlay);
        // A sheet touches the window's bottom edge and spans its full width, and a dialog must do
        // neither, so both comparisons have to equal the flag.
        QCOMPARE(overlay->panelRect().bottom() == o.window->rect().bottom(), sheet);
        QCOMPARE(overlay->panelRect().width() == width, sheet);
        QCOMPARE(o.shown("LoginDialogClose"), sheet);
        QCOMPARE(o.shown("LoginDialogCancel"), !sheet);
        QCOMPARE(o.window->focusWidget(), o.field("LoginEmail"));

        // A press beside the panel dismisses only the sheet.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        QCOMPARE(o.ended, sheet);
        if (sheet) {
            QCOMPARE(o.result, std::optional<bool>(false));
            return;
        }
        o.click("LoginDialogCancel");
        QTRY_VERIFY(o.ended);
        QCOMPARE(o.result, std::optional<bool>(false));
        QTRY_VERIFY(!o.window->findChild<ModalOverlay *>());
    }

    void alreadySignedInAnswersTrueAfterAFrame()
    {
        Opened o;
        // The fixture has opened a form already; it must end before the user is signed in and
        // open() is called again.
        o.form()->finish(LoginDialog::closed);
        QTRY_VERIFY(o.ended);
        TestAwait::await(o.auth.applyNewToken(QStringLiteral("tok-3")));
        o.open();
        // No event loop has run since open(), so this shows that show doesn't answer within the
        // call even though a token is present.
        QVERIFY(!o.ended);
        QTRY_VERIFY(o.ended);
        QCOMPARE(o.result, std::optional<bool>(true));
        QCOMPARE(o.backend.requestsTo("POST", loginPath).size(), 0);
    }

    void callerGoneEndsTheForm()
    {
        Opened o;
        // The form is opened for a child of the window, so the child can be deleted while the
        // window lives on.
        auto *caller = new QWidget(o.window.get());
        caller->show();
        o.form()->finish(LoginDialog::closed);
        QTRY_VERIFY(o.ended);
        // Kept apart from the fixture's own pair, whose ended flag is already true from the first
        // form.
        std::optional<bool> result;
        bool ended = false;
        Async::runDetached(openInto(caller, &o.auth, false, &result, &ended));
        QVERIFY(o.window->findChild<ModalOverlay *>());
        // Deleting the widget the form was opened for must end the waiting task with false and
        // take the overlay away.
        delete caller;
        QTRY_VERIFY(ended);
        QCOMPARE(result, std::optional<bool>(false));
        QTRY_VERIFY(!o.window->findChild<ModalOverlay *>());
    }
};

QIONGSHU_TEST(LoginDialogTest);

#include "login_dialog_test.moc"
