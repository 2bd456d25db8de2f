/*
 * Tests how chart options are saved as JSON text and read back, and how picks and edits in the
 * settings change them. Saving goes from the options through build to encode; loading goes from
 * the text through decodeObject to apply, which writes into existing options. The load tests
 * compare whole built maps, so a key that changes without being named in its row fails them too.
 * The other tests cover the coupling of lodge method and chart type, and the edits that return new
 * shared maps and leave the old ones as they were.
 */
#include "workspace/app_settings.h"
#include "workspace/display_settings.h"
#include "workspace/settings_options.h"

#include "support/test_suite.h"

#include <QTest>

namespace {

using Patch = QString; // a JSON object of the keys expected to differ from the starting map

// The complete name list handed to apply. An enabled list that is empty or absent from the stored
// text is filled with these names, in this order.
const QStringList allNames{"天德", "太岁", "华盖"};

// Defaults with one user planet colour, so that "keeps the field" can be told from "reset".
ChartOptions startingOptions()
{
    ChartOptions options;
    options.starColors = std::make_shared<const OrderedColours>(
        OrderedColours{{QStringLiteral("日"), QColor::fromRgba(0xFFFF0000)}});
    return options;
}

// The empty second argument names no transformed stars, so no enabled name is filtered out of the
// result.
Json built(const ChartOptions &options)
{
    return AppSettings::build(options, {});
}

} // namespace

class AppSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Compares the text character by character, which pins the order of the keys and the form of
    // the numbers: childLimit is written as 9, tongluoTolerance as 2.0. Colours are written as
    // unsigned ARGB integers, so 0xFF112233 becomes 4279312947.
    void savedTextIsExact()
    {
        ChartOptions options;
        options.starColors = std::make_shared<const OrderedColours>(
            OrderedColours{{QStringLiteral("日"), QColor::fromRgba(0xFF112233)}});
        options.shenshaCategoryAssignment = std::make_shared<const OrderedNames>(OrderedNames{
            {QStringLiteral("天德"), QStringLiteral("吉神")},
            {QStringLiteral("太岁"), QStringLiteral("凶煞")},
        });
        // The saved list follows the order of this set, not that of the assignment table: without
        // 天福 it reads 太岁, 天德.
        options.enabledNatalShensha = std::make_shared<const OrderedNameSet>(
            QStringList{"太岁", "天福", "天德"});
        // 天福 is a transformed star of the last chart: it is no shensha of its own.
        const QString text = AppSettings::encode(AppSettings::build(options, {QStringLiteral("天福")}));
        QCOMPARE(text,
                 QStringLiteral(
                     R"({"xiuMethod":"huangdaohuigui","chartType":"tropical","nodeArrangement":"south_north",)"
                     R"("nodeCalculation":"mean","apogeeCalculation":"mean","ziqiCalculation":"equatorial_uniform",)"
                     R"("jieqiMethod":"true","childLimit":9,"mingGongMethod":"sun_to_mao",)"
                     R"("shenGongMethod":"moon_is_shen","dayNightMethod":"sunrise_sunset","useTrueSolarTime":true,)"
                     R"("huayaoBadge":"guolao","degreeBadge":"show","chartOrientation":"wuwei",)"
                     R"("angleDistanceLines":"enable","shenshaMeaningSource":"default","dingxingTolerance":1.5,)"
                     R"("tongluoTolerance":2.0,"dstAdjust":"off","distinguishZiHour":"off",)"
                     R"("starColors":{"日":4279312947},"motionColors":{},)"
                     R"("shenshaCategoryColors":{"吉神":4283353969,"凶煞":4294929259,"平平":4290822336,"重复":4294944000,"其他":4284524026},)"
                     R"("shenshaCategoryAssignment":[["天德","吉神"],["太岁","凶煞"]],)"
                     R"("enabledNatalShensha":["太岁","天德"],"enabledLiunianShensha":[]})"));

        // Read back, the text gives the same options again, but for the empty list: it means
        // every name.
        ChartOptions copy;
        // The copy starts from the defaults, so the values that differ from them can only have
        // come out of the text.
        AppSettings::apply(copy, AppSettings::decodeObject(text), allNames);
        Json expected = JsonText::decode(text);
        // The one expected difference: the list was saved as [] and comes back as the three
        // entries of allNames.
        expected["enabledLiunianShensha"] = Json::array({"天德", "太岁", "华盖"});
        QCOMPARE(AppSettings::encode(AppSettings::build(copy, {})), AppSettings::encode(expected));
    }

    // The assignment is saved as a list of pairs. The checks at the first, the 36th and the last
    // of the 111 entries catch a reordering without repeating the table.
    void defaultAssignmentKeepsTheTableOrder()
    {
        const Json settings = built(ChartOptions());
        const Json &assignment = settings.at("shenshaCategoryAssignment");
        QCOMPARE(assignment.size(), size_t(111));
        QCOMPARE(assignment.front().dump(), std::string(R"(["天德","吉神"])"));
        QCOMPARE(assignment[35].dump(), std::string(R"(["太岁","凶煞"])"));
        QCOMPARE(assignment.back().dump(), std::string(R"(["注受","平平"])"));
    }

    // Each row gives a stored text, the keys that should differ afterwards and whether the load
    // fails. A failing row can still have an expected change, because keys applied before the bad
    // value are not rolled back.
    void applyIsStrictKeyByKey_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<Patch>("expected");
        QTest::addColumn<bool>("fails");

        // A load that runs to its end fills both name sets when the text does not mention them, so
        // this fragment belongs in the expectation of the successful rows that leave them out.
        const QString allSets = QStringLiteral(
            R"("enabledNatalShensha":["天德","太岁","华盖"],"enabledLiunianShensha":["天德","太岁","华盖"])");
        QTest::newRow("child limit alone; the sets become every name")
            << R"({"childLimit":10})" << QStringLiteral(R"({"childLimit":10,%1})").arg(allSets) << false;
        // The key before the bad one stays applied and nothing after it takes effect: xiuMethod is
        // already guolao when 10.0 is refused, while huayaoBadge and the name sets keep their
        // starting values.
        QTest::newRow("a real child limit stops the load there")
            << R"({"xiuMethod":"guolao","childLimit":10.0,"huayaoBadge":"none"})"
            << R"({"xiuMethod":"guolao"})" << true;
        // 1e1 equals ten, but JSON parsing yields a floating-point number for it, and the child
        // limit takes integers alone.
        QTest::newRow("an exponent is no integer") << R"({"childLimit":1e1})" << "{}" << true;
        // 4294967296 is 2 to the power of 32. Narrowed to a 32-bit int it would silently become 0,
        // so the range has to be checked before the conversion.
        QTest::newRow("a child limit beyond int") << R"({"childLimit":4294967296})" << "{}" << true;
        QTest::newRow("null keeps the option")
            << R"({"xiuMethod":null,"jieqiMethod":"mean"})"
            << QStringLiteral(R"({"jieqiMethod":"mean",%1})").arg(allSets) << false;
        QTest::newRow("a number for a text")
            << R"({"nodeArrangement":"north_south","nodeCalculation":1})"
            << R"({"nodeArrangement":"north_south"})" << true;
        QTest::newRow("text for the switch") << R"({"useTrueSolarTime":"yes"})" << "{}" << true;
        // The tolerances are more lenient than the child limit: the integer 3 is accepted and
        // saved again as 3.0.
        QTest::newRow("false switch and integer tolerance")
            << R"({"useTrueSolarTime":false,"dingxingTolerance":3,"tongluoTolerance":0.25})"
            << QStringLiteral(R"({"useTrueSolarTime":false,"dingxingTolerance":3.0,"tongluoTolerance":0.25,%1})")
                   .arg(allSets)
            << false;
        QTest::newRow("a text tolerance") << R"({"dingxingTolerance":"3"})" << "{}" << true;
        QTest::newRow("empty star colours keep the current ones")
            << R"({"starColors":{}})" << QStringLiteral("{%1}").arg(allSets) << false;
        // -1 has all 32 bits set and is saved as 4294967295, opaque white; 255 has a zero alpha
        // byte and is kept as it is. The starting entry for 日 is gone, since the stored map
        // replaces it.
        QTest::newRow("colours replace the map; any integer is taken as ARGB")
            << R"({"starColors":{"月":-1,"水":255}})"
            << QStringLiteral(R"({"starColors":{"月":4294967295,"水":255},%1})").arg(allSets) << false;
        // A map is applied whole or not at all: the valid colour for 迟 is dropped as well, because
        // 留 fails.
        QTest::newRow("a colour that is no integer leaves the whole map")
            << R"({"motionColors":{"迟":4278190335,"留":"red"}})" << "{}" << true;
        // The other built-in categories are not filled in. 重复 alone is added, with 4294944000, the
        // same colour that the defaults save for it.
        QTest::newRow("category colours gain 重复")
            << R"({"shenshaCategoryColors":{"吉神":4278190335}})"
            << QStringLiteral(R"({"shenshaCategoryColors":{"吉神":4278190335,"重复":4294944000},%1})")
                   .arg(allSets)
            << false;
        QTest::newRow("a list for a colour map") << R"({"starColors":[1]})" << "{}" << true;
        // The second pair for 天德 overwrites the value but keeps the first position, so 天德 still
        // stands before 新煞. The surplus third element of a pair is ignored.
        QTest::newRow("assignment pairs in order, a later pair wins")
            << R"({"shenshaCategoryAssignment":[["天德","凶煞"],["新煞","吉神","x"],["天德","平平"]]})"
            << QStringLiteral(R"({"shenshaCategoryAssignment":[["天德","平平"],["新煞","吉神"]],%1})").arg(allSets)
            << false;
        QTest::newRow("a short pair") << R"({"shenshaCategoryAssignment":[["天德"]]})" << "{}" << true;
        QTest::newRow("an empty natal list means every name")
            << R"({"enabledNatalShensha":[],"enabledLiunianShensha":["华盖"]})"
            << R"({"enabledNatalShensha":["天德","太岁","华盖"],"enabledLiunianShensha":["华盖"]})" << false;
        QTest::newRow("a name that is no text")
            << R"({"enabledNatalShensha":["天德",1]})" << "{}" << true;
    }
    // Applies the stored text to the starting options and checks the outcome as well as the
    // resulting options, also after a failed load. Other exception types than BadValue are not
    // caught here and fail the row.
    void applyIsStrictKeyByKey()
    {
        QFETCH(QString, stored);
        QFETCH(Patch, expected);
        QFETCH(bool, fails);

        ChartOptions options = startingOptions();
        // The expectation is taken before apply changes the options, and the row's patch is then
        // laid over it.
        Json want = built(options);
        // Whole values: a map that is applied replaces the old one, it is not merged into it.
        const Json patch = JsonText::decode(expected);
        for (const auto &[key, value] : patch.items())
            want[key] = value;
        bool failed = false;
        try {
            AppSettings::apply(options, AppSettings::decodeObject(stored), allNames);
        } catch (const AppSettings::BadValue &) {
            failed = true;
        }
        QCOMPARE(failed, fails);
        // Comparing dumped text keeps 3 and 3.0 apart, which a comparison of JSON numbers would
        // treat as equal.
        QCOMPARE(QString::fromStdString(built(options).dump()), QString::fromStdString(want.dump()));
    }

    void storedTextMustBeAnObject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << "{childLimit";
        QTest::newRow("a list") << "[1]";
        QTest::newRow("a text") << R"("x")";
    }
    // Well-formed JSON is not enough: a list or a plain text at the top level is refused just like
    // broken syntax.
    void storedTextMustBeAnObject()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, AppSettings::decodeObject(text));
    }

    // Each row starts from a lodge method and a chart type, makes one pick and names the pair that
    // should result, along with what the lodge row then shows.
    void picksCoupleTheOptions_data()
    {
        QTest::addColumn<QString>("xiuMethod");
        QTest::addColumn<QString>("chartType");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("newXiuMethod");
        QTest::addColumn<QString>("newChartType");
        QTest::addColumn<bool>("leavesFlowYear");
        QTest::addColumn<QString>("lodgeLabel");
        QTest::addColumn<QString>("lodgeShown");

        // lingfan is offered among the lodge methods but is stored as a chart type: the pick sets
        // xiuMethod to kaixi and chartType to lingfan. It is the one row in which applyPick
        // returns true.
        QTest::newRow("七政凌犯盘") << "huangdaohuigui" << "tropical" << "xiuMethod" << "lingfan"
                                << "kaixi" << "lingfan" << true << "黄道盘制" << "lingfan";
        // Picking a 星局 selects a lodge method with it, here chidao_jinxiu, and takes the chart out
        // of lingfan back to tropical.
        QTest::newRow("赤道 from a lingfan chart") << "kaixi" << "lingfan" << "xingju" << "chidao"
                                                << "chidao_jinxiu" << "tropical" << false << "赤道盘制"
                                                << "chidao_jinxiu";
        QTest::newRow("黄道 from an equatorial one") << "guolao" << "tropical" << "xingju" << "huangdao"
                                                  << "huangdaohuigui" << "tropical" << false
                                                  << "黄道盘制" << "huangdaohuigui";
        QTest::newRow("ecliptic 郑案恒星 is sidereal") << "huangdaohuigui" << "tropical" << "xiuMethod"
                                                  << "zhengan" << "zhengan" << "sidereal" << false
                                                  << "黄道盘制" << "zhengan";
        QTest::newRow("equatorial 郑案恒星 stays tropical")
            << "chidao_jinxiu" << "tropical" << "xiuMethod" << "chidao_zhengan_stellar"
            << "chidao_zhengan_stellar" << "tropical" << false << "赤道盘制" << "chidao_zhengan_stellar";
        QTest::newRow("果老星宗 after a sidereal chart") << "zhengan" << "sidereal" << "xiuMethod" << "guolao"
                                                   << "guolao" << "tropical" << false << "赤道盘制" << "guolao";
        // The chart is on lingfan before and after, yet applyPick returns false: the result
        // reports the switch to it, not the state.
        QTest::newRow("another option leaves the lodge alone")
            << "kaixi" << "lingfan" << "nodeArrangement" << "north_south" << "kaixi" << "lingfan"
            << false << "黄道盘制" << "lingfan";
    }
    // QTEST compares a value with the column of the given name. The pick comes first, because the
    // row, the shown code and the badge checks all read the options it has changed.
    void picksCoupleTheOptions()
    {
        QFETCH(QString, xiuMethod);
        QFETCH(QString, chartType);
        QFETCH(QString, key);
        QFETCH(QString, code);
        ChartOptions options;
        options.xiuMethod = xiuMethod;
        options.chartType = chartType;

        QTEST(SettingsOptions::applyPick(options, key, code), "leavesFlowYear");
        QTEST(options.xiuMethod, "newXiuMethod");
        QTEST(options.chartType, "newChartType");
        const SettingsOptions::Row lodge = SettingsOptions::lodgeRow(options);
        QTEST(lodge.label, "lodgeLabel");
        QTEST(SettingsOptions::selectedCode(options, QStringLiteral("xiuMethod")), "lodgeShown");
        // The row offers the code it shows.
        const QString shown = SettingsOptions::selectedCode(options, QStringLiteral("xiuMethod"));
        QVERIFY(std::any_of(lodge.items.begin(), lodge.items.end(),
                            [&](const auto &item) { return item.first == shown; }));
        // Badges have nothing to show on a lingfan chart, and their values are kept.
        const bool lingfan = options.chartType == QLatin1String("lingfan");
        QCOMPARE(SettingsOptions::isEnabled(options, QStringLiteral("huayaoBadge")), !lingfan);
        // The shown code is empty on a lingfan chart while the field itself still holds show, so
        // the choice reappears once the chart type changes back.
        QCOMPARE(SettingsOptions::selectedCode(options, QStringLiteral("degreeBadge")),
                 lingfan ? QString() : QStringLiteral("show"));
        QCOMPARE(options.degreeBadge, QStringLiteral("show"));
    }

    void childLimitFallsBackToNine()
    {
        ChartOptions options;
        SettingsOptions::applyPick(options, QStringLiteral("childLimit"), QStringLiteral("10"));
        QCOMPARE(options.childLimit, 10);
        QCOMPARE(SettingsOptions::selectedCode(options, QStringLiteral("childLimit")), QStringLiteral("10"));
        // Picks arrive as text. One that cannot be read as a number does not keep the earlier 10
        // but sets 9.
        SettingsOptions::applyPick(options, QStringLiteral("childLimit"), QStringLiteral("十"));
        QCOMPARE(options.childLimit, 9);
    }

    void nameChipsCycleThroughTheCategories_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("吉神") << "吉神" << "凶煞";
        QTest::newRow("凶煞") << "凶煞" << "平平";
        QTest::newRow("平平") << "平平" << "重复";
        QTest::newRow("重复 wraps") << "重复" << "其他";
        QTest::newRow("其他") << "其他" << "吉神";
        // A category outside the cycle has no successor of its own and goes to 其他, from where the
        // next step leads to 吉神.
        QTest::newRow("a backend category") << "中性" << "其他";
    }
    void nameChipsCycleThroughTheCategories()
    {
        QFETCH(QString, from);
        QTEST(DisplaySettings::nextCategory(from), "to");
    }

    // The maps and sets are shared through pointers to const, so an edit must return a new object.
    // Each part therefore checks the original again after the edit.
    void editsMakeNewCopies()
    {
        const ChartOptions options;
        const SettingColours before = options.motionColors;
        const SettingColours after =
            DisplaySettings::withColour(before, QStringLiteral("迟"), QColor::fromRgba(0xFF010203));
        QVERIFY(before->isEmpty());
        QCOMPARE(after->value(QStringLiteral("迟")).rgba(), 0xFF010203u);
        QCOMPARE(DisplaySettings::colourText(after->value(QStringLiteral("迟"))), QStringLiteral("#010203"));
        // The text form leaves the alpha byte out: 0xCCF5F5F7 is shown as #F5F5F7.
        QCOMPARE(DisplaySettings::colourText(QColor::fromRgba(0xCCF5F5F7)), QStringLiteral("#F5F5F7"));

        const SettingNameSet names = std::make_shared<const OrderedNameSet>(QStringList{"甲", "乙"});
        const SettingNameSet without = DisplaySettings::toggled(names, QStringLiteral("甲"));
        const SettingNameSet again = DisplaySettings::toggled(without, QStringLiteral("甲"));
        QCOMPARE(names->orderedNames(), (QStringList{"甲", "乙"}));
        QCOMPARE(without->orderedNames(), QStringList{"乙"});
        // A name ticked again goes to the end, as the saved list shows it.
        QCOMPARE(again->orderedNames(), (QStringList{"乙", "甲"}));

        // The built-in table is shared, so a change written into it would reach other options too.
        // The copy has the new category with 天德 still in first place, while the table keeps 吉神.
        const SettingNames assignment = DisplaySettings::withCategory(
            ChartOptions::builtInShenshaCategories(), QStringLiteral("天德"), QStringLiteral("凶煞"));
        QCOMPARE(assignment->orderedKeys().first(), QStringLiteral("天德"));
        QCOMPARE(assignment->value(QStringLiteral("天德")), QStringLiteral("凶煞"));
        QCOMPARE(ChartOptions::builtInShenshaCategories()->value(QStringLiteral("天德")), QStringLiteral("吉神"));
    }
};

QIONGSHU_TEST(AppSettingsTest);

#include "app_settings_test.moc"
