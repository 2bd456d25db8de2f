/*
 * Turns each backend endpoint into a coroutine that builds a JSON body or query, sends it through
 * ApiService::send and gives back the decoded answer, or nothing but success. send joins the base
 * URL and path, picks the headers and hands the request to an AppVersionClient, but does not look
 * at the status. The calls do that, in three styles: account and administration calls check
 * through expectOk, self-service calls go through _accountCall, and chart and reference calls
 * check inline and read the body with ChartReader. The client also watches response heads for an
 * update notice or a 401 and reports them through two callback slots that all ApiService objects
 * share.
 */
#include "backend/api_service.h"

#include "build_config.h"
#include "chart/chart_reader.h"
#include "backend/api_exception.h"
#include "utils/async.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The slot is a function-local static, so it exists from its first use and is shared by every
// service object. It has no lock: queued notices read it on the application object's thread, so
// callbacks are to be set there too.
std::function<void(const QString &)> &updateSlot()
{
    static std::function<void(const QString &)> slot;
    return slot;
}

// Works like updateSlot, but for the 401 notice; setting one slot leaves the other alone.
std::function<void()> &unauthorizedSlot()
{
    static std::function<void()> slot;
    return slot;
}

} // namespace

// Holds its own copies of both callbacks and calls them without an empty check, so neither may be
// an empty std::function. ApiService passes static functions that do their own check.
AppVersionClient::AppVersionClient(std::function<void(const QString &)> onUpdate,
                                   std::function<void()> onUnauthorized, QObject *parent)
    : HttpClient(parent)
    , _onUpdate(std::move(onUpdate))
    , _onUnauthorized(std::move(onUnauthorized))
{
}

// Puts the build's client version on the request it is given, whatever headers the call chose, so
// it does not depend on Headers::standard.
void AppVersionClient::prepare(QNetworkRequest &request)
{
    request.setRawHeader("X-App-Version", BuildConfig::clientVersion);
}

// Looks at the head alone and only posts notices. A 401 therefore still reaches the call's own
// status check, and a call such as listSessions throws its ApiException as well as setting off the
// notice.
void AppVersionClient::headReceived(QNetworkReply *reply)
{
    // Signals run after the current step, never inside the transport, and in this order:
    // the update announcement first, then the refusal.
    if (reply->rawHeader("x-app-update") == "1") {
        // The text is copied now, because the reply may be gone when the queued call runs. If the
        // header is absent, the callback gets an empty string.
        const QString latest = QString::fromUtf8(reply->rawHeader("x-app-latest-version"));
        // The lambda captures the callback itself, not this client, so a notice still in the queue
        // stays valid after the client is destroyed.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [onUpdate = _onUpdate, latest] {
            onUpdate(latest);
        }, Qt::QueuedConnection);
    }
    // Without a status the attribute is an invalid variant and toInt gives 0, so a failed
    // connection is not taken for a 401.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401) {
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [onUnauthorized = _onUnauthorized] { onUnauthorized(); },
                                  Qt::QueuedConnection);
    }
}

ApiService::ApiService(QObject *parent)
    : ApiService(QString::fromUtf8(BuildConfig::baseUrl), parent)
{
}

