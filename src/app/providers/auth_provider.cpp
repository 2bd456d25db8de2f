/*
 * Keeps the session token and expiry flags in step with stored session data and tells listeners
 * through changed(). A new token is saved before the signal goes out; a 401 drops the token and
 * notifies first, then clears the store. The 401 arrives through the callback slot shared by all
 * ApiService instances.
 */
#include "providers/auth_provider.h"

#include "providers/auth_session_stub.h"
#include "services/api_service.h"
#include "utils/async.h"

#include <QDebug>
#include <QPointer>

AuthProvider::AuthProvider(AuthService &authService, QObject *parent)
    : QObject(parent)
    , m_authService(authService)
{
    // The slot is static and can outlive this provider; the QPointer then makes the call do
    // nothing.
    QPointer<AuthProvider> self(this);
    ApiService::setOnUnauthorized([self] {
        if (self)
            self->_handleUnauthorized();
    });
}

QCoro::Task<void> AuthProvider::applyNewToken(QString token)
{
    if (token.isEmpty())
        co_return;
    m_token = token;
    co_await sessionSaveSession(token);
    Q_EMIT changed();
}

void AuthProvider::clearSessionExpiredFlag()
{
    if (!m_sessionExpired)
        return;
    m_sessionExpired = false;
    m_unauthorized = false;
    Q_EMIT changed();
}

void AuthProvider::_handleUnauthorized()
{
    if (m_token && !m_token->isEmpty())
        Async::runDetached(_markSessionExpired());
}

QCoro::Task<void> AuthProvider::_markSessionExpired()
{
    if (m_sessionExpired)
        co_return;
    // Flags and token change before the first suspension, so a burst of 401s ends the session
    // once.
    m_unauthorized = true;
    m_sessionExpired = true;
    m_token.reset();
    Q_EMIT changed();
    try {
        co_await sessionClearToken();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AuthProvider] clear expired token error: ")
                                    + Async::exceptionText(std::current_exception());
    }
}
