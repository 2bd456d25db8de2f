#include "chart/chart_provider.h"

#include "backend/api_exception.h"
#include "backend/api_service.h"
#include "utils/async.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

namespace {

QString failureText(std::exception_ptr failure, const QString &otherwise)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.userMessage();
    } catch (...) {
        return otherwise + Async::exceptionText(failure);
    }
}

// Who and what a request computes for: its members without those of its own kind, in a fixed
// order, so that a natal and a flow-year request for the same person and options agree. Read
// from the JSON sent, so no member can be left out of the comparison.
std::string subjectOf(const Json &request, std::initializer_list<std::string_view> ownMembers)
{
    std::map<std::string, std::string> members;
    for (const auto &[key, value] : request.items()) {
        if (std::find(ownMembers.begin(), ownMembers.end(), key) == ownMembers.end())
            members.emplace(key, value.dump());
    }
    std::string text;
    for (const auto &[key, value] : members)
        text += key + '=' + value + '\n';
    return text;
}

} // namespace

ChartProvider::ChartProvider(ApiService &api, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_cities3Level(std::make_shared<const Json>(Json::array()))
    , m_shenshaMeanings(std::make_shared<const Json>(Json::object()))
{
}

std::shared_ptr<const Json> ChartProvider::mergedChart() const
{
    return m_mergedOnNatal == m_natalVersion ? m_mergedChart : nullptr;
}

std::shared_ptr<const Json> ChartProvider::natalChartFor(const ChartRequest &request) const
{
    if (!m_lastChart || subjectOf(request.toJson(), {"coord_system", "name"}) != m_natalBirth)
        return nullptr;
    return m_lastChart;
}

void ChartProvider::setLoading(bool value)
{
    m_isLoading = value;
    notify();
}

void ChartProvider::setMode(bool liunian)
{
    m_liunianMode = liunian;
    notify();
}

void ChartProvider::clearError()
{
    m_error.reset();
    notify();
}

QCoro::Task<void> ChartProvider::calculateChart(ChartRequest request, bool silent)
{
    const quint64 call = ++m_natalCalls;
    const Json sent = request.toJson();
    const std::string subject = subjectOf(sent, {"coord_system"});
    const std::string birth = subjectOf(sent, {"coord_system", "name"});
    if (!silent) {
        m_lastLiunian.reset();
        setLoading(true);
    }

    QPointer<ChartProvider> self(this);
    std::optional<ChartResponse> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_api.calculateChart(std::move(request));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (call > m_natalApplied) {
        m_natalApplied = call;
        if (answer) {
            m_lastChart = answer->data;
            m_natalSubject = subject;
            m_natalBirth = birth;
            ++m_natalVersion;
            m_error.reset();
        } else {
            // The previous chart stays on show beside the failure text.
            m_error = failureText(failure, QStringLiteral("服务器连接失败："));
        }
        if (!silent)
            notify();
    }
    if (!silent)
        setLoading(false);
}

QCoro::Task<void> ChartProvider::calculateLiunian(LiunianRequest request, bool silent)
{
    const quint64 call = ++m_liunianCalls;
    const std::string subject =
        subjectOf(request.toJson(), {"liunian_year", "liuyue", "liuri", "liushi"});
    if (!silent)
        setLoading(true);

    QPointer<ChartProvider> self(this);
    std::optional<LiunianResponse> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_api.calculateLiunian(std::move(request));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (call > m_liunianApplied) {
        m_liunianApplied = call;
        if (answer) {
            m_lastLiunian = *answer;
            m_liunianSubject = subject;
            try {
                buildMerged(answer->data);
                m_error.reset();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            m_lastLiunian.reset();
            m_error = failureText(failure, QStringLiteral("服务器流年计算失败："));
        }
        if (!silent)
            notify();
    }
    if (!silent)
        setLoading(false);
}

void ChartProvider::completeSilentCalculation()
{
    if (m_lastLiunian && m_lastChart)
        buildMerged(m_lastLiunian->data);
    notify();
}

void ChartProvider::buildMerged(const std::shared_ptr<const Json> &liunian)
{
    // A flow year computed for another person or other options (a chart whose natal call
    // failed, a lingfan chart after a tropical one, a pair whose natal answer is still on its
    // way) is no part of this chart: the merge stays unbuilt, so none is handed out with it.
    if (m_lastChart && m_liunianSubject != m_natalSubject)
        return;
    m_mergedOnNatal = m_natalVersion;
    if (!m_lastChart) {
        m_mergedChart = liunian;
        return;
    }
    auto merged = std::make_shared<Json>(*m_lastChart);
    if (liunian && liunian->is_object()) {
        for (const auto &[key, value] : liunian->items())
            (*merged)[key] = value;
    }
    // The overlay is held before the "dongwei" step, which may find a malformed block; no view
    // sees the map change, since views are only told after this returns.
    m_mergedChart = merged;
    _mergeLiunianDongwei(*merged, liunian.get());
}

void ChartProvider::_mergeLiunianDongwei(Json &merged, const Json *liunian) const
{
    static const Json noBlock = Json::object();
    const auto blockOf = [](const Json *map, const QString &whose) -> const Json & {
        const Json &block = map ? ChartReader::member(*map, "dongwei") : noBlock;
        return block.is_null() ? noBlock : ChartReader::expectMap(block, whose);
    };
    const Json &natal = blockOf(m_lastChart.get(), QStringLiteral("dongwei of the natal chart"));
    const Json &flowYear = blockOf(liunian, QStringLiteral("dongwei of the flow-year answer"));
    if (natal.empty() && flowYear.empty())
        return;

    // Only the running period and the two top-star lists come from the flow year; the natal
    // year lines and boundary years stay in force.
    Json dongwei = natal;
    if (const Json &current = ChartReader::member(flowYear, "current"); !current.is_null())
        dongwei["current"] = current;
    for (const char *key : {"natal_dingxing", "liunian_dingxing"}) {
        if (flowYear.contains(key))
            dongwei[key] = flowYear[key];
    }
    merged["dongwei"] = std::move(dongwei);
}

std::shared_ptr<const Json> ChartProvider::lastBaziFullRaw() const
{
    if (!m_lastChart)
        return nullptr;
    const Json &block = ChartReader::member(*m_lastChart, "bazi_full");
    if (block.is_null())
        return nullptr;
    ChartReader::expectMap(block, QStringLiteral("bazi_full"));
    return std::shared_ptr<const Json>(m_lastChart, &block);
}

QCoro::Task<void> ChartProvider::loadCities3Level()
{
    if (!m_cities3Level->empty())
        co_return;
    QPointer<ChartProvider> self(this);
    try {
        Json tree = co_await m_api.getCities3Level();
        if (!self)
            co_return;
        // Two loads may overlap; a refused status on one must not wipe the tree the other
        // brought in, or the place lookups would lose it until someone loads again.
        if (!tree.empty() || m_cities3Level->empty())
            m_cities3Level = std::make_shared<const Json>(std::move(tree));
        notify();
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("loadCities3Level error: ")
                                    + Async::describeException(std::current_exception());
    }
}

QCoro::Task<void> ChartProvider::loadShenshaMeanings()
{
    if (!m_shenshaMeanings->empty())
        co_return;
    QPointer<ChartProvider> self(this);
    try {
        Json meanings = co_await m_api.getShenshaMeanings();
        if (!self)
            co_return;
        if (!meanings.empty())
            m_shenshaMeanings = std::make_shared<const Json>(std::move(meanings));
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("loadShenshaMeanings error: ")
                                    + Async::describeException(std::current_exception());
    }
}
