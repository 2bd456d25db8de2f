#include "workspace/input_screen.h"

#include "workspace/app_settings.h"
#include "chart/chart_provider.h"
#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/whole_number.h"

#include <QLineEdit>
#include <QtDebug>

namespace {

// Failures that a second attempt may cure keep their message up with a retry.
bool offersRetry(const QString &text)
{
    return text.contains(QStringLiteral("网络")) || text.contains(QStringLiteral("超时"))
           || text.contains(QStringLiteral("连接"));
}

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &apiError) {
        return apiError.userMessage();
    } catch (...) {
        return QStringLiteral("计算失败：") + Async::exceptionText(std::current_exception());
    }
}

void logSilentFailure(std::exception_ptr failure)
{
    qWarning().noquote() << QStringLiteral("silent calculation error: ")
                                + Async::describeException(failure);
}

} // namespace

void InputScreen::showCalculationMessage(const QString &text)
{
    if (!offersRetry(text)) {
        SnackBar::show(this, text);
        return;
    }
    QPointer<InputScreen> self(this);
    SnackBar::show(this, text, SnackAction{QStringLiteral("重试"), [self] {
                                               if (self)
                                                   Async::runDetached(self->_calculate());
                                           }});
}

void InputScreen::takeXingyaoNamesFromNatalChart()
{
    m_state._xingyaoShenshaNames =
        InputScreenState::_extractXingyaoShenshaNames(m_chart.lastChart().get());
}

QCoro::Task<void> InputScreen::_calculate()
{
    QPointer<InputScreen> self(this);
    if (const std::optional<QString> unreadable = unreadableCoordinate()) {
        SnackBar::show(this, *unreadable);
        co_return;
    }
    if (m_state._lon == 120 && m_state._lat == 40 && m_state._city.isEmpty()) {
        SnackBar::show(this, QStringLiteral("请先选择出生地，否则星盘结果会有偏差"),
                       SnackAction{QStringLiteral("去选择"), [self] {
                                       if (self)
                                           self->openPlaceSheet();
                                   }});
        co_return;
    }

    m_state.copyBaseIntoBirth();
    const ChartPayload payload = m_state._buildPayload(_nameController->text());
    m_chart.setLoading(true);
    try {
        ChartRequest natalRequest = InputScreenState::chartRequestFrom(payload);
        co_await m_chart.calculateChart(std::move(natalRequest));
        if (!self)
            co_return;
        if (m_chart.lastChart()) {
            takeXingyaoNamesFromNatalChart();
            refresh();
        }

        m_state._isLiunian = false;
        m_chart.setMode(false);
        // After a failed natal call the flow year would land on the chart still on show, which
        // may be another person's, and its success would clear the failure before it is seen.
        const bool natalFailed = m_chart.error().has_value();
        if (!natalFailed && !m_state.isLingfan()) {
            try {
                LiunianRequest flowYearRequest = m_state._buildLiunianReq(payload);
                co_await m_chart.calculateLiunian(std::move(flowYearRequest));
            } catch (...) {
                Async::rethrowIfCancelled();
                qWarning().noquote() << QStringLiteral("calculateLiunian error: ")
                                            + Async::describeException(std::current_exception());
            }
            if (!self)
                co_return;
        }

        if (const std::optional<QString> error = m_chart.error()) {
            showCalculationMessage(*error);
            m_chart.clearError();
        }
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self)
            co_return;
        const std::exception_ptr failure = std::current_exception();
        try {
            showCalculationMessage(failureText(failure));
        } catch (...) {
            m_chart.setLoading(false);
            throw;
        }
    }
    if (self)
        m_chart.setLoading(false);
}

QCoro::Task<void> InputScreen::_calculateSilent()
{
    // The field is marked; a chart of the value it held before would not be the one shown.
    if (unreadableCoordinate())
        co_return;
    if (m_state._silentRunning) {
        m_state._silentRerun = true;
        // The run under way may be a flow-year one: a natal request must not be lost in it.
        if (!m_state._isLiunian)
            m_state._silentRerunNatal = true;
        co_return;
    }
    QPointer<InputScreen> self(this);
    m_state._silentRunning = true;
    try {
        do {
            m_state._silentRerun = false;
            const bool natalPass = !m_state._isLiunian || m_state._silentRerunNatal;
            m_state._silentRerunNatal = false;
            const ChartPayload payload = m_state._buildPayload(_nameController->text());
            m_state._lastSilentZone = std::pair(m_state._tz, m_state._tzId);
            try {
                if (!natalPass) {
                    if (!m_state.isLingfan()) {
                        LiunianRequest flowYearRequest = m_state._buildLiunianReq(payload);
                        co_await m_chart.calculateLiunian(std::move(flowYearRequest), true);
                    }
                } else {
                    const ChartRequest request = InputScreenState::chartRequestFrom(payload);
                    if (m_state.isLingfan()) {
                        co_await m_chart.calculateChart(request, true);
                    } else {
                        // Both start at once; the merge below waits for neither order.
                        QCoro::Task<void> natal = m_chart.calculateChart(request, true);
                        QCoro::Task<void> flowYear =
                            m_chart.calculateLiunian(m_state._buildLiunianReq(payload), true);
                        co_await natal;
                        co_await flowYear;
                    }
                    if (self && m_chart.lastChart()) {
                        takeXingyaoNamesFromNatalChart();
                        refresh();
                    }
                }
            } catch (...) {
                Async::rethrowIfCancelled();
                logSilentFailure(std::current_exception());
            }
            if (!self)
                co_return;
            m_chart.completeSilentCalculation();
        } while (m_state._silentRerun);
    } catch (...) {
        if (self)
            m_state._silentRunning = m_state._silentRerunNatal = false;
        throw;
    }
    m_state._silentRunning = m_state._silentRerunNatal = false;
}

