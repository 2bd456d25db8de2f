#include "workspace/input_screen.h"

#include "chart/chart_provider.h"
#include "ui/popup_dialog.h"
#include "utils/async.h"
#include "workspace/case_handover.h"
#include "workspace/chart_viewer.h"
#include "workspace/time_popup.h"
#include "workspace/workspace_rail.h"
#include "workspace/workspace_chrome.h"
#include "workspace/planet_info_dialog.h"
#include "workspace/shensha_meaning_dialog.h"

#include <QLineEdit>

void InputScreen::_showPlanetInfoDialog(const QString &name, bool isLiunianLayer)
{
    const std::shared_ptr<const Json> natal = m_chart.lastChart();
    const std::shared_ptr<const Json> merged = m_chart.mergedChart();
    const std::optional<PlanetInfo> info =
        PlanetInfoRules::build(natal.get(), merged.get(), name, isLiunianLayer);
    if (!info)
        return;
    // The card lies over the chart, the wide one only where the chart leaves room for it.
    const bool wide = window()->width() > 600
        && PlanetInfoDialog::minimumCardWidth(true) <= m_viewer->width() - 16;
    auto *dialog = new PlanetInfoDialog(*info, wide, this);
    openTapOutsideDialog(dialog, m_viewer);
}

void InputScreen::_onShenshaTap(int, const QString &, const QStringList &names, const QString &)
{
    // Only the names count; the slot, the branch and the ring do not change the dialog.
    const std::shared_ptr<const Json> loaded = m_chart.shenshaMeanings();
    const NameTexts meanings =
        ShenshaMeaningRules::meaningsFor(m_state.shenshaMeaningSource, loaded.get());
    auto *dialog = new ShenshaMeaningDialog(names, meanings, window()->width(), this);
    openTapOutsideDialog(dialog, window());
}

void InputScreen::createTimePopup()
{
    TimePopupHost::Hooks hooks;
    const auto lunarBirth = [this] {
        return !m_state._isLiunian && m_state._birthDateType == QLatin1String("lunar");
    };
    // The solar date-time of the form's lunar birth, as the chart on show gives it when it was
    // cast for this birth.
    const auto solarOfLunarBirth = [this] {
        const ChartRequest form = InputScreenState::chartRequestFrom(m_state._buildPayload(_nameController->text()));
        return CaseHandover::solarBirthOf(m_chart.natalChartFor(form).get());
    };
    hooks.isLiunian = [this] { return m_state._isLiunian; };
    hooks.solarText = [this, lunarBirth, solarOfLunarBirth] {
        const InputScreenState &s = m_state;
        if (s._isLiunian)
            return TimePopupRules::_fmtSolar({s._liunianYear, s._liunianMonth, s._liunianDay,
                                              s._liunianHour, s._liunianMinute});
        // A lunar month has 29 or 30 days as the calendar sets them: a lunar birth is stepped by
        // its solar date.
        const std::optional<std::array<int, 5>> solar = lunarBirth() ? solarOfLunarBirth() : std::nullopt;
        if (solar) {
            const auto [year, month, day, hour, minute] = *solar;
            return TimePopupRules::_fmtSolar({year, month, day, hour, minute});
        }
        return TimePopupRules::_fmtSolar({s._birthYear, s._birthMonth, s._birthDay, s._birthHour,
                                          s._birthMinute});
    };
    hooks.stepsOff = [lunarBirth, solarOfLunarBirth]() -> std::optional<QString> {
        if (lunarBirth() && !solarOfLunarBirth())
            return QStringLiteral("需先排盘得出这个农历生日的阳历日期，才能逐步调整");
        return std::nullopt;
    };
    hooks.lunarText = [this] {
        if (m_state._isLiunian)
            return TimePopupRules::_fmtLunar(m_chart.mergedChart().get(), true);
        return TimePopupRules::_fmtLunar(m_chart.lastChart().get());
    };
    hooks.chartShown = [this] {
        return bool(m_chart.lastChart()) || (m_chart.liunianMode() && m_chart.mergedChart());
    };
    hooks.modeToggle = [this]() -> QWidget * { return m_rail->modeToggle(); };
    hooks.onChanged = [this](const DateTimeFields &f) {
        // The base date-time stays: 排盘 later returns to what the form last set.
        InputScreenState &s = m_state;
        if (s._isLiunian) {
            s._liunianYear = f.year;
            s._liunianMonth = f.month;
            s._liunianDay = f.day;
            s._liunianHour = f.hour;
            s._liunianMinute = f.minute;
        } else {
            // A stepped lunar birth is the solar date-time the panel showed; 排盘 returns to the
            // lunar date entered.
            s._birthDateType = QStringLiteral("solar");
            s._birthYear = f.year;
            s._birthMonth = f.month;
            s._birthDay = f.day;
            s._birthHour = f.hour;
            s._birthMinute = f.minute;
        }
        refresh();
        Async::runDetached(_onTimeAdjust());
    };
    hooks.raiseTopEdge = [this] {
        m_homeButton->raise();
        m_voiceControls->raise();
    };
    m_timePopup = new TimePopupHost(this, std::move(hooks), m_clock);
}
