/*
 * Checks the list of cards that buildSummaryReport makes from a chart, an optional flow-year map
 * and a birth map. A test usually finds a card through the heading in front of it, using
 * indexOfTitle and after, and then compares its rows, lines, planets or palaces with expected
 * values. The two full-chart tests read the fixture files and pin the long output, while the
 * others feed small inline JSON so that one rule stands alone. rowRules runs once per row of the
 * table filled by rowRules_data.
 */
#include "support/test_suite.h"

#include "panels/report_fixtures.h"
#include "panels/report_cards.h"

#include <QTest>

using namespace VudezidReport;
using ReportFixtures::json;
using Kind = SummaryItem::Kind;
using Rows = QList<ReportRow>;

namespace {

// A null flow-year pointer means there is no flow year, and the report stops after the natal
// sections. A pointer to an empty map is different: it still brings the flow-year headings, which
// several rows of rowRules_data rely on when they pass "{}".
QList<SummaryItem> build(const Json &chart, const Json *liunian = nullptr,
                         const Json &birth = Json::object())
{
    return buildSummaryReport(chart, liunian, birth);
}

// Only headings are compared, so a card that carries the same title as the text is passed over.
// The first match wins, and -1 means that no heading has this exact title.
qsizetype indexOfTitle(const QList<SummaryItem> &items, const QString &title)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if ((items[i].kind == Kind::sectionTitle || items[i].kind == Kind::subTitle)
            && items[i].title == title)
            return i;
    }
    return -1;
}

// The item right after a heading.
SummaryItem after(const QList<SummaryItem> &items, const QString &title, qsizetype offset = 1)
{
    const qsizetype at = indexOfTitle(items, title);
    // A missing heading or an offset past the end gives a default item, so the test goes on to a
    // failed comparison and does not read outside the list.
    if (at < 0 || at + offset >= items.size())
        return {};
    return items[at + offset];
}

// Keeps the list order, so comparing the result checks the order of the headings as well as their
// wording.
QStringList titles(const QList<SummaryItem> &items, Kind kind)
{
    QStringList result;
    for (const SummaryItem &item : items) {
        if (item.kind == kind)
            result << item.title;
    }
    return result;
}

