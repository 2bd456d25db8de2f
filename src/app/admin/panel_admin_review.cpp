/*
 * Lets an administrator work through the cases waiting for a decision, approving each or rejecting
 * it with a reason. _load() fetches the list and _buildList() draws one folding card per case. A
 * decision marks its id in m_deciding, goes to the service through decide() and ends in a reload,
 * or in a message and freed buttons if it failed. For anybody who is not a signed-in administrator
 * the list stays empty and no request is sent. Later loads outdate earlier ones through
 * m_generation.
 */
#include "admin/panel_admin_review.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/panel_parts.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

PanelAdminReview::PanelAdminReview(ApiService &api, AuthProvider &authProvider, QWidget *parent)
    : AccountPanel(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("PanelAdminReview"));
    // Recorded before connecting, so that the first change signal is compared with the state the
    // panel opened in.
    m_wasAdmin = signedInAdmin();
    // Signing in as an administrator (or being made one) brings the work list in at once.
    connect(&m_auth, &AuthProvider::changed, this, [this] {
        const bool admin = signedInAdmin();
        // Only the step from not administrator to administrator counts. Other profile changes
        // leave the list alone, which matters because a load closes the opened cards.
        const bool became = admin && !m_wasAdmin;
        m_wasAdmin = admin;
        if (became) {
            // The token has to reach the service object before _load() sends its request.
            _syncToken();
            Async::runDetached(_load());
        }
    });
    _syncToken();
    build();
    Async::runDetached(_load());
}

void PanelAdminReview::_syncToken()
{
    // Without a token nothing is passed on, so signing out does not overwrite what m_api holds.
    if (m_auth.token())
        m_api.setToken(m_auth.token());
}

bool PanelAdminReview::signedInAdmin() const
{
    const std::optional<Json> &profile = m_auth.profile();
    // The comparison is with JSON true, so a missing field, a 1 or the text "true" does not count.
    // A profile that is not an object is turned away before contains() and at() are used.
    return m_auth.token() && profile && profile->is_object() && profile->contains("is_admin")
           && profile->at("is_admin") == true;
}

QCoro::Task<void> PanelAdminReview::_load()
{
    QPointer<PanelAdminReview> self(this);
    m_loading = true;
    m_error.reset();
    m_opened.clear();
    // Raised before the administrator check, so that a reply still on its way from an earlier load
    // cannot fill the list again after it was emptied below.
    const int generation = ++m_generation;
    build();
    if (!signedInAdmin()) {
        m_loading = false;
        m_records = QList<Json>();
        build();
        co_return;
    }
    try {
        const Json reply = co_await m_api.listPendingCases();
        if (!self || generation != m_generation)
            co_return;
        // A reply without records leaves m_records unset, which the list and the counter treat
        // like an empty one.
        if (reply.is_object() && reply.contains("records") && !reply.at("records").is_null())
            m_records = accountRecords(reply);
        else
            m_records.reset();
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self || generation != m_generation)
            co_return;
        m_error = failureText(std::current_exception());
    }
    m_loading = false;
    build();
}

QCoro::Task<void> PanelAdminReview::_approve(qint64 id)
{
    if (m_deciding.contains(id))
        co_return;
    // decide() does not check for a decision already running, so each caller tests and marks the
    // id before its first wait. The rebuild that follows shows both buttons disabled.
    markDeciding(id, true);
    co_await decide(id, QStringLiteral("approve"), QString(), QStringLiteral("已通过"));
}

