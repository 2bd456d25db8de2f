/*
 * Checks the typed address and code, hands them to AuthProvider and reports a bad address or
 * failed send through the caller's callback. Both coroutines read their field before the first
 * co_await, since that raw pointer may dangle afterwards; the AuthProvider must outlive them.
 */
#include "account/sign_in_steps.h"

#include "account/auth_provider.h"
#include "account/email_pattern.h"

#include "ui/snack_bar.h"

#include <QLineEdit>

namespace SignInSteps {

QString sessionNotKeptText()
{
    return QStringLiteral("登录成功，但登录状态未能保存，关闭客户端后需重新登录");
}

void tellWhenSessionNotKept(const QPointer<QWidget> &window, const AuthProvider &auth)
{
    if (window && auth.token() && auth.sessionNotKept())
        SnackBar::show(window, sessionNotKeptText());
}

std::optional<QString> typedAddress(const QLineEdit *field, const Tell &tell)
{
    const QString address = field->text().trimmed();
    if (isValidEmail(address))
        return address;
    tell(QStringLiteral("请输入有效的邮箱地址"));
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> sendCode(QPointer<QWidget> form, AuthProvider &auth,
                                             const QLineEdit *emailField, Tell tell)
{
    const std::optional<QString> address = typedAddress(emailField, tell);
    if (!address)
        co_return std::nullopt;
    const QString to = *address;
    const bool sent = co_await auth.sendCode(to);
    // The form can be destroyed during the wait, so this test must precede any further use of
    // tell.
    if (!form)
        co_return std::nullopt;
    if (!sent) {
        tell(auth.error().value_or(QStringLiteral("验证码发送失败，请稍后重试")));
        co_return std::nullopt;
    }
    // Still the address the code went to, even if the field was edited meanwhile.
    co_return to;
}

QCoro::Task<void> signInWithCode(AuthProvider &auth, QString address, const QLineEdit *codeField)
{
    const QString code = codeField->text().trimmed();
    // A blank or whitespace-only code ends here silently, without a request.
    if (code.isEmpty())
        co_return;
    co_await auth.loginWithCode(address, code);
}

} // namespace SignInSteps
