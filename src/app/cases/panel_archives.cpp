/*
 * Shows the user's stored cases as a searchable list of cards with a detail view, and runs
 * deletion, file import and export, and cloud upload, download and clearing on them. A load fills
 * m_all, _applyFilter derives m_shown from it, and refresh rebuilds the content widget from that
 * state, so a change shows only after refresh. The longer work runs in coroutines that hold a
 * QPointer to the panel and test it after waiting, because the panel may be gone by then. Cloud
 * actions pass the sign-in check first and then run a step that works without the panel and stops
 * when the signed-in user changes.
 */
#include "cases/panel_archives.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "cases/archives_model.h"
#include "cases/case_exchange.h"
#include "cases/case_panel_parts.h"
#include "platform/file_picker.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/panel_parts.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/platform.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Gives nothing for a missing or non-integer _id. Such a record is still listed, but it cannot be
// deleted, followed across a reload or marked as synced, since these all go by the key.
std::optional<qint64> keyOf(const ArchiveRecord &record)
{
    const auto id = record.find("_id");
    if (id == record.end() || !id->is_number_integer())
        return std::nullopt;
    return id->get<qint64>();
}

// Ends a cloud action whose user is no longer the signed-in one: its answer belongs to nobody
// who is looking.
struct AccountChanged
{
};

// Uses the server's own message when there is one; a reply that is no object, or whose message is
// absent or null, gives the fallback.
QString replyMessage(const Json &reply, const QString &fallback)
{
    if (reply.is_object() && reply.contains("message") && !reply["message"].is_null())
        return JsonText::textOf(reply["message"]);
    return fallback;
}

// A card that opens its case when clicked anywhere outside its buttons.

QLabel *centredText(const QString &text, const QColor &colour)
{
    QLabel *label = PanelParts::textLabel(text, colour, 14);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

PanelArchives::PanelArchives(ApiService &api, AuthProvider &auth, CaseSelected onCaseSelected,
                             QString logTag, SignIn signIn, QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_auth(auth)
    , m_onCaseSelected(std::move(onCaseSelected))
    , m_logTag(std::move(logTag))
    , m_signIn(std::move(signIn))
    , m_service(std::make_shared<ArchiveService>())
    , m_searchTimer(new QTimer(this))
    , m_reloadTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("PanelArchives"));
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(searchDelayMs);
    // m_query is the search in force and lags behind the typed text until this fires, so a reload
    // in between still filters by the old query.
    connect(m_searchTimer, &QTimer::timeout, this, [this] {
        m_query = m_searchField->text();
        _applyFilter();
        refresh();
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(_buildSearchBar());
    column->addWidget(_buildToolbar());
    m_status = PanelParts::themedLabel(QString(), &ThemeData::hint, 12);
    m_status->setObjectName(QStringLiteral("ArchivesStatus"));
    m_status->hide();
    column->addWidget(m_status);
    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentLayout, 1);

    auto *reload = new QShortcut(QKeySequence::Refresh, this);
    // The key works only while the focus is on the panel or one of its children, so other pages
    // can use the same key.
    reload->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QShortcut::activated, this, [this] { Async::runDetached(_loadCases()); });

    // The list follows the store whoever writes it: the form's and the notes' saves, imports,
    // downloads. Hidden, it waits until it is shown again.
    m_reloadTimer->setSingleShot(true);
    // With an interval of 0 the timer fires once control is back in the event loop, so several
    // commits in a row cause one reload instead of one each.
    m_reloadTimer->setInterval(0);
    connect(m_reloadTimer, &QTimer::timeout, this, [this] { Async::runDetached(loadCases(false)); });
    // The path sent with the signal is not looked at, so a commit to another database file also
    // starts a reload; loadCases drops the result when the records are the same.
    connect(&LocalDbChanges::instance(), &LocalDbChanges::changed, this, [this] {
        if (isVisible())
            m_reloadTimer->start();
    });

    connect(&m_auth, &AuthProvider::changed, this, &PanelArchives::onAuthChanged);
    ThemeFollower::follow(this, [this] { refresh(); });
    // Comes after the widgets are built: it switches m_toolbar on or off and starts the first
    // load, whose refresh needs m_clearButton and m_contentLayout.
    _initUserId();
}

// Catches up with the commits that were ignored while the panel was hidden. The reload is a quiet
// one, so an unchanged list stays in place.
void PanelArchives::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_reloadTimer->start();
}

