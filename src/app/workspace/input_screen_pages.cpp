/*
 * Fills the stacked pages of the screen and feeds the star chart in the viewer. One empty slot is
 * made per panel key; lasting pages such as the form and the settings are built on first use,
 * while pages derived from the chart are rebuilt when they are on show and their inputs have
 * changed. buildPages must run first, because the other page functions index its slots and
 * refreshPages also uses the PageInputs it creates. The chart area is refreshed separately and
 * gives an existing chart widget new inputs instead of replacing it.
 */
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

// The values serve as indices into the page stack and into PageInputs::built, so their order must
// match panelKeys(), and a new page also needs a larger built array. For example, piduan is 4 and
// about is 10, the last of the 11 entries.
enum Page { birth, sizhu, huayao, xiangwei, piduan, archives, anli, summary, adminReview, settings, about };

// A page of the stack that holds one replaceable view, or a lasting one that a stand-in (the
// placeholder, the error view) may take the place of for a while.
class PageSlot : public QWidget
{
public:
    explicit PageSlot(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
    }

    // Names the view that setView may only hide, never delete. It has to be set before another
    // view takes that one's place.
    void keep(QWidget *lasting) { m_lasting = lasting; }
    // The view is held by QPointer, so a slot whose view was deleted elsewhere counts as empty
    // again and can be refilled.
    bool isEmpty() const { return !m_view; }

    // Passing the current view again changes nothing. A lasting view is hidden when replaced; any
    // other is deleted through the event loop, so that a view can be replaced while one of its own
    // signals is still being handled.
    void setView(QWidget *view)
    {
        if (view == m_view)
            return;
        if (m_view && m_view == m_lasting)
            m_view->hide();
        else if (m_view)
            m_view->deleteLater();
        m_view = view;
        // A lasting view that was only hidden is still in the layout. When notes give way to the
        // placeholder and then return, they are not added a second time but just shown.
        if (m_layout->indexOf(view) < 0)
            m_layout->addWidget(view);
        view->show();
    }

private:
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_lasting;
};

