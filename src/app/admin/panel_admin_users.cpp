/*
 * Shows an admin the registered users, with search, paging, changes to an account, and one user's
 * cases opened under the row. The members hold the state and build() redraws the whole view from
 * them, so a handler changes members first and then rebuilds. Searches and changes are followed by
 * reloadUsers, further pages come through _loadMore, and both end in _loadUsers, which numbers its
 * requests and drops an overtaken answer. Role, status and deletion share changeUser. Code that
 * touches the panel after a wait tests a QPointer first, as the panel may be gone by then.
 */
#include "admin/panel_admin_users.h"

#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Serves both as the limit sent with a request and as the step of m_offset; if the two differed,
// pages would overlap or leave gaps.
constexpr int pageSize = 20;

// The background is the text colour at 20% opacity. It is appended to the label's present style
// sheet because setStyleSheet replaces the whole text.
QLabel *badge(const QString &text, const QColor &colour)
{
    QColor tint = colour;
    tint.setAlphaF(0.2);
    QLabel *shown = AccountUi::label(text, 10, colour);
    shown->setStyleSheet(shown->styleSheet()
                         + QStringLiteral(" background: %1; padding: 1px 4px;").arg(PanelParts::css(tint)));
    return shown;
}

// Only a JSON true counts: a missing key, null, the number 1 or the text "true" all give false.
// The contains test comes first because at() throws on a missing key.
bool isTrue(const Json &user, const char *key)
{
    return user.is_object() && user.contains(key) && user.at(key) == true;
}
} // namespace