// The callbacks handed to the client are static functions, so a late notice never needs this
// object. They look up the slot only when they run, which lets callbacks be set before or after a
// service is constructed.
ApiService::ApiService(QString baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , _client(new AppVersionClient(&ApiService::_fireUpdateSignal, &ApiService::_fireUnauthorized, this))
{
    // Every path passed to send begins with a slash, so the base must not end with one: a base
    // ending in "host//" is cut to "host", and joining "/api/v1/chart/calculate" then gives a
    // single slash. An empty base ends the loop at once.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

void ApiService::setOnUpdateSignal(std::function<void(const QString &)> callback)
{
    // Replaces the previous callback for all services; an empty function switches the notice off.
    updateSlot() = std::move(callback);
}

void ApiService::setOnUnauthorized(std::function<void()> callback)
{
    unauthorizedSlot() = std::move(callback);
}

void ApiService::_fireUpdateSignal(const QString &latestVersion)
{
    // Calling an empty std::function throws std::bad_function_call, so an unset slot is skipped.
    // The slot is read at delivery, so a callback replaced while the notice was queued is the one
    // that runs.
    if (updateSlot())
        updateSlot()(latestVersion);
}

void ApiService::_fireUnauthorized()
{
    if (unauthorizedSlot())
        unauthorizedSlot()();
}

// Built anew for each request, so a changed token takes effect with the next send. Without a token
// only Authorization is left out; the content type and the API key still go.
HttpHeaders ApiService::_authHeaders() const
{
    HttpHeaders headers{{"Content-Type", "application/json"}};
    if (m_token)
        headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    headers.append({QByteArray("X-API-Key"), QByteArray(BuildConfig::apiKey)});
    return headers;
}

// The one way from the calls to the client. Arguments are taken by value because the coroutine may
// suspend, and a reference to a caller's temporary could then dangle. It returns the response for
// any status, so each caller has to check the status before it reads the body.
QCoro::Task<HttpResponse> ApiService::send(const char *method, QString path, Headers headers,
                                           std::optional<Json> body,
                                           std::optional<std::chrono::seconds> timeout,
                                           QueryItems query)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_baseUrl + path);
    // StrictMode takes the string as already percent-encoded, which is the job of encodeQuery; the
    // default tolerant mode would try to repair it instead. An empty list is skipped so that the
    // URL gets no query part.
    if (!query.isEmpty())
        request.url.setQuery(encodeQuery(query), QUrl::StrictMode);
    // With Headers::none nothing is added here, not even the content type, so such a call carries
    // no token.
    if (headers == Headers::standard)
        request.headers = _authHeaders();
    // A missing body leaves the request's body untouched, which differs from sending an empty
    // object: that would go out as JSON text.
    if (body)
        request.body = JsonText::encode(*body);
    // Without a timeout the request keeps the default that HttpRequest gives it.
    if (timeout)
        request.timeout = *timeout;
    HttpResponse response = co_await _client->send(std::move(request));
    co_return response;
}

void ApiService::dispose()
{
    // Closes only this object's client. The callback slots are static and keep what was set in
    // them.
    _client->close();
}

// Account, archive, case and administration calls

namespace {
namespace account_calls {

using namespace std::chrono_literals;

std::string text(const QString &value)
{
    return JsonText::toStd(value);
}

// Accepts exactly 200. A 201 or 204 throws like a refusal, so a call whose endpoint answers with
// another success code cannot use this check; _accountCall takes the whole 2xx range.
void expectOk(const HttpResponse &response)
{
    if (response.status != 200)
        throw ApiException::fromResponse(response);
}

// Passes an object through unchanged and throws for lists, texts, numbers and null, so callers can
// look up members without testing the type first.
Json expectObject(Json value)
{
    if (!value.is_object())
        throw MalformedAnswer("the answer is not a JSON object");
    return value;
}

Json objectOf(const HttpResponse &response)
{
    return expectObject(JsonText::decode(response.text()));
}

// The member `key` of the answer, which must be a list of objects.
Json objectsUnder(const HttpResponse &response, const char *key)
{
    // The shape is checked from the outside in: object, then list, then every item. An empty list
    // passes; a missing key, or a null under it, throws.
    Json answer = objectOf(response);
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_array())
        throw MalformedAnswer(std::string("the answer has no list under \"") + key + "\"");
    for (const Json &item : *found) {
        if (!item.is_object())
            throw MalformedAnswer(std::string("an item under \"") + key + "\" is not an object");
    }
    // The list can be moved out instead of copied because the surrounding answer is a local that
    // ends here.
    return std::move(*found);
}

// Ids are integers by type, so nothing but digits can reach a path.
QString withId(const char *prefix, qint64 id, const char *suffix = "")
{
    // For example, prefix "/api/v1/admin/users/", id 42 and suffix "/cases" give
    // "/api/v1/admin/users/42/cases". The prefix has to bring its own closing slash.
    return QLatin1String(prefix) + QString::number(id) + QLatin1String(suffix);
}

Json idList(const QList<qint64> &ids)
{
    // Starting from an explicit array makes an empty id list go out as [] and not as null.
    Json list = Json::array();
    for (const qint64 id : ids)
        list.push_back(id);
    return list;
}

} // namespace account_calls
} // namespace

// Sends no timeout of its own, so the default of HttpRequest applies. The standard headers work
// without a login, since _authHeaders leaves out the token when there is none.
QCoro::Task<Json> ApiService::forgotPasswordSendCode(QString email)
{
    Json body{{"email", account_calls::text(email)}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/auth/forgot-password/send-code"),
                                                Headers::standard, std::move(body));
    account_calls::expectOk(response);
    co_return account_calls::objectOf(response);
}

