#pragma once

// Asks before judgement notes that no stored case holds are replaced or closed with the window.

#include "panels/notes_filing.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QTextDocument;
class QWidget;

class UnsavedNotesGuard : public QObject
{
    Q_OBJECT

public:
    // 保存至星案 as the notes panel does it.
    using SaveNotes = std::function<QCoro::Task<NotesFiling::Outcome>()>;

    // Watches the closing of `host`'s window; the notes count as stored until they change.
    UnsavedNotesGuard(QTextDocument *notes, QWidget *host, SaveNotes saveNotes);

    // Notes that are empty, or unchanged since they were loaded or saved, are stored somewhere.
    bool notesUnsaved() const;
    // The notes now are what a stored case holds.
    void markStored();
    // True when the notes may be replaced: nothing would be lost, the user saved them, or chose
    // 不保存. False on 取消 and when the save did not happen.
    QCoro::Task<bool> notesMayGo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> closeWhenAllowed(QPointer<QWidget> window);

    QPointer<QTextDocument> m_notes;
    QPointer<QWidget> m_host;
    SaveNotes m_saveNotes;
    bool m_asking = false;
    // The user answered: the next close of the window goes through.
    bool m_closeAllowed = false;
};
