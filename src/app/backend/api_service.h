#pragma once

#include "chart/chart_request.h"
#include "chart/chart_result.h"
#include "backend/http_client.h"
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
    // The method is a literal so that an awaited call builds no temporary that owns memory.
    QCoro::Task<HttpResponse> send(const char *method, QString path, Headers headers,
                                   std::optional<Json> body = std::nullopt,
                                   std::optional<std::chrono::seconds> timeout = std::nullopt,
                                   QueryItems query = {});

    // Chart and reference calls
    // The two calculations report a time-out or a transport failure as a network ApiException;
    // the other calls pass those on as HttpTimeoutError and HttpClientError. An answer of the
    // wrong shape fails with MalformedChart.
    QCoro::Task<ChartResponse> calculateChart(ChartRequest request);
    QCoro::Task<LiunianResponse> calculateLiunian(LiunianRequest request);
    // An empty map (list) on a status other than 200, so that the caller loads again later.
    QCoro::Task<Json> getShenshaMeanings();
    QCoro::Task<Json> getCities3Level();
    // The objects under "results"; none there is an empty list.
    QCoro::Task<Json> searchPlaces(QString query, int limit, QString scope);
    // None on 404.
    QCoro::Task<std::optional<Json>> geocodeLocation(QString location);
    // Never fails: every failure gives none.
    QCoro::Task<std::optional<Json>> resolveTimezone(QString birthDate, QString birthTime,
                                                     double latitude, double longitude);
    // The objects under "matches".
    QCoro::Task<Json> reverseSearchBazi(Json query);
    // The version record; none on any failure, which is logged unless it is only a status.
    QCoro::Task<std::optional<Json>> checkAppVersion();
    QCoro::Task<QString> downloadSettings();
    QCoro::Task<void> uploadSettings(QString settingsJson);

    // Account, archive, case and administration calls
    // Success is status 200 (2xx for the account calls); any other status fails with
    // ApiException. Time-outs and transport failures pass on as HttpTimeoutError and
    // HttpClientError, an answer of the wrong shape as a JSON or runtime error.

    // Filters of the public case library; one not given is left out of the query.
    struct PublicCaseFilters
    {
        std::optional<QString> caseType;
        std::optional<QString> origin;
        std::optional<QString> education;
        std::optional<QString> occupationCategory;
        std::optional<QString> marriage;
        std::optional<QString> parents;
        std::optional<int> boys;
        std::optional<int> girls;
        std::optional<int> miscarriages;
    };

    QCoro::Task<Json> forgotPasswordSendCode(QString email);
    QCoro::Task<Json> forgotPasswordReset(QString email, QString code, QString password);
    // The case objects under "cases".
    QCoro::Task<Json> downloadArchives();
    QCoro::Task<Json> uploadArchives(Json cases);
    QCoro::Task<Json> clearCloudArchives();
    QCoro::Task<Json> listPublicCases(int offset, PublicCaseFilters filters = {});
    QCoro::Task<Json> getPublicCase(qint64 id);
    QCoro::Task<Json> viewCase(qint64 caseId);
    QCoro::Task<Json> listPendingCases();
    QCoro::Task<Json> reviewCase(qint64 id, QString action, QString reason = {});
    QCoro::Task<Json> deletePublicCase(qint64 id);
    // "search" is sent only when given and not empty.
    QCoro::Task<Json> adminListUsers(int limit, int offset, std::optional<QString> search = std::nullopt);
    QCoro::Task<Json> adminGetUserCases(qint64 userId);
    QCoro::Task<void> adminDeleteUser(qint64 userId);
    QCoro::Task<void> adminSetUserStatus(qint64 userId, bool disabled);
    QCoro::Task<void> adminSetUserRole(qint64 userId, bool admin);
    // Without user ids the points go to every user.
    QCoro::Task<Json> adminAddPoints(qint64 amount, QString description,
                                     std::optional<QList<qint64>> userIds = std::nullopt);
    // The key objects under "keys".
    QCoro::Task<Json> listApiKeys();
    QCoro::Task<Json> createApiKey(QString name);
    QCoro::Task<void> revokeApiKey(qint64 id);
    QCoro::Task<void> deleteApiKey(qint64 id);
    QCoro::Task<Json> adminGetSmtpConfig();
    QCoro::Task<Json> adminUpdateSmtpConfig(QString smtpPassword);
    QCoro::Task<Json> listUserApiKeys();
    QCoro::Task<Json> createUserApiKey(QString name);
    QCoro::Task<void> revokeUserApiKey(qint64 id);
    QCoro::Task<void> deleteUserApiKey(qint64 id);

    // A call under "/api/v1/account" with the standard headers and no time-out. "POST" sends
    // `body` or an empty object, "DELETE" sends `body` only when given, anything else is a GET.
    // Gives the decoded answer, or an empty object for an empty body.
    QCoro::Task<Json> _accountCall(QString path, const char *method = "GET",
                                   std::optional<Json> body = std::nullopt,
                                   std::optional<QueryItems> query = std::nullopt);
    QCoro::Task<Json> sendEmailChangeCode(QString newEmail);
    // The answer's "token" replaces this device's session token.
    QCoro::Task<Json> changeEmail(QString newEmail, QString code);
    QCoro::Task<Json> setAvatar(QString dataUrl);
    QCoro::Task<void> removeAvatar();
    QCoro::Task<Json> listLoginLogs();
    QCoro::Task<Json> listSessions();
    QCoro::Task<void> revokeSession(qint64 id);
    // The answer's "token" replaces this device's session token.
    QCoro::Task<Json> logoutAll();
    QCoro::Task<void> deleteAccount(QString confirmEmail);
    QCoro::Task<Json> listFavorites();
    QCoro::Task<void> removeFavorite(qint64 id);
    QCoro::Task<Json> listNotifications();
    // "ids" is sent only when given.
    QCoro::Task<void> markNotificationsRead(bool all, std::optional<QList<qint64>> ids = std::nullopt);

    AppVersionClient &client() { return *_client; }
    void dispose();

private:
    static void _fireUpdateSignal(const QString &latestVersion);
    static void _fireUnauthorized();

    QString m_baseUrl;
    AppVersionClient *_client;
    std::optional<QString> m_token;
};
