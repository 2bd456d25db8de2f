/*
 * Shows a birth card above a notes editor and offers to clear, copy, file or export the notes. The
 * text lives in a QTextDocument handed in from outside, and the actions read it through
 * _getPlainText. Each action is a coroutine started detached from a click, so the panel may be
 * gone when a wait ends; those that wait hold a QPointer to the panel and test it before touching
 * members again. _saving and _exporting together drive the one save button, and results reach the
 * user through setStatus. build must run before any other method, since it creates the widgets
 * they use.
 */
#include "panels/panel_piduan.h"

#include "account/auth_provider.h"
#include "backend/api_exception.h"
#include "chart/chart_reader.h"
#include "chart/chart_words.h"
#include "panels/notes_export.h"
#include "panels/notes_filing.h"
#include "panels/piduan_record.h"
#include "platform/clipboard.h"
#include "platform/share_sheet.h"
#include "starchart/star_chart_widget.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/panel_parts.h"
#include "utils/async.h"
#include "utils/platform.h"
#include "voice/voice_control_buttons.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The notes editor, whose text stays above a strip along its bottom edge where a control stands.
class NotesEditor : public QTextEdit
{
public:
    // setViewportMargins is protected in QAbstractScrollArea, so a subclass is needed to reach it.
    void keepBottomClear(int height) { setViewportMargins(0, 0, 0, height); }
};

using JsonText::textOf;

QString errorText(const std::exception &error)
{
    // A backend error carries its own message for the user; other exceptions have what(), read
    // here as UTF-8.
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return api->message();
    return QString::fromUtf8(error.what());
}

// The birth card's rows, label and value.
QList<std::pair<QString, QString>> cardRows(const Json &birth, const Json &chart)
{
    QList<std::pair<QString, QString>> rows;
    const QString name = ChartReader::text(birth, "name");
    // The name row is present even without a name, with a placeholder in its place; the other rows
    // are left out when their data is missing.
    rows.append({QStringLiteral("姓名"), name.isEmpty() ? QStringLiteral("某某") : name});
    if (ChartReader::has(birth, "gender")) {
        const QString gender = textOf(birth["gender"]);
        // The raw text is the fallback: a value ChartWords recognises as neither gender is shown
        // as it came.
        QString shown = gender;
        if (ChartWords::gender(gender) == ChartWords::Gender::female)
            shown = QStringLiteral("女");
        else if (ChartWords::gender(gender) == ChartWords::Gender::male)
            shown = QStringLiteral("男");
        rows.append({QStringLiteral("性别"), shown});
    }
    if (ChartReader::has(birth, "solar_date"))
        rows.append({QStringLiteral("阳历"), textOf(birth["solar_date"]) + QLatin1Char(' ')
                                                 + ChartReader::text(birth, "solar_time")});
    const QString lunar = PiduanRecord::lunarText(birth);
    if (!lunar.isEmpty())
        rows.append({QStringLiteral("农历"), lunar});
    const Json &baziInfo = ChartReader::map(chart, "bazi_info");
    QStringList pillars;
    // The array order is the display order. Each pillar joins its two parts, so gan 甲 and zhi 子
    // give 甲子, and a pillar with neither part is skipped without leaving a gap.
    for (const char *key : {"nian", "yue", "ri", "shi"}) {
        const Json &pillar = ChartReader::map(baziInfo, key);
        const QString text = ChartReader::text(pillar, "gan") + ChartReader::text(pillar, "zhi");
        if (!text.isEmpty())
            pillars.append(text);
    }
    if (!pillars.isEmpty())
        rows.append({QStringLiteral("八字"), pillars.join(QLatin1Char(' '))});
    const QString place = PiduanRecord::placeText(birth);
    if (!place.isEmpty())
        rows.append({QStringLiteral("地点"), place});
    return rows;
}

// The status once an export is written: the file's path always, since the folder is where the
// user has to look for it when the desktop could not show it.
QString exportedStatus(const QString &shared, const QString &path, bool shown)
{
    // Qt paths use forward slashes; this gives the form the user's file manager shows, with
    // backslashes on Windows.
    const QString where = QDir::toNativeSeparators(path);
    if (shown)
        return shared + QStringLiteral("：") + where;
    return QStringLiteral("已保存到 ") + where + QStringLiteral("，无法打开所在文件夹");
}

} // namespace

