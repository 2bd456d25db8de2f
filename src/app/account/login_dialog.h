#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AgreementRow;
class AuthProvider;
class BusyButton;
class ModeChip;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The sign-in and registration form that any screen opens when an action needs an account:
// sign-in by e-mailed code or by password, turning into registration when a password sign-in
// finds no account. It closes itself, reporting success, as soon as a session token exists.
class LoginDialog : public QWidget
{
    Q_OBJECT

public:
    // Windows at least this wide get a centred dialog; narrower ones a bottom sheet.
    static constexpr int wideWindowWidth = 500;

    // Opens the form over the window of `parent` and yields true once the user is signed in
    // through it (at once, after one frame, when a session already exists). Closing it by its
    // close control, "取消", Esc, or dismissing the sheet yields false. Never throws.
    static QCoro::Task<bool> show(QWidget *parent, AuthProvider &auth, bool initialRegisterMode = false);

    enum class Form { code, codeSent, password, registration };
    enum Result { dismissed = -1, closed = 0, signedIn = 1 };

    // `pageBelow` shows the form's messages; `narrow` is the bottom sheet's form.
    LoginDialog(AuthProvider &auth, bool initialRegisterMode, bool narrow, QWidget *pageBelow,
                QWidget *parent = nullptr);

    Form form() const;
    // Ends the form once; later calls do nothing.
    void finish(Result result);

Q_SIGNALS:
    void finished(int result);

private:
    void refresh();
    void _checkSignedIn();
    void _switchToCode();
    void _switchToPassword();
    // Either chip: a fresh sign-in form of that mode, errors cleared.
    void _switchMode(bool passwordMode);
    void _emailEdited();
    void _mainPressed();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _login();
    QCoro::Task<void> _register();
    void _showSnack(const QString &text);

    AuthProvider &m_auth;
    QPointer<QWidget> m_pageBelow;
    const bool m_narrow;

    QLineEdit *_emailController;
    QLineEdit *_codeController;
    QLineEdit *_passwordController;
    QLineEdit *_confirmController;
    QLineEdit *_nicknameController;

    bool _codeSent = false;
    bool _passwordMode = false;
    bool _termsAccepted = false;
    bool _registerMode = false;
    bool _closed = false;
    bool m_finished = false;
    std::optional<QString> _registerError;
    std::optional<QString> _localError;

    QWidget *m_chips;
    ModeChip *m_codeChip;
    ModeChip *m_passwordChip;
    QWidget *m_registerBox;
    QLabel *m_registerErrorLine;
    QLabel *m_errorLine;
    BusyButton *m_mainButton;
    AgreementRow *m_agreement;
    QPushButton *m_cancel = nullptr;
    QToolButton *m_close = nullptr;
};
