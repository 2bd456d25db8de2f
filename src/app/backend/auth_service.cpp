/*
 * Talks to the backend's sign-in, registration, profile, credential and logout endpoints. Calls
 * that return an object after a POST go through _postForObject, and those that act on a signed-in
 * user go through _postWithToken. Both end in _send, which builds the request and awaits the HTTP
 * client. getProfile calls _send directly because it reports failures with its own exception type.
 * No session token is kept here; the caller passes it with each call that needs one.
 */
#include "backend/auth_service.h"

#include "backend/api_exception.h"

#include <QUrl>

using namespace std::chrono_literals;

namespace {

// The backend's "detail" when it is a text, else the whole body: field-error lists and
// non-JSON pages are shown as they came.
QString failureMessage(const HttpResponse &response)
{
    const QString text = response.text();
    // {"detail": "Wrong code"} yields Wrong code, while a "detail" holding a list yields the whole
    // body. A parse error is swallowed on purpose, since an HTML error page is still worth
    // showing.
    try {
        const Json answer = JsonText::decode(text);
        if (answer.is_object()) {
            const auto detail = answer.find("detail");
            if (detail != answer.end() && detail->is_string())
                return JsonText::toQString(detail->get_ref<const std::string &>());
        }
    } catch (const Json::exception &) {
    }
    return text;
}

Json answerObject(const HttpResponse &response)
{
    // Text that does not parse leaves as the decoder's own exception; valid JSON such as a list or
    // null becomes MalformedAnswer.
    Json answer = JsonText::decode(response.text());
    if (!answer.is_object())
        throw MalformedAnswer("the answer is not a JSON object");
    return answer;
}

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace

// The prefix goes only into what(); message() keeps the bare text.
AuthFailure::AuthFailure(const QString &message)
    : std::runtime_error(("Exception: " + message).toStdString())
    , m_message(message)
{
}

// Status 401 with the message "expired" gives the what() text "[401] expired".
AuthException::AuthException(int statusCode, const QString &message)
    : std::runtime_error(
        (QLatin1Char('[') + QString::number(statusCode) + QStringLiteral("] ") + message).toStdString())
    , m_statusCode(statusCode)
    , m_message(message)
{
}

// The client is a child of the service, so destroying the service also ends its pending requests
// with Async::Cancelled.
AuthService::AuthService(QString baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_client(new HttpClient(this))
{
    // Paths begin with a slash, so trailing ones are cut here, however many there are, to avoid a
    // doubled slash in the joined address.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

QCoro::Task<HttpResponse> AuthService::_send(const char *method, QString path, HttpHeaders headers,
                                             std::optional<QByteArray> body,
                                             std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_baseUrl + path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    // Without a value the client applies its stall limit instead, which ends only a connection
    // that has stopped moving.
    request.timeout = timeout;
    HttpResponse response = co_await m_client->send(std::move(request));
    co_return response;
}

QCoro::Task<Json> AuthService::_postForObject(QString path, Json body)
{
    HttpHeaders headers{{"Content-Type", "application/json"}};
    QByteArray encoded = JsonText::encode(body);
    const HttpResponse response = co_await _send("POST", std::move(path), std::move(headers), std::move(encoded));
    // Other 2xx codes count as failures too, and so does a redirect, because the client does not
    // follow it.
    if (response.status != 200)
        throw AuthFailure(failureMessage(response));
    co_return answerObject(response);
}

// The body of a 200 answer is not read, so an empty one is also a success.
QCoro::Task<void> AuthService::_postWithToken(QString path, QString token, QByteArray body,
                                              std::optional<std::chrono::milliseconds> timeout)
{
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Authorization", bearer(token)}};
    const HttpResponse response =
        co_await _send("POST", std::move(path), std::move(headers), std::move(body), timeout);
    if (response.status != 200)
        throw AuthFailure(failureMessage(response));
}

QCoro::Task<Json> AuthService::sendCode(QString email)
{
    Json body{{"email", JsonText::toStd(email)}};
    Json answer = co_await _postForObject(QStringLiteral("/api/v1/auth/send-code"), std::move(body));
    co_return answer;
}

QCoro::Task<Json> AuthService::loginWithCode(QString email, QString code)
{
    Json body{{"email", JsonText::toStd(email)}, {"code", JsonText::toStd(code)}};
    Json answer = co_await _postForObject(QStringLiteral("/api/v1/auth/login"), std::move(body));
    co_return answer;
}

// Uses the same endpoint as loginWithCode; only the field sent beside "email" differs.
QCoro::Task<Json> AuthService::loginWithPassword(QString email, QString password)
{
    Json body{{"email", JsonText::toStd(email)}, {"password", JsonText::toStd(password)}};
    Json answer = co_await _postForObject(QStringLiteral("/api/v1/auth/login"), std::move(body));
    co_return answer;
}

QCoro::Task<Json> AuthService::register_(QString email, QString password, QString nickname)
{
    Json body{{"email", JsonText::toStd(email)}, {"password", JsonText::toStd(password)}};
    if (!nickname.isEmpty())
        body["nickname"] = JsonText::toStd(nickname);
    Json answer = co_await _postForObject(QStringLiteral("/api/v1/auth/register"), std::move(body));
    co_return answer;
}

QCoro::Task<Json> AuthService::getProfile(QString token)
{
    HttpHeaders headers{{"Authorization", bearer(token)}};
    HttpResponse response;
    try {
        // No time-out is passed, so a stalled connection also ends in HttpClientError and is
        // caught below. HttpTimeoutError is not derived from it and would slip past this catch.
        response = co_await _send("GET", QStringLiteral("/api/v1/user/profile"), std::move(headers),
                                  std::nullopt);
    } catch (const HttpClientError &) {
        // No real answer has status 0, so callers can tell an unreachable backend from a rejected
        // token.
        throw AuthException(0, QStringLiteral("network"));
    }
    if (response.status != 200)
        throw AuthException(response.status, failureMessage(response));
    co_return answerObject(response);
}

QCoro::Task<void> AuthService::setNickname(QString token, QString nickname)
{
    const Json body{{"nickname", JsonText::toStd(nickname)}};
    QByteArray encoded = JsonText::encode(body);
    co_await _postWithToken(QStringLiteral("/api/v1/auth/set-nickname"), std::move(token), std::move(encoded));
}

QCoro::Task<void> AuthService::setPassword(QString token, QString password)
{
    const Json body{{"password", JsonText::toStd(password)}};
    QByteArray encoded = JsonText::encode(body);
    co_await _postWithToken(QStringLiteral("/api/v1/auth/set-password"), std::move(token), std::move(encoded));
}

QCoro::Task<void> AuthService::serverLogout(QString token)
{
    // After 8 s only the wait ends. The request stays in flight for the client's grace period, so
    // the backend may still receive the logout.
    co_await _postWithToken(QStringLiteral("/api/v1/account/logout"), std::move(token),
                            QByteArrayLiteral("{}"), 8s);
}
