#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "build_config.h"
#include "utils/async.h"

#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects what the two application-wide signals reported, in order.
struct SignalLog
{
    // Tests compare the whole list, so a signal that is doubled, missing or out of order fails
    // them.
    QStringList events;

    // Both handlers capture this, so the log has to stay where it was built for as long as they
    // are installed.
    SignalLog()
    {
        ApiService::setOnUpdateSignal([this](const QString &v) { events.append("update:" + v); });
        ApiService::setOnUnauthorized([this] { events.append(QStringLiteral("unauthorized")); });
    }
    ~SignalLog()
    {
        // The handlers are static and would outlive this object; without the reset a later signal
        // would append to a destroyed list.
        ApiService::setOnUpdateSignal(nullptr);
        ApiService::setOnUnauthorized(nullptr);
    }
};

// Header names are case-insensitive in HTTP, hence the lower case. Order and duplicates are kept,
// because the tests compare the sequence.
QStringList headerNames(const StandInBackend::RecordedRequest &request)
{
    QStringList names;
    for (const auto &header : request.headers)
        names.append(QString::fromLatin1(header.first).toLower());
    return names;
}

// Builds an answer without any network. An empty contentType still adds a Content-Type entry, one
// with an empty value.
HttpResponse response(int status, QByteArray body, QByteArray contentType = "application/json")
{
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", std::move(contentType)}};
    return r;
}

// Runs a chart-style call: any failure goes through the chart mapping.
QCoro::Task<HttpResponse> chartCall(ApiService &api, QString path)
{
    // Mirrors how a chart operation wraps the transport. The path is a parameter by value, so the
    // coroutine frame owns it across the suspension.
    try {
        Json body = Json::object();
        HttpResponse response = co_await api.send("POST", path, ApiService::Headers::standard, std::move(body), 30s);
        co_return response;
    } catch (...) {
        // Has to throw in every case: no co_return follows, and running off the end of a coroutine
        // that owes a value is undefined behaviour.
        rethrowAsChartFailure(std::current_exception());
    }
}

// One object in the frame of a waiting coroutine: it is destroyed when the frame ends.
struct HeldInFrame
{
    // Number of live instances, and so of frames that have not ended. It is a plain int, so the
    // frames must start and end on one thread.
    static inline int alive = 0;
    HeldInFrame() { ++alive; }
    ~HeldInFrame() { --alive; }
    // An implicit copy would skip the increment yet still run the decrement, and the count would
    // drift below the truth.
    HeldInFrame(const HeldInFrame &) = delete;
    HeldInFrame &operator=(const HeldInFrame &) = delete;
};

