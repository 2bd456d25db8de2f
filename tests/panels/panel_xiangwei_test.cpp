/*
 * Checks the star-position panel at two levels. The static helpers for coordinates, state words,
 * weight marks and latitudes are compared with rows from data tables, and whole panels are built
 * from JSON charts and read back through the object names and texts of their widgets. The
 * functions in the anonymous namespace flatten a panel's widget tree into strings, so one
 * comparison covers a complete row or section. The expected colours depend on the dark theme,
 * which is set before the first test and restored after the one test that leaves it.
 */
#include "support/test_suite.h"

#include "panels/panels_support.h"
#include "panels/panel_xiangwei.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>

using namespace PanelsSupport;

namespace {

using MotionColors = PanelXiangwei::MotionColors;

// "速#00c853 旺#ffd60a"
QString format(const QList<PanelXiangwei::Chip> &chips)
{
    QStringList parts;
    // HexArgb yields "#ff00c853" for an opaque green; dropping three characters removes the hash
    // and the alpha, and the hash is put back: "#00c853". Alpha is therefore not compared. An
    // empty chip list gives an empty string.
    for (const PanelXiangwei::Chip &chip : chips)
        parts.append(chip.text + chip.colour.name(QColor::HexArgb).remove(0, 3).prepend(QLatin1Char('#')));
    return parts.join(QLatin1Char(' '));
}

// Per body row of the first positions table: 宿位 | 宫位 | state words.
QStringList positionRows(const QWidget *panel, int section = 0)
{
    // The search is recursive and follows creation order, so section 0 is the natal table and
    // section 1 the flow-year one.
    const QList<QWidget *> sections = panel->findChildren<QWidget *>(QStringLiteral("PositionsSection"));
    QStringList rows;
    // A section that was not built gives an empty list, so callers can tell it from a table with
    // rows.
    if (section >= sections.size())
        return rows;
    // The three lists are paired by index alone, so a table row has to hold exactly one cell of
    // each name. A row lacking one would shift the later rows against each other.
    const QList<FitLabel *> xiu = sections.at(section)->findChildren<FitLabel *>(QStringLiteral("XiuCell"));
    const QList<FitLabel *> gong = sections.at(section)->findChildren<FitLabel *>(QStringLiteral("GongCell"));
    const QList<QWidget *> status = sections.at(section)->findChildren<QWidget *>(QStringLiteral("StatusCell"));
    for (qsizetype i = 0; i < xiu.size(); ++i)
        rows.append(xiu.at(i)->text() + QLatin1String(" | ") + gong.at(i)->text() + QLatin1String(" | ")
                    + texts(status.at(i)).join(QLatin1Char(',')));
    return rows;
}

// The list is flat: the section title first, then a name and a coordinate for each body. Body i,
// counted from 0, has its name at 2i + 1 and its coordinate at 2i + 2.
QStringList ephemeris(const QWidget *panel, int section = 0)
{
    const QList<QWidget *> sections = panel->findChildren<QWidget *>(QStringLiteral("EphemerisSection"));
    return section < sections.size() ? texts(sections.at(section)) : QStringList();
}

// The text must match in full: 星历计算 does not match the heading 流年星历计算.
bool hasHeading(const QWidget *panel, const QString &text)
{
    for (const QLabel *label : panel->findChildren<QLabel *>(QStringLiteral("SectionHeading")))
        if (label->text() == text)
            return true;
    return false;
}

// A null pointer removes the key altogether, which differs from storing a JSON null. The rest of
// the fixture stays as loaded, so the chart still counts as a lingfan chart without its lingfan
// map.
Json lingfanChart(const char *lingfan)
{
    Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
    if (lingfan)
        chart["lingfan"] = Json::parse(lingfan);
    else
        chart.erase("lingfan");
    return chart;
}

} // namespace

