/*
 * Lists users a page at a time and gives points to the ticked ones or to everybody. Rows, ticks,
 * messages and busy marks are members, and build() redraws the card from them after they change.
 * Searching, paging and a finished gift all lead to _loadUsers(), where a generation number lets
 * only the latest request write its result. Ticks belong to the listed page and are dropped when a
 * new one arrives. A gift is checked, confirmed and sent, and has a busy mark separate from that
 * of the page load.
 */
#include "admin/panel_admin_points.h"

#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Serves as the request's limit, as the step of its offset and in the test for a next page, so the
// three stay in agreement.
constexpr int pageSize = 50;
const QColor green(0xFF388E3C);
} // namespace

PanelAdminPoints::PanelAdminPoints(ApiService &api, QWidget *parent)
    : AccountPanel(parent)
    , m_api(api)
    , m_amount(new QLineEdit(QStringLiteral("50"), this))
    , m_description(new QLineEdit(QStringLiteral("管理员赠送积分"), this))
    , m_search(new QLineEdit(this))
{
    setObjectName(QStringLiteral("PanelAdminPoints"));
    m_amount->setObjectName(QStringLiteral("PointsAmount"));
    m_amount->setPlaceholderText(QStringLiteral("50"));
    m_amount->setAccessibleName(QStringLiteral("积分数量"));
    // Only a hint to on-screen keyboards. Letters can still be typed or pasted, so _addPoints()
    // parses and checks the text itself.
    m_amount->setInputMethodHints(Qt::ImhDigitsOnly);
    m_description->setObjectName(QStringLiteral("PointsDescription"));
    m_description->setPlaceholderText(QStringLiteral("管理员赠送积分"));
    m_description->setAccessibleName(QStringLiteral("描述"));
    m_search->setObjectName(QStringLiteral("PointsSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索邮箱或昵称..."));
    m_search->setAccessibleName(QStringLiteral("搜索邮箱或昵称"));
    // Has to come before the lookup below: the action exists only once the button is enabled, and
    // findChild() would otherwise return null and leave the clear button unconnected.
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { startSearch(m_search->text()); });
    // The field's own clear button (Qt names its action) starts over without a search.
    if (auto *clear = m_search->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        connect(clear, &QAction::triggered, this, [this] { startSearch(std::nullopt); });
    build();
    Async::runDetached(_loadUsers(std::nullopt));
}

void PanelAdminPoints::startSearch(std::optional<QString> search)
{
    // Rows of the list before would pass for this search's answer, and could be ticked for a gift.
    m_page = 0;
    // With no rows left, buildView() shows the spinner instead of an old list, and a failure lands
    // in m_loadFailure, which takes the place of the list and offers a retry.
    m_users.clear();
    m_total = 0;
    m_selected.clear();
    m_selectAll = false;
    Async::runDetached(_loadUsers(std::move(search)));
}

// Loads the page that m_page names. The caller sets m_page first and passes the earlier number as
// pageOnFailure if a failure should go back to it.
QCoro::Task<void> PanelAdminPoints::_loadUsers(std::optional<QString> search, std::optional<int> pageOnFailure)
{
    QPointer<PanelAdminPoints> self(this);
    m_loading = true;
    m_error.reset();
    m_loadFailure.reset();
    // Each load takes a new number and compares it after the wait. If load 4 is waiting when load
    // 5 starts, the reply to 4 finds 5 in m_generation and returns without touching rows, error or
    // m_loading, which by then belong to load 5.
    const int generation = ++m_generation;
    build();
    // An empty search text means no search, so the request goes out without a filter.
    if (search && search->isEmpty())
        search.reset();
    try {
        // The offset counts users, not pages: page 0 asks from 0 and page 2 from 2 * 50 = 100.
        const Json reply = co_await m_api.adminListUsers(pageSize, m_page * pageSize, search);
        if (!self || generation != m_generation)
            co_return;
        m_users = accountRecords(reply, "users");
        // A missing or non-integer total counts as 0, which also hides the next page button,
        // rather than making get() throw.
        m_total = reply.is_object() && reply.contains("total") && reply.at("total").is_number_integer()
                      ? reply.at("total").get<int>()
                      : 0;
        // The ticked rows have been replaced. Keeping their ids would let a gift reach users who
        // are no longer on screen.
        m_selected.clear();
        m_selectAll = false;
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self || generation != m_generation)
            co_return;
        const QString failure = failureText(std::current_exception());
        // With rows still listed the failure becomes a line above them; with none it takes the
        // list's place. In both cases the rows and their ticks are left as they were.
        if (m_users.isEmpty())
            m_loadFailure = failure;
        else
            m_error = QStringLiteral("加载用户失败: ") + failure;
        // A failed page change keeps the page that is still listed.
        if (pageOnFailure)
            m_page = *pageOnFailure;
    }
    m_loading = false;
    build();
}

