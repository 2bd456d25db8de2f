#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

class AuthService;

// Observable session state: the token and the flags that mark a session the backend ended.
class AuthProvider : public QObject
{
    Q_OBJECT

public:
    explicit AuthProvider(AuthService &authService, QObject *parent = nullptr);

    AuthService &authService() const { return m_authService; }
    const std::optional<QString> &token() const { return m_token; }
    bool unauthorized() const { return m_unauthorized; }
    bool sessionExpired() const { return m_sessionExpired; }

    // Replaces the token after the backend issued a new one; an empty text changes nothing.
    QCoro::Task<void> applyNewToken(QString token);

    // When the session-expired flag is set: clears it and `unauthorized`, then notifies.
    void clearSessionExpiredFlag();

    // The main client's 401 signal: ends a session that holds a token, once.
    void _handleUnauthorized();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _markSessionExpired();

    AuthService &m_authService;
    std::optional<QString> m_token;
    bool m_unauthorized = false;
    bool m_sessionExpired = false;
};
