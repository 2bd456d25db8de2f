/*
 * Checks the plain text form of the report, which buildPlainTextReport returns as one string.
 * goldenTexts compares whole reports with stored files, reportLines looks for a single line in a
 * report made from small inline JSON, and the last tests check spacing, the foot of the report and
 * wrongly typed input. The flow-year map is held in an optional and handed over as a pointer, null
 * when there is none.
 */
#include "support/test_suite.h"

#include "panels/report_fixtures.h"
#include "panels/report_text.h"

#include <QTest>

#include <optional>

using namespace VudezidReport;
using ReportFixtures::json;

namespace {

// Compares line by line, so a failure names the first line that differs.
void compareLines(const QString &actual, const QString &expected)
{
    const QStringList got = actual.split(QLatin1Char('\n'));
    const QStringList want = expected.split(QLatin1Char('\n'));
    // Only the lines both texts have are compared here. The length check after the loop catches a
    // text that stops early or runs on.
    for (qsizetype i = 0; i < qMin(got.size(), want.size()); ++i) {
        if (got[i] != want[i]) {
            // QFAIL returns from this helper and not from the test that called it. Both texts go
            // into a single arg call, so a percent sign in the first is not taken as a place
            // marker for the second.
            QFAIL(qPrintable(QStringLiteral("line %1 differs:\n  got:  %2\n  want: %3")
                                 .arg(i + 1)
                                 .arg(got[i], want[i])));
        }
    }
    QCOMPARE(got.size(), want.size());
}

QStringList linesOf(const Json &chart, const std::optional<Json> &liunian, const Json &birth)
{
    // The pointer refers to the caller's optional, which lives until the report has been built.
    return buildPlainTextReport(chart, liunian ? &*liunian : nullptr, birth).split(QLatin1Char('\n'));
}

} // namespace