PanelPiduan::PanelPiduan(std::shared_ptr<const Json> chart, QTextDocument *notes,
                         std::function<StarChartWidget *()> chartBoundary, AuthProvider &auth,
                         VoiceInputProvider *voice, QWidget *parent)
    : QWidget(parent)
    , m_chart(std::move(chart))
    , _textCtl(notes)
    , m_chartBoundary(std::move(chartBoundary))
    , m_auth(auth)
{
    setObjectName(QStringLiteral("PanelPiduan"));
    build(voice);
}

// Creates the widgets from top to bottom and fills them last. refreshSaveButton needs m_save, and
// setChart needs the title, the card slot and the status line, so both calls stay at the end.
void PanelPiduan::build(VoiceInputProvider *voice)
{
    const ThemeData &theme = AppTheme::currentTheme();
    QVBoxLayout *column = PanelParts::scrollingColumn(this, 10, QStringLiteral("批断"));

    auto *titleRow = new QHBoxLayout;
    m_title = PanelParts::textLabel(QStringLiteral("批断记录"), theme.bodyLarge, 16, QFont::Bold);
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    auto *clear = new QToolButton;
    clear->setObjectName(QStringLiteral("PanelPiduanClear"));
    clear->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    clear->setToolTip(QStringLiteral("清空"));
    clear->setAccessibleName(QStringLiteral("清空"));
    clear->setAutoRaise(true);
    // The click handler cannot wait for the dialog, so the coroutine runs detached and guards
    // itself against the panel's end.
    connect(clear, &QToolButton::clicked, this, [this] { Async::runDetached(_clearEditor()); });
    titleRow->addWidget(clear);
    column->addLayout(titleRow);

    m_cardSlot = new QVBoxLayout;
    m_cardSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_cardSlot);

    // The page's free height goes to the notes.
    auto *editorBox = new QWidget;
    editorBox->setMinimumHeight(250);
    auto *editorLayout = new QGridLayout(editorBox);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    // Held as NotesEditor as well, because keepBottomClear is not reachable through the QTextEdit
    // pointer in m_editor.
    auto *editor = new NotesEditor;
    m_editor = editor;
    m_editor->setObjectName(QStringLiteral("PanelPiduanEditor"));
    // Pasted text arrives without formatting, which fits the rest of the panel: notes are read
    // with toPlainText.
    m_editor->setAcceptRichText(false);
    // Tab moves to the next control, so the editor does not trap keyboard users; a tab character
    // cannot be typed.
    m_editor->setTabChangesFocus(true);
    // QTextEdit does not take ownership of a document set this way; it stays with its own parent.
    if (_textCtl)
        m_editor->setDocument(_textCtl);
    m_editor->setPlaceholderText(QStringLiteral("在此录入批断内容..."));
    m_editor->setAccessibleName(QStringLiteral("批断内容"));
    editorLayout->addWidget(m_editor, 0, 0);
    if (voice) {
        auto *mic = new MicButton(*voice, 44);
        mic->setObjectName(QStringLiteral("PanelPiduanMic"));
        auto *micHolder = new QWidget;
        auto *micLayout = new QHBoxLayout(micHolder);
        // Left of the editor's scroll bar, which shows once the notes overflow; the border is
        // the style sheet's one pixel.
        const int scrollBar = m_editor->verticalScrollBar()->sizeHint().width();
        // The right margin adds up as gap, scroll bar and border: a bar 16 pixels wide gives 4 +
        // 16 + 1 = 21.
        micLayout->setContentsMargins(0, 0, 4 + scrollBar + 1, 4);
        micLayout->addWidget(mic);
        micHolder->setAttribute(Qt::WA_TranslucentBackground);
        // Placed in the same grid cell as the editor, so it floats over the bottom right corner
        // instead of taking a row of its own.
        editorLayout->addWidget(micHolder, 0, 0, Qt::AlignRight | Qt::AlignBottom);
        // The text scrolls above the microphone, never under it.
        editor->keepBottomClear(micHolder->sizeHint().height() + 4);
    }
    column->addWidget(editorBox, 1);

    m_statusLine = PanelParts::textLabel({}, theme.secondary, 13);
    m_statusLine->setObjectName(QStringLiteral("PanelPiduanStatus"));
    m_statusLine->setWordWrap(true);
    m_statusLine->hide();
    column->addWidget(m_statusLine);

    m_copy = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("复制"));
    m_copy->setObjectName(QStringLiteral("PanelPiduanCopy"));
    connect(m_copy, &QPushButton::clicked, this, [this] { Async::runDetached(_copyToClipboard()); });
    column->addWidget(m_copy);

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("PanelPiduanSave"));
    auto *menu = new QMenu(m_save);
    // Adds one menu entry bound to a member coroutine. The outer lambda may capture by reference
    // because it is used within build alone; the inner one outlives build and so copies the action
    // pointer.
    const auto item = [&](const char *value, QStyle::StandardPixmap icon, const QString &label,
                          QCoro::Task<void> (PanelPiduan::*action)()) {
        QAction *entry = menu->addAction(style()->standardIcon(icon), label);
        // Identifies the entry apart from its label, which is display text and may be reworded.
        entry->setData(QString::fromLatin1(value));
        connect(entry, &QAction::triggered, this, [this, action] { Async::runDetached((this->*action)()); });
    };
    item("star", QStyle::SP_DialogSaveButton, QStringLiteral("保存至星案"), &PanelPiduan::_saveRecord);
    item("png", QStyle::SP_FileIcon, QStringLiteral("保存图片"), &PanelPiduan::_exportPng);
    item("word", QStyle::SP_FileDialogDetailedView, QStringLiteral("保存至Word"), &PanelPiduan::_exportDocx);
    item("html", QStyle::SP_FileLinkIcon, QStringLiteral("保存至HTML"), &PanelPiduan::_exportHtml);
    // setMenu does not take ownership; the menu is freed with the button because m_save is its
    // parent.
    m_save->setMenu(menu);
    column->addWidget(m_save);
    refreshSaveButton();
    setChart(m_chart);
}

