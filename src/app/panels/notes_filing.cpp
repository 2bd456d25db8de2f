/*
 * Takes a chart's notes through sign-in, checks and a lookup by case name and time, then updates
 * the case found or files a new one. save runs the whole path and returns an Outcome for the
 * caller to show; mayReplace is the question it may ask on the way. markStored and storedText keep
 * the last stored text on the document itself, and that text comes back to save as startedFrom.
 * The texts are compared for plain equality, so they have to be in plainNotes form.
 */
#include "panels/notes_filing.h"

#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "backend/failure_text.h"
#include "cases/archive_service.h"
#include "chart/chart_reader.h"
#include "panels/piduan_record.h"
#include "ui/dialogs.h"
#include "utils/async.h"

#include <QPointer>
#include <QTextDocument>
#include <QWidget>

namespace NotesFiling {

namespace {

const char *const storedProperty = "storedNotes";

// True when the stored notes may be replaced: they are empty, the same, the ones these notes
// started from, or the user agreed.
QCoro::Task<bool> mayReplace(QWidget *parent, QString caseName, QString stored, QString notes,
                             QString startedFrom)
{
    const QString storedNotes = PiduanRecord::plainNotes(stored);
    // For example, notes loaded as A and edited to B replace a stored A without a question, while
    // a stored C brings up the dialog.
    if (storedNotes.isEmpty() || storedNotes == notes || storedNotes == startedFrom)
        co_return true;
    const QString title = QStringLiteral("确认覆盖");
    const QString question = QStringLiteral("星案中「") + caseName
                             + QStringLiteral("」已有不同的批断，是否用当前批断覆盖？");
    const QString confirm = QStringLiteral("覆盖");
    const bool agreed = co_await showConfirmDialog(parent, title, question, confirm);
    co_return agreed;
}

} // namespace

void markStored(QTextDocument *notes)
{
    notes->setModified(false);
    // Kept in the plainNotes form that mayReplace also gives the stored text; compared raw, equal
    // notes could look different.
    notes->setProperty(storedProperty, PiduanRecord::plainNotes(notes->toPlainText()));
}

QString storedText(const QTextDocument *notes)
{
    return notes->property(storedProperty).toString();
}

QCoro::Task<Outcome> save(QWidget *parent, AuthProvider &auth, std::shared_ptr<const Json> chart,
                          QString notes, QString startedFrom)
{
    // The parent can be destroyed while a dialog or the lookup is awaited, so view is tested after
    // each of those waits. The final write needs no test, because nothing after it touches the
    // widget.
    QPointer<QWidget> view(parent);
    if (!auth.token()) {
        const bool signedIn = co_await LoginDialog::show(parent, auth);
        if (!view || !signedIn)
            co_return Outcome{};
    }
    if (notes.isEmpty())
        co_return Outcome{false, QStringLiteral("请先输入批断内容")};
    // Filed under an id the backend never gave, the notes would be in a store nothing shows.
    const std::optional<qint64> userId = auth.userId();
    if (!userId)
        co_return Outcome{false, accountNotLoadedText()};
    Outcome outcome;
    try {
        const Json &birth = PiduanRecord::birthBlock(chart.get());
        const QString caseName = ChartReader::text(birth, "name").trimmed();
        const QString caseTime = PiduanRecord::caseTime(birth);
        if (caseName.isEmpty())
            co_return Outcome{false, QStringLiteral("未保存：命盘没有姓名，无法关联星案中的案例")};
        ArchiveService archive;
        archive.setUserId(userId);
        const std::optional<ArchiveRecord> found = co_await archive.findByNameAndTime(caseName, caseTime);
        if (!view)
            co_return Outcome{};
        if (found) {
            const QString stored = ChartReader::text(*found, "pingzhu");
            const bool replace = co_await mayReplace(view, caseName, stored, notes, startedFrom);
            if (!view || !replace)
                co_return Outcome{};
            const qint64 key = ChartReader::integer(*found, "_id");
            Json fields = Json::object();
            // The update carries the notes field alone; birth data is sent when a new case is
            // made.
            fields["pingzhu"] = JsonText::toStd(notes);
            co_await archive.update(key, std::move(fields));
        } else {
            Json record = PiduanRecord::newCaseFields(birth, caseName, caseTime,
                                                      PiduanRecord::chartTimezone(chart.get()), notes);
            co_await archive.save(std::move(record));
        }
        outcome = Outcome{true, QStringLiteral("保存成功")};
    } catch (...) {
        // A cancellation has to leave as an exception, so it is passed on before the rest become a
        // failure status.
        Async::rethrowIfCancelled();
        outcome = Outcome{false, QStringLiteral("保存失败: ") + failureText(std::current_exception())};
    }
    co_return outcome;
}

} // namespace NotesFiling