QWidget *noDataPlaceholder()
{
    QLabel *label = PanelParts::textLabel(QStringLiteral("请先排盘"), AppTheme::currentTheme().hint,
                                          14);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Folds an empty map into null, so that receivers have a single form of "nothing given" and a
// change from null to empty does not alter a page's key.
ColourMap givenOrNone(const ColourMap &map)
{
    return map && !map->isEmpty() ? map : nullptr;
}

// The same folding for name sets: a set with no names is passed on as null.
NameSet givenOrNone(const NameSet &set)
{
    return set && !set->isEmpty() ? set : nullptr;
}

// Takes the type from the chart data, not from the options in m_state. A null chart, a missing
// block or a value of the wrong kind gives false instead of an exception.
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


// The slots are added in the order of panelKeys(), which makes a key's index the index of its
// page. They stay empty here except for the notes page.
void InputScreen::buildPages()
{
    m_pageInputs = std::make_unique<PageInputs>();
    for (int index = 0; index < panelKeys().size(); ++index) {
        auto *slot = new PageSlot(m_pages);
        m_pages->addWidget(slot);
    }

    // Made at once, unlike the other lasting pages: its microphone follows the voice state from
    // the start (one made during a recording would announce it again), and every dictation
    // moves its caret, shown or not.
    QPointer<ChartViewer> viewer(m_viewer);
    // The chart widget is looked up at each call, because the viewer's content changes. The result
    // is null once the viewer is gone or while it shows something else, such as the busy
    // indicator.
    std::function<StarChartWidget *()> chartBoundary = [viewer]() -> StarChartWidget * {
        return viewer ? qobject_cast<StarChartWidget *>(viewer->content()) : nullptr;
    };
    m_notesPanel = new PanelPiduan(nullptr, _notesController, chartBoundary, m_auth, &m_voiceLookup());
    auto *notesPage = static_cast<PageSlot *>(m_pages->widget(piduan));
    notesPage->keep(m_notesPanel);
    notesPage->setView(m_notesPanel);
}

// Returns at once for a filled slot, so refreshPages can call it on each refresh without losing
// what a page holds. The index must be that of an existing slot.
void InputScreen::buildPageOnce(int index)
{
    auto *slot = static_cast<PageSlot *>(m_pages->widget(index));
    if (!slot->isEmpty())
        return;
    PanelArchives::CaseSelected openCase = [this](const CaseData &caseData) { _onArchiveSelected(caseData); };
    PanelArchives::SignIn signIn = [this] { return askToSignIn(); };
    switch (Page(index)) {
    case birth:
        slot->setView(_buildInputForm());
        refreshForm();
        break;
    case settings:
        slot->setView(_buildSettings());
        refreshSettings();
        break;
    case about:
        slot->setView(_buildAbout());
        break;
    case archives:
        slot->setView(new PanelArchives(m_api, m_auth, openCase, QStringLiteral("命库"), signIn));
        break;
    case anli: {
        auto *library = new PanelMingku(m_api, m_auth, openCase, m_state._detailCase, m_state._detailId,
                                        m_state._detailLoading, {}, QStringLiteral("星案"), signIn);
        // The callback is handed to the very panel it refers to. It lets the screen take in the
        // new detail first and then gives the panel what m_state holds; the guard covers a panel
        // that has gone by then.
        QPointer<PanelMingku> libraryPanel(library);
        PanelMingku::DetailChanged detailChanged = [this, libraryPanel](std::optional<Json> detailCase,
                                                                        std::optional<qint64> detailId, bool loading) {
            onDetailChanged(std::move(detailCase), detailId, loading);
            if (libraryPanel)
                libraryPanel->setDetail(m_state._detailCase, m_state._detailId, m_state._detailLoading);
        };
        library->setOnDetailChanged(std::move(detailChanged));
        slot->setView(library);
        break;
    }
    case adminReview:
        slot->setView(new PanelAdminReview(m_api, m_auth));
        break;
    case sizhu:
    case huayao:
    case xiangwei:
    case piduan:
    case summary:
        // Built from the chart by refreshPages.
        break;
    }
}

// Builds the form first, so that the caller gets a field that already sits in its page with its
// handlers connected. The other field accessors do the same for their page.
QLineEdit *InputScreen::nameField()
{
    buildPageOnce(birth);
    return _nameController;
}

QLineEdit *InputScreen::lonField()
{
    buildPageOnce(birth);
    return _lonController;
}

QLineEdit *InputScreen::latField()
{
    buildPageOnce(birth);
    return _latController;
}

QLineEdit *InputScreen::tzField()
{
    buildPageOnce(birth);
    return _tzController;
}

QLineEdit *InputScreen::dingxingField()
{
    buildPageOnce(settings);
    return _dingxingController;
}

QLineEdit *InputScreen::tongluoField()
{
    buildPageOnce(settings);
    return _tongluoController;
}

// m_settingsPage is assigned by _buildSettings, so the page must be built before the pointer is
// returned.
SettingsPage *InputScreen::settingsPage()
{
    buildPageOnce(settings);
    return m_settingsPage;
}

void InputScreen::refreshPages()
{
    const ChartMap natal = m_chart.lastChart();
    const ChartMap merged = m_chart.mergedChart();
    // The merged chart is displayed only in liunian mode and once it exists; until then the natal
    // chart stays.
    const ChartMap displayed = m_chart.liunianMode() && merged ? merged : natal;
    // Panels prefer the natal chart even in liunian mode and receive the merged one as a separate
    // argument.
    const ChartMap panelChart = natal ? natal : displayed;
    const ChartMap liunianArgument = m_chart.liunianMode() ? merged : nullptr;

    // Only the page on show is built; the others wait until they are shown, so that a chart
    // answer or a theme change costs one page at most.
    const int selected = int(std::max<qsizetype>(0, panelKeys().indexOf(m_state._selectedPanel)));
    // With the content panel hidden this is -1, which matches no page, so nothing is built, though
    // the stack still moves to the selected page. An unknown panel key has index -1, which becomes
    // 0, the birth page.
    const int shown = m_layout.contentPanel ? selected : -1;
    const auto rebuildIfChanged = [&](Page page, PageInputs::Maps inputs,
                                      const std::function<QWidget *()> &build) {
        if (page != shown)
            return;
        // Charts are compared by pointer, not by content: a new map with equal values triggers a
        // rebuild, while a change made inside the same map would go unnoticed. As the key shares
        // ownership, the address of an old chart cannot be reused by a new one while it is stored.
        const PageInputs::Key key{std::move(inputs), &AppTheme::currentChartColors(),
                                  &AppTheme::currentTheme()};
        std::optional<PageInputs::Key> &built = m_pageInputs->built[page];
        if (built == key)
            return;
        // Stored before the build, so whatever view results, the placeholder included, stays until
        // an input changes.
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
    // Returns the same lasting panel each time; setView then leaves it alone or brings it back in
    // place of the placeholder.
    rebuildIfChanged(piduan, {natal, nullptr, nullptr, nullptr, nullptr, {}}, [&] {
        m_notesPanel->setChart(natal);
        return m_notesPanel;
    });
    // Unlike liunianArgument, this passes the merged chart outside liunian mode as well, but not
    // for lingfan.
    const ChartMap summaryFlowYear = m_state.isLingfan() ? nullptr : merged;
    // The birth data is a fresh value on each call with no pointer to compare, so its dumped text
    // joins the key together with the chart type.
    const Json birthInfo = m_state.reportBirthInfo();
    rebuildIfChanged(summary,
                     {panelChart, summaryFlowYear, nullptr, nullptr, nullptr,
                      birthInfo.dump() + m_state.chartType.toStdString()},
                     [&] {
                         return new PanelSummary(panelChart, summaryFlowYear, birthInfo, nullptr,
                                                 m_clock);
                     });

    if (shown >= 0)
        buildPageOnce(shown);
    refreshSettings();
    m_pages->setCurrentIndex(selected);
}

void InputScreen::refreshChartArea()
{
    const ChartMap natal = m_chart.lastChart();
    const ChartMap merged = m_chart.mergedChart();
    const ChartMap displayed = m_chart.liunianMode() && merged ? merged : natal;

    m_viewer->setPanEnabled(m_state.angleDistanceLines != QLatin1String("enable"));
    if (!displayed) {
        // An indicator already on show is kept, so repeated refreshes during a wait do not start
        // it over.
        if (!qobject_cast<BusyIndicator *>(m_viewer->content())) {
            auto *progress = new BusyIndicator(AppTheme::currentTheme().primary);
            progress->scaleToBox();
            m_viewer->setContent(progress);
        }
        return;
    }

    // Each pointer refers to the inner block but shares ownership of the whole chart, so the block
    // stays valid as long as it is used. The merged chart's block wins over the displayed one's.
    // contains is asked first, as [] does not test for a missing key.
    ChartMap liunianBasic;
    if (merged && merged->contains("liunian_basic"))
        liunianBasic = ChartMap(merged, &(*merged)["liunian_basic"]);
    else if (displayed->contains("liunian_basic"))
        liunianBasic = ChartMap(displayed, &(*displayed)["liunian_basic"]);

    StarChartWidget::Inputs inputs;
    inputs.chart = displayed;
    // Set only when it differs from the displayed chart, which is the case when the merged one is
    // on show.
    inputs.natalChart = natal == displayed ? nullptr : natal;
    inputs.liunianBasic = liunianBasic;
    inputs.liunianChart = merged;
    // A lingfan chart is drawn in natal mode even while liunian mode is on.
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

    // Updating in place keeps the widget and the connection made below, so that connection is made
    // once per widget.
    if (auto *chart = qobject_cast<StarChartWidget *>(m_viewer->content())) {
        chart->setInputs(std::move(inputs));
        return;
    }
    auto *chart = new StarChartWidget(std::move(inputs));
    // The callback holds a bare pointer to the chart, so the viewer must not call it after that
    // widget is gone.
    m_viewer->setContent(chart, [chart](const QTransform &transform) {
        chart->setViewTransform(transform);
    });
    connect(chart, &StarChartWidget::keyTargetMoved, m_viewer, &ChartViewer::ensureVisible);
}