// Swaps the chart and rebuilds the card. It also reapplies the title and status colours from the
// current theme, so calling it with the same chart refreshes those parts after a theme change. The
// notes are not touched.
void PanelPiduan::setChart(std::shared_ptr<const Json> chart)
{
    m_chart = std::move(chart);
    QPalette title = m_title->palette();
    title.setColor(QPalette::WindowText, AppTheme::currentTheme().bodyLarge);
    m_title->setPalette(title);
    if (m_card) {
        // deleteLater waits for the event loop, so without hiding it the old card would stay
        // visible beside the new one until then.
        m_card->hide();
        m_card->deleteLater();
    }
    // Assigned even when null, so m_card does not go on pointing at the card just scheduled for
    // deletion.
    m_card = buildCard();
    if (m_card)
        m_cardSlot->addWidget(m_card);
    // Same text again, for the sake of the colour, which setStatus takes from the current theme.
    setStatus(_status);
}

// Returns null when there is no birth data, and the slot then stays empty. The card has no parent
// until setChart adds it to the layout.
QWidget *PanelPiduan::buildCard() const
{
    const Json &birth = PiduanRecord::birthBlock(m_chart.get());
    if (birth.empty())
        return nullptr;
    const ThemeData &theme = AppTheme::currentTheme();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("PanelPiduanCard"));
    // The selector names this one frame; a bare rule would cascade to the labels inside it.
    card->setStyleSheet(QStringLiteral("#PanelPiduanCard{background:%1;border-radius:8px}")
                            .arg(PanelParts::css(theme.cardColor)));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setHorizontalSpacing(12);
    const auto rows = cardRows(birth, m_chart ? ChartReader::asMap(*m_chart) : Json::object());
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(PanelParts::textLabel(rows[row].first, theme.hint, 13), row, 0, Qt::AlignTop);
        QLabel *value = PanelParts::textLabel(rows[row].second, theme.bodyLarge, 13);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, row, 1);
    }
    // The value column takes the spare width, so labels stay narrow and long values have room
    // before they wrap.
    grid->setColumnStretch(1, 1);
    return card;
}

void PanelPiduan::moveCaretTo(int position)
{
    // textCursor returns a copy, so the move takes effect once the copy is set back. Moving
    // without KeepAnchor also drops any selection.
    QTextCursor caret = m_editor->textCursor();
    caret.setPosition(position);
    m_editor->setTextCursor(caret);
}

