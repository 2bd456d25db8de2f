#include "account/auth_provider.h"
#include "account/forgot_password_screen.h"
#include "account/legal_texts.h"
#include "account/login_dialog.h"
#include "account/login_screen.h"
#include "account/nickname_screen.h"
#include "backend/auth_service.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

using Reply = StandInBackend::Reply;

namespace {

const QString loginPath = QStringLiteral("/api/v1/auth/login");
const QString profilePath = QStringLiteral("/api/v1/user/profile");
const QString forgotSendPath = QStringLiteral("/api/v1/auth/forgot-password/send-code");
const QString forgotResetPath = QStringLiteral("/api/v1/auth/forgot-password/reset");

// A profile reply body. Passing nullptr gives a JSON null nickname, the state in which a signed-in
// user is still asked for a name.
Json profile(Json nickname)
{
    return {{"id", 7}, {"email", "a@c.com"}, {"nickname", std::move(nickname)}};
}

// Replaces the content of the line edit with the given object name. A failed check returns from
// this helper alone, so the calling test goes on to its next line.
void typeInto(QWidget *root, const char *name, const QString &text)
{
    auto *edit = root->findChild<QLineEdit *>(QLatin1String(name));
    QVERIFY2(edit, name);
    // Key clicks insert at the cursor, so without this a second call on the same field would add
    // to the first text.
    edit->clear();
    // Qt Test types ASCII keys only; other text is set as an input method would commit it.
    bool ascii = true;
    // One character outside ASCII sends the whole text through setText: "äbc12" holds U+00E4,
    // which is not below 0x80.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->setText(text);
}

// Looks for any QAbstractButton, so one helper serves push buttons, tool buttons, chips and the
// check box alike.
void clickOn(QWidget *root, const char *name)
{
    auto *button = root->findChild<QAbstractButton *>(QLatin1String(name));
    QVERIFY2(button, name);
    // A null point makes Qt Test click the centre of the widget; the agreement box is clicked near
    // its top left corner instead.
    QTest::mouseClick(button, Qt::LeftButton, {}, name == QLatin1String("AgreementCheck") ? QPoint(6, 6) : QPoint());
}

// A navigator holding the account routes over a stand-in backend; "/home" is a plain page
// whose builds are counted.
struct Routes
{
    // Members are built from top to bottom and destroyed in reverse. The service needs the
    // backend's address, the provider needs the service, and the pages in the navigator use the
    // provider and the clock, so the navigator has to come after all of these.
    FakePlatform platform;
    StandInBackend backend;
    AuthService service{backend.baseUrl().toString()};
    AuthProvider auth{service};
    ManualClock clock;
    Navigator navigator;
    int homeBuilds = 0;

    Routes()
    {
        // By default the profile has a nickname, so a sign-in ends at "/home". Tests that want the
        // nickname page set another reply afterwards.
        backend.on("GET", profilePath, Reply::json(profile("星友")));
        navigator.setRoutes({
            {QStringLiteral("/login"), [this] { return new LoginScreen(auth, backend.baseUrl().toString(), clock); }},
            {QStringLiteral("/nickname"), [this] { return new NicknameScreen(auth); }},
            {QStringLiteral("/home"), [this] {
                 ++homeBuilds;
                 return new QWidget;
             }},
        });
        // This page is depth 1. A pushed "/login" makes 2, and the forgotten-password page on top
        // of it makes 3.
        navigator.setHome(new QWidget);
        navigator.resize(900, 700);
        // The window has to be shown, because isVisible() is false for every child of a hidden
        // window and the tests rely on it.
        navigator.show();
    }
    // Gives a call that is still under way up to five seconds to end before the members it uses
    // are destroyed. This also covers a test that returned early at a failed check.
    ~Routes()
    {
        (void)QTest::qWaitFor([this] { return !auth.isLoading(); }, 5000);
    }

