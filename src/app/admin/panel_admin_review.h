#pragma once

#include "account/account_common.h"

class ApiService;
class AuthProvider;
class QVBoxLayout;

// The shared cases waiting for review: details, approval, rejection with a reason.
class PanelAdminReview : public AccountPanel
{
    Q_OBJECT

public:
    PanelAdminReview(ApiService &api, AuthProvider &authProvider, QWidget *parent = nullptr);

    QCoro::Task<void> _load();
    QCoro::Task<void> _approve(qint64 id);
    QCoro::Task<void> _reject(qint64 id);

private:
    void _syncToken();
    bool signedInAdmin() const;
    void buildView() override;
    QWidget *_buildList();

    ApiService &m_api;
    AuthProvider &m_auth;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QList<Json>> m_records;
    bool m_wasAdmin = false;
    int m_generation = 0;
};
