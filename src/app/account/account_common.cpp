/*
 * Gives account views their shared record reading, dialogs, backend calls and view swapping. A
 * fetch runs through loadViewContent, which marks the state as loading, rebuilds, awaits the
 * answer, hands it on or keeps the failure's text, and rebuilds again. Each rebuild goes through
 * AccountPanel::build, which notes the keyboard's place, has the subclass make a new view and then
 * puts the keyboard back. Coroutines hold a QPointer to the view and test it after each wait,
 * before they touch what the view owns.
 */
#include "account/account_common.h"

#include "backend/api_exception.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/panel_parts.h"
#include "ui/refresh_control.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

// The blank is put in before the cut, so short texts get it too: "2024-05-06T07" becomes
// "2024-05-06 07", and "2024-05-06T07:08:09" becomes "2024-05-06 07:08".
QString accountFmtDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return QStringLiteral("—");
    QString shown = *text;
    const qsizetype t = shown.indexOf(QLatin1Char('T'));
    if (t >= 0)
        shown[t] = QLatin1Char(' ');
    return shown.size() < 16 ? shown : shown.left(16);
}

QString accountFmtDate(const Json &value)
{
    if (value.is_null())
        return accountFmtDate(std::optional<QString>());
    return accountFmtDate(std::optional<QString>(JsonText::textOf(value)));
}

void accountSnack(QWidget *view, const QString &text)
{
    if (view)
        SnackBar::show(view, text);
}

