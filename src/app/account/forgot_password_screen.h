#pragma once

#include "utils/json.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class ApiService;
class BusyButton;
class Clock;
class QLineEdit;
class QPushButton;
class QToolButton;

// Sets a new password for a user who cannot sign in: the backend e-mails a code to the
// registered address, then the code and the new password reset it. It talks to the backend
// through a client of its own that never holds a session token.
class ForgotPasswordScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int resendSeconds = 60;

    // `clock` paces the resend count-down.
    ForgotPasswordScreen(QString serviceBaseUrl, Clock &clock, QWidget *parent = nullptr);
    ~ForgotPasswordScreen() override;

    bool codeSent() const { return _codeSent; }
    int countdown() const { return _countdown; }

private:
    void refresh();
    void _mainPressed();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _reset();
    // One call of the screen, busy while it runs: its answer, or none when it failed (told
    // after `failurePrefix`) or the screen has gone meanwhile.
    QCoro::Task<std::optional<Json>> busyCall(QCoro::Task<Json> call, QString failurePrefix);
    void _startCountdown();
    void _tick(int generation);
    void _snack(const QString &text);
    void _close();

    Clock &m_clock;
    ApiService *m_api;
    QLineEdit *_emailController;
    QLineEdit *_codeController;
    QLineEdit *_passwordController;
    bool _codeSent = false;
    bool _busy = false;
    bool _passwordHidden = true;
    int _countdown = 0;
    // Tells the ticks of the count-down in force from those of a cancelled one.
    int m_countdownGeneration = 0;

    QWidget *m_secondStage;
    QPushButton *m_resend;
    QToolButton *m_eye;
    BusyButton *m_mainButton;
};
