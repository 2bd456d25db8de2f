#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The stored session: one token in the secure credential store, under "auth_token".
// A failure of the store passes through to the caller.
QCoro::Task<std::optional<QString>> sessionLoadToken();
QCoro::Task<void> sessionSaveSession(QString token);
QCoro::Task<void> sessionClearToken();
// The profile is never stored.
QCoro::Task<std::optional<QString>> sessionLoadProfile();
