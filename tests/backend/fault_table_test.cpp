#include "account/auth_provider.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"

#include "backend/account_call_table.h"
#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/backend_faults.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

// Every backend call against every way the backend can let it down. Each row runs one call
// into one fault and checks how it ends: the failure the caller is meant to see (or none where
// the call swallows failures), never a hang, and the 401 signal exactly for a 401.

using Reply = StandInBackend::Reply;
using namespace BackendFaults;

namespace {

// How a backend call ended, as one comparable text.
QCoro::Task<QString> endingOf(AccountCallTable::Call call, ApiService &api)
{
    try {
        const Json value = co_await call(api);
        co_return value.is_null() || value.empty() ? QStringLiteral("nothing") : QStringLiteral("value");
    } catch (const ApiException &error) {
        static const char *const kinds[] = {"network", "param", "server", "unknown"};
        co_return QStringLiteral("ApiException %1: %2").arg(QLatin1String(kinds[int(error.kind())]),
                                                             error.userMessage());
    } catch (const HttpTimeoutError &) {
        co_return QStringLiteral("time-out");
    } catch (const HttpClientError &) {
        co_return QStringLiteral("transport");
    } catch (...) {
        co_return QStringLiteral("malformed");
    }
}

// What a call does with each kind of answer.
enum class Reads {
    chart,          // failures mapped: time-outs and transport failures become network ones
    emptyOnStatus,  // reference loads: a refused status gives an empty value
    swallows,       // gives none on every failure
    object,         // a JSON object (or a list under a key) is required
    nothing,        // the body is not read at all
    anyJson,        // the body is not used, but a non-empty one must be JSON
};

struct BackendCall
{
    const char *name;
    AccountCallTable::Call call;
    QByteArray method;
    QString path;
    bool timed;
    bool expectsList;
    Reads reads;
};

QCoro::Task<Json> chartValue(ApiService &api)
{
    const ChartResponse response = co_await api.calculateChart(ChartFixtures::chartRequest());
    co_return Json(response.data && response.data->is_object() ? "value" : "");
}

QCoro::Task<Json> liunianValue(ApiService &api)
{
    const LiunianResponse response = co_await api.calculateLiunian(ChartFixtures::liunianRequest());
    co_return Json(response.data && response.data->is_object() ? "value" : "");
}

QCoro::Task<Json> optionalValue(QCoro::Task<std::optional<Json>> task)
{
    const std::optional<Json> value = co_await std::move(task);
    co_return value ? *value : Json();
}

QCoro::Task<Json> textValue(QCoro::Task<QString> task)
{
    const QString value = co_await std::move(task);
    co_return Json(value.toStdString());
}

const std::vector<BackendCall> &backendCalls()
{
    static const std::vector<BackendCall> list = [] {
        std::vector<BackendCall> calls = {
            {"calculateChart", chartValue, "POST", "/api/v1/chart/calculate", true, false, Reads::chart},
            {"calculateLiunian", liunianValue, "POST", "/api/v1/chart/liunian", true, false, Reads::chart},
            {"getShenshaMeanings", [](ApiService &api) { return api.getShenshaMeanings(); },
             "GET", "/api/v1/shensha/meanings", true, false, Reads::emptyOnStatus},
            {"getCities3Level", [](ApiService &api) { return api.getCities3Level(); },
             "GET", "/api/v1/cities_3level", true, true, Reads::emptyOnStatus},
            {"searchPlaces", [](ApiService &api) { return api.searchPlaces("天河", 20, "cn"); },
             "POST", "/api/v1/places/search", true, false, Reads::object},
            {"geocodeLocation",
             [](ApiService &api) { return optionalValue(api.geocodeLocation("广州市天河区")); },
             "POST", "/api/v1/geocode", true, false, Reads::object},
            {"resolveTimezone",
             [](ApiService &api) {
                 return optionalValue(api.resolveTimezone("1990-06-15", "08:30", 39.9, 116.4));
             },
             "POST", "/api/v1/timezone/resolve", true, false, Reads::swallows},
            {"reverseSearchBazi",
             [](ApiService &api) { return api.reverseSearchBazi({{"year_pillar", "庚午"}}); },
             "POST", "/api/v1/bazi/reverse-search", true, false, Reads::object},
            {"checkAppVersion", [](ApiService &api) { return optionalValue(api.checkAppVersion()); },
             "GET", "/api/v1/app/version", true, false, Reads::swallows},
            {"downloadSettings", [](ApiService &api) { return textValue(api.downloadSettings()); },
             "GET", "/api/v1/settings/download", true, false, Reads::object},
            {"uploadSettings",
             [](ApiService &api) { return AccountCallTable::noResult(api.uploadSettings("{}")); },
             "POST", "/api/v1/settings/upload", true, false, Reads::nothing},
        };
        for (const auto &c : AccountCallTable::callCases()) {
            const bool account = c.path.startsWith(QLatin1String("/api/v1/account/"));
            const bool givesNothing = c.result == "null";
            const Reads reads = !givesNothing ? Reads::object : account ? Reads::anyJson : Reads::nothing;
            calls.push_back({c.name, c.call, c.method, c.path, c.timeoutSeconds > 0, false, reads});
        }
        return calls;
    }();
    return list;
}

const QString networkFailure = QStringLiteral("ApiException network: 网络连接失败，请检查网络后重试");

QString expectedEnding(const BackendCall &call, Fault fault)
{
    if (call.reads == Reads::swallows)
        return QStringLiteral("nothing");
    const bool chart = call.reads == Reads::chart;
    switch (fault) {
    case Fault::timeOut:
        // A call without a time-out of its own fails when its connection stalls.
        return chart ? networkFailure : call.timed ? QStringLiteral("time-out") : QStringLiteral("transport");
    case Fault::refused:
    case Fault::cutOff:
        return chart ? networkFailure : QStringLiteral("transport");
    case Fault::unauthorized:
        return call.reads == Reads::emptyOnStatus ? QStringLiteral("nothing")
                                                  : QStringLiteral("ApiException param: 计算失败：Not authenticated");
    case Fault::forbidden:
        return call.reads == Reads::emptyOnStatus ? QStringLiteral("nothing")
                                                  : QStringLiteral("ApiException param: 计算失败：权限不足");
    case Fault::serverHtml:
        return call.reads == Reads::emptyOnStatus ? QStringLiteral("nothing")
                                                  : QStringLiteral("ApiException server: 服务暂时不可用，请稍后再试");
    case Fault::notJson:
        return call.reads == Reads::nothing ? QStringLiteral("nothing") : QStringLiteral("malformed");
    case Fault::wrongKind:
        return call.reads == Reads::nothing || call.reads == Reads::anyJson ? QStringLiteral("nothing")
                                                                            : QStringLiteral("malformed");
    }
    return {};
}


// The operations whose failure a user sees: the chart state and the session state, which
// hold the busy flag and the message the screens show.
enum class Holder { chart, auth };

struct HolderCall
{
    const char *name;
    Holder holder;
    QByteArray method;
    QString path;
    bool expectsList;
};

const std::vector<HolderCall> &holderCalls()
{
    static const std::vector<HolderCall> list = {
        {"ChartProvider.calculateChart", Holder::chart, "POST", "/api/v1/chart/calculate", false},
        {"ChartProvider.calculateLiunian", Holder::chart, "POST", "/api/v1/chart/liunian", false},
        {"ChartProvider.loadCities3Level", Holder::chart, "GET", "/api/v1/cities_3level", true},
        {"ChartProvider.loadShenshaMeanings", Holder::chart, "GET", "/api/v1/shensha/meanings", false},
        {"AuthProvider.sendCode", Holder::auth, "POST", "/api/v1/auth/send-code", false},
        {"AuthProvider.loginWithCode", Holder::auth, "POST", "/api/v1/auth/login", false},
        {"AuthProvider.loginWithPassword", Holder::auth, "POST", "/api/v1/auth/login", false},
        {"AuthProvider.register", Holder::auth, "POST", "/api/v1/auth/register", false},
        {"AuthProvider.logout", Holder::auth, "POST", "/api/v1/account/logout", false},
    };
    return list;
}

// A signed-in session (its sign-in client on a backend that works) with the chart state on
// the main client, which talks to the faulty backend.
struct Holders
{
    FakePlatform platform;
    StandInBackend good;
    std::unique_ptr<StandInBackend> faulty = std::make_unique<StandInBackend>();
    std::unique_ptr<AuthService> service;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<ChartProvider> chart;

