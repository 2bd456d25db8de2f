/*
 * Builds the summary tab's content as a flat list of SummaryItem values whose order is the display
 * order. buildSummaryReport lets natalPart append its sections first, and liunianPart follows when
 * a flow-year map is given. Both parts look values up through ChartReader, have them worded by the
 * formatters of report_format.h, and wrap them with the small builders below, which set one kind
 * and the fields that go with it. The parts share nothing but the item list they append to, so
 * moving a statement that appends moves a card.
 */
#include "panels/report_cards.h"

#include "chart/chart_reader.h"
#include "panels/report_format.h"

namespace VudezidReport {
namespace {

using Kind = SummaryItem::Kind;
using Rows = QList<ReportRow>;

QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

// A null value is spelled out as 无, which keeps its row alive in _kvCard. A value that is present
// but has an empty text stays empty, and its row is dropped there.
QString textOrNone(const Json &map, std::string_view key)
{
    const Json &value = ChartReader::member(map, key);
    return value.is_null() ? QStringLiteral("无") : JsonText::textOf(value);
}

// Shared by the flow-year limit text and the 小限 rows, so both find the age under the same two
// keys.
QString ageText(const Json &map)
{
    return JsonText::textOf(ChartReader::member(map, {"age_xu", "age_zhou"}));
}

// Only kind and title are set. SummaryItem's operator== compares all fields, so the lists must
// stay at their empty defaults for two equal headings to compare equal.
SummaryItem _sectionTitle(const QString &title)
{
    SummaryItem item;
    item.kind = Kind::sectionTitle;
    item.title = title;
    return item;
}

SummaryItem _subTitle(const QString &title)
{
    SummaryItem item;
    item.kind = Kind::subTitle;
    item.title = title;
    return item;
}

// The filter looks at the value alone, so a caller removes a row by passing an empty text for it.
// A value put together with fixed words is never empty: with no age at hand the 年龄 row still holds
// 岁 and stays.
SummaryItem _kvCard(const Rows &rows)
{
    SummaryItem item;
    item.kind = Kind::kvCard;
    for (const ReportRow &row : rows) {
        if (!row.value.isEmpty())
            item.rows.append(row);
    }
    return item;
}

// Here the label decides, not the value: a row with a label and an empty value is kept, while one
// with an empty label goes. _kvCard would do the opposite with both.
SummaryItem _chipRows(const Rows &rows)
{
    SummaryItem item;
    item.kind = Kind::chipRows;
    for (const ReportRow &row : rows) {
        if (!row.label.isEmpty())
            item.rows.append(row);
    }
    return item;
}

SummaryItem _limingBlock(const Json &liming)
{
    const auto t = [&liming](std::string_view key) { return textAt(liming, key); };
    const auto deg = [&liming](std::string_view key) {
        return _deg2(ChartReader::member(liming, key));
    };
    SummaryItem item;
    item.kind = Kind::limingBlock;
    // The first two lines give position and ruler together, and the last two repeat the rulers
    // alone. ming_zhu, ming_gong_zhu, shen_zhu and shen_gong_zhu are therefore each read twice,
    // and a renamed key has to change in both places.
    item.lines = {
        QStringLiteral("命度:") + t("ming_xiu") + t("ming_zhu") + deg("ming_xiu_du")
            + QStringLiteral("度  ") + t("ming_gong") + t("ming_gong_zhu") + QStringLiteral("宫")
            + deg("ming_du") + QStringLiteral("度"),
        QStringLiteral("身度:") + t("shen_xiu") + t("shen_zhu") + deg("shen_xiu_du")
            + QStringLiteral("度  ") + t("shen_gong") + t("shen_gong_zhu") + QStringLiteral("宫")
            + deg("shen_du") + QStringLiteral("度"),
        QStringLiteral("命度主：") + t("ming_zhu") + QStringLiteral(" 命宫主：") + t("ming_gong_zhu"),
        QStringLiteral("身度主：") + t("shen_zhu") + QStringLiteral(" 身宫主：") + t("shen_gong_zhu"),
    };
    return item;
}

// Used for the natal and the flow-year planets alike, which carry the same keys. Degrees pass
// through _toDouble, so a number sent as text is formatted too, and a null or unreadable one shows
// as 0.00°. For example, lon 123.456 gives 123.46°.
SummaryItem _planetTable(const Json &planets)
{
    const auto degrees = [](const Json &planet, std::string_view key) {
        return fixedDecimals(_toDouble(ChartReader::member(planet, key)), 2) + QStringLiteral("°");
    };
    SummaryItem item;
    item.kind = Kind::planetTable;
    for (const Json &planet : ChartReader::asList(planets)) {
        // An entry that is no map has no fields to read, so it is left out instead of giving a row
        // of zeros.
        if (!planet.is_object())
            continue;
        item.planets.append(PlanetRow{
            .name = textAt(planet, "name"),
            .lon = degrees(planet, "lon"),
            .gong = textAt(planet, "gong") + QStringLiteral("宫 ") + degrees(planet, "gong_du"),
            .xiu = textAt(planet, "xiu") + QStringLiteral("宿 ") + degrees(planet, "xiu_du"),
            .status = _joinOrNone(ChartReader::member(planet, "status")),
        });
    }
    return item;
}

// Takes palaces that are already worked out, so the natal and the derived flow-year ones get the
// same wording. An empty stage becomes 无 here, because Palace leaves it empty when none was found.
// Stars are a Json list and shensha a QStringList, so the two calls of _joinOrNone pick different
// overloads.
SummaryItem _palaceGrid(const QList<Palace> &palaces)
{
    SummaryItem item;
    item.kind = Kind::palaceGrid;
    for (const Palace &palace : palaces) {
        item.palaces.append(PalaceCell{
            .title = QString::number(palace.index) + QStringLiteral(". ") + palace.name
                     + QStringLiteral("（") + palace.zhi + QStringLiteral("宫）"),
            .ruler = QStringLiteral("宫主 ") + palace.gongZhu,
            .stars = QStringLiteral("宫内星：") + _joinOrNone(palace.stars),
            .stage = QStringLiteral("十二长生：")
                     + (palace.stage.isEmpty() ? QStringLiteral("无") : palace.stage),
            .shensha = QStringLiteral("神煞：") + _joinOrNone(palace.shensha),
        });
    }
    return item;
}

// The key becomes the label and its value the text. The value may be a list or a single name, as
// _joinOrNone takes both and gives 无 for an empty one.
Rows _huayaoPairs(const Json &huayao)
{
    Rows rows;
    for (const auto &[body, names] : ChartReader::asMap(huayao).items())
        rows.append({JsonText::toQString(body), _joinOrNone(names)});
    return rows;
}

// Lists are joined by _joinOrNone, while any other value goes straight to textOf. Passing
// everything to _joinOrNone would turn a null, a map or an empty text into 无.
Rows _relationPairs(const Json &relations)
{
    Rows rows;
    for (const auto &[name, value] : ChartReader::asMap(relations).items()) {
        rows.append({JsonText::toQString(name),
                     value.is_array() ? _joinOrNone(value) : JsonText::textOf(value)});
    }
    return rows;
}

// The null test is needed because _enNanYongLines returns four lines whatever it finds. Without
// it, a chart lacking this block would get four chips holding only the separator instead of an
// empty card.
Rows _enNanPairs(const Json &member)
{
    if (member.is_null())
        return {};
    Rows rows;
    for (const auto &[label, value] : _enNanYongLines(member))
        rows.append({label, value});
    return rows;
}

// Appends eight numbered sections, each a heading followed by its cards. Headings are added
// unconditionally, so the numbering has no gaps when a block of the chart is empty; the card below
// is then just short or empty. birth is used only in the first section, for the birth time, the
// coordinates and the time zone.
void natalPart(QList<SummaryItem> &items, const Json &chart, const Json &birth)
{
    const Json &basic = ChartReader::map(chart, "basic");
    const Json &bazi = ChartReader::map(chart, "bazi");
    const Json &shensha = ChartReader::map(chart, "shensha");
    const Json &shouzhao = ChartReader::map(chart, "shouzhao");
    const Json &tongluo = ChartReader::map(chart, "tongluo");
    const Json &tongjing = ChartReader::map(chart, "tongjing");
    const Json &enNanYong = ChartReader::map(chart, "en_nan_yong");

    items << _sectionTitle(QStringLiteral("一、基本信息"));
    // The time zone of birth wins over the chart's own whenever birth has a tz entry. The pillar
    // rows rely on _pillar giving an empty text for a null pillar: a chart without shi simply has
    // no 时柱 row.
    items << _kvCard({
        {QStringLiteral("出生公历"), _birthSolar(basic, birth)},
        {QStringLiteral("出生农历"), _lunar(basic)},
        {QStringLiteral("真太阳时"), textAt(basic, "true_solar_time")},
        {QStringLiteral("出生地点"), _birthLocation(basic, birth)},
        {QStringLiteral("时区"),
         _fmtTz(ChartReader::has(birth, "tz") ? ChartReader::member(birth, "tz")
                                              : ChartReader::member(basic, "timezone"))},
        {QStringLiteral("排盘制式"), _fmtChartType(ChartReader::member(basic, "chart_type"))},
        {QStringLiteral("宿度算法"), _fmtXiuMethod(ChartReader::member(basic, "xiu_method"))},
        {QStringLiteral("年柱"), _pillar(bazi, "nian")},
        {QStringLiteral("月柱"), _pillar(bazi, "yue")},
        {QStringLiteral("日柱"), _pillar(bazi, "ri")},
        {QStringLiteral("时柱"), _pillar(bazi, "shi")},
        {QStringLiteral("昼夜"), textAt(ChartReader::map(chart, "bottom_right"), "day_night")},
    });

    items << _sectionTitle(QStringLiteral("二、立命信息"));
    items << _limingBlock(ChartReader::map(chart, "liming"));

    items << _sectionTitle(QStringLiteral("三、本命十一曜星体位置"));
    items << _planetTable(ChartReader::member(chart, "planets"));

    items << _sectionTitle(QStringLiteral("四、本命十二宫"));
    items << _palaceGrid(_natalPalaces(chart));

    items << _sectionTitle(QStringLiteral("五、本命化曜"));
    items << _chipRows(_huayaoPairs(ChartReader::member(shensha, "huayao")));

    items << _sectionTitle(QStringLiteral("六、本命守照关系"));
    // Both rows survive a null value, as textOrNone turns it into 无. The relations follow in a
    // chip item of their own, with no subtitle between.
    items << _kvCard({{QStringLiteral("命度守照"), textOrNone(shouzhao, "mingdu")},
                      {QStringLiteral("身度守照"), textOrNone(shouzhao, "shendu")}});
    items << _chipRows(_relationPairs(ChartReader::member(shouzhao, "relations")));

    items << _sectionTitle(QStringLiteral("七、本命同络、同经关系"));
    // Unlike the 守照 rows above, these values may be lists, hence _joinOrNone in place of
    // textOrNone.
    items << _kvCard(
        {{QStringLiteral("命度同络"), _joinOrNone(ChartReader::member(tongluo, "mingdu"))},
         {QStringLiteral("身度同络"), _joinOrNone(ChartReader::member(tongluo, "shendu"))}});
    items << _subTitle(QStringLiteral("同络关系"));
    items << _chipRows(_relationPairs(ChartReader::member(tongluo, "relations")));
    items << _subTitle(QStringLiteral("同经关系"));
    items << _chipRows(_relationPairs(ChartReader::member(tongjing, "relations")));

    items << _sectionTitle(QStringLiteral("八、恩难仇用"));
    items << _subTitle(QStringLiteral("命宫恩难用"));
    items << _chipRows(_enNanPairs(ChartReader::member(enNanYong, "ming_gong_en_nan_yong")));
    items << _subTitle(QStringLiteral("命度恩难用"));
    items << _chipRows(_enNanPairs(ChartReader::member(enNanYong, "ming_du_en_nan_yong")));
}

// Needs both maps. The flow-year blocks come from liunian under keys starting with liunian_, while
// the palaces are derived from the two together and the last two sections, 洞微大限 and 小限, are read
// from chart alone. Reading those from liunian would look for them in the wrong map.
void liunianPart(QList<SummaryItem> &items, const Json &chart, const Json &liunian)
{
    const Json &basic = ChartReader::map(liunian, "liunian_basic");
    const Json &bazi = ChartReader::map(liunian, "liunian_bazi");
    const Json &shouzhao = ChartReader::map(liunian, "liunian_shouzhao");
    const Json &tongluo = ChartReader::map(liunian, "liunian_tongluo");
    const Json &tongjing = ChartReader::map(liunian, "liunian_tongjing");
    const Json &xiaoxian = ChartReader::map(liunian, "liunian_xiaoxian");

    const QString limitText = textAt(xiaoxian, "gong") + QStringLiteral("宫（")
                              + textAt(xiaoxian, "renshi") + QStringLiteral("）　虚岁：")
                              + ageText(xiaoxian) + QStringLiteral("　已过生日：")
                              + (ChartReader::isTrue(xiaoxian, "birthday_passed")
                                     ? QStringLiteral("是")
                                     : QStringLiteral("否"));

    // The year is cut from the front of solar_date, so that text has to start with a four-digit
    // year: 2030-05-01 gives 2030年.
    items << _sectionTitle(QStringLiteral("流年盘：") + _slice4(textAt(basic, "solar_date"))
                           + QStringLiteral("年（") + textAt(basic, "tai_sui") + QStringLiteral("年）"));

    const Json &nian = ChartReader::member(bazi, "nian");
    items << _sectionTitle(QStringLiteral("一、流年基本信息"));
    // The 流年四柱 row shows the full year pillar but only the branch of the month, which is stored
    // directly in the bazi map and not inside a pillar.
    items << _kvCard({
        {QStringLiteral("流年"), textAt(basic, "solar_date")},
        {QStringLiteral("太岁"), textAt(basic, "tai_sui")},
        {QStringLiteral("流年农历"), textAt(basic, "lunar_display")},
        {QStringLiteral("流年四柱"), QStringLiteral("年柱 ") + textAt(nian, "gan") + textAt(nian, "zhi")
                                     + QStringLiteral("（") + textAt(nian, "nayin")
                                     + QStringLiteral("）　月支：") + textAt(bazi, "yue_zhi")},
        {QStringLiteral("流年小限"), limitText},
    });

    items << _sectionTitle(QStringLiteral("二、流年十一曜星体位置"));
    items << _planetTable(ChartReader::member(liunian, "liunian_planets"));
    items << _chipRows({{QStringLiteral("流年小限"), limitText}});

    // Month 3 with gong 寅 gives the label 3月 and a value starting 寅宫. The label always ends in 月,
    // so _chipRows never drops one of these rows.
    Rows months;
    for (const Json &month : ChartReader::list(liunian, "liunian_yuexian")) {
        if (!month.is_object())
            continue;
        months.append({textAt(month, "month") + QStringLiteral("月"),
                       textAt(month, "gong") + QStringLiteral("宫（") + textAt(month, "renshi")
                           + QStringLiteral("）")});
    }
    items << _sectionTitle(QStringLiteral("流年月限"));
    items << _chipRows(months);

    items << _sectionTitle(QStringLiteral("三、流年十二宫"));
    // The natal palaces supply number, name, branch and ruler; the flow year supplies stars, stage
    // and 神煞. The function takes a pointer because it also accepts having no flow year.
    items << _palaceGrid(_derivedLiunianPalaces(chart, &liunian));

    items << _sectionTitle(QStringLiteral("四、流年化曜"));
    items << _chipRows(_huayaoPairs(ChartReader::member(liunian, "liunian_combined_huayao")));

    items << _sectionTitle(QStringLiteral("五、流年守照关系"));
    items << _kvCard({{QStringLiteral("命度流年守照"), textOrNone(shouzhao, "mingdu")},
                      {QStringLiteral("身度流年守照"), textOrNone(shouzhao, "shendu")}});
    items << _chipRows(_relationPairs(ChartReader::member(shouzhao, "relations")));

    items << _sectionTitle(QStringLiteral("六、流年同络、同经关系"));
    items << _kvCard(
        {{QStringLiteral("命度同络"), _joinOrNone(ChartReader::member(tongluo, "mingdu"))},
         {QStringLiteral("身度同络"), _joinOrNone(ChartReader::member(tongluo, "shendu"))}});
    items << _subTitle(QStringLiteral("流年同络关系"));
    items << _chipRows(_relationPairs(ChartReader::member(tongluo, "relations")));
    items << _subTitle(QStringLiteral("流年同经关系"));
    items << _chipRows(_relationPairs(ChartReader::member(tongjing, "relations")));

    // The natal block: the merged map's dongwei is the flow year's view of the same periods.
    const Json &dongwei = ChartReader::map(chart, "dongwei");
    items << _sectionTitle(QStringLiteral("七、洞微大限"));
    // The heading is already in the list, so an empty dongwei leaves 七 standing with no card below
    // it.
    if (!dongwei.empty()) {
        const Json &current = ChartReader::map(dongwei, "current");
        const Json &chandu = ChartReader::map(current, "chandu");
        // Only the 躔度 row can vanish: it is given an empty text when chandu is empty, and _kvCard
        // drops it. The other four contain fixed words and stay. Palace degrees have two decimals
        // and mansion degrees three, so 12.3456 shows as 12.35 or 12.346. In 当前大限 the renshi
        // stands before the brackets and gong inside them, the reverse of limitText.
        items << _kvCard({
            {QStringLiteral("出限年龄"), textAt(dongwei, "chuxian_age") + QStringLiteral("岁（")
                                             + textAt(dongwei, "chuxian_year") + QStringLiteral("年）")},
            {QStringLiteral("当前大限"),
             textAt(current, "renshi") + QStringLiteral("宫（") + textAt(current, "gong")
                 + QStringLiteral("宫）  度数：") + _fmtDeg(ChartReader::member(current, "gong_degree"))
                 + QStringLiteral("度")},
            {QStringLiteral("宿位"), textAt(current, "xiu") + QStringLiteral(" ")
                                         + _fmtDeg3(ChartReader::member(current, "xiu_degree"))
                                         + QStringLiteral("度  度主：") + textAt(current, "duzhu")},
            {QStringLiteral("年龄"), textAt(current, "age") + QStringLiteral("岁")},
            {QStringLiteral("躔度"),
             chandu.empty() ? QString()
                            : QStringLiteral("躔度星：") + textAt(chandu, "xingxing")
                                  + QStringLiteral("　同宿星：")
                                  + _joinOrNone(ChartReader::member(chandu, "stars"))},
        });
    }

    Rows periods;
    for (const Json &item : ChartReader::list(chart, "xiaoxian")) {
        if (!item.is_object())
            continue;
        QString label = textAt(item, "liunian") + QStringLiteral("年");
        // The month is part of the label only when the entry has one: 2030年5月（35岁） with it,
        // 2030年（35岁） without. Testing first avoids a bare 月 after the year.
        if (ChartReader::has(item, "jiaotuo_month"))
            label += textAt(item, "jiaotuo_month") + QStringLiteral("月");
        label += QStringLiteral("（") + ageText(item) + QStringLiteral("岁）");
        periods.append({label, textAt(item, "gong") + QStringLiteral("宫（") + textAt(item, "renshi")
                                   + QStringLiteral("）　") + textAt(item, "liunian_ganzhi")});
    }
    items << _sectionTitle(QStringLiteral("八、小限"));
    items << _chipRows(periods);
}

} // namespace

// Copies texts out of the maps into the items, apart from which nothing is kept, so the caller may
// change or free the maps afterwards.
QList<SummaryItem> buildSummaryReport(const Json &chart, const Json *liunian, const Json &birth)
{
    QList<SummaryItem> items;
    natalPart(items, chart, birth);
    if (liunian)
        liunianPart(items, chart, *liunian);
    return items;
}

} // namespace VudezidReport
