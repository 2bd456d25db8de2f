/*
 * Turns JSON maps of star names into tables with one column per body and lays them out as grids of
 * labels. Each table goes through tableOf, which inverts two name-to-body maps into single-name
 * rows, reads a third map of lists, and strips from the lists what the first two rows already
 * show. The constructor reads the natal and the optional flow-year table before it creates any
 * label, then hands each to _buildTable. The reading functions are static and touch no widget, so
 * they work without a panel.
 */
#include "panels/panel_huayao.h"

#include "chart/chart_reader.h"
#include "chart/chart_result.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/error_view.h"
#include "ui/fit_label.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

using PanelParts::css;
using PanelParts::textLabel;

namespace {

constexpr int cellHeight = 26;

// A function-local static, so the reference returned stays valid after the call and a null chart
// can be read like an empty one.
const Json &emptyMap()
{
    static const Json value = Json::object();
    return value;
}

QString keyText(const std::string &key)
{
    return JsonText::toQString(key);
}

} // namespace

// The longest list sets the row count for the whole table: lists of 1, 3 and 2 names give 3 rows,
// and _buildTable pads the shorter columns with blank cells.
int PanelHuayao::Table::otherRows() const
{
    qsizetype rows = 0;
    for (const QStringList &names : others)
        rows = std::max(rows, names.size());
    return int(rows);
}

const QStringList &PanelHuayao::bodies()
{
    return PlanetNames::shortNames();
}

QString PanelHuayao::bodyOf(const QString &name)
{
    // The shared name table, so that 太阴 lands under 月 here as it does in the star chart.
    const QString body = PlanetNames::toShort(name);
    // Callers test the result with isEmpty to drop a body that has no column, so an unknown name
    // must not come back as it was given.
    return bodies().contains(body) ? body : QString();
}

PanelHuayao::BodyNames PanelHuayao::_huayaoRevert(const Json &map)
{
    BodyNames result;
    if (!map.is_object())
        return result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString body = bodyOf(ChartReader::asText(it.value()));
        // The map's value becomes the key here: an entry X -> 太阴 is stored as 月 -> X.
        // QHash::insert replaces an existing entry.
        if (!body.isEmpty())
            result.insert(body, keyText(it.key()));
    }
    return result;
}

PanelHuayao::BodyLists PanelHuayao::_extractCombined(const Json &map)
{
    BodyLists result;
    if (!map.is_object())
        return result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString body = bodyOf(keyText(it.key()));
        if (body.isEmpty())
            continue;
        const Json &value = it.value();
        if (value.is_array()) {
            QStringList names;
            for (const Json &item : value)
                names.append(JsonText::textOf(item));
            // An empty array is stored as an empty list, which tableOf removes later. A value that
            // is neither an array nor a non-empty string adds no entry.
            result.insert(body, names);
        } else if (value.is_string() && !value.get_ref<const std::string &>().empty()) {
            result.insert(body, QStringList{JsonText::textOf(value)});
        }
    }
    return result;
}

PanelHuayao::Table PanelHuayao::tableOf(const Json &guolao, const Json &qiongshu, const Json &combined)
{
    Table table;
    table.guolao = _huayaoRevert(guolao);
    table.qiongshu = _huayaoRevert(qiongshu);
    table.others = _extractCombined(combined);

    // One set for both rows and all columns: a name in the first row under 日 is also taken out of
    // the list under 月, so that [A, B] becomes [B] when A is shown.
    QSet<QString> shown;
    for (const QString &name : std::as_const(table.guolao))
        shown.insert(name);
    for (const QString &name : std::as_const(table.qiongshu))
        shown.insert(name);

    // Walks the fixed body list, not the hash, and looks each body up afresh, so erasing an entry
    // cannot upset the iteration.
    for (const QString &body : bodies()) {
        const auto found = table.others.find(body);
        if (found == table.others.end())
            continue;
        found->removeIf([&shown](const QString &name) { return shown.contains(name); });
        // Table::isEmpty counts entries, not names. A leftover empty list would make liunianTable
        // report a table with nothing in it.
        if (found->isEmpty())
            table.others.erase(found);
    }
    return table;
}

PanelHuayao::Table PanelHuayao::natalTable(const Json &chart)
{
    using namespace ChartReader;
    const Json &shensha = strictMap(chart, {"shensha", Alt::shensha});
    return tableOf(strictMap(shensha, "shiyi_huayao"), strictMap(shensha, "qiongshu_huayao"),
                   strictMap(shensha, "huayao"));
}