PanelArchives::~PanelArchives() = default;

void PanelArchives::log(const QString &text) const
{
    qDebug().noquote() << QStringLiteral("[PanelArchives/") + m_logTag + QStringLiteral("] ") + text;
}

void PanelArchives::showMessage(const QString &text)
{
    SnackBar::show(this, text);
}

// An empty text also hides the line, so it takes no room while nothing runs.
void PanelArchives::setStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

void PanelArchives::_initUserId()
{
    m_userId = m_auth.userId();
    m_accountMissing = m_auth.signedInWithoutId();
    m_service->setUserId(m_userId);
    m_toolbar->setEnabled(!m_accountMissing);
    Async::runDetached(_loadCases());
}

void PanelArchives::onAuthChanged()
{
    const std::optional<qint64> id = m_auth.userId();
    const bool missing = m_auth.signedInWithoutId();
    // The provider may announce changes that concern neither the id nor its absence; going on
    // would close the open detail and reload for nothing.
    if (id == m_userId && missing == m_accountMissing)
        return;
    m_userId = id;
    m_accountMissing = missing;
    m_service->setUserId(id);
    m_toolbar->setEnabled(!missing);
    // The open record belongs to the previous user, so it goes before the new load starts. That
    // load also takes a new generation, which discards a load still running for the previous user.
    m_detail.reset();
    m_detailPosition.reset();
    Async::runDetached(_loadCases());
}

// The form with progress: the content gives way to the loading view at once, whereas
// loadCases(false) leaves the present content standing until the result is known.
QCoro::Task<void> PanelArchives::_loadCases()
{
    return loadCases(true);
}

QCoro::Task<void> PanelArchives::loadCases(bool showProgress)
{
    QPointer<PanelArchives> self(this);
    // Lets only the latest load publish. If load 5 is waiting when load 6 starts, 5 finds the
    // counter at 6 on its return and leaves without touching the list or m_loading, which are then
    // for load 6 to settle. The counter rises before the test for a missing account, so that case
    // cuts off earlier loads too.
    const quint64 generation = ++m_loadGeneration;
    if (m_accountMissing) {
        // Signed in, but whose cases these are is unknown: no store is shown as the user's.
        m_all.clear();
        m_shown.clear();
        m_loading = false;
        m_loadError.reset();
        refresh();
        co_return;
    }
    if (showProgress) {
        m_loading = true;
        m_loadError.reset();
        refresh();
    }
    // The local pointer keeps the service alive through the wait even if the panel is destroyed
    // meanwhile.
    const std::shared_ptr<ArchiveService> service = m_service;
    std::vector<ArchiveRecord> all;
    std::optional<QString> failure;
    try {
        all = co_await service->getAll();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = failureText(std::current_exception());
    }
    if (!self || generation != m_loadGeneration)
        co_return;
    // A list rebuilt for nothing would lose its scroll position each time the page is shown.
    const bool unchanged = !m_loading && !m_loadError && !failure && all == m_all;
    // A quiet load that overtakes one with progress finds m_loading still true, so it does not
    // pass as unchanged and its refresh takes the loading view away.
    m_loading = false;
    m_loadError = failure;
    if (unchanged)
        co_return;
    // After a failure m_all and m_shown keep their old contents, though the list view shows the
    // error in their place; the next successful load replaces them. The filter must run before
    // followDetail, which searches m_shown.
    if (!failure) {
        m_all = std::move(all);
        _applyFilter();
        followDetail();
    }
    refresh();
}

// Finds the open record again by its key, because a reload may move it or bring new contents: if
// key 12 goes from position 3 to 4, the detail takes the new copy and position 4. When the record
// is gone, is filtered out by the query or has no integer key, the detail closes.
void PanelArchives::followDetail()
{
    if (!m_detail)
        return;
    const std::optional<qint64> key = keyOf(*m_detail);
    m_detail.reset();
    m_detailPosition.reset();
    for (std::size_t position = 0; key && position < m_shown.size(); ++position) {
        if (keyOf(m_shown[position]) == key) {
            m_detail = m_shown[position];
            m_detailPosition = int(position);
            return;
        }
    }
}

