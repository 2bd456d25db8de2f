#pragma once

// Files the judgement notes with their chart's case in the signed-in user's case store.

#include "utils/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class AuthProvider;
class QTextDocument;
class QWidget;

namespace NotesFiling {

struct Outcome
{
    // Whether the notes are now stored with the case.
    bool saved = false;
    // The status line to show; empty when the user stopped it (refused to sign in or to
    // replace other notes), which needs no word.
    QString status;
};

// The notes now are what a stored case holds: they were loaded from it or saved into it.
void markStored(QTextDocument *notes);
// The notes as they were when last marked stored; empty when never.
QString storedText(const QTextDocument *notes);

// Asks to sign in when signed out, and asks before it replaces notes of the stored case that
// are not empty and differ both from `notes` and from `startedFrom` (what the notes were loaded
// or last saved as: editing a case's own notes needs no question); `parent` hosts both
// questions and may close while they are open. Never throws but for a cancellation.
QCoro::Task<Outcome> save(QWidget *parent, AuthProvider &auth, std::shared_ptr<const Json> chart,
                          QString notes, QString startedFrom);

} // namespace NotesFiling
