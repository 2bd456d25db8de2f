#pragma once

#include "account/account_common.h"

#include <QSet>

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
    // Sends one decision on a case whose buttons are already off; the message `done` and a
    // reload follow a success, the failure's text (and the buttons back) a failure.
    QCoro::Task<void> decide(qint64 id, QString action, QString reason, QString done);
    // Turns the case's buttons off (while its decision is asked for or runs) or on again.
    void markDeciding(qint64 id, bool on);
    void _syncToken();
    bool signedInAdmin() const;
    void buildView() override;
    QWidget *_buildList();

    ApiService &m_api;
    AuthProvider &m_auth;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QList<Json>> m_records;
    // Cases with a decision asked or running: their buttons take no second press.
    QSet<qint64> m_deciding;
    // Cards the user opened since the list came in: a rebuild keeps them open.
    QSet<qint64> m_opened;
    bool m_wasAdmin = false;
    int m_generation = 0;
};
