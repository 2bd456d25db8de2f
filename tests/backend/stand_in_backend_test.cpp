/*
 * Drives a local HTTP server with a real QNetworkAccessManager and checks both what the server
 * records of a request and what it sends back. A typical test registers routes with on(), sends
 * requests, waits for them with finishes(), then compares the replies or the recorded requests.
 * Server and client are rebuilt around each test function and data row. The last two tests leave
 * that server aside and cover peers that accept without answering or refuse the connection.
 */
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Reply = StandInBackend::Reply;
// Qt Test carries column values in QVariant, so Reply must be a known metatype before addColumn
// and QFETCH can use it. The macro specializes a Qt template and therefore has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(StandInBackend::Reply)

namespace {

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // With the manual policy a 302 reaches the test as the answer itself. If Qt followed it, the
    // redirect row would see the target's status and lose the Location header.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Runs the event loop until the reply is done or the timeout passes. The isFinished() check has to
// come first: a reply that is already done emits no second signal, so waiting for one would use up
// the whole timeout. A timeout is returned as false, which is why callers wrap the call in
// QVERIFY.
bool finishes(QNetworkReply *reply, int timeoutMs = 5000)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    return reply->isFinished() || finished.wait(timeoutMs);
}

// Gives 0 when the reply carries no HTTP status, as after a failed connection.
int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Compares names byte for byte, unlike the case-blind header() lookup, so a changed spelling
// counts as missing. The position lets a test check the order too; -1 means not found.
qsizetype indexOfName(const StandInBackend::HeaderList &headers, const QByteArray &exactName)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (headers[i].first == exactName)
            return i;
    }
    return -1;
}

} // namespace

class StandInBackendTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so request counts start at
    // zero and routes do not carry over. If the check fails, Qt Test skips the test function.
    void init()
    {
        backend = std::make_unique<StandInBackend>();
        network = std::make_unique<QNetworkAccessManager>();
        QVERIFY(backend->isListening());
    }

    void cleanup()
    {
        // The replies are children of the manager, so this also deletes those the tests leave
        // behind. It goes before the server so that no client connection outlives its peer.
        network.reset();
        backend.reset();
    }

    void recordsRequestAsSent_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("rawPath");
        QTest::addColumn<QString>("rawQuery");

        // The target is percent-encoded UTF-8: %E5%BC%A0 is 张, so path holds the character while
        // rawPath keeps the escapes. In the query, %2B must stay encoded, since a bare plus can
        // also be read as a space.
        QTest::newRow("GET keeps the query encoded")
            << QByteArray("GET")
            << QStringLiteral("/api/v1/charts/%E5%BC%A0?email=a%2Bb%40c.com&name=%E6%9D%8E")
            << QByteArray() << QStringLiteral("/api/v1/charts/张")
            << QByteArray("/api/v1/charts/%E5%BC%A0")
            << QStringLiteral("email=a%2Bb%40c.com&name=%E6%9D%8E");
        // The explicit length of 10 counts two bytes that are invalid in UTF-8, a NUL and seven
        // characters of JSON. Without it the literal would end at the NUL and leave two bytes.
        QTest::newRow("POST keeps the body's raw bytes")
            << QByteArray("POST") << QStringLiteral("/api/v1/auth/login")
            << QByteArray("\xff\xfe\0{\"a\":1}", 10) << QStringLiteral("/api/v1/auth/login")
            << QByteArray("/api/v1/auth/login") << QString();
    }

    // No route is registered, so the answer is the 404 of the "no route" row below. The request is
    // recorded all the same, and that record is what gets compared.
    void recordsRequestAsSent()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QByteArray, rawPath);
        QFETCH(QString, rawQuery);

        QNetworkRequest request = requestFor(backend->url(target));
        request.setRawHeader("X-API-Key", "key-1");
        request.setRawHeader("X-Client-Trace", "trace-2");
        request.setRawHeader("Content-Type", "application/octet-stream");
        QNetworkReply *reply = method == "GET" ? network->get(request)
                                               : network->post(request, body);
        QVERIFY(finishes(reply));

        QCOMPARE(backend->requests().size(), 1);
        const auto recorded = backend->last();
        QCOMPARE(recorded.method, method);
        QCOMPARE(recorded.path, path);
        QCOMPARE(recorded.rawPath, rawPath);
        QCOMPARE(recorded.rawQuery, rawQuery);
        QCOMPARE(recorded.body, body);
        if (!rawQuery.isEmpty())
            QCOMPARE(recorded.query().queryItemValue("email", QUrl::FullyDecoded),
                     QStringLiteral("a+b@c.com"));

        // Names keep the client's spelling and order; lookups ignore case.
        const qsizetype key = indexOfName(recorded.headers, "X-API-Key");
        const qsizetype trace = indexOfName(recorded.headers, "X-Client-Trace");
        QVERIFY(key >= 0);
        // Since key is at least 0 here, this also proves that the trace header was found: a
        // missing one would give -1.
        QVERIFY(trace > key);
        QCOMPARE(recorded.header("x-api-key"), QByteArray("key-1"));
        QVERIFY(recorded.hasHeader("X-CLIENT-TRACE"));
        QVERIFY(!recorded.hasHeader("Authorization"));
        // A missing header reads as an empty value, so hasHeader() is what tells missing from
        // empty.
        QVERIFY(recorded.header("Authorization").isEmpty());
        if (method == "POST")
            QCOMPARE(recorded.header("Content-Length"), QByteArray::number(body.size()));
    }

    // An empty headerName means that the row checks no header. The reply column counts only where
    // routed is true.
    void answersAsRouted_data()
    {
        QTest::addColumn<bool>("routed");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<QByteArray>("body");

        // The ordered type keeps b before a, where plain nlohmann::json would sort the keys. 120.0
        // and 120 must also stay different in the text, so the row would expose a reparse that
        // normalizes either.
        const nlohmann::ordered_json chart = {{"b", 120.0}, {"a", 120}};
        QTest::newRow("JSON keeps its text") << true << Reply::json(chart) << 200
                                             << QByteArray("Content-Type")
                                             << QByteArray("application/json")
                                             << QByteArray(R"({"b":120.0,"a":120})");
        QTest::newRow("extra header") << true << Reply::json({{"id", 7}}, 201).withHeader("X-Request-Id", "r-9")
                                      << 201 << QByteArray("X-Request-Id") << QByteArray("r-9")
                                      << QByteArray(R"({"id":7})");
        QTest::newRow("422") << true << Reply::json({{"detail", "bad"}}, 422) << 422
                             << QByteArray("Content-Type") << QByteArray("application/json")
                             << QByteArray(R"({"detail":"bad"})");
        QTest::newRow("500 as plain text")
            << true << Reply::text("oops", "text/plain", 500) << 500 << QByteArray("Content-Type")
            << QByteArray("text/plain") << QByteArray("oops");
        QTest::newRow("503 with Retry-After")
            << true << Reply::empty(503).withHeader("Retry-After", "3") << 503
            << QByteArray("Retry-After") << QByteArray("3") << QByteArray();
        // 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF does not occur in
        // UTF-8. The body must therefore travel as bytes, without passing through a string type.
        QTest::newRow("bytes that are not UTF-8")
            << true << Reply::text(QByteArray("\xc3\x28\xff", 3), "application/json") << 200
            << QByteArray("Content-Type") << QByteArray("application/json")
            << QByteArray("\xc3\x28\xff", 3);
        // A body after 204 would be read as the start of the next answer: it is never sent.
        QTest::newRow("204 drops any body") << true << Reply::json({{"x", 1}}, 204) << 204
                                            << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("302 is not followed")
            << true << Reply::redirect("/api/v1/elsewhere") << 302 << QByteArray("Location")
            << QByteArray("/api/v1/elsewhere") << QByteArray();
        QTest::newRow("no route") << false << Reply() << 404 << QByteArray("Content-Type")
                                  << QByteArray("application/json")
                                  << QByteArray(R"({"detail":"no route"})");
    }

    void answersAsRouted()
    {
        QFETCH(bool, routed);
        QFETCH(Reply, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QFETCH(QByteArray, body);

        if (routed)
            backend->on("GET", "/api/v1/thing", reply);

        // Twice on one kept-alive connection: a wrong length or a stray body would garble
        // the second answer.
        for (int round = 0; round < 2; ++round) {
            QNetworkReply *answer = network->get(requestFor(backend->url("/api/v1/thing")));
            QVERIFY(finishes(answer));
            QCOMPARE(statusOf(answer), status);
            if (!headerName.isEmpty())
                QCOMPARE(answer->rawHeader(headerName), headerValue);
            QCOMPARE(answer->readAll(), body);
        }
        QCOMPARE(backend->requests().size(), 2);
        // Equal ids prove that the connection was reused. On a fresh connection, leftovers of the
        // first answer could not disturb the second, and the loop would show nothing.
        QCOMPARE(backend->requests()[0].connectionId, backend->requests()[1].connectionId);
    }

    // A route can also be a function that builds its answer from the recorded request: body n=3
    // and query q=x become {"got":3,"q":"x"}. A handler that throws must turn into a 500, without
    // harming the other request under way.
    void handlerSeesEachRequest()
    {
        backend->on("POST", "/api/v1/echo", [](const StandInBackend::RecordedRequest &request) {
            const auto sent = request.json();
            return Reply::json({{"got", sent.at("n")},
                                {"q", request.query().queryItemValue("q").toStdString()}});
        });
        backend->on("POST", "/api/v1/broken", [](const StandInBackend::RecordedRequest &request) {
            return Reply::json(request.json()); // the body is not JSON: the handler throws
        });

        QNetworkRequest request = requestFor(backend->url("/api/v1/echo?q=x"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *echo = network->post(request, R"({"n":3})");
        QNetworkRequest brokenRequest = requestFor(backend->url("/api/v1/broken"));
        brokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        QNetworkReply *broken = network->post(brokenRequest, "not json");
        QVERIFY(finishes(echo));
        QVERIFY(finishes(broken));
        QCOMPARE(echo->readAll(), QByteArray(R"({"got":3,"q":"x"})"));
        QCOMPARE(statusOf(broken), 500);
    }

    void delayedReplyComesLateWithoutHoldingUpOthers()
    {
        constexpr int delayMs = 250;
        backend->on("GET", "/api/v1/slow", Reply::json({{"slow", true}}).withDelay(delayMs));
        backend->on("GET", "/api/v1/fast", Reply::json({{"fast", true}}));

        QElapsedTimer clock;
        // Started before the request goes out, so the measured time includes the whole delay and
        // cannot fall short of it.
        clock.start();
        QNetworkReply *slow = network->get(requestFor(backend->url("/api/v1/slow")));
        // The slow request must have arrived before the fast one is sent. Otherwise the fast one
        // might be served first and the test would show nothing about holding up.
        QVERIFY(backend->waitForRequests(1));
        QNetworkReply *fast = network->get(requestFor(backend->url("/api/v1/fast")));
        QVERIFY(finishes(fast));
        QVERIFY(!slow->isFinished());

        QVERIFY(finishes(slow));
        QVERIFY(clock.elapsed() >= delayMs);
        QCOMPARE(statusOf(slow), 200);
        QCOMPARE(slow->readAll(), QByteArray(R"({"slow":true})"));
    }

    void silentListenerNeverAnswers()
    {
        SilentListener silent;
        QVERIFY(silent.isListening());
        QNetworkReply *reply = network->get(requestFor(silent.url("/api/v1/me")));
        // Makes sure the connection exists, so that the silence checked below comes from the peer
        // and not from a connection still being set up.
        QVERIFY(silent.waitForConnections(1));
        // qWait keeps the event loop running, so an answer would be noticed; a plain sleep would
        // hide it.
        QTest::qWait(300);
        QVERIFY(!reply->isFinished());
        QCOMPARE(silent.connectionCount(), 1);
        // abort() finishes the reply at once, so the error can be read without waiting.
        reply->abort();
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }

    // The error must be a refusal, which arrives promptly, and not a timeout or a cancelled
    // request.
    void refusedUrlRefuses()
    {
        QUrl url = StandInBackend::refusedUrl();
        url.setPath("/api/v1/me");
        QNetworkReply *reply = network->get(requestFor(url));
        QVERIFY(finishes(reply));
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
    }

private:
    // Declared before the client, so implicit destruction also takes the client down first, as
    // cleanup() does.
    std::unique_ptr<StandInBackend> backend;
    std::unique_ptr<QNetworkAccessManager> network;
};

QIONGSHU_TEST(StandInBackendTest);

#include "stand_in_backend_test.moc"
