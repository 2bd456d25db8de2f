/*
 * Builds backend requests from a base address, path, headers and optional body, and sends them
 * through a transport that adds the version header. When a response head arrives, the transport
 * queues callbacks for an update announcement or a 401. Those callbacks look up two process-wide
 * slots only when they fire, so a handler registered after the client was built is still reached.
 */
#include "services/api_service.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The function-local static is built on first use, so registering a handler does not depend on the
// order in which globals are initialised.
std::function<void(const QString &)> &updateSlot()
{
    static std::function<void(const QString &)> slot;
    return slot;
}

std::function<void()> &unauthorizedSlot()
{
    static std::function<void()> slot;
    return slot;
}

} // namespace

AppVersionClient::AppVersionClient(std::function<void(const QString &)> onUpdate,
                                   std::function<void()> onUnauthorized, QObject *parent)
    : HttpClient(parent)
    , _onUpdate(std::move(onUpdate))
    , _onUnauthorized(std::move(onUnauthorized))
{
}

void AppVersionClient::prepare(QNetworkRequest &request)
{
    request.setRawHeader("X-App-Version", BuildConfig::clientVersion);
}

void AppVersionClient::headReceived(QNetworkReply *reply)
{
    // Signals run after the current step, never inside the transport, and in this order:
    // the update announcement first, then the refusal.
    if (reply->rawHeader("x-app-update") == "1") {
        const QString latest = QString::fromUtf8(reply->rawHeader("x-app-latest-version"));
        // The queued call carries its own copies of callback and text, so it needs neither this
        // client nor the reply when it runs.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [onUpdate = _onUpdate, latest] {
            onUpdate(latest);
        }, Qt::QueuedConnection);
    }
    // Without an HTTP status the attribute is invalid and toInt() gives 0, so a failed connection
    // does not count as a refusal.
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

ApiService::ApiService(QString baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , _client(new AppVersionClient(&ApiService::_fireUpdateSignal, &ApiService::_fireUnauthorized, this))
{
    // Paths bring their own leading slash. A base ending in "//" loses both, leaving exactly one
    // slash at the joint.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

void ApiService::setOnUpdateSignal(std::function<void(const QString &)> callback)
{
    updateSlot() = std::move(callback);
}

void ApiService::setOnUnauthorized(std::function<void()> callback)
{
    unauthorizedSlot() = std::move(callback);
}

void ApiService::_fireUpdateSignal(const QString &latestVersion)
{
    // Calling an empty std::function throws, so an unregistered slot is skipped.
    if (updateSlot())
        updateSlot()(latestVersion);
}

void ApiService::_fireUnauthorized()
{
    if (unauthorizedSlot())
        unauthorizedSlot()();
}

HttpHeaders ApiService::_authHeaders() const
{
    HttpHeaders headers{{"Content-Type", "application/json"}};
    if (m_token)
        headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    headers.append({QByteArray("X-API-Key"), QByteArray(BuildConfig::apiKey)});
    return headers;
}

QCoro::Task<HttpResponse> ApiService::send(QByteArray method, QString path, Headers headers,
                                           std::optional<Json> body,
                                           std::optional<std::chrono::seconds> timeout,
                                           QueryItems query)
{
    // Parameters are taken by value because the coroutine outlives the caller's expression. The
    // token is copied into the headers before the wait, so a later setToken() leaves this request
    // alone.
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(m_baseUrl + path);
    if (!query.isEmpty())
        request.url.setQuery(encodeQuery(query), QUrl::StrictMode);
    if (headers == Headers::standard)
        request.headers = _authHeaders();
    // An optional that holds JSON null still produces a body; only an absent one leaves it unset.
    if (body)
        request.body = JsonText::encode(*body);
    if (timeout)
        request.timeout = *timeout;
    co_return co_await _client->send(std::move(request));
}

void ApiService::dispose()
{
    _client->close();
}
