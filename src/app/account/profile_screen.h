#pragma once

#include "utils/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ApiService;
class AuthProvider;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
#include <QTabWidget>
class QVBoxLayout;

// The signed-in user's account screen: account data, favourites, notifications, security, own
// API keys and, for administrators, the administration tab.
class ProfileScreen : public QWidget
{
    Q_OBJECT

public:
    ProfileScreen(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    // The avatar's MIME type from a file name's extension; none for an unsupported type.
    static std::optional<QString> avatarMimeType(const QString &fileName);
    // The time stamp form of the account card: "-" for none, else the first 16 characters with
    // the first "T" made a blank; a shorter text unchanged.
    static QString _fmtDate(const std::optional<QString> &text);
    static bool _hasAvatar(const Json &profile);

    QTabWidget *tabs() const { return m_tabs; }

    QCoro::Task<void> _pickAvatar();
    QCoro::Task<void> _removeAvatar();
    QCoro::Task<void> _saveNickname();
    QCoro::Task<void> _showPasswordDialog(bool hasPassword);
    QCoro::Task<void> _sendEmailCode();
    QCoro::Task<void> _changeEmail();
    QCoro::Task<void> _loadSmtpConfig();
    QCoro::Task<void> _saveSmtpConfig();
    QCoro::Task<void> _logout();

private:
    void build();
    void refreshAccount();
    QWidget *_buildAccountTab();
    QWidget *_buildAvatarSection();
    QWidget *_buildAccountInfoCard();
    QWidget *_buildEmailChangeCard();
    QWidget *_buildPointsGuide();
    QWidget *_buildSecurityTab();
    QWidget *_buildAdminTab();
    QWidget *_buildSmtpConfigSection();
    void refreshSmtp();
    void setAvatarBusy(bool busy);
    void openConsole();

    ApiService &m_api;
    AuthProvider &m_auth;

    bool m_editingNickname = false;
    bool m_savingNickname = false;
    bool m_smtpSaving = false;
    bool m_smtpExpanded = false;
    std::optional<Json> m_smtpConfig;
    bool m_avatarBusy = false;
    bool m_sendingCode = false;
    bool m_changingEmail = false;

    // The frame is rebuilt only when the admin value changes ("profile_tabs_" + admin).
    QString m_tabsKey;
    QStackedLayout *m_body = nullptr;
    QPointer<QWidget> m_frame;
    QPointer<QTabWidget> m_tabs;

    // Controls of the account tab that follow the profile.
    QPointer<QLabel> m_avatarImage;
    QPointer<QPushButton> m_uploadButton;
    QPointer<QPushButton> m_removeButton;
    QPointer<QWidget> m_nicknameShow;
    QPointer<QWidget> m_nicknameEdit;
    QPointer<QLabel> m_nicknameLabel;
    QPointer<QLineEdit> m_nicknameField;
    QPointer<QPushButton> m_nicknameSave;
    QPointer<QLabel> m_emailLabel;
    QPointer<QLabel> m_pointsValue;
    QPointer<QLabel> m_createdValue;
    QPointer<QLabel> m_lastLoginValue;
    QPointer<QPushButton> m_passwordRow;
    QPointer<QLineEdit> m_newEmailField;
    QPointer<QLineEdit> m_emailCodeField;
    QPointer<QPushButton> m_sendCodeButton;
    QPointer<QPushButton> m_changeEmailButton;
    QPointer<QWidget> m_smtpBody;
    QPointer<QVBoxLayout> m_smtpRows;
    QPointer<QLineEdit> m_smtpField;
    QPointer<QPushButton> m_smtpSaveButton;
};