QCoro::Task<Json> ApiService::forgotPasswordReset(QString email, QString code, QString password)
{
    Json body{{"email", account_calls::text(email)},
              {"code", account_calls::text(code)},
              {"password", account_calls::text(password)}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/auth/forgot-password/reset"),
                                                Headers::standard, std::move(body));
    account_calls::expectOk(response);
    co_return account_calls::objectOf(response);
}

// Gives back the bare list under "cases", with every item known to be an object. uploadArchives
// wraps its list under the same key.
QCoro::Task<Json> ApiService::downloadArchives()
{
    using namespace account_calls;
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/archives/download"),
                                                Headers::standard, std::nullopt, 30s);
    expectOk(response);
    co_return objectsUnder(response, "cases");
}

// The cases are sent as given, without a shape check here. The result is the whole answer object,
// not a list.
QCoro::Task<Json> ApiService::uploadArchives(Json cases)
{
    using namespace account_calls;
    Json body{{"cases", std::move(cases)}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/archives/upload"),
                                                Headers::standard, std::move(body), 30s);
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::clearCloudArchives()
{
    const HttpResponse response = co_await send("DELETE", QStringLiteral("/api/v1/archives/cloud"),
                                                Headers::standard);
    account_calls::expectOk(response);
    co_return account_calls::objectOf(response);
}

// Fetches one page of 50, so callers step the offset by 50: 0, 50, 100. A filter is sent when it
// holds a value, even zero or an empty text: offset 50 with only boys set to 0 asks for limit=50,
// offset=50 and boys=0.
QCoro::Task<Json> ApiService::listPublicCases(int offset, PublicCaseFilters filters)
{
    using namespace account_calls;
    QueryItems query{{QStringLiteral("limit"), QStringLiteral("50")},
                     {QStringLiteral("offset"), QString::number(offset)}};
    // Both helpers append to query through a reference, so they may only be used before query is
    // moved into send.
    const auto addText = [&query](const char *name, const std::optional<QString> &value) {
        if (value)
            query.append({QLatin1String(name), *value});
    };
    const auto addCount = [&query](const char *name, const std::optional<int> &value) {
        if (value)
            query.append({QLatin1String(name), QString::number(*value)});
    };
    addText("case_type", filters.caseType);
    addText("origin", filters.origin);
    addText("education", filters.education);
    addText("occupation_category", filters.occupationCategory);
    addText("marriage", filters.marriage);
    addText("parents", filters.parents);
    addCount("boys", filters.boys);
    addCount("girls", filters.girls);
    addCount("miscarriages", filters.miscarriages);
    // Goes without the standard headers, so the token is not sent even when one is set.
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/public-cases"), Headers::none,
                                                std::nullopt, 30s, std::move(query));
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::getPublicCase(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/public-cases/", id);
    const HttpResponse response = co_await send("GET", path, Headers::none, std::nullopt, 30s);
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::viewCase(qint64 caseId)
{
    using namespace account_calls;
    Json body{{"case_id", caseId}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/points/view-case"),
                                                Headers::standard, std::move(body), 30s);
    expectOk(response);
    co_return objectOf(response);
}

// Asks for the first 20 entries at a fixed offset of 0; the signature offers no way to reach a
// later page.
QCoro::Task<Json> ApiService::listPendingCases()
{
    using namespace account_calls;
    QueryItems query{{QStringLiteral("limit"), QStringLiteral("20")},
                     {QStringLiteral("offset"), QStringLiteral("0")}};
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/public-cases/admin/pending"),
                                                Headers::standard, std::nullopt, 30s, std::move(query));
    expectOk(response);
    co_return objectOf(response);
}

// Action and reason are passed on unchecked, and the reason member is sent even when its text is
// empty.
QCoro::Task<Json> ApiService::reviewCase(qint64 id, QString action, QString reason)
{
    using namespace account_calls;
    Json body{{"action", text(action)}, {"reason", text(reason)}};
    const QString path = withId("/api/v1/public-cases/admin/", id, "/review");
    const HttpResponse response = co_await send("PATCH", path, Headers::standard, std::move(body));
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::deletePublicCase(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/public-cases/admin/", id);
    const HttpResponse response = co_await send("DELETE", path, Headers::standard);
    expectOk(response);
    co_return objectOf(response);
}

// Limit and offset go out as given, without a range check.
QCoro::Task<Json> ApiService::adminListUsers(int limit, int offset, std::optional<QString> search)
{
    using namespace account_calls;
    QueryItems query{{QStringLiteral("limit"), QString::number(limit)},
                     {QStringLiteral("offset"), QString::number(offset)}};
    // An empty search text is treated like no search and left out, unlike the text filters of
    // listPublicCases, which are sent even when empty.
    if (search && !search->isEmpty())
        query.append({QStringLiteral("search"), *search});
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/admin/users"), Headers::standard,
                                                std::nullopt, 30s, std::move(query));
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::adminGetUserCases(qint64 userId)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/admin/users/", userId, "/cases");
    const HttpResponse response = co_await send("GET", path, Headers::standard, std::nullopt, 30s);
    expectOk(response);
    co_return objectOf(response);
}

// Returns no data: the status alone decides, and the body of a 200 is never decoded, so it may be
// empty.
QCoro::Task<void> ApiService::adminDeleteUser(qint64 userId)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/admin/users/", userId);
    const HttpResponse response = co_await send("DELETE", path, Headers::standard);
    expectOk(response);
}