PanelAdminUsers::PanelAdminUsers(ApiService &api, QWidget *parent)
    : AccountPanel(parent)
    , m_api(api)
    , m_searchField(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PanelAdminUsers"));
    m_searchField->setObjectName(QStringLiteral("UserSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("搜索邮箱或昵称..."));
    m_searchField->setAccessibleName(QStringLiteral("搜索邮箱或昵称"));
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { Async::runDetached(_search()); });
    build();
    // The load runs detached and rebuilds the view itself when it starts and when it ends.
    Async::runDetached(_loadUsers());
}

// An empty text is turned into nullopt, so accountStampText sees one form of missing date.
QString PanelAdminUsers::_fmtDate(const std::optional<QString> &text)
{
    return accountStampText(text && text->isEmpty() ? std::nullopt : text, QStringLiteral("-"));
}

// Loads the first page, or with resetOffset false the next one, whose rows are appended. With 45
// users the offsets asked for are 0, 20 and 40. A call made while a load is running does nothing,
// so a caller that must have fresh rows goes through reloadUsers.
QCoro::Task<void> PanelAdminUsers::_loadUsers(bool resetOffset)
{
    QPointer<PanelAdminUsers> self(this);
    if (m_loading)
        co_return;
    m_loading = true;
    const int previousOffset = m_offset;
    if (resetOffset)
        m_offset = 0;
    else
        m_offset += pageSize;
    // The number this request must still match when it resumes. If reloadUsers runs while request
    // 4 is under way, it moves the count to 5 and the new load to 6, so answer 4 returns without
    // touching the rows or m_loading.
    const int generation = ++m_generation;
    if (resetOffset) {
        // The rows and total of the list before would pass for this answer, and could be acted on.
        m_users.clear();
        m_total = 0;
        m_loadError.reset();
    }
    // Drawn before the wait, so that a first page shows the busy mark and a further page shows its
    // button disabled.
    build();
    try {
        const Json reply = co_await m_api.adminListUsers(pageSize, m_offset, m_searchText);
        if (!self || generation != m_generation)
            co_return;
        QList<Json> page = accountRecords(reply, "users");
        if (resetOffset)
            m_users = std::move(page);
        else
            m_users.append(page);
        // A total that is missing or not an integer becomes 0, which also hides the button for
        // more rows, since buildView shows it only while fewer rows than the total are held.
        m_total = reply.is_object() && reply.contains("total") && reply.at("total").is_number_integer()
                      ? reply.at("total").get<int>()
                      : 0;
    } catch (...) {
        // Comes before the panel is touched, so that a cancelled call leaves as an exception and
        // is not shown as a load failure.
        Async::rethrowIfCancelled();
        if (!self || generation != m_generation)
            co_return;
        if (resetOffset) {
            m_loadError = failureText(std::current_exception());
        } else {
            // A failed "加载更多" gives its page back, so the next press asks for it again.
            m_offset = previousOffset;
        }
    }
    // Reached only by the request that is still current, after success and failure alike. An
    // overtaken one has returned above, so it cannot clear the flag of its successor.
    m_loading = false;
    build();
}

QCoro::Task<void> PanelAdminUsers::_loadMore()
{
    co_await _loadUsers(false);
}

// Blank input becomes nullopt rather than an empty search text. The opened row is closed because
// its user may not be among the results; with m_expandedId empty, loadUserCases also drops a cases
// answer still under way.
QCoro::Task<void> PanelAdminUsers::_search()
{
    const QString text = m_searchField->text().trimmed();
    m_searchText = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    m_expandedId.reset();
    m_casesAnswer.reset();
    m_casesError.reset();
    m_casesLoading = false;
    co_await reloadUsers();
}

QCoro::Task<void> PanelAdminUsers::reloadUsers()
{
    // Unless m_loading is cleared, _loadUsers would return at once and the list would keep the
    // older request's answer.
    if (m_loading) {
        ++m_generation;
        m_loading = false;
    }
    co_await _loadUsers(true);
}

// One row is open at a time, as m_expandedId holds a single id: pressing the open row closes it,
// pressing another moves the id there. The id is set before the load because loadUserCases keeps
// an answer only while the id still matches.
QCoro::Task<void> PanelAdminUsers::_toggleUserCases(qint64 userId)
{
    if (m_expandedId == userId) {
        m_expandedId.reset();
        m_casesAnswer.reset();
        m_casesError.reset();
        m_casesLoading = false;
        build();
        co_return;
    }
    m_expandedId = userId;
    co_await loadUserCases(userId);
}

// The retry in the cases panel calls this directly, so it clears the earlier answer and error
// itself. The result waits in locals until the id is checked, so a late answer for user 5 cannot
// appear under user 8 once that row is opened.
QCoro::Task<void> PanelAdminUsers::loadUserCases(qint64 userId)
{
    QPointer<PanelAdminUsers> self(this);
    m_casesLoading = true;
    m_casesAnswer.reset();
    m_casesError.reset();
    build();
    std::optional<Json> answer;
    QString failure;
    try {
        answer = co_await m_api.adminGetUserCases(userId);
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = failureText(std::current_exception());
    }
    // Only the user still opened gets its answer.
    if (!self || m_expandedId != userId)
        co_return;
    m_casesLoading = false;
    if (answer)
        m_casesAnswer = std::move(*answer);
    else
        m_casesError = failure;
    build();
}

// With role true, value says whether the user becomes an admin; with role false, whether the
// account is disabled. Only disabling asks first: _setFlag(7, false, true) shows the question,
// while enabling or a role change either way goes ahead without one.
QCoro::Task<void> PanelAdminUsers::_setFlag(qint64 userId, bool role, bool value)
{
    std::optional<Question> question;
    if (!role && value) {
        QString email;
        // The menu passes only the id, so the email for the question is looked up in the loaded
        // rows; it stays empty if the row is no longer among them.
        for (const Json &user : std::as_const(m_users))
            if (accountId(user.value("id", Json())) == userId)
                email = accountText(user, "email").value_or(QString());
        question = Question{QStringLiteral("确认禁用"),
                            QStringLiteral("确定要禁用账号 ") + email + QStringLiteral(" 吗？\n\n禁用后该用户将无法登录。"),
                            QStringLiteral("禁用")};
    }
    std::function<QCoro::Task<void>()> call = [this, userId, role, value] {
        return role ? m_api.adminSetUserRole(userId, value) : m_api.adminSetUserStatus(userId, value);
    };
    const QString done;
    const QString failurePrefix = QStringLiteral("操作失败: ");
    co_await changeUser(userId, question, call, done, failurePrefix);
}

// Works on its own copy of the user, so a reload of m_users does not affect it. Unlike _setFlag,
// it asks in every case.
QCoro::Task<void> PanelAdminUsers::_confirmDelete(Json user)
{
    const qint64 userId = accountId(user.value("id", Json()));
    const QString email = accountText(user, "email").value_or(QString());
    std::optional<Question> question = Question{
        QStringLiteral("确认删除"),
        QStringLiteral("确定要删除用户 ") + email
            + QStringLiteral(" 吗？\n\n此操作不可恢复，将同时删除该用户的所有关联数据（批断、星案、命库记录等）。"),
        QStringLiteral("删除")};
    std::function<QCoro::Task<void>()> call = [this, userId] { return awaitDeletion(m_api.adminDeleteUser(userId)); };
    const QString done = QStringLiteral("用户已删除");
    const QString failurePrefix = QStringLiteral("删除失败: ");
    co_await changeUser(userId, question, call, done, failurePrefix);
}

// The parameters are taken by value so that they live in the coroutine's frame across the waits.
// The id enters m_changingUsers before the question appears, so a second change to the same user
// returns at once while other rows stay usable.
QCoro::Task<void> PanelAdminUsers::changeUser(qint64 userId, std::optional<Question> question,
                                              std::function<QCoro::Task<void>()> call, QString done,
                                              QString failurePrefix)
{
    QPointer<PanelAdminUsers> self(this);
    if (m_changingUsers.contains(userId))
        co_return;
    // The rebuild is what makes the switch visible: the row's menu button reads m_changingUsers
    // only when it is created.
    const std::function<void(bool)> busy = [this, userId](bool on) {
        if (on)
            m_changingUsers.insert(userId);
        else
            m_changingUsers.remove(userId);
        build();
    };
    busy(true);
    if (question) {
        const bool confirmed = co_await showConfirmDialog(this, question->title, question->text, question->confirmLabel);
        if (!self)
            co_return;
        // A refusal never reaches runAccountAction, so the row is released here; otherwise its
        // menu would stay disabled.
        if (!confirmed) {
            busy(false);
            co_return;
        }
    }
    const QPointer<QWidget> view(this);
    // Starts again from the first page instead of patching the row, so further pages the user had
    // loaded are given up.
    const std::function<QCoro::Task<void>()> then = [this] { return reloadUsers(); };
    co_await runAccountAction(view, busy, call, then, done, failurePrefix);
}

// Picks one of four views, and the order matters. A load failure comes before the empty list,
// which would otherwise read as no users found. The busy mark needs both no rows and a running
// load, so asking for a further page keeps the rows on screen.
void PanelAdminUsers::buildView()
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto *searchRow = new QHBoxLayout;
    // The field is created once in the constructor and moved into each new view, so typed text
    // outlives a rebuild.
    searchRow->addWidget(m_searchField, 1);
    auto *search = new QPushButton(QStringLiteral("搜索"));
    connect(search, &QPushButton::clicked, this, [this] { Async::runDetached(_search()); });
    searchRow->addWidget(search);
    column->addLayout(searchRow);
    if (m_loadError) {
        column->addWidget(AccountUi::loadFailure(*m_loadError, [this] { Async::runDetached(reloadUsers()); }));
        column->addStretch(1);
        setView(view);
        return;
    }
    if (m_users.isEmpty() && m_loading) {
        // No total is known until the first page comes.
        column->addWidget(new BusyIndicator(theme.primary, 20), 1, Qt::AlignCenter);
        setView(view);
        return;
    }
    QLabel *total = AccountUi::label(QStringLiteral("共 %1 个用户").arg(m_total), 12, theme.hint);
    total->setObjectName(QStringLiteral("UserTotal"));
    column->addWidget(total);
    if (m_users.isEmpty()) {
        QLabel *none = AccountUi::label(QStringLiteral("暂无用户"), 13, theme.hint);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
    } else {
        auto *listHost = new QWidget;
        QVBoxLayout *list = PanelParts::scrollingColumn(listHost, 6, QStringLiteral("用户列表"));
        list->setContentsMargins(0, 0, 4, 0);
        for (const Json &user : std::as_const(m_users))
            list->addWidget(_buildUserRow(user));
        // With a total of 45 the button shows at 20 and 40 rows and is gone at 45.
        if (m_users.size() < m_total) {
            auto *more = new QPushButton(m_loading ? QStringLiteral("加载中...") : QStringLiteral("加载更多"));
            more->setObjectName(QStringLiteral("LoadMoreUsers"));
            more->setEnabled(!m_loading);
            connect(more, &QPushButton::clicked, this, [this] { Async::runDetached(_loadMore()); });
            list->addWidget(more, 0, Qt::AlignHCenter);
        }
        list->addStretch(1);
        column->addWidget(listHost, 1);
    }
    setView(view);
}

