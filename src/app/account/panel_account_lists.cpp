/*
 * Fills three account panels from the server: favourites, notifications and personal API keys.
 * Each follows the same cycle: _load() sets the current token, requests the records and stores
 * them in members, and buildView() creates the widgets from those members. Clicks start detached
 * coroutines that call the server and, on success, load again, so a list shows the server's answer
 * and not a local edit. The busy marks m_removing and m_busy live in the panel, not in its
 * buttons, because build() is called anew whenever they change.
 */
#include "account/panels_account.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "platform/clipboard.h"
#include "platform/platform_registry.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>

// ---- favourites ----

PanelAccountFavorites::PanelAccountFavorites(ApiService &api, AuthProvider &authProvider, QWidget *parent)
    : AccountContentPanel(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("PanelAccountFavorites"));
    addRefreshControl();
    // Built once before any data has arrived, so buildView() has to cope with empty members; it
    // stops early when showLoadState() returns true.
    build();
    Async::runDetached(_load());
}

QCoro::Task<void> PanelAccountFavorites::_load()
{
    // A QCoro task starts running as soon as it is called, so the token must be set before the
    // request is created, not merely before it is awaited. The other panels depend on the same
    // order.
    m_api.setToken(m_auth.token());
    QCoro::Task<Json> fetch = m_api.listFavorites();
    std::function<void(const Json &)> take = [this](const Json &reply) { m_favorites = accountRecords(reply); };
    co_await loadContent(std::move(fetch), std::move(take));
}

void PanelAccountFavorites::buildView()
{
    if (showLoadState())
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    QVBoxLayout *column = showScrollingColumn(QStringLiteral("我的收藏"), 8);
    if (m_favorites.isEmpty()) {
        column->addStretch(1);
        for (const QString &line : {QStringLiteral("☆"), QStringLiteral("还没有收藏"),
                                    QStringLiteral("在命例库里收藏公开案例后，会显示在这里。")}) {
            // The star is the one line with a single character, so the length test gives it size
            // 40 and the two sentences 13.
            QLabel *shown = AccountUi::label(line, line.size() == 1 ? 40 : 13, theme.hint);
            shown->setAlignment(Qt::AlignCenter);
            column->addWidget(shown);
        }
    }
    for (const Json &favorite : std::as_const(m_favorites)) {
        QWidget *card = AccountUi::card();
        card->setObjectName(QStringLiteral("FavoriteCard"));
        auto *row = new QHBoxLayout;
        row->addWidget(AccountUi::label(QStringLiteral("★"), 16, theme.primary));
        auto *text = new QVBoxLayout;
        text->addWidget(AccountUi::label(accountText(favorite, "name").value_or(QStringLiteral("命例案例")), 14));
        // Missing fields become empty strings while the separators stay: a record with only the
        // location L reads "  · L".
        QString subtitle = accountText(favorite, "solar_date").value_or(QString()) + QLatin1Char(' ')
                           + accountText(favorite, "solar_time").value_or(QString()) + QStringLiteral(" · ")
                           + accountText(favorite, "location").value_or(QString());
        // Only a literal false marks the case as withdrawn; a record without the field, or with
        // null in it, counts as still available.
        if (favorite.contains("exists") && favorite.at("exists") == false)
            subtitle += QStringLiteral(" · 案例已下架");
        QLabel *sub = AccountUi::label(subtitle, 12, theme.hint);
        sub->setObjectName(QStringLiteral("FavoriteSubtitle"));
        text->addWidget(sub);
        row->addLayout(text, 1);
        auto *remove = new QPushButton(QStringLiteral("取消收藏"));
        const qint64 id = accountId(favorite.value("case_id", Json()));
        // An id of 0 stands for a record without a usable id, which cannot be removed. An id in
        // m_removing has its removal under way, and this keeps its button disabled through every
        // rebuild.
        remove->setEnabled(id != 0 && !m_removing.contains(id));
        connect(remove, &QPushButton::clicked, this, [this, id] { Async::runDetached(_remove(id)); });
        row->addWidget(remove);
        AccountUi::cardLayout(card)->addLayout(row);
        column->addWidget(card);
    }
    column->addStretch(1);
}