// Sends the wanted state, not a toggle, so a caller does not need to know the current one.
// adminSetUserRole works the same way.
QCoro::Task<void> ApiService::adminSetUserStatus(qint64 userId, bool disabled)
{
    using namespace account_calls;
    Json body{{"is_disabled", disabled}};
    const QString path = withId("/api/v1/admin/users/", userId, "/status");
    const HttpResponse response = co_await send("PATCH", path, Headers::standard, std::move(body));
    expectOk(response);
}

QCoro::Task<void> ApiService::adminSetUserRole(qint64 userId, bool admin)
{
    using namespace account_calls;
    Json body{{"is_admin", admin}};
    const QString path = withId("/api/v1/admin/users/", userId, "/role");
    const HttpResponse response = co_await send("PATCH", path, Headers::standard, std::move(body));
    expectOk(response);
}

// No list and an empty list make different requests: without userIds the "user_ids" member is
// absent, with an empty list it is []. A caller has to keep the two apart. The amount is signed
// and goes out unchecked.
QCoro::Task<Json> ApiService::adminAddPoints(qint64 amount, QString description,
                                             std::optional<QList<qint64>> userIds)
{
    using namespace account_calls;
    Json body = Json::object();
    if (userIds)
        body["user_ids"] = idList(*userIds);
    body["amount"] = amount;
    body["description"] = text(description);
    // Its 60 seconds are the longest timeout any call here sets.
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/admin/users/points"),
                                                Headers::standard, std::move(body), 60s);
    expectOk(response);
    co_return objectOf(response);
}

// Unwraps the list under "keys", whereas listUserApiKeys returns the whole answer object; the two
// results are not interchangeable.
QCoro::Task<Json> ApiService::listApiKeys()
{
    using namespace account_calls;
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/admin/api-keys"),
                                                Headers::standard, std::nullopt, 30s);
    expectOk(response);
    co_return objectsUnder(response, "keys");
}

// The permission is fixed to "read"; callers choose only the name. createUserApiKey does the same
// on the user's own path.
QCoro::Task<Json> ApiService::createApiKey(QString name)
{
    using namespace account_calls;
    Json body{{"name", text(name)}, {"permissions", "read"}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/admin/api-keys"),
                                                Headers::standard, std::move(body), 30s);
    expectOk(response);
    co_return objectOf(response);
}

// A POST without any body, not even an empty object, because send gets std::nullopt.
QCoro::Task<void> ApiService::revokeApiKey(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/admin/api-keys/", id, "/revoke");
    const HttpResponse response = co_await send("POST", path, Headers::standard, std::nullopt, 30s);
    expectOk(response);
}

QCoro::Task<void> ApiService::deleteApiKey(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/admin/api-keys/", id);
    const HttpResponse response = co_await send("DELETE", path, Headers::standard);
    expectOk(response);
}

QCoro::Task<Json> ApiService::adminGetSmtpConfig()
{
    using namespace account_calls;
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/admin/smtp/config"),
                                                Headers::standard, std::nullopt, 15s);
    expectOk(response);
    co_return objectOf(response);
}

