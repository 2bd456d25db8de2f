#include "build_config.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"

#include "backend/account_call_table.h"
#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace AccountCallTable;

// How a call ended, and when.
struct Outcome
{
    bool done = false;
    bool succeeded = false;
    bool timedOut = false;
    qint64 elapsedMs = 0;
};

QCoro::Task<void> runTimed(Call call, ApiService &api, Outcome &outcome)
{
    QElapsedTimer timer;
    timer.start();
    try {
        co_await call(api);
        outcome.succeeded = true;
    } catch (const HttpTimeoutError &) {
        outcome.timedOut = true;
    } catch (...) {
    }
    outcome.elapsedMs = timer.elapsed();
    outcome.done = true;
}

// "ok", "api:<kind>" or "other": how a call ended, for the tables below.
QString outcomeOf(const Call &call, ApiService &api)
{
    try {
        TestAwait::await(call(api));
        return QStringLiteral("ok");
    } catch (const ApiException &e) {
        return QStringLiteral("api:%1").arg(int(e.kind()));
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace

class AccountCallsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestsAndResults_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(callCases().size()); ++i)
            QTest::newRow(callCases()[std::size_t(i)].name) << i;
    }

    void requestsAndResults()
    {
        QFETCH(int, index);
        const CallCase &c = callCases()[std::size_t(index)];

        StandInBackend backend;
        backend.on(c.method, c.path, StandInBackend::Reply::json(c.answer));
        ApiService api(backend.baseUrl().toString());
        api.setToken(QStringLiteral("tok-1"));

        Json result;
        try {
            result = TestAwait::await(c.call(api));
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QCOMPARE(backend.requests().size(), 1);
        const auto request = backend.last();
        QCOMPARE(request.method, c.method);
        QCOMPARE(QString::fromUtf8(request.rawPath), c.path);
        QCOMPARE(request.rawQuery, c.rawQuery);
        QCOMPARE(request.body, c.body.isNull() ? QByteArray() : c.body);
        QCOMPARE(request.header("X-App-Version"), QByteArray(BuildConfig::clientVersion));
        if (c.standardHeaders) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
            QCOMPARE(request.header("X-API-Key"), QByteArray(BuildConfig::apiKey));
        } else {
            QVERIFY(!request.hasHeader("Content-Type"));
            QVERIFY(!request.hasHeader("Authorization"));
            QVERIFY(!request.hasHeader("X-API-Key"));
        }
        QCOMPARE(JsonText::encode(result), c.result);
    }

    // Every call at once, each on its own client whose time-outs are scaled so that the
    // expected one ends at 600 ms, before the stand-in answers at 1 s: the call must end by
    // its time-out, and not before 85 % of it. A time-out twice as long lets the answer in
    // first, one half as long ends too early. Slowness (load, valgrind) only makes answers
    // later, and a wait that falls due first is still handled first, so no check depends on
    // the machine's speed. A call without a time-out waits for the answer.
    void timeOuts()
    {
        constexpr int delayMs = 1000;
        constexpr double expectedMs = 600;
        StandInBackend backend;
        for (const CallCase &c : callCases())
            backend.on(c.method, c.path, StandInBackend::Reply::json(c.answer).withDelay(delayMs));

        std::vector<std::unique_ptr<ApiService>> clients;
        std::vector<Outcome> outcomes(callCases().size());
        for (std::size_t i = 0; i < callCases().size(); ++i) {
            const CallCase &c = callCases()[i];
            clients.push_back(std::make_unique<ApiService>(backend.baseUrl().toString()));
            // A call that must not time out gets a factor that would turn even 10 s into 3 ms.
            const double factor = c.timeoutSeconds ? expectedMs / 1000.0 / c.timeoutSeconds : 0.0003;
            clients.back()->client().setTimeoutFactor(factor);
            runTimed(c.call, *clients.back(), outcomes[i]);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(outcomes.begin(), outcomes.end(),
                                             [](const Outcome &o) { return o.done; }),
                                 60000);
        for (std::size_t i = 0; i < callCases().size(); ++i) {
            const CallCase &c = callCases()[i];
            const Outcome &o = outcomes[i];
            const QByteArray what = QByteArray(c.name) + " took " + QByteArray::number(o.elapsedMs) + " ms";
            if (c.timeoutSeconds)
                QVERIFY2(o.timedOut && o.elapsedMs >= expectedMs * 0.85, what.constData());
            else
                QVERIFY2(o.succeeded && o.elapsedMs >= delayMs * 0.9, what.constData());
        }
    }

    void statusesAndShapes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        const QString param = QStringLiteral("api:%1").arg(int(ApiErrorKind::param));
        const QString server = QStringLiteral("api:%1").arg(int(ApiErrorKind::server));
        const QString unknown = QStringLiteral("api:%1").arg(int(ApiErrorKind::unknown));

        // Account calls take any 2xx; an empty body is an empty object, any other must be JSON.
        QTest::newRow("account 204 empty") << "removeAvatar" << 204 << QByteArray() << "ok";
        QTest::newRow("account 200 not JSON") << "removeAvatar" << 200 << QByteArray("done") << "other";
        QTest::newRow("account 201") << "listSessions" << 201 << QByteArray(R"({"records":[]})") << "ok";
        QTest::newRow("account 404") << "removeAvatar" << 404 << QByteArray(R"({"detail":"无头像"})") << param;
        QTest::newRow("account list where an object belongs")
            << "listSessions" << 200 << QByteArray("[]") << "other";
        // The direct calls take 200 alone.
        QTest::newRow("direct 201") << "uploadArchives" << 201 << QByteArray(R"({"ok":true})") << unknown;
        QTest::newRow("direct 204 of a call that reads nothing") << "adminDeleteUser" << 204 << QByteArray() << unknown;
        QTest::newRow("direct 200 of a call that reads nothing, not JSON")
            << "adminDeleteUser" << 200 << QByteArray("whatever") << "ok";
        QTest::newRow("direct 500") << "downloadArchives" << 500 << QByteArray("<html>") << server;
        QTest::newRow("no cases list") << "downloadArchives" << 200 << QByteArray(R"({"total":0})") << "other";
        QTest::newRow("a case that is no object") << "downloadArchives" << 200 << QByteArray(R"({"cases":[1]})")
                                                 << "other";
        QTest::newRow("keys null") << "listApiKeys" << 200 << QByteArray(R"({"keys":null})") << "other";
    }

    void statusesAndShapes()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        const auto found = std::find_if(callCases().begin(), callCases().end(),
                                        [&](const CallCase &c) { return route == QLatin1String(c.name); });
        QVERIFY(found != callCases().end());
        StandInBackend backend;
        backend.on(found->method, found->path,
                   body.isEmpty() ? StandInBackend::Reply::empty(status)
                                  : StandInBackend::Reply::text(body, "application/json", status));
        ApiService api(backend.baseUrl().toString());
        QCOMPARE(outcomeOf(found->call, api), expected);
    }
};

QIONGSHU_TEST(AccountCallsTest);

#include "account_calls_test.moc"
