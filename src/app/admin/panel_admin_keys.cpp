/*
 * Shows an administrator's API keys and lets them be created, revoked or deleted. The members hold
 * the state, and after a change to the list, a busy mark or a message build() draws the whole view
 * again from them. Creating, revoking and deleting call the service and then start a fresh load,
 * so the list is not edited here. The creating and changing coroutines take a busy mark before
 * their first wait, and test a QPointer to the panel after it, because the panel may have been
 * closed meanwhile.
 */
#include "admin/panel_admin_keys.h"

#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

PanelAdminKeys::PanelAdminKeys(ApiService &api, QWidget *parent)
    : AccountPanel(parent)
    , m_api(api)
    , m_name(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PanelAdminKeys"));
    m_name->setObjectName(QStringLiteral("AdminKeyNameField"));
    m_name->setPlaceholderText(QStringLiteral("Key 名称，如「我的Python项目」"));
    m_name->setAccessibleName(QStringLiteral("Key 名称"));
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) { m_typedName = text; });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { Async::runDetached(_create()); });
    // Has to run in this constructor's body: only here does a virtual call reach this class's
    // buildView(), and m_name must exist to be laid out. The load starts afterwards, so its reply
    // finds a view already in place.
    build();
    Async::runDetached(_load());
}

PanelAdminKeys::~PanelAdminKeys()
{
    // The secret goes with the panel.
    if (m_newKey)
        m_newKey->fill(QLatin1Char(' '));
}

QCoro::Task<void> PanelAdminKeys::_load()
{
    // An entry that is not a JSON object becomes an empty one, because buildView() calls
    // key.value(), which needs an object. Such an entry still gets a row, with blank name and
    // date, instead of breaking the whole list.
    std::function<void(const Json &)> take = [this](const Json &reply) {
        QList<Json> keys;
        for (const Json &key : reply)
            keys.append(key.is_object() ? key : Json::object());
        m_keys = std::move(keys);
    };
    return loadViewContent(this, m_load, m_api.listApiKeys(), std::move(take), [this] { build(); });
}

QCoro::Task<void> PanelAdminKeys::_create()
{
    // A QPointer turns null when the panel is destroyed, so it can be tested after the wait, when
    // `this` may already dangle.
    QPointer<PanelAdminKeys> self(this);
    const QString name = m_typedName.value_or(QString()).trimmed();
    if (name.isEmpty() || m_creating)
        co_return;
    // Set before the first wait, so that a second press or Enter returns at the check above until
    // this creation has ended.
    m_creating = true;
    m_changeFailure.reset();
    // The secret of the key before goes at once. The rebuild then has no box to draw, and a failed
    // creation cannot appear beside an older key.
    m_newKey.reset();
    build();
    try {
        const Json reply = co_await m_api.createApiKey(name);
        if (!self)
            co_return;
        m_newKey = accountText(reply, "key").value_or(QString());
        m_typedName.reset();
        // Clearing fires textChanged, which writes the empty text back to m_typedName, so another
        // Enter stops at the empty name check.
        m_name->clear();
        // Detached rather than awaited: the create button is freed below without waiting for the
        // list to arrive.
        Async::runDetached(_load());
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self)
            co_return;
        m_changeFailure = QStringLiteral("创建失败: ") + failureText(std::current_exception());
    }
    m_creating = false;
    build();
}

QCoro::Task<void> PanelAdminKeys::_revoke(qint64 id)
{
    co_await keyAction(id, true);
}

QCoro::Task<void> PanelAdminKeys::_delete(qint64 id)
{
    co_await keyAction(id, false);
}

// Runs both changes of a key, from question to reload. The id stays in m_changingKeys the whole
// time, so a second press on either button of that key returns early while other keys stay usable.
QCoro::Task<void> PanelAdminKeys::keyAction(qint64 id, bool revoke)
{
    QPointer<PanelAdminKeys> self(this);
    if (m_changingKeys.contains(id))
        co_return;
    // Marked before the question is asked, not after the answer, so that one key cannot have two
    // confirmations open at the same time.
    m_changingKeys.insert(id);
    build();
    const bool confirmed = co_await confirmKeyChange(this, revoke);
    if (!self)
        co_return;
    if (confirmed) {
        m_changeFailure.reset();
        try {
            // Both calls are brought to the same task type, so one co_await and one handler serve
            // revocation and deletion, and only the wording of a failure differs.
            QCoro::Task<void> change = revoke ? m_api.revokeApiKey(id) : awaitDeletion(m_api.deleteApiKey(id));
            co_await change;
            if (!self)
                co_return;
            Async::runDetached(_load());
        } catch (...) {
            Async::rethrowIfCancelled();
            if (!self)
                co_return;
            m_changeFailure = (revoke ? QStringLiteral("吊销失败: ") : QStringLiteral("删除失败: "))
                           + failureText(std::current_exception());
        }
    }
    // Reached after success, failure and a declined question alike. Without it the buttons of this
    // key would stay disabled for as long as the panel lives.
    m_changingKeys.remove(id);
    build();
}