    Holders(const HolderCall &call, Fault fault)
    {
        faulty->on(call.method, call.path, faultReply(fault, call.expectsList));
        const QString faultyBase = fault == Fault::refused ? StandInBackend::refusedUrl().toString()
                                                           : faulty->baseUrl().toString();
        service = std::make_unique<AuthService>(call.holder == Holder::auth ? faultyBase
                                                                            : good.baseUrl().toString());
        shortenTimeOuts(service->client(), fault);
        api = std::make_unique<ApiService>(faultyBase);
        shortenTimeOuts(api->client(), fault);
        auth = std::make_unique<AuthProvider>(*service);
        chart = std::make_unique<ChartProvider>(*api);
    }

    ~Holders()
    {
        chart.reset();
        auth.reset();
    }

    bool busy() const { return auth->isLoading() || chart->isLoading(); }
};

QCoro::Task<void> runHolderCall(const HolderCall &call, Holders &holders, Run &run)
{
    QString message;
    AuthProvider &auth = *holders.auth;
    ChartProvider &chart = *holders.chart;
    const QString name = QString::fromLatin1(call.name);
    const QString email = QStringLiteral("ming@example.com");
    if (name == QLatin1String("ChartProvider.calculateChart")) {
        co_await chart.calculateChart(ChartFixtures::chartRequest());
        message = chart.error().value_or(QString());
    } else if (name == QLatin1String("ChartProvider.calculateLiunian")) {
        co_await chart.calculateLiunian(ChartFixtures::liunianRequest());
        message = chart.error().value_or(QString());
    } else if (name == QLatin1String("ChartProvider.loadCities3Level")) {
        co_await chart.loadCities3Level();
        message = chart.error().value_or(QString());
    } else if (name == QLatin1String("ChartProvider.loadShenshaMeanings")) {
        co_await chart.loadShenshaMeanings();
        message = chart.error().value_or(QString());
    } else if (name == QLatin1String("AuthProvider.sendCode")) {
        const bool sent = co_await auth.sendCode(email);
        message = sent ? QStringLiteral("sent") : auth.error().value_or(QString());
    } else if (name == QLatin1String("AuthProvider.loginWithCode")) {
        const QString code = QStringLiteral("123456");
        co_await auth.loginWithCode(email, code);
        message = auth.token() ? QStringLiteral("signed in") : auth.error().value_or(QString());
    } else if (name == QLatin1String("AuthProvider.loginWithPassword")) {
        const QString password = QStringLiteral("secret-1");
        const std::optional<QString> code = co_await auth.loginWithPassword(email, password);
        message = code.value_or(QStringLiteral("signed in")) + QLatin1Char('|') + auth.error().value_or(QString());
    } else if (name == QLatin1String("AuthProvider.register")) {
        const QString password = QStringLiteral("secret-1");
        const QString nickname = QStringLiteral("明");
        const bool registered = co_await auth.register_(email, password, nickname);
        message = registered ? QStringLiteral("registered") : auth.error().value_or(QString());
    } else if (name == QLatin1String("AuthProvider.logout")) {
        co_await auth.applyNewToken(QStringLiteral("tok-1"));
        co_await auth.logout();
        message = auth.token() ? QStringLiteral("still signed in") : auth.error().value_or(QString());
    }
    run.end(message);
}

// The message a holder shows for a fault; "*" stands for any non-empty text (a transport's own
// wording, a parser's), which must not be empty and must not read as success.
QString expectedMessage(const HolderCall &call, Fault fault)
{
    const QString name = QString::fromLatin1(call.name);
    if (name.contains(QLatin1String("load")) || name == QLatin1String("AuthProvider.logout"))
        return QString(); // silence: logged only; a sign-out always ends the session here
    if (call.holder == Holder::chart) {
        const QString other = name.endsWith(QLatin1String("Liunian")) ? QStringLiteral("服务器流年计算失败：")
                                                                     : QStringLiteral("服务器连接失败：");
        switch (fault) {
        case Fault::timeOut:
        case Fault::refused:
        case Fault::cutOff:
            return QStringLiteral("网络连接失败，请检查网络后重试");
        case Fault::unauthorized:
            return QStringLiteral("计算失败：Not authenticated");
        case Fault::forbidden:
            return QStringLiteral("计算失败：权限不足");
        case Fault::serverHtml:
            return QStringLiteral("服务暂时不可用，请稍后再试");
        case Fault::notJson:
        case Fault::wrongKind:
            return other + QLatin1Char('*');
        }
    }
    const QString prefix = name == QLatin1String("AuthProvider.loginWithPassword") ? QStringLiteral("ERROR|")
                                                                                   : QString();
    switch (fault) {
    case Fault::unauthorized:
        return prefix + QStringLiteral("Exception: Not authenticated");
    case Fault::forbidden:
        return prefix + QStringLiteral("Exception: 权限不足");
    case Fault::serverHtml:
        return prefix + QStringLiteral("Exception: <html><body><h1>503 Service Temporarily Unavailable</h1></body></html>\n");
    default:
        return prefix + QLatin1Char('*');
    }
}

} // namespace

class FaultTableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_unauthorizedSignals = 0;
        ApiService::setOnUnauthorized([this] { ++m_unauthorizedSignals; });
    }

    void cleanup() { ApiService::setOnUnauthorized({}); }

    void backendCallFaults_data() { addCallFaultRows(backendCalls()); }

    void backendCallFaults()
    {
        QFETCH(int, call);
        QFETCH(int, fault);
        const BackendCall &c = backendCalls()[std::size_t(call)];
        const Fault f = Fault(fault);

        auto backend = std::make_unique<StandInBackend>();
        backend->on(c.method, c.path, faultReply(f, c.expectsList));
        const QString base = f == Fault::refused ? StandInBackend::refusedUrl().toString()
                                                 : backend->baseUrl().toString();
        ApiService api(base);
        api.setToken(QStringLiteral("tok-1"));
        shortenTimeOuts(api.client(), f);

        Run run;
        runCall(c.call, api, run);
        QVERIFY2(run.finish(), "the call never ended");
        QCOMPARE(run.ending, expectedEnding(c, f));

        // The 401 signal is a queued call posted when the head arrived: let it run.
        QCoreApplication::processEvents();
        QCOMPARE(m_unauthorizedSignals, f == Fault::unauthorized ? 1 : 0);
    }

    void holderFaults_data() { addCallFaultRows(holderCalls()); }

    // The busy flag comes back, the message is the one users are meant to read, and a 401 on
    // the main client ends the session (the sign-in client raises no such signal).
    void holderFaults()
    {
        QFETCH(int, call);
        QFETCH(int, fault);
        const HolderCall &c = holderCalls()[std::size_t(call)];
        const Fault f = Fault(fault);

        Holders holders(c, f);
        if (c.holder == Holder::chart) {
            TestAwait::await(holders.auth->applyNewToken(QStringLiteral("tok-1")));
            holders.api->setToken(holders.auth->token());
        }
        Run run;
        runHolderCall(c, holders, run);
        QVERIFY2(run.finish(), "the call never ended");
        QVERIFY2(messageMatches(run.ending, expectedMessage(c, f)), qPrintable(run.ending));
        QVERIFY(!holders.busy());

        QCoreApplication::processEvents();
        if (c.holder == Holder::chart) {
            // Every 401 of the main client ends the session, the reference loads' included.
            const bool expired = f == Fault::unauthorized;
            QTRY_COMPARE(holders.auth->sessionExpired(), expired);
            QCOMPARE(holders.auth->token().has_value(), !expired);
        } else {
            QVERIFY(!holders.auth->sessionExpired());
        }
    }

    // An answer that comes just as the wait for it runs out ends the call once, as the answer
    // or as the time-out; it used to resume the finished wait a second time and crash. The
    // time-outs step through the time the stand-in takes to answer, so that some calls meet it.
    void answerMeetingItsTimeOut()
    {
        StandInBackend backend;
        backend.on("POST", "/api/v1/chart/calculate", Reply::json({{"basic", Json::object()}}));
        for (int call = 0; call < 120; ++call) {
            const int ms = 1 + call % 40;
            ApiService api(backend.baseUrl().toString());
            api.client().setTimeoutFactor(ms / 30000.0);
            api.client().setAbandonGrace(std::chrono::milliseconds(0));
            Run run;
            runCall(chartValue, api, run);
            QVERIFY2(run.finish(), "the call never ended");
            QVERIFY2(run.ending == QLatin1String("value") || run.ending == networkFailure,
                     qPrintable(run.ending));
            // Let a late answer and the abandoned request's abort run while the client lives.
            QCoreApplication::processEvents();
        }
    }

private:
    static QCoro::Task<void> runCall(AccountCallTable::Call call, ApiService &api, Run &run)
    {
        const QString ending = co_await endingOf(std::move(call), api);
        run.end(ending);
    }

    int m_unauthorizedSignals = 0;
};

QIONGSHU_TEST(FaultTableTest);

#include "fault_table_test.moc"