    QWidget *top() const { return navigator.topPage(); }
    QString snack() const
    {
        // Replaced messages linger hidden until deleted.
        for (SnackBar *bar : navigator.findChildren<SnackBar *>()) {
            if (bar->isVisible())
                return bar->text();
        }
        // With no visible bar the text is empty, so a QTRY_COMPARE on a message keeps polling
        // until the bar appears.
        return QString();
    }
    // Leaves the provider with both a token and a profile. Applying the token fetches nothing by
    // itself, so the refresh follows, and it comes second so that its request can carry the token.
    void signIn(const Json &who)
    {
        backend.on("GET", profilePath, Reply::json(who));
        TestAwait::await(auth.applyNewToken(QStringLiteral("tok")));
        TestAwait::await(auth.refreshProfile());
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// its namesake, which then runs once for each row.
class AccountScreensTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codeSignInOfANewAddressLeadsToTheNickname()
    {
        Routes r;
        r.backend.on("POST", "/api/v1/auth/send-code", Reply::json(Json::object()));
        r.backend.on("POST", loginPath, Reply::json({{"token", "tok-new"}, {"is_new", true}}));
        // Replaces the named profile from the Routes constructor; together with is_new this
        // describes a user who has yet to choose a nickname.
        r.backend.on("GET", profilePath, Reply::json(profile(nullptr)));
        QVERIFY(r.navigator.pushNamed("/login"));
        QWidget *login = r.top();
        auto *button = login->findChild<QPushButton *>("LoginMainButton");
        QCOMPARE(button->text(), QStringLiteral("获取验证码"));
        // The button stays disabled until the agreement is ticked, so no code can be asked for
        // before that.
        QVERIFY(!button->isEnabled());
        clickOn(login, "AgreementCheck");
        QVERIFY(button->isEnabled());
        typeInto(login, "LoginEmail", " New.User@c.com ");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(static_cast<LoginScreen *>(login)->codeSent());
        // The address goes out without its outer spaces but with its capitals kept, unlike in the
        // forgotten-password form, which lower-cases it. Being the first request, it also shows
        // that opening the page sent nothing.
        QCOMPARE(r.backend.requests().first().json().dump(), Json({{"email", "New.User@c.com"}}).dump());
        QCOMPARE(button->text(), QStringLiteral("登录"));
        typeInto(login, "LoginCode", "123456");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/nickname"));
        // The nickname page took the place of the login page; pushed on top of it, the depth would
        // be 3.
        QCOMPARE(r.navigator.depth(), 2);
    }

    // The three known codes have a message of their own and leave the error line hidden, written
    // here as an empty string. For the last row the snack bar shows the general result, and the
    // error line carries the backend's text.
    void passwordSignInMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorLine");
        QTest::newRow("unknown user") << 404 << "USER_NOT_FOUND" << "该邮箱未注册" << "";
        QTest::newRow("no password") << 400 << "PASSWORD_NOT_SET" << "该账号未设置密码，请使用验证码登录" << "";
        QTest::newRow("wrong password") << 400 << "WRONG_PASSWORD" << "密码错误，请重试" << "";
        QTest::newRow("other failure") << 500 << "boom" << "登录失败: ERROR" << "Exception: boom";
    }
    void passwordSignInMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, message);
        QFETCH(QString, errorLine);
        Routes r;
        r.backend.on("POST", loginPath, Reply::json({{"detail", detail.toStdString()}}, status));
        QVERIFY(r.navigator.pushNamed("/login"));
        QWidget *login = r.top();
        clickOn(login, "AgreementCheck");
        clickOn(login, "PasswordModeChip");
        QVERIFY(login->findChild<QWidget *>("ForgotPasswordButton")->isVisible());
        typeInto(login, "LoginEmail", "a@c.com");
        // Nine characters as typed, but five once trimmed, so the minimum of six refuses it.
        typeInto(login, "LoginPassword", "  12345  ");
        clickOn(login, "LoginMainButton");
        // Compared without waiting, since the refusal comes within the click and not from the
        // backend.
        QCOMPARE(r.snack(), QStringLiteral("密码至少 6 位"));
        typeInto(login, "LoginPassword", " secret1 ");
        clickOn(login, "LoginMainButton");
        QTRY_COMPARE(r.snack(), message);
        // The first login request already holds the second password, which proves that the short
        // one was never sent. " secret1 " arrives trimmed.
        QCOMPARE(r.backend.requestsTo("POST", loginPath).first().json().dump(),
                 Json({{"email", "a@c.com"}, {"password", "secret1"}}).dump());
        auto *line = login->findChild<QLabel *>("LoginError");
        // A hidden label may still hold text, so it counts as empty here.
        QCOMPARE(line->isVisible() ? line->text() : QString(), errorLine);
        QCOMPARE(r.navigator.topRouteName(), QStringLiteral("/login"));
        // A chip tap clears the error line.
        clickOn(login, "CodeModeChip");
        QVERIFY(!line->isVisible());
    }

    // The backend signed the user in and only the keychain would not take the token: the
    // screen moves on and says that the sign-in ends with the client.
    void keychainRefusalMovesOnWithAWarning()
    {
        Routes r;
        r.platform.secureStorage->refuseWrites = true;
        r.backend.on("POST", loginPath, Reply::json({{"token", "tok-3"}}));
        // Has to be announced before the message is logged; the test also fails if the message
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, "[AuthProvider] save token error: keychain: the item could not be stored");
        QVERIFY(r.navigator.pushNamed("/login"));
        QWidget *login = r.top();
        clickOn(login, "AgreementCheck");
        clickOn(login, "PasswordModeChip");
        typeInto(login, "LoginEmail", "a@c.com");
        typeInto(login, "LoginPassword", "secret1");
        clickOn(login, "LoginMainButton");
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/home"));
        // The token is held in memory although the keychain refused it, so the user is signed in
        // for as long as the client runs.
        QCOMPARE(r.auth.token(), std::optional<QString>(QStringLiteral("tok-3")));
        QCOMPARE(r.snack(), QStringLiteral("登录成功，但登录状态未能保存，关闭客户端后需重新登录"));
    }

    void signedInAlreadyMovesOnAtOnce()
    {
        Routes r;
        r.signIn(profile("星友"));
        QVERIFY(r.navigator.pushNamed("/login"));
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/home"));
        // A second build would mean that the page had left for "/home" twice.
        QCOMPARE(r.homeBuilds, 1);
    }

    void registerOpensTheDialogInRegisterMode()
    {
        Routes r;
        QVERIFY(r.navigator.pushNamed("/login"));
        QWidget *login = r.top();
        clickOn(login, "PasswordModeChip");
        clickOn(login, "RegisterButton");
        auto *form = r.navigator.findChild<LoginDialog *>();
        QVERIFY(form);
        QCOMPARE(form->form(), LoginDialog::Form::registration);
        // Closing the form takes its overlay down as well. The overlay is found until it is really
        // deleted, hence the wait.
        form->finish(LoginDialog::closed);
        QTRY_VERIFY(!r.navigator.findChild<ModalOverlay *>());
    }

    void forgottenPassword()
    {
        Routes r;
        r.backend.on("POST", forgotSendPath, Reply::json(Json::object()));
        r.backend.on("POST", forgotResetPath, Reply::json({{"message", "密码已更新"}}));
        QVERIFY(r.navigator.pushNamed("/login"));
        clickOn(r.top(), "PasswordModeChip");
        clickOn(r.top(), "ForgotPasswordButton");
        auto *screen = qobject_cast<ForgotPasswordScreen *>(r.top());
        QVERIFY(screen);
        QCOMPARE(r.navigator.depth(), 3);

        typeInto(screen, "ForgotEmail", " Mixed.Case@C.com ");
        clickOn(screen, "ForgotMainButton");
        QTRY_VERIFY(screen->codeSent());
        QCOMPARE(r.backend.requests().first().json().dump(), Json({{"email", "mixed.case@c.com"}}).dump());
        QVERIFY(!r.backend.requests().first().hasHeader("Authorization"));
        QCOMPARE(r.snack(), QStringLiteral("验证码已发送，请查收邮箱"));
        // The address is locked once the code is sent, so the reset below names the same address
        // that received the code.
        QVERIFY(!screen->findChild<QLineEdit *>("ForgotEmail")->isEnabled());

        auto *resend = screen->findChild<QPushButton *>("ResendButton");
        QCOMPARE(resend->text(), QStringLiteral("60s 后重发"));
        QVERIFY(!resend->isEnabled());
        // The count-down runs on the manual clock: 1000 ms bring 60 down to 59, and 59000 ms more
        // bring it to 0, where the button is enabled again and no timer is left behind.
        r.clock.advance(1000);
        QCOMPARE(resend->text(), QStringLiteral("59s 后重发"));
        r.clock.advance(59000);
        QCOMPARE(resend->text(), QStringLiteral("重新发送"));
        QVERIFY(resend->isEnabled());
        QCOMPARE(r.clock.pendingTimers(), 0);

        // Input refused before any request.
        r.backend.clearRequests();
        // Three characters are refused as a missing code, while the four of "1234" below are
        // accepted.
        typeInto(screen, "ForgotCode", "123");
        typeInto(screen, "ForgotNewPassword", "abc123");
        clickOn(screen, "ForgotMainButton");
        QCOMPARE(r.snack(), QStringLiteral("请填写邮箱与验证码"));
        typeInto(screen, "ForgotCode", "1234");
        // In turn: no digit, no letter, too short, too short. "äbc12" is five characters but six
        // bytes in UTF-8, so it also shows that the length is counted in characters.
        for (const char *weak : {"abcdef", "123456", "äbc12", "ab1"}) {
            typeInto(screen, "ForgotNewPassword", QString::fromUtf8(weak));
            clickOn(screen, "ForgotMainButton");
            QCOMPARE(r.snack(), QStringLiteral("密码至少 6 位，且需同时包含字母和数字"));
        }
        // The log was cleared before the refused code, so this covers that attempt and all four
        // weak passwords.
        QCOMPARE(r.backend.requests().size(), 0);

        // A refusal keeps the screen; the new password goes out trimmed.
        r.backend.on("POST", forgotResetPath, Reply::json({{"detail", "验证码错误"}}, 400));
        typeInto(screen, "ForgotNewPassword", " abc123 ");
        clickOn(screen, "ForgotMainButton");
        QTRY_COMPARE(r.snack(), QStringLiteral("重置失败：验证码错误"));
        QCOMPARE(r.backend.requests().first().json().dump(),
                 Json({{"email", "mixed.case@c.com"}, {"code", "1234"}, {"password", "abc123"}}).dump());
        QCOMPARE(r.top(), screen);

        r.backend.on("POST", forgotResetPath, Reply::json({{"message", "密码已更新"}}));
        // A QPointer turns null when its object is deleted, which shows that the page is destroyed
        // after leaving and not merely hidden.
        QPointer<ForgotPasswordScreen> alive(screen);
        clickOn(screen, "ForgotMainButton");
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/login"));
        QCOMPARE(r.snack(), QStringLiteral("密码已更新"));
        QTRY_VERIFY(!alive);
    }

    void forgottenPasswordFailuresAndLeaving()
    {
        Routes r;
        r.backend.on("POST", forgotSendPath, Reply::json({{"detail", "该邮箱未注册"}}, 404));
        // Pushed directly and not through a route, but on the same manual clock, so that the test
        // controls its count-down.
        auto *screen = new ForgotPasswordScreen(r.backend.baseUrl().toString(), r.clock);
        r.navigator.push(screen);
        typeInto(screen, "ForgotEmail", "a@c.com");
        clickOn(screen, "ForgotMainButton");
        QTRY_COMPARE(r.snack(), QStringLiteral("发送失败：该邮箱未注册"));
        // A failed send leaves the form in its first step, with the button still offering to get a
        // code, so the same click can try again.
        QVERIFY(!screen->codeSent());
        QCOMPARE(screen->findChild<QPushButton *>("ForgotMainButton")->text(), QStringLiteral("获取验证码"));

        // Leaving during the count-down stops it.
        r.backend.on("POST", forgotSendPath, Reply::json(Json::object()));
        clickOn(screen, "ForgotMainButton");
        QTRY_VERIFY(screen->codeSent());
        QPointer<ForgotPasswordScreen> alive(screen);
        clickOn(screen, "BackButton");
        QTRY_VERIFY(!alive);
        // Moving the clock after the page is gone would run a tick that was still scheduled.
        r.clock.advance(5000);
        QCOMPARE(r.clock.pendingTimers(), 0);
    }

    void nicknameInput_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // Lengths count after trimming: three blanks leave 0 characters, " a " leaves 1, and "
        // 12345 " leaves 5, one short of the six needed.
        QTest::newRow("blanks only") << "   " << "secret1" << "昵称至少2个字符";
        QTest::newRow("one character after trimming") << " a " << "secret1" << "昵称至少2个字符";
        QTest::newRow("short password") << "ab" << " 12345 " << "请设置密码（至少6位）";
    }
    void nicknameInput()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, password);
        QFETCH(QString, message);
        Routes r;
        // Without a signed-in user the page would leave for "/home" at once, as
        // nicknameSignedOutGoesHome() shows.
        r.signIn(profile(nullptr));
        QVERIFY(r.navigator.pushNamed("/nickname"));
        QWidget *screen = r.top();
        typeInto(screen, "NicknameField", nickname);
        typeInto(screen, "NicknamePassword", password);
        // Signing in has already asked for the profile; clearing lets the count below speak for
        // the click alone.
        r.backend.clearRequests();
        clickOn(screen, "NicknameDone");
        QCOMPARE(r.snack(), message);
        QCOMPARE(r.backend.requests().size(), 0);
        // The field stops taking characters at 20, so the last five of these 25 are dropped.
        typeInto(screen, "NicknameField", QString(25, QLatin1Char('x')));
        QCOMPARE(screen->findChild<QLineEdit *>("NicknameField")->text().size(), 20);
    }

    // However many notifications arrive before the deferred step, "/home" is built once.
    void nicknameSetLeavesForHomeOnce()
    {
        Routes r;
        r.backend.on("POST", "/api/v1/auth/set-password", Reply::json(Json::object()));
        r.backend.on("POST", "/api/v1/auth/set-nickname", Reply::json(Json::object()));
        r.signIn(profile(nullptr));
        QVERIFY(r.navigator.pushNamed("/nickname"));
        QWidget *screen = r.top();
        typeInto(screen, "NicknameField", "  ab  ");
        typeInto(screen, "NicknamePassword", " secret1 ");
        // Set after signing in and before the click: the page has to open on a profile without a
        // name, and the reload after saving has to find one.
        r.backend.on("GET", profilePath, Reply::json(profile("ab")));
        clickOn(screen, "NicknameDone");
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/home"));
        // Gives a second deferred step, if there were one, the chance to run before the builds are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(r.homeBuilds, 1);
        QCOMPARE(r.navigator.depth(), 2);
        QCOMPARE(r.backend.requestsTo("POST", "/api/v1/auth/set-password").first().json().dump(),
                 Json({{"password", "secret1"}}).dump());
        QCOMPARE(r.backend.requestsTo("POST", "/api/v1/auth/set-nickname").first().json().dump(),
                 Json({{"nickname", "ab"}}).dump());
    }

    void nicknameRefusedStays()
    {
        Routes r;
        r.backend.on("POST", "/api/v1/auth/set-password", Reply::json(Json::object()));
        // The password step succeeds and the nickname step fails, so the page has to stay even
        // though half of the work is done.
        r.backend.on("POST", "/api/v1/auth/set-nickname", Reply::json({{"detail", "昵称已存在"}}, 400));
        r.signIn(profile(nullptr));
        QVERIFY(r.navigator.pushNamed("/nickname"));
        QWidget *screen = r.top();
        typeInto(screen, "NicknameField", "ab");
        typeInto(screen, "NicknamePassword", "secret1");
        clickOn(screen, "NicknameDone");
        QTRY_COMPARE(r.snack(), QStringLiteral("设置失败: Exception: 昵称已存在"));
        QCOMPARE(screen->findChild<QLabel *>("NicknameError")->text(), QStringLiteral("Exception: 昵称已存在"));
        QCOMPARE(r.navigator.topRouteName(), QStringLiteral("/nickname"));
    }

    void nicknameSignedOutGoesHome()
    {
        Routes r;
        QVERIFY(r.navigator.pushNamed("/nickname"));
        QTRY_COMPARE(r.navigator.topRouteName(), QStringLiteral("/home"));
    }

    void legalTexts_data()
    {
        // The enum travels as an int, which Qt Test can store in a column without a metatype
        // declaration.
        QTest::addColumn<int>("document");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<int>("contacts");
        QTest::newRow("agreement") << int(LegalDocument::agreement) << "用户协议"
                                   << QStringList{"一、服务性质说明（重要）", "二、用户注册与账号安全", "三、用户行为规范",
                                                  "四、知识产权", "五、免责条款", "六、协议修改", "七、法律适用", "八、联系方式"}
                                   << 1;
        QTest::newRow("privacy") << int(LegalDocument::privacy) << "隐私政策"
                                 << QStringList{"一、重要说明", "二、信息收集", "三、信息使用", "四、信息存储与安全",
                                                "五、信息共享与披露", "六、Cookie 与本地存储", "七、用户权利",
                                                "八、未成年人保护", "九、政策更新", "十、联系我们"}
                                 << 3;
        QTest::newRow("disclaimer") << int(LegalDocument::disclaimer) << "免责声明"
                                    << QStringList{"一、服务性质声明（重要）", "二、计算结果仅供参考", "三、不保证准确性",
                                                   "四、责任限制", "五、第三方服务", "六、服务可用性", "七、用户行为规范",
                                                   "八、知识产权声明", "九、法律适用", "十、联系方式"}
                                    << 2;
    }
    void legalTexts()
    {
        QFETCH(int, document);
        QFETCH(QString, title);
        QFETCH(QStringList, headings);
        QFETCH(int, contacts);
        const auto which = LegalDocument(document);
        QCOMPARE(legalTitle(which), title);
        const QString text = legalText(which, QStringLiteral("ops@example.org"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.at(0), title);
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QStringLiteral("更新日期：2026年5月30日"));
        QCOMPARE(text.count(QStringLiteral("琼枢手记")), 1);
        QStringList found;
        for (const QString &line : lines) {
            // A heading is one numeral, the mark "、" and some text. Numerals of two characters do
            // not match: in "十一、" the second character is "一", so an eleventh heading would need a
            // wider test.
            if (line.size() > 2 && line.at(1) == QChar(u'、') && QStringLiteral("一二三四五六七八九十").contains(line.at(0)))
                found.append(line);
        }
        QCOMPARE(found, headings);
        QCOMPARE(text.count(QStringLiteral("ops@example.org")), contacts);
        // Without a configured address the lines naming it are left out, nothing else.
        const QString bare = legalText(which, QString());
        // No placeholder may be left in the text when there is no address to fill it with.
        QVERIFY(!bare.contains(QStringLiteral("{{")));
        QVERIFY(bare.split(QLatin1Char('\n')).size() < lines.size());
        QVERIFY(!bare.contains(QStringLiteral("邮箱：")));
    }

    void legalDialogOpensAndCloses()
    {
        FakePlatform platform;
        QWidget window;
        window.resize(520, 700);
        window.show();
        // Closes the dialog in three ways: by its button, by a click at (5, 5) outside the panel,
        // and by Escape. Each round waits until the overlay is deleted, since the next one would
        // otherwise find the old one.
        for (int way = 0; way < 3; ++way) {
            openLegalLink(&window, QStringLiteral("/privacy"));
            auto *overlay = window.findChild<ModalOverlay *>();
            QVERIFY(overlay);
            // 500 wide would not fit beside the margins: the panel takes what is left.
            QCOMPARE(overlay->panelRect().width(), 520 - 48);
            auto *text = overlay->findChild<QTextEdit *>("LegalText");
            QVERIFY(text->isReadOnly());
            QVERIFY(text->toPlainText().startsWith(QStringLiteral("隐私政策")));
            if (way == 0)
                QTest::mouseClick(overlay->findChild<QToolButton *>("LegalClose"), Qt::LeftButton);
            else if (way == 1)
                QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
            else
                QTest::keyClick(overlay, Qt::Key_Escape);
            QTRY_VERIFY(!window.findChild<ModalOverlay *>());
        }
        // A link that names no known document opens nothing.
        openLegalLink(&window, QStringLiteral("/unknown"));
        QVERIFY(!window.findChild<ModalOverlay *>());
    }
};

QIONGSHU_TEST(AccountScreensTest);

#include "account_screens_test.moc"
