/*
 * Feeds JSON to PanelSizhu and compares the Chinese text that comes out. Small data-driven tests
 * call its static formatters directly, then further tests build panels from chart fixtures or
 * inline JSON and find the results in the widget tree by object name. Two of the panel's decisions
 * run through the later tests: whether a bazi-full block replaces the pillars, the luck-period
 * card and the flow-year rows, and whether a row or block appears at all when its keys are
 * missing. An absent row, label or optional text is turned into one marker string, so presence and
 * wording are checked in a single comparison. The dark theme is set once for the class, and a test
 * that changes it has to set it back.
 */
#include "support/test_suite.h"

#include "panels/panels_support.h"
#include "panels/panel_sizhu.h"
#include "panels/panel_sizhu_cards.h"

#include <QLabel>
#include <QTest>

using namespace PanelsSupport;

namespace {

// Stands for "not there" in expected columns and helper results alike. It differs from an empty
// string, so a row that exists with empty text is not taken for a missing one.
const QString none = QStringLiteral("<none>");

// The value of the labelled row, or <none> when the panel has no such row.
QString rowValue(const QWidget *panel, const QString &label)
{
    // The search goes through all descendants, so a row may sit at any depth of the panel. With
    // two rows of one label the first found wins, and a matching row must hold a QLabel named
    // RowValue.
    for (const QWidget *row : panel->findChildren<QWidget *>(QStringLiteral("SizhuRow"))) {
        if (row->property("label").toString() == label)
            return row->findChild<QLabel *>(QStringLiteral("RowValue"))->text();
    }
    return none;
}

// Keeps the order in which the rows are found, so comparing with a list checks the sequence of
// rows as well as their presence.
QStringList rowLabels(const QWidget *panel)
{
    QStringList labels;
    for (const QWidget *row : panel->findChildren<QWidget *>(QStringLiteral("SizhuRow")))
        labels.append(row->property("label").toString());
    return labels;
}

// An absent optional becomes the marker, while an optional that holds an empty string stays empty;
// the two cases remain distinct in a failed comparison.
QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(none);
}

// A null row gives an empty list, so a missing block shows up as a failed comparison of lists
// instead of a crash.
QStringList fitTexts(const QWidget *row)
{
    QStringList result;
    if (row)
        for (const FitLabel *label : row->findChildren<FitLabel *>())
            result.append(label->text());
    return result;
}

} // namespace

class PanelSizhuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test, not before each one. The theme therefore
    // carries over from test to test.
    void initTestCase() { useDarkTheme(); }

    // The text is rewritten when it splits into exactly three parts at the dashes; other shapes
    // come back unchanged. Each part is converted by itself: in 2001-三-05 the middle part is kept
    // as written while 05 still becomes 5.
    void handOverDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("leading zeros drop") << "2001-03-05" << "2001年3月5日";
        QTest::newRow("plain") << "1997-10-15" << "1997年10月15日";
        QTest::newRow("slashes stay") << "2001/03/05" << "2001/03/05";
        QTest::newRow("two parts stay") << "2001-03" << "2001-03";
        QTest::newRow("four parts stay") << "2001-03-05-01" << "2001-03-05-01";
        QTest::newRow("unparsable part kept") << "2001-三-05" << "2001年三月5日";
        QTest::newRow("empty") << "" << "";
    }

    void handOverDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(PanelSizhu::_fmtYmd(text), shown);
    }

    // The expected text is an age part, two spaces, then 出限 with a date. chuxian_year decides
    // whether there is a row at all, even when chuxian_date is what gets printed.
    void childLimit_data()
    {
        QTest::addColumn<QString>("dongwei");
        QTest::addColumn<QString>("shown");

        QTest::newRow("years, months, date")
            << R"({"chuxian_year": 1993, "chuxian_age": 3.6, "chuxian_age_years": 3, "chuxian_age_months": 7, "chuxian_date": "1993-12-28"})"
            << "3年7个月  出限 1993-12-28";
        // The age is cut, not rounded: 7.9 gives 7年. A lone age yields no months, and without
        // chuxian_date the year stands in for the date.
        QTest::newRow("whole part of the age, year for the date")
            << R"({"chuxian_year": 1997, "chuxian_age": 7.9})" << "7年  出限 1997";
        // A zero chuxian_age_years still counts as given, so the age of 2.7 is not consulted. The
        // zero itself is not printed, which leaves 5个月. The year arrives as text here and is
        // accepted.
        QTest::newRow("years win over the age")
            << R"({"chuxian_year": "1988", "chuxian_age": 2.7, "chuxian_age_years": 0, "chuxian_age_months": 5})"
            << "5个月  出限 1988";
        // With no age part the two separating spaces stay at the front of the text, so the
        // expected value must keep them.
        QTest::newRow("nothing but the year") << R"({"chuxian_year": 1990})" << "  出限 1990";
        QTest::newRow("zero years and months")
            << R"({"chuxian_year": 1990, "chuxian_age_years": 0, "chuxian_age_months": 0, "chuxian_date": "1990-01-02"})"
            << "  出限 1990-01-02";
        // 3.0 is stored in JSON as a real, not an integer, so a reader that accepted integers
        // alone would lose both counts.
        QTest::newRow("a whole real reads as an integer")
            << R"({"chuxian_year": 1993, "chuxian_age_years": 3.0, "chuxian_age_months": 7.0})" << "3年7个月  出限 1993";
        QTest::newRow("no year, no row") << R"({"chuxian_age_years": 3, "chuxian_date": "1993-12-28"})" << none;
        QTest::newRow("null year, no row") << R"({"chuxian_year": null})" << none;
    }

    void childLimit()
    {
        QFETCH(QString, dongwei);
        QFETCH(QString, shown);
        QCOMPARE(optionalText(PanelSizhu::childLimitText(Json::parse(dongwei.toStdString()))), shown);
    }

    // Zero and missing counts are printed as 0 here, unlike in the child-limit text, which drops
    // zeros. qiyun_date must be present for the row to exist although it does not appear in the
    // text.
    void luckStart_data()
    {
        QTest::addColumn<QString>("dayun");
        QTest::addColumn<QString>("shown");

        QTest::newRow("all parts") << R"({"qiyun_years": 7, "qiyun_months": 4, "qiyun_days": 0, "qiyun_date": "1997-10-15"})"
                                   << "周岁：7岁4个月0天";
        QTest::newRow("counts as text, months and days missing")
            << R"({"qiyun_years": "2", "qiyun_date": "1988-3-14"})" << "周岁：2岁0个月0天";
        QTest::newRow("no date, no row") << R"({"qiyun_years": 7, "qiyun_months": 4})" << none;
        QTest::newRow("no years, no row") << R"({"qiyun_date": "1997-10-15"})" << none;
    }

    void luckStart()
    {
        QFETCH(QString, dayun);
        QFETCH(QString, shown);
        QCOMPARE(optionalText(PanelSizhu::qiyunText(Json::parse(dayun.toStdString()))), shown);
    }

    // Ages are padded to at least two digits: 5 becomes 05, while 103 keeps its three. The column
    // holds JSON source, so the text case needs its own inner quotes and the missing case is the
    // literal null.
    void luckPeriodAge_data()
    {
        QTest::addColumn<QString>("startAge");
        QTest::addColumn<QString>("shown");

        QTest::newRow("one digit") << "5" << "05岁";
        QTest::newRow("three digits") << "103" << "103岁";
        QTest::newRow("real truncated") << "68.9" << "68岁";
        QTest::newRow("integer text") << R"("38")" << "38岁";
        QTest::newRow("unparsable text") << R"("八")" << "00岁";
        QTest::newRow("missing") << "null" << "00岁";
    }

    void luckPeriodAge()
    {
        QFETCH(QString, startAge);
        QFETCH(QString, shown);
        QCOMPARE(PanelSizhu::dayunAgeText(Json::parse(startAge.toStdString())), shown);
    }

    void fullChartWithBaziFullKeepsTheRowsAndShowsTheCards()
    {
        ChartState state(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        auto *panel = new PanelSizhu(state.provider.mergedChart(), state.natal(), state.liunian(), state.baziFull());

        // The whole list is compared, so an extra row fails as well. No flow-year label such as 年
        // may be among them, although a flow year is handed in.
        QCOMPARE(rowLabels(panel), (QStringList{QStringLiteral("节气"), QStringLiteral("阳历"), QStringLiteral("农历"),
                                                QStringLiteral("童限"), QStringLiteral("起运"), QStringLiteral("交运")}));
        QCOMPARE(rowValue(panel, QStringLiteral("节气")), QStringLiteral("芒种 1990-06-06 06:46  夏至 1990-06-21 23:33"));
        QCOMPARE(rowValue(panel, QStringLiteral("阳历")), QStringLiteral("1990-06-15 08:30  真太阳时 08:15"));
        QCOMPARE(rowValue(panel, QStringLiteral("农历")), QStringLiteral("庚午年四月廿三 辰时"));
        // The last three values have the same form as the formatter results tested above, this
        // time read from a panel built on a complete chart.
        QCOMPARE(rowValue(panel, QStringLiteral("童限")), QStringLiteral("3年7个月  出限 1993-12-28"));
        QCOMPARE(rowValue(panel, QStringLiteral("起运")), QStringLiteral("周岁：7岁4个月0天"));
        QCOMPARE(rowValue(panel, QStringLiteral("交运")), QStringLiteral("1997年10月15日"));

        // The cards stand in for the pillars, the luck-period card and the flow-year rows.
        QVERIFY(panel->findChild<BaziFullCards *>());
        // These absence checks depend on the object names being right, since a misspelt name would
        // also find nothing. The next panel test finds the same three names present when there is
        // no bazi-full block.
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("Pillars")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("DayunCard")));
        QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("LiunianHeading")));

        QVERIFY(hasContent(render(panel, QStringLiteral("sizhu_liunian"), QSize(520, 1500))));
    }

    void withoutBaziFullThePillarsCardAndFlowYearShow_data()
    {
        QTest::addColumn<bool>("emptyBlock");
        QTest::newRow("no block") << false;
        QTest::newRow("an empty block counts as none") << true;
    }

    void withoutBaziFullThePillarsCardAndFlowYearShow()
    {
        QFETCH(bool, emptyBlock);
        ChartState state(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        // Runs the same checks with a null map and with a map holding an empty object. Testing the
        // pointer alone would not be enough for the panel to treat both as missing.
        const Map baziFull = emptyBlock ? share(Json::object()) : nullptr;
        auto *panel = new PanelSizhu(state.natal(), state.natal(), state.liunian(), baziFull);

        QVERIFY(!panel->findChild<BaziFullCards *>());
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("QianKun"))->text(), QStringLiteral("乾造"));
        QCOMPARE(fitTexts(panel->findChild<QWidget *>(QStringLiteral("Pillars"))),
                 (QStringList{QStringLiteral("庚午"), QStringLiteral("壬午"), QStringLiteral("辛亥"), QStringLiteral("壬辰")}));
        // Entries pair up by position with the pillars above: 庚午 with 路旁土, 壬辰 with 长流水.
        QCOMPARE(fitTexts(panel->findChild<QWidget *>(QStringLiteral("Nayins"))),
                 (QStringList{QStringLiteral("路旁土"), QStringLiteral("杨柳木"), QStringLiteral("钗钏金"), QStringLiteral("长流水")}));

        const QWidget *card = panel->findChild<QWidget *>(QStringLiteral("DayunCard"));
        // Stops the test here when the card is missing, before its texts are read.
        QVERIFY(card);
        const QStringList cardTexts = texts(card);
        QCOMPARE(cardTexts.first(), QStringLiteral("大运 (顺行)"));
        QCOMPARE(cardTexts.mid(1, 3), (QStringList{QStringLiteral("08岁"), QStringLiteral("癸未"), QStringLiteral("1997")}));
        // After the heading at index 0 each period takes three texts: age, pillar and year. The
        // fourth period starts at 1 + 3 * 3 = 10, and its 38岁 and 2027 lie thirty years after the
        // first period's 08岁 and 1997.
        QCOMPARE(cardTexts.mid(10, 3), (QStringList{QStringLiteral("38岁"), QStringLiteral("丙戌"), QStringLiteral("2027")}));

        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("LiunianHeading"))->text(), QStringLiteral("流年 (吴遂)"));
        QCOMPARE(rowValue(panel, QStringLiteral("年")), QStringLiteral("乙巳  覆灯火"));
        QCOMPARE(rowValue(panel, QStringLiteral("月")), QStringLiteral("午"));
        QCOMPARE(rowValue(panel, QStringLiteral("日")), QStringLiteral("乙卯"));

        QVERIFY(hasContent(render(panel, emptyBlock ? QStringLiteral("sizhu_liunian_empty_bazi_full")
                                                    : QStringLiteral("sizhu_liunian_without_bazi_full"))));
    }

    void aChartWithoutBasicReadsItsTopLevel()
    {
        // This chart keeps the basic keys at its top level, has an empty lunar_display and a
        // female gender written 女.
        const Map chart = share(ChartFixtures::load(QStringLiteral("chart_alternative_keys.json")));
        auto *panel = new PanelSizhu(chart, nullptr, nullptr, nullptr);
        QCOMPARE(rowValue(panel, QStringLiteral("阳历")), QStringLiteral("1985-11-02 23:40  真太阳时 23:12"));
        // The row still has a text although lunar_display is empty, so an empty value must be
        // treated like a missing one.
        QCOMPARE(rowValue(panel, QStringLiteral("农历")), QStringLiteral("乙丑年九月二十"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("QianKun"))->text(), QStringLiteral("坤造"));
        QCOMPARE(rowValue(panel, QStringLiteral("童限")), QStringLiteral("2年  出限 1988"));
        QCOMPARE(rowValue(panel, QStringLiteral("交运")), QStringLiteral("1988年3月14日"));
        QVERIFY(hasContent(render(panel, QStringLiteral("sizhu_alternative_keys"))));
    }

    // A pillar counts when it has both stem and branch, and one such pillar is enough for the
    // block. In the shared fragment 庚午 is complete while the second pillar has a stem alone.
    void pillarsAndTheirMark_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("mark"); // <none>: no pillars block at all

        const char *pillars = R"("bazi": {"nian": {"gan": "庚", "zhi": "午"}, "yue": {"gan": "壬"}})";
        QTest::newRow("女") << QStringLiteral(R"({"basic": {"gender": "女"}, %1})").arg(pillars) << "坤造";
        QTest::newRow("female") << QStringLiteral(R"({"basic": {"gender": "female"}, %1})").arg(pillars) << "坤造";
        QTest::newRow("男") << QStringLiteral(R"({"basic": {"gender": "男"}, %1})").arg(pillars) << "乾造";
        QTest::newRow("male") << QStringLiteral(R"({"basic": {"gender": "male"}, %1})").arg(pillars) << "乾造";
        // A gender that is not recognised, or not given, falls back to 乾造.
        QTest::newRow("another word") << QStringLiteral(R"({"basic": {"gender": "F"}, %1})").arg(pillars) << "乾造";
        QTest::newRow("no gender") << QStringLiteral(R"({"basic": {}, %1})").arg(pillars) << "乾造";
        // Three half pillars do not make a block, and the mark disappears with it although the
        // gender is known.
        QTest::newRow("stems only")
            << R"({"basic": {"gender": "女"}, "bazi": {"nian": {"gan": "庚"}, "yue": {"gan": "壬"}, "ri": {"zhi": "亥"}}})"
            << none;
        QTest::newRow("no pillars") << R"({"basic": {"gender": "女"}})" << none;
    }

    void pillarsAndTheirMark()
    {
        QFETCH(QString, chart);
        QFETCH(QString, mark);
        PanelSizhu panel(share(Json::parse(chart.toStdString())), nullptr, nullptr, nullptr);
        const QLabel *label = panel.findChild<QLabel *>(QStringLiteral("QianKun"));
        QCOMPARE(label ? label->text() : none, mark);
        // The mark and the pillars block must come and go together, so a panel showing one without
        // the other fails.
        QCOMPARE(bool(panel.findChild<QWidget *>(QStringLiteral("Pillars"))), mark != none);
    }

    void flowYearRows_data()
    {
        QTest::addColumn<QString>("liunian");
        QTest::addColumn<QString>("heading"); // <none>: no flow-year block
        QTest::addColumn<QStringList>("labels");

        // The heading depends on liunian_bazi having content; a tai_sui name by itself does not
        // bring it up.
        QTest::newRow("empty liunian_bazi") << R"({"liunian_bazi": {}, "liunian_basic": {"tai_sui": "吴遂"}})" << none
                                            << QStringList();
        QTest::newRow("no liunian_basic") << R"({"liunian_bazi": {"yue_zhi": "午"}})" << "流年 ()"
                                          << QStringList{QStringLiteral("月")};
        // Here liunian_bazi is not empty, so the heading appears, yet each entry is incomplete or
        // blank and yields no row.
        QTest::newRow("year without branch, day without stem")
            << R"({"liunian_bazi": {"nian": {"gan": "乙"}, "ri": {"zhi": "卯"}, "yue_zhi": ""}, "liunian_basic": {"tai_sui": "吴遂"}})"
            << "流年 (吴遂)" << QStringList();
    }

    void flowYearRows()
    {
        QFETCH(QString, liunian);
        QFETCH(QString, heading);
        QFETCH(QStringList, labels);
        // The chart is an empty object and adds no rows of its own, so the labels compared below
        // come from the flow year.
        PanelSizhu panel(share(Json::object()), nullptr, share(Json::parse(liunian.toStdString())), nullptr);
        const QLabel *label = panel.findChild<QLabel *>(QStringLiteral("LiunianHeading"));
        QCOMPARE(label ? label->text() : none, heading);
        QCOMPARE(rowLabels(&panel), labels);
    }

    void lingfanChart()
    {
        ChartState state(QStringLiteral("chart_lingfan.json"));
        auto *panel = new PanelSizhu(state.natal(), state.natal(), nullptr, state.baziFull());
        QCOMPARE(rowValue(panel, QStringLiteral("阳历")), QStringLiteral("2003-04-22 21:10  真太阳时 20:41"));
        QVERIFY(hasContent(render(panel, QStringLiteral("sizhu_lingfan"))));
    }

    void natalScreenshot()
    {
        ChartState state(QStringLiteral("chart_natal.json"));
        QVERIFY(hasContent(render(new PanelSizhu(state.natal(), state.natal(), nullptr, state.baziFull()),
                                  QStringLiteral("sizhu_natal"), QSize(520, 1500))));
        // The theme is switched before the second panel is built, so that panel is constructed
        // under the light theme.
        useLightTheme();
        QVERIFY(hasContent(render(new PanelSizhu(state.natal(), state.natal(), nullptr, state.baziFull()),
                                  QStringLiteral("sizhu_natal_light"), QSize(520, 1500))));
        // Restores the theme set in initTestCase, which will not run again for a test added after
        // this one.
        useDarkTheme();
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included after
// it.
QIONGSHU_TEST(PanelSizhuTest);
#include "panel_sizhu_test.moc"
