#pragma once

#include "account/account_common.h"

class ApiService;
class QLineEdit;
class QVBoxLayout;

// Gives points to the ticked users of a page or to every user; lists users 50 to a page.
class PanelAdminPoints : public AccountPanel
{
    Q_OBJECT

public:
    explicit PanelAdminPoints(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> _loadUsers(std::optional<QString> search, std::optional<int> pageOnFailure = std::nullopt);
    void _toggleUser(qint64 id);
    void _toggleSelectAll();
    QCoro::Task<void> _addPoints(QString label, std::optional<QList<qint64>> ids);
    QCoro::Task<void> _changePage(int delta);

private:
    void buildView() override;
    QWidget *_buildUserRow(const Json &user);

    ApiService &m_api;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_success;
    int m_page = 0;
    int m_total = 0;
    QList<Json> m_users;
    QList<qint64> m_selected;
    bool m_selectAll = false;
    QLineEdit *m_amount;
    QLineEdit *m_description;
    QLineEdit *m_search;
    int m_generation = 0;
};