void PanelPiduan::setStatus(const QString &status)
{
    _status = status;
    const ThemeData &theme = AppTheme::currentTheme();
    // The colour follows from the wording: a status containing 失败, such as 导出失败, is shown as an
    // error, and any other, such as the request to enter notes first, in the ordinary colour. A
    // new failure text needs that word to stand out.
    const QColor colour = status.contains(QStringLiteral("失败")) ? theme.error : theme.secondary;
    m_statusLine->setStyleSheet(QStringLiteral("color:%1").arg(PanelParts::css(colour)));
    m_statusLine->setText(status);
    // An empty status hides the line, so it takes no room in the column.
    m_statusLine->setVisible(!status.isEmpty());
}

// Ends a save or an export. The caller passes the flag it raised, and that one alone is lowered,
// so the button stays disabled while the other still runs. The flag has to fall before the
// refresh, which reads it.
void PanelPiduan::settle(bool &running, const QString &status)
{
    running = false;
    refreshSaveButton();
    setStatus(status);
}

void PanelPiduan::refreshSaveButton()
{
    // Saving and exporting share one button, so either blocks the whole menu; the label names the
    // save if both flags are up.
    m_save->setEnabled(!_saving && !_exporting);
    const QString action = _saving ? QStringLiteral("保存中...")
        : _exporting               ? QStringLiteral("导出中...")
                                   : QStringLiteral("保存");
    // The ▾ tells the eye a menu opens; a screen reader says so from the role.
    m_save->setText(_saving || _exporting ? action : action + QStringLiteral(" ▾"));
    m_save->setAccessibleName(action);
    m_save->setIcon(_saving || _exporting ? style()->standardIcon(QStyle::SP_BrowserReload)
                                          : style()->standardIcon(QStyle::SP_DialogSaveButton));
}

// The one place where the panel reads its notes. The plainNotes form matches what NotesFiling
// stores and compares; without a document the result is empty, which the actions treat as nothing
// entered.
QString PanelPiduan::_getPlainText() const
{
    return _textCtl ? PiduanRecord::plainNotes(_textCtl->toPlainText()) : QString();
}

QString PanelPiduan::_buildFullText() const
{
    return PiduanRecord::buildFullText(m_chart.get(), _getPlainText());
}