QList<Json> accountRecords(const Json &reply, const char *key)
{
    QList<Json> records;
    if (!reply.is_object() || !reply.contains(key) || reply.at(key).is_null())
        return records;
    const Json &list = reply.at(key);
    // Thrown from the `take` of a load, this ends up as that load's error text.
    if (!list.is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not a list");
    // An element of another kind keeps its place as an empty map, so the result is as long as the
    // list: two elements, one of them the number 5, still give two records.
    for (const Json &element : list)
        records.append(element.is_object() ? element : Json::object());
    return records;
}

// Blanks around the digits are dropped, so " 42 " gives 42 and "4x" gives 0. Callers cannot tell a
// failed reading from a real 0.
qint64 accountId(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_null())
        return 0;
    bool ok = false;
    const qint64 parsed = JsonText::textOf(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

std::optional<QString> accountText(const Json &record, const char *key)
{
    if (!record.is_object() || !record.contains(key) || record.at(key).is_null())
        return std::nullopt;
    return JsonText::textOf(record.at(key));
}

bool accountFlag(const Json &record, const char *key)
{
    if (!record.is_object() || !record.contains(key))
        return false;
    const Json &value = record.at(key);
    // The comparison is numeric, so 1.0 counts as well; the texts "1" and "true" do not.
    return (value.is_boolean() && value.get<bool>()) || (value.is_number() && value == 1);
}

bool accountKeyActive(const Json &key)
{
    return accountFlag(key, "is_active");
}

QCoro::Task<bool> showNewKeyDialog(QWidget *parent, QString secret)
{
    auto *box = new QLabel(secret);
    box->setObjectName(QStringLiteral("NewKeyText"));
    // Without this the label would guess the format and could take characters of the key for
    // markup.
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(13);
    box->setFont(mono);
    box->setStyleSheet(QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 8px;")
                           .arg(PanelParts::css(AppTheme::currentTheme().divider)));
    // The coroutine's frame lives as long as the dialog is open; the label has the text by now, so
    // the frame's copy is dropped.
    secret.clear();
    QList<DialogAction> actions;
    actions.append(DialogAction{QStringLiteral("复制"), 1});
    actions.append(DialogAction{QStringLiteral("我知道了"), 0, true});
    const int answer = co_await showMessageDialog(parent, QStringLiteral("API Key 已创建"),
                                                  QStringLiteral("密钥仅展示一次，请立即复制保存到安全位置："),
                                                  std::move(actions), true, box);
    // Only "复制" carries the answer 1. Nothing is put on the clipboard here; the caller does that
    // on true.
    co_return answer == 1;
}

QCoro::Task<bool> confirmKeyChange(QWidget *parent, bool revoke)
{
    const QString title = revoke ? QStringLiteral("吊销该 Key？") : QStringLiteral("删除该 Key？");
    const QString text = revoke ? QStringLiteral("吊销后该密钥立即失效，调用将被拒绝（可稍后删除）。")
                                : QStringLiteral("删除后不可恢复。");
    const QString yes = revoke ? QStringLiteral("吊销") : QStringLiteral("删除");
    const bool confirmed = co_await showConfirmDialog(parent, title, text, yes);
    co_return confirmed;
}

QCoro::Task<void> awaitDeletion(QCoro::Task<void> deletion)
{
    try {
        co_await deletion;
    } catch (const ApiException &refused) {
        // The bare throw passes on the original exception with its type, so callers can still read
        // the status code.
        if (refused.statusCode() != 404)
            throw;
    }
}

// Unlike accountFmtDate, short texts keep their "T" and an empty text stays empty: "2024-05-06T07"
// comes back unchanged.
QString accountStampText(const std::optional<QString> &text, const QString &none)
{
    if (!text)
        return none;
    if (text->size() < 16)
        return *text;
    QString shown = text->left(16);
    const qsizetype t = shown.indexOf(QLatin1Char('T'));
    if (t >= 0)
        shown[t] = QLatin1Char(' ');
    return shown;
}

// The guard, the functions and the texts are taken by value, so they live in the coroutine's frame
// and a caller may pass temporaries.
QCoro::Task<void> runAccountAction(QPointer<QWidget> view, std::function<void(bool)> busy,
                                   std::function<QCoro::Task<void>()> call,
                                   std::function<QCoro::Task<void>()> then, QString done,
                                   QString failurePrefix)
{
    busy(true);
    try {
        co_await call();
        // The view may have closed during the call. `then` and `busy` belong to it, so neither is
        // run after that.
        if (!view)
            co_return;
        co_await then();
        // The view can also go during the reload; accountSnack tests the guard itself.
        if (!done.isEmpty())
            accountSnack(view, done);
    } catch (...) {
        // Comes before the message, so that a cancellation is passed on and not shown as a
        // failure.
        Async::rethrowIfCancelled();
        accountSnack(view, failurePrefix + failureText(std::current_exception()));
    }
    if (view)
        busy(false);
}

AccountPanel::AccountPanel(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    ThemeFollower::follow(this, [this] { build(); });
}

void AccountPanel::build()
{
    // Must be noted before buildView, since setView takes the old controls off the panel.
    FocusOrder::Spot keyboard = FocusOrder::Spot::inside(this);
    // The keyboard waits where the last rebuild had to put it, until the control it was on (or its
    // like) is shown again, e.g. when the list that a deletion reloads comes in.
    if (m_keyboardStandIn && window()->focusWidget() == m_keyboardStandIn)
        keyboard = m_keyboardBefore;
    buildView();
    m_keyboardStandIn = nullptr;
    // Example: a deletion's reload first shows the progress ring, where nothing resembles the old
    // button, so the old place and the current focus holder are remembered. When the list comes
    // and the focus has not moved, the next build tries the old place again; if the user has moved
    // on, the newer place counts.
    if (!keyboard.restore(this)) {
        m_keyboardBefore = keyboard;
        m_keyboardStandIn = window()->focusWidget();
    }
}

void AccountPanel::setView(QWidget *view)
{
    if (m_view) {
        // A button of the old view may be the one whose click rebuilds: it goes after the event,
        // and off the panel at once, so nothing finds two views.
        m_view->hide();
        m_view->setParent(nullptr);
        m_view->deleteLater();
    }
    // From here the layout makes the panel the view's parent, so the panel owns it.
    m_view = view;
    m_layout->addWidget(view);
    // Qt would show the view only on a later turn of the event loop: until then the panel is
    // painted empty and Tab passes its controls by.
    view->show();
    FocusOrder::placeWithOwner(this, view);
}

// Goes in at the top while views are added at the end, and it is not kept in m_view, so setView
// never removes it.
void AccountPanel::addHeader(QWidget *header)
{
    m_layout->insertWidget(0, header);
}

// The box becomes the view at once and the caller fills it afterwards. The returned layout is good
// only until the next setView, which discards its box.
QVBoxLayout *AccountPanel::showScrollingColumn(const QString &name, int spacing)
{
    auto *box = new QWidget;
    QVBoxLayout *column = PanelParts::scrollingColumn(box, spacing, name);
    setView(box);
    return column;
}

QCoro::Task<void> loadViewContent(QPointer<QWidget> view, ContentLoad &state, QCoro::Task<Json> fetch,
                                  std::function<void(const Json &)> take, std::function<void()> rebuild)
{
    // With two loads under way the first holds 1 and the second 2; the first's answer then finds 2
    // in the state and ends, leaving `loading` for the second to clear.
    const quint64 generation = ++state.generation;
    state.loading = true;
    state.error.reset();
    // Runs before the first wait, so the loading state shows at once.
    rebuild();
    try {
        const Json reply = co_await fetch;
        // The view is tested first because `state` lives in it and may no longer exist.
        if (!view || state.generation != generation)
            co_return;
        take(reply);
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!view || state.generation != generation)
            co_return;
        state.error = failureText(std::current_exception());
    }
    // Reached after success and failure alike; `error` alone tells the two apart.
    state.loading = false;
    rebuild();
}

QCoro::Task<void> AccountContentPanel::loadContent(QCoro::Task<Json> fetch,
                                                  std::function<void(const Json &)> take)
{
    return loadViewContent(this, m_load, std::move(fetch), std::move(take), [this] { build(); });
}

void AccountContentPanel::addRefreshControl()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 0);
    row->addStretch(1);
    row->addWidget(makeRefreshControl(this, [this] { Async::runDetached(_load()); }));
    addHeader(bar);
}