// Sends the password and nothing else, so no other SMTP setting can be changed through this call.
QCoro::Task<Json> ApiService::adminUpdateSmtpConfig(QString smtpPassword)
{
    using namespace account_calls;
    Json body{{"smtp_password", text(smtpPassword)}};
    const HttpResponse response = co_await send("PUT", QStringLiteral("/api/v1/admin/smtp/config"),
                                                Headers::standard, std::move(body), 30s);
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::listUserApiKeys()
{
    using namespace account_calls;
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/v1/user/api-keys"),
                                                Headers::standard, std::nullopt, 30s);
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<Json> ApiService::createUserApiKey(QString name)
{
    using namespace account_calls;
    Json body{{"name", text(name)}, {"permissions", "read"}};
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/user/api-keys"),
                                                Headers::standard, std::move(body), 30s);
    expectOk(response);
    co_return objectOf(response);
}

QCoro::Task<void> ApiService::revokeUserApiKey(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/user/api-keys/", id, "/revoke");
    const HttpResponse response = co_await send("POST", path, Headers::standard, std::nullopt, 30s);
    expectOk(response);
}

QCoro::Task<void> ApiService::deleteUserApiKey(qint64 id)
{
    using namespace account_calls;
    const QString path = withId("/api/v1/user/api-keys/", id);
    const HttpResponse response = co_await send("DELETE", path, Headers::standard);
    expectOk(response);
}

// Shared path for the self-service calls: it adds the "/api/v1/account" prefix, sends with the
// standard headers and the default timeout, and returns any JSON value. Callers that need an
// object pass the result through expectObject.
QCoro::Task<Json> ApiService::_accountCall(QString path, const char *method, std::optional<Json> body,
                                           std::optional<QueryItems> query)
{
    const char *verb = "GET";
    std::optional<Json> sent;
    // Only POST and DELETE are recognised; any other method string is sent as a GET and its body
    // is dropped. A POST without a body sends {}, while a DELETE sends a body only if it was given
    // one.
    if (qstrcmp(method, "POST") == 0) {
        verb = "POST";
        sent = body ? std::move(*body) : Json::object();
    } else if (qstrcmp(method, "DELETE") == 0) {
        verb = "DELETE";
        sent = std::move(body);
    }
    QueryItems items = query ? std::move(*query) : QueryItems();
    QString fullPath = QStringLiteral("/api/v1/account") + path;
    const HttpResponse response = co_await send(verb, std::move(fullPath), Headers::standard, std::move(sent),
                                                std::nullopt, std::move(items));
    // Any 2xx counts as success here, so a 204 with an empty body is a valid answer.
    if (response.status < 200 || response.status > 299)
        throw ApiException::fromResponse(response);
    const QString answer = response.text();
    // An empty body becomes {} before the decoder sees it. The object check in callers such as
    // changeEmail therefore passes for an empty answer, and they must not count on any member
    // being there.
    if (answer.isEmpty())
        co_return Json::object();
    co_return JsonText::decode(answer);
}

QCoro::Task<Json> ApiService::sendEmailChangeCode(QString newEmail)
{
    using namespace account_calls;
    Json body{{"new_email", text(newEmail)}};
    const Json answer = co_await _accountCall(QStringLiteral("/email/send-code"), "POST", std::move(body));
    co_return expectObject(answer);
}

QCoro::Task<Json> ApiService::changeEmail(QString newEmail, QString code)
{
    using namespace account_calls;
    Json body{{"new_email", text(newEmail)}, {"code", text(code)}};
    const Json answer = co_await _accountCall(QStringLiteral("/email/change"), "POST", std::move(body));
    co_return expectObject(answer);
}

QCoro::Task<Json> ApiService::setAvatar(QString dataUrl)
{
    using namespace account_calls;
    Json body{{"data_url", text(dataUrl)}};
    const Json answer = co_await _accountCall(QStringLiteral("/avatar"), "POST", std::move(body));
    co_return expectObject(answer);
}

// The answer is thrown away, but _accountCall has still decoded it, so a body that fails to decode
// makes even this void call fail. The other void account calls behave the same.
QCoro::Task<void> ApiService::removeAvatar()
{
    co_await _accountCall(QStringLiteral("/avatar"), "DELETE");
}

