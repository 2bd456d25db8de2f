/*
 * Draws the detailed bazi block as one or two grid tables followed by horizontally scrolling
 * timelines. JSON is first read into Pillar values, whose branches are matched against the shensha
 * maps; small cell builders then make the widgets, and _labeledRow places them in the grid. The
 * tables are built one after the other because they share m_rows, the next free grid row, which
 * each builder resets before its header. Everything is read during construction, so a malformed
 * block throws there, and create() puts an error view in its place.
 */
#include "panels/panel_sizhu_cards.h"

#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/error_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <array>
#include <utility>

using PanelParts::css;

namespace {

// Pixel heights of one timeline line, shared by the label column and the entry columns so
// that the labels stay level with what they label.
constexpr int headerLineHeight = 22;
// The three heights are also summed up in _timelineTable to size the scroll area, so a line added
// to the timeline has to be added to that sum.
constexpr int ganzhiLineHeight = 28;
constexpr int plainLineHeight = 20;
// Entries keep this width however many there are; a long list overflows into scrolling instead of
// squeezing its columns.
constexpr int timelineColumnWidth = 64;
// Used by the tables as well as the timelines, so their label columns are equally wide.
constexpr int labelColumnWidth = 40;

// The position in this array is the column index: the header texts follow the same order, and "ri"
// at index 2 is the column that gets highlighted.
constexpr std::array<const char *, 4> pillarKeys{"nian", "yue", "ri", "shi"};

// The literals contain Chinese characters, so they are decoded as UTF-8 and not as Latin-1.
QString qs(const char *text)
{
    return QString::fromUtf8(text);
}

QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

QColor withOpacity(QColor colour, float opacity)
{
    // Multiplies the alpha of the by-value copy, so a colour that is already translucent gets
    // fainter still and the theme's colour is not touched.
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

// The cards centre every text in its cell.
QLabel *textLabel(const QString &text, const QColor &colour, int pixelSize, int weight = QFont::Normal)
{
    QLabel *label = PanelParts::textLabel(text, colour, pixelSize, weight);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame *rule(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("Rule"));
    // Only the thickness is fixed; the length is left to the layout or to the grid span that holds
    // the line.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("QFrame#Rule { background-color: %1; border: none; }")
                            .arg(css(withOpacity(AppTheme::currentChartColors().lineColor, 0.25f))));
    return line;
}

// A cell of stacked lines, centred in its column; the columns share the width by stretch.
QWidget *stack(const QList<QWidget *> &lines)
{
    auto *cell = new QWidget;
    // Without the ignored width a column with longer texts would claim more than its share, since
    // stretch divides only what the size hints leave over.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->setSpacing(1);
    // Lines keep together in the middle when a neighbouring cell makes the row taller.
    layout->addStretch(1);
    // An empty list is fine: the cell then holds nothing but stretch and still fills its place in
    // the row.
    for (QWidget *line : lines)
        layout->addWidget(line, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return cell;
}

QString lastCharacter(const QString &text)
{
    // For 海中金 this gives 金, which is directly usable as the element for a colour lookup. An empty
    // text gives an empty one.
    return text.isEmpty() ? QString() : text.right(1);
}

} // namespace

// Flattens one pillar's map into display texts. The maps of 胎元, 命宫 and 身宫 pass through here too,
// also when some of them are empty.
BaziFullCards::Pillar BaziFullCards::Pillar::read(const Json &map)
{
    using namespace ChartReader;
    Pillar pillar;
    pillar.gan = textAt(map, "gan");
    pillar.zhi = textAt(map, "zhi");
    for (const Json &entry : strictList(map, "cang_gan")) {
        const Json &stem = expectMap(entry, QStringLiteral("cang_gan item"));
        // The order of the hidden stems is kept, because two table rows are later drawn from this
        // one list and have to correspond line by line.
        pillar.cangGan.append(HiddenStem{textAt(stem, "gan"), textAt(stem, "wuxing"),
                                         textAt(stem, "shishen"), isTrue(stem, "tou")});
    }
    pillar.nayin = textAt(map, "nayin");
    // The branches are joined without a separator: 戌 and 亥 become 戌亥.
    for (const Json &branch : strictList(map, "kongwang"))
        pillar.kongwang += JsonText::textOf(branch);
    pillar.changsheng = textAt(map, "changsheng");
    pillar.zizuo = textAt(map, "zizuo");
    return pillar;
}

// Looks up the element of a single stem or branch. One table serves both kinds because no
// character occurs in both sets.
QString BaziFullCards::elementOf(const QString &stemOrBranch)
{
    // Filled on the first call and kept. The strings group characters by element and are taken
    // apart one by one, so 辰戌丑未 yields four keys that all map to 土.
    static const QHash<QString, QString> elements = [] {
        QHash<QString, QString> table;
        const std::array<std::pair<const char *, const char *>, 5> stems{{
            {"甲乙", "木"}, {"丙丁", "火"}, {"戊己", "土"}, {"庚辛", "金"}, {"壬癸", "水"}}};
        const std::array<std::pair<const char *, const char *>, 5> branches{{
            {"寅卯", "木"}, {"巳午", "火"}, {"申酉", "金"}, {"亥子", "水"}, {"辰戌丑未", "土"}}};
        for (const auto &[characters, element] : stems)
            for (const QChar c : qs(characters))
                table.insert(QString(c), qs(element));
        for (const auto &[characters, element] : branches)
            for (const QChar c : qs(characters))
                table.insert(QString(c), qs(element));
        return table;
    }();
    // An empty, unknown or longer text has no key and gives an empty element, which the cell
    // builders pass on to the colour lookup as it is.
    return elements.value(stemOrBranch);
}

// Classes a name by exact match against two fixed lists. The lists have no name in common, so the
// order of the two tests does not matter.
QColor BaziFullCards::_shenshaColor(const QString &name)
{
    static const QStringList inauspicious = qs(
        "劫杀 灾杀 亡神 丧门 吊客 勾绞 破碎 的杀 血刃 三刑 六害 大耗 小耗 岁破 披麻 卷舌 绞杀 浮沉 天狗 "
        "病符 白虎 天雄 飞廉 羊刃").split(QLatin1Char(' '));
    static const QStringList auspicious =
        qs("天乙贵人 文昌 禄神 天德 月德 红鸾 天喜 将星").split(QLatin1Char(' '));
    if (inauspicious.contains(name))
        return QColor::fromRgba(0xFFE0574B);
    if (auspicious.contains(name))
        return QColor::fromRgba(0xFF4ECB71);
    // The invalid colour means "no verdict"; _shenshaCell tests for it and uses the ordinary text
    // colour.
    return {};
}

// Inverts the backend's maps, which go from a name to its branches, into one list of names per
// column. With the branches 子, 午, 子, 卯, an entry 文昌 naming 子 lands in columns 0 and 2.
QList<QStringList> BaziFullCards::_shenshaForZhiMap(const BaziFullResponse &full, const QStringList &branches)
{
    // Sized up front with empty lists, so the result has one entry per branch even where no name
    // matches.
    QList<QStringList> names(branches.size());
    // Names appear in a cell in the order of these groups, then in the order of the map within a
    // group.
    for (const Json *group : {&full.nianzhiShensha(), &full.riganShensha(), &full.rizhuShensha()}) {
        for (auto it = group->begin(); it != group->end(); ++it) {
            const QString name = JsonText::toQString(it.key());
            QStringList named;
            // A value may be a list of branches or a single one; both end up in the same list, so
            // the matching below needs only one form.
            if (it.value().is_array()) {
                for (const Json &branch : it.value())
                    named.append(JsonText::textOf(branch));
            } else {
                named.append(JsonText::textOf(it.value()));
            }
            // Columns are tested separately, so a branch that occurs twice gets the name in both.
            // The last condition keeps a name found in several groups from being repeated within
            // one column.
            for (qsizetype i = 0; i < branches.size(); ++i) {
                // A position without a branch names none; it must not collect the entries
                // whose branch is missing too.
                if (!branches.at(i).isEmpty() && named.contains(branches.at(i)) && !names[i].contains(name))
                    names[i].append(name);
            }
        }
    }
    return names;
}

BaziFullCards::BaziFullCards(std::shared_ptr<const Json> baziFull, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BaziFullCards"));
    // Needed only while the widgets are being built: the labels receive their texts, and nothing
    // refers back to the block after the constructor.
    const BaziFullResponse full{std::move(baziFull)};

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_buildMainTable(full));
    // The builder returns null when there is no detail to show; the column then gets no empty
    // table and no extra spacing.
    if (QWidget *second = _buildTaiYuanMingGongTable(full))
        column->addWidget(second);
    column->addWidget(_dayunLiunian(full));
}