bool AccountContentPanel::showLoadState()
{
    // `loading` starts out true, so the ring also shows before any fetch has begun.
    if (!m_load.loading && !m_load.error)
        return false;
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addStretch(1);
    if (m_load.loading) {
        column->addWidget(new BusyIndicator(AppTheme::currentTheme().primary, 28), 0, Qt::AlignCenter);
        box->setAccessibleName(QStringLiteral("加载中"));
    } else {
        column->addWidget(AccountUi::loadFailure(*m_load.error, [this] { Async::runDetached(_load()); }));
    }
    column->addStretch(1);
    setView(box);
    // The view is already set at this point, so a caller that gets true must not set another.
    return true;
}

namespace AccountUi {

QLabel *label(const QString &text, int pixelSize, const QColor &colour, bool semiBold, QWidget *parent)
{
    auto *shown = new QLabel(text, parent);
    shown->setTextFormat(Qt::PlainText);
    QFont font = shown->font();
    font.setPixelSize(pixelSize);
    if (semiBold)
        font.setWeight(QFont::DemiBold);
    shown->setFont(font);
    // The default colour is invalid and sets no style sheet, which leaves the label its inherited
    // colour.
    if (colour.isValid())
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(PanelParts::css(colour)));
    return shown;
}

QWidget *card(const QString &title, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("AccountCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    if (!title.isEmpty())
        column->addWidget(PanelParts::themedLabel(title, &ThemeData::primaryText, 14, QFont::DemiBold));
    return frame;
}

// The cast is unchecked: pass only a widget made by card(), whose layout is a QVBoxLayout.
QVBoxLayout *cardLayout(QWidget *card)
{
    return static_cast<QVBoxLayout *>(card->layout());
}

QWidget *rule()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QWidget *loadFailure(const QString &failure, std::function<void()> retry)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("LoadFailure"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel *message = label(QStringLiteral("加载失败：") + failure, 13);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    auto *again = new QPushButton(QStringLiteral("重试"));
    // With the box as context the connection ends with it. A retry may replace the view holding
    // this button during its own click, which is why setView defers the deletion.
    QObject::connect(again, &QPushButton::clicked, box, std::move(retry));
    column->addWidget(again, 0, Qt::AlignCenter);
    return box;
}

} // namespace AccountUi