// Qt Test runs these slots in the order they are declared and calls a test once per row of the
// slot with the same name plus _data.
class PanelXiangweiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. The hex colours expected below are those of the dark key.
    void initTestCase() { useDarkTheme(); }

    // Each row gives one angle and both of its renderings. The hour form divides the degrees by 15
    // before splitting off minutes and seconds.
    void coordinates_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QString>("dms");
        QTest::addColumn<QString>("hms");

        // 0.456° is 27.36', and 0.36' is 21.6", shown as 21. In hours, 123.456 / 15 = 8.2304,
        // which is 8h, 13.824' and then 49.44", shown as 49.
        QTest::newRow("truncated, not rounded") << 123.456 << "123°27'21\"" << "08h13'49\"";
        // Negative angles are brought into the range from 0 up to 360 first: -10.5 becomes 349.5,
        // and 349.5 / 15 = 23.3 hours, or 23h18'.
        QTest::newRow("negative") << -10.5 << "349°30'00\"" << "23h18'00\"";
        QTest::newRow("small negative") << -0.25 << "359°45'00\"" << "23h59'00\"";
        QTest::newRow("beyond a turn") << 370.25 << "010°15'00\"" << "00h41'00\"";
        // Needs a real modulo: taking off 360 once would leave 360.5.
        QTest::newRow("two turns") << 720.5 << "000°30'00\"" << "00h02'00\"";
        QTest::newRow("zero") << 0.0 << "000°00'00\"" << "00h00'00\"";
        // Truncation also keeps the seconds from carrying over: 23h59'57.6" stays at 57, and the
        // degrees do not reach 360.
        QTest::newRow("just under a turn") << 359.99 << "359°59'24\"" << "23h59'57\"";
        // Binary fractions lie just below these decimals; the seconds are those of the decimal.
        QTest::newRow("84.02 is 84°01'12\"") << 84.02 << "084°01'12\"" << "05h36'04\"";
        // 45.5 / 15 is 3.0333 hours, a fraction with no exact binary form. Cutting it off without
        // a correction could show 3h01'59" in place of 3h02'00".
        QTest::newRow("45.5 is 3h02m") << 45.5 << "045°30'00\"" << "03h02'00\"";
    }

    void coordinates()
    {
        QFETCH(double, degrees);
        QFETCH(QString, dms);
        QFETCH(QString, hms);
        QCOMPARE(PanelXiangwei::_degToDMS(degrees), dms);
        QCOMPARE(PanelXiangwei::_degToHMS(degrees), hms);
    }

    void coordinateWord_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("word");

        // The equatorial methods are matched by name. A test for the chidao_ prefix would miss
        // guolao.
        for (const char *method : {"chidao_jinxiu", "chidao_gusu_suicha", "chidao_zhengan", "chidao_zhengan_stellar",
                                   "chidao_huigui_gusu", "guolao"})
            QTest::newRow(method) << QStringLiteral(R"({"basic": {"xiu_method": "%1"}})").arg(QLatin1String(method))
                                  << "赤经";
        // The whole name counts: zhengan is ecliptic although chidao_zhengan, which contains it,
        // is equatorial.
        QTest::newRow("zhengan is ecliptic") << R"({"basic": {"xiu_method": "zhengan"}})" << "黄经";
        QTest::newRow("kaixi") << R"({"basic": {"xiu_method": "kaixi"}})" << "黄经";
        QTest::newRow("no method") << R"({"basic": {}})" << "黄经";
        // Only xiu_method inside basic is read. Here basic is absent, so the word is the default
        // 黄经 even though the top level names an equatorial method.
        QTest::newRow("no fall-back to the top level") << R"({"xiu_method": "guolao"})" << "黄经";
    }

    void coordinateWord()
    {
        QFETCH(QString, chart);
        QFETCH(QString, word);
        QCOMPARE(PanelXiangwei::coordinateWord(Json::parse(chart.toStdString())), word);
    }

    // The status column holds JSON text, so a bare word keeps its own quotes. The chips column
    // uses the notation of format().
    void stateWords_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("userColours");
        QTest::addColumn<QString>("chips");

        QTest::newRow("list") << R"(["速", "旺"])" << false << "速#00c853 旺#ffd60a";
        // A plain string is treated like a list of one word.
        QTest::newRow("one word") << R"("逆")" << false << "逆#ff453a";
        QTest::newRow("怨 is 垣") << R"(["怨"])" << false << "垣#ff9500";
        QTest::newRow("two-character words") << R"(["互垣", "互躔", "断躔", "失地"])" << false
                                             << "互垣#00e5a0 互躔#00e5a0 断躔#ff453a 失地#ff453a";
        QTest::newRow("unknown word") << R"(["平"])" << false << "平#f5f5f7";
        // A JSON null yields one "-" chip in the plain text colour, while the empty list in the
        // next row yields no chip at all.
        QTest::newRow("missing") << "null" << false << "-#f5f5f7";
        QTest::newRow("empty list") << "[]" << false << "";
        // The user's map overrides word by word: 逆 takes #123456, and 庙, which is not in the map,
        // keeps its built-in colour.
        QTest::newRow("user colour for 逆 only") << R"(["逆", "庙"])" << true << "逆#123456 庙#30d158";
        // The map is keyed by the word as it stands in the chart. Renaming 怨 first would look up
        // 垣, find nothing and lose #abcdef.
        QTest::newRow("user colour looked up before 怨 becomes 垣") << R"(["怨", "迟"])" << true
                                                                    << "垣#abcdef 迟#00aeef";
    }

    void stateWords()
    {
        QFETCH(QString, status);
        QFETCH(bool, userColours);
        QFETCH(QString, chips);
        // Stays a null pointer unless the row asks for user colours; null means the built-in
        // colours apply to every word.
        MotionColors colours;
        if (userColours)
            colours = std::make_shared<const QHash<QString, QColor>>(
                QHash<QString, QColor>{{QStringLiteral("逆"), QColor(0x12, 0x34, 0x56)},
                                       {QStringLiteral("怨"), QColor(0xab, 0xcd, 0xef)}});
        QCOMPARE(format(PanelXiangwei::statusChips(Json::parse(status.toStdString()), colours)), chips);
    }

    // The rows sit on both sides of each threshold: 16 and up gives ★★, 10 to 15 ★, 6 to 9 ●, and
    // anything lower ○, including negative weights.
    void weightMarks_data()
    {
        QTest::addColumn<qint64>("weight");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("colour");

        QTest::newRow("100") << qint64(100) << "★★" << "#ff453a";
        QTest::newRow("16") << qint64(16) << "★★" << "#ff453a";
        QTest::newRow("15") << qint64(15) << "★" << "#bf5af2";
        QTest::newRow("10") << qint64(10) << "★" << "#bf5af2";
        QTest::newRow("9") << qint64(9) << "●" << "#30d158";
        QTest::newRow("6") << qint64(6) << "●" << "#30d158";
        QTest::newRow("5") << qint64(5) << "○" << "#0a84ff";
        QTest::newRow("0") << qint64(0) << "○" << "#0a84ff";
        QTest::newRow("-3") << qint64(-3) << "○" << "#0a84ff";
    }

    void weightMarks()
    {
        QFETCH(qint64, weight);
        QFETCH(QString, mark);
        QFETCH(QString, colour);
        const PanelXiangwei::WeightMark found = PanelXiangwei::weightMark(weight);
        QCOMPARE(found.mark, mark);
        QCOMPARE(found.colour.name(), colour);
    }

    void latitudes_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<QString>("text");
        // The sign moves into the word, and the number is the magnitude with two decimals: -1.234
        // becomes 南 and 1.23.
        QTest::newRow("south") << -1.234 << "南1.23°";
        QTest::newRow("zero") << 0.0 << "北0.00°";
        // Negative zero is not less than zero, so it counts as north. Formatting the raw value
        // instead could print a minus sign.
        QTest::newRow("negative zero") << -0.0 << "北0.00°";
        QTest::newRow("north") << 4.95 << "北4.95°";
    }

    void latitudes()
    {
        QFETCH(double, latitude);
        QFETCH(QString, text);
        QCOMPARE(PanelXiangwei::latitudeText(latitude), text);
    }

    void natalAndFlowYearFromTheChartState()
    {
        ChartState state(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        // The panel is on the heap without a parent because render() puts it under a temporary
        // page that deletes it on return. Every check on the panel must therefore come before that
        // call.
        auto *panel = new PanelXiangwei(state.natal(), state.liunian(), nullptr);

        const QStringList natal = positionRows(panel, 0);
        QCOMPARE(natal.size(), 11);
        QCOMPARE(natal.at(0), QStringLiteral("觜1.42° | 申24.02° | 速,旺"));
        QCOMPARE(natal.at(2), QStringLiteral("毕5.48° | 申12.31° | 速,垣"));
        QCOMPARE(natal.at(10), QStringLiteral("翼14.07° | 辰3.40° | 伏,互垣"));

        const QStringList lines = ephemeris(panel, 0);
        QCOMPARE(lines.first(), QStringLiteral("星历计算"));
        // Index 0 is the title, so the Sun takes 1 and 2 and the Moon 3 and 4. 北交, the eighth
        // body, starts at 1 + 2 * 7 = 15.
        QCOMPARE(lines.mid(1, 4), (QStringList{QStringLiteral("太阳："), QStringLiteral("黄经084°01'12\""),
                                               QStringLiteral("月亮："), QStringLiteral("黄经312°28'12\"")}));
        QCOMPARE(lines.mid(15, 2), (QStringList{QStringLiteral("北交："), QStringLiteral("黄经131°13'12\"")}));

        // The flow-year bodies come from the merged map, and their sections follow the natal ones,
        // hence section 1 below.
        QVERIFY(hasHeading(panel, QStringLiteral("流年星相")));
        QCOMPARE(positionRows(panel, 1).at(0), QStringLiteral("觜1.92° | 申24.52° | 速"));
        QCOMPARE(ephemeris(panel, 1).first(), QStringLiteral("流年星历计算"));
        // No lingfan sections on a tropical chart.
        QVERIFY(!hasHeading(panel, QStringLiteral("曜星黄经黄纬")));

        QVERIFY(hasContent(render(panel, QStringLiteral("xiangwei_liunian"), QSize(520, 1400))));
    }

    void missingBodiesAndTheirNames()
    {
        // 水星 is missing; the Sun and the Moon come under their full names; an item that is
        // no map is skipped; a later 金星 replaces the earlier one.
        const Json chart = Json::parse(R"({
            "basic": {"xiu_method": "chidao_jinxiu"},
            "planets": [
                {"name": "太阳", "lon": 123.456, "xiu": "觜", "xiu_du": 1.5, "gong": "申", "gong_du": 24},
                {"name": "太阴", "longitude": 45.5, "xiu": "女", "status": "逆"},
                "金星",
                {"name": "金星", "lon": 1, "xiu": "奎"},
                {"name": "金星", "lon": 2, "xiu": "娄", "status": ["怨"]}
            ]})");
        // This panel can live on the stack because it is never handed to render().
        PanelXiangwei panel(share(chart), nullptr, nullptr);
        const QStringList rows = positionRows(&panel);
        // The whole number 24 is still shown with two decimals, and an absent status reads "-".
        QCOMPARE(rows.at(0), QStringLiteral("觜1.50° | 申24.00° | -"));
        // A body that is present but lacks some keys keeps its row: the missing degrees and palace
        // leave only the degree sign.
        QCOMPARE(rows.at(1), QStringLiteral("女° | ° | 逆"));
        // Rows follow the panel's own body order, not the chart's, so the absent 水星 keeps the
        // third place and shows dashes.
        QCOMPARE(rows.at(2), QStringLiteral("- | - | -"));
        // The later entry wins whole, with its mansion 娄 and its status, and 怨 is again shown as
        // 垣.
        QCOMPARE(rows.at(3), QStringLiteral("娄° | ° | 垣"));

        const QStringList lines = ephemeris(&panel);
        QCOMPARE(lines.at(2), QStringLiteral("赤经08h13'49\""));
        QCOMPARE(lines.at(4), QStringLiteral("赤经03h02'00\""));
        // A body without a longitude gets the placeholder in degree form, even though this chart
        // shows hours.
        QCOMPARE(lines.at(6), QStringLiteral("赤经---°--'--\""));
    }

    void lingfanSections_data()
    {
        QTest::addColumn<QString>("lingfan"); // "<none>": no lingfan map
        QTest::addColumn<bool>("lingfanHeading");
        QTest::addColumn<QString>("noResultLine");
        QTest::addColumn<int>("cards");

        QTest::newRow("no lingfan map") << "<none>" << false << "" << 0;
        // The heading depends on the results list alone; a summary or visible stars without it
        // bring up nothing.
        QTest::newRow("no results list") << R"({"summary": "无", "visible_stars": ["日"]})" << false << "" << 0;
        // An empty list still counts as a result: the heading appears with one line naming the
        // visible stars, joined by 、.
        QTest::newRow("empty results")
            << R"({"results": [], "visible_stars": ["日", "月", "水星"]})" << true
            << "本次排盘无星体入犯（可见星体：日、月、水星）" << 0;
        QTest::newRow("empty results, no stars") << R"({"results": []})" << true << "本次排盘无星体入犯（可见星体：）" << 0;
        // An item without any keys still gets its card, so the count is 2.
        QTest::newRow("two results") << R"({"results": [{"weight": 16}, {}]})" << true << "" << 2;
    }

    void lingfanSections()
    {
        QFETCH(QString, lingfan);
        QFETCH(bool, lingfanHeading);
        QFETCH(QString, noResultLine);
        QFETCH(int, cards);

        // The temporary byte array lives until the end of this full expression, and lingfanChart()
        // parses the text before returning. Keeping the pointer in a variable for later use would
        // leave it dangling.
        const Json chart = lingfanChart(lingfan == QStringLiteral("<none>") ? nullptr : lingfan.toUtf8().constData());
        PanelXiangwei panel(share(chart), nullptr, nullptr);
        QCOMPARE(hasHeading(&panel, QStringLiteral("凌犯")), lingfanHeading);
        const QLabel *none = panel.findChild<QLabel *>(QStringLiteral("LingfanNone"));
        // Without the label the result is a null QString, which compares equal to the empty string
        // in the table.
        QCOMPARE(none ? none->text() : QString(), noResultLine);
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("LingfanCard")).size(), cards);
        // The body coordinates and the mansion table follow on every lingfan chart.
        QVERIFY(hasHeading(&panel, QStringLiteral("曜星黄经黄纬")));
        QVERIFY(hasHeading(&panel, QStringLiteral("二十八宿距星基点坐标")));
    }

    void lingfanFixture()
    {
        ChartState state(QStringLiteral("chart_lingfan.json"));
        auto *panel = new PanelXiangwei(state.natal(), nullptr, nullptr);

        const QList<QWidget *> cards = panel->findChildren<QWidget *>(QStringLiteral("LingfanCard"));
        QVERIFY(!cards.isEmpty());
        // A card's texts come in the order mark, bodies, measures, verdict. The mark ○ means a
        // weight of 5 or less.
        QCOMPARE(texts(cards.first()), (QStringList{QStringLiteral("○"), QStringLiteral("掩  水星 → "),
                                                    QStringLiteral("同度  掩 经差0.12° 纬差4.6分"),
                                                    QStringLiteral("水掩昴，主文书刑狱之扰。")}));
        // The longitude difference is in degrees and the latitude difference in 分, where a whole
        // number drops its decimals: 297分 against 4.6分 above.
        QCOMPARE(texts(cards.at(1)).at(2), QStringLiteral("一度内  凌 经差0.88° 纬差297分"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("LingfanSummary"))->text(),
                 QStringLiteral("月犯日于娄，水星掩昴宿距星，另有凌、合会各一。"));

        const QWidget *degrees = panel->findChild<QWidget *>(QStringLiteral("LingfanStarDegrees"));
        const QStringList lines = texts(degrees);
        // Each star takes three texts after the title, so star i starts at 1 + 3i: 日 at 1 and 水星,
        // the third, at 7.
        QCOMPARE(lines.mid(1, 3), (QStringList{QStringLiteral("日"), QStringLiteral("黄经32.60°"), QStringLiteral("黄纬北0.00°")}));
        QCOMPARE(lines.mid(7, 3), (QStringList{QStringLiteral("水星"), QStringLiteral("黄经51.20°"), QStringLiteral("黄纬南2.10°")}));

        const QStringList xiu = texts(panel->findChild<QWidget *>(QStringLiteral("XiuTable")));
        // The title plus 28 mansions makes 29 texts, which puts 角 at index 1 and 轸 at 28.
        QCOMPARE(xiu.size(), 29);
        QCOMPARE(xiu.at(1), QStringLiteral("角 203.83°"));
        QCOMPARE(xiu.at(28), QStringLiteral("轸 187.07°"));

        QVERIFY(hasContent(render(panel, QStringLiteral("xiangwei_lingfan"), QSize(520, 1800))));
    }

    void flowYearSectionsNeedFlowYearBodies_data()
    {
        QTest::addColumn<QString>("liunian"); // "" for no flow-year map
        QTest::addColumn<bool>("shown");
        QTest::newRow("no flow-year map") << "" << false;
        QTest::newRow("no liunian_planets") << "{}" << false;
        QTest::newRow("empty liunian_planets") << R"({"liunian_planets": []})" << false;
        QTest::newRow("one body") << R"({"liunian_planets": [{"name": "日", "lon": 1}]})" << true;
    }

    void flowYearSectionsNeedFlowYearBodies()
    {
        QFETCH(QString, liunian);
        QFETCH(bool, shown);
        // The natal map is an empty object, and the panel must still build. Its own positions
        // section is always there, so the count below is 1 without flow-year bodies and 2 with
        // them. An empty string is not valid JSON, so it stands for a null map and is not parsed.
        PanelXiangwei panel(share(Json::object()),
                            liunian.isEmpty() ? nullptr : share(Json::parse(liunian.toStdString())), nullptr);
        QCOMPARE(hasHeading(&panel, QStringLiteral("流年星相")), shown);
        QCOMPARE(hasHeading(&panel, QStringLiteral("流年星历计算")), shown);
        QCOMPARE(panel.findChildren<QWidget *>(QStringLiteral("PositionsSection")).size(), shown ? 2 : 1);
    }

    void natalScreenshots()
    {
        ChartState state(QStringLiteral("chart_natal.json"));
        const MotionColors colours = std::make_shared<const QHash<QString, QColor>>(
            QHash<QString, QColor>{{QStringLiteral("逆"), QColor(0xff, 0x00, 0xff)}});
        // render() deletes the panel it is given, so each picture needs a new one.
        QVERIFY(hasContent(render(new PanelXiangwei(state.natal(), nullptr, colours), QStringLiteral("xiangwei_natal"))));
        // Narrow: the state words wrap inside their column.
        QVERIFY(hasContent(render(new PanelXiangwei(state.natal(), nullptr, nullptr), QStringLiteral("xiangwei_natal_narrow"),
                                  QSize(220, 760))));
        const Map alternative = share(ChartFixtures::load(QStringLiteral("chart_alternative_keys.json")));
        QVERIFY(hasContent(render(new PanelXiangwei(alternative, nullptr, nullptr), QStringLiteral("xiangwei_alternative_keys"))));
        // The theme is shared by the whole application. It is switched before the panel is built
        // and set back to dark afterwards.
        useLightTheme();
        QVERIFY(hasContent(render(new PanelXiangwei(state.natal(), nullptr, nullptr), QStringLiteral("xiangwei_natal_light"))));
        useDarkTheme();
    }
};

// The .moc include below supplies the meta-object code for the Q_OBJECT class; it has to follow
// the class because the class is defined in this source file.
QIONGSHU_TEST(PanelXiangweiTest);
#include "panel_xiangwei_test.moc"
