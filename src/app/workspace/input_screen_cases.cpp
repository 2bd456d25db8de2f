/*
 * Moves a birth between the form and the stored cases, in both directions. Saving copies the form,
 * settles its solar date, then adds a record or overwrites the one with the same name and time.
 * Opening fills the shared m_state and the text fields from a case, completes its place and ends
 * in _calculate. The screen may be destroyed during a co_await, so a QPointer is tested before
 * members are used again.
 */
#include "workspace/input_screen.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "chart/chart_provider.h"
#include "chart/chart_reader.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "workspace/case_handover.h"
#include "workspace/unsaved_notes_guard.h"

#include <QLineEdit>
#include <QPointer>
#include <QtDebug>

using namespace CaseHandover;

namespace {

const QString openingTag = QStringLiteral("[_onArchiveSelected] ");

} // namespace

// The checks return before _savingArchive is raised, so a refused save has no flag to lower.
QCoro::Task<void> InputScreen::_saveToArchive()
{
    const QString name = _nameController->text().trimmed();
    if (name.isEmpty()) {
        SnackBar::show(this, QStringLiteral("请先输入姓名"));
        co_return;
    }
    if (const std::optional<QString> unreadable = unreadableCoordinate()) {
        SnackBar::show(this, *unreadable);
        co_return;
    }
    // saveFormAsCase hands m_auth.userId() to the archive, so a signed-in account without an id
    // has to stop here.
    if (m_auth.signedInWithoutId()) {
        SnackBar::show(this, accountNotLoadedText());
        co_return;
    }
    QPointer<InputScreen> self(this);
    m_state._savingArchive = true;
    refresh();

    // What the user saw when pressing 保存 is what is stored, even if the form changes while
    // the overwrite question or the date conversion is under way.
    const InputScreenState form = m_state;
    // A solar form already holds the date: 1990, 5, 1, 8, 30 goes into the record as it stands.
    // For a lunar form the same five numbers are replaced by the converted date, or by nullopt
    // when there is none.
    std::optional<std::array<int, 5>> solarBirth = std::array<int, 5>{
        form._birthYear, form._birthMonth, form._birthDay, form._birthHour, form._birthMinute};
    std::optional<QString> failure;
    try {
        if (form._birthDateType == QLatin1String("lunar")) {
            ChartRequest request = InputScreenState::chartRequestFrom(form._buildPayload(_nameController->text()));
            solarBirth = co_await solarBirthFor(std::move(request));
            if (!self)
                co_return;
        }
        // A missing date is no exception, but it ends like one: nothing is stored and the reason
        // is shown.
        if (!solarBirth) {
            failure = QStringLiteral("无法确定这个农历生日的阳历日期，请连网后再试");
        } else {
            ArchiveRecord fresh = newRecord(form, name, *solarBirth);
            co_await saveFormAsCase(std::move(fresh));
        }
    } catch (...) {
        Async::rethrowIfCancelled();
        const std::exception_ptr error = std::current_exception();
        qWarning().noquote() << QStringLiteral("[_saveToArchive] error: ")
                                    + Async::describeException(error);
        // Only noted here, so that success and failure share the steps below that lower the flag
        // and refresh.
        failure = Async::exceptionText(error);
    }
    if (!self)
        co_return;
    m_state._savingArchive = false;
    refresh();
    // Without this message a failed save would look like one that worked.
    if (failure)
        SnackBar::show(this, QStringLiteral("保存失败：") + *failure);
}

// Failures of the service are logged and become nullopt, which the caller turns into its message.
// The request is taken by value because the coroutine still needs it after the caller's object has
// been moved from.
QCoro::Task<std::optional<std::array<int, 5>>> InputScreen::solarBirthFor(ChartRequest request)
{
    // The chart on show, when it is this birth's, already states the date.
    if (const std::shared_ptr<const Json> shown = m_chart.natalChartFor(request))
        co_return solarBirthOf(shown.get());
    try {
        // Asked of m_api directly, not through m_chart, because only the date is wanted and not a
        // new chart on the screen.
        const ChartResponse converted = co_await m_api.calculateChart(std::move(request));
        co_return solarBirthOf(converted.data.get());
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("[_saveToArchive] lunar date not converted: ")
                                    + Async::describeException(std::current_exception());
    }
    co_return std::nullopt;
}

// Exceptions are left to _saveToArchive, which reports them. Declining the question leaves the
// stored case as it is.
QCoro::Task<void> InputScreen::saveFormAsCase(ArchiveRecord fresh)
{
    QPointer<InputScreen> self(this);
    // Both texts are read out first: fresh is moved into the archive further down, while the
    // lookups and messages still need them.
    const QString name = JsonText::textOf(fresh.at("name"));
    const QString time = JsonText::textOf(fresh.at("time"));

    ArchiveService archive;
    archive.setClock(m_clock);
    archive.setUserId(m_auth.userId());

    const std::optional<ArchiveRecord> found = co_await archive.findByNameAndTime(name, time);
    if (!found) {
        // The save needs only local objects, so it completes even if the screen closes; just the
        // message depends on self.
        co_await archive.save(std::move(fresh));
        if (self)
            SnackBar::show(this, QStringLiteral("已保存「") + name + QStringLiteral("」到星案"));
        co_return;
    }

    if (!self)
        co_return;
    const QString title = QStringLiteral("确认覆盖");
    const QString question =
        QStringLiteral("案例「") + name + QStringLiteral("」已存在，是否覆盖基本信息？（批注将保留）");
    const QString confirm = QStringLiteral("确定");
    const bool overwrite = co_await showConfirmDialog(this, title, question, confirm);
    if (!overwrite)
        co_return;
    // The case may have changed while the question was open (an upload marked it synced, the
    // notes were saved): only the basic information comes from the form.
    const std::optional<ArchiveRecord> current = co_await archive.findByNameAndTime(name, time);
    // The case may have been removed while the question was open; the form is then stored as a new
    // one.
    if (!current) {
        co_await archive.save(std::move(fresh));
    } else {
        const qint64 key = ChartReader::asInteger(ChartReader::member(*current, "_id"));
        ArchiveRecord fields = overwrittenRecord(*current, fresh);
        // If the merge yields the same record, the synced mark stays.
        if (fields != *current)
            fields.erase("synced"); // changed, so no longer what the cloud holds
        co_await archive.update(key, std::move(fields));
    }
    if (self)
        SnackBar::show(this, QStringLiteral("已更新「") + name + QStringLiteral("」基本信息"));
}

