#pragma once

// The running dictation's text in the notes: where it stands, what of it was written, and its
// place in the editor's history.

#include <QObject>
#include <QString>
#include <QTextCursor>

class QTextDocument;

// Writes the speech service's running transcript into the notes while leaving every
// character the user typed as it is. The dictated text is a span of the document that moves
// with the user's edits around it; each new transcript replaces only that span. When the user
// changes the span, or types right after it, what is there stays and the dictation goes on
// after it; when the user takes the dictated words away whole, what is said next starts a line
// of its own again. A dictation's writes form one step of the editor's history, as long as the
// user changes nothing between them, and nothing the user types joins that step.
class NotesDictation : public QObject
{
    Q_OBJECT

public:
    explicit NotesDictation(QTextDocument *notes, QObject *parent = nullptr);

    // The whole transcript of the running dictation so far, already split into paragraphs.
    void write(const QString &transcript);
    // The dictation is over: the next transcript starts a new one below the notes.
    void end();
    // Where the dictation's next words go: after its words and what the user typed right
    // after them; before its first words, the end of the notes.
    int tail() const;

private:
    bool isOpen() const { return !m_span.isNull(); }
    void open();
    // What the span holds now, with line feeds between paragraphs.
    QString spanText() const;
    // Keeps what the span and the text typed after it hold, and lets the dictation go on
    // after them.
    void leaveSpan();
    void selectSpan(int start, int end);

    QTextDocument *m_notes;
    // The dictated text, anchored at its start; text typed at either edge stays outside.
    QTextCursor m_span;
    // Collapsed at the span's end, but moved on by text typed there.
    QTextCursor m_after;
    // What this dictation last wrote into the span.
    QString m_written;
    // The leading part of the transcript that spans the user has since changed stand for.
    qsizetype m_left = 0;
    // Whether a line feed goes before the next words where text stands before them: at the
    // dictation's start, and again once the user has taken away all of its words together
    // with the line feed it opened them with.
    bool m_startsALine = false;
    // Selects the line feed the dictation wrote before the span's words, while the span is
    // the one that line feed opened; it collapses when the line feed is deleted.
    QTextCursor m_lineFeed;
    // Whether the newest step of the history is this dictation's.
    bool m_lastStepIsOurs = false;
    bool m_writing = false;
};
