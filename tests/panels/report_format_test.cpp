/*
 * Checks the small formatters that turn chart values into report text, and the functions that
 * build palace lists from a natal chart and a flow-year map. The formatters share one table-driven
 * test: a row names a formatter, gives its input as JSON text and states the expected result, and
 * formatterTable maps the name to a call. The later tests build charts inline and check how stars,
 * stages and shensha are sorted into palaces, with and without a flow year.
 */
#include "support/test_suite.h"

#include "panels/report_fixtures.h"
#include "panels/report_format.h"

#include <QTest>

#include <functional>
#include <map>

using namespace VudezidReport;
using ReportFixtures::json;

namespace {

using Formatter = std::function<QString(const Json &)>;

// Each formatter under test, taking its arguments from one JSON value. Two-argument formatters
// read them from the members of a map ({"basic": ..., "birth": ...}).
const std::map<QString, Formatter> &formatterTable()
{
    // Built once, on the first call, and then shared by all rows. The entries turn their result
    // into a QString, so numbers are written back as text: a double goes through realText, which
    // is why 5 is expected as "5.0".
    static const std::map<QString, Formatter> table{
        {"text", [](const Json &v) { return JsonText::textOf(v); }},
        {"joinOrNone", [](const Json &v) { return _joinOrNone(v); }},
        {"toDouble", [](const Json &v) { return JsonText::realText(_toDouble(v)); }},
        {"toInt", [](const Json &v) { return QString::number(_toInt(v)); }},
        {"fmtDeg", [](const Json &v) { return _fmtDeg(v); }},
        {"fmtDeg3", [](const Json &v) { return _fmtDeg3(v); }},
        {"deg2", [](const Json &v) { return _deg2(v); }},
        {"slice4", [](const Json &v) { return _slice4(JsonText::textOf(v)); }},
        {"pillar", [](const Json &v) {
             // A row for this entry must hold both "bazi" and "key", and the key must be text,
             // because it is taken out as a string reference.
             return _pillar(v["bazi"], v["key"].get_ref<const std::string &>());
         }},
        {"fmtXiuMethod", [](const Json &v) { return _fmtXiuMethod(v); }},
        {"fmtChartType", [](const Json &v) { return _fmtChartType(v); }},
        {"fmtTz", [](const Json &v) { return _fmtTz(v); }},
        {"birthLocation", [](const Json &v) { return _birthLocation(v["basic"], v["birth"]); }},
        {"lunar", [](const Json &v) { return _lunar(v); }},
        {"birthSolar", [](const Json &v) { return _birthSolar(v["basic"], v["birth"]); }},
    };
    return table;
}

// Palace keeps its stars as a JSON list. Turning them into plain text lets a test compare them
// with a QStringList.
QStringList namesOf(const Json &stars)
{
    QStringList names;
    for (const Json &star : stars)
        names << JsonText::textOf(star);
    return names;
}

} // namespace

