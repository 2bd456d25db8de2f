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
    // Starts over on the first page of `search`, the rows of the list before it gone.
    void startSearch(std::optional<QString> search);

    ApiService &m_api;
    // A page on its way: the pager waits for it.
    bool m_loading = false;
    // A gift on its way: the gift buttons wait for its answer, whatever pages come meanwhile.
    bool m_gifting = false;
    std::optional<QString> m_error;
    // Why the page did not come when there were no rows to keep; the list offers 重试 instead.
    std::optional<QString> m_loadFailure;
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