// Removals of different cases may overlap, as each is tracked by its own id; a second call for the
// same id ends at once.
QCoro::Task<void> PanelAccountFavorites::_remove(qint64 caseId)
{
    if (m_removing.contains(caseId))
        co_return;
    const QPointer<QWidget> view(this);
    const std::function<void(bool)> busy = [this, caseId](bool on) {
        if (on)
            m_removing.insert(caseId);
        else
            m_removing.remove(caseId);
        build();
    };
    // These lambdas return tasks and are not coroutines themselves, so no suspended frame depends
    // on their captures. They are named locals, so they live in this coroutine's frame until
    // runAccountAction() has finished.
    const std::function<QCoro::Task<void>()> call = [this, caseId] {
        m_api.setToken(m_auth.token());
        return awaitDeletion(m_api.removeFavorite(caseId));
    };
    const std::function<QCoro::Task<void>()> then = [this] { return _load(); };
    const QString failurePrefix = QStringLiteral("取消收藏失败：");
    co_await runAccountAction(view, busy, call, then, QString(), failurePrefix);
}

// ---- notifications ----

PanelAccountNotifications::PanelAccountNotifications(ApiService &api, AuthProvider &authProvider,
                                                     QWidget *parent)
    : AccountContentPanel(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("PanelAccountNotifications"));
    addRefreshControl();
    build();
    Async::runDetached(_load());
}

QCoro::Task<void> PanelAccountNotifications::_load()
{
    m_api.setToken(m_auth.token());
    QCoro::Task<Json> fetch = m_api.listNotifications();
    std::function<void(const Json &)> take = [this](const Json &reply) { m_notifications = accountRecords(reply); };
    co_await loadContent(std::move(fetch), std::move(take));
}

void PanelAccountNotifications::buildView()
{
    if (showLoadState())
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    int unread = 0;
    for (const Json &notification : std::as_const(m_notifications))
        if (!accountFlag(notification, "is_read"))
            ++unread;

    auto *box = new QWidget;
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(16, 12, 16, 0);
    auto *header = new QHBoxLayout;
    // The figures come from the loaded records: five records of which two are read give "共 5 条，未读
    // 3 条".
    QLabel *counts = AccountUi::label(
        QStringLiteral("共 %1 条，未读 %2 条").arg(m_notifications.size()).arg(unread), 13, theme.hint);
    counts->setObjectName(QStringLiteral("NotificationCounts"));
    header->addWidget(counts, 1);
    auto *all = new QPushButton(QStringLiteral("全部标为已读"));
    all->setEnabled(unread > 0);
    connect(all, &QPushButton::clicked, this, [this] { Async::runDetached(_mark(true)); });
    header->addWidget(all);
    outer->addLayout(header);
    // Only this host scrolls. The counts and the mark-all button sit above it in `box` and stay in
    // view however long the list is.
    auto *listHost = new QWidget;
    outer->addWidget(listHost, 1);
    QVBoxLayout *column = PanelParts::scrollingColumn(listHost, 8, QStringLiteral("消息通知"));
    setView(box);

    if (m_notifications.isEmpty()) {
        column->addStretch(1);
        QLabel *none = AccountUi::label(QStringLiteral("暂无消息"), 13, theme.hint);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    }
    for (const Json &notification : std::as_const(m_notifications)) {
        const bool read = accountFlag(notification, "is_read");
        const qint64 id = accountId(notification.value("id", Json()));
        const QString title = accountText(notification, "title").value_or(QString());
        const QString subtitle = accountText(notification, "content").value_or(QString()) + QLatin1Char('\n')
                                 + accountFmtDate(notification.value("created_at", Json()));
        // The whole card is the button; a read card, or one without an id, does nothing.
        auto *card = new QPushButton;
        card->setObjectName(read ? QStringLiteral("NotificationRead") : QStringLiteral("NotificationUnread"));
        // The button has no text of its own, only child labels, so the name and description have
        // to be set for screen readers.
        card->setAccessibleName(title);
        card->setAccessibleDescription(subtitle);
        // Uses the same condition as the click connection below, so the Tab key stops only at
        // cards that react.
        card->setFocusPolicy(!read && id != 0 ? Qt::StrongFocus : Qt::NoFocus);
        const QColor background = read ? theme.surface : [&] {
            QColor tint = theme.primary;
            tint.setAlphaF(0.08);
            return tint;
        }();
        card->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 8px; text-align: left; }")
                                .arg(PanelParts::css(background)));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(AccountUi::label(read ? QStringLiteral("○") : QStringLiteral("●"), 16,
                                        read ? theme.hint : theme.primary),
                       0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->addWidget(AccountUi::label(title, 14));
        QLabel *sub = AccountUi::label(subtitle, 12, theme.hint);
        sub->setObjectName(QStringLiteral("NotificationSubtitle"));
        text->addWidget(sub);
        row->addLayout(text, 1);
        // QPushButton works out its size hint from its own text and icon and ignores a layout
        // placed in it, so without this the card could be squeezed below the height of its labels.
        // It has to follow the last addition to `row`.
        card->setMinimumHeight(row->sizeHint().height());
        if (!read && id != 0)
            connect(card, &QPushButton::clicked, this, [this, id] { Async::runDetached(_mark(false, id)); });
        column->addWidget(card);
    }
    column->addStretch(1);
}