QCoro::Task<void> PanelAdminReview::_reject(qint64 id)
{
    QPointer<PanelAdminReview> self(this);
    if (m_deciding.contains(id))
        co_return;
    // Marked before the dialog opens, so the case can be neither approved nor rejected a second
    // time while the reason is being written.
    markDeciding(id, true);
    auto *field = new QPlainTextEdit;
    field->setObjectName(QStringLiteral("RejectReasonField"));
    field->setPlaceholderText(QStringLiteral("填写拒绝原因"));
    field->setAccessibleName(QStringLiteral("拒绝原因"));
    // Tab moves on to the dialog's buttons instead of typing a tab, which keeps them within reach
    // of the keyboard.
    field->setTabChangesFocus(true);
    // Room for three lines of text and 16 pixels more: a line spacing of 18 gives 3 * 18 + 16 =
    // 70.
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    // The text is kept outside the field, which may be gone with its dialog once the answer
    // arrives. The connection and this coroutine share the string, so it lives as long as either
    // needs it.
    auto reason = std::make_shared<QString>();
    connect(field, &QPlainTextEdit::textChanged, field, [field, reason] { *reason = field->toPlainText(); });
    QList<DialogAction> actions;
    actions.append(DialogAction{QStringLiteral("取消"), 0});
    actions.append(DialogAction{QStringLiteral("确认拒绝"), 1, true});
    const int answer = co_await showMessageDialog(this, QStringLiteral("拒绝原因"), QString(), std::move(actions), true, field);
    if (!self)
        co_return;
    // Only 1, the number given to 确认拒绝, goes ahead. Any other answer frees the case again and
    // sends nothing.
    if (answer != 1) {
        markDeciding(id, false);
        co_return;
    }
    const QString sent = *reason;
    co_await decide(id, QStringLiteral("reject"), sent, QStringLiteral("已拒绝"));
}

void PanelAdminReview::markDeciding(qint64 id, bool on)
{
    if (on)
        m_deciding.insert(id);
    else
        m_deciding.remove(id);
    build();
}

// Sends a decision whose id the caller has already marked, and releases the mark on success and on
// failure. The strings are taken by value because they must last through the wait.
QCoro::Task<void> PanelAdminReview::decide(qint64 id, QString action, QString reason, QString done)
{
    QPointer<PanelAdminReview> self(this);
    // The handler only notes the text, so the check that the panel still exists stands once, after
    // the try, for both outcomes.
    std::optional<QString> failure;
    try {
        co_await m_api.reviewCase(id, action, reason);
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        // The card stays in the list with its buttons enabled again, so the decision can be
        // repeated.
        markDeciding(id, false);
        SnackBar::show(self, QStringLiteral("操作失败: ") + *failure);
        co_return;
    }
    m_deciding.remove(id);   // the reload rebuilds the list
    SnackBar::show(self, done);
    co_await _load();
}

void PanelAdminReview::buildView()
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 12, 16, 0);
    auto *header = new QHBoxLayout;
    header->addWidget(AccountUi::label(QStringLiteral("待审核案例"), 14, {}, true));
    header->addStretch(1);
    QLabel *count = AccountUi::label(QStringLiteral("%1 条").arg(m_records ? m_records->size() : 0), 12, theme.hint);
    count->setObjectName(QStringLiteral("PendingCount"));
    header->addWidget(count);
    column->addLayout(header);
    column->addWidget(_buildList(), 1);
    setView(view);
}