QWidget *BaziFullCards::create(std::shared_ptr<const Json> baziFull, QWidget *parent)
{
    return buildOrErrorView([&]() -> QWidget * { return new BaziFullCards(baziFull); }, parent);
}

// ---- The two tables ----

void BaziFullCards::_headerRow(QGridLayout *grid, const QStringList &headings, const QStringList &captions)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    QList<QWidget *> cells;
    for (qsizetype i = 0; i < headings.size(); ++i) {
        QList<QWidget *> lines{textLabel(headings.at(i), colors.textPrimary, 14, QFont::Bold)};
        // Captions may be fewer than headings. The second table passes none, and its header cells
        // then consist of the heading alone.
        if (i < captions.size())
            lines.append(textLabel(captions.at(i), colors.textMuted, 10));
        cells.append(stack(lines));
    }
    // Going through the ordinary row method with an empty label keeps the headings over the right
    // columns and advances the row counter.
    _labeledRow(grid, QString(), cells);
}

void BaziFullCards::_labeledRow(QGridLayout *grid, const QString &label, const QList<QWidget *> &cells)
{
    // A rule goes above each row except the first and takes up a grid row of its own. After the
    // header in row 0, the next call puts its rule in row 1 and its cells in row 2. The span adds
    // 1 to the cell count for the label column.
    if (m_rows > 0)
        grid->addWidget(rule(Qt::Horizontal), m_rows++, 0, 1, int(cells.size()) + 1);
    QLabel *labelCell = textLabel(label, AppTheme::currentChartColors().textMuted, 11);
    labelCell->setFixedWidth(labelColumnWidth);
    grid->addWidget(labelCell, m_rows, 0);
    // Cells start at column 1, as column 0 belongs to the label. Adding them to the grid also
    // hands them to the table widget as children.
    for (qsizetype i = 0; i < cells.size(); ++i)
        grid->addWidget(cells.at(i), m_rows, int(i) + 1);
    ++m_rows;
}