// Serves both the button for all messages and a single card. _mark(true) sends no id list, while a
// click on card 7 calls _mark(false, 7) and sends the list {7}.
QCoro::Task<void> PanelAccountNotifications::_mark(bool all, std::optional<qint64> id)
{
    QPointer<PanelAccountNotifications> self(this);
    try {
        m_api.setToken(m_auth.token());
        std::optional<QList<qint64>> ids;
        if (id)
            ids = QList<qint64>{*id};
        co_await m_api.markNotificationsRead(all, ids);
    } catch (...) {
        // Comes first, so that a cancellation travels on to the caller and is not shown as a
        // failed action. The failure text is taken inside the handler, where current_exception()
        // still refers to this exception.
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("操作失败：") + failureText(std::current_exception()));
        co_return;
    }
    // The panel may have gone while the request ran. If it still exists, loading again brings the
    // read marks and the unread count up to date together.
    if (self)
        co_await _load();
}

// ---- personal API keys ----

PanelAccountApiKeys::PanelAccountApiKeys(ApiService &api, AuthProvider &authProvider, QWidget *parent)
    : AccountContentPanel(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("PanelAccountApiKeys"));
    build();
    Async::runDetached(_load());
}

// A missing price gives a dash, but a price of 0 is a real value and is shown as a number.
QString PanelAccountApiKeys::priceText(std::optional<double> price)
{
    if (!price)
        return QStringLiteral("—");
    return JsonText::realText(*price);
}

QCoro::Task<void> PanelAccountApiKeys::_load()
{
    m_api.setToken(m_auth.token());
    QCoro::Task<Json> fetch = m_api.listUserApiKeys();
    // Takes the records from "keys" and the price from "points_cost" of the same reply. The price
    // counts only if it is a JSON number: 2 is stored as 2.0, while the string "2" or a missing
    // field clears m_price, and the note then shows a dash.
    std::function<void(const Json &)> take = [this](const Json &reply) {
        m_keys = accountRecords(reply, "keys");
        const bool priced = reply.is_object() && reply.contains("points_cost") && reply.at("points_cost").is_number();
        m_price = priced ? std::optional<double>(reply.at("points_cost").get<double>()) : std::nullopt;
    };
    co_await loadContent(std::move(fetch), std::move(take));
}

