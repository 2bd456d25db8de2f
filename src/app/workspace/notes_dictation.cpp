#include "workspace/notes_dictation.h"

#include <QAbstractUndoItem>
#include <QTextDocument>

namespace {

// Closes a dictation's step of the history. The editor folds a keystroke typed right after the
// text inserted last into that text's step; a step that ends in an item of its own takes
// nothing in, so what the user types stays a step of its own.
class StepEnd : public QAbstractUndoItem
{
public:
    void undo() override {}
    void redo() override {}
};

} // namespace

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
    if (!isOpen())
        open();
    else if (spanText() != m_written || m_after.position() != m_span.selectionEnd())
        leaveSpan();

    // A line of its own begins with the words, not with the line feed of a paragraph.
    while (m_startsALine && m_left < transcript.size() && transcript[m_left] == QLatin1Char('\n'))
        ++m_left;
    const QString text = transcript.mid(m_left);
    qsizetype kept = 0;
    while (kept < m_written.size() && kept < text.size() && m_written[kept] == text[kept])
        ++kept;
    if (kept == m_written.size() && kept == text.size())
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
    if (m_startsALine && start > 0) {
        cursor.insertText(QStringLiteral("\n"));
        start = cursor.position();
        m_lineFeed = QTextCursor(m_notes);
        m_lineFeed.setPosition(start - 1);
        m_lineFeed.setPosition(start, QTextCursor::KeepAnchor);
    }
    m_startsALine = false;
    cursor.insertText(text.mid(kept));
    m_notes->appendUndoItem(new StepEnd);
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
    m_startsALine = false;
    m_lineFeed = QTextCursor();
    m_lastStepIsOurs = false;
}

int NotesDictation::tail() const
{
    return isOpen() ? m_after.position() : m_notes->characterCount() - 1;
}

void NotesDictation::open()
{
    const int end = m_notes->characterCount() - 1;
    m_span = QTextCursor(m_notes);
    m_after = QTextCursor(m_notes);
    selectSpan(end, end);
    m_startsALine = true;
}

QString NotesDictation::spanText() const
{
    QString text = m_span.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void NotesDictation::leaveSpan()
{
    // The words said next stand on a line of their own below the notes exactly once. While
    // the line feed that opened the span is there, the next words go on right after it, even
    // with the span emptied; only when it went with the span's words, as after an undo of all
    // the dictation wrote, does a line begin anew. A span that went on after the user's text
    // is on the user's line and never opens one.
    const int resume = m_after.position();
    const bool emptied = m_span.selectedText().isEmpty();
    const bool openedALine = !m_lineFeed.isNull();
    const bool lineFeedStands = openedALine && m_lineFeed.hasSelection();
    m_startsALine = emptied && openedALine && !lineFeedStands;
    // Going on right after its own line feed, the next span is still on the line it opened.
    if (!(emptied && lineFeedStands && resume == m_lineFeed.selectionEnd()))
        m_lineFeed = QTextCursor();
    m_left += m_written.size();
    m_written.clear();
    selectSpan(resume, resume);
}

void NotesDictation::selectSpan(int start, int end)
{
    m_span.setPosition(start);
    m_span.setPosition(end, QTextCursor::KeepAnchor);
    m_span.setKeepPositionOnInsert(true);
    m_after.setPosition(end);
}
