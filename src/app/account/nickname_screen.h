#pragma once

#include <QWidget>

class AuthProvider;
class BusyButton;
class QLabel;
class QLineEdit;

// "/nickname": completes a new account after its first sign-in with a nickname and a login
// password in one step, then leaves for "/home" once no nickname is needed any more.
class NicknameScreen : public QWidget
{
    Q_OBJECT

public:
    explicit NicknameScreen(AuthProvider &auth, QWidget *parent = nullptr);

private:
    void refresh();
    void _checkDone();
    void _submit();

    AuthProvider &m_auth;
    QLineEdit *_nicknameController;
    QLineEdit *_passwordController;
    QLabel *m_errorLine;
    BusyButton *m_button;
    // Set once the move to "/home" is scheduled; later notifications schedule nothing more.
    bool m_leaving = false;
};
