/*
 * Checks what the planet dialog says about a chart: title, status words, labelled rows, colours
 * and the dashes and widths of the dialog itself. Most tests hand PlanetInfoRules::build a natal
 * chart and, for a flow-year planet, a merged chart, and compare the result with expected rows.
 * One large table covers eleven planets in both modes, while the other tests alter one value of
 * the sample or use a tiny chart of their own. build() gives nothing when the chart it needs is
 * absent or a part has the wrong kind, so its result is tested before it is read.
 */
#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "workspace/planet_info_dialog.h"

#include "chart/chart_fixtures.h"

#include <QLabel>
#include <QTest>

namespace {

using Rows = QList<QPair<QString, QString>>;

// The natal sample with the flow-year answer laid over it, as the chart state merges them.
Json mergedSample()
{
    Json merged = ChartFixtures::load("chart_natal.json");
    // Kept in a named variable because items() only refers to the object it walks through.
    const Json liunian = ChartFixtures::load("liunian_answer.json");
    // The overlay works on top-level keys: a key that both answers have takes the flow-year value
    // whole, and nested objects are not joined.
    for (const auto &[key, value] : liunian.items())
        merged[key] = value;
    return merged;
}

} // namespace

Q_DECLARE_METATYPE(Json)

class PlanetInfoDialogTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void rowsOfTheSampleChart_data()
    {
        QTest::addColumn<QString>("planet");
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<QStringList>("status");
        // The rows are compared as an ordered list, so labels and their order count as much as the
        // values. A row with nothing to say stays in the list with an empty value.
        QTest::addColumn<Rows>("rows");
        // 日 stands in 申, so the trine palaces are 子 and 辰 and the opposite one is 寅. Each palace
        // lists its planets, or 无 when it is empty.
        QTest::newRow("日") << QStringLiteral("日") << false << QStringList{"速", "旺"}
            << Rows{{"行度", "申24.0  觜1.4"}, {"化曜", "天禄"}, {"同经", "计"}, {"同络", "水"}, {"三方对宫", "三方子宫：月、罗　三方辰宫：炁　对宫寅宫：无"}, {"躔日度", ""}};
        QTest::newRow("月") << QStringLiteral("月") << false << QStringList{"速"}
            << Rows{{"行度", "子12.5  女1.0"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方申宫：日、水　三方辰宫：炁　对宫午宫：计"}, {"躔月度", "水"}};
        QTest::newRow("金") << QStringLiteral("金") << false << QStringList{"迟", "殿"}
            << Rows{{"行度", "酉20.1  胃8.0"}, {"化曜", ""}, {"同经", "月"}, {"同络", ""}, {"三方对宫", "三方巳宫：无　三方丑宫：土　对宫卯宫：孛"}, {"躔金度", "罗"}};
        // The row 余奴 appears for 木, 水, 火 and 土 only, in both modes, and it stays even when empty,
        // as for 土. Several names in one value are joined with 、.
        QTest::newRow("木") << QStringLiteral("木") << false << QStringList{"留", "乐"}
            << Rows{{"行度", "未11.3  井7.8"}, {"化曜", "天福、天印"}, {"同经", ""}, {"同络", ""}, {"余奴", "水、孛"}, {"三方对宫", "三方亥宫：无　三方卯宫：孛　对宫丑宫：土"}, {"躔木度", "土"}};
        QTest::newRow("水") << QStringLiteral("水") << false << QStringList{"速", "垣"}
            << Rows{{"行度", "申12.3  毕5.5"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"余奴", "金"}, {"三方对宫", "三方子宫：月、罗　三方辰宫：炁　对宫寅宫：无"}, {"躔水度", "火"}};
        QTest::newRow("火") << QStringLiteral("火") << false << QStringList{"迟", "庙"}
            << Rows{{"行度", "戌8.7  壁3.0"}, {"化曜", "天权"}, {"同经", ""}, {"同络", "孛"}, {"余奴", "木"}, {"三方对宫", "三方寅宫：无　三方午宫：计　对宫辰宫：炁"}, {"躔火度", "日、炁"}};
        QTest::newRow("土") << QStringLiteral("土") << false << QStringList{"逆", "庙"}
            << Rows{{"行度", "丑23.6  斗15.8"}, {"化曜", "天暗"}, {"同经", ""}, {"同络", ""}, {"余奴", ""}, {"三方对宫", "三方巳宫：无　三方酉宫：金　对宫未宫：木"}, {"躔土度", "月、金、计、孛"}};
        // 计 shares the label 躔土度 with 土 but leaves itself out: 土 lists 月、金、计、孛 and 计 lists 月、金、孛.
        QTest::newRow("计") << QStringLiteral("计") << false << QStringList{"逆"}
            << Rows{{"行度", "午11.2  柳1.3"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方寅宫：无　三方戌宫：火　对宫子宫：月、罗"}, {"躔土度", "月、金、孛"}};
        QTest::newRow("罗") << QStringLiteral("罗") << false << QStringList{"逆", "失地"}
            << Rows{{"行度", "子11.2  牛7.6"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方申宫：日、水　三方辰宫：炁　对宫午宫：计"}, {"躔火度", "日、炁"}};
        QTest::newRow("孛") << QStringLiteral("孛") << false << QStringList{"速", "喜"}
            << Rows{{"行度", "卯14.8  氐0.3"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方亥宫：无　三方未宫：木　对宫酉宫：金"}, {"躔水度", "火"}};
        // The same rule seen from the other side: 炁 uses 躔木度 and names 木 there, whereas the row of
        // 木 itself holds only 土.
        QTest::newRow("炁") << QStringLiteral("炁") << false << QStringList{"伏", "互垣"}
            << Rows{{"行度", "辰3.4  翼14.1"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方申宫：日、水　三方子宫：月、罗　对宫戌宫：火"}, {"躔木度", "木、土"}};
        // In flow-year rows the planets named in palaces and in the last row carry the prefix 流.
        // Those in 同经, 同络 and 余奴 do not.
        QTest::newRow("流日") << QStringLiteral("日") << true << QStringList{"速"}
            << Rows{{"行度", "申24.5  觜1.9"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方子宫：无　三方辰宫：无　对宫寅宫：无"}, {"躔日度", "流火"}};
        QTest::newRow("流月") << QStringLiteral("月") << true << QStringList{"速"}
            << Rows{{"行度", "丑20.1  斗12.4"}, {"化曜", ""}, {"同经", "孛"}, {"同络", ""}, {"三方对宫", "三方巳宫：流计　三方酉宫：流金、流炁　对宫未宫：流水、流木、流孛"}, {"躔月度", ""}};
        QTest::newRow("流金") << QStringLiteral("金") << true << QStringList{"迟"}
            << Rows{{"行度", "酉15.1  胃2.9"}, {"化曜", "天禄"}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方巳宫：流计　三方丑宫：流月　对宫卯宫：无"}, {"躔金度", ""}};
        QTest::newRow("流木") << QStringLiteral("木") << true << QStringList{"速", "旺"}
            << Rows{{"行度", "未7.3  井3.9"}, {"化曜", "天福、比肩"}, {"同经", ""}, {"同络", ""}, {"余奴", "水"}, {"三方对宫", "三方亥宫：流罗　三方卯宫：无　对宫丑宫：流月"}, {"躔木度", "流月、流水、流孛"}};
        QTest::newRow("流水") << QStringLiteral("水") << true << QStringList{"速", "庙"}
            << Rows{{"行度", "未8.4  井5.0"}, {"化曜", ""}, {"同经", ""}, {"同络", "日、木"}, {"余奴", "金"}, {"三方对宫", "三方亥宫：流罗　三方卯宫：无　对宫丑宫：流月"}, {"躔水度", ""}};
        QTest::newRow("流火") << QStringLiteral("火") << true << QStringList{"速", "怒"}
            << Rows{{"行度", "午28.6  星3.9"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"余奴", "土、计"}, {"三方对宫", "三方寅宫：无　三方戌宫：流土　对宫子宫：无"}, {"躔火度", "流日、流土、流计、流罗"}};
        QTest::newRow("流土") << QStringLiteral("土") << true << QStringList{"留", "失地"}
            << Rows{{"行度", "戌1.5  室11.6"}, {"化曜", ""}, {"同经", "火"}, {"同络", ""}, {"余奴", ""}, {"三方对宫", "三方寅宫：无　三方午宫：流火　对宫辰宫：无"}, {"躔土度", "流金、流炁"}};
        QTest::newRow("流计") << QStringLiteral("计") << true << QStringList{"逆"}
            << Rows{{"行度", "巳20.3  翼1.0"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方酉宫：流金、流炁　三方丑宫：流月　对宫亥宫：流罗"}, {"躔土度", "流金、流炁"}};
        // 流罗 uses the label of 流火 and drops itself from the list, which for 流火 ends in 流罗.
        QTest::newRow("流罗") << QStringLiteral("罗") << true << QStringList{"逆"}
            << Rows{{"行度", "亥20.3  室0.3"}, {"化曜", "天暗"}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方卯宫：无　三方未宫：流水、流木、流孛　对宫巳宫：流计"}, {"躔火度", "流日、流土、流计"}};
        QTest::newRow("流孛") << QStringLiteral("孛") << true << QStringList{"速"}
            << Rows{{"行度", "未5.2  井1.8"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方亥宫：流罗　三方卯宫：无　对宫丑宫：流月"}, {"躔水度", ""}};
        QTest::newRow("流炁") << QStringLiteral("炁") << true << QStringList{"伏"}
            << Rows{{"行度", "酉18.1  胃5.9"}, {"化曜", ""}, {"同经", ""}, {"同络", ""}, {"三方对宫", "三方巳宫：流计　三方丑宫：流月　对宫卯宫：无"}, {"躔木度", "流月、流水、流木、流孛"}};
    }

    void rowsOfTheSampleChart()
    {
        QFETCH(QString, planet);
        QFETCH(bool, liunian);
        QFETCH(QStringList, status);
        QFETCH(Rows, rows);
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json merged = mergedSample();
        // Both charts are passed for each row, so the flag alone decides which planets are read. A
        // natal row would fail if the merged chart leaked into it.
        const std::optional<PlanetInfo> info = PlanetInfoRules::build(&natal, &merged, planet, liunian);
        QVERIFY(info);
        QCOMPARE(info->title, (liunian ? QStringLiteral("流") : QString()) + planet);
        QCOMPARE(info->liunian, liunian);
        QCOMPARE(info->status, status);
        QCOMPARE(info->rows, rows);
    }

    void wrongKindsAndMissingEntriesGiveNoDialog_data()
    {
        // A JSON pointer to the one value of the natal sample that is replaced; found tells
        // whether an answer is still expected afterwards.
        QTest::addColumn<QString>("path");
        QTest::addColumn<Json>("value");
        QTest::addColumn<bool>("found");
        QTest::newRow("planet list a map") << "/planets" << Json::object() << false;
        QTest::newRow("degree a text") << "/planets/0/gong_du" << Json("24") << false;
        QTest::newRow("lodge degree a list") << "/planets/0/xiu_du" << Json::array() << false;
        QTest::newRow("huayao a list") << "/shensha/huayao" << Json::array() << false;
        QTest::newRow("lodge table a map") << "/xiu_table" << Json::object() << false;
        QTest::newRow("lodge pair a text") << "/xiu_table/3" << Json("房") << false;
        // Other names for a planet are accepted: the entry is renamed here, yet a search for 月
        // must still find it.
        QTest::newRow("entry named 月亮 is 月") << "/planets/1/name" << Json("月亮") << true;
        QTest::newRow("entry named 太阴 is 月") << "/planets/1/name" << Json("太阴") << true;
        QTest::newRow("entry named 太阳 is 日") << "/planets/0/name" << Json("太阳") << true;
        // Not each wrong kind is fatal: without usable relations there is still enough to build
        // the answer.
        QTest::newRow("relations a list is only empty") << "/tongjing/relations" << Json::array() << true;
    }

    void wrongKindsAndMissingEntriesGiveNoDialog()
    {
        QFETCH(QString, path);
        QFETCH(Json, value);
        QFETCH(bool, found);
        Json natal = ChartFixtures::load("chart_natal.json");
        // The sample is loaded anew for each row, so one replaced value cannot affect the next
        // row.
        natal[Json::json_pointer(JsonText::toStd(path))] = value;
        // The planet asked for follows from the path. A change to entry 1 is tested through 月, and
        // a change to entry 0 or to a shared table through 日.
        const QString planet = path.startsWith(QLatin1String("/planets/1")) ? QStringLiteral("月")
                                                                            : QStringLiteral("日");
        QCOMPARE(bool(PlanetInfoRules::build(&natal, nullptr, planet, false)), found);
        QVERIFY(!PlanetInfoRules::build(nullptr, nullptr, planet, false));
    }

    void flowYearWithoutMergedChartFindsNothing()
    {
        const Json natal = ChartFixtures::load("chart_natal.json");
        // The natal chart is no substitute: asking for a flow-year planet without a merged chart
        // finds nothing.
        QVERIFY(!PlanetInfoRules::build(&natal, nullptr, QStringLiteral("日"), true));
    }

    void lodgeAcrossZeroAndPalaceRules()
    {
        // The last lodge starts at 350, the first at 5: planets at 2 and 355 both lie in the last.
        Json chart{{"planets", Json::array({Json{{"name", "计"}, {"gong", "子"}, {"lon", 100}},
                                            Json{{"name", "水"}, {"gong", "午"}, {"lon", 2}},
                                            Json{{"name", "金"}, {"gong", "卯"}, {"lon", 355}}})},
                   {"xiu_table", Json::array({Json::array({5, "角"}), Json::array({120, "氐"}),
                                              Json::array({350, "柳"})})}};
        std::optional<PlanetInfo> info = PlanetInfoRules::build(&chart, nullptr, QStringLiteral("计"), false);
        QVERIFY(info);
        // A lodge reaches from its own start to the next one, and the last wraps past zero. 柳
        // therefore covers 350 to 5 and holds 355 as well as 2. The names keep the order of the
        // planet list, 水 before 金.
        QCOMPARE(info->rows.last(), qMakePair(QStringLiteral("躔土度"), QStringLiteral("水、金")));
        // The palace row is the last but one. 计 in 子 has 申 and 辰 as trines, both empty, and 午
        // opposite, where 水 stands.
        QCOMPARE(info->rows.at(info->rows.size() - 2).second,
                 QStringLiteral("三方申宫：无　三方辰宫：无　对宫午宫：水"));
        // An entry without a status gives an empty list rather than no answer.
        QVERIFY(info->status.isEmpty());

        chart["planets"][0]["gong"] = "子宫";
        info = PlanetInfoRules::build(&chart, nullptr, QStringLiteral("计"), false);
        // Palace names are matched exactly. 子宫 is not 子, so no trine is listed and the opposite
        // palace is left without a name.
        QCOMPARE(info->rows.at(info->rows.size() - 2).second, QStringLiteral("对宫宫：无"));

        chart["planets"][0]["status"] = "逆";
        info = PlanetInfoRules::build(&chart, nullptr, QStringLiteral("计"), false);
        // A single status word given as plain text becomes a list of one.
        QCOMPARE(info->status, QStringList{QStringLiteral("逆")});
        QCOMPARE(PlanetInfoRules::statusColour(QStringLiteral("逆")), QColor::fromRgba(0xFFFF453A));
        QCOMPARE(PlanetInfoRules::statusColour(QStringLiteral("庙")), QColor::fromRgba(0xFF30D158));
        // A word without a colour of its own gets this one. The numbers are alpha, red, green,
        // blue, which is why fromRgba() is used.
        QCOMPARE(PlanetInfoRules::statusColour(QStringLiteral("其他")), QColor::fromRgba(0xFFF5F5F7));
        // The blanks around the name go, and so does the note in full-width brackets.
        QCOMPARE(PlanetInfoRules::stripTag(QStringLiteral(" 流火（入命） ")), QStringLiteral("流火"));
        // The trines come in the fixed order of their group, here 寅, 午, 戌 without 午 itself, which
        // is also the order the palace rows show.
        QCOMPARE(PlanetInfoRules::_trinePalacesOf(QStringLiteral("午")), (QStringList{"寅", "戌"}));
        QCOMPARE(PlanetInfoRules::_oppositePalaceOf(QStringLiteral("巳")), std::optional<QString>("亥"));
        QCOMPARE(PlanetInfoRules::_oppositePalaceOf(QStringLiteral("甲")), std::optional<QString>());
    }

    void dialogShowsDashesForEmptyRows()
    {
        const Json natal = ChartFixtures::load("chart_natal.json");
        const std::optional<PlanetInfo> info =
            PlanetInfoRules::build(&natal, nullptr, QStringLiteral("月"), false);
        // Declared before the dialog, so the dialog is destroyed first. The other way round the
        // window would delete a child that lives on the stack.
        QWidget window;
        PlanetInfoDialog dialog(*info, true, &window);
        QCOMPARE(dialog.contentWidth(), 420);
        QStringList values;
        // Child labels are found in the order they were added, so the list can be compared with
        // the rows from top to bottom.
        for (QLabel *label : dialog.findChildren<QLabel *>(QStringLiteral("PlanetInfoValue")))
            values << label->text();
        // The three dashes stand for rows whose value is empty in the PlanetInfo; the replacement
        // happens in the dialog, not in the rules.
        QCOMPARE(values, (QStringList{"子12.5  女1.0", "—", "—", "—",
                                      "三方申宫：日、水　三方辰宫：炁　对宫午宫：计", "水"}));
        // The second argument selects the width, 420 when true and 300 when false, for the same
        // content.
        QCOMPARE(PlanetInfoDialog(*info, false, &window).contentWidth(), 300);
    }
};

QIONGSHU_TEST(PlanetInfoDialogTest);

#include "planet_info_dialog_test.moc"