std::optional<PanelHuayao::Table> PanelHuayao::liunianTable(const Json *liunianChart)
{
    using ChartReader::strictMap;
    if (!liunianChart)
        return std::nullopt;
    Table table = tableOf(strictMap(*liunianChart, "liunian_huayao"),
                          strictMap(*liunianChart, "liunian_qiongshu_huayao"),
                          strictMap(*liunianChart, "liunian_combined_huayao"));
    // Tested after the duplicates are gone; the constructor then leaves out the flow-year heading
    // together with its grid.
    if (table.isEmpty())
        return std::nullopt;
    return table;
}

PanelHuayao::PanelHuayao(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelHuayao"));

    // Read everything before building anything: a malformed map fails the panel as a whole.
    const Table natal = natalTable(chart ? *chart : emptyMap());
    const std::optional<Table> liunian = liunianTable(liunianChart.get());

    const StarChartColors &colors = AppTheme::currentChartColors();

    auto *column = PanelParts::scrollingColumn(this, 8, QStringLiteral("化曜"));

    column->addWidget(textLabel(QStringLiteral("化曜"), colors.textPrimary, 18, QFont::Bold));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("本命化曜"), colors.textSecondary, 14, QFont::DemiBold));
    column->addWidget(_buildTable(natal));
    if (liunian) {
        column->addSpacing(12);
        column->addWidget(textLabel(QStringLiteral("流年化曜"), colors.textSecondary, 14, QFont::DemiBold));
        column->addWidget(_buildTable(*liunian));
    }
    // Takes up the spare height, so the tables stay at the top of the page.
    column->addStretch(1);
}

QWidget *PanelHuayao::create(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                             QWidget *parent)
{
    // The panel is created without a parent; the parent goes to buildOrErrorView, which returns
    // either the panel or the error view.
    return buildOrErrorView([&]() -> QWidget * { return new PanelHuayao(chart, liunianChart); }, parent);
}

// Makes one parentless label; adding it to the grid gives it an owner. The height is fixed, so
// rows line up even where the text is empty.
FitLabel *PanelHuayao::_cell(const QString &text, const QColor &colour, int fontSize)
{
    auto *cell = new FitLabel(text);
    QFont font = cell->font();
    font.setPixelSize(fontSize);
    cell->setFont(font);
    cell->setColor(colour);
    cell->setAlignment(Qt::AlignCenter);
    cell->setFixedHeight(cellHeight);
    // Equal columns: the grid shares the width by stretch alone, whatever each text needs.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return cell;
}

// Grid row 0 holds the body names, rows 1 and 2 the banded single names, and the lists start at
// row 3. Colours are read once here and do not follow a later theme change.
QWidget *PanelHuayao::_buildTable(const Table &table)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    QColor guolaoBand = palette().color(QPalette::Highlight);
    // Alpha runs to 255, so the two bands are about 8% and 4% of the highlight colour, the first
    // row being the stronger.
    guolaoBand.setAlpha(20);
    QColor qiongshuBand = palette().color(QPalette::Highlight);
    qiongshuBand.setAlpha(10);
    // The lesser rows stand back in the hint colour, which still reads as text; fainter, it did not.
    const QColor otherText = palette().color(QPalette::PlaceholderText);

    auto *widget = new QWidget;
    widget->setObjectName(QStringLiteral("HuayaoTable"));
    auto *grid = new QGridLayout(widget);
    // The eleven columns share the width less a small margin at the right.
    grid->setContentsMargins(0, 0, 4, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    const QStringList &columns = bodies();
    const int otherRows = table.otherRows();
    for (int col = 0; col < columns.size(); ++col) {
        const QString &body = columns.at(col);
        // Equal stretch with no minimum width works together with the Ignored size policy in
        // _cell; a minimum would let one column push the others narrower.
        grid->setColumnStretch(col, 1);
        grid->setColumnMinimumWidth(col, 0);

        FitLabel *head = _cell(body, colors.textSecondary);
        QFont font = head->font();
        font.setWeight(QFont::Medium);
        head->setFont(font);
        grid->addWidget(head, 0, col);

        // A body without an entry yields an empty string and still gets a cell, so the coloured
        // band runs unbroken across the columns.
        FitLabel *guolao = _cell(table.guolao.value(body), colors.textPrimary);
        guolao->setBackground(guolaoBand);
        grid->addWidget(guolao, 1, col);

        FitLabel *qiongshu = _cell(table.qiongshu.value(body), colors.textPrimary);
        qiongshu->setBackground(qiongshuBand);
        grid->addWidget(qiongshu, 2, col);

        const QStringList others = table.others.value(body);
        // With three list rows and a single name in this column, grid row 3 gets the name and rows
        // 4 and 5 get blank cells.
        for (int row = 0; row < otherRows; ++row)
            grid->addWidget(_cell(row < others.size() ? others.at(row) : QString(), otherText, 12), 3 + row, col);
    }
    return widget;
}