void PanelAdminKeys::buildView()
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    // The field is a member and is moved into each new view, so the typed text outlives the
    // rebuild. A field made here would come up empty every time.
    row->addWidget(m_name, 1);
    auto *create = new QPushButton(QStringLiteral("创建"));
    create->setObjectName(QStringLiteral("AdminCreateKey"));
    // Covers the button only. Enter in the field still reaches _create(), where m_creating turns
    // it away.
    create->setEnabled(!m_creating);
    connect(create, &QPushButton::clicked, this, [this] { Async::runDetached(_create()); });
    row->addWidget(create);
    column->addLayout(row);
    if (m_newKey) {
        QColor tint = theme.secondary;
        tint.setAlphaF(0.15);
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("NewKeyBox"));
        // The rule names the box by its object name because QLabel is itself a QFrame: a plain
        // QFrame rule would draw the border round both labels inside as well.
        box->setStyleSheet(QStringLiteral("QFrame#NewKeyBox { border: 1px solid %1; background: %2; }")
                               .arg(PanelParts::css(theme.secondary), PanelParts::css(tint)));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->addWidget(AccountUi::label(QStringLiteral("✔ Key 创建成功，仅此一次可见，请立即复制："), 12, theme.secondary));
        QLabel *secret = AccountUi::label(*m_newKey, 13, theme.bodyLarge);
        secret->setObjectName(QStringLiteral("NewKeyText"));
        QFont mono(QStringLiteral("monospace"));
        // The style hint lets Qt pick another fixed-width font on systems with no family called
        // monospace.
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(13);
        secret->setFont(mono);
        // Selecting is the way to copy the secret out, as the box has no copy button.
        secret->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        secret->setWordWrap(true);
        boxColumn->addWidget(secret);
        column->addWidget(box);
    }
    if (m_changeFailure) {
        QLabel *error = AccountUi::label(*m_changeFailure, 12, theme.error);
        error->setObjectName(QStringLiteral("AdminKeysError"));
        error->setWordWrap(true);
        column->addWidget(error);
    }
    // True both before a first list has come and when the list that came was empty; m_load.error
    // below tells a failure from a truly empty list.
    const bool noKeys = !m_keys || m_keys->isEmpty();
    if (m_load.error) {
        // Above the keys an earlier load brought, or in place of a list that never came: a
        // failed load never reads as "no keys".
        QWidget *failure = AccountUi::loadFailure(*m_load.error, [this] { Async::runDetached(_load()); });
        // On its own the failure takes the free height and sits in the centre; above a list it
        // stays small and leaves the height to the keys.
        if (noKeys)
            column->addWidget(failure, 1, Qt::AlignCenter);
        else
            column->addWidget(failure);
    }
    // Loading wins over the list, so a reload hides the rows until it ends. After a failure with
    // no keys no branch applies, and the failure stands alone.
    if (m_load.loading) {
        column->addWidget(new BusyIndicator(theme.primary, 24), 1, Qt::AlignCenter);
    } else if (noKeys && !m_load.error) {
        QLabel *none = AccountUi::label(QStringLiteral("暂无 API Key"), 13, theme.hint);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none, 1);
    } else if (!noKeys) {
        auto *listHost = new QWidget;
        QVBoxLayout *list = PanelParts::scrollingColumn(listHost, 4, QStringLiteral("API Key 列表"));
        list->setContentsMargins(0, 0, 0, 0);
        for (const Json &key : std::as_const(*m_keys)) {
            const bool active = accountKeyActive(key);
            auto *item = new QHBoxLayout;
            auto *text = new QVBoxLayout;
            auto *title = new QHBoxLayout;
            title->addWidget(AccountUi::label(accountText(key, "name").value_or(QString()), 13,
                                              active ? QColor() : theme.hint));
            QColor badgeTint = active ? theme.secondary : theme.surface;
            if (active)
                badgeTint.setAlphaF(0.15);
            QLabel *badge = AccountUi::label(active ? QStringLiteral("活跃") : QStringLiteral("已吊销"), 10,
                                             active ? theme.secondary : theme.hint);
            // setStyleSheet() replaces the whole sheet, so the badge's additions are joined to
            // what the label already carries.
            badge->setStyleSheet(badge->styleSheet()
                                 + QStringLiteral(" background: %1; padding: 1px 4px;").arg(PanelParts::css(badgeTint)));
            title->addWidget(badge);
            title->addStretch(1);
            text->addLayout(title);
            text->addWidget(AccountUi::label(QStringLiteral("创建: ") + accountText(key, "created_at").value_or(QString()),
                                             11, theme.hint));
            item->addLayout(text, 1);
            const qint64 id = accountId(key.value("id", Json()));
            const bool changing = m_changingKeys.contains(id);
            if (active) {
                auto *revoke = new QPushButton(QStringLiteral("吊销"));
                revoke->setProperty("destructive", true);
                revoke->setEnabled(!changing);
                // The id is captured by value: `key` refers into m_keys, which a later load
                // replaces while the button may still be there.
                connect(revoke, &QPushButton::clicked, this, [this, id] { Async::runDetached(_revoke(id)); });
                item->addWidget(revoke);
            }
            auto *remove = new QPushButton(QStringLiteral("删除"));
            remove->setProperty("destructive", true);
            remove->setEnabled(!changing);
            connect(remove, &QPushButton::clicked, this, [this, id] { Async::runDetached(_delete(id)); });
            item->addWidget(remove);
            list->addLayout(item);
            auto *line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            list->addWidget(line);
        }
        // Takes up the spare height below the last key, so that a short list stays packed at the
        // top.
        list->addStretch(1);
        column->addWidget(listHost, 1);
    }
    setView(view);
}
