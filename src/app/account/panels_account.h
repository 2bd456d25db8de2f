#pragma once

#include "account/account_common.h"

#include <QCoroTask>
#include <QSet>

#include <optional>

class ApiService;
class AuthProvider;
class QLineEdit;

// The signed-in devices and login log of the account, sign-out of devices and deletion of the
// account.
class PanelAccountSecurity : public AccountContentPanel
{
    Q_OBJECT

public:
    PanelAccountSecurity(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    QCoro::Task<void> _load() override;
    QCoro::Task<void> _revoke(qint64 id);
    QCoro::Task<void> _logoutAll();
    QCoro::Task<void> _deleteAccount();

private:
    void buildView() override;
    void setBusy(bool busy);
    // The signed-in devices and the login log as one map ("sessions", "logs").
    static QCoro::Task<Json> fetchSessionsAndLogs(ApiService &api);

    ApiService &m_api;
    AuthProvider &m_auth;
    QList<Json> m_devices;
    QList<Json> m_logs;
    bool m_busy = false;
    QString m_confirmText;
    QList<QPointer<QWidget>> m_busyControls;
};

// The public cases the user marked as favourites, with removal.
class PanelAccountFavorites : public AccountContentPanel
{
    Q_OBJECT

public:
    PanelAccountFavorites(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    QCoro::Task<void> _load() override;
    QCoro::Task<void> _remove(qint64 caseId);

private:
    void buildView() override;

    ApiService &m_api;
    AuthProvider &m_auth;
    QList<Json> m_favorites;
    // Cases whose removal runs: their buttons take no second press.
    QSet<qint64> m_removing;
};

// The user's notifications with their unread count; marks one or all read.
class PanelAccountNotifications : public AccountContentPanel
{
    Q_OBJECT

public:
    PanelAccountNotifications(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    QCoro::Task<void> _load() override;
    QCoro::Task<void> _mark(bool all, std::optional<qint64> id = std::nullopt);

private:
    void buildView() override;

    ApiService &m_api;
    AuthProvider &m_auth;
    QList<Json> m_notifications;
};

// The user's own API keys: price per call, usage, creation, revocation and deletion.
class PanelAccountApiKeys : public AccountContentPanel
{
    Q_OBJECT

public:
    PanelAccountApiKeys(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    QCoro::Task<void> _load() override;
    QCoro::Task<void> _create();
    QCoro::Task<void> _revoke(qint64 id);
    QCoro::Task<void> _delete(qint64 id);

    // The price as the note shows it: "—" for none, else the shortest decimal with a fraction.
    static QString priceText(std::optional<double> price);

private:
    void buildView() override;
    QCoro::Task<void> runKeyAction(qint64 id, bool revoke);

    ApiService &m_api;
    AuthProvider &m_auth;
    QList<Json> m_keys;
    std::optional<double> m_price;
    bool m_busy = false;
    QString m_name;
};
