#pragma once

#include "account/account_common.h"

class ApiService;
class QLineEdit;
class QVBoxLayout;

// The registered users: search, paging by 20, role, state, deletion and each user's cases.
class PanelAdminUsers : public AccountPanel
{
    Q_OBJECT

public:
    explicit PanelAdminUsers(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> _loadUsers(bool resetOffset = true);
    QCoro::Task<void> _loadMore();
    QCoro::Task<void> _search();
    QCoro::Task<void> _toggleUserCases(qint64 userId);
    QCoro::Task<void> _confirmDelete(Json user);
    QCoro::Task<void> _setFlag(qint64 userId, bool role, bool value);
    static QString _fmtDate(const std::optional<QString> &text);

private:
    void build() override;
    QWidget *_buildUserRow(const Json &user);
    QWidget *_buildCasesPanel(const Json &user);

    ApiService &m_api;
    QLineEdit *m_searchField;
    QList<Json> m_users;
    int m_total = 0;
    int m_offset = 0;
    bool m_loading = false;
    std::optional<QString> m_searchText;
    std::optional<qint64> m_expandedId;
    std::optional<Json> m_casesAnswer;
    bool m_casesLoading = false;
    // Counts page requests, so that an answer to a superseded one is dropped.
    int m_generation = 0;
};
