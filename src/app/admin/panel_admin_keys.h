#pragma once

#include "account/account_common.h"

#include <QSet>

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
    void buildView() override;
    QCoro::Task<void> keyAction(qint64 id, bool revoke);

    ApiService &m_api;
    std::optional<QList<Json>> m_keys;
    // Keys with a revocation or deletion asked or running: their buttons take no second press.
    QSet<qint64> m_changingKeys;
    ContentLoad m_load;
    // The last creation, revocation or deletion that failed, in its action's words.
    std::optional<QString> m_changeFailure;
    // True while a creation runs: 创建 and Enter in the name field start no second one.
    bool m_creating = false;
    std::optional<QString> m_typedName;
    // The secret of the key created last; it lives only here and in the box that shows it.
    std::optional<QString> m_newKey;
    class QLineEdit *m_name;
};