// Also returns the list to its first batch of cards, so whatever "显示更多" had added is folded away
// again. It draws nothing itself; the caller must call refresh.
void PanelArchives::_applyFilter()
{
    m_shown = ArchivesModel::filtered(m_all, m_query);
    m_cardLimit = cardsPerBatch;
}

QWidget *PanelArchives::_buildSearchBar()
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("ArchivesSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("搜索姓名..."));
    m_searchField->setAccessibleName(QStringLiteral("搜索姓名"));
    m_searchField->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    m_clearButton = new QToolButton;
    m_clearButton->setObjectName(QStringLiteral("ArchivesSearchClear"));
    m_clearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    m_clearButton->setAccessibleName(QStringLiteral("清除"));
    m_clearButton->setToolTip(QStringLiteral("清除"));
    m_clearButton->hide();
    // Each edit restarts the wait, so the search runs once typing pauses. textEdited reports only
    // the user's edits, so the clear() below does not start the timer.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { m_searchTimer->start(); });
    connect(m_clearButton, &QToolButton::clicked, this, [this] {
        // A search still waiting would otherwise fire after the clearing and rebuild the list a
        // second time.
        m_searchTimer->stop();
        m_searchField->clear();
        m_query.clear();
        _applyFilter();
        refresh();
    });
    row->addWidget(m_searchField, 1);
    row->addWidget(m_clearButton);
    return bar;
}

