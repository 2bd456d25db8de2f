#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class AuthProvider;
class Navigator;

// Wraps the navigator and turns an ended session into a dialog that offers to sign in again.
class SessionExpiredGuard : public QWidget
{
    Q_OBJECT

public:
    // `child` is shown unchanged (an empty box when there is none).
    SessionExpiredGuard(QWidget *child, AuthProvider &authProvider, QWidget *parent = nullptr);
    ~SessionExpiredGuard() override;

    bool dialogShowing() const { return _dialogShowing; }
    int retryCount() const { return _retryCount; }

    // How often the guard looks for a missing navigator again, one frame apart.
    static constexpr int maxDeferredAttempts = 61;

private:
    void attach(AuthProvider &authProvider);
    void _onAuthChanged();
    void _maybeShowDialog();
    QCoro::Task<void> showDialog(QPointer<Navigator> navigator);

    QPointer<AuthProvider> _authProvider;
    bool _dialogShowing = false;
    int _retryCount = 0;
};