// A screen's call as it is written: it takes what the answer gives, and nothing more.
QCoro::Task<void> callAndKeep(ApiService &api, std::optional<int> *status)
{
    // Built before the request goes out, so it counts the frame while the call is suspended. It is
    // released by a normal end and by an exception alike.
    HeldInFrame held;
    const QString path = QStringLiteral("/api/v1/app/version");
    // If the wait ends in an exception, the assignment below is skipped and *status keeps its old
    // value. The pointer's target must outlive the coroutine.
    const HttpResponse answer = co_await api.send("GET", path, ApiService::Headers::standard);
    *status = answer.status;
}

} // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row.
class ApiTransportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerSets_data()
    {
        QTest::addColumn<bool>("standard");
        // Kept apart from the token text, because a token that was set to an empty string behaves
        // differently from one that was never set.
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("expectedOrder");
        QTest::addColumn<QByteArray>("authorization");

        const QStringList standardWithToken{"content-type", "authorization", "x-api-key", "x-app-version"};
        const QStringList standardNoToken{"content-type", "x-api-key", "x-app-version"};
        QTest::newRow("standard, no token") << true << false << QString() << standardNoToken << QByteArray();
        QTest::newRow("standard, token") << true << true << "abc" << standardWithToken << QByteArray("Bearer abc");
        // An empty token still produces the header, as "Bearer " with its trailing blank; only a
        // token that was never set leaves it out.
        QTest::newRow("standard, empty token") << true << true << "" << standardWithToken << QByteArray("Bearer ");
        // A token is set here on purpose: without the header map not even that is sent, and just
        // the version stamp remains.
        QTest::newRow("no header map") << false << true << "abc" << QStringList{"x-app-version"} << QByteArray();
    }

    void headerSets()
    {
        QFETCH(bool, standard);
        QFETCH(bool, hasToken);
        QFETCH(QString, token);
        QFETCH(QStringList, expectedOrder);
        QFETCH(QByteArray, authorization);

        StandInBackend backend;
        backend.on("GET", "/api/v1/app/version", StandInBackend::Reply::json({{"version", "1.2.15"}}));
        ApiService api(backend.baseUrl().toString());
        if (hasToken)
            api.setToken(token);

        const HttpResponse answer = TestAwait::await(api.send(
            "GET", "/api/v1/app/version",
            standard ? ApiService::Headers::standard : ApiService::Headers::none, std::nullopt, 10s));
        QCOMPARE(answer.status, 200);

        const auto request = backend.last();
        QStringList ours;
        // The network layer adds headers of its own, which are ignored. The named three are
        // collected even when the row does not expect them, so an unwanted Authorization or key
        // shows up as an extra entry.
        for (const QString &name : headerNames(request)) {
            if (expectedOrder.contains(name) || name == "authorization" || name == "x-api-key"
                || name == "content-type")
                ours.append(name);
        }
        QCOMPARE(ours, expectedOrder);
        // The version is spelled out here, so raising the client version means editing this line
        // as well.
        QCOMPARE(request.header("X-App-Version"), QByteArray("1.2.15"));
        // HTTP drops trailing blanks of a value on the wire, so the map itself is checked too.
        QCOMPARE(request.header("Authorization"), authorization.trimmed());
        if (standard) {
            // Stays empty when the map has no Authorization entry, which is just what the row
            // without a token expects.
            QByteArray sent;
            for (const auto &[name, value] : api._authHeaders())
                if (name == "Authorization")
                    sent = value;
            QCOMPARE(sent, authorization);
        }
        if (standard) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("X-API-Key"), QByteArray(BuildConfig::apiKey));
        }
    }

    void bodyIsUtf8JsonInKeyOrder()
    {
        StandInBackend backend;
        backend.on("POST", "/api/v1/places/search", StandInBackend::Reply::json({{"results", Json::array()}}));
        ApiService api(backend.baseUrl().toString());
        // The keys are deliberately not in alphabetical order: a map that sorts them would put
        // limit and lon before query. The list mixes the integer 20 with the floating-point 120.0.
        const Json body = {{"query", "北京"}, {"scope", "cn"}, {"limit", 20}, {"lon", 120.0}};
        TestAwait::await(api.send("POST", "/api/v1/places/search", ApiService::Headers::standard, body, 10s));

        QCOMPARE(backend.last().body, QByteArray(R"({"query":"北京","scope":"cn","limit":20,"lon":120.0})"));
        QCOMPARE(backend.last().header("Content-Type"), QByteArray("application/json"));
    }

    void queryValuesArePercentEncoded()
    {
        StandInBackend backend;
        backend.on("GET", "/api/v1/admin/users", StandInBackend::Reply::json({{"users", Json::array()}}));
        ApiService api(backend.baseUrl().toString());
        TestAwait::await(api.send("GET", "/api/v1/admin/users", ApiService::Headers::standard, std::nullopt,
                                30s, {{"search", "a+b@c.com"}, {"limit", "20"}}));
        QCOMPARE(backend.last().rawQuery, QStringLiteral("search=a%2Bb%40c.com&limit=20"));
    }

    void responseSignals_data()
    {
        QTest::addColumn<int>("status");
        // An empty value in this column or the next means that the header is not sent at all.
        QTest::addColumn<QByteArray>("update");
        QTest::addColumn<QByteArray>("latest");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("update announced") << 200 << QByteArray("1") << QByteArray("1.3.0") << QStringList{"update:1.3.0"};
        // An announcement without a version still raises the signal, with an empty string.
        QTest::newRow("update without version") << 200 << QByteArray("1") << QByteArray() << QStringList{"update:"};
        // Just the exact value "1" counts. This row and the next rule out a reading as a truth
        // value or as a number, either of which would accept them.
        QTest::newRow("'true' is no announcement") << 200 << QByteArray("true") << QByteArray("1.3.0") << QStringList{};
        QTest::newRow("'01' is no announcement") << 200 << QByteArray("01") << QByteArray("1.3.0") << QStringList{};
        QTest::newRow("401 alone") << 401 << QByteArray() << QByteArray() << QStringList{"unauthorized"};
        QTest::newRow("401 with update: update first")
            << 401 << QByteArray("1") << QByteArray("2.0.0") << QStringList{"update:2.0.0", "unauthorized"};
        QTest::newRow("plain 500") << 500 << QByteArray() << QByteArray() << QStringList{};
    }

    void responseSignals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, update);
        QFETCH(QByteArray, latest);
        QFETCH(QStringList, expected);

        // Declared first and so destroyed last: the handlers stay valid until the service and the
        // backend are gone.
        SignalLog log;
        StandInBackend backend;
        auto reply = StandInBackend::Reply::json({{"detail", "x"}}, status);
        // The two header names are written in different case here, and both in lower case in the
        // late-answer test, so the lookup has to ignore case.
        if (!update.isEmpty())
            reply = reply.withHeader("x-app-update", update);
        if (!latest.isEmpty())
            reply = reply.withHeader("X-App-Latest-Version", latest);
        backend.on("GET", "/api/v1/user/api-keys", reply);
        ApiService api(backend.baseUrl().toString());

        const HttpResponse answer = TestAwait::await(
            api.send("GET", "/api/v1/user/api-keys", ApiService::Headers::standard, std::nullopt, 30s));
        QCOMPARE(answer.status, status);
        // The signals are deferred past the step that received the answer.
        QTest::qWait(50);
        // Rows that expect no signal rely on the fixed wait above. A comparison that polls would
        // succeed at once on the empty list, before a wrong signal had time to arrive.
        QCOMPARE(log.events, expected);
    }

    // A time-out ends the caller's wait but not the request. The caller gives up after 60 ms, the
    // backend answers after 400 ms, and that unread answer still has to raise both signals.
    void lateAnswerAfterTimeOutStillSignals()
    {
        SignalLog log;
        StandInBackend backend;
        backend.on("POST", "/api/v1/chart/calculate",
                   StandInBackend::Reply::json({{"detail", "expired"}}, 401)
                       .withHeader("x-app-update", "1")
                       .withHeader("x-app-latest-version", "1.3.0")
                       .withDelay(400));
        ApiService api(backend.baseUrl().toString());
        api.client().setTimeoutFactor(0.002); // 30 s become 60 ms

        bool timedOut = false;
        try {
            TestAwait::await(api.send("POST", "/api/v1/chart/calculate", ApiService::Headers::standard,
                                    Json::object(), 30s));
        } catch (const HttpTimeoutError &) {
            timedOut = true;
        }
        QVERIFY(timedOut);
        // The caller has its time-out, but the answer is not due yet, so nothing may have been
        // reported.
        QVERIFY(log.events.isEmpty());
        // The extra parentheses keep the comma inside the braces from splitting the macro
        // argument.
        QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"update:1.3.0", "unauthorized"}), 3000);
    }

    // A stuck service: every 排盘 hangs. The network layer keeps a handful of connections to
    // one host; requests given up after their grace free theirs, so a call to a route that
    // still works answers instead of queueing behind the hung ones.
    void abandonedRequestsFreeTheirConnections()
    {
        StandInBackend backend;
        // The delay is 600,000 ms, ten minutes, so within this test the route never answers.
        backend.on("POST", "/api/v1/chart/calculate", StandInBackend::Reply::json(Json::object()).withDelay(600'000));
        backend.on("POST", "/api/v1/timezone/resolve", StandInBackend::Reply::json({{"tz", 8}}));
        ApiService api(backend.baseUrl().toString());
        api.client().setTimeoutFactor(0.002); // 10 s become 20 ms
        // How long a timed-out request may linger before it is dropped. Until then it still
        // occupies its connection.
        api.client().setAbandonGrace(100ms);

        int timedOut = 0;
        std::vector<QCoro::Task<HttpResponse>> stuck;
        // QCoro tasks start when they are created, so the seven requests are under way together
        // before the first is awaited. The test proves something only while seven is more than the
        // connections kept to one host; otherwise a spare one would serve the last call.
        for (int n = 0; n < 7; ++n)
            stuck.push_back(api.send("POST", "/api/v1/chart/calculate", ApiService::Headers::standard,
                                     Json::object(), 10s));
        for (auto &call : stuck) {
            // Caught inside the loop, so that one time-out does not keep the remaining tasks from
            // being awaited and counted.
            try {
                TestAwait::await(std::move(call));
            } catch (const HttpTimeoutError &) {
                ++timedOut;
            }
        }
        QCOMPARE(timedOut, 7);

        // Its own time-out (10 s here) is far beyond the grace, and far within what a hung
        // connection would hold it.
        HttpResponse answer;
        try {
            // 5000 s times 0.002 gives the 10 s named above. With the 10 s used for the stuck
            // calls this one would have just 20 ms, less than the grace, and would time out while
            // still queued.
            answer = TestAwait::await(api.send("POST", "/api/v1/timezone/resolve",
                                               ApiService::Headers::standard, Json::object(), 5000s));
        } catch (const HttpTimeoutError &) {
            QFAIL("the call queued behind the hung requests until its time ran out");
        }
        QCOMPARE(answer.status, 200);
    }

    // Nobody resumes a coroutine whose request went with its client, so before they ended with
    // the client its frame, and all it held, stayed for the life of the process.
    void pendingCallsEndWithTheirClient()
    {
        StandInBackend backend;
        bool released = false;
        // Holding the reply back keeps both coroutines suspended in their request until the test
        // chooses to end the client.
        backend.on("GET", "/api/v1/app/version",
                   StandInBackend::Reply::json(Json::object()).withHeldUntil([&released] { return released; }));
        // Held by pointer, so that the service can be destroyed in mid-test while the backend and
        // the two results live on.
        auto api = std::make_unique<ApiService>(backend.baseUrl().toString());
        // No value means that the coroutine never got past its wait.
        std::optional<int> awaited;
        std::optional<int> detached;
        QCoro::Task<void> call = callAndKeep(*api, &awaited);
        Async::runDetached(callAndKeep(*api, &detached));
        // Both requests must have arrived before the client is destroyed; otherwise the test could
        // miss the case of a call that is truly waiting.
        QTRY_COMPARE(backend.requests().size(), 2);
        QCOMPARE(HeldInFrame::alive, 2);

        // The task nobody awaits ends without a word, as a screen closed meanwhile must.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        api.reset();
        // No event loop runs between the reset and this check, so both frames have to unwind
        // within the destruction of the service. The locals go even though the task object in call
        // still exists.
        QCOMPARE(HeldInFrame::alive, 0);
        QVERIFY(call.isReady());
        bool cancelled = false;
        // The awaited task keeps its exception until someone asks for it, and then reports
        // Async::Cancelled, not a network error.
        try {
            TestAwait::await(std::move(call));
        } catch (const Async::Cancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // Lets the backend send its replies after the client has gone. Neither result may be
        // written then.
        released = true;
        QTest::qWait(50);
        QCOMPARE(awaited, std::nullopt);
        QCOMPARE(detached, std::nullopt);
    }

    // Runs a time-out and a refused connection through chartCall. Both must come out as an
    // ApiException of kind network with status 0, since no HTTP status was ever received.
    void chartFailureMapping()
    {
        SilentListener silent;
        ApiService slow(silent.baseUrl().toString());
        slow.client().setTimeoutFactor(0.002);
        try {
            TestAwait::await(chartCall(slow, "/api/v1/chart/calculate"));
            QFAIL("a time-out must fail");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 0);
            QCOMPARE(e.message(), QStringLiteral("请求超时"));
            QCOMPARE(e.kind(), ApiErrorKind::network);
            // The user sees the general network text, not the internal message checked above.
            QCOMPARE(e.userMessage(), QStringLiteral("网络连接失败，请检查网络后重试"));
        }

        ApiService refused(StandInBackend::refusedUrl().toString());
        try {
            TestAwait::await(chartCall(refused, "/api/v1/chart/calculate"));
            QFAIL("a refused connection must fail");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), 0);
            QCOMPARE(e.kind(), ApiErrorKind::network);
            // The wording of a refusal is left open; it just has to be there.
            QVERIFY(!e.message().isEmpty());
        }
    }

    // The same two failures without the chart mapping: they reach the caller as the transport's
    // own exception types. Here 10 s times 0.002 gives a wait of 20 ms.
    void otherCallsGetThePlatformErrors()
    {
        SilentListener silent;
        ApiService slow(silent.baseUrl().toString());
        slow.client().setTimeoutFactor(0.002);
        QVERIFY_THROWS_EXCEPTION(HttpTimeoutError, TestAwait::await(slow.send(
            "GET", "/api/v1/shensha/meanings", ApiService::Headers::standard, std::nullopt, 10s)));

        ApiService refused(StandInBackend::refusedUrl().toString());
        QVERIFY_THROWS_EXCEPTION(HttpClientError, TestAwait::await(refused.send(
            "GET", "/api/v1/shensha/meanings", ApiService::Headers::standard, std::nullopt, 10s)));
    }

    void statusesReachTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("204") << 204;
        QTest::newRow("302 is not followed") << 302;
    }

    void statusesReachTheCaller()
    {
        QFETCH(int, status);
        StandInBackend backend;
        backend.on("GET", "/api/v1/app/version",
                   status == 204 ? StandInBackend::Reply::empty(204)
                                 : StandInBackend::Reply::redirect("/elsewhere", status));
        ApiService api(backend.baseUrl().toString());
        const HttpResponse answer = TestAwait::await(
            api.send("GET", "/api/v1/app/version", ApiService::Headers::none, std::nullopt, 10s));
        QCOMPARE(answer.status, status);
        // Following the redirect to /elsewhere would have produced a second request.
        QCOMPARE(backend.requests().size(), 1);
        const ApiException error = ApiException::fromResponse(answer);
        // Neither 204 nor 302 is a client or a server error, so neither kind applies.
        QCOMPARE(error.kind(), ApiErrorKind::unknown);
    }

    // The rows pin three rules. The status picks the kind: 4xx gives param, 5xx server, the rest
    // unknown. The message is the detail if one can be used, otherwise the whole body. The user
    // message adds a prefix to that text, or replaces it with a fixed sentence.
    void fromResponse_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("userMessage");

        const QByteArray json = "application/json";
        // The first entry has no msg, so the search moves on to the second.
        QTest::newRow("422 detail list")
            << 422 << QByteArray(R"({"detail":[{"loc":["body"]},{"msg":"日期格式错误","type":"value_error"}]})")
            << json << int(ApiErrorKind::param) << "日期格式错误" << "计算失败：日期格式错误";
        QTest::newRow("detail list without msg")
            << 422 << QByteArray(R"({"detail":[{"loc":["body"]},"x"]})") << json << int(ApiErrorKind::param)
            << R"({"detail":[{"loc":["body"]},"x"]})" << "计算失败：{\"detail\":[{\"loc\":[\"body\"]},\"x\"]}";
        QTest::newRow("msg that is not text gives the body")
            << 422 << QByteArray(R"({"detail":[{"msg":5}]})") << json << int(ApiErrorKind::param)
            << R"({"detail":[{"msg":5}]})" << "计算失败：{\"detail\":[{\"msg\":5}]}";
        QTest::newRow("null msg is skipped")
            << 400 << QByteArray(R"({"detail":[{"msg":null},{"msg":"第二"}]})") << json
            << int(ApiErrorKind::param) << "第二" << "计算失败：第二";
        // The message keeps its outer blanks; they are trimmed only for the user message.
        QTest::newRow("detail text") << 400 << QByteArray(R"({"detail":"  经度超出范围 "})") << json
                                     << int(ApiErrorKind::param) << "  经度超出范围 " << "计算失败：经度超出范围";
        QTest::newRow("detail number") << 409 << QByteArray(R"({"detail":42})") << json
                                       << int(ApiErrorKind::param) << "42" << "计算失败：42";
        QTest::newRow("detail null gives the body") << 400 << QByteArray(R"({"detail":null})") << json
                                                    << int(ApiErrorKind::param) << R"({"detail":null})"
                                                    << "计算失败：{\"detail\":null}";
        // A text with a line break is not shown to the user; the fixed sentence for the kind takes
        // its place.
        QTest::newRow("400 multi-line text body")
            << 400 << QByteArray("Bad Request\nline two") << QByteArray("text/plain")
            << int(ApiErrorKind::param) << "Bad Request\nline two" << "出生时间或地点有误，请检查后重试";
        // For server errors the user text is fixed, whatever the body says.
        QTest::newRow("503 html") << 503 << QByteArray("<html><body>down</body></html>")
                                  << QByteArray("text/html") << int(ApiErrorKind::server)
                                  << "<html><body>down</body></html>" << "服务暂时不可用，请稍后再试";
        QTest::newRow("204 empty") << 204 << QByteArray() << QByteArray() << int(ApiErrorKind::unknown)
                                   << "" << "计算失败，请稍后重试";
        // Of the unknown kind too, a short one-line text is shown after the prefix; the empty body
        // of the 204 row falls back to a general sentence.
        QTest::newRow("301 text") << 301 << QByteArray("moved") << QByteArray("text/plain")
                                  << int(ApiErrorKind::unknown) << "moved" << "计算失败：moved";
        QTest::newRow("latin-1 body") << 500 << QByteArray("caf\xe9") << QByteArray("text/plain")
                                      << int(ApiErrorKind::server) << "café" << "服务暂时不可用，请稍后再试";
    }

    void fromResponse()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, userMessage);

        const ApiException error = ApiException::fromResponse(response(status, body, contentType));
        QCOMPARE(error.statusCode(), status);
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.userMessage(), userMessage);
    }

    void userMessageLengthLimit()
    {
        // The limit counts characters, not bytes: these 120 take 360 bytes in UTF-8 and are still
        // accepted, while one more brings the fixed sentence.
        const QString exactly120(120, QChar(u'错'));
        QCOMPARE(ApiException(422, exactly120, ApiErrorKind::param).userMessage(),
                 QStringLiteral("计算失败：") + exactly120);
        QCOMPARE(ApiException(422, exactly120 + "x", ApiErrorKind::param).userMessage(),
                 QStringLiteral("出生时间或地点有误，请检查后重试"));
        // Blanks are trimmed before counting: the raw text has 124 characters, the trimmed one
        // 120.
        QCOMPARE(ApiException(422, "  " + exactly120 + "  ", ApiErrorKind::param).userMessage(),
                 QStringLiteral("计算失败：") + exactly120);
        QCOMPARE(ApiException(0, "请求超时", ApiErrorKind::network).userMessage(),
                 QStringLiteral("网络连接失败，请检查网络后重试"));
    }

    void bodyDecoding_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");

        QTest::newRow("json defaults to utf-8") << QByteArray("{\"a\":\"命宫\"}") << QByteArray("application/json") << "{\"a\":\"命宫\"}";
        QTest::newRow("named charset") << QByteArray("命宫") << QByteArray("text/plain; charset=UTF-8") << "命宫";
        QTest::newRow("quoted charset") << QByteArray("\xe9") << QByteArray("text/plain; charset=\"iso-8859-1\"") << "é";
        // These three bytes are one Chinese character in UTF-8. Without a charset they must become
        // three Latin-1 characters instead.
        QTest::newRow("other types are latin-1") << QByteArray("\xe5\x91\xbd") << QByteArray("text/html") << QString::fromLatin1("\xe5\x91\xbd");
        QTest::newRow("no content type is latin-1") << QByteArray("\xe9") << QByteArray() << "é";
    }

    void bodyDecoding()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(decodeBody(body, contentType), text);
    }

    void invalidBytesFailTheRead()
    {
        // 0xff cannot occur in UTF-8. The read fails instead of putting in replacement characters.
        QVERIFY_THROWS_EXCEPTION(TextDecodingError, decodeBody("{\"a\":\"\xff\xfe\"}", "application/json"));
        // 0xc3 opens a two-byte sequence that is cut off here, so truncated text fails as well.
        QVERIFY_THROWS_EXCEPTION(TextDecodingError, decodeBody("\xc3", "text/plain; charset=utf-8"));
        // Building the error needs the decoded body, so an undecodable one surfaces as
        // TextDecodingError even though the status was 500.
        QVERIFY_THROWS_EXCEPTION(TextDecodingError,
                                 ApiException::fromResponse(response(500, "\xff", "application/json")));
    }
};

QIONGSHU_TEST(ApiTransportTest);

#include "api_transport_test.moc"
