/*
 * Reads, writes and removes one token under a single key of the secure storage plugin, each call
 * suspending until the storage answers; the profile loader touches no storage and yields an empty
 * optional.
 */
#include "account/auth_session_stub.h"

#include "platform/secure_storage.h"
#include "utils/platform.h"

namespace {
const QString tokenKey = QStringLiteral("auth_token");
}

QCoro::Task<std::optional<QString>> sessionLoadToken()
{
    const std::optional<QString> token = co_await Platform::plugin<SecureStorage>().read(tokenKey);
    co_return token;
}

QCoro::Task<void> sessionSaveSession(QString token)
{
    co_await Platform::plugin<SecureStorage>().write(tokenKey, std::move(token));
}

QCoro::Task<void> sessionClearToken()
{
    co_await Platform::plugin<SecureStorage>().remove(tokenKey);
}

QCoro::Task<std::optional<QString>> sessionLoadProfile()
{
    co_return std::nullopt;
}