// The marker text tells a dropped row apart from a row that is there with an empty value. If a
// label occurs twice, the first row counts.
QString valueOf(const SummaryItem &card, const QString &label)
{
    for (const ReportRow &row : card.rows) {
        if (row.label == label)
            return row.value;
    }
    return QStringLiteral("<no row>");
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself
// but fills the table for the slot of the same name without that ending.
class ReportCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullChartNatalPart()
    {
        const QList<SummaryItem> items =
            build(ReportFixtures::load("chart_natal.json"), nullptr, ReportFixtures::birth());

        QCOMPARE(titles(items, Kind::sectionTitle),
                 QStringList({"一、基本信息", "二、立命信息", "三、本命十一曜星体位置",
                              "四、本命十二宫", "五、本命化曜", "六、本命守照关系",
                              "七、本命同络、同经关系", "八、恩难仇用"}));
        // The list ends with the second en-nan card.
        QCOMPARE(items.at(items.size() - 2).title, "命度恩难用");
        QCOMPARE(items.last().kind, Kind::chipRows);

        // Item 0 is the heading of section one, so its card is item 1.
        const SummaryItem basic = items[1];
        QCOMPARE(basic.kind, Kind::kvCard);
        // Rows are compared as one list, so their order matters too. The coordinates come from the
        // birth map, 116.4 and 39.9042, and keep the decimals they were given.
        QCOMPARE(basic.rows,
                 Rows({{"出生公历", "1990-06-15 08:30 08:30"},
                       {"出生农历", "庚午年四月廿三 辰时"},
                       {"真太阳时", "08:15"},
                       {"出生地点", "北京市东城区（经度116.4°，纬度39.9042°）"},
                       {"时区", "东8区"},
                       {"排盘制式", "回归制（tropical）"},
                       {"宿度算法", "黄道回归今宿（huangdaohuigui）"},
                       {"年柱", "庚午（路旁土）"},
                       {"月柱", "壬午（杨柳木）"},
                       {"日柱", "辛亥（钗钏金）"},
                       {"时柱", "壬辰（长流水）"},
                       {"昼夜", "昼"}}));

        const SummaryItem liming = after(items, "二、立命信息");
        QCOMPARE(liming.kind, Kind::limingBlock);
        // The whole part of a degree is padded to two digits here, as in 02.40, while the planet
        // table below prints 3.40 without padding.
        QCOMPARE(liming.lines, QStringList({"命度:鬼木02.40度  午日宫08.37度",
                                            "身度:壁金06.78度  戌火宫12.50度",
                                            "命度主：木 命宫主：日", "身度主：金 身宫主：火"}));

        const SummaryItem planets = after(items, "三、本命十一曜星体位置");
        QCOMPARE(planets.kind, Kind::planetTable);
        QCOMPARE(planets.planets.size(), 11);
        // The two positions describe the same point: 183.40 is 180 plus 3.40 degrees inside the
        // palace.
        QCOMPARE(planets.planets[10], (PlanetRow{"紫炁", "183.40°", "辰宫 3.40°", "翼宿 14.07°", "伏、互垣"}));

        const SummaryItem palaces = after(items, "四、本命十二宫");
        QCOMPARE(palaces.kind, Kind::palaceGrid);
        QCOMPARE(palaces.palaces.size(), 12);
        QCOMPARE(palaces.palaces[0], (PalaceCell{"1. 命宫（午宫）", "宫主 日", "宫内星：计都",
                                                 "十二长生：沐浴", "神煞：将星、血刃"}));
        QCOMPARE(palaces.palaces[11].shensha, "神煞：无");

        // A body without any transformation, here 孛, keeps its row and shows 无.
        QCOMPARE(after(items, "五、本命化曜").rows,
                 Rows({{"木", "天福、天印"}, {"火", "天权"}, {"土", "天暗"}, {"日", "天禄"}, {"孛", "无"}}));
        QCOMPARE(after(items, "六、本命守照关系").rows, Rows({{"命度守照", "木"}, {"身度守照", "金"}}));
        // Section six has two cards under one heading. Offset 1 is the guarding of 命度 and 身度,
        // offset 2 the relations between the bodies.
        QCOMPARE(after(items, "六、本命守照关系", 2).rows,
                 Rows({{"日", "木、土"}, {"月", "金"}, {"木星", "日"}}));
        QCOMPARE(after(items, "同经关系").rows, Rows({{"日", "计"}, {"金", "月"}}));
        QCOMPARE(after(items, "命宫恩难用").rows,
                 Rows({{"恩星", "木、炁"}, {"难星", "火、罗"}, {"用星", "水、孛"}, {"仇星", "土、计"}}));
    }

    void fullChartFlowYearPart()
    {
        const Json natal = ReportFixtures::load("chart_natal.json");
        const Json merged = ReportFixtures::merged(natal, ReportFixtures::load("liunian_answer.json"));
        // The natal chart and the merged map go in side by side, because the flow-year part still
        // takes some blocks from the natal chart.
        const QList<SummaryItem> items = build(natal, &merged, ReportFixtures::birth());

        const qsizetype header = indexOfTitle(items, "流年盘：2025年（吴遂年）");
        // The last natal heading is followed by its card, and the flow-year header comes right
        // after that card, hence 2.
        QCOMPARE(header, indexOfTitle(items, "命度恩难用") + 2);
        // The first eight section titles belong to the natal part. After the flow-year header the
        // numbering starts again at 一.
        QCOMPARE(titles(items, Kind::sectionTitle).mid(8),
                 QStringList({"流年盘：2025年（吴遂年）", "一、流年基本信息", "二、流年十一曜星体位置",
                              "流年月限", "三、流年十二宫", "四、流年化曜", "五、流年守照关系",
                              "六、流年同络、同经关系", "七、洞微大限", "八、小限"}));

        const QString limit = "卯宫（田宅宫）　虚岁：36　已过生日：是";
        QCOMPARE(after(items, "一、流年基本信息").rows,
                 Rows({{"流年", "2025-06-15 12:00"},
                       {"太岁", "吴遂"},
                       {"流年农历", "乙巳年五月二十 午时"},
                       {"流年四柱", "年柱 乙巳（覆灯火）　月支：午"},
                       {"流年小限", limit}}));
        // The limit text stands a second time under the planet table.
        QCOMPARE(after(items, "二、流年十一曜星体位置", 2).rows, Rows({{"流年小限", limit}}));
        const SummaryItem months = after(items, "流年月限");
        QCOMPARE(months.rows.size(), 12);
        // Months count from 1 and rows from 0, so row 9 is October.
        QCOMPARE(months.rows[9], (ReportRow{"10月", "午宫（命宫）"}));

        const SummaryItem palaces = after(items, "三、流年十二宫");
        QCOMPARE(palaces.palaces[11], (PalaceCell{"12. 相貌宫（未宫）", "宫主 月",
                                                  "宫内星：水星、木星、月孛", "十二长生：养",
                                                  "神煞：丧门"}));

        // The periods come from the natal dongwei, not from the merged one.
        QCOMPARE(after(items, "七、洞微大限").rows,
                 Rows({{"出限年龄", "3.6岁（1993年）"},
                       {"当前大限", "田宅宫宫（卯宫）  度数：12.50度"},
                       {"宿位", "房 2.350度  度主：日"},
                       {"年龄", "36岁"},
                       {"躔度", "躔度星：房日兔　同宿星：日、金"}}));
        // Both label forms occur in one list: the first two periods have a hand-over month in the
        // label, the third has only the year.
        QCOMPARE(after(items, "八、小限").rows,
                 Rows({{"2024年5月（35岁）", "辰宫（兄弟宫）　甲辰"},
                       {"2025年5月（36岁）", "卯宫（田宅宫）　乙巳"},
                       {"2026年（36岁）", "寅宫（男女宫）　丙午"}}));
    }

    void emptyChartKeepsItsHeadingsAndEmptyCards()
    {
        const QList<SummaryItem> items = build(json("{}"));

        QCOMPARE(titles(items, Kind::sectionTitle).size(), 8);
        // An absent zone reads as 0 and is written as east, so this row stays when the others drop
        // out.
        QCOMPARE(items[1].rows, Rows({{"时区", "东0区"}})); // every other value is empty
        // Missing degrees read as zero and missing names as empty text, so only the fixed words
        // and the padded zeros remain.
        QCOMPARE(after(items, "二、立命信息").lines[0], "命度:00.00度  宫00.00度");
        QVERIFY(after(items, "三、本命十一曜星体位置").planets.isEmpty());
        QVERIFY(after(items, "四、本命十二宫").palaces.isEmpty());
        // The next heading would also have no rows, so the kind is checked to show that the empty
        // card itself is there.
        QCOMPARE(after(items, "五、本命化曜").kind, Kind::chipRows);
        QVERIFY(after(items, "五、本命化曜").rows.isEmpty());
        QCOMPARE(after(items, "六、本命守照关系").rows, Rows({{"命度守照", "无"}, {"身度守照", "无"}}));
        QVERIFY(after(items, "命宫恩难用").rows.isEmpty());
    }

    void rowRules_data()
    {
        // Each row below must give its values in this column order, and rowRules fetches them by
        // these names.
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("liunian"); // empty for no flow-year map
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("heading"); // the card is the item after it
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value"); // "<no row>" when the row drops out

        // Two rules at once: 5.5 from the birth map beats the chart's 8, and the fraction is cut
        // off, giving 5.
        QTest::newRow("birth zone wins")
            << R"({"basic": {"timezone": 8}})" << "" << R"({"tz": 5.5})" << "一、基本信息" << "时区" << "东5区";
        QTest::newRow("chart zone without birth zone")
            << R"({"basic": {"timezone": -3.5}})" << "" << "{}" << "一、基本信息" << "时区" << "西3区";
        QTest::newRow("no lunar date drops the row")
            << R"({"basic": {"solar_date": "1990-06-15"}})" << "" << "{}" << "一、基本信息" << "出生农历"
            << "<no row>";
        // The plain text report treats this input differently: there an empty lunar_display is
        // kept and the line stays empty.
        QTest::newRow("empty lunar display falls back on the card")
            << R"({"basic": {"lunar_display": "", "lunar_date": "一九九〇年"}})" << "" << "{}"
            << "一、基本信息" << "出生农历" << "一九九〇年";
        QTest::newRow("no true solar time drops the row")
            << R"({"basic": {}})" << "" << "{}" << "一、基本信息" << "真太阳时" << "<no row>";
        QTest::newRow("no lodge method drops the row")
            << R"({"basic": {}})" << "" << "{}" << "一、基本信息" << "宿度算法" << "<no row>";
        // Empty text and a missing key are not the same. The empty 命度 text removes its row, while
        // in the next case the missing 身度 key gives 无.
        QTest::newRow("empty guarding text drops the row")
            << R"({"shouzhao": {"mingdu": "", "shendu": "金"}})" << "" << "{}" << "六、本命守照关系"
            << "命度守照" << "<no row>";
        QTest::newRow("missing guarding text shows 无")
            << R"({"shouzhao": {"mingdu": ""}})" << "" << "{}" << "六、本命守照关系" << "身度守照" << "无";
        // Each value joins one position of row1 with the same position of row2. Position 3 of row1
        // is 土, and with no row2 nothing follows the separator.
        QTest::newRow("en-nan without row2 ends in the separator")
            << R"({"en_nan_yong": {"ming_gong_en_nan_yong": {"row1": ["木", "火", "水", "土"]}}})"
            << "" << "{}" << "命宫恩难用" << "仇星" << "土、";
        QTest::newRow("birthday not given")
            << "{}" << R"({"liunian_xiaoxian": {"gong": "卯"}})" << "{}" << "一、流年基本信息"
            << "流年小限" << "卯宫（）　虚岁：　已过生日：否";
        QTest::newRow("birthday false")
            << "{}" << R"({"liunian_xiaoxian": {"birthday_passed": false}})" << "{}"
            << "一、流年基本信息" << "流年小限" << "宫（）　虚岁：　已过生日：否";
        // Only the JSON value true counts as passed. The number 1, false and a missing key all
        // give 否.
        QTest::newRow("birthday 1 is not true")
            << "{}" << R"({"liunian_xiaoxian": {"birthday_passed": 1}})" << "{}"
            << "一、流年基本信息" << "流年小限" << "宫（）　虚岁：　已过生日：否";
        QTest::newRow("birthday true")
            << "{}" << R"({"liunian_xiaoxian": {"birthday_passed": true, "age_zhou": 35}})" << "{}"
            << "一、流年基本信息" << "流年小限" << "宫（）　虚岁：35　已过生日：是";
        // Without jiaotuo_month the label is the year alone and the age is taken from age_xu. The
        // empty flow-year map is needed because this section is part of the flow-year report.
        QTest::newRow("minor period without hand-over month")
            << R"({"xiaoxian": [{"liunian": 1995, "age_xu": 6, "gong": "子", "renshi": "命宫", "liunian_ganzhi": "乙亥"}]})"
            << "{}" << "{}" << "八、小限" << "1995年（6岁）" << "子宫（命宫）　乙亥";
        QTest::newRow("dongwei without chandu drops the row")
            << R"({"dongwei": {"current": {"age": 36}}})" << "{}" << "{}" << "七、洞微大限" << "躔度"
            << "<no row>";
        // A relation may be a single text instead of a list, and is then shown as it stands.
        QTest::newRow("relation given as one name")
            << R"({"tongluo": {"relations": {"火": "孛"}}})" << "" << "{}" << "同络关系" << "火" << "孛";
    }

    void rowRules()
    {
        QFETCH(QString, chart);
        QFETCH(QString, liunian);
        QFETCH(QString, birth);
        QFETCH(QString, heading);
        QFETCH(QString, label);
        QFETCH(QString, value);

        // An empty column means no map at all, while "{}" gives an empty one. The value is kept in
        // a local because build takes its address below.
        const Json flowYear = liunian.isEmpty() ? Json() : JsonText::decode(liunian);
        const QList<SummaryItem> items = build(JsonText::decode(chart),
                                               liunian.isEmpty() ? nullptr : &flowYear,
                                               JsonText::decode(birth));
        // Without this check a mistyped heading would give a default item, valueOf would answer
        // "<no row>", and the cases that expect a dropped row would pass for the wrong reason.
        QVERIFY(indexOfTitle(items, heading) >= 0);
        QCOMPARE(valueOf(after(items, heading), label), value);
    }

    // The merged map has a current period, but the card is built from the natal block. That one is
    // empty, so no card follows and the next item is already the heading of section eight.
    void emptyNatalDongweiLeavesTheHeadingAlone()
    {
        const Json liunian = json(R"({"dongwei": {"current": {"age": 36}}})");
        const QList<SummaryItem> items = build(json(R"({"dongwei": {}})"), &liunian);
        QCOMPARE(after(items, "七、洞微大限").title, "八、小限");
    }

    // 木星 has "7" as its palace, which matches no branch. It still gets a line in the planet table,
    // but the palace cell for 午 lists only 火星.
    void flowYearPlanetOutsideThePalacesIsListedButPlacedNowhere()
    {
        const Json chart = json(R"({"palaces": [{"index": 1, "name": "命宫", "zhi": "午"}]})");
        const Json liunian = json(R"({"liunian_planets": [
            {"name": "木星", "lon": 97.3, "gong": "7", "gong_du": 7.3, "xiu": "井", "xiu_du": 3.86, "status": ["速"]},
            {"name": "火星", "lon": 148.62, "gong": "午", "gong_du": 28.62, "xiu": "星", "xiu_du": 3.93}
        ]})");

        const QList<SummaryItem> items = build(chart, &liunian);

        const SummaryItem table = after(items, "二、流年十一曜星体位置");
        QCOMPARE(table.planets.size(), 2);
        QCOMPARE(table.planets[0], (PlanetRow{"木星", "97.30°", "7宫 7.30°", "井宿 3.86°", "速"}));
        // 火星 comes without a status key, which shows as 无.
        QCOMPARE(table.planets[1].status, "无");
        QCOMPARE(after(items, "三、流年十二宫").palaces[0].stars, "宫内星：火星");
    }

    // The cell reads lon, gong_du and xiu_du. The longitude and gong_degree keys used here are
    // ignored, so both figures fall back to 0.00, while the text "1.5" is parsed and printed as
    // 1.50.
    void planetCellsReadOnlyTheSnakeCaseKeys()
    {
        const Json chart = json(R"({"planets": [{"name": "日", "longitude": 84.02, "gong": "申", "gong_degree": 24.02, "xiu_du": "1.5"}]})");
        const SummaryItem table = after(build(chart), "三、本命十一曜星体位置");
        QCOMPARE(table.planets[0], (PlanetRow{"日", "0.00°", "申宫 0.00°", "宿 1.50°", "无"}));
    }
};

QIONGSHU_TEST(ReportCardsTest);

#include "report_cards_test.moc"
