#include "starchart/chart_test_support.h"
#include "support/test_suite.h"
#include "starchart/star_chart_geometry.h"

#include <QTest>

#include <cmath>

using namespace StarChart;

namespace {

const QSizeF canvas(900, 900);

Json chartWith(const QString &mingGong, const Json &basic = Json::object())
{
    Json chart = {{"basic", basic}, {"liming", Json::object()}};
    if (!mingGong.isNull())
        chart["liming"]["ming_gong"] = JsonText::toStd(mingGong);
    return chart;
}

ChartGeometry geometryOf(const Json &chart, const QString &orientation = QStringLiteral("wuwei"),
                         const QString &mode = QStringLiteral("natal"))
{
    auto g = ChartGeometry::forChart(canvas, chart, nullptr, mode, orientation);
    if (!g)
        qFatal("no geometry");
    return *g;
}

// An angle in degrees, reduced to [0, 360).
double deg(double radians)
{
    return positiveMod(degrees(radians), 360.0);
}

} // namespace

class StarChartGeometryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the ming palace, "zinan" centres 子 straight down and 午 straight up, and "wuwei"
    // puts 子 at 60°–90° and the 午/未 boundary straight up.
    void orientationFixesTheBranches_data()
    {
        QTest::addColumn<int>("ming");
        for (int ming = 0; ming < 12; ++ming)
            QTest::addRow("%s", qPrintable(branches()[ming])) << ming;
    }

    void orientationFixesTheBranches()
    {
        QFETCH(int, ming);
        const Json chart = chartWith(branches()[ming]);
        const ChartGeometry zinan = geometryOf(chart, QStringLiteral("zinan"));
        const ChartGeometry wuwei = geometryOf(chart, QStringLiteral("wuwei"));
        const int ziSlot = positiveMod(0 - ming, 12);
        const int wuSlot = positiveMod(6 - ming, 12);
        QCOMPARE(zinan.gz(ziSlot), QStringLiteral("子"));
        QCOMPARE(deg(zinan.gc(ziSlot)), 90.0);
        QCOMPARE(deg(zinan.gc(wuSlot)), 270.0);
        QCOMPARE(deg(wuwei.gb(ziSlot)), 60.0);
        QCOMPARE(deg(wuwei.gc(ziSlot)), 75.0);
        QCOMPARE(deg(wuwei.gb(positiveMod(wuSlot + 1, 12))), 270.0);
        // Slots follow each other clockwise, 30° each.
        QCOMPARE(deg(wuwei.gb(1) - wuwei.gb(0)), 30.0);
    }

    void missingMingPalaceIsZiAndANonBranchDrawsNothing()
    {
        const ChartGeometry missing = geometryOf(Json{{"liming", Json::object()}});
        QCOMPARE(missing.mingIndex, 0);
        QCOMPARE(deg(missing.gc(0)), 75.0);
        QVERIFY(!ChartGeometry::forChart(canvas, chartWith(QStringLiteral("命")), nullptr,
                                         QStringLiteral("natal"), QStringLiteral("wuwei")));
        // The liunian view orients by the natal chart's ming palace.
        const Json merged = chartWith(QStringLiteral("命"));
        const Json natal = chartWith(QStringLiteral("卯"));
        const auto g = ChartGeometry::forChart(canvas, merged, &natal, QStringLiteral("liunian"),
                                               QStringLiteral("wuwei"));
        QVERIFY(g);
        QCOMPARE(g->mingIndex, 3);
    }

    void anchorLongitude_data()
    {
        QTest::addColumn<QString>("basic");
        QTest::addColumn<double>("anchor");
        QTest::newRow("zhengan, base missing") << R"({"xiu_method":"zhengan"})" << 13.79;
        QTest::newRow("zhengan, base 0") << R"({"xiu_method":"zhengan","sidereal_base_lon":0})"
                                         << 13.79;
        QTest::newRow("zhengan, base negative")
            << R"({"xiu_method":"zhengan","sidereal_base_lon":-2})" << 13.79;
        QTest::newRow("zhengan, base 20.5")
            << R"({"xiu_method":"zhengan","sidereal_base_lon":20.5,"xu_gong_anchor_lon":3})" << 20.5;
        QTest::newRow("other method ignores the base")
            << R"({"xiu_method":"huangdaohuigui","sidereal_base_lon":20.5,"xu_gong_anchor_lon":3})"
            << 3.0;
        QTest::newRow("no anchor") << R"({"xiu_method":"legacy"})" << 0.0;
    }

    void anchorLongitude()
    {
        QFETCH(QString, basic);
        QFETCH(double, anchor);
        const ChartGeometry g = geometryOf(chartWith(QStringLiteral("寅"), JsonText::decode(basic)));
        QCOMPARE(g.anchorLon, anchor);
        // The centre of the ming palace's sign falls on the centre of slot 0, longitude grows
        // counter-clockwise, and a dongwei longitude at the ming palace's centre does too.
        QCOMPARE(deg(g.la(g.anchorLon + g.mingCentreLon)), deg(g.gc(0)));
        QCOMPARE(deg(g.la(g.anchorLon + g.mingCentreLon + 10)), deg(g.gc(0) - radians(10)));
        QCOMPARE(deg(g.lac(2 * 30 + 15)), deg(g.gc(0)));
        QCOMPARE(deg(g.lac(2 * 30 + 25)), deg(g.gc(0) + radians(10)));
    }

    // On equal palaces a tap angle finds the slot whose 30° it lies in.
    void equalSlotsHitTest()
    {
        const ChartGeometry g = geometryOf(chartWith(QStringLiteral("午")), QStringLiteral("zinan"));
        for (int slot = 0; slot < 12; ++slot) {
            QCOMPARE(g.slotAt(g.gc(slot)), slot);
            QCOMPARE(g.slotAt(g.gb(slot) + 1e-6), slot);
            QCOMPARE(g.slotAt(g.gb(slot) - 1e-6), positiveMod(slot - 1, 12));
        }
    }

    // Lingfan palaces follow their own boundaries; taps are tested against the boundary lines
    // the frame draws. Near the clockwise edge of 子 (64.65° to 93.75° on the sample), an equal
    // 30° slot would already be 丑's.
    void lingfanPalacesFollowTheDrawnBoundaries()
    {
        const Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        const ChartGeometry g = geometryOf(chart);
        QVERIFY(g.usesLingfanPalaces());
        QCOMPARE(g.gz(3), QStringLiteral("子"));
        QCOMPARE(deg(g.gc(3)), deg(g.la(296.25 + 29.1 / 2)));
        const double nearEdge = radians(92);
        QCOMPARE(g.slotAt(nearEdge), 3);
        ChartGeometry equal = g;
        equal.lingfanStarts.clear();
        QCOMPARE(equal.slotAt(nearEdge), 4);

        for (int slot = 0; slot < 12; ++slot) {
            const ChartGeometry::Span span = g.palaceSpan(slot);
            QCOMPARE(deg(span.start), deg(g.gb(slot - 1)));
            QCOMPARE(deg(span.start + span.sweep), deg(g.gb(slot)));
            QCOMPARE(g.slotAt(g.gc(slot)), slot);
        }
    }

    void lingfanNeedsExactlyTwelveMaps()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        chart["lingfan_gong"].erase(chart["lingfan_gong"].end() - 1);
        QVERIFY(!geometryOf(chart).usesLingfanPalaces());
        chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        chart["basic"]["chart_type"] = "tropical";
        QVERIFY(!geometryOf(chart).usesLingfanPalaces());
    }
};

QIONGSHU_TEST(StarChartGeometryTest);
#include "star_chart_geometry_test.moc"