void InputScreen::_onArchiveSelected(const CaseData &caseData)
{
    // openCase takes its own copy of the case, since the caller's reference may be gone by the
    // time it resumes.
    Async::runDetached(openCase(caseData));
}

QCoro::Task<void> InputScreen::openCase(CaseData caseData)
{
    QPointer<InputScreen> self(this);
    // The case brings its own notes: typed notes that no stored case holds are not lost unasked.
    const bool notesMayGo = co_await m_notesGuard->notesMayGo();
    if (!self || !notesMayGo)
        co_return;
    qInfo().noquote() << openingTag + QStringLiteral("entered, name=")
                             + JsonText::textOf(ChartReader::member(caseData, "name"))
                             + QStringLiteral(", switchToBirth=false");

    // Uses this, so it may be called only while the screen is known to exist; after a co_await,
    // self is tested first.
    const auto failOpening = [this](const QString &context, std::exception_ptr error) {
        qWarning().noquote() << openingTag + context + Async::describeException(error);
        SnackBar::show(this, QStringLiteral("选择案例失败: ") + Async::exceptionText(error));
    };

    QString notes;
    try {
        // Reading comes before applying: if readCase throws, m_state has not been touched yet.
        const OpenedCase opened = readCase(caseData);
        applyTo(opened, m_state);
        notes = opened.notes;
        _nameController->setText(opened.name);
        setCoordinateTexts();
        refresh();
    } catch (...) {
        failOpening(QStringLiteral("setState error: "), std::current_exception());
        co_return;
    }

    // A failed lookup is only logged, and opening goes on with the coordinates the form already
    // has.
    if (m_state._coordFallback && !m_state._city.isEmpty()) {
        const QString city = m_state._city;
        try {
            const std::optional<Json> answer = co_await m_api.geocodeLocation(city);
            if (self && answer && applyGeocode(*answer, m_state)) {
                setCoordinateTexts();
                refresh();
            }
        } catch (...) {
            Async::rethrowIfCancelled();
            qWarning().noquote() << openingTag + QStringLiteral("geocode failed: ")
                                        + Async::describeException(std::current_exception());
        }
        if (!self)
            co_return;
    }

    try {
        // _calculate begins by copying the base date into the birth. Without this step a base of
        // 1980-01-01 left from the previous form would replace a case's birth of 1990-05-01.
        m_state.setBirthAndBaseDateType(QStringLiteral("solar"));
        m_state.setBirthAndBase(m_state._birthYear, m_state._birthMonth, m_state._birthDay,
                                m_state._birthHour, m_state._birthMinute);
        m_state._collapsed = false;
        // Read once, so that the five fields belong to one moment even when midnight passes
        // between them.
        const QDateTime now = m_clock.now();
        m_state._liunianYear = now.date().year();
        m_state._liunianMonth = now.date().month();
        m_state._liunianDay = now.date().day();
        m_state._liunianHour = now.time().hour();
        m_state._liunianMinute = now.time().minute();
        replaceNotes(notes);
        refresh();
    } catch (...) {
        failOpening(QStringLiteral("setState error: "), std::current_exception());
        co_return;
    }

    // Has to precede _calculate, which stops with a prompt at longitude 120 and latitude 40 when
    // no city is set. The city tree is loaded only if something is missing, and without a tree the
    // gap stays.
    const MissingPlacePart missing = missingPlacePart(m_state);
    if (missing != MissingPlacePart::none) {
        if (!m_chart.cities3Level() || m_chart.cities3Level()->empty()) {
            co_await m_chart.loadCities3Level();
            if (!self)
                co_return;
        }
        const std::shared_ptr<const Json> tree = m_chart.cities3Level();
        if (tree && !tree->empty()) {
            if (missing == MissingPlacePart::coordinates)
                _lookupCityCoords(m_state, *tree);
            else
                _lookupCityNameByCoords(m_state, *tree);
            setCoordinateTexts();
            refresh();
        }
    }

    try {
        // _calculate shows calculation failures itself; only what it throws beyond them arrives
        // here.
        co_await _calculate();
    } catch (...) {
        Async::rethrowIfCancelled();
        if (self)
            failOpening(QStringLiteral("error: "), std::current_exception());
    }
}

void InputScreen::onDetailChanged(std::optional<Json> caseMap, std::optional<qint64> id,
                                  bool loading)
{
    // All three values are set before the one refresh, so a new case is not drawn with the
    // previous id.
    m_state._detailCase = std::move(caseMap);
    m_state._detailId = id;
    m_state._detailLoading = loading;
    refresh();
}