QCoro::Task<void> PanelAdminPoints::_changePage(int delta)
{
    // m_page moves before the load because the offset is worked out from it. Going on from page 2
    // asks from 150, and if that fails m_page returns to 2, the page whose rows are still shown.
    const int previous = m_page;
    m_page += delta;
    co_await _loadUsers(m_search->text(), previous);
}

void PanelAdminPoints::_toggleUser(qint64 id)
{
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    // Comparing sizes is enough because ticks come only from the listed rows. On a last page of 7
    // users the seventh tick checks the select-all box, and removing any one clears it.
    m_selectAll = m_selected.size() == m_users.size();
    build();
}

void PanelAdminPoints::_toggleSelectAll()
{
    m_selectAll = !m_selectAll;
    if (m_selectAll) {
        // Rows ticked by hand are skipped so that no id is in the list twice: with 3 of 50 ticked,
        // 47 are added. A duplicate would spoil the count on the button and the size comparison in
        // _toggleUser().
        for (const Json &user : std::as_const(m_users)) {
            const qint64 id = accountId(user.value("id", Json()));
            if (!m_selected.contains(id))
                m_selected.append(id);
        }
    } else {
        m_selected.clear();
    }
    build();
}

// No ids means every user, while a list means just those. The arguments are taken by value since
// the coroutine outlives the press, so ticks changed during the question alter neither the number
// confirmed nor the ids sent.
QCoro::Task<void> PanelAdminPoints::_addPoints(QString label, std::optional<QList<qint64>> ids)
{
    QPointer<PanelAdminPoints> self(this);
    bool ok = false;
    // ok turns false for empty text, for text such as 12a and for numbers beyond 64 bits; 0 and
    // negative numbers fail the second test. Amount and description are both read before the
    // question, so what was confirmed is what is sent.
    const qint64 amount = m_amount->text().trimmed().toLongLong(&ok);
    if (!ok || amount < 1) {
        m_error = QStringLiteral("请输入有效的积分数量");
        build();
        co_return;
    }
    const QString description = m_description->text().trimmed();
    if (description.isEmpty()) {
        m_error = QStringLiteral("请输入积分描述");
        build();
        co_return;
    }
    const QString text = ids ? QStringLiteral("确定给选中的 %1 位用户每人增加 %2 积分？").arg(ids->size()).arg(amount)
                             : QStringLiteral("确定给全部用户每人增加 %1 积分？").arg(amount);
    const bool confirmed = co_await showConfirmDialog(this, QStringLiteral("确认") + label, text, QStringLiteral("确定"));
    if (!self || !confirmed)
        co_return;
    m_gifting = true;
    m_error.reset();
    m_success.reset();
    build();
    try {
        const Json reply = co_await m_api.adminAddPoints(amount, description, ids);
        if (!self)
            co_return;
        // A count that is missing or not an integer reads as 0, so an incomplete reply still gives
        // a result line.
        const auto count = [&](const char *key) {
            return reply.is_object() && reply.contains(key) && reply.at(key).is_number_integer() ? reply.at(key).get<qint64>()
                                                                                                 : 0;
        };
        QString line = QStringLiteral("操作完成：成功 %1 人").arg(count("success_count"));
        // Failures are named only if there were some: 48 and 2 give 操作完成：成功 48 人，失败 2 人, while 50
        // and 0 end after the first part.
        if (count("fail_count") >= 1)
            line += QStringLiteral("，失败 %1 人").arg(count("fail_count"));
        m_success = line;
        m_gifting = false;
        m_selected.clear();
        m_selectAll = false;
        build();
        // Fetches the new balances. _loadUsers() clears the error texts but not m_success, so the
        // result line stays up during and after the reload.
        Async::runDetached(_loadUsers(m_search->text()));
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self)
            co_return;
        m_error = QStringLiteral("操作失败: ") + failureText(std::current_exception());
        m_gifting = false;
        build();
    }
}