void BaziFullCards::_pillarRows(QGridLayout *grid, const QList<Pillar> &pillars,
                                const QList<QStringList> &shensha, int highlightedColumn)
{
    // The data comes pillar by pillar but the grid is filled row by row, so each row collects its
    // cells in a list of its own before anything is placed.
    QList<QWidget *> gan, zhi, cangGan, zhishen, nayin, kongwang, changsheng, zizuo, shenshaCells;
    for (qsizetype i = 0; i < pillars.size(); ++i) {
        const Pillar &pillar = pillars.at(i);
        // The index counts pillars, not grid columns. A caller that wants no highlight passes -1,
        // which no index equals.
        gan.append(_ganCell(pillar.gan, i == highlightedColumn));
        zhi.append(_zhiCell(pillar.zhi));
        cangGan.append(_cangGanCell(pillar.cangGan));
        zhishen.append(_zhishenCell(pillar.cangGan));
        nayin.append(_nayinCell(pillar.nayin));
        kongwang.append(_kongwangCell(pillar.kongwang));
        changsheng.append(_plainCell(pillar.changsheng));
        zizuo.append(_plainCell(pillar.zizuo));
        // value() gives an empty list for an index out of range, where at() would assert, so a
        // missing entry leaves a blank cell.
        shenshaCells.append(_shenshaCell(shensha.value(i)));
    }
    // The order of these calls is the order on screen, because _labeledRow always appends at the
    // current end of the table.
    _labeledRow(grid, QStringLiteral("天干"), gan);
    _labeledRow(grid, QStringLiteral("地支"), zhi);
    _labeledRow(grid, QStringLiteral("藏干"), cangGan);
    _labeledRow(grid, QStringLiteral("支神"), zhishen);
    _labeledRow(grid, QStringLiteral("纳音"), nayin);
    _labeledRow(grid, QStringLiteral("空亡"), kongwang);
    _labeledRow(grid, QStringLiteral("地势"), changsheng);
    _labeledRow(grid, QStringLiteral("自坐"), zizuo);
    _labeledRow(grid, QStringLiteral("神煞"), shenshaCells);
}

