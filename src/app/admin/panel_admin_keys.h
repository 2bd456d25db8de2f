#pragma once

#include "account/account_common.h"

class ApiService;

// The service's API keys: create one (its secret shown once), revoke, delete.
class PanelAdminKeys : public AccountPanel
{
    Q_OBJECT

public:
    explicit PanelAdminKeys(ApiService &api, QWidget *parent = nullptr);
    ~PanelAdminKeys() override;

    QCoro::Task<void> _load();
    QCoro::Task<void> _create();
    QCoro::Task<void> _revoke(qint64 id);
    QCoro::Task<void> _delete(qint64 id);

private:
    void build() override;
    QCoro::Task<void> keyAction(qint64 id, bool revoke);
    // Shows a failed change's text above the list.
    void showFailure(std::exception_ptr failure);

    ApiService &m_api;
    std::optional<QList<Json>> m_keys;
    ContentLoad m_load;
    std::optional<QString> m_typedName;
    // The secret of the key created last; it lives only here and in the box that shows it.
    std::optional<QString> m_newKey;
    class QLineEdit *m_name;
};
