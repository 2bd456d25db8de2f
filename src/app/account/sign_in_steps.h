#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AuthProvider;
class QLineEdit;

// The steps of signing in that the sign-in screen and the sign-in dialog share; each form
// shows the messages in its own place and moves on in its own way.
namespace SignInSteps {

// Told once a sign-in has succeeded but the keychain would not keep its session.
QString sessionNotKeptText();

// After a sign-in: when it opened a session that the keychain would not keep, says so on
// `window`. The form that started the sign-in may be gone by then (a dialog closes itself as
// soon as the session opens, and the user may close it while the backend answers); the
// window stays. Nothing when `window` has gone too.
void tellWhenSessionNotKept(const QPointer<QWidget> &window, const AuthProvider &auth);

// Shows a message to the user in the form's place for messages.
using Tell = std::function<void(const QString &)>;

// The address typed in `field`, trimmed, when it is a usable one; otherwise none, after `tell`
// has asked for a valid one.
std::optional<QString> typedAddress(const QLineEdit *field, const Tell &tell);

// Asks for a code for the address typed in `emailField`. The address when the code was sent;
// otherwise none, after `tell` has said why (an unusable address, or the provider's error).
// Once `form` has gone nothing is told and the answer is none.
QCoro::Task<std::optional<QString>> sendCode(QPointer<QWidget> form, AuthProvider &auth,
                                             const QLineEdit *emailField, Tell tell);

// Signs in with the code typed in `codeField`, when there is one. The provider reports how it
// went, and the form moves on by itself once a session is open.
QCoro::Task<void> signInWithCode(AuthProvider &auth, QString address, const QLineEdit *codeField);

} // namespace SignInSteps