// Reads the first 20 entries only. Favorites and notifications are fetched the same way, with 50.
QCoro::Task<Json> ApiService::listLoginLogs()
{
    QueryItems query{{QStringLiteral("limit"), QStringLiteral("20")},
                     {QStringLiteral("offset"), QStringLiteral("0")}};
    const Json answer = co_await _accountCall(QStringLiteral("/login-logs"), "GET", std::nullopt, std::move(query));
    co_return account_calls::expectObject(answer);
}

// Relies on the default arguments of _accountCall, which the declaration supplies; the object
// check afterwards is the same as in the other account calls.
QCoro::Task<Json> ApiService::listSessions()
{
    const Json answer = co_await _accountCall(QStringLiteral("/sessions"));
    co_return account_calls::expectObject(answer);
}

QCoro::Task<void> ApiService::revokeSession(qint64 id)
{
    QString path = account_calls::withId("/sessions/", id);
    co_await _accountCall(std::move(path), "DELETE");
}

// Leaves m_token as it is, as deleteAccount does; later calls go on sending it until the token is
// changed elsewhere.
QCoro::Task<Json> ApiService::logoutAll()
{
    Json body = Json::object();
    const Json answer = co_await _accountCall(QStringLiteral("/logout-all"), "POST", std::move(body));
    co_return account_calls::expectObject(answer);
}

QCoro::Task<void> ApiService::deleteAccount(QString confirmEmail)
{
    Json body{{"confirm_email", account_calls::text(confirmEmail)}};
    // The confirmation travels as the body of a DELETE, which is why _accountCall passes a body on
    // for that method too.
    co_await _accountCall(QStringLiteral("/account"), "DELETE", std::move(body));
}

QCoro::Task<Json> ApiService::listFavorites()
{
    QueryItems query{{QStringLiteral("limit"), QStringLiteral("50")},
                     {QStringLiteral("offset"), QStringLiteral("0")}};
    const Json answer = co_await _accountCall(QStringLiteral("/favorites"), "GET", std::nullopt, std::move(query));
    co_return account_calls::expectObject(answer);
}

QCoro::Task<void> ApiService::removeFavorite(qint64 id)
{
    QString path = account_calls::withId("/favorites/", id);
    co_await _accountCall(std::move(path), "DELETE");
}

QCoro::Task<Json> ApiService::listNotifications()
{
    QueryItems query{{QStringLiteral("limit"), QStringLiteral("50")},
                     {QStringLiteral("offset"), QStringLiteral("0")}};
    const Json answer = co_await _accountCall(QStringLiteral("/notifications"), "GET", std::nullopt, std::move(query));
    co_return account_calls::expectObject(answer);
}

// "all" is always sent, and "ids" only when a list was given. With all false and ids 3 and 5 the
// body holds "ids": [3,5] and "all": false; nothing here stops a caller from sending both all true
// and a list.
QCoro::Task<void> ApiService::markNotificationsRead(bool all, std::optional<QList<qint64>> ids)
{
    Json body = Json::object();
    if (ids)
        body["ids"] = account_calls::idList(*ids);
    body["all"] = all;
    co_await _accountCall(QStringLiteral("/notifications/read"), "POST", std::move(body));
}

// Chart and reference calls

namespace {
namespace chart_calls {

// A 200 answer's body as JSON. Bytes invalid in the body's charset fail with
// TextDecodingError, a body that is not JSON with MalformedChart.
Json bodyOf(const HttpResponse &response)
{
    return ChartReader::parse(response.text());
}

QString answerOf(const QString &path)
{
    // This label names the answer in shape errors, for example "answer of /api/v1/geocode".
    return QStringLiteral("answer of ") + path;
}

// A list whose items are all maps.
const Json &mapsIn(const Json &value, const QString &what)
{
    ChartReader::expectList(value, what);
    for (const Json &item : value)
        ChartReader::expectMap(item, what + QStringLiteral(" item"));
    // Returns the very value it was given, by reference, so the result lives only as long as the
    // argument. The calls that return it through co_return copy it into the task's result.
    return value;
}

} // namespace chart_calls
} // namespace

using namespace std::chrono_literals;

