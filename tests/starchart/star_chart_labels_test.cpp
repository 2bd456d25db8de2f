/*
 * Checks how planet labels on a ring are moved apart when their bodies stand too close. The fixed
 * cases pin exact longitudes for the whole layout and for a single cluster step, a seeded random
 * run checks the limits that hold on crowded rings, and the last test checks how a JSON planet
 * list becomes label records. Names, longitudes and expected results are matched by index, so they
 * have to be given in the same ascending order.
 */
#include "support/test_suite.h"
#include "starchart/star_chart_labels.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using StarChartLabels::spread;

namespace {

using Extents = QHash<QString, double>;

// The list holds eleven names and mid() stops at its end, so a larger n gives fewer names than
// asked for.
QStringList namesFor(int n)
{
    static const QStringList all = QStringLiteral("日 月 水 金 火 木 土 计 罗 孛 炁").split(QLatin1Char(' '));
    return all.mid(0, n);
}

Extents uniform(int n, double extent)
{
    Extents extents;
    for (const QString &name : namesFor(n))
        extents.insert(name, extent);
    return extents;
}

double circularGap(double a, double b)
{
    // The shorter way round: 359.5 and 0.5 differ by 359, which becomes 1.
    const double d = std::fmod(std::abs(b - a), 360.0);
    return d > 180 ? 360 - d : d;
}

} // namespace

// Test columns need a registered type. The alias also keeps the comma of QHash<QString, double>
// out of the macro's argument list.
Q_DECLARE_METATYPE(Extents)

class StarChartLabelsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The layout's cases: drawing longitudes for bodies in ascending order.
    void spreadsCrowdedLabels_data()
    {
        QTest::addColumn<QList<double>>("actual");
        QTest::addColumn<Extents>("extents");
        QTest::addColumn<QList<double>>("expected");

        // The expected gaps are the sum of both extents plus 0.25, and at least 1.5. For 10 and 11
        // with 0.9 each that is 2.05, so the lower label goes to 8.95; with 0.1 each the sum is
        // only 0.45, and 1.5 applies.
        QTest::newRow("one body stays") << QList<double>{42} << uniform(1, 3) << QList<double>{42};
        QTest::newRow("two bodies 1° apart: the lower one gives way")
            << QList<double>{10, 11} << uniform(2, 0.9) << QList<double>{8.95, 11};
        QTest::newRow("neighbours across 0°")
            << QList<double>{0.5, 180, 359.5} << uniform(3, 0.9)
            << QList<double>{0.5, 180, 358.45};
        QTest::newRow("three in a cluster spread round the middle one")
            << QList<double>{10, 10.5, 11} << uniform(3, 1) << QList<double>{8.25, 10.5, 12.75};
        QTest::newRow("far apart bodies keep their places")
            << QList<double>{10, 100, 200, 300} << uniform(4, 2)
            << QList<double>{10, 100, 200, 300};
        // Without an entry both sides count 3, so the gap is 3 + 3 + 0.25 = 6.25 and 22 - 6.25 =
        // 15.75.
        QTest::newRow("a name without extent needs 3°")
            << QList<double>{20, 22} << Extents{} << QList<double>{15.75, 22};
        QTest::newRow("gap never below 1.5°")
            << QList<double>{50, 50.5} << uniform(2, 0.1) << QList<double>{49, 50.5};
    }

    void spreadsCrowdedLabels()
    {
        QFETCH(QList<double>, actual);
        QFETCH(Extents, extents);
        QFETCH(QList<double>, expected);
        const QList<double> drawn = spread(namesFor(int(actual.size())), actual, extents);
        QCOMPARE(drawn.size(), expected.size());
        for (qsizetype i = 0; i < drawn.size(); ++i)
            QVERIFY2(std::abs(drawn[i] - expected[i]) < 1e-9,
                     qPrintable(QStringLiteral("label %1 at %2, expected %3")
                                    .arg(i)
                                    .arg(drawn[i])
                                    .arg(expected[i])));
    }

    // A cluster spreads round its middle member, then moves away from a label that stands
    // too close outside it by that label's missing room shared among its members.
    void clusterStepMakesRoomForItsNeighbour()
    {
        const QList<double> actual{10, 10.5, 11, 13.5};
        const QList<double> step = StarChartLabels::resolveClusterOnce(
            namesFor(4), actual, actual, {0, 1, 2}, uniform(4, 1));
        // Spread alone, the three stand at 8.25, 10.5 and 12.75. The last is 0.75 from 13.5 but
        // needs 2.25, so 1.5 is missing; shared by three members, each moves back 0.5.
        QCOMPARE(step, (QList<double>{7.75, 10.0, 12.25, 13.5}));

        const QList<double> alone = StarChartLabels::resolveClusterOnce(
            namesFor(3), actual.mid(0, 3), actual.mid(0, 3), {0, 1, 2}, uniform(3, 1));
        QCOMPARE(alone, (QList<double>{8.25, 10.5, 12.75}));
    }

    // However crowded the ring, the layout ends and no label stands more than 12° from its body.
    void crowdedRingsStayWithinTwelveDegrees()
    {
        // The fixed seed repeats the same 400 rings on each run, so a failing round can be found
        // again by its number.
        QRandomGenerator random(20260101);
        for (int round = 0; round < 400; ++round) {
            // Gives 2 to 11 bodies, which is as many as there are names.
            const int n = 2 + int(random.bounded(10));
            const double start = random.bounded(360.0);
            // Odd rounds squeeze the bodies into less than 4°, even rounds into less than 40°, so
            // both tight and loose clusters occur.
            const double width = random.bounded(round % 2 ? 4.0 : 40.0);
            QList<double> actual;
            for (int i = 0; i < n; ++i)
                actual.append(std::fmod(start + random.bounded(width), 360.0));
            // The wrap at 360 can put later bodies in front, and the layout expects ascending
            // longitudes.
            std::sort(actual.begin(), actual.end());
            Extents extents;
            const QStringList names = namesFor(n);
            for (const QString &name : names)
                extents.insert(name, 0.3 + random.bounded(4.0));

            const QList<double> drawn = spread(names, actual, extents);
            QCOMPARE(drawn.size(), actual.size());
            for (int i = 0; i < n; ++i) {
                QVERIFY(drawn[i] >= 0 && drawn[i] < 360);
                QVERIFY2(circularGap(drawn[i], actual[i]) <= StarChartLabels::maxOffset + 1e-9,
                         qPrintable(QStringLiteral("round %1: label %2 moved %3°")
                                        .arg(round)
                                        .arg(i)
                                        .arg(circularGap(drawn[i], actual[i]))));
            }
        }
    }

    // Only map items with a longitude are laid out, by ascending longitude (equal ones in list
    // order), under their one-character names.
    void layoutReadsThePlanetList()
    {
        // 金星 has no longitude and "土星" is no map, so both drop out. A null "lon" falls back to
        // "longitude", which puts 紫炁 at 7. 水星 and 月亮 share 5 and keep their list order.
        const Json list = JsonText::decode(QStringLiteral(R"([
            {"name": "太阳", "lon": 300.0},
            {"name": "水星", "longitude": 5},
            {"name": "金星"},
            "土星",
            {"display": "木", "name": "木星", "lon": 200},
            {"name": "紫炁", "lon": null, "longitude": 7},
            {"name": "月亮", "lon": 5}
        ])"));
        const QList<StarChartLabels::LabelRecord> records = StarChartLabels::layoutPlanets(
            list, 0.528, {});
        QStringList names;
        QList<double> actual;
        for (const auto &record : records) {
            names.append(record.shortName);
            actual.append(record.actualLon);
            QCOMPARE(record.r, 0.528);
        }
        QCOMPARE(names, QStringLiteral("水 月 炁 木 日").split(QLatin1Char(' ')));
        QCOMPARE(actual, (QList<double>{5, 5, 7, 200, 300}));
    }
};

// The class is declared in a source file, so its moc output has to be included after it; without
// that the test's meta-object is not defined and linking fails.
QIONGSHU_TEST(StarChartLabelsTest);
#include "star_chart_labels_test.moc"