// The menu actions capture the id and both flags as they were when the row was built, so each one
// asks for the opposite of the state the row shows.
QWidget *PanelAdminUsers::_buildUserRow(const Json &user)
{
    const ThemeData &theme = AppTheme::currentTheme();
    QWidget *card = AccountUi::card();
    card->setObjectName(QStringLiteral("UserRow"));
    QVBoxLayout *column = AccountUi::cardLayout(card);
    const qint64 id = accountId(user.value("id", Json()));
    auto *row = new QHBoxLayout;
    // The row's text is a flat button, so the row opens by keyboard as well as by pointer.
    auto *head = new QPushButton;
    head->setFlat(true);
    head->setObjectName(QStringLiteral("UserRowHead"));
    const QString email = accountText(user, "email").value_or(QString());
    head->setAccessibleName(email);
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(4, 2, 4, 2);
    auto *titleRow = new QHBoxLayout;
    QLabel *emailLabel = AccountUi::label(email, 13, {}, true);
    titleRow->addWidget(emailLabel);
    const bool admin = isTrue(user, "is_admin");
    const bool disabled = isTrue(user, "is_disabled");
    if (admin)
        titleRow->addWidget(badge(QStringLiteral("管理员"), theme.primary));
    if (disabled)
        titleRow->addWidget(badge(QStringLiteral("已禁用"), theme.error));
    titleRow->addStretch(1);
    headColumn->addLayout(titleRow);
    if (const std::optional<QString> nickname = accountText(user, "nickname"))
        headColumn->addWidget(AccountUi::label(QStringLiteral("昵称: ") + *nickname, 11, theme.hint));
    // A push button takes its size hint from its own text and icon, not from a layout placed on
    // it, so without this height the labels would be cut off.
    head->setMinimumHeight(headColumn->sizeHint().height());
    // Checked while the user's cases are open, so that a screen reader tells open from closed.
    head->setCheckable(true);
    head->setChecked(m_expandedId == id);
    // The new checked state is ignored: _toggleUserCases decides from m_expandedId, and the
    // rebuild sets the button to match.
    Checkable::follow(head, this, [this, id](bool) { Async::runDetached(_toggleUserCases(id)); });
    row->addWidget(head, 1);

    // A push button opens its menu by a click, Space, Return and a screen reader's ShowMenu action.
    auto *menuButton = new QPushButton(QStringLiteral("⋮"));
    menuButton->setObjectName(QStringLiteral("UserRowMenu"));
    menuButton->setAccessibleName(QStringLiteral("更多操作"));
    menuButton->setStyleSheet(QStringLiteral("QPushButton { min-width: 0px; padding: 2px 10px; }"));
    menuButton->setEnabled(!m_changingUsers.contains(id));
    auto *menu = new QMenu(menuButton);
    menu->addAction(admin ? QStringLiteral("取消管理员") : QStringLiteral("设为管理员"), this,
                    [this, id, admin] { Async::runDetached(_setFlag(id, true, !admin)); });
    menu->addAction(disabled ? QStringLiteral("启用账号") : QStringLiteral("禁用账号"), this,
                    [this, id, disabled] { Async::runDetached(_setFlag(id, false, !disabled)); });
    menu->addSeparator();
    // The action keeps a copy of the user, because the parameter refers into m_users, which a
    // reload clears.
    menu->addAction(QStringLiteral("删除用户"), this, [this, user] { Async::runDetached(_confirmDelete(user)); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton, 0, Qt::AlignTop);
    column->addLayout(row);
    if (m_expandedId == id)
        column->addWidget(_buildCasesPanel(user));
    return card;
}

// The two dates come from the list's own record, so they show even while the cases load or after
// they fail.
QWidget *PanelAdminUsers::_buildCasesPanel(const Json &user)
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("UserCasesPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 0, 4, 0);
    const auto buildHeader = [&] {
        column->addWidget(AccountUi::label(QStringLiteral("注册 ") + _fmtDate(accountText(user, "created_at")) + QLatin1Char('\n')
                                               + QStringLiteral("最后登录 ") + _fmtDate(accountText(user, "last_login_at")),
                                           11, theme.hint));
    };
    buildHeader();
    if (m_casesLoading) {
        column->addWidget(new BusyIndicator(theme.primary, 16));
        return panel;
    }
    // An answer without a "cases" array counts as an empty list and so reads as no records.
    const QList<Json> cases = m_casesAnswer && m_casesAnswer->is_object() && m_casesAnswer->contains("cases")
                                      && m_casesAnswer->at("cases").is_array()
                                  ? accountRecords(*m_casesAnswer, "cases")
                                  : QList<Json>();
    // Tested before the empty list, because a failed load leaves no answer and the cases are then
    // empty too.
    if (m_casesError) {
        const qint64 id = accountId(user.value("id", Json()));
        column->addWidget(AccountUi::loadFailure(*m_casesError, [this, id] { Async::runDetached(loadUserCases(id)); }));
        return panel;
    }
    if (cases.isEmpty()) {
        column->addWidget(AccountUi::label(QStringLiteral("该用户暂无记录"), 12, theme.hint));
        return panel;
    }
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    column->addWidget(AccountUi::label(QStringLiteral("星案记录 (%1)").arg(cases.size()), 12, theme.primaryText, true));
    QColor tint = theme.primary;
    tint.setAlphaF(0.15);
    // Draws at most 20 lines: for 23 cases the heading says 23, 20 are listed and a last line
    // tells of 3 more. This limit is separate from pageSize.
    for (qsizetype i = 0; i < std::min<qsizetype>(cases.size(), 20); ++i) {
        const Json &record = cases[i];
        auto *row = new QHBoxLayout;
        QLabel *tag = AccountUi::label(accountText(record, "type").value_or(QString()), 10, theme.primaryText);
        tag->setStyleSheet(tag->styleSheet() + QStringLiteral(" background: %1; padding: 0 3px;").arg(PanelParts::css(tint)));
        row->addWidget(tag);
        // The creation time stands in only when there is no solar date; both are shown as they
        // came, without _fmtDate.
        const QString date = accountText(record, "solar_date")
                                 ? *accountText(record, "solar_date")
                                 : accountText(record, "created_at").value_or(QString());
        const QString location = accountText(record, "location").value_or(QString());
        QString text = accountText(record, "name").value_or(QString()) + QStringLiteral("  ") + date;
        if (!location.isEmpty())
            text += QLatin1Char(' ') + location;
        QLabel *shown = AccountUi::label(text, 11);
        shown->setObjectName(QStringLiteral("UserCaseLine"));
        row->addWidget(shown, 1);
        column->addLayout(row);
    }
    if (cases.size() > 20)
        column->addWidget(AccountUi::label(QStringLiteral("... 还有 %1 条").arg(cases.size() - 20), 11, theme.hint));
    return panel;
}
