/*
 * Fetches the account's signed-in devices and its login log together, draws them as cards and runs
 * the sign-out and deletion actions started from those cards. Data goes from fetchSessionsAndLogs
 * through _load into m_devices and m_logs, and buildView creates the widgets from these two lists.
 * The actions share m_busy, through which setBusy locks the buttons while a request runs, and they
 * copy the session's current token into the API object before calling it. The panel can be
 * destroyed during an await, so _logoutAll and _deleteAccount hold a QPointer to it and their own
 * references to the API and session objects.
 */
#include "account/panels_account.h"

#include "account/auth_provider.h"
#include "app.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/action_tile.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/panel_parts.h"
#include "utils/async.h"
#include "workspace/line_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

PanelAccountSecurity::PanelAccountSecurity(ApiService &api, AuthProvider &authProvider, QWidget *parent)
    : AccountContentPanel(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("PanelAccountSecurity"));
    build();
    Async::runDetached(_load());
}

QCoro::Task<void> PanelAccountSecurity::_load()
{
    // The token is copied at the start of each load because the session may have renewed it since
    // the last request, as _logoutAll does.
    m_api.setToken(m_auth.token());
    QCoro::Task<Json> fetch = fetchSessionsAndLogs(m_api);
    std::function<void(const Json &)> take = [this](const Json &both) {
        // Both lists are converted before either member is assigned, so a throw while reading the
        // second leaves the old pair in place rather than new devices beside an old log.
        QList<Json> devices = accountRecords(both.at("sessions"));
        QList<Json> entries = accountRecords(both.at("logs"));
        m_devices = std::move(devices);
        m_logs = std::move(entries);
    };
    co_await loadContent(std::move(fetch), std::move(take));
}

