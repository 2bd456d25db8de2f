/*
 * Checks the named operations of ApiService one by one: the request each sends, how long it waits,
 * and what its caller gets for refusals, odd statuses and answers of the wrong shape. A route
 * table holds the expected method, path, header set and wait. runCall turns a name into the real
 * call, and outcomeOf folds its result or exception into one short text, so a single table of
 * strings can cover operations with different return types. The last tests check the contents that
 * are handed over and the one call that logs.
 */
#include "chart/chart_reader.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "build_config.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTest>

using Reply = StandInBackend::Reply;

namespace {

// What one operation is expected to do on the wire. The arguments themselves are fixed in runCall.
struct Call
{
    const char *name;
    QByteArray method;
    QString path;
    // False for the two calls that send just the version stamp: no content type, token or key.
    bool standardHeaders;
    // The full wait, before any factor is applied. timeOutLength derives its factor from it, so a
    // wrong number here fails that test.
    int timeoutSeconds;
    // Has to make runCall report "value"; lists therefore need at least one item, or the outcome
    // would be "empty".
    Json okBody; // an answer of the right shape
};

// Lives as long as the process, so callNamed can hand out references into it.
const QList<Call> &calls()
{
    static const QList<Call> table{
        {"calculateChart", "POST", "/api/v1/chart/calculate", true, 30, Json::parse(R"({"basic":{}})")},
        {"calculateLiunian", "POST", "/api/v1/chart/liunian", true, 30, Json::parse(R"({"liunian_basic":{}})")},
        {"getShenshaMeanings", "GET", "/api/v1/shensha/meanings", true, 10, Json::parse(R"({"default":{}})")},
        {"getCities3Level", "GET", "/api/v1/cities_3level", false, 30, Json::parse(R"([{"name":"北京市"}])")},
        {"searchPlaces", "POST", "/api/v1/places/search", true, 10, Json::parse(R"({"results":[{"name":"天河区"}]})")},
        {"geocodeLocation", "POST", "/api/v1/geocode", true, 10, Json::parse(R"({"lon":116.4,"lat":39.9})")},
        {"resolveTimezone", "POST", "/api/v1/timezone/resolve", true, 10, Json::parse(R"({"tz":8})")},
        {"reverseSearchBazi", "POST", "/api/v1/bazi/reverse-search", true, 30,
         Json::parse(R"({"matches":[{"year":1990,"month":6,"day":15,"hour":8,"minute":0}]})")},
        {"checkAppVersion", "GET", "/api/v1/app/version", false, 10, Json::parse(R"({"version":"1.2.15"})")},
        {"downloadSettings", "GET", "/api/v1/settings/download", true, 30, Json::parse(R"({"settings_json":"{}"})")},
        {"uploadSettings", "POST", "/api/v1/settings/upload", true, 30, Json::parse(R"({"ok":true})")},
    };
    return table;
}

const Call &callNamed(const QString &name)
{
    for (const Call &call : calls()) {
        if (name == QLatin1String(call.name))
            return call;
    }
    // Does not return, so the function needs no value after the loop.
    qFatal("no call %s", qPrintable(name));
}

// An empty list or map counts as "empty"; this is how the tests tell that an operation loaded
// nothing from one that gave something.
QString sizeOf(const Json &value)
{
    return value.empty() ? QStringLiteral("empty") : QStringLiteral("value");
}

// Runs one operation with fixed arguments and says what it gave: "value", "empty" or "none".
QCoro::Task<QString> runCall(ApiService &api, QString name)
{
    // The arguments in this chain must agree with the bodies listed in requests_data; change them
    // together.
    if (name == "calculateChart") {
        ChartRequest request = ChartFixtures::chartRequest();
        const ChartResponse answer = co_await api.calculateChart(std::move(request));
        // "none" stands for an answer without data, as opposed to "empty", which is a value with
        // nothing in it.
        co_return answer.data ? QStringLiteral("value") : QStringLiteral("none");
    }
    if (name == "calculateLiunian") {
        LiunianRequest request = ChartFixtures::liunianRequest();
        const LiunianResponse answer = co_await api.calculateLiunian(std::move(request));
        co_return answer.data ? QStringLiteral("value") : QStringLiteral("none");
    }
    if (name == "getShenshaMeanings") {
        const Json answer = co_await api.getShenshaMeanings();
        co_return sizeOf(answer);
    }
    if (name == "getCities3Level") {
        const Json answer = co_await api.getCities3Level();
        co_return sizeOf(answer);
    }
    if (name == "searchPlaces") {
        // The limit comes before the scope here, while the body has the scope first.
        const Json answer = co_await api.searchPlaces(QStringLiteral("广州 天河"), 30, QStringLiteral("all"));
        co_return sizeOf(answer);
    }
    if (name == "geocodeLocation") {
        const auto answer = co_await api.geocodeLocation(QStringLiteral("Paris"));
        // No value at all gives "none"; a value that is there is still told apart as empty or not.
        co_return answer ? sizeOf(*answer) : QStringLiteral("none");
    }
    if (name == "resolveTimezone") {
        const auto answer = co_await api.resolveTimezone(QStringLiteral("1990-06-15"), QStringLiteral("08:30"),
                                                         39.9288, 116.4164);
        co_return answer ? sizeOf(*answer) : QStringLiteral("none");
    }
    if (name == "reverseSearchBazi") {
        const Json query = Json::parse(R"({"year_gan":"庚","year_zhi":"午","start_year":1500,"end_year":2100})");
        const Json answer = co_await api.reverseSearchBazi(query);
        co_return sizeOf(answer);
    }
    if (name == "checkAppVersion") {
        const auto answer = co_await api.checkAppVersion();
        co_return answer ? sizeOf(*answer) : QStringLiteral("none");
    }
    if (name == "downloadSettings") {
        const QString text = co_await api.downloadSettings();
        co_return text.isEmpty() ? QStringLiteral("empty") : QStringLiteral("value");
    }
    if (name == "uploadSettings") {
        // Has no result, so "value" just means that it ended without an exception.
        co_await api.uploadSettings(QStringLiteral(R"({"xiuMethod":"zhengan"})"));
        co_return QStringLiteral("value");
    }
    // outcomeOf has no handler for this type, so an unknown name breaks the test instead of
    // passing as an outcome.
    throw std::logic_error("unknown call");
}

QString kindName(ApiErrorKind kind)
{
    // Without a default branch the compiler can warn when a new kind is added. The return below is
    // reached only by a value outside the listed kinds.
    switch (kind) {
    case ApiErrorKind::network: return QStringLiteral("network");
    case ApiErrorKind::param: return QStringLiteral("param");
    case ApiErrorKind::server: return QStringLiteral("server");
    case ApiErrorKind::unknown: return QStringLiteral("unknown");
    }
    return {};
}

// What the caller of an operation sees, as one comparable text.
QString outcomeOf(ApiService &api, const QString &call)
{
    // Exception types not listed here escape and fail the test. The specific time-out is caught
    // ahead of the general client error, so the two give different texts.
    try {
        return TestAwait::await(runCall(api, call));
    } catch (const ApiException &e) {
        // Gives for example "ApiException param 422": the type, the kind and the status.
        QString text = QStringLiteral("ApiException ") + kindName(e.kind()) + QLatin1Char(' ')
            + QString::number(e.statusCode());
        // Only this message is added. Other messages stay out of the text, so the tables need not
        // repeat them.
        if (e.message() == QStringLiteral("请求超时"))
            text += QStringLiteral(" 请求超时");
        return text;
    } catch (const HttpTimeoutError &) {
        return QStringLiteral("HttpTimeoutError");
    } catch (const HttpClientError &) {
        return QStringLiteral("HttpClientError");
    } catch (const MalformedChart &) {
        return QStringLiteral("MalformedChart");
    } catch (const TextDecodingError &) {
        return QStringLiteral("TextDecodingError");
    }
}

// Keeps the headers the client sets itself, in the order they arrived, and drops what the network
// layer adds.
QStringList ourHeaders(const StandInBackend::RecordedRequest &request)
{
    QStringList names;
    for (const auto &[name, value] : request.headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        if (lower == "content-type" || lower == "authorization" || lower == "x-api-key" || lower == "x-app-version")
            names.append(lower);
    }
    return names;
}

} // namespace

class ChartCallsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");

        // The two chart bodies come from the same toJson as the request, so these rows check that
        // the body arrives unchanged, not what it contains. The other bodies are written out byte
        // for byte.
        const QByteArray chartBody = JsonText::encode(ChartFixtures::chartRequest().toJson());
        const QByteArray liunianBody = JsonText::encode(ChartFixtures::liunianRequest().toJson());
        QTest::newRow("calculateChart") << "calculateChart" << chartBody;
        QTest::newRow("calculateLiunian") << "calculateLiunian" << liunianBody;
        QTest::newRow("getShenshaMeanings") << "getShenshaMeanings" << QByteArray();
        QTest::newRow("getCities3Level") << "getCities3Level" << QByteArray();
        QTest::newRow("searchPlaces") << "searchPlaces"
                                      << QByteArray(R"({"query":"广州 天河","scope":"all","limit":30})");
        QTest::newRow("geocodeLocation") << "geocodeLocation" << QByteArray(R"({"location":"Paris"})");
        // The arguments come latitude first; the body has the longitude first.
        QTest::newRow("resolveTimezone")
            << "resolveTimezone"
            << QByteArray(R"({"birth_date":"1990-06-15","birth_time":"08:30","lon":116.4164,"lat":39.9288})");
        QTest::newRow("reverseSearchBazi")
            << "reverseSearchBazi"
            << QByteArray(R"({"year_gan":"庚","year_zhi":"午","start_year":1500,"end_year":2100})");
        QTest::newRow("checkAppVersion") << "checkAppVersion" << QByteArray();
        QTest::newRow("downloadSettings") << "downloadSettings" << QByteArray();
        // The settings travel as a string inside the JSON, not as a nested map, which is why their
        // quotes are escaped.
        QTest::newRow("uploadSettings") << "uploadSettings"
                                        << QByteArray("{\"settings_json\":\"{\\\"xiuMethod\\\":\\\"zhengan\\\"}\"}");
    }

    void requests()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        const Call &route = callNamed(call);

        StandInBackend backend;
        backend.on(route.method, route.path, Reply::json(route.okBody));
        ApiService api(backend.baseUrl().toString());
        // Set for each call, so that the ones without standard headers show they leave the token
        // out.
        api.setToken(QStringLiteral("tok"));

        // Comes first, so that a failed call is reported by its outcome and not by a missing
        // request.
        QCOMPARE(outcomeOf(api, call), QStringLiteral("value"));
        // One operation causes one request, without a retry or an extra query.
        QCOMPARE(backend.requests().size(), 1);
        const auto request = backend.last();
        QCOMPARE(request.method, route.method);
        QCOMPARE(request.path, route.path);
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("X-App-Version"), QByteArray(BuildConfig::clientVersion));
        if (route.standardHeaders) {
            // The parentheses protect the commas from the macro. The comparison covers the order
            // as well as the names.
            QCOMPARE(ourHeaders(request), (QStringList{"content-type", "authorization", "x-api-key", "x-app-version"}));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        } else {
            QCOMPARE(ourHeaders(request), QStringList{"x-app-version"});
        }
    }

    // Each call waits its own time: with every wait shortened to 3 % (10 s → 300 ms,
    // 30 s → 900 ms), an answer 600 ms late misses the short waits and meets the long ones.
    void timeOutLength_data()
    {
        QTest::addColumn<QString>("call");
        for (const Call &call : calls())
            QTest::newRow(call.name) << QString::fromLatin1(call.name);
    }

    // The time-out of each call is scaled to end at 600 ms, before the stand-in answers at
    // 1 s: the call must end by its time-out, and not before 85 % of it. A longer time-out
    // lets the answer in first, a shorter one ends too early. Slowness (load, valgrind) only
    // makes the answer later, and a wait that falls due first is still handled first.
    void timeOutLength()
    {
        QFETCH(QString, call);
        const Call &route = callNamed(call);
        // The reply must come well after the expected 600 ms, or a wait that is too long could not
        // be told from the right one.
        constexpr int delayMs = 1000;
        constexpr double expectedMs = 600;
        StandInBackend backend;
        backend.on(route.method, route.path, Reply::json(route.okBody).withDelay(delayMs));
        ApiService api(backend.baseUrl().toString());
        // A 30 s call gets the factor 0.02 and a 10 s call 0.06, so both should end at 600 ms. If
        // a call listed with 10 s really waited 30 s, it would last 1800 ms and get the answer
        // after 1000 ms; one listed with 30 s that waited 10 s would end after 200 ms.
        api.client().setTimeoutFactor(expectedMs / 1000.0 / route.timeoutSeconds);

        // This call swallows its failure but logs it. The expected warning has to be announced
        // before the call, and Qt Test fails the test if it does not appear.
        if (call == "checkAppVersion")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^API GET fallback error: "));
        QElapsedTimer clock;
        // Started before the call, so the measured time can only be longer than the wait, not
        // shorter.
        clock.start();
        const QString outcome = outcomeOf(api, call);
        const qint64 elapsedMs = clock.elapsed();
        const QString what = outcome + QStringLiteral(" after %1 ms").arg(elapsedMs);
        // A time-out has three faces: the raw exception, "none" from the calls that swallow it,
        // and the chart mapping with its message. An answer that came first would read "value".
        QVERIFY2(outcome == "HttpTimeoutError" || outcome == "none" || outcome.endsWith("请求超时"),
                 qPrintable(what));
        // 85 % of 600 ms is 510 ms; anything earlier means that the real wait is shorter than the
        // table says.
        QVERIFY2(elapsedMs >= expectedMs * 0.85, qPrintable(what));
    }

    void unreachable_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("silentServer");
        QTest::addColumn<QString>("expected");

        for (const Call &call : calls()) {
            const QString name = QString::fromLatin1(call.name);
            // The transport's own exceptions are the rule. The two chart calls map them to an
            // ApiException, and the time zone and version calls turn them into no value.
            QString timedOut = QStringLiteral("HttpTimeoutError");
            QString refused = QStringLiteral("HttpClientError");
            if (name == "calculateChart" || name == "calculateLiunian") {
                // Only the time-out has the extra message, which is how outcomeOf tells it from a
                // refusal of the same kind and status.
                timedOut = QStringLiteral("ApiException network 0 请求超时");
                refused = QStringLiteral("ApiException network 0");
            } else if (name == "resolveTimezone" || name == "checkAppVersion") {
                timedOut = refused = QStringLiteral("none");
            }
            QTest::newRow(qPrintable(name + " time-out")) << name << true << timedOut;
            QTest::newRow(qPrintable(name + " refused")) << name << false << refused;
        }
    }

    void unreachable()
    {
        QFETCH(QString, call);
        QFETCH(bool, silentServer);
        QFETCH(QString, expected);

        SilentListener silent;
        ApiService api((silentServer ? silent.baseUrl() : StandInBackend::refusedUrl()).toString());
        // Only the silent server needs a short wait; a refusal must win over the full time-out
        // however slowly the machine runs.
        api.client().setTimeoutFactor(silentServer ? 0.002 : 1.0);
        // The time zone call swallows its failures too, but silently: a warning from it, or from
        // another call, fails the test.
        if (call == "checkAppVersion")
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^API GET fallback error: "));
        else
            QTest::failOnWarning(QRegularExpression(".*"));
        QCOMPARE(outcomeOf(api, call), expected);
    }

    void statuses_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");

        // For the calls that report a status as ApiException, 4xx is param, 5xx server, and other
        // codes than a plain success unknown.
        QTest::newRow("chart 422") << "calculateChart" << 422 << "ApiException param 422";
        QTest::newRow("chart 500") << "calculateChart" << 500 << "ApiException server 500";
        QTest::newRow("chart 204") << "calculateChart" << 204 << "ApiException unknown 204";
        QTest::newRow("liunian 401") << "calculateLiunian" << 401 << "ApiException param 401";
        QTest::newRow("liunian 302") << "calculateLiunian" << 302 << "ApiException unknown 302";
        // The meanings and the cities give an empty value for a refused status, yet throw when the
        // server cannot be reached, as the previous table shows.
        QTest::newRow("meanings 500 loads nothing") << "getShenshaMeanings" << 500 << "empty";
        QTest::newRow("meanings 404 loads nothing") << "getShenshaMeanings" << 404 << "empty";
        QTest::newRow("cities 500 loads nothing") << "getCities3Level" << 500 << "empty";
        QTest::newRow("cities 304 loads nothing") << "getCities3Level" << 304 << "empty";
        QTest::newRow("search 500") << "searchPlaces" << 500 << "ApiException server 500";
        QTest::newRow("search 429") << "searchPlaces" << 429 << "ApiException param 429";
        // Here 404 means that the place was not found, which is a normal result; other refused
        // statuses remain errors.
        QTest::newRow("geocode 404 is no place") << "geocodeLocation" << 404 << "none";
        QTest::newRow("geocode 500") << "geocodeLocation" << 500 << "ApiException server 500";
        QTest::newRow("geocode 400") << "geocodeLocation" << 400 << "ApiException param 400";
        QTest::newRow("timezone 500") << "resolveTimezone" << 500 << "none";
        QTest::newRow("timezone 401") << "resolveTimezone" << 401 << "none";
        QTest::newRow("reverse 422") << "reverseSearchBazi" << 422 << "ApiException param 422";
        QTest::newRow("version 304") << "checkAppVersion" << 304 << "none";
        QTest::newRow("version 500") << "checkAppVersion" << 500 << "none";
        QTest::newRow("download 401") << "downloadSettings" << 401 << "ApiException param 401";
        QTest::newRow("download 404") << "downloadSettings" << 404 << "ApiException param 404";
        // Even another 2xx status is a failure for the upload, although its body is not read.
        QTest::newRow("upload 201") << "uploadSettings" << 201 << "ApiException unknown 201";
        QTest::newRow("upload 503") << "uploadSettings" << 503 << "ApiException server 503";
    }

    void statuses()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const Call &route = callNamed(call);

        StandInBackend backend;
        // HTTP allows no body with 204 and 304; the other statuses get one with a detail.
        backend.on(route.method, route.path,
                   status == 204 || status == 304 ? Reply::empty(status)
                                                   : Reply::json({{"detail", "拒绝"}}, status));
        ApiService api(backend.baseUrl().toString());
        // A refused status is no failure worth logging, not even for the calls that log.
        QTest::failOnWarning(QRegularExpression(".*"));
        QCOMPARE(outcomeOf(api, call), expected);
    }

    // Both operations hide the refusal from their caller, yet the 401 must still reach the
    // application's handler, since the signal does not depend on what the caller is told.
    void unauthorizedStillSignalsWhenSwallowed()
    {
        int unauthorized = 0;
        ApiService::setOnUnauthorized([&unauthorized] { ++unauthorized; });
        StandInBackend backend;
        backend.on("POST", "/api/v1/timezone/resolve", Reply::json({{"detail", "expired"}}, 401));
        backend.on("GET", "/api/v1/app/version", Reply::json({{"detail", "expired"}}, 401));
        ApiService api(backend.baseUrl().toString());

        QCOMPARE(outcomeOf(api, "resolveTimezone"), QStringLiteral("none"));
        QCOMPARE(outcomeOf(api, "checkAppVersion"), QStringLiteral("none"));
        // Polls because the signals are raised after the answer was received; two calls give two
        // signals.
        QTRY_COMPARE(unauthorized, 2);
        ApiService::setOnUnauthorized(nullptr);
    }

    // Answers with the wrong structure. Most calls report MalformedChart, while the time zone call
    // turns a wrong shape into no value. The version check has no row here because it logs, which
    // this test forbids; it has its own test.
    void shapes_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");

        const QByteArray json = "application/json";
        QTest::newRow("chart list") << "calculateChart" << QByteArray("[]") << json << "MalformedChart";
        QTest::newRow("chart not JSON") << "calculateChart" << QByteArray("<html>ok</html>") << QByteArray("text/html")
                                        << "MalformedChart";
        // Undecodable bytes keep their own exception type; they do not count as a wrong shape.
        QTest::newRow("chart bad UTF-8") << "calculateChart" << QByteArray("{\"a\":\"\xff\"}") << json
                                         << "TextDecodingError";
        QTest::newRow("liunian text") << "calculateLiunian" << QByteArray("\"done\"") << json << "MalformedChart";
        QTest::newRow("meanings list") << "getShenshaMeanings" << QByteArray("[]") << json << "MalformedChart";
        QTest::newRow("cities object") << "getCities3Level" << QByteArray("{}") << json << "MalformedChart";
        // The items are checked too: a single one that is not a map rejects the whole list.
        QTest::newRow("cities with a text item") << "getCities3Level" << QByteArray(R"([{"name":"a"},"b"])") << json
                                                 << "MalformedChart";
        // An empty list has the right shape, so it is a result and not an error.
        QTest::newRow("cities empty list") << "getCities3Level" << QByteArray("[]") << json << "empty";
        // A missing or null results entry means that nothing was found. The reverse search is
        // stricter: there a missing or null matches entry is malformed.
        QTest::newRow("search without results") << "searchPlaces" << QByteArray(R"({"total":0})") << json << "empty";
        QTest::newRow("search null results") << "searchPlaces" << QByteArray(R"({"results":null})") << json << "empty";
        QTest::newRow("search results") << "searchPlaces" << QByteArray(R"({"results":[{"name":"天河区"}]})") << json
                                        << "value";
        QTest::newRow("search results map") << "searchPlaces" << QByteArray(R"({"results":{"name":"x"}})") << json
                                            << "MalformedChart";
        QTest::newRow("search result text") << "searchPlaces" << QByteArray(R"({"results":["x"]})") << json
                                            << "MalformedChart";
        QTest::newRow("search list body") << "searchPlaces" << QByteArray("[]") << json << "MalformedChart";
        QTest::newRow("geocode list") << "geocodeLocation" << QByteArray("[1]") << json << "MalformedChart";
        QTest::newRow("timezone list") << "resolveTimezone" << QByteArray("[8]") << json << "none";
        QTest::newRow("timezone not JSON") << "resolveTimezone" << QByteArray("eight") << json << "none";
        QTest::newRow("reverse without matches") << "reverseSearchBazi" << QByteArray("{}") << json << "MalformedChart";
        QTest::newRow("reverse null matches") << "reverseSearchBazi" << QByteArray(R"({"matches":null})") << json
                                              << "MalformedChart";
        QTest::newRow("reverse matches") << "reverseSearchBazi"
                                         << QByteArray(R"({"matches":[{"year":1990,"month":6,"day":15}]})") << json
                                         << "value";
        QTest::newRow("download without text") << "downloadSettings" << QByteArray("{}") << json << "MalformedChart";
        QTest::newRow("download map") << "downloadSettings" << QByteArray(R"({"settings_json":{}})") << json
                                      << "MalformedChart";
        // The status is enough for the upload, so a body that is not JSON does no harm.
        QTest::newRow("upload is not read") << "uploadSettings" << QByteArray("not json") << json << "value";
    }

    void shapes()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        const Call &route = callNamed(call);

        StandInBackend backend;
        backend.on(route.method, route.path, Reply::text(body, contentType));
        ApiService api(backend.baseUrl().toString());
        QTest::failOnWarning(QRegularExpression(".*"));
        QCOMPARE(outcomeOf(api, call), expected);
    }

    void versionCheckLogsWhatItSwallows()
    {
        StandInBackend backend;
        // The body has the look of a version but is not valid JSON, so reading it fails after a
        // successful transfer.
        backend.on("GET", "/api/v1/app/version", Reply::text("1.3.0", "text/plain"));
        ApiService api(backend.baseUrl().toString());
        // The pattern wants text after the prefix and at least one more line. It is announced
        // before the call, as the warning comes during it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^API GET fallback error: .+\n.+"));
        QCOMPARE(outcomeOf(api, "checkAppVersion"), QStringLiteral("none"));
    }

    // Checks contents where the other tests check outcomes: what each call unwraps from the answer
    // and what it leaves as it was.
    void answersAreHandedOver()
    {
        StandInBackend backend;
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json flowYear = ChartFixtures::load("liunian_answer.json");
        backend.on("POST", "/api/v1/chart/calculate", Reply::json(natal));
        backend.on("POST", "/api/v1/chart/liunian", Reply::json(flowYear));
        backend.on("POST", "/api/v1/places/search",
                   Reply::json(Json::parse(R"({"results":[{"label":"Paris, France","lon":2.35}],"total":1})")));
        backend.on("POST", "/api/v1/bazi/reverse-search",
                   Reply::json(Json::parse(R"({"matches":[{"year":1990,"shi_zhi_range":"07:00-09:00"}]})")));
        backend.on("GET", "/api/v1/settings/download",
                   Reply::json({{"settings_json", R"({"xiuMethod":"guolao"})"}}));
        ApiService api(backend.baseUrl().toString());

        // Key order and number kinds come through as the backend sent them.
        const ChartResponse chart = TestAwait::await(api.calculateChart(ChartFixtures::chartRequest()));
        // Comparing the text, not the values, is what makes order and number kinds count: 8 and
        // 8.0 would differ.
        QCOMPARE(JsonText::textOf(*chart.data), JsonText::textOf(natal));
        const LiunianResponse liunian = TestAwait::await(api.calculateLiunian(ChartFixtures::liunianRequest()));
        QCOMPARE(JsonText::textOf(*liunian.data), JsonText::textOf(flowYear));

        const Json places = TestAwait::await(api.searchPlaces("Paris", 50, "overseas"));
        // Just the list under results is handed over; the total beside it is dropped.
        QCOMPARE(JsonText::textOf(places), QStringLiteral(R"([{"label":"Paris, France","lon":2.35}])"));
        const Json matches = TestAwait::await(api.reverseSearchBazi(Json::object()));
        // The range is read from the first entry directly, so the caller gets the matches list
        // without the map around it.
        QCOMPARE(JsonText::textOf(matches.at(0).at("shi_zhi_range")), QStringLiteral("07:00-09:00"));
        // The string comes back unescaped and unparsed, the counterpart of the upload, which wraps
        // it.
        QCOMPARE(TestAwait::await(api.downloadSettings()), QStringLiteral(R"({"xiuMethod":"guolao"})"));
    }
};

QIONGSHU_TEST(ChartCallsTest);

#include "chart_calls_test.moc"