void PanelAccountApiKeys::buildView()
{
    if (showLoadState())
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    QVBoxLayout *column = showScrollingColumn(QStringLiteral("API Key"));

    QWidget *create = AccountUi::card(QStringLiteral("创建 API Key"));
    QVBoxLayout *createColumn = AccountUi::cardLayout(create);
    QLabel *note = AccountUi::label(
        QStringLiteral("用 API Key 调用排盘 / 八字 / 流年接口（请求头 X-API-Key）时，每次调用从你的积分钱包扣 ")
            + priceText(m_price) + QStringLiteral(" 分。官方客户端内置 Key 不在此列、不扣费。"),
        12, theme.hint);
    note->setObjectName(QStringLiteral("PriceNote"));
    note->setWordWrap(true);
    createColumn->addWidget(note);
    auto *row = new QHBoxLayout;
    // The field is created anew on each build, so the typed text is kept in m_name and put back
    // here. The slot only stores the text; a rebuild from it would replace the field while the
    // user types.
    auto *name = new QLineEdit(m_name);
    name->setObjectName(QStringLiteral("KeyNameField"));
    name->setPlaceholderText(QStringLiteral("如「我的 Python 项目」"));
    name->setAccessibleName(QStringLiteral("Key 名称"));
    connect(name, &QLineEdit::textChanged, this, [this](const QString &text) { m_name = text; });
    row->addWidget(AccountUi::label(QStringLiteral("Key 名称"), 12, theme.hint));
    row->addWidget(name, 1);
    auto *button = new QPushButton(m_busy ? QString() : QStringLiteral("创建 Key"));
    button->setObjectName(QStringLiteral("CreateKeyButton"));
    button->setAccessibleName(QStringLiteral("创建 Key"));
    button->setEnabled(!m_busy);
    // The label is empty while busy, so the ring takes its place and the minimum width stops the
    // button from shrinking. The accessible name above still tells what the button does.
    if (m_busy) {
        auto *ring = new BusyIndicator(theme.primary, 16, button);
        ring->move(8, 4);
        button->setMinimumWidth(80);
    }
    connect(button, &QPushButton::clicked, this, [this] { Async::runDetached(_create()); });
    row->addWidget(button);
    createColumn->addLayout(row);
    column->addWidget(create);

    QWidget *list = AccountUi::card(QStringLiteral("我的 Key（%1）").arg(m_keys.size()));
    QVBoxLayout *listColumn = AccountUi::cardLayout(list);
    listColumn->addWidget(AccountUi::rule());
    if (m_keys.isEmpty())
        listColumn->addWidget(AccountUi::label(QStringLiteral("还没有 Key，先在上方创建一个。"), 13, theme.hint));
    // A revoked key keeps its row, with a badge and without the revoke button, but can still be
    // deleted. m_busy disables these buttons and the create button alike, so one key action runs
    // at a time.
    for (const Json &key : std::as_const(m_keys)) {
        auto *tile = new QHBoxLayout;
        tile->addWidget(AccountUi::label(QStringLiteral("◆"), 18, theme.primary));
        auto *text = new QVBoxLayout;
        auto *titleRow = new QHBoxLayout;
        titleRow->addWidget(AccountUi::label(accountText(key, "name").value_or(QString()), 13));
        const bool active = accountKeyActive(key);
        if (!active) {
            QColor tint = theme.error;
            tint.setAlphaF(0.12);
            QLabel *badge = AccountUi::label(QStringLiteral("已吊销"), 10, theme.error);
            // Appended to the label's existing sheet, because setStyleSheet() would otherwise
            // discard the size and colour that the label was given.
            badge->setStyleSheet(badge->styleSheet()
                                 + QStringLiteral(" background: %1; padding: 1px 4px;").arg(PanelParts::css(tint)));
            titleRow->addWidget(badge);
        }
        titleRow->addStretch(1);
        text->addLayout(titleRow);
        // This is the price recorded with the key itself, which may differ from m_price in the
        // note above. Without one a dash appears, and a missing call count reads 0.
        QLabel *usage = AccountUi::label(
            QStringLiteral("单价 ") + accountText(key, "points_cost").value_or(QStringLiteral("—"))
                + QStringLiteral(" 分/次 · 已调用 ") + accountText(key, "call_count").value_or(QStringLiteral("0"))
                + QStringLiteral(" 次 · 最近使用 ") + accountFmtDate(key.value("last_used_at", Json())),
            11, theme.hint);
        usage->setObjectName(QStringLiteral("KeyUsage"));
        text->addWidget(usage);
        tile->addLayout(text, 1);
        const qint64 id = accountId(key.value("id", Json()));
        if (active) {
            auto *revoke = new QPushButton(QStringLiteral("吊销"));
            revoke->setEnabled(!m_busy);
            connect(revoke, &QPushButton::clicked, this, [this, id] { Async::runDetached(_revoke(id)); });
            tile->addWidget(revoke);
        }
        auto *remove = new QPushButton(QStringLiteral("删除"));
        remove->setEnabled(!m_busy);
        connect(remove, &QPushButton::clicked, this, [this, id] { Async::runDetached(_delete(id)); });
        tile->addWidget(remove);
        listColumn->addLayout(tile);
    }
    column->addWidget(list);
    column->addStretch(1);
}

