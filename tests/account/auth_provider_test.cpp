#include "account/auth_provider.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "utils/async.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The keychain entry that holds the token. Tests plant and read it directly, so what they see does
// not depend on the provider's own account of it.
const QString tokenKey = QStringLiteral("auth_token");

// Says has_password is false, so that a true seen later must have been set by the provider itself.
Json profileWith(Json nickname)
{
    return {{"id", 7}, {"email", "a@c.com"}, {"nickname", std::move(nickname)}, {"has_password", false}};
}

StandInBackend::Reply answer(int status, const Json &body)
{
    return StandInBackend::Reply::json(body, status);
}

// A session state on a fresh fake platform, talking to a stand-in backend (or to nothing).
struct Session
{
    // The order matters: the service takes its address from the backend while the members are
    // being initialised, and the provider works with both the keychain and the service.
    FakePlatform platform;
    StandInBackend backend;
    std::unique_ptr<AuthService> service;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<QSignalSpy> spy;
    // The busy flag as each notification found it.
    QStringList trace;

    // An unreachable session talks to an address that refuses connections. Its backend still
    // exists, so tests can set replies without a special case, but nothing arrives there.
    explicit Session(bool reachable = true)
        : service(std::make_unique<AuthService>(reachable ? backend.baseUrl().toString()
                                                          : StandInBackend::refusedUrl().toString()))
    {
    }
    ~Session()
    {
        // The notification handler writes to trace, which is declared last and would be destroyed
        // first. Ending the provider here, ahead of all members, keeps that handler from meeting a
        // dead list.
        spy.reset();
        auth.reset();
    }

    // Builds the provider, which at once looks for a stored token. The spy and the trace are
    // attached only afterwards, so a notification sent from within the constructor is not counted.
    void start()
    {
        auth = std::make_unique<AuthProvider>(*service);
        spy = std::make_unique<QSignalSpy>(auth.get(), &AuthProvider::changed);
        QObject::connect(auth.get(), &AuthProvider::changed, auth.get(),
                         [this] { trace.append(auth->isLoading() ? "busy" : "idle"); });
    }
    // Resets the count and the trace together, so that later numbers belong to the step under test
    // alone.
    void forget()
    {
        spy->clear();
        trace.clear();
    }
    int notifications() const { return int(spy->count()); }

    void storeToken(const QString &token) { platform.secureStorage->values.insert(tokenKey, token); }
    // Tells a missing entry, given as nullopt, from a stored empty string.
    std::optional<QString> stored() const
    {
        const auto &values = platform.secureStorage->values;
        return values.contains(tokenKey) ? std::optional<QString>(values.value(tokenKey)) : std::nullopt;
    }

    // Signed in with a profile the backend sent.
    void signIn(const QString &token, const Json &profile)
    {
        // This reply stays set after the sign-in, so a later reload gets the same old profile
        // unless the test sets another.
        backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(profile));
        TestAwait::await(auth->applyNewToken(token));
        TestAwait::await(auth->refreshProfile());
        // Drops the requests and notifications of the sign-in itself, so that the test counts from
        // zero.
        backend.clearRequests();
        forget();
    }

    QStringList paths() const
    {
        QStringList list;
        for (const auto &request : backend.requests())
            list.append(request.path);
        return list;
    }
};

// A member of the held profile as JSON text; empty without a profile.
QByteArray field(const AuthProvider &auth, const char *key)
{
    // A profile without the member gives a JSON null, whereas no profile at all gives an empty
    // byte array.
    return auth.profile() ? JsonText::encode(auth.profile()->value(key, Json())) : QByteArray();
}

// QCOMPARE wants the same type on both sides, which a bare std::nullopt would not give.
std::optional<QString> none()
{
    return std::nullopt;
}

// A sign-in as the sign-in forms start it, with nobody waiting for its end.
QCoro::Task<void> signInBy(AuthProvider *auth, QString way)
{
    // The texts are locals, and `way` is taken by value, because both then live in the coroutine's
    // own frame: this task runs on after its caller has moved to the next line.
    const QString email = QStringLiteral("a@c.com");
    const QString password = QStringLiteral("secret1");
    if (way == QLatin1String("password")) {
        const std::optional<QString> refusal = co_await auth->loginWithPassword(email, password);
        Q_UNUSED(refusal)
    } else if (way == QLatin1String("code")) {
        const QString code = QStringLiteral("123456");
        const bool needsNickname = co_await auth->loginWithCode(email, code);
        Q_UNUSED(needsNickname)
    } else {
        const QString nickname = QStringLiteral("星友");
        const bool registered = co_await auth->register_(email, password, nickname);
        Q_UNUSED(registered)
    }
}

} // namespace

class AuthProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Four outcomes for a stored token. Only the 401 row drops it and reports an expired session;
    // a failing backend or a missing network says nothing about the token, so it is kept for a
    // later try.
    void restore_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("keepsToken");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<int>("notifications");
        QTest::addColumn<QStringList>("logs");

        const QString keep = QStringLiteral(
            "[AuthProvider] _restoreSession: profile load failed, keep session: Exception: profile unavailable");
        QTest::newRow("profile loads") << true << 200 << true << false << 1 << QStringList{};
        QTest::newRow("token refused")
            << true << 401 << false << true << 2
            << QStringList{"[AuthProvider] _loadProfile failed: [401] Token expired",
                           "[AuthProvider] _restoreSession: token expired, clearing"};
        // The reply carries the same "Token expired" text as the 401 row, which shows that the
        // status decides and not the wording.
        QTest::newRow("backend failing") << true << 500 << true << false << 1
                                         << QStringList{"[AuthProvider] _loadProfile failed: [500] Token expired", keep};
        // Status 0 stands for no answer at all; it also appears as [0] in the expected log line.
        QTest::newRow("offline") << false << 0 << true << false << 1
                                 << QStringList{"[AuthProvider] _loadProfile failed: [0] network", keep};
    }

    void restore()
    {
        QFETCH(bool, reachable);
        QFETCH(int, status);
        QFETCH(bool, keepsToken);
        QFETCH(bool, expired);
        QFETCH(int, notifications);
        QFETCH(QStringList, logs);

        Session s(reachable);
        s.storeToken("tok-1");
        s.backend.on("GET", "/api/v1/user/profile",
                     status == 200 ? StandInBackend::Reply::json(profileWith(""))
                                   : answer(status, {{"detail", "Token expired"}}));
        // Each expected warning is announced before start(), since the restore that logs them
        // begins there. A warning that fails to come fails the row.
        for (const QString &line : logs)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
        s.start();
        QTRY_COMPARE(s.notifications(), notifications);
        // Waits a little longer and counts again, to catch a notification that comes late and
        // should not come at all.
        QTest::qWait(30);
        QCOMPARE(s.notifications(), notifications);

        QCOMPARE(s.auth->token(), keepsToken ? std::optional<QString>("tok-1") : none());
        QCOMPARE(s.stored(), keepsToken ? std::optional<QString>("tok-1") : none());
        QCOMPARE(s.auth->sessionExpired(), expired);
        QCOMPARE(s.auth->unauthorized(), expired);
        QCOMPARE(bool(s.auth->profile()), status == 200);
        if (reachable)
            QCOMPARE(s.backend.last().header("Authorization"), QByteArray("Bearer tok-1"));
        if (status == 200) {
            // An empty nickname is held as none, so the user is asked for one.
            QVERIFY(s.auth->profile()->at("nickname").is_null());
            QVERIFY(s.auth->needNickname());
        }
    }

    void restoreWithoutStoredSession()
    {
        {
            Session s;
            // A stored empty string counts as no session: no request is sent, and the token reads
            // as nullopt rather than as an empty text.
            s.storeToken("");
            s.start();
            QTest::qWait(30);
            QVERIFY(!s.auth->token());
            QVERIFY(s.backend.requests().isEmpty());
            QCOMPARE(s.notifications(), 0); // its one notification came inside the constructor
        }
        {
            Session broken;
            // A keychain that cannot be read is logged and leaves the user signed out; the error
            // does not escape from the constructor.
            broken.platform.secureStorage->fail = true;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Auth restore error: keychain unavailable\n"));
            broken.start();
            QVERIFY(!broken.auth->token());
            QVERIFY(broken.backend.requests().isEmpty());
        }
    }

    void backendRefusalEndsTheSessionOnce()
    {
        Session s;
        s.start();
        s.signIn("tok-1", profileWith("Ann"));
        s.backend.on("GET", "/api/v1/account/sessions", answer(401, {{"detail", "expired"}}));
        // A separate client with the same token. Its refusals have to reach the provider although
        // the provider did not make the calls.
        ApiService api(s.backend.baseUrl().toString());
        api.setToken(QStringLiteral("tok-1"));

        QVERIFY_THROWS_EXCEPTION(ApiException, TestAwait::await(api.listSessions()));
        // The second 401 finds the session already ended, so the count below stays at one.
        QVERIFY_THROWS_EXCEPTION(ApiException, TestAwait::await(api.listSessions()));
        QTRY_VERIFY(s.auth->sessionExpired());
        QTest::qWait(30);
        QCOMPARE(s.notifications(), 1);
        QVERIFY(s.auth->unauthorized());
        QVERIFY(!s.auth->token());
        QVERIFY(!s.auth->profile());
        QCOMPARE(s.stored(), none());

        s.auth->clearSessionExpiredFlag();
        QVERIFY(!s.auth->sessionExpired());
        QVERIFY(!s.auth->unauthorized());
        QCOMPARE(s.notifications(), 2);
        // Clearing notifies only when there is something to clear, so the count stays at 2.
        s.auth->clearSessionExpiredFlag(); // nothing left to clear
        QCOMPARE(s.notifications(), 2);

        // Signed out, or holding an empty token: a 401 has no session to end.
        s.auth->_handleUnauthorized();
        // An empty token in the reply is taken as it is, so token() holds an empty text and not
        // nullopt. The check below shows that a 401 treats this like being signed out.
        s.backend.on("POST", "/api/v1/auth/login", StandInBackend::Reply::json({{"token", ""}}));
        TestAwait::await(s.auth->loginWithCode("a@c.com", "1"));
        QCOMPARE(s.auth->token(), std::optional<QString>(""));
        s.forget();
        s.auth->_handleUnauthorized();
        QTest::qWait(10);
        QCOMPARE(s.notifications(), 0);
        QVERIFY(!s.auth->sessionExpired());
    }

    void loginWithPassword_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");

        QTest::newRow("success") << true << 200 << "" << "" << "";
        QTest::newRow("USER_NOT_FOUND") << true << 404 << "USER_NOT_FOUND" << "USER_NOT_FOUND" << "";
        QTest::newRow("PASSWORD_NOT_SET") << true << 400 << "PASSWORD_NOT_SET" << "PASSWORD_NOT_SET" << "";
        QTest::newRow("WRONG_PASSWORD") << true << 400 << "WRONG_PASSWORD" << "WRONG_PASSWORD" << "";
        // The codes are looked for within the text, so words around them do no harm.
        QTest::newRow("code inside a longer text")
            << true << 400 << "login failed: WRONG_PASSWORD (2 tries left)" << "WRONG_PASSWORD" << "";
        // First means first in the provider's own order, not in the text: PASSWORD_NOT_SET stands
        // earlier here, yet USER_NOT_FOUND is the result.
        QTest::newRow("first code wins") << true << 400 << "PASSWORD_NOT_SET or USER_NOT_FOUND"
                                         << "USER_NOT_FOUND" << "";
        // A refusal without a known code gives the general "ERROR" and keeps the backend's text in
        // error(). The known codes leave error() empty.
        QTest::newRow("other refusal") << true << 403 << "账号已被禁用" << "ERROR" << "Exception: 账号已被禁用";
        QTest::newRow("offline") << false << 0 << "" << "ERROR" << "网络连接失败，请检查网络后重试";
    }

    void loginWithPassword()
    {
        QFETCH(bool, reachable);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, result);
        QFETCH(QString, error);

        Session s(reachable);
        s.start();
        s.backend.on("POST", "/api/v1/auth/login",
                     status == 200 ? StandInBackend::Reply::json({{"token", "tok-2"}})
                                   : answer(status, {{"detail", JsonText::toStd(detail)}}));
        s.backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(profileWith("Ann")));

        const std::optional<QString> got = TestAwait::await(s.auth->loginWithPassword("a@c.com", "pw"));
        // The empty text in the table means success, which the provider reports as nullopt.
        QCOMPARE(got, result.isEmpty() ? none() : std::optional<QString>(result));
        // Exactly two notifications, one as the work starts and one as it ends, whether or not the
        // sign-in succeeds.
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
        QCOMPARE(s.auth->error(), error.isEmpty() ? none() : std::optional<QString>(error));

        const bool success = status == 200;
        QCOMPARE(s.auth->token(), success ? std::optional<QString>("tok-2") : none());
        QCOMPARE(s.stored(), success ? std::optional<QString>("tok-2") : none());
        QCOMPARE(bool(s.auth->profile()), success);
        if (success) {
            // A successful sign-in loads the profile before it returns, already with the new
            // token.
            QCOMPARE(s.paths(), (QStringList{"/api/v1/auth/login", "/api/v1/user/profile"}));
            QCOMPARE(s.backend.last().header("Authorization"), QByteArray("Bearer tok-2"));
            QVERIFY(!s.auth->needNickname());
        }
        if (s.auth->error()) {
            s.auth->clearError();
            QVERIFY(!s.auth->error());
            // The third notification comes from clearError(), after the busy and idle ones.
            QCOMPARE(s.notifications(), 3);
        }
    }

    void loginWithCode_data()
    {
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<int>("profileStatus");
        QTest::addColumn<QByteArray>("nickname");
        QTest::addColumn<bool>("needsNickname");

        // Nicknames are kept as JSON text, so that the table can hold both an empty string and a
        // null.
        QTest::newRow("named user") << false << 200 << QByteArray(R"("Ann")") << false;
        // is_new alone is enough to ask for a nickname, even when the profile already has one.
        QTest::newRow("new user with a name") << true << 200 << QByteArray(R"("Ann")") << true;
        QTest::newRow("empty nickname") << false << 200 << QByteArray(R"("")") << true;
        QTest::newRow("null nickname") << false << 200 << QByteArray("null") << true;
        // The failing reply does contain a name, but a body sent with status 500 is not taken as a
        // profile, so the nickname counts as missing.
        QTest::newRow("profile unavailable") << false << 500 << QByteArray(R"("Ann")") << true;
    }

    void loginWithCode()
    {
        QFETCH(bool, isNew);
        QFETCH(int, profileStatus);
        QFETCH(QByteArray, nickname);
        QFETCH(bool, needsNickname);

        Session s;
        s.start();
        s.backend.on("POST", "/api/v1/auth/login", StandInBackend::Reply::json({{"token", "tok-3"}, {"is_new", isNew}}));
        s.backend.on("GET", "/api/v1/user/profile",
                     answer(profileStatus, profileWith(Json::parse(nickname.toStdString()))));

        if (profileStatus != 200)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(^\[AuthProvider\] _loadProfile failed: \[500\] )"));
        QCOMPARE(TestAwait::await(s.auth->loginWithCode("a@c.com", "123456")), needsNickname);
        // A profile that failed to load is no sign-in failure.
        QCOMPARE(s.auth->token(), std::optional<QString>("tok-3"));
        QCOMPARE(s.stored(), std::optional<QString>("tok-3"));
        QVERIFY(!s.auth->error());
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
    }

    // Bodies and profiles are compared as text, so the order of the keys matters too.
    void registration_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<int>("profileStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("profile");

        // The backend answers with a null nickname and has_password false; the name and the true
        // flag expected here are laid over it by the provider, which knows what it has just
        // registered.
        QTest::newRow("nickname, profile loads")
            << "小明" << 200 << QByteArray(R"({"email":"a@c.com","password":"pw","nickname":"小明"})")
            << QByteArray(R"({"id":7,"email":"a@c.com","nickname":"小明","has_password":true})");
        // Without a nickname the key is left out of the request instead of being sent empty, and
        // the profile stays as the backend sent it.
        QTest::newRow("no nickname, profile loads")
            << "" << 200 << QByteArray(R"({"email":"a@c.com","password":"pw"})")
            << QByteArray(R"({"id":7,"email":"a@c.com","nickname":null,"has_password":false})");
        // With no profile to lay them over, the known name and the password flag form a small
        // profile of their own.
        QTest::newRow("nickname, profile unavailable")
            << "小明" << 503 << QByteArray(R"({"email":"a@c.com","password":"pw","nickname":"小明"})")
            << QByteArray(R"({"nickname":"小明","has_password":true})");
        QTest::newRow("no nickname, profile unavailable")
            << "" << 503 << QByteArray(R"({"email":"a@c.com","password":"pw"})") << QByteArray();
    }

    void registration()
    {
        QFETCH(QString, nickname);
        QFETCH(int, profileStatus);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, profile);

        Session s;
        s.start();
        s.backend.on("POST", "/api/v1/auth/register", StandInBackend::Reply::json({{"token", "tok-4"}}));
        s.backend.on("GET", "/api/v1/user/profile", answer(profileStatus, profileWith(nullptr)));

        if (profileStatus != 200)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(R"(^\[AuthProvider\] _loadProfile failed: \[503\] )"));
        QVERIFY(TestAwait::await(s.auth->register_("a@c.com", "pw", nickname)));
        QCOMPARE(s.backend.requestsTo("POST", "/api/v1/auth/register").first().body, body);
        QCOMPARE(s.auth->profile() ? JsonText::encode(*s.auth->profile()) : QByteArray(), profile);
        QCOMPARE(s.stored(), std::optional<QString>("tok-4"));
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
    }

    // A failed sign-in drops a token that never had a profile, and only such a token.
    void failedSignInAndTheHeldToken_data()
    {
        QTest::addColumn<int>("restoredProfileStatus");
        QTest::newRow("restored without profile") << 500;
        QTest::newRow("restored with profile") << 200;
    }

    void failedSignInAndTheHeldToken()
    {
        QFETCH(int, restoredProfileStatus);
        const bool hadProfile = restoredProfileStatus == 200;

        Session s;
        s.storeToken("tok-1");
        s.backend.on("GET", "/api/v1/user/profile", answer(restoredProfileStatus, profileWith("Ann")));
        if (!hadProfile) {
            // This reply has no "detail" member, so the log shows the whole body after the status.
            QTest::ignoreMessage(QtWarningMsg, ("[AuthProvider] _loadProfile failed: [500] " + profileWith("Ann").dump()).c_str());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("keep session"));
        }
        s.start();
        // The restore has to be over before the sign-in starts; otherwise its notification would
        // mix with those counted below.
        QTRY_COMPARE(s.notifications(), 1);
        QCOMPARE(bool(s.auth->profile()), hadProfile);

        s.backend.on("POST", "/api/v1/auth/register", answer(409, {{"detail", "EMAIL_EXISTS"}}));
        QVERIFY(!TestAwait::await(s.auth->register_("a@c.com", "pw", "")));
        QCOMPARE(s.auth->error(), std::optional<QString>("Exception: EMAIL_EXISTS"));
        QCOMPARE(s.auth->token(), hadProfile ? std::optional<QString>("tok-1") : none());
        QCOMPARE(s.stored(), hadProfile ? std::optional<QString>("tok-1") : none());
        // One notification from the restore, then the busy and idle ones of the registration.
        QCOMPARE(s.notifications(), 3);
    }

    // A 401 of the old session while a sign-in waits: the old session ends at once, and the new
    // one then clears the expired flag.
    void expiryDuringSignIn()
    {
        Session s;
        s.start();
        s.signIn("tok-old", profileWith("Ann"));
        // The delay of 200 ms keeps the sign-in waiting while the test ends the old session.
        s.backend.on("POST", "/api/v1/auth/login",
                     StandInBackend::Reply::json({{"token", "tok-new"}}).withDelay(200));

        // The task starts running as soon as it is called, so the busy flag is already set on the
        // next line. It is awaited only after the expiry.
        auto login = s.auth->loginWithPassword("a@c.com", "pw");
        QVERIFY(s.auth->isLoading());
        s.auth->_handleUnauthorized();
        QVERIFY(s.auth->sessionExpired());
        QVERIFY(!s.auth->token());

        QCOMPARE(TestAwait::await(std::move(login)), none());
        QCOMPARE(s.auth->token(), std::optional<QString>("tok-new"));
        QCOMPARE(s.stored(), std::optional<QString>("tok-new"));
        QVERIFY(!s.auth->sessionExpired());
        QVERIFY(!s.auth->unauthorized());
        QCOMPARE(s.trace, (QStringList{"busy", "busy", "busy", "idle"})); // start, expiry, flag, end
    }

    // The program ends while a sign-in waits for the backend: the root takes its clients down
    // before the session state, so the sign-in's call ends cancelled. That is no failed sign-in:
    // the keychain is not asked, and no error is stored, announced or logged.
    void quitWhileSigningIn_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("heldPath");

        const QString profilePath = QStringLiteral("/api/v1/user/profile");
        const QString loginPath = QStringLiteral("/api/v1/auth/login");
        const QString registerPath = QStringLiteral("/api/v1/auth/register");
        // Three ways to sign in, each held once at the sign-in request and once at the profile
        // request, make six rows; the restore below is the seventh.
        for (const auto &[way, path] : {std::pair("password", loginPath), std::pair("code", loginPath),
                                        std::pair("registration", registerPath)}) {
            QTest::addRow("%s, sign-in unanswered", way) << QString::fromLatin1(way) << path;
            QTest::addRow("%s, profile unanswered", way) << QString::fromLatin1(way) << profilePath;
        }
        QTest::newRow("stored session at start, profile unanswered") << "restore" << profilePath;
    }

    void quitWhileSigningIn()
    {
        QFETCH(QString, way);
        QFETCH(QString, heldPath);

        Session s;
        // Holds the reply for one path for good, as its condition never becomes true. The other
        // paths answer normally, so the flow gets as far as the held request and stops there.
        const auto route = [&s, &heldPath](const char *method, const QString &path, const StandInBackend::Reply &reply) {
            s.backend.on(method, path, path == heldPath ? reply.withHeldUntil([] { return false; }) : reply);
        };
        route("POST", QStringLiteral("/api/v1/auth/login"), StandInBackend::Reply::json({{"token", "tok-2"}}));
        route("POST", QStringLiteral("/api/v1/auth/register"), StandInBackend::Reply::json({{"token", "tok-2"}}));
        route("GET", QStringLiteral("/api/v1/user/profile"), StandInBackend::Reply::json(profileWith("Ann")));
        if (way == QLatin1String("restore"))
            s.storeToken("tok-1");
        s.start();
        // Started without waiting, because the held reply means that it would not end before the
        // service goes.
        if (way != QLatin1String("restore"))
            Async::runDetached(signInBy(s.auth.get(), way));
        // The request must have arrived before the service is taken down, or there would be no
        // call to cancel.
        QTRY_VERIFY(s.paths().contains(heldPath));
        // From here on, any keychain call, notification or warning can only come from the
        // shutdown.
        s.platform.secureStorage->calls.clear();
        s.forget();
        // The pattern matches any warning with at least one character, so a single logged line
        // fails the test.
        QTest::failOnWarning(QRegularExpression("."));

        // Destroys the service while the provider still lives, the order in which the program
        // ends. The waiting call is cancelled, and the event loop then gets a turn to deliver
        // whatever follows from it.
        s.service.reset();
        QCoreApplication::processEvents();
        QCOMPARE(s.platform.secureStorage->calls, QStringList());
        QCOMPARE(s.auth->error(), none());
        QCOMPARE(s.notifications(), 0);
    }

    void sendCode()
    {
        Session s;
        s.start();
        s.backend.on("POST", "/api/v1/auth/send-code", StandInBackend::Reply::json({{"sent", true}}));
        QVERIFY(TestAwait::await(s.auth->sendCode("a@c.com")));
        QVERIFY(!s.auth->error());
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));

        s.forget();
        // A refusal gives false, and the backend's text is kept in error() with the prefix
        // "Exception: ".
        s.backend.on("POST", "/api/v1/auth/send-code", answer(429, {{"detail", "发送太频繁"}}));
        QVERIFY(!TestAwait::await(s.auth->sendCode("a@c.com")));
        QCOMPARE(s.auth->error(), std::optional<QString>("Exception: 发送太频繁"));
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
    }

    // Signed out, each of the three setters returns without a request or a notification, and no
    // nickname is asked for either.
    void profileUpdatesNeedAToken()
    {
        Session s;
        s.start();
        TestAwait::await(s.auth->setNicknameAndPassword("小明", "pw"));
        TestAwait::await(s.auth->setPasswordOnly("pw"));
        TestAwait::await(s.auth->setNickname("小明"));
        QCOMPARE(s.notifications(), 0);
        QVERIFY(s.backend.requests().isEmpty());
        QVERIFY(!s.auth->needNickname());
    }

    void setNicknameAndPassword()
    {
        Session s;
        s.start();
        // Starts with a null nickname and has_password false. That reply stays in place for the
        // reload, so the values checked below must come from the provider.
        s.signIn("tok-5", profileWith(nullptr));
        s.backend.on("POST", "/api/v1/auth/set-password", StandInBackend::Reply::json(Json::object()));
        s.backend.on("POST", "/api/v1/auth/set-nickname", StandInBackend::Reply::json(Json::object()));

        // The backend may still send the old profile; the new name and password show at once.
        TestAwait::await(s.auth->setNicknameAndPassword("小明", "pw-1"));
        // The password goes first, then the nickname, then the reload of the profile.
        QCOMPARE(s.paths(), (QStringList{"/api/v1/auth/set-password", "/api/v1/auth/set-nickname",
                                         "/api/v1/user/profile"}));
        QCOMPARE(s.backend.requests()[0].body, QByteArray(R"({"password":"pw-1"})"));
        QCOMPARE(s.backend.requests()[1].body, QByteArray(R"({"nickname":"小明"})"));
        QCOMPARE(s.backend.requests()[1].header("Authorization"), QByteArray("Bearer tok-5"));
        QCOMPARE(field(*s.auth, "nickname"), QByteArray(R"("小明")"));
        QCOMPARE(field(*s.auth, "has_password"), QByteArray(R"(true)"));
        QVERIFY(!s.auth->needNickname());
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));

        // A failure stops the steps and is kept as the error.
        s.backend.clearRequests();
        s.forget();
        s.backend.on("POST", "/api/v1/auth/set-password", answer(400, {{"detail", "密码太短"}}));
        // The password step fails, so the nickname request is never sent and the earlier name
        // stays in the profile.
        TestAwait::await(s.auth->setNicknameAndPassword("小红", "1"));
        QCOMPARE(s.paths(), QStringList{"/api/v1/auth/set-password"});
        QCOMPARE(s.auth->error(), std::optional<QString>("Exception: 密码太短"));
        QCOMPARE(field(*s.auth, "nickname"), QByteArray(R"("小明")"));
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
    }

    void setPasswordOnlyAndSetNickname()
    {
        Session s;
        s.start();
        s.signIn("tok-6", profileWith("Ann"));
        s.backend.on("POST", "/api/v1/auth/set-password", StandInBackend::Reply::json(Json::object()));
        TestAwait::await(s.auth->setPasswordOnly("pw-2"));
        // Setting only the password loads no profile; the flag is changed in the profile already
        // held.
        QCOMPARE(s.paths(), QStringList{"/api/v1/auth/set-password"});
        QCOMPARE(field(*s.auth, "has_password"), QByteArray(R"(true)"));
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));

        s.backend.clearRequests();
        s.forget();
        s.backend.on("POST", "/api/v1/auth/set-nickname", StandInBackend::Reply::json(Json::object()));
        s.backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(profileWith("Bea")));
        TestAwait::await(s.auth->setNickname("Bea"));
        // A nickname change does reload the profile, and the new name is there afterwards.
        QCOMPARE(s.paths(), (QStringList{"/api/v1/auth/set-nickname", "/api/v1/user/profile"}));
        QCOMPARE(field(*s.auth, "nickname"), QByteArray(R"("Bea")"));
        QVERIFY(!s.auth->error());
        QCOMPARE(s.trace, (QStringList{"busy", "idle"}));
    }

    void refreshProfileKeepsTheOldOneOnFailure()
    {
        Session s;
        s.start();
        s.signIn("tok-7", profileWith("Ann"));
        s.backend.on("GET", "/api/v1/user/profile", answer(401, {{"detail", "expired"}}));
        QTest::ignoreMessage(QtWarningMsg, "[AuthProvider] _loadProfile failed: [401] expired");
        TestAwait::await(s.auth->refreshProfile());
        QCOMPARE(s.notifications(), 1);
        // A 401 on a refresh sets the unauthorized flag only. The session is not expired, and the
        // token and the old profile stay; a 401 while restoring or from another client ends the
        // session instead.
        QVERIFY(s.auth->unauthorized());
        QVERIFY(!s.auth->sessionExpired());
        QCOMPARE(field(*s.auth, "nickname"), QByteArray(R"("Ann")"));
        QCOMPARE(s.auth->token(), std::optional<QString>("tok-7"));

        s.backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(profileWith("Bea")));
        TestAwait::await(s.auth->refreshProfile());
        // The next successful load takes the flag back.
        QVERIFY(!s.auth->unauthorized());
        QCOMPARE(field(*s.auth, "nickname"), QByteArray(R"("Bea")"));
    }

    void applyNewToken()
    {
        Session s;
        s.start();
        s.signIn("tok-8", profileWith("Ann"));
        // An empty token is ignored without a notification, so it cannot replace a working one.
        TestAwait::await(s.auth->applyNewToken(""));
        QCOMPARE(s.notifications(), 0);
        QCOMPARE(s.auth->token(), std::optional<QString>("tok-8"));

        TestAwait::await(s.auth->applyNewToken("tok-9"));
        QCOMPARE(s.notifications(), 1);
        QCOMPARE(s.auth->token(), std::optional<QString>("tok-9"));
        QCOMPARE(s.stored(), std::optional<QString>("tok-9"));
        // Changing the token keeps the profile and asks the backend for nothing.
        QVERIFY(s.auth->profile());
        QVERIFY(s.backend.requests().isEmpty());
    }

    void logout_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("storeFails");
        QTest::addColumn<QString>("log");

        QTest::newRow("online") << true << false << "";
        // The backend cannot be told, which is logged and ignored: the user is signed out here all
        // the same.
        QTest::newRow("offline") << false << false << R"(^\[AuthProvider\] server logout failed \(ignored\): .+)";
        // The token cannot be removed from the keychain and stays stored, while the provider
        // itself still ends up signed out and without an error.
        QTest::newRow("store fails") << true << true
                                     << "^Logout token removal error: keychain unavailable\nexception type: ";
    }

    void logout()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, storeFails);
        QFETCH(QString, log);

        Session s(reachable);
        s.start();
        // Applied while the keychain still works; the failure is switched on only afterwards, so
        // that there is a stored token to remove.
        TestAwait::await(s.auth->applyNewToken("tok-10"));
        s.forget();
        s.backend.on("POST", "/api/v1/account/logout", StandInBackend::Reply::json(Json::object()));
        s.platform.secureStorage->fail = storeFails;
        if (!log.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(log));

        TestAwait::await(s.auth->logout());
        QVERIFY(!s.auth->token());
        QVERIFY(!s.auth->profile());
        QVERIFY(!s.auth->error());
        QCOMPARE(s.notifications(), 1);
        QCOMPARE(s.stored(), storeFails ? std::optional<QString>("tok-10") : none());
        if (reachable) {
            QCOMPARE(s.backend.last().path, QStringLiteral("/api/v1/account/logout"));
            // The request still carries the token that is being given up, since the backend needs
            // it to know which session to end.
            QCOMPARE(s.backend.last().header("Authorization"), QByteArray("Bearer tok-10"));
            QCOMPARE(s.backend.last().body, QByteArray("{}"));
        }
    }

    void logoutAfterExpiryClearsTheFlags()
    {
        Session s;
        s.start();
        TestAwait::await(s.auth->applyNewToken("tok-11"));
        s.auth->_handleUnauthorized();
        QVERIFY(s.auth->sessionExpired());
        s.forget();
        TestAwait::await(s.auth->logout());
        QVERIFY(!s.auth->sessionExpired());
        QVERIFY(!s.auth->unauthorized());
        QCOMPARE(s.notifications(), 1);
        QVERIFY(s.backend.requests().isEmpty()); // no token left to end on the backend
    }

    void profileGetters_data()
    {
        QTest::addColumn<QByteArray>("profile");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("superAdmin");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("needNickname");

        QTest::newRow("flags true") << QByteArray(R"({"is_admin":true,"is_super_admin":true,"email":"a@c.com","nickname":"A"})")
                                    << true << true << "a@c.com" << false;
        // The number 1 makes an admin but not a super admin, for which only a JSON true counts.
        QTest::newRow("flags 1") << QByteArray(R"({"is_admin":1,"is_super_admin":1,"nickname":null})")
                                 << true << false << "" << true;
        QTest::newRow("flags false") << QByteArray(R"({"is_admin":false,"is_super_admin":false,"nickname":""})")
                                     << false << false << "" << true;
        // Flags given as text count for neither. This row also leaves out the address and the
        // nickname: the one reads as nullopt, the other as still needed.
        QTest::newRow("flags as text") << QByteArray(R"({"is_admin":"1","is_super_admin":"true"})")
                                       << false << false << "" << true;
    }

    void profileGetters()
    {
        QFETCH(QByteArray, profile);
        QFETCH(bool, admin);
        QFETCH(bool, superAdmin);
        QFETCH(QString, email);
        QFETCH(bool, needNickname);

        Session s;
        s.start();
        s.signIn("tok-12", Json::parse(profile.toStdString()));
        QCOMPARE(s.auth->isAdmin(), admin);
        QCOMPARE(s.auth->isSuperAdmin(), superAdmin);
        QCOMPARE(s.auth->email(), email.isEmpty() ? none() : std::optional<QString>(email));
        QCOMPARE(s.auth->needNickname(), needNickname);
    }

    // Failures are logged by their text alone: no token, password or code reaches the log.
    void secretsStayOutOfTheLog()
    {
        // Static, because the message handler must be a plain function pointer and a lambda that
        // becomes one cannot capture locals.
        static QStringList captured;
        static QtMessageHandler previous = nullptr;
        captured.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            captured.append(text);
            // Passed on to the handler that was there before, so the messages are still reported
            // as usual.
            previous(type, context, text);
        });
        {
            // The inner blocks end both sessions before the old handler is put back, so lines
            // logged while they are destroyed are captured too.
            Session offline(false);
            offline.storeToken("tok-SECRET-1");
            offline.start();
            QTRY_COMPARE(offline.notifications(), 1);
            TestAwait::await(offline.auth->logout());
            TestAwait::await(offline.auth->loginWithPassword("a@c.com", "pw-SECRET-2"));
            TestAwait::await(offline.auth->loginWithCode("a@c.com", "code-SECRET-3"));
        }
        {
            Session refused;
            refused.storeToken("tok-SECRET-4");
            refused.backend.on("GET", "/api/v1/user/profile", answer(401, {{"detail", "Token expired"}}));
            refused.start();
            QTRY_VERIFY(refused.auth->sessionExpired());
        }
        qInstallMessageHandler(previous);
        // Guards against passing on an empty log. Five lines are due: two from the offline
        // restore, one from the offline logout and two from the refused token.
        QVERIFY(captured.size() >= 5);
        for (const QString &line : captured)
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
    }
};

QIONGSHU_TEST(AuthProviderTest);

#include "auth_provider_test.moc"