QCoro::Task<void> PanelPiduan::_clearEditor()
{
    // The panel can be closed while the dialog is open; self then turns null and no member may be
    // used.
    QPointer<PanelPiduan> self(this);
    QWidget *parent = this;
    const QString title = QStringLiteral("确认清空");
    const QString question = QStringLiteral("确定要清空当前编辑内容吗？");
    const QString confirm = QStringLiteral("清空");
    const bool confirmed = co_await showConfirmDialog(parent, title, question, confirm);
    if (!self || !confirmed)
        co_return;
    if (_textCtl) {
        // Through the cursor, so that the clearing can be undone.
        QTextCursor cursor(_textCtl);
        // Only the text goes. The stored text kept on the document is left alone, so new notes
        // typed in its place still count as an edit of the same case.
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
    setStatus(QStringLiteral("已清空"));
}

QCoro::Task<void> PanelPiduan::_copyToClipboard()
{
    // Tested on the notes alone, because the copied record also carries birth data.
    if (_getPlainText().isEmpty()) {
        setStatus(QStringLiteral("请先输入批断内容"));
        co_return;
    }
    // A record that cannot be built copies nothing and leaves the status as it was.
    const QString record = _buildFullText();
    Platform::plugin<Clipboard>().setText(record);
    setStatus(QStringLiteral("已复制到剪贴板（含命主信息）"));
    co_return;
}

QCoro::Task<void> PanelPiduan::_saveRecord()
{
    // Fits the menu's Task<void> signature. The outcome can be dropped because saveToArchive has
    // already shown its status.
    co_await saveToArchive();
}

QCoro::Task<NotesFiling::Outcome> PanelPiduan::saveToArchive()
{
    QPointer<PanelPiduan> self(this);
    QWidget *parent = this;
    AuthProvider &auth = m_auth;
    // Chart and notes are fixed before the first wait, so a setChart or further typing during the
    // save does not change what is filed.
    const std::shared_ptr<const Json> chart = m_chart;
    const QString notes = _getPlainText();
    const QString startedFrom = _textCtl ? NotesFiling::storedText(_textCtl) : QString();
    // The button shows the save only once it writes; the sign-in comes first.
    if (auth.token()) {
        _saving = true;
        refreshSaveButton();
    }
    const NotesFiling::Outcome outcome = co_await NotesFiling::save(parent, auth, chart, notes, startedFrom);
    if (!self)
        co_return outcome;
    // Words typed while the save ran are not in the store.
    if (outcome.saved && _textCtl && _getPlainText() == notes)
        NotesFiling::markStored(_textCtl);
    // An empty status means the user backed out; the button is restored and the line keeps its
    // earlier message, where settle would clear it.
    if (outcome.status.isEmpty()) {
        _saving = false;
        refreshSaveButton();
    } else {
        settle(_saving, outcome.status);
    }
    co_return outcome;
}

// Needs a drawn chart but no notes. Each way through, including a missing chart, an empty image
// and an exception, ends in one status, so the single settle at the end lowers the flag.
QCoro::Task<void> PanelPiduan::_exportPng()
{
    QPointer<PanelPiduan> self(this);
    _exporting = true;
    refreshSaveButton();
    QString status;
    try {
        // Either the callback or the chart it returns may be missing, and both cases end in the
        // same message.
        StarChartWidget *chart = m_chartBoundary ? m_chartBoundary() : nullptr;
        if (!chart) {
            status = QStringLiteral("星盘未渲染，无法截图");
        } else {
            const QByteArray png = NotesExport::chartPng(*chart, 2);
            if (png.isEmpty()) {
                status = QStringLiteral("图片转换失败");
            } else {
                const QString name = PiduanRecord::exportFileName(
                    QStringLiteral("星盘_"), PiduanRecord::birthBlock(m_chart.get()), QStringLiteral("png"));
                const QString path = NotesExport::writeExport(png, name);
                const QString text = QStringLiteral("星盘图片");
                // What is needed from the panel has been read before this wait; after it, locals
                // alone are used until self has been tested.
                const bool shown = co_await Platform::plugin<ShareSheet>().shareFile(path, text);
                status = exportedStatus(QStringLiteral("已分享图片"), path, shown);
            }
        }
    } catch (const std::exception &error) {
        qDebug().noquote() << "Export PNG error: " + Async::describeException(std::current_exception());
        status = QStringLiteral("导出图片失败: ") + errorText(error);
    }
    if (!self)
        co_return;
    settle(_exporting, status);
}

QCoro::Task<void> PanelPiduan::_exportHtml()
{
    return exportDocument(QStringLiteral("html"));
}

QCoro::Task<void> PanelPiduan::_exportDocx()
{
    // The Word export is the same HTML as the other one, written under the doc extension.
    return exportDocument(QStringLiteral("doc"));
}

// Shared by the HTML and Word exports, which differ in the extension alone. It is taken by value
// because the callers pass a temporary that may end before the coroutine does.
QCoro::Task<void> PanelPiduan::exportDocument(QString extension)
{
    QPointer<PanelPiduan> self(this);
    const QString notes = _getPlainText();
    // Checked before the flag is raised, so this early return has nothing to undo.
    if (notes.isEmpty()) {
        setStatus(QStringLiteral("请先输入批断内容"));
        co_return;
    }
    _exporting = true;
    refreshSaveButton();
    // The document goes without the image when the chart cannot be drawn.
    QByteArray image;
    // A separate try, so that a failed drawing costs the image and not the document. The later
    // block covers building, writing and sharing, where a failure ends the export.
    try {
        if (StarChartWidget *chart = m_chartBoundary ? m_chartBoundary() : nullptr)
            image = NotesExport::chartPng(*chart, 1);
    } catch (const std::exception &) {
        image.clear();
    }
    QString status;
    try {
        const Json &birth = PiduanRecord::birthBlock(m_chart.get());
        // Uses the notes read at the start, the text that passed the empty check.
        const QByteArray html = PiduanRecord::buildHtmlContent(birth, notes, image, m_chart.get(),
                                                               QDate::currentDate())
                                    .toUtf8();
        const QString name = PiduanRecord::exportFileName(QStringLiteral("批断记录_"), birth, extension);
        const QString path = NotesExport::writeExport(html, name);
        const QString text = QStringLiteral("批断记录");
        const bool shown = co_await Platform::plugin<ShareSheet>().shareFile(path, text);
        status = exportedStatus(QStringLiteral("已分享"), path, shown);
    } catch (const std::exception &error) {
        status = QStringLiteral("导出失败: ") + errorText(error);
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so the button comes back in both cases.
    settle(_exporting, status);
}