QCoro::Task<Json> PanelAccountSecurity::fetchSessionsAndLogs(ApiService &api)
{
    // Both lists are asked for at once; each answer is awaited whatever the other did, and the
    // first failure is the one reported.
    QCoro::Task<Json> sessionsCall = api.listSessions();
    // A QCoro task starts running when it is created, so this second request is under way before
    // the first one is awaited.
    QCoro::Task<Json> logsCall = api.listLoginLogs();
    std::exception_ptr failure;
    Json both = Json::object();
    try {
        both["sessions"] = co_await sessionsCall;
    } catch (...) {
        // Cancellation leaves the coroutine at once; stored in failure, it would be reported like
        // a failed request.
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    try {
        both["logs"] = co_await logsCall;
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return both;
}

// The flag is kept as well as applied, because buildView replaces the controls and must put new
// ones into the same state. The list holds QPointers since a control may have been destroyed by a
// rebuild after it was entered.
void PanelAccountSecurity::setBusy(bool busy)
{
    m_busy = busy;
    for (const QPointer<QWidget> &control : std::as_const(m_busyControls))
        if (control)
            control->setEnabled(!busy);
}

void PanelAccountSecurity::buildView()
{
    // The list is emptied before the early return, so it does not carry entries of the previous
    // view while a load state is shown.
    m_busyControls.clear();
    if (showLoadState())
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    QVBoxLayout *column = showScrollingColumn(QStringLiteral("安全中心"));

    QWidget *devices = AccountUi::card();
    QVBoxLayout *deviceColumn = AccountUi::cardLayout(devices);
    auto *header = new QHBoxLayout;
    header->addWidget(AccountUi::label(QStringLiteral("登录设备（%1）").arg(m_devices.size()), 14,
                                       theme.primaryText, true));
    header->addStretch(1);
    auto *all = new QPushButton(QStringLiteral("退出所有设备"));
    connect(all, &QPushButton::clicked, this, [this] { Async::runDetached(_logoutAll()); });
    m_busyControls.append(all);
    header->addWidget(all);
    deviceColumn->addLayout(header);
    deviceColumn->addWidget(AccountUi::rule());
    if (m_devices.isEmpty())
        deviceColumn->addWidget(AccountUi::label(QStringLiteral("暂无在线设备"), 13, theme.hint));
    for (const Json &device : std::as_const(m_devices)) {
        auto *row = new QHBoxLayout;
        auto *text = new QVBoxLayout;
        // A record without is_current yields null, which is not equal to true, so it counts as
        // another device and gets a sign-out button. The current device has none.
        const bool current = device.is_object() && device.value("is_current", Json()) == true;
        QString title = accountText(device, "device_name").value_or(QStringLiteral("未知设备"));
        if (current)
            title += QStringLiteral(" · 当前设备");
        text->addWidget(AccountUi::label(title, 13));
        text->addWidget(AccountUi::label(accountText(device, "ip").value_or(QString()) + QStringLiteral(" · ")
                                             + accountFmtDate(device.value("created_at", Json())),
                                         11, theme.hint));
        row->addLayout(text, 1);
        if (!current) {
            auto *out = new QPushButton(QStringLiteral("退出"));
            out->setAccessibleName(QStringLiteral("退出 ") + title);
            // The id is taken out here so that the handler holds a plain number; a reload replaces
            // m_devices while a button of the old view may still exist.
            const qint64 id = accountId(device.value("id", Json()));
            connect(out, &QPushButton::clicked, this, [this, id] { Async::runDetached(_revoke(id)); });
            m_busyControls.append(out);
            row->addWidget(out);
        }
        deviceColumn->addLayout(row);
    }
    column->addWidget(devices);

    QWidget *log = AccountUi::card(QStringLiteral("登录日志"));
    QVBoxLayout *logColumn = AccountUi::cardLayout(log);
    logColumn->addWidget(AccountUi::rule());
    if (m_logs.isEmpty())
        logColumn->addWidget(AccountUi::label(QStringLiteral("暂无登录记录"), 13, theme.hint));
    for (const Json &entry : std::as_const(m_logs)) {
        const bool success = accountFlag(entry, "success");
        auto *row = new QHBoxLayout;
        auto *mark = AccountUi::label(success ? QStringLiteral("✔") : QStringLiteral("✖"), 14,
                                      success ? QColor(0xFF4CAF50) : theme.error);
        mark->setObjectName(success ? QStringLiteral("LoginSucceeded") : QStringLiteral("LoginFailed"));
        // The result is also given as a word, so it does not depend on seeing the colour or the
        // glyph.
        mark->setAccessibleName(success ? QStringLiteral("成功") : QStringLiteral("失败"));
        row->addWidget(mark);
        row->addWidget(AccountUi::label(accountText(entry, "method").value_or(QString()) + QStringLiteral(" · ")
                                            + accountText(entry, "ip").value_or(QString()) + QStringLiteral(" · ")
                                            + accountFmtDate(entry.value("created_at", Json())),
                                        12),
                       1);
        logColumn->addLayout(row);
    }
    column->addWidget(log);

    auto *remove = new ActionTile(&LineIcons::deleteForever, QStringLiteral("自助注销账号"),
                                  QStringLiteral("永久删除账号及全部云端数据，不可撤销"), &ThemeData::error);
    remove->setObjectName(QStringLiteral("DeleteAccountTile"));
    connect(remove, &QPushButton::clicked, this, [this] { Async::runDetached(_deleteAccount()); });
    m_busyControls.append(remove);
    column->addWidget(remove);
    column->addStretch(1);
    // New buttons start enabled. When _logoutAll reloads the lists, m_busy is still true, and this
    // call locks the buttons built meanwhile.
    setBusy(m_busy);
}

// Not a coroutine itself: it returns the task of runAccountAction, handing over the busy switch,
// the request, the reload that drops the revoked device from the list, and the two message texts.
QCoro::Task<void> PanelAccountSecurity::_revoke(qint64 id)
{
    return runAccountAction(
        this, [this](bool busy) { setBusy(busy); },
        [this, id] {
            m_api.setToken(m_auth.token());
            return m_api.revokeSession(id);
        },
        [this] { return _load(); }, QStringLiteral("该设备已退出登录"), QStringLiteral("操作失败："));
}

QCoro::Task<void> PanelAccountSecurity::_logoutAll()
{
    QPointer<PanelAccountSecurity> self(this);
    // The session outlives the panel: once the server has revoked the old token, the renewed
    // one must be taken even if the panel has been closed meanwhile.
    ApiService &api = m_api;
    AuthProvider &auth = m_auth;
    const bool confirmed = co_await showConfirmDialog(this, QStringLiteral("退出所有设备"),
                                                      QStringLiteral("其它已登录设备会立即失效，当前设备保持登录。"),
                                                      QStringLiteral("确认"));
    // The dialog was awaited, so the panel is tested before setBusy touches its members.
    if (!self || !confirmed)
        co_return;
    setBusy(true);
    try {
        api.setToken(auth.token());
        const Json reply = co_await api.logoutAll();
        const QString renewed = accountText(reply, "token").value_or(QString());
        // A reply without a token leaves the session's present token in use. Applying the new one
        // comes before the reload, since _load copies the token from the session.
        if (!renewed.isEmpty())
            co_await auth.applyNewToken(renewed);
        if (!self)
            co_return;
        co_await _load();
        accountSnack(self, QStringLiteral("已退出其它所有设备"));
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("操作失败：") + failureText(std::current_exception()));
    }
    if (self)
        setBusy(false);
}

QCoro::Task<void> PanelAccountSecurity::_deleteAccount()
{
    QPointer<PanelAccountSecurity> self(this);
    // The sign-out after a deletion belongs to the session, which outlives the panel.
    ApiService &api = m_api;
    AuthProvider &auth = m_auth;
    if (m_auth.isSuperAdmin()) {
        accountSnack(self, QStringLiteral("超级管理员账号不可自助注销"));
        co_return;
    }
    const QString email = m_auth.email().value_or(QString());
    // Text left from an earlier dialog must not count as confirmation for this one.
    m_confirmText.clear();
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("DeleteConfirmField"));
    field->setPlaceholderText(QStringLiteral("请输入登录邮箱 ") + email + QStringLiteral(" 确认"));
    field->setAccessibleName(field->placeholderText());
    // The text is mirrored into the panel so that it can be compared after the dialog has
    // answered, without touching the field again.
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_confirmText = text; });
    QList<DialogAction> actions;
    actions.append(DialogAction{QStringLiteral("取消"), 0});
    actions.append(DialogAction{QStringLiteral("永久注销"), 1, true, true});
    const int answer = co_await showMessageDialog(
        this, QStringLiteral("注销账号"),
        QStringLiteral("将永久删除账号及全部云端数据（命例、批断、收藏、通知与登录记录），不可撤销。"),
        std::move(actions), true, field);
    // 1 is the value of the delete action above; any other answer ends here without a request.
    if (!self || answer != 1)
        co_return;
    // Outer spaces and case do not matter: " User@Mail " matches "user@mail". The server is sent
    // the trimmed text with its case as typed.
    const QString typed = m_confirmText.trimmed();
    if (typed.toLower() != email.toLower()) {
        accountSnack(self, QStringLiteral("邮箱不匹配，已取消"));
        co_return;
    }
    setBusy(true);
    try {
        api.setToken(auth.token());
        co_await api.deleteAccount(typed);
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("注销失败：") + failureText(std::current_exception()));
        if (self)
            setBusy(false);
        co_return;
    }
    // Reached after the server has accepted the deletion; a failure returned above and leaves the
    // user signed in. The busy state is not lifted on this path, because the panel is about to be
    // left.
    co_await auth.logout();
    if (!self)
        co_return;
    if (Navigator *navigator = VudezidApp::navigatorKey())
        navigator->pushNamedAndRemoveUntilFirst(QStringLiteral("/home"));
}
