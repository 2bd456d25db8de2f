#pragma once

// The workspace's judgement-notes page: the birth card, the notes editor with the microphone, the copy of the full record, and the save menu (the case store and the three exports).

#include "panels/notes_filing.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AuthProvider;
class QLabel;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QVBoxLayout;
class StarChartWidget;
class VoiceInputProvider;

class PanelPiduan : public QWidget
{
    Q_OBJECT

public:
    // `notes` belongs to the workspace and outlives the panel; `chartBoundary` gives the star
    // chart the workspace shows, or null while it shows a progress indicator instead.
    PanelPiduan(std::shared_ptr<const Json> chart, QTextDocument *notes,
                std::function<StarChartWidget *()> chartBoundary, AuthProvider &auth,
                VoiceInputProvider *voice, QWidget *parent = nullptr);

    QTextEdit *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *copyButton() const { return m_copy; }
    QString status() const { return _status; }
    bool saving() const { return _saving; }
    bool exporting() const { return _exporting; }

    // Puts the caret, collapsed, at a position of the notes.
    void moveCaretTo(int position);
    // Shows another chart's birth card, in the colours of the theme in force; the notes, the
    // microphone and the status line stay as they are.
    void setChart(std::shared_ptr<const Json> chart);

    QCoro::Task<void> _clearEditor();
    QString _getPlainText() const;
    QCoro::Task<void> _copyToClipboard();
    QString _buildFullText() const;
    QCoro::Task<void> _saveRecord();
    // 保存至星案: files the notes with the chart's case; marks the notes saved when it did.
    QCoro::Task<NotesFiling::Outcome> saveToArchive();
    QCoro::Task<void> _exportPng();
    QCoro::Task<void> _exportHtml();
    QCoro::Task<void> _exportDocx();

private:
    void build(VoiceInputProvider *voice);
    // The birth card of the chart, or null when the chart has no birth data.
    QWidget *buildCard() const;
    void setStatus(const QString &status);
    void refreshSaveButton();
    // Ends a save or an export with its status line.
    void settle(bool &running, const QString &status);
    QCoro::Task<void> exportDocument(QString extension);

    std::shared_ptr<const Json> m_chart;
    QPointer<QTextDocument> _textCtl;
    std::function<StarChartWidget *()> m_chartBoundary;
    AuthProvider &m_auth;

    bool _saving = false;
    bool _exporting = false;
    QString _status;

    QLabel *m_title = nullptr;
    QVBoxLayout *m_cardSlot = nullptr;
    QPointer<QWidget> m_card;
    QTextEdit *m_editor = nullptr;
    QLabel *m_statusLine = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_save = nullptr;
};
