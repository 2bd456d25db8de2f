#include "backend/api_service.h"
#include "backend/auth_service.h"

#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QTest>

#include <functional>
#include <vector>

namespace {

using Call = std::function<QCoro::Task<Json>(AuthService &)>;

// Lets operations without a result share one signature with the others: it waits for the task and
// gives a null Json. An exception from the task passes through. The task is taken by value, so the
// frame owns it while it waits.
QCoro::Task<Json> noResult(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return Json();
}

// One operation with fixed arguments, together with the request it must cause.
struct AuthCall
{
    // Serves as the test row's name and as the key for callNamed, so it has to be unique within
    // the table.
    const char *name;
    // Receives the service at call time, because each test builds its own on a fresh backend.
    Call call;
    QByteArray method;
    QString path;
    QStringList headers; // "name: value" of the headers this client may set, in the order sent
    QByteArray body;
    // False for operations that return nothing; their result is then compared with a null Json,
    // whatever the backend sent.
    bool givesAnswer;
};

// Built on first use and kept for the life of the process, so references to its entries stay
// valid.
const std::vector<AuthCall> &authCalls()
{
    const QString json = QStringLiteral("content-type: application/json");
    const QString bearer = QStringLiteral("authorization: Bearer tok-9");
    // Details the entries pin down: an empty nickname leaves the key out of the body, the GET
    // carries no content type, and the sign-out sends an empty object and not an empty body. The
    // token is an argument of the call, so just the operations that take one send an Authorization
    // header.
    static const std::vector<AuthCall> calls = {
        {"sendCode", [](AuthService &s) { return s.sendCode("a+b@c.com"); },
         "POST", "/api/v1/auth/send-code", {json}, R"({"email":"a+b@c.com"})", true},
        {"loginWithCode", [](AuthService &s) { return s.loginWithCode("a@c.com", "123456"); },
         "POST", "/api/v1/auth/login", {json}, R"({"email":"a@c.com","code":"123456"})", true},
        {"loginWithPassword", [](AuthService &s) { return s.loginWithPassword("a@c.com", "密码 1"); },
         "POST", "/api/v1/auth/login", {json}, R"({"email":"a@c.com","password":"密码 1"})", true},
        {"register with nickname", [](AuthService &s) { return s.register_("a@c.com", "pw", "小明"); },
         "POST", "/api/v1/auth/register", {json}, R"({"email":"a@c.com","password":"pw","nickname":"小明"})", true},
        {"register without nickname", [](AuthService &s) { return s.register_("a@c.com", "pw", ""); },
         "POST", "/api/v1/auth/register", {json}, R"({"email":"a@c.com","password":"pw"})", true},
        {"getProfile", [](AuthService &s) { return s.getProfile("tok-9"); },
         "GET", "/api/v1/user/profile", {bearer}, {}, true},
        {"setNickname", [](AuthService &s) { return noResult(s.setNickname("tok-9", "小红")); },
         "POST", "/api/v1/auth/set-nickname", {json, bearer}, R"({"nickname":"小红"})", false},
        {"setPassword", [](AuthService &s) { return noResult(s.setPassword("tok-9", "pw2")); },
         "POST", "/api/v1/auth/set-password", {json, bearer}, R"({"password":"pw2"})", false},
        {"serverLogout", [](AuthService &s) { return noResult(s.serverLogout("tok-9")); },
         "POST", "/api/v1/account/logout", {json, bearer}, "{}", false},
    };
    return calls;
}

const AuthCall &callNamed(const QString &name)
{
    for (const AuthCall &c : authCalls()) {
        if (name == QLatin1String(c.name))
            return c;
    }
    // Ends the process, which is why nothing is returned after it. A misspelt name in a test table
    // shows up here.
    qFatal("no call %s", qPrintable(name));
}

} // namespace

class AuthServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(authCalls().size()); ++i)
            QTest::newRow(authCalls()[std::size_t(i)].name) << i;
    }

    void requests()
    {
        QFETCH(int, index);
        const AuthCall &c = authCalls()[std::size_t(index)];
        // Holds a false and a null, so that a result which drops or converts such values would be
        // noticed.
        const Json answer = {{"token", "t-1"}, {"is_new", false}, {"nickname", nullptr}};
        StandInBackend backend;
        backend.on(c.method, c.path, StandInBackend::Reply::json(answer));
        // The added slash checks how the address is joined: the paths begin with a slash too, and
        // plain concatenation would ask for "//api/..." and fail the path check. The other tests
        // pass the address without it.
        AuthService service(backend.baseUrl().toString() + "/");

        const Json result = TestAwait::await(c.call(service));
        // Compares the encoded text, so the order of the keys counts too.
        QCOMPARE(JsonText::encode(result), JsonText::encode(c.givesAnswer ? answer : Json()));

        const auto request = backend.last();
        QCOMPARE(request.method, c.method);
        QCOMPARE(request.path, c.path);
        QCOMPARE(request.body, c.body);
        // Only our own headers count; the main client's key and version stamp must be absent.
        QStringList ours;
        for (const auto &[name, value] : request.headers) {
            const QString lower = QString::fromLatin1(name).toLower();
            // The key and the version stamp are collected although no entry lists them; if one
            // were sent, the comparison below would fail.
            if (lower == "content-type" || lower == "authorization" || lower == "x-api-key"
                || lower == "x-app-version")
                ours.append(lower + ": " + QString::fromUtf8(value));
        }
        QCOMPARE(ours, c.headers);
    }

    // The text is the detail when that is a string, and otherwise the raw body, after the prefix
    // "Exception: ".
    void failures_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");

        // ApiException takes the first msg out of such a list; here the list is not searched and
        // the whole body is reported.
        const QByteArray fieldErrors = R"({"detail":[{"loc":["body","email"],"msg":"invalid"}]})";
        QTest::newRow("detail text") << "loginWithPassword" << 400 << QByteArray(R"({"detail":"WRONG_PASSWORD"})")
                                     << "Exception: WRONG_PASSWORD";
        QTest::newRow("detail list gives the body") << "sendCode" << 422 << fieldErrors
                                                    << "Exception: " + QString::fromUtf8(fieldErrors);
        QTest::newRow("detail number gives the body") << "register without nickname" << 409
                                                      << QByteArray(R"({"detail":3})") << R"(Exception: {"detail":3})";
        QTest::newRow("no JSON") << "setPassword" << 502 << QByteArray("Bad Gateway") << "Exception: Bad Gateway";
        // The body holds a token, yet 201 counts as a failure: the status alone decides.
        QTest::newRow("other 2xx is a failure") << "loginWithCode" << 201 << QByteArray(R"({"token":"t"})")
                                                << R"(Exception: {"token":"t"})";
        QTest::newRow("logout refused") << "serverLogout" << 401 << QByteArray(R"({"detail":"会话已失效"})")
                                        << "Exception: 会话已失效";
    }

    void failures()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);

        const AuthCall &c = callNamed(call);
        StandInBackend backend;
        // Every body is labelled as JSON, even "Bad Gateway", so the fallback to the raw text must
        // come from the failed parse and not from the content type.
        backend.on(c.method, c.path, StandInBackend::Reply::text(body, "application/json", status));
        AuthService service(backend.baseUrl().toString());
        try {
            TestAwait::await(c.call(service));
            QFAIL("the call must fail");
        } catch (const AuthFailure &e) {
            QCOMPARE(QString::fromUtf8(e.what()), text);
        }
    }

    // The profile call throws AuthException, which also carries the status. Its text is the status
    // in brackets and then the detail or body, so an empty 204 gives "[204] " with nothing after
    // the blank.
    void profileFailures_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expectedStatus");
        QTest::addColumn<QString>("text");

        QTest::newRow("401") << true << 401 << QByteArray(R"({"detail":"Token expired"})") << 401
                             << "[401] Token expired";
        QTest::newRow("500 page") << true << 500 << QByteArray("<h1>oops</h1>") << 500 << "[500] <h1>oops</h1>";
        QTest::newRow("other 2xx") << true << 204 << QByteArray() << 204 << "[204] ";
        // Without a connection the status is 0 and the text is fixed. The other operations let the
        // transport's exception through instead, as the next test shows.
        QTest::newRow("no network") << false << 0 << QByteArray() << 0 << "[0] network";
    }

    void profileFailures()
    {
        QFETCH(bool, reachable);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, expectedStatus);
        QFETCH(QString, text);

        StandInBackend backend;
        // In the row without a network this route is never asked, because the service gets the
        // refusing address.
        backend.on("GET", "/api/v1/user/profile",
                   body.isEmpty() ? StandInBackend::Reply::empty(status)
                                  : StandInBackend::Reply::text(body, "application/json", status));
        AuthService service(reachable ? backend.baseUrl().toString() : StandInBackend::refusedUrl().toString());
        try {
            TestAwait::await(service.getProfile("tok"));
            QFAIL("the profile request must fail");
        } catch (const AuthException &e) {
            QCOMPARE(e.statusCode(), expectedStatus);
            QCOMPARE(QString::fromUtf8(e.what()), text);
        }
    }

    // Checks one operation without a time limit and the one that has it: both let a refused
    // connection through unchanged, not wrapped as AuthFailure.
    void transportFailuresPassThrough()
    {
        AuthService service(StandInBackend::refusedUrl().toString());
        QVERIFY_THROWS_EXCEPTION(HttpClientError, TestAwait::await(service.sendCode("a@c.com")));
        QVERIFY_THROWS_EXCEPTION(HttpClientError, TestAwait::await(service.serverLogout("tok")));
    }

    // Only the sign-out gives up waiting, after 8 s (scaled down here); the others wait on.
    void onlyLogoutTimesOut()
    {
        StandInBackend backend;
        backend.on("POST", "/api/v1/account/logout", StandInBackend::Reply::json(Json::object()).withDelay(300));
        backend.on("POST", "/api/v1/auth/send-code", StandInBackend::Reply::json(Json::object()).withDelay(300));
        AuthService service(backend.baseUrl().toString());
        service.client().setTimeoutFactor(0.01); // 8 s become 80 ms

        // The answer takes 300 ms and the wait ends after 80 ms.
        QVERIFY_THROWS_EXCEPTION(HttpTimeoutError, TestAwait::await(service.serverLogout("tok")));
        // Shows that sendCode has no short limit of its own: one of 20 s, say, would shrink to 200
        // ms and miss the same 300 ms answer.
        QCOMPARE(JsonText::encode(TestAwait::await(service.sendCode("a@c.com"))), QByteArray("{}"));

        service.client().setTimeoutFactor(0.1); // 800 ms: the same answer is now in time
        // A time-out would throw and fail the test. Together with the first call this brackets the
        // limit: above 3 s, because it outlasts 300 ms at a factor of 0.1, and below 30 s, because
        // it ends before that at 0.01.
        TestAwait::await(service.serverLogout("tok"));
    }

    void raisesNoApplicationSignals()
    {
        int raised = 0;
        // The handlers belong to ApiService. One counter serves both, since neither may fire.
        ApiService::setOnUnauthorized([&raised] { ++raised; });
        ApiService::setOnUpdateSignal([&raised](const QString &) { ++raised; });

        StandInBackend backend;
        // Through ApiService this answer would raise both signals: the 401 the one, the header the
        // other.
        backend.on("GET", "/api/v1/user/profile",
                   StandInBackend::Reply::json({{"detail", "expired"}}, 401).withHeader("x-app-update", "1"));
        AuthService service(backend.baseUrl().toString());
        QVERIFY_THROWS_EXCEPTION(AuthException, TestAwait::await(service.getProfile("tok")));
        QTest::qWait(50);
        // ApiService raises its signals with a delay, so the wait above gives a wrong one time to
        // show.
        QCOMPARE(raised, 0);

        ApiService::setOnUnauthorized(nullptr);
        ApiService::setOnUpdateSignal(nullptr);
    }
};

QIONGSHU_TEST(AuthServiceTest);

#include "auth_service_test.moc"
