#include "workspace/notes_dictation.h"

#include <QTextDocument>

NotesDictation::NotesDictation(QTextDocument *notes, QObject *parent)
    : QObject(parent)
    , m_notes(notes)
{
    // Typing, an undo or a case's notes put a step of their own on top of the history: the
    // next write must not fold itself into it.
    connect(notes, &QTextDocument::contentsChanged, this, [this] {
        if (!m_writing)
            m_lastStepIsOurs = false;
    });
}

void NotesDictation::write(const QString &transcript)
{
    const bool opening = !isOpen();
    if (opening)
        open();
    else if (spanText() != m_written || m_after.position() != m_span.selectionEnd())
        leaveSpan();

    const QString text = transcript.mid(m_left);
    qsizetype kept = 0;
    while (kept < m_written.size() && kept < text.size() && m_written[kept] == text[kept])
        ++kept;
    if (!opening && kept == m_written.size() && kept == text.size())
        return;

    // Only what differs is replaced, so the rest of the span keeps its place in the layout
    // and the caret of the user's editor stays where it was inside it.
    int start = m_span.selectionStart();
    QTextCursor cursor(m_notes);
    cursor.setPosition(start + int(kept));
    cursor.setPosition(m_span.selectionEnd(), QTextCursor::KeepAnchor);
    m_writing = true;
    if (m_lastStepIsOurs)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    if (opening && !m_notes->isEmpty()) {
        cursor.insertText(QStringLiteral("\n"));
        start = cursor.position();
    }
    cursor.insertText(text.mid(kept));
    cursor.endEditBlock();
    m_writing = false;

    selectSpan(start, cursor.position());
    m_written = text;
    m_lastStepIsOurs = true;
}

void NotesDictation::end()
{
    m_span = QTextCursor();
    m_after = QTextCursor();
    m_written.clear();
    m_left = 0;
    m_lastStepIsOurs = false;
}

void NotesDictation::open()
{
    const int end = m_notes->characterCount() - 1;
    m_span = QTextCursor(m_notes);
    m_after = QTextCursor(m_notes);
    selectSpan(end, end);
}

QString NotesDictation::spanText() const
{
    QString text = m_span.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void NotesDictation::leaveSpan()
{
    m_left += m_written.size();
    m_written.clear();
    const int resume = m_after.position();
    selectSpan(resume, resume);
}

void NotesDictation::selectSpan(int start, int end)
{
    m_span.setPosition(start);
    m_span.setPosition(end, QTextCursor::KeepAnchor);
    m_span.setKeepPositionOnInsert(true);
    m_after.setPosition(end);
}