// Two of the tests here are driven by tables, filled by the slots with the _data ending.
class ReportTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenTexts_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("liunian"); // fixture name, or empty for none
        QTest::addColumn<bool>("withBirth");
        QTest::addColumn<QString>("golden");

        QTest::newRow("full chart, natal") << "chart_natal.json" << "" << true << "report_natal.txt";
        QTest::newRow("full chart, flow year")
            << "chart_natal.json" << "liunian_answer.json" << true << "report_liunian.txt";
        // This row and the next share one golden file, so a chart without blocks and a chart with
        // empty blocks must give the same text.
        QTest::newRow("every block absent, no birth data")
            << "" << "" << false << "report_empty.txt";
        QTest::newRow("every block empty")
            << "chart_empty_blocks.json" << "" << false << "report_empty.txt";
    }

    void goldenTexts()
    {
        QFETCH(QString, chart);
        QFETCH(QString, liunian);
        QFETCH(bool, withBirth);
        QFETCH(QString, golden);

        // An empty fixture name stands for an empty chart and does not reach the file loader,
        // which would throw.
        const Json natal = chart.isEmpty() ? Json::object() : ReportFixtures::load(chart);
        const Json birth = withBirth ? ReportFixtures::birth() : Json::object();
        // Declared outside the condition so that the merged map is still alive when its address is
        // passed on.
        std::optional<Json> merged;
        if (!liunian.isEmpty())
            merged = ReportFixtures::merged(natal, ReportFixtures::load(liunian));

        const QString text = buildPlainTextReport(natal, merged ? &*merged : nullptr, birth);

        compareLines(text, ReportFixtures::golden(golden));
        // golden() removes the line feed at the end of the stored file, so the report itself must
        // end without one.
        QVERIFY(!text.endsWith(QLatin1Char('\n')));
    }

    void reportLines_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("liunian"); // JSON, or empty for no flow-year map
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("line");

        QTest::newRow("birth zone wins over the chart's")
            << R"({"basic": {"timezone": 8}})" << "" << R"({"tz": -3.5})" << "时区：西3区";
        QTest::newRow("chart zone without a birth zone")
            << R"({"basic": {"timezone": 5.5}})" << "" << R"({"lon": 1})" << "时区：东5区";
        // The text report falls back to lunar_date only when the display key is missing. The card
        // report also does so when the display is empty.
        QTest::newRow("empty lunar display does not fall back")
            << R"({"basic": {"lunar_display": "", "lunar_date": "一九九〇年"}})" << "" << "{}"
            << "出生农历：";
        QTest::newRow("missing lunar display falls back")
            << R"({"basic": {"lunar_date": "一九九〇年"}})" << "" << "{}" << "出生农历：一九九〇年";
        QTest::newRow("relation with an empty list, section six")
            << R"({"shouzhao": {"relations": {"日": []}}})" << "" << "{}" << "  日：无";
        // The same empty list gives 无 in both sections, but section seven indents deeper and joins
        // with an arrow instead of a colon.
        QTest::newRow("relation with an empty list, section seven")
            << R"({"tongluo": {"relations": {"日": []}}})" << "" << "{}" << "    日 <-> 无";
        // With its key the pair reads 日：月：金：水. Split at the colons, the first two fields are 日 and
        // 月, and the rest is left out.
        QTest::newRow("pair line keeps the fields around the first two colons")
            << R"({"tongjing": {"relations": {"日": "月：金：水"}}})" << "" << "{}"
            << "    日 <-> 月";
        // Position 3 of row1 is d. row2 has only one entry, so nothing follows the separator.
        QTest::newRow("en-nan positions 2 and 3 are 用星 and 仇星")
            << R"({"en_nan_yong": {"ming_du_en_nan_yong": {"row1": ["a", "b", "c", "d"], "row2": ["e"]}}})"
            << "" << "{}" << "  仇星：d、";
        // The cards turn this value into 是 or 否, while the text report prints the JSON value
        // itself.
        QTest::newRow("birthday passed is written as it comes")
            << "{}" << R"({"liunian_xiaoxian": {"gong": "卯", "age_zhou": 35, "birthday_passed": true}})"
            << "{}" << "流年小限：卯宫（）　虚岁：35　已过生日：true";
        QTest::newRow("empty natal dongwei with a flow year")
            << R"({"dongwei": {}})" << R"({"dongwei": {"current": {"age": 36}}})" << "{}"
            << "（无洞微大限数据）";
        QTest::newRow("dongwei without chandu")
            << R"({"dongwei": {"chuxian_age": 3, "current": {"gong_degree": 0.125, "xiu_degree": 2}}})"
            << "{}" << "{}" << "当前大限：宫（宫）　度数：0.13度";
        // The flow-year pillar keeps its brackets even without a nayin.
        QTest::newRow("flow-year nayin brackets stand when empty")
            << "{}" << R"({"liunian_bazi": {"nian": {"gan": "乙", "zhi": "巳"}, "yue_zhi": "午"}})"
            << "{}" << "流年四柱：年柱 乙巳（）　月支：午";
        QTest::newRow("minor period without hand-over month")
            << R"({"xiaoxian": [{"liunian": 1995, "age_xu": 6, "gong": "子", "renshi": "命宫", "liunian_ganzhi": "乙亥"}]})"
            << "{}" << "{}" << "  1995年（6岁）：子宫（命宫）　流年干支：乙亥";
        // With a hand-over month the month joins the label and the age is read from age_zhou; the
        // case above has no month and reads age_xu.
        QTest::newRow("minor period with hand-over month")
            << R"({"xiaoxian": [{"liunian": 1995, "jiaotuo_month": 3, "age_zhou": 6, "gong": "子", "renshi": "命宫", "liunian_ganzhi": "乙亥"}]})"
            << "{}" << "{}" << "  1995年3月（6岁）：子宫（命宫）　流年干支：乙亥";
    }

    void reportLines()
    {
        QFETCH(QString, chart);
        QFETCH(QString, liunian);
        QFETCH(QString, birth);
        QFETCH(QString, line);

        const std::optional<Json> flowYear =
            liunian.isEmpty() ? std::nullopt : std::optional<Json>(JsonText::decode(liunian));
        const QStringList lines = linesOf(JsonText::decode(chart), flowYear, JsonText::decode(birth));

        // The match is on a whole line, so leading blanks count. On failure the complete report is
        // printed to show what was written instead.
        QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
    }

    void palaceBlocksAreSeparatedByOneEmptyLine()
    {
        const Json chart = json(R"({"palaces": [
            {"index": 1, "name": "命宫", "zhi": "午", "gong_zhu": "日", "stars": ["计都"], "shensha": ["沐浴", "将星"]},
            {"index": 2, "name": "财帛宫", "zhi": "巳", "gong_zhu": "水", "shensha": []}
        ]})");

        const QStringList lines = linesOf(chart, std::nullopt, json("{}"));
        // Two lines are skipped, the heading and the line below it, so that the slice starts at
        // the first palace.
        const qsizetype start = lines.indexOf(QStringLiteral("四、本命十二宫")) + 2;

        // The last palace is followed by an empty line as well, before the rule that closes the
        // section. 沐浴, the first shensha entry, appears as the stage and not among the shensha.
        const QStringList expected{
            "1. 命宫（午宫）宫主：日",
            "   宫内星：计都　十二长生：沐浴",
            "   神煞：将星",
            "",
            "2. 财帛宫（巳宫）宫主：水",
            "   宫内星：无　十二长生：无",
            "   神煞：无",
            "",
            QString(50, QLatin1Char('-')),
            "五、本命化曜",
        };
        QCOMPARE(lines.mid(start, expected.size()), expected);
    }

    void withoutFlowYearTheFootFollowsSectionEight()
    {
        const QStringList lines = linesOf(ReportFixtures::load("chart_natal.json"), std::nullopt,
                                          ReportFixtures::birth());
        // Searching the joined text rules out the word anywhere in the report, not just as a
        // heading.
        QVERIFY(!lines.join('\n').contains(QStringLiteral("流年")));
        QVERIFY(!lines.contains(QStringLiteral("七、洞微大限")));
        QCOMPARE(lines.last(), QString(60, QLatin1Char('=')));
        QCOMPARE(lines.at(lines.size() - 2), "以上为完整排盘数据，由琼枢手记生成，仅供参考。");
    }

    void mistypedBlocksDoNotStopTheReport()
    {
        const Json chart = ReportFixtures::load("chart_mistyped.json");
        // The same wrongly typed chart serves as the flow-year map, so the flow-year sections are
        // run as well.
        const QStringList lines = linesOf(chart, chart, json("{}"));
        QCOMPARE(lines.first(), QString(60, QLatin1Char('=')));
        QVERIFY(lines.contains(QStringLiteral("（无洞微大限数据）")));
        // The closing rule shows that the report was written through to its end.
        QCOMPARE(lines.last(), QString(60, QLatin1Char('=')));
    }
};

QIONGSHU_TEST(ReportTextTest);

#include "report_text_test.moc"
