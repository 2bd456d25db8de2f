#pragma once

#include "services/http_client.h"
#include "utils/json.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The transport of the backend client: stamps every request with the client version and turns
// an update announcement and a 401 into application-wide signals.
class AppVersionClient : public HttpClient
{
    Q_OBJECT

public:
    AppVersionClient(std::function<void(const QString &)> onUpdate,
                     std::function<void()> onUnauthorized, QObject *parent = nullptr);

protected:
    void prepare(QNetworkRequest &request) override;
    void headReceived(QNetworkReply *reply) override;

private:
    std::function<void(const QString &)> _onUpdate;
    std::function<void()> _onUnauthorized;
};

// The one client through which the application talks to the backend.
class ApiService : public QObject
{
    Q_OBJECT

public:
    // Which header map a request carries: the standard one, or none at all.
    enum class Headers { standard, none };

    // Talks to the service address fixed at build time.
    explicit ApiService(QObject *parent = nullptr);
    explicit ApiService(QString baseUrl, QObject *parent = nullptr);

    const QString &baseUrl() const { return m_baseUrl; }

    // The session token sent as bearer credentials; set by the views that follow the session.
    const std::optional<QString> &token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }

    // Slots shared by every instance; a later registration replaces the earlier one.
    static void setOnUpdateSignal(std::function<void(const QString &latestVersion)> callback);
    static void setOnUnauthorized(std::function<void()> callback);

    // The standard header map: content type, bearer token while one is set, client API key.
    HttpHeaders _authHeaders() const;

    // Sends `method` to the base address + `path` (which begins "/api/v1/") through the
    // transport. A JSON body goes out as UTF-8; a time-out ends the wait with HttpTimeoutError.
    QCoro::Task<HttpResponse> send(QByteArray method, QString path, Headers headers,
                                   std::optional<Json> body = std::nullopt,
                                   std::optional<std::chrono::seconds> timeout = std::nullopt,
                                   QueryItems query = {});

    AppVersionClient &client() { return *_client; }
    void dispose();

private:
    static void _fireUpdateSignal(const QString &latestVersion);
    static void _fireUnauthorized();

    QString m_baseUrl;
    AppVersionClient *_client;
    std::optional<QString> m_token;
};
