#pragma once

#include "ui/focus_order.h"
#include "utils/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// Helpers shared by the account panels and the profile screen.

// A time stamp for display: "—" for none or empty, else the first "T" made a blank and the
// text cut to 16 characters.
QString accountFmtDate(const std::optional<QString> &text);
QString accountFmtDate(const Json &value);

// Shows `text` as a plain bottom message while `view` still exists (callers pass their guard,
// null once the view is gone); a view that is gone gets
// nothing.
void accountSnack(QWidget *view, const QString &text);

// The "records" list of a reply as maps: none gives an empty list, an element that is not a map
// an empty map in its place. A "records" value that is not a list throws.
QList<Json> accountRecords(const Json &reply, const char *key = "records");

// An identifier from a record: an integer as it is, anything else read as decimal text, 0 when
// that fails.
qint64 accountId(const Json &value);

// A text value of a record, none when missing or null; other values in their text form.
std::optional<QString> accountText(const Json &record, const char *key);

// True for true or 1.
bool accountFlag(const Json &record, const char *key);

// A key record counts as active when "is_active" is true or 1; anything else is revoked.
bool accountKeyActive(const Json &key);

// The one showing of a new key's secret: a dialog holding it as selectable text, with "复制"
// and "我知道了". True when the user chose to copy it. The text is gone with the dialog.
QCoro::Task<bool> showNewKeyDialog(QWidget *parent, QString secret);

// Asks before an API key is revoked or deleted; true when the user confirmed.
QCoro::Task<bool> confirmKeyChange(QWidget *parent, bool revoke);

// Awaits a deletion. A 404 means an earlier request already removed the thing, which is what
// the user wanted, so it ends as a success; every other failure passes on.
QCoro::Task<void> awaitDeletion(QCoro::Task<void> deletion);

// A time stamp cut to its minutes: none gives `none`, a text under 16 characters stays as it is,
// else its first 16 characters with the first "T" made a blank.
QString accountStampText(const std::optional<QString> &text, const QString &none);

// One change an account view makes on the backend: `busy` is told while it runs; after `call`,
// `then` (a reload) and the message `done`, unless it is empty; a failure is told after
// `failurePrefix`. Nothing of the view is touched once `view` has gone.
QCoro::Task<void> runAccountAction(QPointer<QWidget> view, std::function<void(bool)> busy,
                                   std::function<QCoro::Task<void>()> call,
                                   std::function<QCoro::Task<void>()> then, QString done,
                                   QString failurePrefix);

// Where a view stands with the fetch of its content: loading, failed with a text, or done.
struct ContentLoad
{
    bool loading = true;
    std::optional<QString> error;
    // Counts the fetches started, so that only the newest one's answer is taken.
    quint64 generation = 0;
};

// One fetch of a view's content: `state` loading while `fetch` runs, then `take` with its
// answer (or the failure's text as the error when either throws), `rebuild` at both ends.
// A fetch overtaken by a newer one of the same `state` ends without touching anything: answers
// may come back out of order, and an older list must not replace a newer one.
// `state`, `take` and `rebuild` belong to the view: none is touched once `view` has gone.
QCoro::Task<void> loadViewContent(QPointer<QWidget> view, ContentLoad &state, QCoro::Task<Json> fetch,
                                  std::function<void(const Json &)> take, std::function<void()> rebuild);

// A panel that shows one view at a time (progress ring, error with retry, content) and swaps
// it whole on every rebuild, a theme change included.
class AccountPanel : public QWidget
{
    Q_OBJECT

public:
    explicit AccountPanel(QWidget *parent = nullptr);

protected:
    // Builds the view again from the panel's state, as it stands now; the keyboard stays on the
    // control it was on, or goes to that control's successor in the new view.
    void build();
    // Builds the view from the panel's state; called again whenever that state or the theme
    // changes.
    virtual void buildView() = 0;
    void setView(QWidget *view);
    // A widget kept above the view through every rebuild.
    void addHeader(QWidget *header);
    // A vertically scrolling column as the view, named `name` for screen readers; returns its layout.
    QVBoxLayout *showScrollingColumn(const QString &name, int spacing = 12);

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_view;
    // Where the keyboard was before a rebuild that showed nothing like that control, and the
    // control that holds the keyboard meanwhile.
    FocusOrder::Spot m_keyboardBefore;
    QPointer<QWidget> m_keyboardStandIn;
};

// An account panel whose content is one answer of the backend, fetched when it opens and again
// on "重试": the progress ring while it comes, the failure with a retry when it fails.
class AccountContentPanel : public AccountPanel
{
    Q_OBJECT

public:
    using AccountPanel::AccountPanel;

    // Fetches the content again (with the current token) and builds the panel from it.
    virtual QCoro::Task<void> _load() = 0;

protected:
    // One fetch: loading while `fetch` runs, then `take` with its answer (or the failure's text
    // as the error when either throws), the panel built at both ends. Touches nothing once the
    // panel is gone.
    QCoro::Task<void> loadContent(QCoro::Task<Json> fetch, std::function<void(const Json &)> take);
    // While loading, the progress ring; after a failed load, "加载失败：" + the failure with a
    // "重试" button running `_load`. True when one of them is shown instead of the content.
    bool showLoadState();
    // A 刷新 button above the content and F5, both running `_load`.
    void addRefreshControl();

private:
    ContentLoad m_load;
};

// Small building blocks of the account views.
namespace AccountUi {
QLabel *label(const QString &text, int pixelSize = 13, const QColor &colour = {},
              bool semiBold = false, QWidget *parent = nullptr);
// A framed card with an optional title in the primary colour; returns the card, whose layout is
// a QVBoxLayout.
QWidget *card(const QString &title = {}, QWidget *parent = nullptr);
QVBoxLayout *cardLayout(QWidget *card);
// A thin horizontal line between a card's title and its rows.
QWidget *rule();
// What a failed fetch shows in place of its content: "加载失败：" with the failure's text, and
// "重试" running `retry`.
QWidget *loadFailure(const QString &failure, std::function<void()> retry);
} // namespace AccountUi