// A chart needs status 200 and a JSON object; members inside the object are not checked here.
QCoro::Task<ChartResponse> ApiService::calculateChart(ChartRequest request)
{
    const QString path = QStringLiteral("/api/v1/chart/calculate");
    // The try covers building the body, sending, the status check and parsing, so every failure
    // leaves through rethrowAsChartFailure. The ApiException thrown for a status such as 500
    // passes it unchanged, while a time-out comes out as a network ApiException.
    try {
        const Json body = request.toJson();
        const HttpResponse response = co_await send("POST", path, Headers::standard, body, 30s);
        if (response.status != 200)
            throw ApiException::fromResponse(response);
        Json result = chart_calls::bodyOf(response);
        ChartReader::expectMap(result, chart_calls::answerOf(path));
        // The parsed answer is moved into shared, read-only storage, so copies of the response can
        // share one large tree without copying or changing it.
        co_return ChartResponse{std::make_shared<const Json>(std::move(result))};
    } catch (...) {
        // This never returns, so the coroutine needs no co_return after the catch.
        rethrowAsChartFailure(std::current_exception());
    }
}

// Follows the same steps and failure rules as calculateChart; a change to the error handling of
// one belongs in the other as well.
QCoro::Task<LiunianResponse> ApiService::calculateLiunian(LiunianRequest request)
{
    const QString path = QStringLiteral("/api/v1/chart/liunian");
    try {
        const Json body = request.toJson();
        const HttpResponse response = co_await send("POST", path, Headers::standard, body, 30s);
        if (response.status != 200)
            throw ApiException::fromResponse(response);
        Json result = chart_calls::bodyOf(response);
        ChartReader::expectMap(result, chart_calls::answerOf(path));
        co_return LiunianResponse{std::make_shared<const Json>(std::move(result))};
    } catch (...) {
        rethrowAsChartFailure(std::current_exception());
    }
}

// Any status other than 200 gives an empty object, so callers cannot tell a refusal from an empty
// table. Transport failures and a 200 with an unreadable or wrongly shaped body still throw.
QCoro::Task<Json> ApiService::getShenshaMeanings()
{
    const QString path = QStringLiteral("/api/v1/shensha/meanings");
    const HttpResponse response = co_await send("GET", path, Headers::standard, std::nullopt, 10s);
    if (response.status != 200)
        co_return Json::object();
    Json result = chart_calls::bodyOf(response);
    ChartReader::expectMap(result, chart_calls::answerOf(path));
    co_return result;
}

// As in getShenshaMeanings, a refusal gives an empty result, here a list, while a malformed 200
// throws. It sends no token or API key.
QCoro::Task<Json> ApiService::getCities3Level()
{
    const QString path = QStringLiteral("/api/v1/cities_3level");
    const HttpResponse response = co_await send("GET", path, Headers::none, std::nullopt, 30s);
    if (response.status != 200)
        co_return Json::array();
    Json result = chart_calls::bodyOf(response);
    // Called for its check alone; the returned reference is not needed because result itself is
    // returned.
    chart_calls::mapsIn(result, chart_calls::answerOf(path));
    co_return result;
}

QCoro::Task<Json> ApiService::searchPlaces(QString query, int limit, QString scope)
{
    const QString path = QStringLiteral("/api/v1/places/search");
    Json body = Json::object();
    body["query"] = JsonText::toStd(query);
    body["scope"] = JsonText::toStd(scope);
    body["limit"] = limit;
    const HttpResponse response = co_await send("POST", path, Headers::standard, body, 10s);
    if (response.status != 200)
        throw ApiException::fromResponse(response);
    // The parsed answer stays in a named local because results may refer into it until the list
    // has been copied out.
    const Json result = chart_calls::bodyOf(response);
    const Json &results = ChartReader::member(ChartReader::expectMap(result, chart_calls::answerOf(path)),
                                              "results");
    // A null under "results" means no hits and gives an empty list. Any other value that is not a
    // list of maps fails in mapsIn.
    if (results.is_null())
        co_return Json::array();
    co_return chart_calls::mapsIn(results, QStringLiteral("results"));
}

QCoro::Task<std::optional<Json>> ApiService::geocodeLocation(QString location)
{
    const QString path = QStringLiteral("/api/v1/geocode");
    Json body = Json::object();
    body["location"] = JsonText::toStd(location);
    const HttpResponse response = co_await send("POST", path, Headers::standard, body, 10s);
    // Must come before the general status check: 404 means the place was not found and gives no
    // value, while every other status but 200 throws.
    if (response.status == 404)
        co_return std::nullopt;
    if (response.status != 200)
        throw ApiException::fromResponse(response);
    Json result = chart_calls::bodyOf(response);
    ChartReader::expectMap(result, chart_calls::answerOf(path));
    co_return result;
}