void PanelAdminPoints::buildView()
{
    const ThemeData &theme = AppTheme::currentTheme();
    QWidget *card = AccountUi::card();
    QVBoxLayout *column = AccountUi::cardLayout(card);
    column->addWidget(AccountUi::label(QStringLiteral("◎ 积分管理"), 16, {}, true));
    auto *fields = new QHBoxLayout;
    auto *amountColumn = new QVBoxLayout;
    amountColumn->addWidget(AccountUi::label(QStringLiteral("积分数量"), 11, theme.hint));
    // The three input fields are members that move into each new card, which keeps their text
    // through the rebuilds that every tick causes.
    amountColumn->addWidget(m_amount);
    auto *descriptionColumn = new QVBoxLayout;
    descriptionColumn->addWidget(AccountUi::label(QStringLiteral("描述"), 11, theme.hint));
    descriptionColumn->addWidget(m_description);
    fields->addLayout(amountColumn, 1);
    fields->addLayout(descriptionColumn, 2);
    column->addLayout(fields);
    column->addWidget(m_search);

    auto *buttonsHost = new QWidget;
    auto *buttons = new FlowLayout(buttonsHost);
    auto *selected = new QPushButton(QStringLiteral("给选中用户增加 (%1)").arg(m_selected.size()));
    selected->setObjectName(QStringLiteral("GiftSelected"));
    selected->setEnabled(!m_selected.isEmpty() && !m_gifting);
    connect(selected, &QPushButton::clicked, this, [this] {
        // Hands over a copy of the ticks as they are at the press, not as they were when the
        // button was built.
        Async::runDetached(_addPoints(QStringLiteral("给选中用户增加积分"), m_selected));
    });
    buttons->addWidget(selected);
    auto *everyone = new QPushButton(QStringLiteral("给全部用户增加"));
    everyone->setObjectName(QStringLiteral("GiftEveryone"));
    everyone->setEnabled(!m_gifting);
    connect(everyone, &QPushButton::clicked, this,
            [this] { Async::runDetached(_addPoints(QStringLiteral("给全部用户增加积分"), std::nullopt)); });
    buttons->addWidget(everyone);
    column->addWidget(buttonsHost);

    if (m_error) {
        QLabel *error = AccountUi::label(*m_error, 13, theme.error);
        error->setObjectName(QStringLiteral("PointsError"));
        error->setWordWrap(true);
        column->addWidget(error);
    }
    if (m_success) {
        QLabel *success = AccountUi::label(*m_success, 13, green);
        success->setObjectName(QStringLiteral("PointsSuccess"));
        column->addWidget(success);
    }
    QColor faint = theme.onSurface;
    faint.setAlphaF(0.5);
    // The spinner shows only while there are no rows. During a page change the old rows stay, and
    // just the pager buttons are disabled.
    if (m_loading && m_users.isEmpty()) {
        column->addWidget(new BusyIndicator(theme.primary, 24), 0, Qt::AlignCenter);
    } else if (m_loadFailure) {
        column->addWidget(AccountUi::loadFailure(*m_loadFailure, [this] { Async::runDetached(_loadUsers(m_search->text())); }));
    } else if (m_users.isEmpty()) {
        QLabel *none = AccountUi::label(QStringLiteral("暂无用户"), 13, faint);
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
    } else {
        auto *header = new QHBoxLayout;
        auto *all = new QCheckBox(QStringLiteral("全选本页"));
        all->setObjectName(QStringLiteral("SelectAll"));
        all->setChecked(m_selectAll);
        // The box reads m_selectAll and ignores the value it is handed, because _toggleSelectAll()
        // flips the member itself.
        Checkable::bind(all, this, [this] { return m_selectAll; }, [this](bool) { _toggleSelectAll(); });
        header->addWidget(all);
        header->addWidget(AccountUi::label(QStringLiteral("共 %1 人").arg(m_total), 12, faint));
        header->addStretch(1);
        if (m_page >= 1) {
            auto *previous = new QPushButton(QStringLiteral("上一页"));
            previous->setObjectName(QStringLiteral("PreviousPage"));
            // One press, one page: a second click lands on the rebuilt button while the page loads.
            previous->setEnabled(!m_loading);
            connect(previous, &QPushButton::clicked, this, [this] { Async::runDetached(_changePage(-1)); });
            header->addWidget(previous);
        }
        // True while users remain beyond this page. With 120 in total, pages 0 and 1 give 50 and
        // 100 and show the button; page 2 gives 150 and does not.
        if ((m_page + 1) * pageSize < m_total) {
            auto *next = new QPushButton(QStringLiteral("下一页"));
            next->setObjectName(QStringLiteral("NextPage"));
            next->setEnabled(!m_loading);
            connect(next, &QPushButton::clicked, this, [this] { Async::runDetached(_changePage(1)); });
            header->addWidget(next);
        }
        column->addLayout(header);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        for (const Json &user : std::as_const(m_users))
            column->addWidget(_buildUserRow(user));
    }
    setView(card);
}

