#pragma once

#include "backend/http_client.h"
#include "utils/json.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

// A refusal of the sign-in client; its text form (what()) is "Exception: " and the message.
class AuthFailure : public std::runtime_error
{
public:
    explicit AuthFailure(const QString &message);

    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A profile request that was refused (its status) or never answered (status 0); its text form
// (what()) is "[" status "] " and the message.
class AuthException : public std::runtime_error
{
public:
    AuthException(int statusCode, const QString &message);

    int statusCode() const { return m_statusCode; }
    const QString &message() const { return m_message; }

private:
    int m_statusCode;
    QString m_message;
};

// The sign-in client: the backend's authentication endpoints over a plain HTTP client that
// sends no client API key and no version header and raises no application signals.
class AuthService : public QObject
{
    Q_OBJECT

public:
    explicit AuthService(QString baseUrl, QObject *parent = nullptr);

    const QString &baseUrl() const { return m_baseUrl; }
    // The transport, so that tests can shorten its time-outs.
    HttpClient &client() { return *m_client; }

    // Each gives the answer's JSON object on status 200 and fails with AuthFailure otherwise;
    // a transport failure passes through unchanged.
    QCoro::Task<Json> sendCode(QString email);
    QCoro::Task<Json> loginWithCode(QString email, QString code);
    QCoro::Task<Json> loginWithPassword(QString email, QString password);
    // "nickname" is sent only when it is not empty. (`register` is a C++ keyword.)
    QCoro::Task<Json> register_(QString email, QString password, QString nickname);

    // The user's profile. Fails with AuthException, with status 0 and "network" when the
    // backend could not be reached.
    QCoro::Task<Json> getProfile(QString token);

    QCoro::Task<void> setNickname(QString token, QString nickname);
    QCoro::Task<void> setPassword(QString token, QString password);
    // Ends the session on the backend; gives up waiting after 8 s with HttpTimeoutError.
    QCoro::Task<void> serverLogout(QString token);

private:
    // The method is a literal so that an awaited call builds no temporary that owns memory.
    QCoro::Task<HttpResponse> _send(const char *method, QString path, HttpHeaders headers,
                                    std::optional<QByteArray> body,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QCoro::Task<Json> _postForObject(QString path, Json body);
    QCoro::Task<void> _postWithToken(QString path, QString token, QByteArray body,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    QString m_baseUrl;
    HttpClient *m_client;
};
