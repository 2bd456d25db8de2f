/*
 * Keeps the signed-in state in memory, mirrors the token to the session store and runs the account
 * calls as coroutines. A sign-in sends its request, then openSession takes the token, loads the
 * profile and stores the token; startup walks the same path from the stored token. The provider
 * can be destroyed during any wait, so coroutines hold a QPointer and test it before touching
 * members again. Exceptions are carried out of the catch block as an exception_ptr, because C++
 * forbids co_await inside a handler. Busy operations sit between _beginBusy and _endBusy, with the
 * error set before the latter so that one changed() announces both.
 */
#include "account/auth_provider.h"

#include "account/auth_session_stub.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "backend/failure_text.h"
#include "utils/async.h"

#include <QDebug>
#include <QPointer>

#include <utility>

namespace {

// Log lines carry failure texts only; tokens, passwords and codes never reach them.
void logLine(const QString &line)
{
    qWarning().noquote() << line;
}

// Strict on purpose of type: a missing key, null, the number 1 or the text "true" all count as
// false.
bool isTrue(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// No usable nickname: no profile, no "nickname", null or an empty text.
bool lacksNickname(const std::optional<Json> &profile)
{
    if (!profile)
        return true;
    const auto it = profile->find("nickname");
    return it == profile->end() || it->is_null() || (it->is_string() && it->get_ref<const std::string &>().empty());
}

} // namespace

AuthProvider::AuthProvider(AuthService &authService, QObject *parent)
    : QObject(parent)
    , m_authService(authService)
{
    // The callback is held outside this object and may fire after its destruction; the QPointer
    // then turns it into a no-op.
    QPointer<AuthProvider> self(this);
    ApiService::setOnUnauthorized([self] {
        if (self)
            self->_handleUnauthorized();
    });
    // Comes last because the task uses the service and the members straight away. Nobody awaits
    // it, so its results are seen through changed().
    Async::runDetached(_restoreSession());
}

// Only a JSON integer is accepted: 42 gives 42, while "42" and 42.0 give none.
std::optional<qint64> AuthProvider::userId() const
{
    if (!m_token || !m_profile || !m_profile->is_object())
        return std::nullopt;
    const auto id = m_profile->find("id");
    if (id == m_profile->end() || !id->is_number_integer())
        return std::nullopt;
    return id->get<qint64>();
}

// A profile that has not loaded counts as lacking a nickname. Empty text needs no test here, since
// _loadProfile turns it into null and _writeNicknameIntoProfile ignores it.
bool AuthProvider::needNickname() const
{
    if (!m_token)
        return false;
    if (!m_profile)
        return true;
    const auto it = m_profile->find("nickname");
    return it == m_profile->end() || it->is_null();
}

std::optional<QString> AuthProvider::email() const
{
    if (!m_profile)
        return std::nullopt;
    const auto it = m_profile->find("email");
    if (it == m_profile->end() || !it->is_string())
        return std::nullopt;
    return JsonText::toQString(it->get_ref<const std::string &>());
}

// Accepts both forms of the flag: true, 1 and 1.0 mean admin, while 2 or "1" do not. isSuperAdmin
// takes a boolean only.
bool AuthProvider::isAdmin() const
{
    if (!m_profile)
        return false;
    const auto it = m_profile->find("is_admin");
    if (it == m_profile->end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_number() && it->get<double>() == 1.0;
}

bool AuthProvider::isSuperAdmin() const
{
    return m_profile && isTrue(*m_profile, "is_super_admin");
}

// Drops the previous error first, so whatever error() holds after the operation belongs to that
// operation.
void AuthProvider::_beginBusy()
{
    m_isLoading = true;
    m_error.reset();
    Q_EMIT changed();
}

void AuthProvider::_endBusy()
{
    m_isLoading = false;
    Q_EMIT changed();
}

// A missing or non-text "token" throws before m_token is assigned. The exception passes through
// openSession to the catch block of the sign-in, and the token held before stays as it was.
void AuthProvider::_takeToken(const Json &answer)
{
    m_token = JsonText::toQString(answer.at("token").get<std::string>());
}

// Called after a registration or a nickname-and-password update, where a password has just been
// set; hence has_password becomes true. If no profile could be loaded, a minimal one is made. It
// has no "id", so userId() still gives none and signedInWithoutId() stays true.
void AuthProvider::_writeNicknameIntoProfile(const QString &nickname)
{
    if (nickname.isEmpty())
        return;
    if (!m_profile) {
        m_profile = Json{{"nickname", JsonText::toStd(nickname)}, {"has_password", true}};
        return;
    }
    (*m_profile)["nickname"] = JsonText::toStd(nickname);
    (*m_profile)["has_password"] = true;
}

// Leaves a session with a loaded profile alone, so a failed sign-in does not end it. The token
// leaves memory before the store is cleared, so nothing can use it during that wait.
QCoro::Task<void> AuthProvider::_dropTokenWithoutProfile()
{
    if (!m_token || m_profile)
        co_return;
    m_token.reset();
    std::exception_ptr failure;
    try {
        co_await sessionClearToken();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("[AuthProvider] clear token error: ") + Async::exceptionText(failure));
}

// Reports failure by returning false and a log line, so callers see no exception except a
// cancellation. A failed load keeps the profile already held. A 401 only sets m_unauthorized here;
// ending the session is left to the caller.
QCoro::Task<bool> AuthProvider::_loadProfile()
{
    if (!m_token)
        co_return false;
    QPointer<AuthProvider> self(this);
    try {
        Json answer = co_await m_authService.getProfile(*m_token);
        if (!self)
            co_return false;
        const auto nickname = answer.find("nickname");
        // Missing, null and empty nicknames are all stored as null, so readers of the profile have
        // one case to test.
        if (nickname == answer.end() || nickname->is_null()
            || (nickname->is_string() && nickname->get_ref<const std::string &>().empty()))
            answer["nickname"] = nullptr;
        m_profile = std::move(answer);
        m_unauthorized = false;
        co_return true;
    } catch (const AuthException &e) {
        if (self && e.statusCode() == 401)
            m_unauthorized = true;
        logLine(QStringLiteral("[AuthProvider] _loadProfile failed: [") + QString::number(e.statusCode())
                + QStringLiteral("] ") + e.message());
    } catch (...) {
        Async::rethrowIfCancelled();
        logLine(QStringLiteral("[AuthProvider] _loadProfile failed: ")
                + Async::exceptionText(std::current_exception()));
    }
    co_return false;
}

// Three outcomes for a stored token: the profile loads and the token is saved again; the backend
// answers 401 and the session is ended; anything else fails and the token stays in memory without
// a profile.
QCoro::Task<void> AuthProvider::_restoreSession()
{
    QPointer<AuthProvider> self(this);
    std::exception_ptr restoreFailure;
    try {
        const std::optional<QString> stored = co_await sessionLoadToken();
        if (!self)
            co_return;
        if (stored && !stored->isEmpty()) {
            // The profile is never stored, so a restored session always asks the backend.
            m_token = *stored;
            std::exception_ptr failure;
            try {
                const bool loaded = co_await _loadProfile();
                if (!self)
                    co_return;
                // _loadProfile returns false for a 401 as well, so the flag is tested first. Both
                // throws lead to the handler below, where m_unauthorized, not the exception type,
                // picks the branch.
                if (m_unauthorized)
                    throw AuthFailure(QStringLiteral("token unauthorized"));
                if (!loaded || !m_profile)
                    throw AuthFailure(QStringLiteral("profile unavailable"));
                co_await sessionSaveSession(*stored);
            } catch (...) {
                Async::rethrowIfCancelled();
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (failure && m_unauthorized) {
                logLine(QStringLiteral("[AuthProvider] _restoreSession: token expired, clearing"));
                // Has to wait until after the handler, as it awaits. If the 401 callback has
                // already expired the session, this call returns at once.
                co_await _markSessionExpired();
                if (!self)
                    co_return;
            } else if (failure) {
                // Offline or a failing backend must not sign the user out.
                logLine(QStringLiteral("[AuthProvider] _restoreSession: profile load failed, keep session: ")
                        + Async::exceptionText(failure));
            }
        }
    } catch (...) {
        Async::rethrowIfCancelled();
        restoreFailure = std::current_exception();
    }
    if (restoreFailure)
        logLine(QStringLiteral("Auth restore error: ") + Async::describeException(restoreFailure));
    // Sent even when nothing was stored or the restore failed, so listeners learn that the attempt
    // is over.
    if (self)
        Q_EMIT changed();
}

QCoro::Task<bool> AuthProvider::sendCode(QString email)
{
    QPointer<AuthProvider> self(this);
    _beginBusy();
    std::exception_ptr failure;
    try {
        co_await m_authService.sendCode(std::move(email));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure)
        m_error = failureText(failure);
    _endBusy();
    co_return !failure;
}

// Needs an answer holding a text "token"; otherwise it throws. A profile that cannot be loaded or
// a token that cannot be stored does not fail the sign-in, as both helpers log and carry on. False
// therefore means just one thing: the provider is gone, and the caller must return without
// touching members.
QCoro::Task<bool> AuthProvider::openSession(const Json &answer, std::function<void()> adjustProfile)
{
    QPointer<AuthProvider> self(this);
    _takeToken(answer);
    // Copied before the wait, because m_token can be emptied while the profile is loading and
    // reading it then would be undefined.
    const QString token = *m_token;
    co_await _loadProfile();
    if (!self)
        co_return false;
    // Runs after the load, since the load would overwrite its changes.
    if (adjustProfile)
        adjustProfile();
    co_await _keepToken(token);
    if (!self)
        co_return false;
    // A fresh sign-in ends the expired state left by an earlier session.
    clearSessionExpiredFlag();
    co_return true;
}

// False covers both a user with a nickname and a failed sign-in, so callers have to look at
// error() to tell them apart.
QCoro::Task<bool> AuthProvider::loginWithCode(QString email, QString code)
{
    QPointer<AuthProvider> self(this);
    _beginBusy();
    bool needsNickname = false;
    std::exception_ptr failure;
    try {
        const Json answer = co_await m_authService.loginWithCode(std::move(email), std::move(code));
        if (!self)
            co_return false;
        const bool opened = co_await openSession(answer);
        if (!opened)
            co_return false;
        // Either sign is enough: a new account is asked even if the backend gave it a nickname,
        // and a profile that failed to load counts as having none.
        needsNickname = isTrue(answer, "is_new") || lacksNickname(m_profile);
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        co_await _dropTokenWithoutProfile();
        if (!self)
            co_return false;
        m_error = failureText(failure);
    }
    _endBusy();
    co_return needsNickname;
}

// Failures split two ways. A known code is returned and error() stays empty; any other text goes
// into error() and "ERROR" is returned. When the provider is gone the result is "ERROR" too, with
// no error text set.
QCoro::Task<std::optional<QString>> AuthProvider::loginWithPassword(QString email, QString password)
{
    QPointer<AuthProvider> self(this);
    _beginBusy();
    std::optional<QString> result;
    std::exception_ptr failure;
    try {
        const Json answer = co_await m_authService.loginWithPassword(std::move(email), std::move(password));
        if (!self)
            co_return QStringLiteral("ERROR");
        const bool opened = co_await openSession(answer);
        if (!opened)
            co_return QStringLiteral("ERROR");
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return QStringLiteral("ERROR");
    if (failure) {
        co_await _dropTokenWithoutProfile();
        if (!self)
            co_return QStringLiteral("ERROR");
        // The screens word these three themselves, so they are no error text.
        const QString text = failureText(failure);
        // Looks for the code anywhere in the failure text, and the first hit in this order wins. A
        // text such as "400: WRONG_PASSWORD" gives "WRONG_PASSWORD".
        for (const QString &code : {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("PASSWORD_NOT_SET"),
                                   QStringLiteral("WRONG_PASSWORD")}) {
            if (text.contains(code)) {
                result = code;
                break;
            }
        }
        if (!result) {
            m_error = text;
            result = QStringLiteral("ERROR");
        }
    }
    _endBusy();
    co_return result;
}

QCoro::Task<bool> AuthProvider::register_(QString email, QString password, QString nickname)
{
    QPointer<AuthProvider> self(this);
    _beginBusy();
    std::exception_ptr failure;
    try {
        // The nickname is copied rather than moved, because the adjustment below needs it again.
        const Json answer = co_await m_authService.register_(std::move(email), std::move(password), nickname);
        if (!self)
            co_return false;
        // Puts the typed nickname over whatever the loaded profile says. The raw this is used only
        // after openSession has checked that the provider still exists.
        std::function<void()> adjust = [this, nickname] { _writeNicknameIntoProfile(nickname); };
        const bool opened = co_await openSession(answer, std::move(adjust));
        if (!opened)
            co_return false;
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        co_await _dropTokenWithoutProfile();
        if (!self)
            co_return false;
        m_error = failureText(failure);
    }
    _endBusy();
    co_return !failure;
}

QCoro::Task<void> AuthProvider::setNicknameAndPassword(QString nickname, QString password)
{
    if (!m_token)
        co_return;
    QPointer<AuthProvider> self(this);
    // Two requests follow, and the token may be dropped from m_token between them; the copy keeps
    // the second one valid.
    const QString token = *m_token;
    _beginBusy();
    std::exception_ptr failure;
    try {
        // The password goes first: if it is refused, the nickname is not sent. If the nickname is
        // refused afterwards, the new password remains in force.
        co_await m_authService.setPassword(token, std::move(password));
        if (!self)
            co_return;
        co_await m_authService.setNickname(token, nickname);
        if (!self)
            co_return;
        co_await _loadProfile();
        if (!self)
            co_return;
        // The reload may have failed quietly or returned older data, so the accepted nickname is
        // written over it.
        _writeNicknameIntoProfile(nickname);
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = failureText(failure);
    _endBusy();
}

// Does not reload the profile; on success it just sets has_password in the one held, if there is
// one.
QCoro::Task<void> AuthProvider::setPasswordOnly(QString password)
{
    if (!m_token)
        co_return;
    QPointer<AuthProvider> self(this);
    _beginBusy();
    std::exception_ptr failure;
    try {
        co_await m_authService.setPassword(*m_token, std::move(password));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = failureText(failure);
    else if (m_profile)
        (*m_profile)["has_password"] = true;
    _endBusy();
}

QCoro::Task<void> AuthProvider::setNickname(QString nickname)
{
    if (!m_token)
        co_return;
    QPointer<AuthProvider> self(this);
    _beginBusy();
    std::exception_ptr failure;
    try {
        co_await m_authService.setNickname(*m_token, std::move(nickname));
        if (!self)
            co_return;
        // A failed reload is logged by _loadProfile and does not reach error(), because the
        // nickname itself was accepted.
        co_await _loadProfile();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = failureText(failure);
    _endBusy();
}

// Notifies whether or not the load succeeded; a failure leaves the old profile in place.
QCoro::Task<void> AuthProvider::refreshProfile()
{
    QPointer<AuthProvider> self(this);
    co_await _loadProfile();
    if (self)
        Q_EMIT changed();
}

// Takes the token by value so that the text survives the wait even if m_token changes.
QCoro::Task<void> AuthProvider::_keepToken(QString token)
{
    QPointer<AuthProvider> self(this);
    std::exception_ptr failure;
    try {
        co_await sessionSaveSession(std::move(token));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    // The token is held either way; only a restart would miss it.
    if (failure)
        logLine(QStringLiteral("[AuthProvider] save token error: ") + Async::exceptionText(failure));
    // A successful save also clears the mark left by an earlier refusal.
    if (self)
        m_sessionNotKept = bool(failure);
}

// The new token is in force before it is stored, so calls made during the save already use it. The
// profile is kept, as the user stays the same.
QCoro::Task<void> AuthProvider::applyNewToken(QString token)
{
    if (token.isEmpty())
        co_return;
    QPointer<AuthProvider> self(this);
    m_token = token;
    co_await _keepToken(std::move(token));
    if (self)
        Q_EMIT changed();
}

QCoro::Task<void> AuthProvider::logout()
{
    // The session ends here before the backend is told: a client closed while the backend
    // is slow to answer must not find the token again at its next start.
    QPointer<AuthProvider> self(this);
    AuthService &service = m_authService;
    // Empties the member and keeps a copy in one step: other code sees the user signed out at
    // once, while the copy is still there for the backend call.
    const std::optional<QString> token = std::exchange(m_token, std::nullopt);
    m_profile.reset();
    m_error.reset();
    m_unauthorized = false;
    m_sessionExpired = false;
    m_sessionNotKept = false;
    Q_EMIT changed();

    std::exception_ptr removal;
    try {
        co_await sessionClearToken();
    } catch (const Async::Cancelled &) {
        throw;
    } catch (...) {
        removal = std::current_exception();
    }
    if (removal)
        logLine(QStringLiteral("Logout token removal error: ") + Async::describeException(removal));
    // Without a token there is no session for the backend to end.
    if (!self || !token || token->isEmpty())
        co_return;

    std::exception_ptr failure;
    try {
        co_await service.serverLogout(*token);
    } catch (const Async::Cancelled &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("[AuthProvider] server logout failed (ignored): ") + Async::exceptionText(failure));
}

void AuthProvider::clearError()
{
    m_error.reset();
    Q_EMIT changed();
}

// Does nothing and sends no signal unless the session had expired, so openSession can call it
// after every sign-in.
void AuthProvider::clearSessionExpiredFlag()
{
    if (!m_sessionExpired)
        return;
    m_sessionExpired = false;
    m_unauthorized = false;
    Q_EMIT changed();
}

// A plain callback cannot await, so the work runs detached. When several requests get a 401
// together, the first empties m_token and the others stop at this test.
void AuthProvider::_handleUnauthorized()
{
    if (m_token && !m_token->isEmpty())
        Async::runDetached(_markSessionExpired());
}

// The whole state changes before the first wait, so a second call finds the flag set and returns.
// Unlike logout, it leaves m_sessionExpired and m_unauthorized set, which lets the screens tell an
// ended session from a chosen sign-out.
QCoro::Task<void> AuthProvider::_markSessionExpired()
{
    if (m_sessionExpired)
        co_return;
    m_unauthorized = true;
    m_sessionExpired = true;
    m_sessionNotKept = false;
    m_token.reset();
    m_profile.reset();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await sessionClearToken();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    // A store that fails to clear is only logged; the session in memory has already ended.
    if (failure)
        logLine(QStringLiteral("[AuthProvider] clear expired token error: ") + Async::exceptionText(failure));
}
