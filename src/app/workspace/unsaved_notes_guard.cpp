/*
 * Keeps unsaved notes from being lost when they are replaced or their window closes. A close event
 * caught by the filter is refused at once, and a detached coroutine then asks the user; if the
 * answer allows it, the same window is closed again and that event passes. Replacing the notes
 * goes through the same question, and a shared flag lets one dialog at a time be open.
 */
#include "workspace/unsaved_notes_guard.h"

#include "panels/piduan_record.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QCloseEvent>
#include <QTextDocument>
#include <QWidget>

namespace {

enum Choice { cancel = 0, saveFirst = 1, discard = 2 };

} // namespace

UnsavedNotesGuard::UnsavedNotesGuard(QTextDocument *notes, QWidget *host, SaveNotes saveNotes)
    : QObject(host)
    , m_notes(notes)
    , m_host(host)
    , m_saveNotes(std::move(saveNotes))
{
    // The host reaches its window only when it is placed and shown.
    host->installEventFilter(this);
}

bool UnsavedNotesGuard::notesUnsaved() const
{
    return m_notes && m_notes->isModified() && !PiduanRecord::plainNotes(m_notes->toPlainText()).isEmpty();
}

void UnsavedNotesGuard::markStored()
{
    if (m_notes)
        NotesFiling::markStored(m_notes);
}

QCoro::Task<bool> UnsavedNotesGuard::notesMayGo()
{
    if (!notesUnsaved())
        co_return true;
    if (m_asking || !m_host)
        co_return false;
    // Both awaits below can outlast this object, so `self` is tested after each before a member is
    // touched.
    QPointer<UnsavedNotesGuard> self(this);
    m_asking = true;
    QWidget *host = m_host;
    const QString title = QStringLiteral("批断尚未保存");
    const QString content = QStringLiteral("当前批断还没有保存到星案，不保存将会丢失。");
    const QList<DialogAction> actions{{QStringLiteral("取消"), cancel},
                                      {QStringLiteral("不保存"), discard, false, true},
                                      {QStringLiteral("保存至星案"), saveFirst, true}};
    const int choice = co_await showMessageDialog(host, title, content, actions);
    if (!self)
        co_return false;
    bool mayGo = choice == discard;
    if (choice == saveFirst) {
        const NotesFiling::Outcome outcome = co_await m_saveNotes();
        if (!self)
            co_return false;
        mayGo = outcome.saved;
        // The notes panel may be out of sight: why nothing went on is said here too.
        if (!outcome.saved && !outcome.status.isEmpty() && m_host)
            SnackBar::show(m_host, outcome.status);
    }
    m_asking = false;
    co_return mayGo;
}

bool UnsavedNotesGuard::eventFilter(QObject *watched, QEvent *event)
{
    // Runs at each show; Qt keeps a single entry for a filter installed twice on one object, so a
    // close is still seen once.
    if (watched == m_host && event->type() == QEvent::Show && m_host->window() != m_host)
        m_host->window()->installEventFilter(this);
    if (event->type() != QEvent::Close || !m_host || watched != m_host->window())
        return false;
    if (m_closeAllowed || !notesUnsaved())
        return false;
    event->ignore();
    Async::runDetached(closeWhenAllowed(QPointer<QWidget>(m_host->window())));
    return true;
}

QCoro::Task<void> UnsavedNotesGuard::closeWhenAllowed(QPointer<QWidget> window)
{
    QPointer<UnsavedNotesGuard> self(this);
    const bool mayGo = co_await notesMayGo();
    if (!self || !window || !mayGo)
        co_return;
    // Has to be set first: close() sends its event straight away, and eventFilter would otherwise
    // refuse it and ask again.
    m_closeAllowed = true;
    window->close();
}
