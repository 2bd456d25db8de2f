#pragma once

// Observable chart state: the natal result, the flow-year answer and their merged map, the busy flag, the last failure and the two reference tables.

#include "chart/chart_request.h"
#include "chart/chart_result.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>

class ApiService;

// Views read the maps through shared pointers and tell a new map from the old one by
// identity; no map is ever changed once it is held here.
//
// Calculations may overlap. Each kind (natal, flow year) numbers its calls, and an answer to
// a call older than one whose answer was already applied is dropped, success or failure, so
// that a slow old answer cannot replace the result of a newer request. A dropped non-silent
// run still turns the busy flag on and off, but makes no outcome notification.
class ChartProvider : public QObject
{
    Q_OBJECT

public:
    explicit ChartProvider(ApiService &api, QObject *parent = nullptr);

    ApiService &api() const { return m_api; }

    bool isLoading() const { return m_isLoading; }
    bool liunianMode() const { return m_liunianMode; }
    const std::optional<QString> &error() const { return m_error; }
    // The natal chart result of the last successful calculation; null before the first.
    const std::shared_ptr<const Json> &lastChart() const { return m_lastChart; }
    // The held natal chart when it was computed for this birth, place and options (whatever the
    // name); null otherwise, so that its dates are never taken for another birth's.
    std::shared_ptr<const Json> natalChartFor(const ChartRequest &request) const;
    const std::optional<LiunianResponse> &lastLiunian() const { return m_lastLiunian; }
    // The flow-year answer laid over the natal map. Null until a flow-year answer has been
    // merged onto the natal map now held: a merge built on an earlier natal map belongs to
    // another chart and is never handed out with this one. A flow-year answer is merged only
    // onto a natal chart computed for the same person and options. Before any natal chart it
    // is the flow-year answer itself.
    std::shared_ptr<const Json> mergedChart() const;
    // The place tree (a list) and the shensha meaning tables (a map); empty until loaded.
    const std::shared_ptr<const Json> &cities3Level() const { return m_cities3Level; }
    const std::shared_ptr<const Json> &shenshaMeanings() const { return m_shenshaMeanings; }

    // A non-silent run shows progress and notifies three times (busy, outcome, idle); a
    // silent one notifies never. Failures land in error() as user-facing text, never thrown.
    QCoro::Task<void> calculateChart(ChartRequest request, bool silent = false);
    QCoro::Task<void> calculateLiunian(LiunianRequest request, bool silent = false);
    // Ends a silent run: merges the latest natal chart and flow-year answer when both are held
    // (they may have arrived in either order) and notifies. Throws MalformedChart when a
    // "dongwei" block is no map, before notifying.
    void completeSilentCalculation();

    void setLoading(bool value);
    void setMode(bool liunian);
    void clearError();

    // The natal "bazi_full" block, sharing the chart's map; null when there is no chart or no
    // block. Throws MalformedChart when the block is present but no map.
    std::shared_ptr<const Json> lastBaziFullRaw() const;

    // Fetch the reference tables while they are still empty. They never fail: failures are
    // logged and leave the table as it was.
    QCoro::Task<void> loadCities3Level();
    QCoro::Task<void> loadShenshaMeanings();

Q_SIGNALS:
    void changed();

private:
    void notify() { Q_EMIT changed(); }
    // Lays `liunian` over the natal chart, then merges the two "dongwei" blocks.
    void buildMerged(const std::shared_ptr<const Json> &liunian);
    void _mergeLiunianDongwei(Json &merged, const Json *liunian) const;

    ApiService &m_api;
    bool m_isLoading = false;
    bool m_liunianMode = false;
    std::optional<QString> m_error;
    std::shared_ptr<const Json> m_lastChart;
    std::optional<LiunianResponse> m_lastLiunian;
    std::shared_ptr<const Json> m_mergedChart;
    // Which natal chart the merged map was built on: m_natalVersion at the time of the merge.
    quint64 m_mergedOnNatal = 0;
    quint64 m_natalVersion = 0;
    // The person, place and options the held natal chart and flow-year answer were computed
    // for; the two merge only when these agree.
    std::string m_natalSubject;
    // The same without the name, which changes no date of the chart.
    std::string m_natalBirth;
    std::string m_liunianSubject;
    std::shared_ptr<const Json> m_cities3Level;
    std::shared_ptr<const Json> m_shenshaMeanings;

    quint64 m_natalCalls = 0;
    quint64 m_natalApplied = 0;
    quint64 m_liunianCalls = 0;
    quint64 m_liunianApplied = 0;
};