// Qt Test calls formatters once for each row that formatters_data adds; the other slots run once.
class ReportFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatters_data()
    {
        QTest::addColumn<QString>("formatter");
        QTest::addColumn<QString>("input"); // JSON text, or "absent" for a missing value
        QTest::addColumn<QString>("expected");

        // The inputs and names are UTF-8 literals, many with Chinese text, so they are decoded
        // explicitly. The row name should be unique, since it is what a failure report shows.
        const auto row = [](const char *name, const char *formatter, const char *input,
                            const QString &expected) {
            QTest::newRow(name) << QString::fromUtf8(formatter) << QString::fromUtf8(input)
                                << expected;
        };

        // The text form of a chart-result value.
        row("text: whole real keeps .0", "text", "120.0", "120.0");
        row("text: real", "text", "116.4", "116.4");
        row("text: real with four decimals", "text", "39.9042", "39.9042");
        // The kind of number is kept: 120 stays without decimals, while 120.0 in the row above
        // keeps its ".0".
        row("text: integer", "text", "120", "120");
        row("text: negative integer", "text", "-5", "-5");
        row("text: negative real", "text", "-0.5", "-0.5");
        // The sum of 0.1 and 0.2 as a double. All 17 digits are needed, since a shorter text would
        // read back as a different number.
        row("text: shortest form that reads back", "text", "0.30000000000000004",
            "0.30000000000000004");
        // Large values are written out in full digits and not with an exponent, and a whole real
        // still ends in ".0".
        row("text: large whole real", "text", "1e21", "1000000000000000000000.0");
        row("text: boolean", "text", "true", "true");
        row("text: text unchanged", "text", R"("午")", "午");

        row("joinOrNone: absent", "joinOrNone", "absent", "无");
        row("joinOrNone: empty list", "joinOrNone", "[]", "无");
        // 无 stands for a value that is absent or an empty list. This list has items, and skipping
        // them leaves nothing to join, so the result is empty text and not 无.
        row("joinOrNone: only absent items", "joinOrNone", "[null, null]", "");
        row("joinOrNone: absent items skipped", "joinOrNone", R"(["速", null, "旺"])", "速、旺");
        row("joinOrNone: numbers by text form", "joinOrNone", "[1, 2.5, 120.0]", "1、2.5、120.0");
        // A lone text is treated as a finished word and not as a list. An empty one gives 无, as
        // the next row shows.
        row("joinOrNone: lone word", "joinOrNone", R"("逆")", "逆");
        row("joinOrNone: empty word", "joinOrNone", R"("")", "无");

        row("toDouble: integer", "toDouble", "5", "5.0");
        // Text is read as a number after its outer blanks are ignored. What cannot be read gives
        // 0.0, and so does a boolean, which is not taken as 1.
        row("toDouble: text with blanks", "toDouble", R"(" 7.5 ")", "7.5");
        row("toDouble: unparsable text", "toDouble", R"("abc")", "0.0");
        row("toDouble: absent", "toDouble", "absent", "0.0");
        row("toDouble: boolean", "toDouble", "true", "0.0");

        row("toInt: real truncated", "toInt", "3.9", "3");
        row("toInt: negative real toward zero", "toInt", "-3.9", "-3");
        row("toInt: whole-number text", "toInt", R"("12")", "12");
        // Text must be a whole number to count. "3.5" gives 0, although the real number 3.9 above
        // is cut to 3.
        row("toInt: decimal text", "toInt", R"("3.5")", "0");
        row("toInt: absent", "toInt", "absent", "0");

        // Fixed decimals: rounded on the stored binary value, exact halves away from zero.
        row("fmtDeg: exact half up", "fmtDeg", "0.125", "0.13");
        row("fmtDeg: exact half away from zero", "fmtDeg", "-0.125", "-0.13");
        // The double nearest to 1.005 is slightly smaller, about 1.00499999999999990, so it rounds
        // down to 1.00. The same holds for 2.675. By contrast 0.125 is stored exactly, is a true
        // half and goes to 0.13.
        row("fmtDeg: 1.005 is held below the half", "fmtDeg", "1.005", "1.00");
        row("fmtDeg: 2.675 is held below the half", "fmtDeg", "2.675", "2.67");
        row("fmtDeg: integer", "fmtDeg", "12", "12.00");
        row("fmtDeg: carries into the whole part", "fmtDeg", "9.999", "10.00");
        // Text is passed through and gets no padding or rounding, so "12.5" does not become 12.50.
        // deg2 below does parse text.
        row("fmtDeg: text by its text form", "fmtDeg", R"("12.5")", "12.5");
        // An absent value gives empty text here, while deg2 gives 00.00 for it.
        row("fmtDeg: absent", "fmtDeg", "absent", "");
        row("fmtDeg3: pads", "fmtDeg3", "2.35", "2.350");
        // 0.0625 is one sixteenth and therefore exact in binary, which makes it a true half at the
        // third decimal.
        row("fmtDeg3: exact half up", "fmtDeg3", "0.0625", "0.063");
        row("fmtDeg3: text by its text form", "fmtDeg3", R"("2.35")", "2.35");

        row("deg2: pads the whole part", "deg2", "5.5", "05.50");
        row("deg2: rounds", "deg2", "12.345678", "12.35");
        // Rounding has to come before the whole part is padded: 5.999 becomes 6.00 and then 06.00.
        row("deg2: rounds into the next degree", "deg2", "5.999", "06.00");
        row("deg2: zero", "deg2", "0", "00.00");
        row("deg2: three digits stay", "deg2", "123.4", "123.40");
        row("deg2: exact half up", "deg2", "0.125", "00.13");
        row("deg2: numeric text", "deg2", R"("7.5")", "07.50");
        row("deg2: unparsable text", "deg2", R"("abc")", "00.00");
        row("deg2: absent", "deg2", "absent", "00.00");

        row("slice4: date", "slice4", R"("2025-06-15")", "2025");
        // Text with fewer than four characters is returned whole.
        row("slice4: shorter text", "slice4", R"("202")", "202");

        row("pillar: with nayin", "pillar",
            R"({"bazi": {"nian": {"gan": "甲", "zhi": "子", "nayin": "海中金"}}, "key": "nian"})",
            "甲子（海中金）");
        // An empty nayin drops the brackets too. A pillar that is missing altogether, as in the
        // next case, gives empty text.
        row("pillar: empty nayin", "pillar",
            R"({"bazi": {"ri": {"gan": "辛", "zhi": "亥", "nayin": ""}}, "key": "ri"})", "辛亥");
        row("pillar: missing pillar", "pillar", R"({"bazi": {}, "key": "shi"})", "");

        row("fmtXiuMethod: known code", "fmtXiuMethod", R"("huangdaohuigui")",
            "黄道回归今宿（huangdaohuigui）");
        row("fmtXiuMethod: last row of the table", "fmtXiuMethod", R"("guolao")",
            "赤道果老星宗（guolao）");
        // An unknown code serves as its own label, so it appears before the brackets and inside
        // them. fmtChartType differs: a value it does not know is written once, without brackets.
        row("fmtXiuMethod: unknown code twice", "fmtXiuMethod", R"("abc")", "abc（abc）");
        row("fmtXiuMethod: absent", "fmtXiuMethod", "absent", "");

        row("fmtChartType: tropical", "fmtChartType", R"("tropical")", "回归制（tropical）");
        row("fmtChartType: sidereal", "fmtChartType", R"("sidereal")", "恒星制（sidereal）");
        row("fmtChartType: lingfan", "fmtChartType", R"("lingfan")", "凌犯盘（lingfan）");
        row("fmtChartType: other value", "fmtChartType", R"("other")", "other");

        row("fmtTz: whole hours", "fmtTz", "8", "东8区");
        row("fmtTz: fraction dropped", "fmtTz", "5.5", "东5区");
        row("fmtTz: fraction never rounded", "fmtTz", "5.75", "东5区");
        row("fmtTz: west", "fmtTz", "-5", "西5区");
        row("fmtTz: west with fraction", "fmtTz", "-3.5", "西3区");
        // East or west is decided on the value before its fraction is cut. -0.5 becomes 0 hours
        // but is still west.
        row("fmtTz: just west of zero", "fmtTz", "-0.5", "西0区");
        row("fmtTz: absent", "fmtTz", "absent", "东0区");
        row("fmtTz: numeric text", "fmtTz", R"("8")", "东8区");

        row("birthLocation: with coordinates", "birthLocation",
            R"({"basic": {"location": "北京"}, "birth": {"lon": 116.4, "lat": 39.9042}})",
            "北京（经度116.4°，纬度39.9042°）");
        // The longitude was given as a real and the latitude as an integer, and each is printed in
        // the form it came in.
        row("birthLocation: whole real keeps .0", "birthLocation",
            R"({"basic": {"location": "上海"}, "birth": {"lon": 120.0, "lat": 31}})",
            "上海（经度120.0°，纬度31°）");
        row("birthLocation: city when location is missing", "birthLocation",
            R"({"basic": {"city": "北京"}, "birth": {}})", "北京");
        // One coordinate is enough to bring the brackets. The missing one leaves a gap between its
        // word and the degree sign.
        row("birthLocation: one coordinate is enough", "birthLocation",
            R"({"basic": {"location": "北京"}, "birth": {"lat": 39.9}})", "北京（经度°，纬度39.9°）");

        row("lunar: display", "lunar", R"({"lunar_display": "庚午年", "lunar_date": "x"})", "庚午年");
        row("lunar: empty display falls back", "lunar",
            R"({"lunar_display": "", "lunar_date": "一九九〇年"})", "一九九〇年");
        // A date that is a number and not text is ignored, so the result is empty.
        row("lunar: non-text date", "lunar", R"({"lunar_date": 1990})", "");

        row("birthSolar: with time", "birthSolar",
            R"({"basic": {"solar_date": "1990-05-12"}, "birth": {"birthTime": "08:30"}})",
            "1990-05-12 08:30");
        // An empty time leaves no trailing blank after the date.
        row("birthSolar: empty time", "birthSolar",
            R"({"basic": {"solar_date": "1990-05-12"}, "birth": {"birthTime": ""}})", "1990-05-12");
    }

    void formatters()
    {
        QFETCH(QString, formatter);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The word absent is not valid JSON, so it is handled before decoding and becomes a null
        // value.
        const Json value = input == QLatin1String("absent") ? Json() : JsonText::decode(input);
        // The at call throws for a name that is not in the table, so a misspelled formatter cannot
        // pass unnoticed.
        QCOMPARE(formatterTable().at(formatter)(value), expected);
    }

    void natalPalacesReadTheListInOrder()
    {
        // The index is given once as text and once as 4.7. Both are turned into whole numbers, 3
        // and 4.
        const Json chart = json(R"({"palaces": [
            {"index": "3", "name": "兄弟宫", "zhi": "辰", "renshi": "奴仆宫", "gong_zhu": "金",
             "stars": ["紫炁", "月"], "shensha": ["养", "寡宿", "吊客"]},
            {"index": 4.7, "name": "田宅宫", "zhi": "卯", "shensha": ["胎"]},
            {"index": 5, "name": "男女宫", "zhi": "寅", "stars": [], "shensha": []}
        ]})");

        const QList<Palace> palaces = _natalPalaces(chart);

        QCOMPARE(palaces.size(), 3);
        QCOMPARE(palaces[0].index, 3);
        QCOMPARE(palaces[0].renshi, "奴仆宫");
        QCOMPARE(palaces[0].gongZhu, "金");
        QCOMPARE(namesOf(palaces[0].stars), QStringList({"紫炁", "月"}));
        // The first entry of the natal shensha list is the stage word and the rest are the
        // shensha. 养, 寡宿, 吊客 therefore splits into the stage 养 and two names.
        QCOMPARE(palaces[0].stage, "养");
        QCOMPARE(palaces[0].shensha, QStringList({"寡宿", "吊客"}));
        // A one-item list holds only the stage word; an empty one neither.
        QCOMPARE(palaces[1].index, 4);
        QCOMPARE(palaces[1].stage, "胎");
        QVERIFY(palaces[1].shensha.isEmpty());
        QVERIFY(palaces[1].renshi.isEmpty());
        QVERIFY(palaces[1].stars.empty());
        QCOMPARE(palaces[2].stage, "");
        QVERIFY(palaces[2].shensha.isEmpty());

        // A chart without a palace list gives an empty result.
        QVERIFY(_natalPalaces(json("{}")).isEmpty());
    }

    void reverseByZhiKeepsTheMapOrder()
    {
        // The map goes from name to branch and is turned round into branch to names. 驿马 and 白虎
        // share 亥 and must keep the order they have in the map, although 桃花 stands between them.
        const auto byZhi = _reverseByZhi(json(R"({"驿马": "亥", "桃花": "午", "白虎": "亥"})"));
        QCOMPARE(byZhi.size(), 2);
        QCOMPARE(byZhi.value("亥"), QStringList({"驿马", "白虎"}));
        QCOMPARE(byZhi.value("午"), QStringList({"桃花"}));
        QVERIFY(_reverseByZhi(Json()).isEmpty());
    }

    void flowYearPalacesAreRefilledFromTheFlowYear()
    {
        // Both palaces carry natal stars and shensha, so anything left over from the natal chart
        // would show up in the checks below.
        const Json chart = json(R"({"palaces": [
            {"index": 1, "name": "命宫", "zhi": "午", "renshi": "田宅宫", "gong_zhu": "日",
             "stars": ["计都"], "shensha": ["沐浴", "将星"]},
            {"index": 2, "name": "财帛宫", "zhi": "巳", "renshi": "男女宫", "gong_zhu": "水",
             "stars": ["木星"], "shensha": ["长生", "天医"]}
        ]})");
        // The three shensha groups stand here in the reverse of the expected order, so the result
        // shows that the order is fixed and does not follow the map. 日 in 子 and 土星 with "7" match
        // neither palace and are left out.
        const Json liunian = json(R"({
            "liunian_planets": [
                {"name": "火星", "gong": "午"}, {"name": "日", "gong": "子"},
                {"name": "水星", "gong": "午"}, {"name": "土星", "gong": "7"}
            ],
            "liunian_shensha": {
                "changsheng": {"长生": "午", "沐浴": "子", "帝旺": "午"},
                "yuezhi_shensha": {"血刃": "午"},
                "nianzhi_shensha": {"桃花": "午", "太岁": "巳"},
                "niangan_shensha": {"文昌": "午"}
            }
        })");

        const QList<Palace> palaces = _derivedLiunianPalaces(chart, &liunian);

        QCOMPARE(palaces.size(), 2);
        // The palace itself stays; stars, stage and shensha are the flow year's only.
        QCOMPARE(palaces[0].index, 1);
        QCOMPARE(palaces[0].name, "命宫");
        QCOMPARE(palaces[0].renshi, "田宅宫");
        QCOMPARE(palaces[0].gongZhu, "日");
        QCOMPARE(namesOf(palaces[0].stars), QStringList({"火星", "水星"}));
        // 长生 and 帝旺 both point to 午. A palace has room for one stage word, so the later one
        // replaces the first.
        QCOMPARE(palaces[0].stage, "帝旺"); // the later of two words for one branch
        QCOMPARE(palaces[0].shensha, QStringList({"文昌", "桃花", "血刃"})); // niangan, nianzhi, yuezhi
        QVERIFY(palaces[1].stars.empty()); // the natal 木星 is not carried over
        // No stage points to 巳, so the stage is empty; the natal 长生 does not fill the gap.
        QCOMPARE(palaces[1].stage, "");
        QCOMPARE(palaces[1].shensha, QStringList({"太岁"}));

        // Without a flow-year map the function returns the natal palaces unchanged.
        QCOMPARE(_derivedLiunianPalaces(chart, nullptr), _natalPalaces(chart));
    }

    void flowYearStagesReadEitherDirection()
    {
        // The flow-year answer has been seen with branch -> stage; both forms must place the
        // same words, as they do on the star chart.
        const Json chart = json(R"({"palaces": [{"zhi": "午"}, {"zhi": "巳"}, {"zhi": "辰"}]})");
        const Json stageToBranch =
            json(R"({"liunian_shensha": {"changsheng": {"长生": "午", "沐浴": "巳"}}})");
        const Json branchToStage =
            json(R"({"liunian_shensha": {"changsheng": {"午": "长生", "巳": "沐浴"}}})");

        const QList<Palace> a = _derivedLiunianPalaces(chart, &stageToBranch);
        const QList<Palace> b = _derivedLiunianPalaces(chart, &branchToStage);

        QCOMPARE(a[0].stage, "长生");
        QCOMPARE(a[1].stage, "沐浴");
        // 辰 is named in neither form and must stay without a stage.
        QCOMPARE(a[2].stage, "");
        // Comparing the whole lists makes sure that the two forms agree in the other palace fields
        // as well.
        QCOMPARE(b, a);
    }

    void mistypedBlocksReadAsEmpty()
    {
        // Stars and shensha are plain texts here where lists are expected, and the second palace
        // is a text where a map is expected.
        const Json chart = json(R"({"palaces": [{"zhi": "午", "stars": "计都", "shensha": "沐浴"}, "命宫"]})");
        // The planets are a map and the stages a list, the opposite of what the function reads,
        // and one shensha group is plain text.
        const Json liunian = json(R"({"liunian_planets": {"name": "日"},
                                      "liunian_shensha": {"changsheng": ["长生"], "niangan_shensha": "午"}})");

        const QList<Palace> palaces = _derivedLiunianPalaces(chart, &liunian);

        // The palace that is only a text is skipped, while the one with wrongly typed members is
        // kept with empty fields.
        QCOMPARE(palaces.size(), 1);
        QVERIFY(palaces[0].stars.empty());
        QCOMPARE(palaces[0].stage, "");
        QVERIFY(palaces[0].shensha.isEmpty());
    }
};

QIONGSHU_TEST(ReportFormatTest);

#include "report_format_test.moc"
