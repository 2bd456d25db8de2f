#pragma once

#include "utils/json.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class AuthService;

// What a save says when it meets a session whose profile could not be loaded: nothing is saved.
inline QString accountNotLoadedText()
{
    return QStringLiteral("未保存：账户信息未能加载，请在星案中重试");
}

// Observable session state: token, profile, busy flag, last error and the flags that mark a
// session the backend ended. Notifies through changed() after every change.
class AuthProvider : public QObject
{
    Q_OBJECT

public:
    // Takes over the backend client's 401 slot and starts restoring the stored session.
    explicit AuthProvider(AuthService &authService, QObject *parent = nullptr);

    AuthService &authService() const { return m_authService; }
    const std::optional<QString> &token() const { return m_token; }
    // The backend's profile object; "nickname" is null when the user has none.
    const std::optional<Json> &profile() const { return m_profile; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &error() const { return m_error; }
    bool unauthorized() const { return m_unauthorized; }
    bool sessionExpired() const { return m_sessionExpired; }
    // The secure store refused the held token: the session lasts only until the client closes.
    bool sessionNotKept() const { return m_sessionNotKept; }

    // The signed-in user's id: the profile's integer "id" while a session is open. None when
    // signed out, and none while signed in without a loaded profile, so nothing is filed under
    // an id the backend never gave.
    std::optional<qint64> userId() const;
    // A session is open but its profile, and so the user's id, could not be loaded.
    bool signedInWithoutId() const { return m_token && !userId(); }

    bool needNickname() const;
    std::optional<QString> email() const;
    bool isAdmin() const;
    bool isSuperAdmin() const;

    // None of the operations below throws: failures end in `error`, a result code or a log line.

    // True when the code was sent.
    QCoro::Task<bool> sendCode(QString email);
    // True when the signed-in user still needs a nickname; false also on failure.
    QCoro::Task<bool> loginWithCode(QString email, QString code);
    // Nothing on success; else "USER_NOT_FOUND", "PASSWORD_NOT_SET", "WRONG_PASSWORD" or "ERROR".
    QCoro::Task<std::optional<QString>> loginWithPassword(QString email, QString password);
    // True on success. (`register` is a C++ keyword.)
    QCoro::Task<bool> register_(QString email, QString password, QString nickname);

    // The profile updates do nothing at all while signed out.
    QCoro::Task<void> setNicknameAndPassword(QString nickname, QString password);
    QCoro::Task<void> setPasswordOnly(QString password);
    QCoro::Task<void> setNickname(QString nickname);

    QCoro::Task<void> refreshProfile();

    // Replaces the token after the backend issued a new one; an empty text changes nothing.
    QCoro::Task<void> applyNewToken(QString token);

    // Ends the session here even when the backend cannot be told.
    QCoro::Task<void> logout();

    void clearError();
    // When the session-expired flag is set: clears it and `unauthorized`, then notifies.
    void clearSessionExpiredFlag();

    // The main client's 401 signal: ends a session that holds a token, once.
    void _handleUnauthorized();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<bool> _loadProfile();
    QCoro::Task<void> _restoreSession();
    QCoro::Task<void> _markSessionExpired();

    void _beginBusy();
    void _endBusy();
    // After a failed sign-in: a token without a profile was never a usable session.
    QCoro::Task<void> _dropTokenWithoutProfile();
    void _writeNicknameIntoProfile(const QString &nickname);
    void _takeToken(const Json &answer);
    // Stores the held token; a refusal is logged and leaves the session standing in memory.
    QCoro::Task<void> _keepToken(QString token);
    // The common end of every sign-in: the answer's token, the profile, the stored session.
    // `adjustProfile` runs between loading and storing. False when the state went away.
    QCoro::Task<bool> openSession(const Json &answer, std::function<void()> adjustProfile = {});

    AuthService &m_authService;
    std::optional<QString> m_token;
    std::optional<Json> m_profile;
    bool m_isLoading = false;
    std::optional<QString> m_error;
    bool m_unauthorized = false;
    bool m_sessionExpired = false;
    bool m_sessionNotKept = false;
};