QWidget *PanelAdminPoints::_buildUserRow(const Json &user)
{
    const ThemeData &theme = AppTheme::currentTheme();
    const qint64 id = accountId(user.value("id", Json()));
    const bool selected = m_selected.contains(id);
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("PointsUserRow"));
    QColor tint = theme.primary;
    tint.setAlphaF(0.08);
    // The background rule is filled in on its own before it goes in as %2, and is empty for a row
    // without a tick. Naming the row keeps the border off the labels inside, which are QFrames
    // too.
    row->setStyleSheet(QStringLiteral("QFrame#PointsUserRow { border-bottom: 1px solid %1; %2 }")
                           .arg(PanelParts::css(theme.divider),
                                selected ? QStringLiteral("background: %1;").arg(PanelParts::css(tint)) : QString()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    const QString email = accountText(user, "email").value_or(QString());
    const QString nickname = accountText(user, "nickname").value_or(QString());
    auto *check = new QCheckBox(nickname.isEmpty() ? email : nickname);
    check->setChecked(selected);
    // Works by id, captured by value, and reads m_selected afresh, so it does not depend on `user`
    // after this function returns.
    Checkable::bind(
        check, this, [this, id] { return m_selected.contains(id); }, [this, id](bool) { _toggleUser(id); });
    auto *text = new QVBoxLayout;
    text->addWidget(check);
    // Without a nickname the box already carries the email, so a second line would only repeat it.
    if (!nickname.isEmpty()) {
        QColor faint = theme.onSurface;
        faint.setAlphaF(0.5);
        text->addWidget(AccountUi::label(email, 11, faint));
    }
    layout->addLayout(text, 1);
    const qint64 points = user.is_object() && user.contains("points") && user.at("points").is_number_integer()
                              ? user.at("points").get<qint64>()
                              : 0;
    QColor badgeText = points >= 1 ? green : theme.hint;
    QColor badgeBack = points >= 1 ? QColor(0x1A4CAF50) : theme.surface;
    // QColor ignores the alpha of a single packed number, so the colour is built again from
    // separate channels; 26 of 255 is about 10 percent.
    if (points >= 1)
        badgeBack = QColor(0x4C, 0xAF, 0x50, 26);
    QLabel *badge = AccountUi::label(QStringLiteral("%1 分").arg(points), 12, badgeText);
    badge->setStyleSheet(badge->styleSheet()
                         + QStringLiteral(" background: %1; border-radius: 9px; padding: 2px 8px;").arg(PanelParts::css(badgeBack)));
    layout->addWidget(badge);
    return row;
}