QToolButton *PanelArchives::_toolBtnWidget(const QString &label, int icon)
{
    auto *button = new QToolButton;
    button->setText(label);
    button->setAccessibleName(label);
    // The icon travels as a plain int and must be a value of QStyle::StandardPixmap.
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A tool button takes the focus by Tab only unless told otherwise; StrongFocus lets a click
    // give it too.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QWidget *PanelArchives::_buildToolbar()
{
    // The buttons wrap onto a second line when the page is narrow, so none is cut off.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("ArchivesToolbar"));
    // Kept so that _initUserId and onAuthChanged can disable all the actions together while the
    // account's id is missing.
    m_toolbar = strip;
    auto *row = new FlowLayout(strip, 6, 6);

    const auto add = [&](const QString &label, QStyle::StandardPixmap icon,
                         QCoro::Task<void> (PanelArchives::*action)()) {
        QToolButton *button = _toolBtnWidget(label, icon);
        // The action is started detached: the click returns at once, and the coroutine itself must
        // deal with its failures and with a panel that closes.
        connect(button, &QToolButton::clicked, this, [this, action] { Async::runDetached((this->*action)()); });
        row->addWidget(button);
    };
    add(QStringLiteral("导入"), QStyle::SP_DialogOpenButton, &PanelArchives::_importCases);
    add(QStringLiteral("导出"), QStyle::SP_DialogSaveButton, &PanelArchives::_exportCases);
    add(QStringLiteral("上传云端"), QStyle::SP_ArrowUp, &PanelArchives::_uploadToCloud);
    add(QStringLiteral("下载本地"), QStyle::SP_ArrowDown, &PanelArchives::_downloadFromCloud);

    QToolButton *clear = _toolBtnWidget(QStringLiteral("清空▾"), QStyle::SP_TrashIcon);
    clear->setObjectName(QStringLiteral("ArchivesClearMenu"));
    // Replaces the name set from the label, so that a screen reader does not read out the arrow.
    clear->setAccessibleName(QStringLiteral("清空"));
    // The button has no action of its own; a click opens the menu, where the user picks the local
    // or the cloud store.
    clear->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(clear);
    connect(menu->addAction(QStringLiteral("清空本地")), &QAction::triggered, this,
            [this] { Async::runDetached(_clearLocal()); });
    connect(menu->addAction(QStringLiteral("清空云端")), &QAction::triggered, this,
            [this] { Async::runDetached(_clearCloud()); });
    clear->setMenu(menu);
    row->addWidget(clear);
    return strip;
}

void PanelArchives::refresh()
{
    // Stays visible while either the typed text or the search in force is not empty, since the two
    // differ until the search timer fires.
    m_clearButton->setVisible(!m_searchField->text().isEmpty() || !m_query.isEmpty());
    if (m_content) {
        // Hidden now but deleted later: refresh is often called from a button inside the old
        // content, such as back or show more, and deleting that button during its own signal would
        // crash.
        m_content->hide();
        m_content->deleteLater();
    }
    // An open detail comes before everything the list would show, the loading view and a load
    // error included.
    m_content = m_detail ? _buildDetailView() : _buildList();
    m_contentLayout->addWidget(m_content);
    m_content->show();
}

QWidget *PanelArchives::_buildList()
{
    const ThemeData &theme = AppTheme::currentTheme();
    if (m_loading) {
        QWidget *box = CasePanelParts::loadingView();
        return box;
    }
    // Must be tested before the empty list: loadCases clears m_shown when the account is missing,
    // which would otherwise read as having no cases.
    if (m_accountMissing)
        return _buildAccountMissing();
    if (m_loadError)
        return centredText(QStringLiteral("加载失败: ") + *m_loadError, theme.error);
    if (m_shown.empty())
        return centredText(QStringLiteral("暂无案例"), theme.hint);

    // The cards lie on the panel's own surface, which follows the theme.
    QScrollArea *scroll = PanelParts::transparentScroll(nullptr);
    scroll->setObjectName(QStringLiteral("ArchivesList"));
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(6);
    // Cards are built in batches to keep a rebuild short. With 70 matches and a limit of 50, 50
    // cards are built and the button offers the remaining 20.
    const int count = std::min<int>(int(m_shown.size()), m_cardLimit);
    for (int position = 0; position < count; ++position)
        layout->addWidget(_buildCard(m_shown[std::size_t(position)], position));
    if (count < int(m_shown.size())) {
        auto *more = new QPushButton(QStringLiteral("显示更多（还有 %1 条）").arg(int(m_shown.size()) - count));
        more->setObjectName(QStringLiteral("ArchivesMore"));
        connect(more, &QPushButton::clicked, this, [this] {
            // The limit grows by one batch and the whole list is built anew, cards already shown
            // included.
            m_cardLimit += cardsPerBatch;
            refresh();
        });
        layout->addWidget(more);
    }
    layout->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

QWidget *PanelArchives::_buildAccountMissing()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("ArchivesAccountMissing"));
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(centredText(QStringLiteral("账户信息未能加载，暂时无法显示你的星案"),
                                  AppTheme::currentTheme().error));
    auto *retry = new QPushButton(QStringLiteral("重试"));
    retry->setObjectName(QStringLiteral("ArchivesRetryProfile"));
    connect(retry, &QPushButton::clicked, this, [this] { Async::runDetached(retryProfile()); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

// Only a failure is handled here. When the profile does arrive, the changed signal leads to
// onAuthChanged, which enables the toolbar and loads the list.
QCoro::Task<void> PanelArchives::retryProfile()
{
    QPointer<PanelArchives> self(this);
    // Taken before the wait, so that the call does not depend on the panel still being there;
    // afterwards self is tested first because showMessage needs it.
    AuthProvider &auth = m_auth;
    co_await auth.refreshProfile();
    // A success shows the list; a failure would otherwise look like a button that does nothing.
    if (self && auth.signedInWithoutId())
        showMessage(QStringLiteral("账户信息仍未能加载，请稍后重试"));
}

QWidget *PanelArchives::_buildCard(const ArchiveRecord &record, int position)
{
    const ThemeData &theme = AppTheme::currentTheme();
    // Holds its own copy of the record, so the card opens the case it shows even after m_shown has
    // been replaced.
    std::function<void()> open = [this, record] { _onSelectCase(record); };
    auto *card = new CasePanelParts::ClickableCard(open);
    card->setObjectName(QStringLiteral("CaseCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 8, 8);
    column->setSpacing(2);

    auto *title = new QHBoxLayout;
    auto *name = new QPushButton(ArchivesModel::displayName(record));
    name->setObjectName(QStringLiteral("CaseName"));
    name->setFlat(true);
    name->setAccessibleDescription(QStringLiteral("在工作区打开"));
    QFont font = name->font();
    font.setBold(true);
    name->setFont(font);
    // The name opens the case as the card does, and being a button it can also be reached and
    // pressed by keyboard.
    connect(name, &QPushButton::clicked, this, open);
    title->addWidget(name);

    const bool synced = ArchivesModel::isSynced(record);
    QLabel *badge = PanelParts::textLabel(synced ? QStringLiteral("已同步") : QStringLiteral("本地"),
                                          synced ? theme.secondary : theme.hint, 11);
    badge->setObjectName(QStringLiteral("CaseBadge"));
    title->addWidget(badge);
    title->addStretch(1);

    auto *details = new QPushButton(QStringLiteral("详情"));
    details->setObjectName(QStringLiteral("CaseDetails"));
    // A position is enough here, because changes to m_shown are followed by a refresh that builds
    // new cards with new positions.
    connect(details, &QPushButton::clicked, this, [this, position] { _toggleDetail(position); });
    title->addWidget(details);

    QToolButton *remove = CasePanelParts::deleteIconButton(QStringLiteral("CaseDelete"));
    connect(remove, &QToolButton::clicked, this, [this, record] { Async::runDetached(_deleteCase(record)); });
    title->addWidget(remove);
    column->addLayout(title);

    QLabel *subtitle = PanelParts::textLabel(ArchivesModel::subtitle(record), theme.hint, 12);
    subtitle->setObjectName(QStringLiteral("CaseSubtitle"));
    column->addWidget(subtitle);
    return card;
}

// Needs m_detail to be set, which refresh has tested before calling.
QWidget *PanelArchives::_buildDetailView()
{
    const ThemeData &theme = AppTheme::currentTheme();
    // A copy, because the chart button's handler keeps the record and m_detail may be replaced or
    // reset in the meantime.
    const ArchiveRecord record = *m_detail;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("ArchivesDetail"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    auto *back = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("DetailBack"));
    connect(back, &QPushButton::clicked, this, [this] {
        m_detail.reset();
        m_detailPosition.reset();
        refresh();
    });
    header->addWidget(back);
    header->addStretch(1);
    header->addWidget(PanelParts::textLabel(QStringLiteral("案例详情"), theme.onSurface, 15, QFont::Bold));
    header->addStretch(1);
    auto *chart = new QPushButton(QStringLiteral("排盘"));
    chart->setObjectName(QStringLiteral("DetailOpen"));
    connect(chart, &QPushButton::clicked, this, [this, record] { _onSelectCase(record); });
    header->addWidget(chart);
    column->addLayout(header);

    QScrollArea *scroll = PanelParts::transparentScroll(nullptr);
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    for (const auto &[label, value] : ArchivesModel::detailRows(record))
        rows->addWidget(CasePanelParts::infoRow(label, value));
    // The const operator[] must not be asked for an absent member, hence the test with contains
    // first.
    const QString notes = record.contains("pingzhu") ? JsonText::textOf(record["pingzhu"]) : QString();
    if (!notes.isEmpty()) {
        rows->addWidget(PanelParts::textLabel(QStringLiteral("批注"), theme.onSurface, 14, QFont::Bold));
        QLabel *box = PanelParts::textLabel(notes, theme.onSurface, 13);
        box->setObjectName(QStringLiteral("DetailNotes"));
        box->setWordWrap(true);
        box->setFrameShape(QFrame::StyledPanel);
        box->setMargin(10);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rows->addWidget(box);
    }
    rows->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return view;
}

// Asking for the position already open closes the detail, and a position outside m_shown leaves
// the state as it was. The record and its position are set and reset together; followDetail relies
// on that pair as well.
void PanelArchives::_toggleDetail(int position)
{
    if (m_detailPosition == position) {
        m_detail.reset();
        m_detailPosition.reset();
    } else if (position >= 0 && position < int(m_shown.size())) {
        m_detail = m_shown[std::size_t(position)];
        m_detailPosition = position;
    }
    refresh();
}

void PanelArchives::_onSelectCase(const ArchiveRecord &record)
{
    const QString name = record.contains("name") ? JsonText::textOf(record["name"]) : QString();
    log(QStringLiteral("_onSelectCase called, name=") + name);
    const CaseData data = ArchivesModel::buildCaseData(record);
    log(QStringLiteral("calling onCaseSelected"));
    // The callback runs to its end inside this call, so the log lines around it tell whether it
    // returned.
    m_onCaseSelected(data);
    log(QStringLiteral("onCaseSelected returned"));
}

// Takes the record by value: the copy held by the delete button goes away with its card at the
// next refresh, while this coroutine may still be waiting for the answer.
QCoro::Task<void> PanelArchives::_deleteCase(ArchiveRecord record)
{
    const std::optional<qint64> key = keyOf(record);
    if (!key)
        co_return;
    QPointer<PanelArchives> self(this);
    const QString content = QStringLiteral("确定删除「") + ArchivesModel::displayName(record) + QStringLiteral("」？");
    const QString title = QStringLiteral("删除案例");
    const QString confirmLabel = QStringLiteral("删除");
    const bool confirmed = co_await showConfirmDialog(this, title, content, confirmLabel);
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<ArchiveService> service = m_service;
    try {
        co_await service->delete_(*key);
    } catch (...) {
        Async::rethrowIfCancelled();
        const QString text = failureText(std::current_exception());
        if (self)
            showMessage(QStringLiteral("删除失败: ") + text);
        co_return;
    }
    if (self)
        co_await _loadCases();
}

// True only when there is a token and a user id, in which case the API service has been given the
// token. Without a sign-in callback a signed-out user gets a plain false and no message.
QCoro::Task<bool> PanelArchives::loginGuard()
{
    QPointer<PanelArchives> self(this);
    if (!m_auth.token()) {
        if (!m_signIn)
            co_return false;
        const bool signedIn = co_await m_signIn();
        // A sign-in that reports success is not enough: the token is read again, since the request
        // to come depends on it.
        if (!self || !signedIn || !m_auth.token())
            co_return false;
    }
    // A cloud action works on the user's own store; without the user's id there is none.
    if (!m_auth.userId()) {
        showMessage(QStringLiteral("账户信息未能加载，请先重试"));
        co_return false;
    }
    m_api.setToken(m_auth.token());
    co_return true;
}

// Deletes through the service after a confirmation. The message comes after the reload, so the
// list already shows the result when it appears, and self is tested again because the reload waits
// too.
QCoro::Task<void> PanelArchives::_clearLocal()
{
    QPointer<PanelArchives> self(this);
    const QString title = QStringLiteral("清空本地");
    const QString content = QStringLiteral("将删除全部本地案例，确定继续？");
    const QString confirmLabel = QStringLiteral("确定");
    const bool confirmed = co_await showConfirmDialog(this, title, content, confirmLabel);
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<ArchiveService> service = m_service;
    try {
        co_await service->deleteAll();
    } catch (...) {
        Async::rethrowIfCancelled();
        const QString text = failureText(std::current_exception());
        if (self)
            showMessage(QStringLiteral("操作失败: ") + text);
        co_return;
    }
    if (!self)
        co_return;
    co_await _loadCases();
    if (self)
        showMessage(QStringLiteral("本地案例已清空"));
}

// Gate for the cloud actions: sign-in first, then the question. An empty title skips the question,
// which the download uses.
QCoro::Task<bool> PanelArchives::signedInAndConfirmed(QString title, QString content)
{
    QPointer<PanelArchives> self(this);
    const bool allowed = co_await loginGuard();
    if (!self || !allowed)
        co_return false;
    if (title.isEmpty())
        co_return true;
    // Read before the dialog opens, so that a change of user while it stands open can be noticed
    // afterwards.
    const std::optional<qint64> owner = m_auth.userId();
    const QString confirmLabel = QStringLiteral("确定");
    const bool confirmed = co_await showConfirmDialog(this, title, content, confirmLabel);
    if (!self || !confirmed)
        co_return false;
    // The answer was given for the user who was signed in when the question was asked.
    if (m_auth.userId() != owner) {
        showMessage(QStringLiteral("账户已变更，") + title + QStringLiteral("已取消"));
        co_return false;
    }
    // loginGuard set a token before the question was asked; it may have been renewed while the
    // dialog was open, so the current one is set again.
    m_api.setToken(m_auth.token());
    co_return true;
}

// Runs one step for the present user and reports one of three results: the step's message, a stop
// because the user changed, or a failure text behind the given prefix. If the panel is gone by the
// end, the step has still run but nothing is reported.
QCoro::Task<void> PanelArchives::runCloudAction(CloudStep step, QString busyText, QString failurePrefix)
{
    QPointer<PanelArchives> self(this);
    const std::optional<qint64> owner = m_auth.userId();
    if (!owner)
        co_return;
    // The step gets what it works on, not the panel, which may close while it runs; its own
    // service stays on the user it started for whoever signs in meanwhile.
    const auto service = std::make_shared<ArchiveService>(*m_service);
    service->setUserId(owner);
    const AuthProvider &auth = m_auth;
    // Captures the provider and the id but not the panel, so a step can ask it after the panel has
    // closed; the provider must outlive the step.
    const CloudStep::StillOwner stillOwner = [&auth, owner] { return auth.userId() == owner; };
    ApiService &api = m_api;
    setStatus(busyText);
    QString message;
    std::optional<QString> failure;
    bool stopped = false;
    try {
        // AccountChanged has a handler of its own ahead of the general one, otherwise a stop would
        // be reported as a failure.
        message = co_await step.run(api, service, stillOwner);
    } catch (const AccountChanged &) {
        stopped = true;
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // Taken away for all three results, before any message is shown.
    setStatus(QString());
    if (stopped) {
        showMessage(QStringLiteral("账户已变更，") + step.name + QStringLiteral("已停止"));
        co_return;
    }
    if (failure) {
        showMessage(failurePrefix + *failure);
        co_return;
    }
    // The step may have added records or changed their sync marks, so the list and its badges are
    // read again.
    co_await _loadCases();
    if (self)
        showMessage(message);
}

QCoro::Task<QString> PanelArchives::clearCloudStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                                   CloudStep::StillOwner stillOwner)
{
    const Json reply = co_await api.clearCloudArchives();
    // Asked after the request and before the local change: whatever the cloud has done stands, but
    // the local marks are left alone once another user is signed in.
    if (!stillOwner())
        throw AccountChanged();
    co_await service->markAllUnsynced();
    co_return replyMessage(reply, QStringLiteral("云端已清空"));
}

QCoro::Task<QString> PanelArchives::uploadStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                               CloudStep::StillOwner stillOwner)
{
    const std::vector<ArchiveRecord> cases = co_await service->getAll();
    Json list = Json::array();
    // Collects the keys as they are at the time of sending. A record without an integer key is
    // uploaded too, but cannot be marked afterwards.
    std::vector<qint64> sent;
    sent.reserve(cases.size());
    for (const ArchiveRecord &record : cases) {
        list.push_back(ArchivesModel::cloudForm(record));
        if (const std::optional<qint64> key = keyOf(record))
            sent.push_back(*key);
    }
    const Json reply = co_await api.uploadArchives(std::move(list));
    if (!stillOwner())
        throw AccountChanged();
    // Only what was sent is in the cloud now: a case saved meanwhile stays local.
    co_await service->markSynced(std::move(sent));
    co_return replyMessage(reply, QStringLiteral("上传成功"));
}

QCoro::Task<QString> PanelArchives::downloadStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                                 CloudStep::StillOwner stillOwner)
{
    const Json cloud = co_await api.downloadArchives();
    if (!stillOwner())
        throw AccountChanged();
    // An empty cloud is an ordinary result and not a failure; the local store stays as it is.
    if (!cloud.is_array() || cloud.empty())
        co_return QStringLiteral("云端无案例");
    // Copies the entries, so cloud still has its full size for the message after the vector has
    // been moved away.
    std::vector<ArchiveRecord> cases(cloud.begin(), cloud.end());
    // One transaction: a crash leaves the store as it was or with the whole download.
    const auto [saved, synced] = co_await service->saveDownloaded(std::move(cases));
    co_return ArchivesModel::downloadMessage(saved, synced, int(cloud.size()));
}

QCoro::Task<void> PanelArchives::_clearCloud()
{
    QPointer<PanelArchives> self(this);
    const QString title = QStringLiteral("清空云端");
    const QString content = QStringLiteral("将删除云端全部案例，确定继续？");
    const bool go = co_await signedInAndConfirmed(title, content);
    if (!self || !go)
        co_return;
    // An empty busy text keeps the status line hidden while the clearing runs.
    const QString busy;
    const QString failure = QStringLiteral("清空云端失败: ");
    // The name goes into the stop message, here "账户已变更，清空云端已停止".
    const CloudStep step{&PanelArchives::clearCloudStep, QStringLiteral("清空云端")};
    co_await runCloudAction(step, busy, failure);
}

QCoro::Task<void> PanelArchives::_uploadToCloud()
{
    QPointer<PanelArchives> self(this);
    const QString title = QStringLiteral("上传云端");
    const QString content = QStringLiteral("将覆盖云端全部数据，确定继续？");
    const bool go = co_await signedInAndConfirmed(title, content);
    if (!self || !go)
        co_return;
    const QString busy = QStringLiteral("正在上传…");
    const QString failure = QStringLiteral("上传失败: ");
    const CloudStep step{&PanelArchives::uploadStep, QStringLiteral("上传")};
    co_await runCloudAction(step, busy, failure);
}

QCoro::Task<void> PanelArchives::_downloadFromCloud()
{
    QPointer<PanelArchives> self(this);
    // The empty title makes signedInAndConfirmed check the sign-in only.
    const QString noConfirmation;
    const bool go = co_await signedInAndConfirmed(noConfirmation, noConfirmation);
    if (!self || !go)
        co_return;
    const QString busy = QStringLiteral("正在下载…");
    const QString failure = QStringLiteral("下载失败: ");
    const CloudStep step{&PanelArchives::downloadStep, QStringLiteral("下载")};
    co_await runCloudAction(step, busy, failure);
}

QCoro::Task<void> PanelArchives::_importCases()
{
    QPointer<PanelArchives> self(this);
    std::optional<QString> failure;
    const std::shared_ptr<ArchiveService> service = m_service;
    try {
        const QStringList extensions{QStringLiteral("csv"), QStringLiteral("xlsx")};
        const QString title = QStringLiteral("导入案例");
        // Closing the picker without a choice ends the import silently; the status line is set
        // only once a file is there.
        const std::optional<FilePicker::PickedFile> picked = co_await Platform::plugin<FilePicker>().openFile(title, extensions);
        if (!self || !picked)
            co_return;
        setStatus(QStringLiteral("正在导入…"));
        // Holds the QPointer and not the panel, because the import may go on reporting after the
        // panel has closed. After 3 of 10 cases the line reads "正在导入 3 / 10".
        std::function<void(int, int)> progress = [self](int done, int total) {
            if (self)
                self->setStatus(QStringLiteral("正在导入 %1 / %2").arg(done).arg(total));
        };
        QString fileName = picked->name;
        QByteArray bytes = picked->bytes;
        const CaseExchange::ImportOutcome outcome =
            co_await CaseExchange::importFile(service, std::move(fileName), std::move(bytes), std::move(progress));
        if (!self)
            co_return;
        setStatus(QString());
        const QString message = outcome.message();
        if (!message.isEmpty())
            showMessage(message);
        // The other outcomes only give their message; the list is read again when cases were
        // imported.
        if (outcome.kind == CaseExchange::ImportOutcome::Kind::imported)
            co_await _loadCases();
    } catch (...) {
        Async::rethrowIfCancelled();
        // Stored for use after the handler, because co_await is not allowed inside a catch block
        // and the reload below has to wait.
        failure = failureText(std::current_exception());
    }
    if (!self || !failure)
        co_return;
    // The last progress text would otherwise stay on show after the failure.
    setStatus(QString());
    // Cases saved before the failure stay; the list shows them.
    co_await _loadCases();
    if (self)
        showMessage(QStringLiteral("导入失败: ") + *failure);
}

QCoro::Task<void> PanelArchives::_exportCases()
{
    QPointer<PanelArchives> self(this);
    const std::shared_ptr<ArchiveService> service = m_service;
    try {
        // Reads the whole store and not m_shown, so a search in force does not narrow the export.
        const std::vector<ArchiveRecord> cases = co_await service->getAll();
        if (!self)
            co_return;
        // Tested before the save dialog, so the user is not asked for a file that would hold no
        // case.
        if (cases.empty()) {
            showMessage(QStringLiteral("无案例可导出"));
            co_return;
        }
        const QByteArray bytes = CaseExchange::exportCsv(cases);
        const QStringList extensions{QStringLiteral("csv")};
        const QString title = QStringLiteral("导出案例");
        const QString suggested = QStringLiteral("星案.csv");
        const std::optional<QString> path = co_await Platform::plugin<FilePicker>().saveFile(title, suggested, extensions);
        if (!self || !path)
            co_return;
        // Written beside the target and renamed over it, so a failed write leaves the old file.
        // Nothing else in the chosen folder is touched: what lies beside the target is the user's.
        QSaveFile file(*path);
        // A short write counts as a failure like a failed open or commit. Without a commit,
        // QSaveFile drops its temporary file when it is destroyed, and the exception ends in the
        // handler below with the same message as a failed read.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        showMessage(QStringLiteral("导出成功"));
    } catch (...) {
        Async::rethrowIfCancelled();
        const QString text = failureText(std::current_exception());
        if (self)
            showMessage(QStringLiteral("导出失败: ") + text);
    }
}
