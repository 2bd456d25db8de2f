/*
 * Listens to the provider's changed() and, once a session has expired, opens one dialog over the
 * navigator; choosing to sign in again pushes the login route. The provider's flag is taken down
 * just before the dialog opens, and _dialogShowing blocks a second one until it closes. While
 * there is no navigator, the attempt is queued again.
 */
#include "session_expired_guard.h"

#include "app.h"
#include "account/auth_provider.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "utils/async.h"

#include <QTimer>
#include <QVBoxLayout>

namespace {
enum ExpiredChoice { later, signInAgain };
}

SessionExpiredGuard::SessionExpiredGuard(QWidget *child, AuthProvider &authProvider, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    attach(authProvider);
}

SessionExpiredGuard::~SessionExpiredGuard()
{
    if (_authProvider)
        disconnect(_authProvider, nullptr, this, nullptr);
}

// Drops the old provider's connections before following the new one; attaching the same provider
// twice keeps a single connection.
void SessionExpiredGuard::attach(AuthProvider &authProvider)
{
    if (_authProvider == &authProvider)
        return;
    if (_authProvider)
        disconnect(_authProvider, nullptr, this, nullptr);
    _authProvider = &authProvider;
    connect(&authProvider, &AuthProvider::changed, this, &SessionExpiredGuard::_onAuthChanged);
}

void SessionExpiredGuard::_onAuthChanged()
{
    if (_authProvider && _authProvider->sessionExpired())
        _maybeShowDialog();
}

void SessionExpiredGuard::_maybeShowDialog()
{
    if (_dialogShowing)
        return;
    Navigator *navigator = VudezidApp::navigatorKey();
    if (!navigator) {
        // The flag stays set, so a later notification can still open the dialog.
        if (_retryCount++ < maxDeferredAttempts)
            QTimer::singleShot(0, this, &SessionExpiredGuard::_maybeShowDialog);
        return;
    }
    // On the login page no dialog is needed, and the flag stays set.
    if (navigator->topRouteName() == QLatin1String("/login"))
        return;
    // Set before the next call, which emits changed() and so re-enters _onAuthChanged(); by then
    // the expired flag is down too, and no second dialog opens.
    _dialogShowing = true;
    _authProvider->clearSessionExpiredFlag();
    Async::runDetached(showDialog(navigator));
}

QCoro::Task<void> SessionExpiredGuard::showDialog(QPointer<Navigator> navigator)
{
    QPointer<SessionExpiredGuard> self(this);
    const QList<DialogAction> actions{{QString::fromUtf8("稍后再说"), later},
                                      {QString::fromUtf8("重新登录"), signInAgain, true}};
    QString title = QString::fromUtf8("登录已过期");
    QString content = QString::fromUtf8("你的登录状态已失效，部分功能需要重新登录后才能使用。");
    const int choice = co_await showMessageDialog(navigator, std::move(title), std::move(content), actions,
                                                  /*dismissible=*/false);
    // The guard may be destroyed while the dialog is open, so no member is touched before this
    // check. The navigator has its own QPointer for the same reason.
    if (!self)
        co_return;
    _dialogShowing = false;
    if (choice == signInAgain && navigator)
        navigator->pushNamed(QStringLiteral("/login"));
}