QWidget *BaziFullCards::_buildMainTable(const BaziFullResponse &full)
{
    using ChartReader::strictMap;
    const Json &bazi = full.bazi();
    const Json &tianGan = full.tianGanShishen();

    QList<Pillar> pillars;
    QStringList branches;
    // Pillars and branches grow in step, which lets entry i of the shensha result be used for
    // column i.
    for (const char *key : pillarKeys) {
        pillars.append(Pillar::read(strictMap(bazi, key)));
        branches.append(pillars.last().zhi);
    }
    const QList<QStringList> shensha = _shenshaForZhiMap(full, branches);

    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("BaziMainTable"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Starts at 1 so that the label column keeps its fixed width and the pillars share the rest
    // equally.
    for (int col = 1; col <= int(pillarKeys.size()); ++col)
        grid->setColumnStretch(col, 1);
    // Must come before the header. A count left over from another table would start this one
    // further down and draw a rule above its headings.
    m_rows = 0;

    _headerRow(grid, {QStringLiteral("年柱"), QStringLiteral("月柱"), QStringLiteral("日柱"), QStringLiteral("时柱")},
               {QStringLiteral("祖上"), QStringLiteral("提纲"), QStringLiteral("日元·命主"), QStringLiteral("归宿")});

    QList<QWidget *> tenGods;
    for (const char *key : pillarKeys) {
        // The ten gods are relations to the day stem, so the day column has none to look up and
        // carries the 日主 label instead.
        if (qstrcmp(key, "ri") == 0) {
            tenGods.append(stack({_riZhuLabel()}));
        } else {
            const QString god = textAt(tianGan, key);
            tenGods.append(stack({textLabel(god, AppTheme::shishenColor(god), 12)}));
        }
    }
    _labeledRow(grid, QStringLiteral("干神"), tenGods);
    // 2 is the position of "ri" in pillarKeys, so the day stem gets the frame.
    _pillarRows(grid, pillars, shensha, 2);
    return table;
}

QWidget *BaziFullCards::_buildTaiYuanMingGongTable(const BaziFullResponse &full)
{
    const Json &taiyuan = full.taiyuanDetail();
    const Json &mingong = full.mingongDetail();
    const Json &shengong = full.shengongDetail();
    // The table disappears only when all three are empty. With one present all three columns are
    // drawn, and the empty ones stay blank under their headings.
    if (taiyuan.empty() && mingong.empty() && shengong.empty())
        return nullptr;

    QList<Pillar> details{Pillar::read(taiyuan), Pillar::read(mingong), Pillar::read(shengong)};
    // The matching runs again with these three branches, since the names depend on the branch and
    // not on the four main pillars.
    const QList<QStringList> shensha =
        _shenshaForZhiMap(full, {details.at(0).zhi, details.at(1).zhi, details.at(2).zhi});

    auto *table = new QWidget;
    table->setObjectName(QStringLiteral("TaiYuanMingGongTable"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int col = 1; col <= 3; ++col)
        grid->setColumnStretch(col, 1);
    m_rows = 0;
    _headerRow(grid, {QStringLiteral("胎元"), QStringLiteral("命宫"), QStringLiteral("身宫")}, {});
    // No column is framed here: the frame marks the day stem, which this table does not contain.
    _pillarRows(grid, details, shensha, -1);
    return table;
}

// ---- Cells ----

QWidget *BaziFullCards::_ganCell(const QString &gan, bool highlight)
{
    // The colour is derived from the character itself, because a pillar's map is not read for the
    // element of its main stem.
    const QColor colour = AppTheme::wuxingColor(elementOf(gan));
    QLabel *label = textLabel(gan, colour, 22, QFont::Bold);
    if (highlight) {
        // The name is what the selector below refers to; without it neither the frame nor the
        // colour would apply.
        label->setObjectName(QStringLiteral("DayStem"));
        // A style sheet draws the frame; it must then carry the text colour too.
        label->setStyleSheet(QStringLiteral("QLabel#DayStem { color: %1; border: 1px solid %2;"
                                            " border-radius: 6px; padding: 0px 6px; }")
                                 .arg(css(colour), css(withOpacity(AppTheme::currentChartColors().textMuted, 0.5f))));
    }
    return stack({label});
}

QWidget *BaziFullCards::_zhiCell(const QString &zhi)
{
    return stack({textLabel(zhi, AppTheme::wuxingColor(elementOf(zhi)), 22, QFont::Bold)});
}

QWidget *BaziFullCards::_cangGanCell(const QList<HiddenStem> &stems)
{
    QList<QWidget *> lines;
    // Shows a stem with its element, such as 甲·木. The element comes from the data here and also
    // picks the colour, so elementOf is not involved.
    for (const HiddenStem &stem : stems)
        lines.append(textLabel(stem.gan + QStringLiteral("·") + stem.wuxing, AppTheme::wuxingColor(stem.wuxing), 12));
    return stack(lines);
}

QWidget *BaziFullCards::_zhishenCell(const QList<HiddenStem> &stems)
{
    QList<QWidget *> lines;
    // Walks the same list in the same order as _cangGanCell, so the nth god belongs to the nth
    // hidden stem in the row above.
    for (const HiddenStem &stem : stems) {
        auto *line = new QWidget;
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        layout->addWidget(textLabel(stem.shishen, AppTheme::shishenColor(stem.shishen), 12));
        // The small mark is added only for stems flagged `tou`; other lines hold just the god and
        // are centred without a gap.
        if (stem.tou)
            layout->addWidget(textLabel(QStringLiteral("透"), AppTheme::currentChartColors().textMuted, 9));
        lines.append(line);
    }
    return stack(lines);
}

QWidget *BaziFullCards::_nayinCell(const QString &nayin)
{
    // Every nayin name ends in its element.
    return stack({textLabel(nayin, AppTheme::wuxingColor(lastCharacter(nayin)), 12)});
}

QWidget *BaziFullCards::_kongwangCell(const QString &kongwang)
{
    return stack({textLabel(kongwang, AppTheme::currentChartColors().textSecondary, 12)});
}

QWidget *BaziFullCards::_plainCell(const QString &text)
{
    return stack({textLabel(text, AppTheme::currentChartColors().textSecondary, 12)});
}

QWidget *BaziFullCards::_shenshaCell(const QStringList &names)
{
    QList<QWidget *> lines;
    for (const QString &name : names) {
        const QColor colour = _shenshaColor(name);
        // A name in neither list is still shown, in the secondary text colour, so new names from
        // the backend do not vanish.
        lines.append(textLabel(name, colour.isValid() ? colour : AppTheme::currentChartColors().textSecondary, 11));
    }
    return stack(lines);
}

QWidget *BaziFullCards::_riZhuLabel()
{
    return textLabel(QStringLiteral("日主"), AppTheme::currentChartColors().textPrimary, 12, QFont::Bold);
}

// ---- Timelines ----

QWidget *BaziFullCards::_dayunLiunian(const BaziFullResponse &full)
{
    const Json &dayun = full.dayun();
    const Json &liunian = full.liunian();
    // The hint replaces the timelines only when both lists are empty; with one of them present,
    // that one is shown alone.
    if (dayun.empty() && liunian.empty()) {
        QLabel *hint = textLabel(QStringLiteral("（无大运/流年数据，需提供性别）"),
                                 AppTheme::currentChartColors().textMuted, 11);
        // Undoes the centring that this file's textLabel applies, since the hint is a line of text
        // and not a table cell.
        hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return hint;
    }
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!dayun.empty())
        column->addWidget(_timelineTable(QStringLiteral("大运"), dayun, true));
    // The gap separates two timelines, so it is left out when there is only one.
    if (!dayun.empty() && !liunian.empty())
        column->addSpacing(16);
    if (!liunian.empty())
        column->addWidget(_timelineTable(QStringLiteral("流年"), liunian, false));
    return widget;
}

// Draws both kinds of timeline. The flag selects the header text, the object name and the name
// used in errors, while the line structure is common to both.
QWidget *BaziFullCards::_timelineTable(const QString &title, const Json &entries, bool luckPeriods)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    // Returns the label it was given, so that fixing the height can be nested inside the addWidget
    // calls.
    auto fixedLine = [](QLabel *label, int height) {
        label->setFixedHeight(height);
        return label;
    };

    auto *widget = new QWidget;
    widget->setObjectName(luckPeriods ? QStringLiteral("DayunTimeline") : QStringLiteral("LiunianTimeline"));
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QLabel *heading = textLabel(title, colors.textSecondary, 13, QFont::DemiBold);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(heading);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    column->addLayout(row);

    auto *labels = new QWidget;
    labels->setFixedWidth(labelColumnWidth);
    auto *labelColumn = new QVBoxLayout(labels);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    // Margins and spacing are zero here and in the entry cells. With the same sequence of fixed
    // heights on both sides, label and entry lines match to the pixel.
    labelColumn->setSpacing(0);
    labelColumn->addWidget(fixedLine(textLabel(luckPeriods ? QStringLiteral("起运") : QStringLiteral("年份"),
                                               colors.textMuted, 11), headerLineHeight));
    labelColumn->addWidget(rule(Qt::Horizontal));
    labelColumn->addWidget(fixedLine(textLabel(QStringLiteral("干支"), colors.textMuted, 11), ganzhiLineHeight));
    labelColumn->addWidget(fixedLine(textLabel(QStringLiteral("十神"), colors.textMuted, 11), plainLineHeight));
    labelColumn->addWidget(fixedLine(textLabel(QStringLiteral("纳音"), colors.textMuted, 11), plainLineHeight));
    // The scroll area beside it is taller by the height of its scroll bar. Aligned to the top, the
    // labels keep their own height and do not spread into that extra space.
    row->addWidget(labels, 0, Qt::AlignTop);

    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("TimelineStrip"));
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(0);
    for (const Json &item : entries) {
        const Json &entry = ChartReader::expectMap(item, luckPeriods ? QStringLiteral("dayun item")
                                                                     : QStringLiteral("liunian item"));
        // The age is printed as the data has it, 3岁, without the two-digit padding of
        // dayunAgeText.
        const QString header = luckPeriods ? textAt(entry, "start_age") + QStringLiteral("岁")
                                           : textAt(entry, "year");
        const QString shishen = textAt(entry, "shishen");
        const QString nayin = textAt(entry, "nayin");

        // Placed before an entry, so the first rule also divides the strip from the fixed label
        // column.
        stripRow->addWidget(rule(Qt::Vertical));
        auto *cell = new QWidget;
        cell->setObjectName(QStringLiteral("TimelineEntry"));
        cell->setFixedWidth(timelineColumnWidth);
        auto *lines = new QVBoxLayout(cell);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        lines->addWidget(fixedLine(textLabel(header, colors.textMuted, 11), headerLineHeight));
        lines->addWidget(rule(Qt::Horizontal));
        lines->addWidget(fixedLine(textLabel(textAt(entry, "ganzhi"), colors.textPrimary, 16, QFont::Bold),
                                   ganzhiLineHeight));
        // A god has a colour of its own, whereas the nayin below is coloured by the element in its
        // last character.
        lines->addWidget(fixedLine(textLabel(shishen, AppTheme::shishenColor(shishen), 11), plainLineHeight));
        lines->addWidget(fixedLine(textLabel(nayin, AppTheme::wuxingColor(lastCharacter(nayin)), 11),
                                   plainLineHeight));
        stripRow->addWidget(cell);
    }
    // When the viewport is wider than the entries, this takes the surplus and keeps them next to
    // the labels.
    stripRow->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("TimelineScroll"));
    scroll->setAccessibleName(title);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the strip grow to the viewport, while the fixed entry widths stop it from shrinking.
    // Ten entries need 10 × (64 + 1) = 650 pixels, and a narrower viewport scrolls.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    // Comes after the strip has its layout and entries, as Qt expects the layout to be in place by
    // then. The scroll area owns the strip from here on.
    scroll->setWidget(strip);
    // 22 + 1 + 28 + 2 × 20 = 91 pixels: header, rule, 干支, and the two plain lines for 十神 and 纳音.
    const int stripHeight = headerLineHeight + 1 + ganzhiLineHeight + 2 * plainLineHeight;
    // Room for the strip and, below it, for the scroll bar when the entries overflow.
    scroll->setFixedHeight(stripHeight + scroll->horizontalScrollBar()->sizeHint().height());
    row->addWidget(scroll, 1);
    return widget;
}
