#pragma once

#include <QCoroTask>
#include <QWidget>

class AgreementRow;
class AuthProvider;
class BusyButton;
class Clock;
class ModeChip;
class QLabel;
class QLineEdit;
class QPushButton;

// The full-window sign-in page of "/login": e-mail with an e-mailed code or a password. Once a
// session token exists it replaces itself, once, with "/nickname" or "/home".
class LoginScreen : public QWidget
{
    Q_OBJECT

public:
    // `serviceBaseUrl` and `clock` go to the forgotten-password screen it opens.
    LoginScreen(AuthProvider &auth, QString serviceBaseUrl, Clock &clock, QWidget *parent = nullptr);

    bool passwordMode() const { return _passwordMode; }
    bool codeSent() const { return _codeSent; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void _checkSignedIn();
    void _mainPressed();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _login();
    void _openRegistration();
    void _openForgotPassword();

    AuthProvider &m_auth;
    QString m_serviceBaseUrl;
    Clock &m_clock;

    QLineEdit *_emailController;
    QLineEdit *_codeController;
    QLineEdit *_passwordController;

    bool _codeSent = false;
    bool _passwordMode = false;
    bool _termsAccepted = false;
    bool _navigated = false;

    QWidget *m_column;
    ModeChip *m_codeChip;
    ModeChip *m_passwordChip;
    QWidget *m_registerLine;
    QPushButton *m_forgot;
    QLabel *m_errorLine;
    AgreementRow *m_agreement;
    BusyButton *m_mainButton;
};
