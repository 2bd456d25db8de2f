#pragma once

// The workspace's summary page: the chart as summary cards under a button that copies the full plain-text report.

#include "utils/clock.h"
#include "utils/json.h"

#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <memory>

// Built anew by the workspace whenever the chart, the flow-year result, the chart type or the
// birth form changes; it keeps no state of its own and never changes the maps it is given.
class PanelSummary : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds messageDuration{2000};

    // `chart` is the natal chart result (the workspace shows a placeholder instead of the panel
    // while there is none; a null pointer reads as an empty chart). `liunianChart` is the merged
    // flow-year map, or null for a lingfan chart and before any flow year has been merged. The
    // two maps are shared with the chart state. `birth` is the birth map the workspace builds
    // for this panel: birthTime ("HH:MM"), lon, lat and tz (reals). `clock` times the copy
    // message.
    PanelSummary(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                 Json birth, QWidget *parent = nullptr, Clock &clock = Clock::system());

    const std::shared_ptr<const Json> &chart() const { return m_chart; }
    const std::shared_ptr<const Json> &liunianChart() const { return m_liunianChart; }
    const Json &birth() const { return m_birth; }

private:
    void build();
    // Puts the full report on the clipboard and says so. A failure ends the copy silently for
    // the user; the runner that starts it logs the failure.
    QCoro::Task<void> _copy();

    std::shared_ptr<const Json> m_chart;
    std::shared_ptr<const Json> m_liunianChart;
    Json m_birth;
    Clock &m_clock;
};