// Picks one state in order: loading, then error, then nothing to do, then the cards. An error
// therefore hides cards from an earlier load.
QWidget *PanelAdminReview::_buildList()
{
    const ThemeData &theme = AppTheme::currentTheme();
    const auto centred = [](QWidget *inner) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->addWidget(inner, 0, Qt::AlignCenter);
        return box;
    };
    if (m_loading)
        return centred(new BusyIndicator(theme.primary, 28));
    if (m_error) {
        QLabel *error = AccountUi::label(*m_error, 13, QColor(Qt::red));
        error->setObjectName(QStringLiteral("ReviewError"));
        error->setWordWrap(true);
        return centred(error);
    }
    if (!m_records || m_records->isEmpty())
        return centred(AccountUi::label(QStringLiteral("暂无待审核案例"), 13, theme.hint));

    auto *host = new QWidget;
    QVBoxLayout *list = PanelParts::scrollingColumn(host, 8, QStringLiteral("待审核案例"));
    list->setContentsMargins(0, 8, 0, 8);
    for (const Json &record : std::as_const(*m_records)) {
        const qint64 id = accountId(record.value("id", Json()));
        const QString gender = accountText(record, "gender").value_or(QString());
        const bool female = gender == QLatin1String("female") || gender == QStringLiteral("女");
        QWidget *card = AccountUi::card();
        card->setObjectName(QStringLiteral("PendingCard"));
        QVBoxLayout *cardColumn = AccountUi::cardLayout(card);
        const QString title = QStringLiteral("命例%1 %2").arg(id).arg(female ? QStringLiteral("女") : QStringLiteral("男"));
        auto *head = new QPushButton(QStringLiteral("▸ ") + title);
        head->setObjectName(QStringLiteral("PendingCardHead"));
        head->setAccessibleName(title);
        head->setFlat(true);
        head->setCheckable(true);
        // Opened cards are remembered by id, because pressing a decision button rebuilds the list
        // and the card being decided would otherwise fold up.
        head->setChecked(m_opened.contains(id));
        head->setStyleSheet(QStringLiteral("QPushButton { text-align: left; font-weight: 600; }"));
        cardColumn->addWidget(head);
        cardColumn->addWidget(AccountUi::label(accountText(record, "solar_date").value_or(QString()) + QStringLiteral("  ")
                                                   + accountText(record, "location").value_or(QString()),
                                               11, theme.hint));
        auto *details = new QWidget;
        details->setObjectName(QStringLiteral("PendingDetails"));
        auto *detailColumn = new QVBoxLayout(details);
        detailColumn->setContentsMargins(0, 4, 0, 0);
        const auto field = [&](const QString &label, const QString &value) {
            auto *row = new QHBoxLayout;
            QLabel *name = AccountUi::label(label, 11, theme.hint);
            // One width for all names lines the values up in a column.
            name->setFixedWidth(60);
            row->addWidget(name);
            QLabel *shown = AccountUi::label(value, 12);
            shown->setWordWrap(true);
            row->addWidget(shown, 1);
            detailColumn->addLayout(row);
        };
        const QList<std::pair<const char *, QString>> optional{
            {"origin", QStringLiteral("出身")},   {"education", QStringLiteral("学历")},
            {"occupation", QStringLiteral("职业")}, {"marriage", QStringLiteral("婚姻")},
            {"parents", QStringLiteral("父母")},
        };
        // Fields that are missing or empty get no row, so a card shows just what was filled in.
        for (const auto &[key, label] : optional) {
            const QString value = accountText(record, key).value_or(QString());
            if (!value.isEmpty())
                field(label, value);
        }
        // Unlike the fields above, the children row is always there: a record with none of the
        // three counts reads 男0 女0，流产0.
        const auto number = [&](const char *key) { return accountText(record, key).value_or(QStringLiteral("0")); };
        field(QStringLiteral("子女"), QStringLiteral("男") + number("boys") + QStringLiteral(" 女") + number("girls")
                                          + QStringLiteral("，流产") + number("miscarriages"));
        QLabel *content = AccountUi::label(accountText(record, "content").value_or(QString()), 12);
        content->setWordWrap(true);
        detailColumn->addWidget(content);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        const bool deciding = m_deciding.contains(id);
        auto *reject = new QPushButton(QStringLiteral("拒绝"));
        reject->setEnabled(!deciding);
        // The disabled rule is needed because a colour set by a style sheet would otherwise stay
        // in force, and a blocked button would still look ready to press.
        reject->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; padding: 4px 12px; }"
                                             "QPushButton:disabled { color: %2; border-color: %2; }")
                                  .arg(PanelParts::css(theme.error), PanelParts::css(theme.hint)));
        connect(reject, &QPushButton::clicked, this, [this, id] { Async::runDetached(_reject(id)); });
        buttons->addWidget(reject);
        auto *approve = new QPushButton(QStringLiteral("同意"));
        approve->setDefault(true);
        approve->setEnabled(!deciding);
        connect(approve, &QPushButton::clicked, this, [this, id] { Async::runDetached(_approve(id)); });
        buttons->addWidget(approve);
        detailColumn->addLayout(buttons);
        cardColumn->addWidget(details);
        // Builds the heading from the bare title each time, so arrows do not pile up. It captures
        // copies because it runs long after this function has returned.
        const auto showOpen = [head, details, title](bool open) {
            details->setVisible(open);
            head->setText((open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title);
        };
        // Sets the first state by hand, before any press, so that a remembered card starts open
        // with the matching arrow.
        showOpen(head->isChecked());
        // Folding changes this card's widgets directly and needs no rebuild; m_opened is updated
        // only so that the next rebuild finds the same state.
        Checkable::follow(head, details, [this, id, showOpen](bool open) {
            if (open)
                m_opened.insert(id);
            else
                m_opened.remove(id);
            showOpen(open);
        });
        list->addWidget(card);
    }
    // Takes the spare height, so a few cards stay at the top instead of spreading out.
    list->addStretch(1);
    return host;
}