// Creates the key, loads the list again and then shows the new secret. A name of spaces alone is
// refused before the panel turns busy, so that early return has nothing to undo.
QCoro::Task<void> PanelAccountApiKeys::_create()
{
    QPointer<PanelAccountApiKeys> self(this);
    const QString name = m_name.trimmed();
    if (name.isEmpty()) {
        accountSnack(self, QStringLiteral("请填写 Key 名称"));
        co_return;
    }
    m_busy = true;
    build();
    try {
        m_api.setToken(m_auth.token());
        const Json reply = co_await m_api.createUserApiKey(name);
        if (!self)
            co_return;
        // Cleared only after the server has accepted the name, so a failed attempt leaves it in
        // the field for another try.
        m_name.clear();
        // Loaded before the dialog opens, so the new key can already stand in the list behind it.
        // Each await is followed by a test of `self`, as the panel may be closed meanwhile.
        co_await _load();
        if (!self)
            co_return;
        // The secret lives only in the dialog's box; it is neither kept here nor logged.
        const QString secret = accountText(reply, "key").value_or(QString());
        const bool copy = co_await showNewKeyDialog(this, secret);
        // The dialog stays open as long as the user likes, so `self` is tested once more before
        // the panel is used.
        if (copy && self) {
            if (Clipboard *clipboard = PlatformRegistry::instance().get<Clipboard>())
                clipboard->setText(secret);
            accountSnack(self, QStringLiteral("已复制到剪贴板"));
        }
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("创建失败：") + failureText(std::current_exception()));
    }
    // Reached after success and after a reported failure alike, so the buttons become usable again
    // in both cases. The second build() is needed because they take their state from m_busy only
    // when created.
    if (self) {
        m_busy = false;
        build();
    }
}

QCoro::Task<void> PanelAccountApiKeys::_revoke(qint64 id)
{
    co_await runKeyAction(id, true);
}

QCoro::Task<void> PanelAccountApiKeys::_delete(qint64 id)
{
    co_await runKeyAction(id, false);
}

// Shared by _revoke() and _delete(): `revoke` selects the question, the request and the closing
// message, while the guards and the reload are the same for both.
QCoro::Task<void> PanelAccountApiKeys::runKeyAction(qint64 id, bool revoke)
{
    QPointer<PanelAccountApiKeys> self(this);
    if (m_busy)
        co_return;
    const bool confirmed = co_await confirmKeyChange(this, revoke);
    // m_busy is tested again because it is not set while the question is open, so another action
    // can have started in the meantime. `self` has to come first, since reading m_busy needs a
    // living panel.
    if (!self || !confirmed || m_busy)
        co_return;
    const QPointer<QWidget> view(this);
    const std::function<void(bool)> busy = [this](bool on) {
        m_busy = on;
        build();
    };
    // Both branches must have the same type, a task without a result, so the deletion goes through
    // awaitDeletion() while the revocation is returned directly. The token is set when the call is
    // made, after the user has confirmed, and so is the current one.
    const std::function<QCoro::Task<void>()> call = [this, id, revoke] {
        m_api.setToken(m_auth.token());
        return revoke ? m_api.revokeUserApiKey(id) : awaitDeletion(m_api.deleteUserApiKey(id));
    };
    const std::function<QCoro::Task<void>()> then = [this] { return _load(); };
    const QString done = revoke ? QStringLiteral("已吊销") : QStringLiteral("已删除");
    const QString failurePrefix = QStringLiteral("操作失败：");
    co_await runAccountAction(view, busy, call, then, done, failurePrefix);
}
