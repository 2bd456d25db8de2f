#include "workspace/input_screen.h"
#include "workspace/input_screen_parts.h"

#include "cases/panel_archives.h"
#include "cases/panel_mingku.h"
#include "chart/chart_provider.h"
#include "workspace/chart_viewer.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/error_view.h"
#include "ui/panel_parts.h"
#include "admin/panel_admin_review.h"
#include "panels/panel_huayao.h"
#include "panels/panel_piduan.h"
#include "panels/panel_sizhu.h"
#include "panels/panel_summary.h"
#include "panels/panel_xiangwei.h"
#include "starchart/star_chart_theme.h"
#include "starchart/star_chart_widget.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

namespace {

enum Page { birth, sizhu, huayao, xiangwei, piduan, archives, anli, summary, adminReview, settings, about };

// A page of the stack that holds one replaceable view.
class PageSlot : public QWidget
{
public:
    explicit PageSlot(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
    }

    void setView(QWidget *view)
    {
        if (m_view)
            m_view->deleteLater();
        m_view = view;
        m_layout->addWidget(view);
    }

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_view;
};

QWidget *noDataPlaceholder()
{
    QLabel *label = PanelParts::textLabel(QStringLiteral("请先排盘"), AppTheme::currentTheme().hint,
                                          14);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

ColourMap givenOrNone(const ColourMap &map)
{
    return map && !map->isEmpty() ? map : nullptr;
}

NameSet givenOrNone(const NameSet &set)
{
    return set && !set->isEmpty() ? set : nullptr;
}

bool isLingfanChart(const Json *chart)
{
    if (!chart || !chart->is_object())
        return false;
    const auto basic = chart->find("basic");
    if (basic == chart->end() || !basic->is_object())
        return false;
    const auto type = basic->find("chart_type");
    return type != basic->end() && type->is_string() && type->get<std::string>() == "lingfan";
}

} // namespace


void InputScreen::buildPages()
{
    m_pageInputs = std::make_unique<PageInputs>();
    for (int index = 0; index < panelKeys().size(); ++index) {
        auto *slot = new PageSlot(m_pages);
        m_pages->addWidget(slot);
    }
    static_cast<PageSlot *>(m_pages->widget(birth))->setView(_buildInputForm());
    static_cast<PageSlot *>(m_pages->widget(settings))->setView(_buildSettings());
    static_cast<PageSlot *>(m_pages->widget(about))->setView(_buildAbout());
    PanelArchives::CaseSelected openCase = [this](const CaseData &caseData) { _onArchiveSelected(caseData); };
    PanelArchives::SignIn signIn = [this] { return askToSignIn(); };
    static_cast<PageSlot *>(m_pages->widget(archives))
        ->setView(new PanelArchives(m_api, m_auth, openCase, QStringLiteral("命库"), signIn));
    auto *library = new PanelMingku(m_api, m_auth, openCase, m_state._detailCase, m_state._detailId,
                                    m_state._detailLoading, {}, QStringLiteral("星案"), signIn);
    QPointer<PanelMingku> libraryPanel(library);
    PanelMingku::DetailChanged detailChanged = [this, libraryPanel](std::optional<Json> detailCase,
                                                                    std::optional<qint64> detailId, bool loading) {
        onDetailChanged(std::move(detailCase), detailId, loading);
        if (libraryPanel)
            libraryPanel->setDetail(m_state._detailCase, m_state._detailId, m_state._detailLoading);
    };
    library->setOnDetailChanged(std::move(detailChanged));
    static_cast<PageSlot *>(m_pages->widget(anli))->setView(library);
    static_cast<PageSlot *>(m_pages->widget(adminReview))->setView(new PanelAdminReview(m_api, m_auth));
}

void InputScreen::refreshPages()
{
    const ChartMap natal = m_chart.lastChart();
    const ChartMap merged = m_chart.mergedChart();
    const ChartMap displayed = m_chart.liunianMode() && merged ? merged : natal;
    const ChartMap panelChart = natal ? natal : displayed;
    const ChartMap liunianArgument = m_chart.liunianMode() ? merged : nullptr;
    const qsizetype shownPage = std::max<qsizetype>(0, panelKeys().indexOf(m_state._selectedPanel));

    const auto rebuildIfChanged = [&](Page page, PageInputs::Maps inputs,
                                      const std::function<QWidget *()> &build) {
        // A page out of sight is built when it is shown (every page change refreshes): at a
        // start the chart comes before anyone looks at a panel, and building them all held up
        // the chart's first paint.
        if (page != shownPage)
            return;
        const PageInputs::Key key{std::move(inputs), &AppTheme::currentChartColors(),
                                  &AppTheme::currentTheme()};
        std::optional<PageInputs::Key> &built = m_pageInputs->built[page];
        if (built == key)
            return;
        built = key;
        auto *slot = static_cast<PageSlot *>(m_pages->widget(page));
        slot->setView(panelChart ? buildOrErrorView(build) : noDataPlaceholder());
    };

    // The full bazi block is read from the natal chart, so the natal map stands for it.
    rebuildIfChanged(sizhu, {panelChart, natal, liunianArgument, natal, nullptr, {}}, [&] {
        return PanelSizhu::create(panelChart, natal, liunianArgument, m_chart.lastBaziFullRaw());
    });
    rebuildIfChanged(huayao, {panelChart, liunianArgument, nullptr, nullptr, nullptr, {}},
                     [&] { return PanelHuayao::create(panelChart, liunianArgument); });
    const ColourMap motionColors = givenOrNone(m_state.motionColors);
    rebuildIfChanged(xiangwei, {panelChart, liunianArgument, nullptr, nullptr, motionColors, {}},
                     [&] { return PanelXiangwei::create(panelChart, liunianArgument, motionColors); });
    QPointer<ChartViewer> viewer(m_viewer);
    std::function<StarChartWidget *()> chartBoundary = [viewer]() -> StarChartWidget * {
        return viewer ? qobject_cast<StarChartWidget *>(viewer->content()) : nullptr;
    };
    rebuildIfChanged(piduan, {natal, nullptr, nullptr, nullptr, nullptr, {}}, [&] {
        return new PanelPiduan(natal, _notesController, chartBoundary, m_auth, &m_voiceLookup());
    });
    const ChartMap summaryFlowYear = m_state.isLingfan() ? nullptr : merged;
    const Json birthInfo = m_state.reportBirthInfo();
    rebuildIfChanged(summary,
                     {panelChart, summaryFlowYear, nullptr, nullptr, nullptr,
                      birthInfo.dump() + m_state.chartType.toStdString()},
                     [&] {
                         return new PanelSummary(panelChart, summaryFlowYear, birthInfo, nullptr,
                                                 m_clock);
                     });

    refreshSettings();
    m_pages->setCurrentIndex(shownPage);
}

void InputScreen::refreshChartArea()
{
    const ChartMap natal = m_chart.lastChart();
    const ChartMap merged = m_chart.mergedChart();
    const ChartMap displayed = m_chart.liunianMode() && merged ? merged : natal;

    m_viewer->setPanEnabled(m_state.angleDistanceLines != QLatin1String("enable"));
    if (!displayed) {
        if (!qobject_cast<BusyIndicator *>(m_viewer->content())) {
            auto *progress = new BusyIndicator(AppTheme::currentTheme().primary);
            progress->scaleToBox();
            m_viewer->setContent(progress);
        }
        return;
    }

    ChartMap liunianBasic;
    if (merged && merged->contains("liunian_basic"))
        liunianBasic = ChartMap(merged, &(*merged)["liunian_basic"]);
    else if (displayed->contains("liunian_basic"))
        liunianBasic = ChartMap(displayed, &(*displayed)["liunian_basic"]);

    StarChartWidget::Inputs inputs;
    inputs.chart = displayed;
    inputs.natalChart = natal == displayed ? nullptr : natal;
    inputs.liunianBasic = liunianBasic;
    inputs.liunianChart = merged;
    inputs.mode = m_chart.liunianMode() && !isLingfanChart(displayed.get()) ? QStringLiteral("liunian")
                                                                            : QStringLiteral("natal");
    inputs.chartOrientation = m_state.chartOrientation;
    inputs.huayaoBadge = m_state.huayaoBadge;
    inputs.degreeBadge = m_state.degreeBadge;
    inputs.painterTheme = &painterThemeFor(AppTheme::currentChartColors());
    inputs.angleDistanceLines = m_state.angleDistanceLines;
    inputs.starColors = givenOrNone(m_state.starColors);
    inputs.motionColors = givenOrNone(m_state.motionColors);
    inputs.nodeArrangement = m_state.nodeArrangement;
    inputs.useTrueSolarTime = m_state.useTrueSolarTime;
    inputs.enabledNatalShensha = givenOrNone(m_state.enabledNatalShensha);
    inputs.enabledLiunianShensha = givenOrNone(m_state.enabledLiunianShensha);
    inputs.shenshaCategoryColors = m_state.shenshaCategoryColors;
    inputs.shenshaCategoryAssignment = m_state.shenshaCategoryAssignment;
    QPointer<InputScreen> self(this);
    inputs.onPlanetTap = [self](const QString &name, bool isLiunianLayer) {
        if (self)
            self->_showPlanetInfoDialog(name, isLiunianLayer);
    };
    inputs.onShenshaTap = [self](int slot, const QString &branch, const QStringList &names,
                                 const QString &layer) {
        if (self)
            self->_onShenshaTap(slot, branch, names, layer);
    };

    if (auto *chart = qobject_cast<StarChartWidget *>(m_viewer->content())) {
        chart->setInputs(std::move(inputs));
        return;
    }
    auto *chart = new StarChartWidget(std::move(inputs));
    m_viewer->setContent(chart, [chart](const QTransform &transform) {
        chart->setViewTransform(transform);
    });
}