QCoro::Task<void> InputScreen::_autoCalculate()
{
    if (m_state._autoCalculated)
        co_return;
    m_state._autoCalculated = true;
    QPointer<InputScreen> self(this);

    const ChartPayload payload = m_state._buildPayload(_nameController->text());
    if (!m_state.isLingfan()) {
        LiunianRequest flowYearRequest = m_state._buildLiunianReq(payload);
        co_await m_chart.calculateLiunian(std::move(flowYearRequest), true);
    }
    if (!self)
        co_return;
    ChartRequest natalRequest = InputScreenState::chartRequestFrom(payload);
    co_await m_chart.calculateChart(std::move(natalRequest), true);
    if (!self)
        co_return;
    if (m_chart.lastChart()) {
        takeXingyaoNamesFromNatalChart();
        refresh();
    }
    if (!m_state.isLingfan()) {
        // Merged onto the natal chart that has just arrived.
        LiunianRequest flowYearRequest = m_state._buildLiunianReq(payload);
        co_await m_chart.calculateLiunian(std::move(flowYearRequest), true);
        if (!self)
            co_return;
    }
    // The switch may have been used while the answers were on their way.
    m_state._isLiunian = m_chart.liunianMode();
    refresh();
}

QCoro::Task<void> InputScreen::_onTimeAdjust()
{
    co_await _calculateSilent();
}

QCoro::Task<void> InputScreen::_onSettingChanged()
{
    const qint64 now = m_clock.monotonicMs();
    if (m_state._lastSettingChange && now - *m_state._lastSettingChange < settingChangeWindowMs) {
        // Held back, not dropped: one change is carried out when the window closes, so the
        // last keystroke of a typed number is calculated and saved too.
        if (!m_settingChangeHeld) {
            m_settingChangeHeld = true;
            const qint64 wait = settingChangeWindowMs - (now - *m_state._lastSettingChange);
            m_clock.singleShot(std::chrono::milliseconds(wait), this, [this] {
                m_settingChangeHeld = false;
                Async::runDetached(_onSettingChanged());
            });
        }
        co_return;
    }
    m_state._lastSettingChange = now;

    QPointer<InputScreen> self(this);
    // Should the screen close during the passes, or the program end in them, what was accepted
    // is still saved, unless a later change was saved meanwhile and holds it already.
    const AppSettings::Copy accepted = AppSettings::takeCopy(_buildSettingsMap());
    try {
        co_await optionPasses();
    } catch (...) {
        // The passes log their own failures: what comes through is the program ending in them.
        AppSettings::writeStoredUnlessOutdated(accepted);
        throw;
    }
    if (!self) {
        AppSettings::writeStoredUnlessOutdated(accepted);
        co_return;
    }
    Async::runDetached(_saveSettings());
}

QCoro::Task<void> InputScreen::optionPasses()
{
    QPointer<InputScreen> self(this);
    m_state._isLiunian = false;
    co_await optionPass();
    if (!self)
        co_return;
    if (!m_state.isLingfan()) {
        m_state._isLiunian = true;
        co_await optionPass();
        if (!self)
            co_return;
    }
    // The chart state's mode, not one remembered before the passes: the switch may have been
    // used, or a 七政凌犯盘 pick may have left the flow year, in the meantime.
    m_state._isLiunian = m_chart.liunianMode();
    refresh();
}

QCoro::Task<void> InputScreen::zonePass()
{
    QPointer<InputScreen> self(this);
    m_state._isLiunian = false;
    co_await optionPass();
    if (!self)
        co_return;
    m_state._isLiunian = m_chart.liunianMode();
    refresh();
}

QCoro::Task<void> InputScreen::optionPass()
{
    // A failed pass is only logged, so that the option change goes on and always puts the mode
    // flag back.
    try {
        co_await _calculateSilent();
    } catch (...) {
        Async::rethrowIfCancelled();
        logSilentFailure(std::current_exception());
    }
}

QCoro::Task<void> InputScreen::_autoResolveTimezone()
{
    QPointer<InputScreen> self(this);
    const quint64 request = ++m_timezoneRequests;
    QString date = InputScreenState::dateText(m_state._birthYear, m_state._birthMonth, m_state._birthDay);
    QString time = InputScreenState::timeText(m_state._birthHour, m_state._birthMinute);
    const std::optional<Json> answer =
        co_await m_api.resolveTimezone(std::move(date), std::move(time), m_state._lat, m_state._lon);
    if (!self || !answer || request != m_timezoneRequests || !answer->is_object())
        co_return;
    const auto tz = answer->find("tz");
    // An offset too large to show as a whole number (1e300) counts as absent.
    const std::optional<double> offset =
        tz != answer->end() && tz->is_number() ? WholeNumber::inRange<qint64>(tz->get<double>()) : std::nullopt;
    if (!offset)
        co_return;
    const auto tzId = answer->find("tz_id");
    m_state._tz = *offset;
    m_state._tzId = tzId != answer->end() && tzId->is_string()
                        ? std::optional<QString>(JsonText::toQString(tzId->get<std::string>()))
                        : std::nullopt;
    _tzController->setText(InputScreenState::_fmtTz(m_state._tz));
    refresh();
    // A pass that ran meanwhile used the offset of a half-typed place; a held-back option
    // change will run with the new one anyway.
    const bool passUsedAnotherZone =
        m_state._lastSilentZone && *m_state._lastSilentZone != std::pair(m_state._tz, m_state._tzId);
    if (passUsedAnotherZone && !m_settingChangeHeld)
        Async::runDetached(zonePass());
}
