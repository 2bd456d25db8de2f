#pragma once

#include "account/account_common.h"

#include <QSet>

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
    // A question asked before a change that is hard to take back.
    struct Question
    {
        QString title;
        QString text;
        QString confirmLabel;
    };

    void buildView() override;
    QCoro::Task<void> loadUserCases(qint64 userId);
    // The first page again, superseding a page load still on its way.
    QCoro::Task<void> reloadUsers();
    // Runs `call` on a user's row, after `question` when there is one: the row takes no second
    // change until it ends, the list reloads after it, a failure is told after `failurePrefix`.
    QCoro::Task<void> changeUser(qint64 userId, std::optional<Question> question,
                                 std::function<QCoro::Task<void>()> call, QString done, QString failurePrefix);
    QWidget *_buildUserRow(const Json &user);
    QWidget *_buildCasesPanel(const Json &user);

    ApiService &m_api;
    QLineEdit *m_searchField;
    QList<Json> m_users;
    int m_total = 0;
    int m_offset = 0;
    bool m_loading = false;
    // Why the list's first page did not come; the list then holds no rows.
    std::optional<QString> m_loadError;
    std::optional<QString> m_searchText;
    std::optional<qint64> m_expandedId;
    std::optional<Json> m_casesAnswer;
    bool m_casesLoading = false;
    std::optional<QString> m_casesError;
    // Users with a change asked or running: their rows take no second one.
    QSet<qint64> m_changingUsers;
    // Counts page requests, so that an answer to a superseded one is dropped.
    int m_generation = 0;
};