// A lookup that may fail quietly: a refusal, a transport failure, an unreadable body or a
// non-object answer all give no value. Only a cancellation gets out as an exception.
QCoro::Task<std::optional<Json>> ApiService::resolveTimezone(QString birthDate, QString birthTime,
                                                             double latitude, double longitude)
{
    Json body = Json::object();
    body["birth_date"] = JsonText::toStd(birthDate);
    body["birth_time"] = JsonText::toStd(birthTime);
    // The parameters come latitude first, while the body is filled longitude first; the member
    // names keep the two apart. Both are doubles, so the compiler would not notice a swap.
    body["lon"] = longitude;
    body["lat"] = latitude;
    std::optional<Json> result;
    try {
        const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/timezone/resolve"),
                                                    Headers::standard, body, 10s);
        if (response.status == 200) {
            Json answer = chart_calls::bodyOf(response);
            // Tests the type instead of calling expectMap, so a wrong shape simply leaves result
            // empty.
            if (answer.is_object())
                result = std::move(answer);
        }
    } catch (...) {
        // The caller is going too, and must not take a cancellation for an answer.
        Async::rethrowIfCancelled();
        // The form keeps the offset it has; a failed lookup is not worth a message.
    }
    co_return result;
}

// The query goes out exactly as the caller built it. Unlike searchPlaces, a null under "matches"
// gets no special treatment and goes straight to the list check.
QCoro::Task<Json> ApiService::reverseSearchBazi(Json query)
{
    const QString path = QStringLiteral("/api/v1/bazi/reverse-search");
    const HttpResponse response = co_await send("POST", path, Headers::standard, query, 30s);
    if (response.status != 200)
        throw ApiException::fromResponse(response);
    const Json result = chart_calls::bodyOf(response);
    const Json &matches = ChartReader::member(ChartReader::expectMap(result, chart_calls::answerOf(path)),
                                              "matches");
    co_return chart_calls::mapsIn(matches, QStringLiteral("matches"));
}

// Gives the version record or no value. A status other than 200 ends quietly, while an exception,
// including the one for a wrong shape, is logged first.
QCoro::Task<std::optional<Json>> ApiService::checkAppVersion()
{
    const QString path = QStringLiteral("/api/v1/app/version");
    std::optional<Json> record;
    try {
        const HttpResponse response = co_await send("GET", path, Headers::none, std::nullopt, 10s);
        if (response.status == 200) {
            Json answer = chart_calls::bodyOf(response);
            ChartReader::expectMap(answer, chart_calls::answerOf(path));
            // Set only after the shape check, so a record that exists is always an object.
            record = std::move(answer);
        }
    } catch (...) {
        // Has to come first in the handler, or a cancelled call would be logged as an error and
        // end as if there were no record.
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("API GET fallback error: ")
                                    + Async::describeException(std::current_exception());
    }
    co_return record;
}

// The settings are JSON carried as a text inside the answer. That inner text is returned unparsed,
// so reading it and handling bad content is up to the caller.
QCoro::Task<QString> ApiService::downloadSettings()
{
    const QString path = QStringLiteral("/api/v1/settings/download");
    const HttpResponse response = co_await send("GET", path, Headers::standard, std::nullopt, 30s);
    if (response.status != 200)
        throw ApiException::fromResponse(response);
    const Json result = chart_calls::bodyOf(response);
    const Json &settings = ChartReader::member(ChartReader::expectMap(result, chart_calls::answerOf(path)),
                                               "settings_json");
    // Null, an object or any other type under the key is refused here, so textOf only ever sees a
    // string.
    if (!settings.is_string())
        throw MalformedChart(QStringLiteral("\"settings_json\" of the settings answer is not a text"));
    co_return JsonText::textOf(settings);
}

QCoro::Task<void> ApiService::uploadSettings(QString settingsJson)
{
    Json body = Json::object();
    // Stored as a string, not as nested JSON: settings of {"a":1} go out as the text "{\"a\":1}".
    // downloadSettings undoes this one level of wrapping. The text is not checked for being valid
    // JSON.
    body["settings_json"] = JsonText::toStd(settingsJson);
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/v1/settings/upload"),
                                                Headers::standard, body, 30s);
    if (response.status != 200)
        throw ApiException::fromResponse(response);
}
