/*
 * Paints small or sample charts onto a recording device and checks the texts, lines and shapes
 * that arrive there against positions worked out from the chart geometry. Most tests follow one
 * path: build the JSON, wrap it as painter inputs, record one painting, then pick items by
 * content, size, colour or distance from the centre. Radii are given as fractions of the ring
 * radius, and the geometry for the expected points must be built from the same chart and mode as
 * the painting. Corner blocks may be drawn smaller to fit, so their expected offsets are
 * multiplied by the recorded scale. The list of drawn planets is static state of the painter and
 * belongs to the latest painting.
 */
#include "starchart/chart_test_support.h"
#include "support/manual_clock.h"
#include "support/test_suite.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_labels.h"
#include "starchart/star_chart_primitives.h"

#include <QTest>

using namespace ChartTestSupport;
using StarChart::radians;
using Text = RecordingPaintEngine::Text;

namespace {

constexpr double R = 440;
// The same theme that natalInputs uses by default, so recorded colours can be compared with its
// fields directly.
const PainterTheme &theme = lightPainterTheme;

double deg(double radiansValue)
{
    return StarChart::positiveMod(StarChart::degrees(radiansValue), 360.0);
}

// The bound itself does not count as near.
bool near(double a, double b, double tolerance = pixelTolerance)
{
    return std::abs(a - b) < tolerance;
}

bool nearPoint(QPointF a, QPointF b, double tolerance = pixelTolerance)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < tolerance;
}

// The texts of one size and colour whose centre lies on the circle of that radius fraction.
std::vector<Text> onCircle(const RecordingPaintDevice &device, double fraction, int pixelSize,
                           std::optional<QColor> colour = std::nullopt)
{
    std::vector<Text> found;
    for (const Text &text : device.record().texts) {
        // The centre decides, not the baseline, because turned texts on one circle have baselines
        // at different radii. Colours are compared as 8-bit values, so alpha set through a float
        // does not fail on its finer digits.
        if (text.pixelSize == pixelSize && near(radiusOf(text.centre()), fraction * R, 0.1)
            && (!colour || text.colour.rgba() == colour->rgba()))
            found.push_back(text);
    }
    return found;
}

// The characters drawn along a circle near an angle, joined in clockwise order.
QString wordAt(const RecordingPaintDevice &device, double fraction, double angleDeg,
               double within = 12)
{
    std::vector<std::pair<double, QString>> chars;
    for (const Text &text : onCircle(device, fraction, 18)) {
        double d = angleOf(text.centre()) - angleDeg;
        // Brings the difference into -180 to 180, so a word across 0° stays together. A character
        // at 350° and a target of 5° give 345, then 885, then 165, and at last -15.
        d = std::fmod(d + 540, 360) - 180;
        // The default of 12° on either side stays inside a palace of 30°, which keeps the
        // neighbours' characters out.
        if (std::abs(d) < within)
            chars.emplace_back(d, text.text);
    }
    // Screen angles grow clockwise because y points down, so ascending differences give the
    // reading order, whatever order the characters were drawn in.
    std::sort(chars.begin(), chars.end());
    QString word;
    for (const auto &c : chars)
        word += c.second;
    return word;
}

// Those of one pixel size, and when a radius fraction is given, centred on that circle.
std::vector<Text> sized(const std::vector<Text> &texts, int pixelSize,
                        std::optional<double> fraction = std::nullopt)
{
    std::vector<Text> found;
    for (const Text &text : texts) {
        // The size is the font's nominal one, so this also finds texts in a block that was drawn
        // smaller.
        if (text.pixelSize == pixelSize
            && (!fraction || near(radiusOf(text.centre()), *fraction * R, 0.1)))
            found.push_back(text);
    }
    return found;
}

// The chart is taken by value: the caller's copy keeps its own groups.
Json withShensha(Json chart, const Json &groups)
{
    chart["shensha"] = groups;
    return chart;
}

// Single-character names, so that each name is one text centred on its circle.
Json namesIn(const char *branch, int count, int first = 0)
{
    // Splitting at an empty separator gives one character per entry plus an empty one at each end,
    // which has to be skipped. The pool holds 16 names, so first + count must not exceed 16.
    static const QStringList pool = QStringLiteral("一二三四五六七八九十百千万亿兆京")
                                        .split(QString(), Qt::SkipEmptyParts);
    Json group = Json::object();
    // The name is the key and the branch its value. A different `first` gives names that do not
    // overlap: 0 to 11 for one ring and 12 for another share nothing.
    for (int i = first; i < first + count; ++i)
        group[JsonText::toStd(pool[i])] = branch;
    return group;
}

} // namespace

// QTest finds the private slots through the meta-object and runs them one by one. A slot whose
// name ends in _data fills the rows for the slot of the same name without that ending.
class StarChartLayersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each test function and before each data row, so a painting never
    // starts from static layers that an earlier row left behind.
    void init() { StarChartPainter::invalidateStaticCache(); }

    // ---- base layer ----

    void rightHandBlocksSitInTheirCells()
    {
        // The blocks are anchored to the top right corner at (850.4, 39.6). The right edge is the
        // mirror of the left blocks' 49.6, since 900 - 49.6 = 850.4.
        const auto device = record(natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json"))));
        // A line may reach the engine in several pieces, one for each font it needs, so it is
        // looked up among the joined texts.
        const auto ming = device->joinedText(QStringLiteral("立命：鬼2.40  午8.37"));
        QVERIFY(ming);
        // Drawn smaller towards the corner as far as it takes to keep clear of the ring.
        QVERIFY(near(ming->baseline.x() + ming->width, 850.4));
        QVERIFY(near(ming->top(), 39.6));
        QVERIFY(device->joinedText(QStringLiteral("安身：壁6.78  戌12.50")));

        const auto first = device->joinedText(QStringLiteral("昼"));
        const auto last = device->joinedText(QStringLiteral("北京市东城区"));
        QVERIFY(first && last);
        // At full size the two rows are 147 pixels apart. The block may be shrunk as a whole, so
        // the distance is multiplied by the scale recorded with the text.
        QVERIFY(near(last->top() - first->top(), (839.4 - 692.4) * last->scale));
        QVERIFY(near(last->baseline.x() + last->width, 850.4));
        QVERIFY(device->joinedText(QStringLiteral("平太阳时")));
        QVERIFY(device->joinedText(QStringLiteral("经度：116°24'E  纬度：39°55'N")));
    }

    void missingValuesOfTheRightHandBlocks()
    {
        Json chart = smallChart();
        // The lodge and its degree are given, but the degree in the sign and the values for 安身 are
        // not. 3.14159 is cut to two decimals and the absent numbers appear as 0.00.
        chart["liming"]["ming_xiu"] = "角";
        chart["liming"]["ming_xiu_du"] = 3.14159;
        // Only two of the four positions in the first row are filled and the second row is empty.
        // Both cases have to end in "-", not in a read past the end of the array.
        chart["en_nan_yong"] = {{"ming_du", {{"row1", {"金", "火"}}, {"row2", Json::array()}}}};
        StarChartPainterInputs in = natalInputs(shared(chart));
        in.useTrueSolarTime = true;
        const auto device = record(in);
        QVERIFY(device->joinedText(QStringLiteral("立命：角3.14  子0.00")));
        QVERIFY(device->joinedText(QStringLiteral("安身：0.00  0.00")));
        QVERIFY(device->joinedText(QStringLiteral("日出：--:--")));
        QVERIFY(device->joinedText(QStringLiteral("真太阳时")));

        // Columns 用 恩 仇 难 read positions 3 0 2 1: 金 under 恩, 火 under 难.
        const auto rightEdgeOf = [&](const QString &text) {
            // The same character can occur elsewhere in another size, so only 15-pixel texts
            // count. Anything but a single match gives -1, which no expected edge is near.
            const auto found = sized(device->textsEqual(text), 15);
            return found.size() == 1 ? found[0].baseline.x() + found[0].width : -1.0;
        };
        const auto gold = sized(device->textsEqual(QStringLiteral("金")), 15);
        // Checked before the first element is read, since an empty result would make the next
        // access invalid.
        QCOMPARE(gold.size(), size_t(1));
        // The columns stand 21.5 apart at full size; the block may be drawn smaller.
        const double scale = gold[0].scale;
        QVERIFY(near(rightEdgeOf(QStringLiteral("金")), 850.4 - 21.5 * scale));
        // The columns are counted from the right edge: 用 at 0, 恩 at 1, 仇 at 2 and 难 at 3 steps of
        // 21.5.
        QVERIFY(near(rightEdgeOf(QStringLiteral("火")), 850.4 - 3 * 21.5 * scale));
        int dashes = 0;
        for (const Text &text : device->textsEqual(QStringLiteral("-")))
            dashes += text.colour == theme.lineHeavy && text.pixelSize == 15;
        // The first group gives six of them: positions 2 and 3 of its first row and the whole
        // second row of four.
        QCOMPARE(dashes, 8); // the palace group is missing: two rows of "-"
    }

    void boundaryYears_data()
    {
        QTest::addColumn<QString>("solarDate");
        QTest::addColumn<bool>("yearLines");
        QTest::addColumn<QStringList>("expected");
        QStringList ten;
        for (int year = 2001; year <= 2010; ++year)
            ten.append(QString::number(year));
        // There are twelve palace boundaries and ten given years, so the birth year fills the last
        // two places.
        QTest::newRow("ten years, then the birth year")
            << "1984-05-06" << true << (ten + QStringList{"1984", "1984"});
        // With only three characters no year can be read from the date, and 2000 takes its place.
        QTest::newRow("a short date gives 2000") << "984" << true
                                                 << (ten + QStringList{"2000", "2000"});
        QTest::newRow("no year lines, no years") << "1984-05-06" << false << QStringList();
    }

    void boundaryYears()
    {
        QFETCH(QString, solarDate);
        QFETCH(bool, yearLines);
        QFETCH(QStringList, expected);
        Json chart = smallChart();
        chart["basic"]["solar_date"] = JsonText::toStd(solarDate);
        chart["dongwei"]["boundary_years"] = Json::array();
        // Odd years are stored as numbers and even ones as strings, so one run covers both forms
        // the list may have.
        for (int year = 2001; year <= 2010; ++year)
            chart["dongwei"]["boundary_years"].push_back(year % 2 ? Json(year) : Json(std::to_string(year)));
        // The years depend on this list being there. The row without it expects an empty result
        // although the boundary years themselves are present.
        if (yearLines)
            chart["dongwei"]["year_lines"] = {{{"zodiac_lon", 10}, {"age", 1}}, {{"zodiac_lon", 20}, {"age", 2}}};
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        QStringList years;
        int slot = 0;
        for (const Text &text : device->record().texts) {
            // Size and radius together pick out the boundary years; other 16-pixel texts lie on
            // other circles. The slot moves on only after a match.
            if (text.pixelSize != 16 || !near(radiusOf(text.centre()), 0.9506 * R, 0.1))
                continue;
            years.append(text.text);
            // Texts are recorded in drawing order, so the n-th year found is expected at the
            // boundary of slot n. A change in the painter's order of drawing would fail here even
            // with correct places.
            QVERIFY2(nearPoint(text.centre(), g.point(0.9506, g.gb(slot))),
                     qPrintable(QStringLiteral("%1: (%2, %3) rotated %4, expected (%5, %6)")
                                    .arg(text.text)
                                    .arg(text.centre().x())
                                    .arg(text.centre().y())
                                    .arg(text.rotation)
                                    .arg(g.point(0.9506, g.gb(slot)).x())
                                    .arg(g.point(0.9506, g.gb(slot)).y())));
            ++slot;
        }
        QCOMPARE(years, expected);
    }

    // An age sits in the middle of the span that starts at its line, also across 0°.
    void dongweiAgesAcrossZero()
    {
        Json chart = smallChart();
        // The span runs 20° from 350 over 0 to 10, so its middle is 360. A plain mean of the two
        // numbers would give 180, on the opposite side of the ring.
        chart["dongwei"]["year_lines"] = {{{"zodiac_lon", 350}, {"age", 7}},
                                          {{"zodiac_lon", 10}, {"age", 10}}};
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        const auto ages = device->textsEqual(QStringLiteral("7"));
        QCOMPARE(ages.size(), size_t(1));
        QVERIFY(nearPoint(ages[0].centre(), g.point(0.881, g.lac(360))));
        // The recorded rotation can be negative, so it is brought into 0 to 360 before the
        // comparison. The extra 90° turns the text from the radius to the tangent of the ring.
        QVERIFY(near(std::fmod(ages[0].rotation + 360, 360), deg(g.lac(0) + radians(90)), 0.01));
        QVERIFY(device->textsEqual(QStringLiteral("10")).empty()); // the last line has no span

        // The lines of ages 7 and 10 must come out in two styles, one each. Adding the truth value
        // of the test counts the matches.
        int major = 0;
        int minor = 0;
        for (const auto &line : device->record().lines) {
            major += line.colour == theme.dongweiLineMajor && line.width == 0.7;
            minor += line.colour == theme.dongweiLineMinor && line.width == 0.5;
        }
        QCOMPARE(major, 1);
        QCOMPARE(minor, 1);
    }

    // Where the year lines crowd, ages are left out before two of them touch: the decades stay,
    // then the fives and the even ones; where there is room, every age shows.
    void ageLabelsKeepApart_data()
    {
        QTest::addColumn<Json>("chart");
        QTest::addColumn<bool>("everyAge");

        const auto evenlySpaced = [](double degreesApart, int first, int last) {
            Json chart = smallChart();
            Json lines = Json::array();
            // One line more than there are ages is made, because an age needs the next line to end
            // its span. From 95 to 120 this gives 27 lines for 26 ages.
            for (int age = first; age <= last + 1; ++age)
                lines.push_back({{"zodiac_lon", std::fmod(100 + (age - first) * degreesApart, 360)}, {"age", age}});
            chart["dongwei"]["year_lines"] = lines;
            return chart;
        };
        QTest::newRow("the natal sample") << ChartFixtures::load(QStringLiteral("chart_natal.json")) << false;
        // At the radius of the ages, 0.881 × 440 = 387.64 pixels, one degree is about 6.8 pixels
        // of arc, too little for two digits. Six degrees give about 40.6.
        QTest::newRow("a degree apart") << evenlySpaced(1, 41, 99) << false;
        QTest::newRow("six degrees apart") << evenlySpaced(6, 95, 120) << true;
    }

    void ageLabelsKeepApart()
    {
        QFETCH(Json, chart);
        QFETCH(bool, everyAge);
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        std::vector<Text> ages;
        for (const Text &text : device->record().texts) {
            bool number = false;
            text.text.toInt(&number);
            // A whole number alone is not enough, since years and degrees are numbers too. The
            // years stand about 30 pixels farther out, well beyond this tolerance of one pixel.
            if (number && std::abs(radiusOf(text.centre()) - 0.881 * g.R) < 1)
                ages.push_back(text);
        }
        const Json &lines = chart["dongwei"]["year_lines"];
        QVERIFY(!ages.empty());
        // The last line starts no span, so a full ring shows one age less than it has lines.
        if (everyAge)
            QCOMPARE(ages.size(), lines.size() - 1);
        QStringList drawn;
        for (const Text &age : ages)
            drawn << age.text;
        // Written as i + 1 < size because the size is unsigned: with an empty list size - 1 would
        // wrap to a huge number.
        for (size_t i = 0; i + 1 < lines.size(); ++i) {
            const int age = lines[i]["age"].get<int>();
            if (age % 10 == 0)
                QVERIFY2(drawn.contains(QString::number(age)), qPrintable(QString::number(age)));
        }
        for (size_t i = 0; i < ages.size(); ++i) {
            // Each pair is compared once, and not only neighbours in the list, since the first and
            // last age can meet where the ring closes.
            for (size_t j = i + 1; j < ages.size(); ++j) {
                // Angle in radians times radius gives the distance along the ring in pixels, the
                // same unit as the recorded widths. The angle is taken the short way round.
                const double apart = radians(angleDistance(angleOf(ages[i].centre()), angleOf(ages[j].centre())))
                    * 0.881 * g.R;
                // Two labels centred on the ring are free of each other when their distance is at
                // least half of one width plus half of the other.
                QVERIFY2(apart >= (ages[i].width + ages[j].width) / 2,
                         qPrintable(QStringLiteral("%1 and %2 touch").arg(ages[i].text, ages[j].text)));
            }
        }
    }

    void lodgeRing()
    {
        Json chart = smallChart();
        // Each entry starts with a number, so the JSON library builds arrays of start longitude
        // and name here, not an object.
        chart["xiu_table"] = {{2, "角"}, {100, "亢"}, {350, "氐"}};
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        // The last lodge runs from 350 to 362: its name sits at 356.
        const auto name = device->textsEqual(QStringLiteral("氐"));
        QCOMPARE(name.size(), size_t(1));
        QVERIFY(nearPoint(name[0].centre(), g.point(0.4375, g.la(356))));
        QCOMPARE(name[0].colour, theme.textMuted);

        // Fills only for lodges of planets with a user colour.
        StarChartPainterInputs in = natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json")));
        QColor sun = QColor::fromRgba(0xFFFF8800);
        // The hash is handed over as a shared pointer to const data. A null pointer, used further
        // down, means that no user colours are set.
        in.starColors = std::make_shared<const QHash<QString, QColor>>(
            QHash<QString, QColor>{{QStringLiteral("日"), sun}});
        // The device owns what it recorded: keep it alive while its shapes are read.
        int fills = 0;
        const auto coloured = record(in);
        // Fills are recognised by the brush colour alone, so the colour must be one that the theme
        // does not use for anything else in this chart.
        for (const auto &shape : coloured->record().shapes)
            fills += shape.brush == sun;
        QCOMPARE(fills, 4);
        // The same chart without user colours must give no such fill, which shows that the four
        // above came from the colour table.
        in.starColors = nullptr;
        fills = 0;
        const auto plain = record(in);
        for (const auto &shape : plain->record().shapes)
            fills += shape.brush == sun;
        QCOMPARE(fills, 0);
    }

    void innerPalaceLabelsAndFrame_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("branchRadius");
        QTest::addColumn<bool>("trigrams");
        QTest::addColumn<double>("innerLineEnd");
        QTest::addColumn<double>("outerLineEnd");
        // The two modes differ in the reach of the palace lines. At 440 pixels the inner lines end
        // at 176.4 in natal mode but at 128.9 in liunian mode.
        QTest::newRow("natal") << "natal" << 0.2065 << true << 0.401 << 0.91;
        QTest::newRow("liunian") << "liunian" << 0.20 << false << 0.293 << 0.852;
    }

    void innerPalaceLabelsAndFrame()
    {
        QFETCH(QString, mode);
        QFETCH(double, branchRadius);
        QFETCH(bool, trigrams);
        QFETCH(double, innerLineEnd);
        QFETCH(double, outerLineEnd);
        // With 寅 as the ming palace, 寅 belongs to slot 0, so its label is expected at the centre
        // of that slot.
        const Json chart = smallChart("寅");
        StarChartPainterInputs in = natalInputs(shared(chart));
        in.mode = mode;
        // The geometry is built with the same mode as the painting; without it the expected points
        // could belong to the other view.
        const ChartGeometry g = geometryOf(chart, mode);
        const auto device = record(in);
        const auto branch = device->textsEqual(QStringLiteral("寅"));
        QVERIFY(!branch.empty());
        QVERIFY(nearPoint(branch[0].centre(), g.point(branchRadius, g.gc(0))));
        QCOMPARE(branch[0].colour, theme.textStrong);
        // The trigram 坎 stands for the whole set: it must be present in natal mode and absent in
        // liunian mode.
        QCOMPARE(device->textsEqual(QStringLiteral("坎")).empty(), !trigrams);

        int inner = 0;
        int outer = 0;
        for (const auto &line : device->record().lines) {
            // Other lines share the canvas, so the thin colour selects the candidates and the
            // starting radius then tells inner from outer ones. Thin lines that start elsewhere
            // are passed over.
            if (line.colour != theme.lineThin)
                continue;
            const double from = radiusOf(line.line.p1()) / R;
            const double to = radiusOf(line.line.p2()) / R;
            if (near(from, 0.12, 1e-9)) {
                QVERIFY(near(to, innerLineEnd, 1e-9));
                ++inner;
            } else if (near(from, 0.582, 1e-9)) {
                QVERIFY(near(to, outerLineEnd, 1e-9));
                ++outer;
            }
        }
        // One line for each of the twelve palaces. The count also fails when no line matched and
        // the checks in the loop never ran.
        QCOMPARE(inner, 12);
        QCOMPARE(outer, 12);
    }

    // ---- dynamic layer ----

    void natalShenshaRingSplitsAfterEight_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("outside");
        QTest::addColumn<int>("inside");
        // Up to eight names stay on the outer circle; the ninth and later ones move to the inner
        // circle, so 12 are split into 8 and 4.
        QTest::newRow("8") << 8 << 8 << 0;
        QTest::newRow("9") << 9 << 8 << 1;
        QTest::newRow("12") << 12 << 8 << 4;
    }

    void natalShenshaRingSplitsAfterEight()
    {
        QFETCH(int, count);
        QFETCH(int, outside);
        QFETCH(int, inside);
        // The small chart has 子 as its ming palace, so the names in 子 all belong to slot 0.
        const Json chart = withShensha(smallChart(), {{"g", namesIn("子", count)}});
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        // Natal names without a category have the muted colour. Filtering by it keeps other
        // 18-pixel texts near these circles out of the count.
        const auto outer = onCircle(*device, 0.7845, 18, theme.textMuted);
        const auto inner = onCircle(*device, 0.6495, 18, theme.textMuted);
        QCOMPARE(int(outer.size()), outside);
        QCOMPARE(int(inner.size()), inside);
        // A single name has one gap on either side and so stands exactly on the centre line of the
        // slot.
        if (inside == 1)
            QVERIFY(near(angleOf(inner[0].centre()), deg(g.gc(0)), 0.01));
        // Names on a circle of k stand (π/6)/(k + 1) apart, centred on the slot.
        QVERIFY(near(angleOf(outer[1].centre()) - angleOf(outer[0].centre()), 30.0 / 9, 0.01));
    }

    void liunianShenshaSizes_data()
    {
        QTest::addColumn<int>("natalCount");
        QTest::addColumn<bool>("longNames");
        QTest::addColumn<int>("pixelSize");
        // In this mode the natal names are not split after eight: all 12 share the outer circle
        // and get smaller, 14 instead of 18 pixels.
        QTest::newRow("12 names on one circle") << 12 << false << 14;
        QTest::newRow("long names on both rings are capped") << 2 << true << 11;
    }

    void liunianShenshaSizes()
    {
        QFETCH(int, natalCount);
        QFETCH(bool, longNames);
        QFETCH(int, pixelSize);
        Json chart = withShensha(smallChart(), {{"g", namesIn("子", natalCount)}});
        // Starts at pool index 12, which is 万. The natal ring uses indices 0 to 11 at most, so no
        // name is a duplicate that would change its colour.
        chart["liunian_shensha"] = {{"g", namesIn("丑", 1, 12)}};
        // The long names, six characters each, go to 卯 and 辰. They take part in the sizing but
        // stay out of the count made in 子.
        if (longNames) {
            chart["shensha"]["g"]["天德合月德合"] = "卯";
            chart["liunian_shensha"]["g"]["岁德合年德合"] = "辰";
        }
        StarChartPainterInputs in = natalInputs(shared(chart));
        in.mode = QStringLiteral("liunian");
        const auto device = record(in);
        int onNatalCircle = 0;
        for (const Text &text : device->record().texts) {
            // 子 is centred at 75° in this orientation and reaches 15° to either side; the limit of
            // 16° leaves a degree for rounding.
            if (text.colour == theme.natalShenshaHighlight && angleDistance(angleOf(text.centre()), 75) < 16
                && near(radiusOf(text.centre()), 0.7845 * R, 0.1)) {
                ++onNatalCircle;
                QCOMPARE(text.pixelSize, pixelSize);
            }
        }
        // The sizes are compared inside the loop, so this count is what fails when no name was
        // found at all.
        QCOMPARE(onNatalCircle, natalCount);
        if (natalCount == 12) {
            const auto names = onCircle(*device, 0.7845, 14);
            // Twelve names leave 13 equal gaps in a slot of 30°, about 2.31° each.
            QVERIFY(near(angleOf(names[1].centre()) - angleOf(names[0].centre()), 30.0 / 13, 0.01));
        }
    }

    void shenshaColours_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("highlightNatal");   // "-" for none
        QTest::addColumn<QString>("highlightLiunian"); // "-" for none
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("circle");
        QTest::addColumn<QColor>("colour");
        const QColor good = QColor::fromRgba(0xFF00AA00);
        const QColor repeated = QColor::fromRgba(0xFF0000FF);
        // Names outside a highlight keep their ring's colour idea but drop to 15% opacity; on the
        // natal ring that is black.
        const QColor fadedMuted = QColor::fromRgbF(0, 0, 0, 0.15f);
        QColor fadedDim = theme.liunianShenshaDim;
        fadedDim.setAlphaF(0.15f);
        QTest::newRow("natal mode, category colour") << "natal" << "-" << "-" << "一" << 0.7845 << good;
        // 其他 is given magenta in the test's colour table, yet the name must stay muted: being
        // assigned to it counts as having no category.
        QTest::newRow("natal mode, 其他 is no category") << "natal" << "-" << "-" << "二" << 0.7845
                                                       << theme.textMuted;
        QTest::newRow("natal mode, highlighted") << "natal" << "二" << "-" << "二" << 0.7845
                                                 << theme.natalShenshaHighlight;
        QTest::newRow("natal mode, not highlighted") << "natal" << "二" << "-" << "一" << 0.7845
                                                     << fadedMuted;
        // 三 stands in 子 on both rings, so it takes the colour stored under 重复 on each of them.
        QTest::newRow("liunian mode, duplicate on the natal ring")
            << "liunian" << "-" << "-" << "三" << 0.7845 << repeated;
        QTest::newRow("liunian mode, duplicate on the liunian ring")
            << "liunian" << "-" << "-" << "三" << 0.6495 << repeated;
        // 四 stands in 丑 on the natal ring but in 子 on the liunian ring. A duplicate needs the same
        // name in the same slot.
        QTest::newRow("liunian mode, same name in another slot is no duplicate")
            << "liunian" << "-" << "-" << "四" << 0.6495 << theme.natalShenshaHighlight;
        QTest::newRow("liunian mode, natal highlight leaves the liunian ring alone")
            << "liunian" << "二" << "-" << "四" << 0.6495 << theme.natalShenshaHighlight;
        QTest::newRow("liunian mode, liunian highlight")
            << "liunian" << "-" << "四" << "四" << 0.6495 << theme.liunianShenshaHighlight;
        // A highlight goes before the duplicate colour: 三 is on both rings, but it is faded
        // because only 四 is highlighted.
        QTest::newRow("liunian mode, liunian not highlighted")
            << "liunian" << "-" << "四" << "三" << 0.6495 << fadedDim;
    }

    void shenshaColours()
    {
        QFETCH(QString, mode);
        QFETCH(QString, highlightNatal);
        QFETCH(QString, highlightLiunian);
        QFETCH(QString, name);
        QFETCH(double, circle);
        QFETCH(QColor, colour);
        Json chart = smallChart();
        chart["shensha"] = {{"g", {{"一", "子"}, {"二", "子"}, {"三", "子"}, {"四", "丑"}}}};
        // 三 repeats name and branch of the natal group, while 四 repeats only the name. These two
        // entries carry all the duplicate cases.
        chart["liunian_shensha"] = {{"g", {{"三", "子"}, {"四", "子"}}}};
        StarChartPainterInputs in = natalInputs(shared(chart));
        in.mode = mode;
        in.shenshaCategoryAssignment = std::make_shared<const QHash<QString, QString>>(
            QHash<QString, QString>{{QStringLiteral("一"), QStringLiteral("吉神")},
                                    {QStringLiteral("二"), QStringLiteral("其他")}});
        in.shenshaCategoryColors = std::make_shared<const QHash<QString, QColor>>(
            QHash<QString, QColor>{{QStringLiteral("吉神"), QColor::fromRgba(0xFF00AA00)},
                                   {QStringLiteral("其他"), Qt::magenta},
                                   {QStringLiteral("重复"), QColor::fromRgba(0xFF0000FF)}});
        // With "-" the pointer stays null. That is not the same input as an empty set, and it is
        // what the rows without a highlight rely on.
        if (highlightNatal != QLatin1String("-"))
            in.highlightedNatalShensha = std::make_shared<const QSet<QString>>(QSet<QString>{highlightNatal});
        if (highlightLiunian != QLatin1String("-"))
            in.highlightedLiunianShensha = std::make_shared<const QSet<QString>>(QSet<QString>{highlightLiunian});
        const auto device = record(in);
        std::vector<Text> found;
        for (const Text &text : device->textsEqual(name)) {
            // The same name may stand on both rings in different colours, so the circle decides
            // which one is tested.
            if (near(radiusOf(text.centre()), circle * R, 0.1))
                found.push_back(text);
        }
        // Without this the colour loop would pass on an empty list.
        QVERIFY(!found.empty());
        // Compared as 8-bit values, because the faded colours get their alpha from a float on two
        // different ways.
        for (const Text &text : found)
            QCOMPARE(text.colour.rgba(), colour.rgba());
    }

    void currentDongweiSector_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<bool>("filled");
        // The second line at 10 lies behind the first and counts as 370. 355 falls between 350 and
        // 370, and so does 5 once it is read as 365; 20 becomes 380 and lies outside.
        QTest::newRow("355 between 350 and 10") << 355.0 << true;
        QTest::newRow("5 counts as 365") << 5.0 << true;
        QTest::newRow("20 is past the last line") << 20.0 << false;
    }

    void currentDongweiSector()
    {
        QFETCH(double, current);
        QFETCH(bool, filled);
        Json chart = smallChart();
        chart["dongwei"] = {{"year_lines", {{{"zodiac_lon", 350}, {"age", 1}}, {{"zodiac_lon", 10}, {"age", 2}}}},
                            {"current", {{"zodiac_lon", current}, {"gong_degree", 12.5}}}};
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        int sectors = 0;
        for (const auto &shape : device->record().shapes) {
            // Red with alpha 0x59, which is 89 of 255 or about 35%. The recorded brush carries the
            // alpha, so the full value can be compared.
            if (shape.brush.rgba() == 0x59FF0000) {
                ++sectors;
                // 0 is the middle of the span from 350 to 370. A sector drawn the long way round
                // would leave this point out.
                QVERIFY(shape.path.contains(g.point(0.88, g.lac(0))));
            }
        }
        QCOMPARE(sectors, filled ? 1 : 0);
        // 12.5 is rounded up to 13. The degree is expected in all three rows, also where no sector
        // is filled.
        const auto degree = device->textsEqual(QStringLiteral("13"));
        QCOMPARE(degree.size(), size_t(1));
        QCOMPARE(degree[0].colour, theme.dongweiCurrent);
        // The number stands 18 pixels outside the circle at 0.474, which is 208.56 + 18 = 226.56
        // pixels from the centre.
        QVERIFY(nearPoint(degree[0].centre(), g.point(0.474 + 18 / R, g.lac(current))));
    }

    void derivedPalaceNames_data()
    {
        QTest::addColumn<int>("anchor"); // -1: none
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::newRow("命宫 at slot 0") << -1 << 0 << "命宫";
        // The palace names run against the slot numbers: the one after 命宫 is found at slot 11, not
        // at slot 1.
        QTest::newRow("财帛 at slot 11") << -1 << 11 << "财帛";
        QTest::newRow("anchor 11 at its own slot") << 11 << 11 << "财之命";
        QTest::newRow("anchor 11, slot 10") << 11 << 10 << "财之财";
        // Counted from the anchor, slot 0 is one step past slot 11. The step has to wrap at twelve
        // to give 相.
        QTest::newRow("anchor 11, slot 0") << 11 << 0 << "财之相";
    }

    void derivedPalaceNames()
    {
        QFETCH(int, anchor);
        QFETCH(int, slot);
        QFETCH(QString, name);
        const Json chart = smallChart("午");
        StarChartPainterInputs in = natalInputs(shared(chart));
        // Left unset for -1, so that the painter writes the plain palace names; 0 would be a real
        // anchor.
        if (anchor >= 0)
            in.derivedAnchor = anchor;
        const ChartGeometry g = geometryOf(chart);
        // The characters are drawn one by one along the circle and have to be put together again.
        // The temporary device lives until the whole comparison has been evaluated.
        QCOMPARE(wordAt(*record(in), 0.347, deg(g.gc(slot))), name);
    }

    void centreText()
    {
        Json chart = smallChart();
        StarChartPainterInputs in = natalInputs(shared(chart));
        auto inCentre = [](const RecordingPaintDevice &device) {
            int count = 0;
            // Counts joined lines, not pieces, whose centre lies within 0.12 × 440 = 52.8 pixels
            // of the middle.
            for (const Text &text : device.joinedTexts())
                count += radiusOf(text.centre()) < 0.12 * R;
            return count;
        };
        // The small chart names a ming palace but no lodge, and then the centre stays empty.
        QCOMPARE(inCentre(*record(in)), 0);

        chart["liming"]["ming_xiu"] = "角";
        chart["liming"]["ming_zhu"] = "木";
        chart["liming"]["ming_xiu_du"] = 2.6;
        const auto device = record(natalInputs(shared(chart)));
        const auto first = device->joinedText(QStringLiteral("角木3°"));
        const auto second = device->joinedText(QStringLiteral("立命"));
        QVERIFY(first && second);
        // Comes to (22.5 + 4.224 + 21) / 4, about 11.93 pixels. The two lines stand that far above
        // and below the middle of the canvas.
        const double k = (1.5 * 15 + 0.08 * 0.12 * R + 1.5 * 14) / 4;
        QVERIFY(nearPoint(first->centre(), QPointF(450, 450 - k)));
        QVERIFY(nearPoint(second->centre(), QPointF(450, 450 + k)));
        // The drawn sizes, 19 and 20, differ from the 15 and 14 that enter the spacing above, so
        // changing one does not move the other.
        QCOMPARE(first->pixelSize, 19);
        QCOMPARE(second->pixelSize, 20);
        QCOMPARE(first->colour, theme.textStrong);
    }

    void lingfanLines()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        // Adds a result whose kind has no colour of its own, to see the fallback colour and width.
        chart["lingfan"]["results"].push_back({{"star", "土星"}, {"target_star", "罗睺"}, {"type_key", "other"}, {"type", "异"}});
        chart["lingfan"]["results"].push_back({{"star", "无此星"}, {"target_star", "罗睺"}});
        // The star is given here by its one-character name, and the line must be found all the
        // same.
        chart["lingfan"]["results"].push_back({{"star", "日"}, {"target_star", "土星"}, {"type_key", "hehui"}, {"type", "合"}});
        const auto device = record(natalInputs(shared(chart)));
        struct Kind
        {
            QRgb colour;
            double width;
        };
        const auto linesOf = [&](QRgb colour) {
            std::vector<RecordingPaintEngine::Line> found;
            for (const auto &line : device->record().lines) {
                // Alpha is masked out so that half-transparent lines are found too; their opacity
                // is then checked on its own.
                if ((line.colour.rgba() & 0xFFFFFF) == (colour & 0xFFFFFF))
                    found.push_back(line);
            }
            return found;
        };
        const auto dotsOf = [&](QRgb colour) {
            int dots = 0;
            // End dots are told from other shapes of the same colour by their size: a box less
            // than 5.01 pixels wide. Here the brush must match with its alpha.
            for (const auto &shape : device->record().shapes)
                dots += shape.brush.rgba() == colour && shape.path.boundingRect().width() < 5.01;
            return dots;
        };
        const auto yan = linesOf(0xFFFF453A);
        QCOMPARE(yan.size(), size_t(1));
        QCOMPARE(yan[0].width, 2.6);
        QCOMPARE(dotsOf(0xFFFF453A), 1);

        const auto hehui = linesOf(0xFF0A84FF);
        // A dashed line arrives as many short ones, so the test asks for more than three pieces of
        // at most 4 pixels and not for a single line.
        QVERIFY(hehui.size() > 3);
        for (const auto &dash : hehui) {
            QCOMPARE(dash.colour.alpha(), 230);
            QCOMPARE(dash.width, 1.0);
            QVERIFY(dash.line.length() <= 4.0 + 1e-9);
        }
        // Only the dashes are drawn for this kind; it gets no end dot, unlike the solid line
        // tested above.
        QCOMPARE(dotsOf(0xFF0A84FF), 0);

        QCOMPARE(linesOf(0xFFBF5AF2).size(), size_t(1));
        QCOMPARE(linesOf(0xFF30D158).size(), size_t(2)); // "fan", and the one without a kind
        const auto other = linesOf(0xFFFFEB3B);
        QCOMPARE(other.size(), size_t(1));
        QCOMPARE(other[0].width, 1.3);
        QCOMPARE(device->textsEqual(QStringLiteral("异")).front().colour.rgba(), 0xFFFFEB3B);
        // The label is fully opaque although its dashes have alpha 230. front() needs a match, so
        // a missing label ends the test hard instead of failing the comparison.
        QCOMPARE(device->textsEqual(QStringLiteral("合会")).front().colour.alpha(), 255);
    }

    void lingfanLabelTakesTheShortWay()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        // The bodies stand 1° apart across 0°. The short way puts the middle at 0, while the mean
        // of the two numbers, 180, would put the label on the far side.
        chart["planets"] = {{{"name", "日"}, {"lon", 359.5}}, {{"name", "月"}, {"lon", 0.5}}};
        chart["lingfan"]["results"] = {{{"star", "日"}, {"target_star", "月"}, {"type_key", "ling"}, {"type", "凌"}}};
        const ChartGeometry g = geometryOf(chart);
        // The device is a temporary, but textsEqual returns copies, so the list stays valid after
        // the device is gone.
        const auto label = record(natalInputs(shared(chart)))->textsEqual(QStringLiteral("凌"));
        QCOMPARE(label.size(), size_t(1));
        QVERIFY(nearPoint(label[0].centre(), g.point(0.528, g.la(0))));
    }

    void palaceHighlightCoversTheDrawnPalace()
    {
        const Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        StarChartPainterInputs in = natalInputs(shared(chart));
        // Slot 3 is 子 on this sample. The set holds slot numbers, not branches.
        in.highlightedPalaces = std::make_shared<const QSet<int>>(QSet<int>{3});
        const ChartGeometry g = geometryOf(chart);
        QColor fill = theme.mingMarker;
        // The wedge is known by its fill alone: the marker colour at 12% opacity, built here in
        // the same way for comparison.
        fill.setAlphaF(0.12f);
        int wedges = 0;
        const auto device = record(in);
        for (const auto &shape : device->record().shapes) {
            if (shape.brush.rgba() != fill.rgba())
                continue;
            ++wedges;
            // 子 runs from 64.65° to 93.75° on this chart.
            QVERIFY(shape.path.contains(g.point(0.3, radians(66))));
            // An equal palace of 30° would end at 90°, so this point lies inside only if the wedge
            // follows the chart's own boundaries.
            QVERIFY(shape.path.contains(g.point(0.3, radians(92))));
            QVERIFY(!shape.path.contains(g.point(0.3, radians(100))));
            // The wedge is a ring piece that leaves the centre free: 0.1 lies inside the centre
            // circle of 0.12.
            QVERIFY(!shape.path.contains(g.point(0.1, radians(80))));
        }
        QCOMPARE(wedges, 1);
    }

    // ---- planet labels ----

    void planetLabelsAndBadges()
    {
        Json chart = smallChart();
        // The three items cover both spellings of the longitude and of the degree. 土星 has no
        // longitude and must be left out, which makes two drawn planets.
        chart["planets"] = {{{"name", "太阳"}, {"lon", 300.0}, {"gong_du", 12.4}},
                            {{"name", "木星"}, {"longitude", 100.0}, {"gong_degree", 0.3}},
                            {{"name", "土星"}}};
        chart["shensha"]["shiyi_huayao"] = {{"天禄", "太阳"}, {"天暗", "太阳"}};
        StarChartPainterInputs in = natalInputs(shared(chart));
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(in);

        // Read directly after the painting, because the list is static and the next painting
        // replaces it. It is ordered by longitude, so 木 at 100 comes before 日 at 300.
        const QList<PlanetDrawInfo> planets = StarChartPainter::lastDrawnPlanets();
        QCOMPARE(planets.size(), 2);
        QCOMPARE(planets[0].name, QStringLiteral("木"));
        QCOMPARE(planets[1].name, QStringLiteral("日"));
        const QPointF sun(planets[1].x, planets[1].y);
        // The two bodies are 160° apart, so no label has to give way and each stands at its own
        // longitude.
        QVERIFY(nearPoint(sun, g.point(0.528, g.la(300)), 1e-9));
        // 日 can also occur in other places of the chart; size and circle together leave only the
        // planet's label.
        const auto label = sized(device->textsEqual(QStringLiteral("日")), 18, 0.528);
        QCOMPARE(label.size(), size_t(1));
        QVERIFY(nearPoint(label[0].centre(), sun));
        QCOMPARE(label[0].pixelSize, 18);

        // The later of two entries for one planet names its badge; a degree badge of 0 shows.
        const auto badge = device->textsEqual(QStringLiteral("暗"));
        QCOMPARE(badge.size(), size_t(1));
        QCOMPARE(badge[0].pixelSize, 11);
        QVERIFY(sized(device->textsEqual(QStringLiteral("禄")), 11).empty());
        // 0.3 is rounded to 0 and still drawn. A painter that treated 0 as missing would fail
        // here.
        QCOMPARE(sized(device->textsEqual(QStringLiteral("0")), 11).size(), size_t(1));

        // 日 stands in the right half at la(300) = 75°: badges start right of it; 木 at
        // la(100) = 275°... left half only when cos < 0.
        const double f = 0.01 * R;
        const auto degree = sized(device->textsEqual(QStringLiteral("12")), 11);
        QCOMPARE(degree.size(), size_t(1));
        // The sign of the cosine tells the right half from the left. On the right the texts start
        // 4.4 pixels beside the label's centre, on the left they end there.
        if (std::cos(g.la(300)) >= 0) {
            QVERIFY(near(badge[0].baseline.x(), sun.x() + f));
            QVERIFY(near(degree[0].baseline.x(), sun.x() + f));
        } else {
            QVERIFY(near(badge[0].baseline.x() + badge[0].width, sun.x() - f));
            QVERIFY(near(degree[0].baseline.x() + degree[0].width, sun.x() - f));
        }
        // The degree hangs just below the label's centre line, its top 0.2 pixels under it, and
        // shares its x edge with the other badge.
        QVERIFY(near(degree[0].top(), sun.y() + 0.2));

        // The guide line runs from the ring edge at the true longitude to 0.018 short of the label.
        bool guide = false;
        for (const auto &line : device->record().lines) {
            // Colour, width and both ends must belong to one and the same line, so they are tested
            // together and the result is carried along. The outer end is 0.528 - 0.018 = 0.51.
            guide = guide
                || (line.colour == theme.lineHeavy && line.width == 0.5
                    && nearPoint(line.line.p1(), g.point(0.474, g.la(300)), 1e-6)
                    && nearPoint(line.line.p2(), g.point(0.51, g.la(300)), 1e-6));
        }
        QVERIFY(guide);
    }

    void badgesStandOnTheOuterSide_data()
    {
        QTest::addColumn<double>("lon");
        // The two longitudes are 180° apart, so the label lands on opposite sides of the canvas
        // and each branch of the check below is used once.
        QTest::newRow("right half") << 300.0;
        QTest::newRow("left half") << 120.0;
    }

    void badgesStandOnTheOuterSide()
    {
        QFETCH(double, lon);
        Json chart = smallChart();
        chart["planets"] = {{{"name", "金星"}, {"lon", lon}, {"gong_du", 17}}};
        const ChartGeometry g = geometryOf(chart);
        const auto device = record(natalInputs(shared(chart)));
        const QPointF p = g.point(0.528, g.la(lon));
        const auto badge = sized(device->textsEqual(QStringLiteral("17")), 11);
        // The value 17 must be unique among the 11-pixel texts, otherwise the edge of a different
        // badge could be measured.
        QCOMPARE(badge.size(), size_t(1));
        if (std::cos(g.la(lon)) >= 0)
            QVERIFY(near(badge[0].baseline.x(), p.x() + 4.4));
        else
            QVERIFY(near(badge[0].baseline.x() + badge[0].width, p.x() - 4.4));
    }

    void lingfanBadgesShowLongitudeAndLatitude()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        // On this chart type the badges show longitude and latitude to one decimal: 123.456 gives
        // 123.5 and -1.24 gives -1.2. The degree 4 is present only to show that it is not drawn.
        chart["planets"] = {{{"name", "水星"}, {"lon", 123.456}, {"lat", -1.24}, {"gong_du", 4}}};
        const auto device = record(natalInputs(shared(chart)));
        QCOMPARE(sized(device->textsEqual(QStringLiteral("123.5")), 11).size(), size_t(1));
        QCOMPARE(sized(device->textsEqual(QStringLiteral("-1.2")), 11).size(), size_t(1));
        QVERIFY(sized(device->textsEqual(QStringLiteral("4")), 11).empty());
    }

    void topStarRings()
    {
        Json natal = smallChart();
        natal["planets"] = {{{"name", "太阳"}, {"lon", 300.0}}, {{"name", "木星"}, {"lon", 100.0}}};
        // The merged chart starts as a full copy and keeps the natal planets; the flow-year
        // planets are added under a key of their own.
        Json merged = natal;
        merged["liunian_planets"] = {{{"name", "太阳"}, {"lon", 200.0}}, {{"name", "木星"}, {"lon", 20.0}}};
        // The names come with a note in brackets. It has to be dropped before they can match a
        // planet, and each list applies to its own layer only.
        merged["dongwei"] = {{"natal_dingxing", {"太阳（明）"}}, {"liunian_dingxing", {"木星（暗）"}}};
        FlowYearCharts charts{shared(natal), shared(merged)};
        const auto device = record(liunianInputs(charts));
        const QList<PlanetDrawInfo> planets = StarChartPainter::lastDrawnPlanets();
        // Two planets from each layer. The same names occur twice, so only the layer flag tells
        // them apart.
        QCOMPARE(planets.size(), 4);
        QStringList ringed;
        for (const PlanetDrawInfo &planet : planets) {
            for (const auto &shape : device->record().shapes) {
                const QRectF box = shape.path.boundingRect();
                // The ring is a circle of radius 0.03 × 440, so its box is 26.4 pixels wide and
                // centred on the label.
                if (shape.penWidth == 1.5 && shape.pen == theme.dingxingRing
                    && near(box.width(), 2 * 0.03 * R, 0.01)
                    && nearPoint(box.center(), QPointF(planet.x, planet.y)))
                    ringed.append(planet.name + (planet.isLiunianLayer ? QStringLiteral("流") : QString()));
            }
        }
        // 木 in the natal layer and 日 in the flow-year layer must have no ring, although the other
        // layer's list names them.
        QCOMPARE(ringed, (QStringList{QStringLiteral("日"), QStringLiteral("木流")}));
        // The natal planets come first in the list, then the flow-year ones; the ring check above
        // relies on this order as well.
        QVERIFY(!planets[0].isLiunianLayer && !planets[1].isLiunianLayer);
        QVERIFY(planets[2].isLiunianLayer && planets[3].isLiunianLayer);
    }

    // A degree badge of 0 is shown but does not widen the label's room.
    void extentsCountBadges()
    {
        const Json list = JsonText::decode(QStringLiteral(
            R"([{"name":"日","lon":1,"gong_du":0.3},{"name":"月","lon":50,"gong_du":5}])"));
        Json chart = smallChart();
        chart["planets"] = list;
        StarChartPainterInputs in = natalInputs(shared(chart));
        const auto context = StarChartPaintContext::make(in, QSizeF(900, 900));
        // Nothing is looked at on this image. It only gives the painter an active surface so that
        // texts can be laid out and measured, so its size does not matter.
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        StarChartTextCache cache;
        StarChartCanvas canvas(painter, context->g, cache, 1);
        const auto extents = StarChartLabels::precomputeLabelExtents(*context, canvas, list, 0.528,
                                                                     std::nullopt);
        // Pixels per degree along the label circle, about 4.05. Extents are half widths in
        // degrees, so pixel widths are divided by it.
        const double perDegree = 2 * M_PI * R * 0.528 / 360;
        const double label = canvas._tp(QStringLiteral("日"), theme.textMuted, 18, 600).width();
        QVERIFY(near(extents.value(QStringLiteral("日")), label / 2 / perDegree, 1e-9));
        // The degree 5 adds its full width and the gap of 4.4 to half the label, because badges
        // stand on one side only. 日 has 0.3, shown as 0, and gets no extra room.
        const double five = canvas._tp(QStringLiteral("5"), theme.textSecondary, 11, 300).width();
        QVERIFY(near(extents.value(QStringLiteral("月")),
                     (canvas._tp(QStringLiteral("月"), theme.textMuted, 18, 600).width() / 2 + five + 4.4)
                         / perDegree,
                     1e-9));
    }

    // The four corner blocks stand clear of the ages and years on the outer ring.
    void cornerBlocksKeepClearOfTheRing_data()
    {
        QTest::addColumn<bool>("flowYear");
        QTest::newRow("natal sample") << false;
        QTest::newRow("flow-year sample") << true;
    }

    void cornerBlocksKeepClearOfTheRing()
    {
        QFETCH(bool, flowYear);
        const StarChartPainterInputs in = flowYear
            ? liunianInputs(flowYearCharts())
            : natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json")));
        // The natal chart pointer is null for the natal sample and set for the flow-year one,
        // where the geometry is turned by the natal ming palace.
        const double ringRadius = geometryOf(*in.chart, in.mode, in.natalChart.get()).R;
        const auto device = record(in);
        std::vector<Text> blocks;
        std::vector<Text> ring;
        for (const Text &text : device->record().texts) {
            const double radius = radiusOf(text.centre());
            const QRectF box(text.baseline.x(), text.top(), text.width, text.ascent + text.descent);
            // The farthest corner decides, so a block that begins inside the ring radius but
            // reaches beyond it is counted as well.
            const double farthest = std::max({radiusOf(box.topLeft()), radiusOf(box.topRight()),
                                              radiusOf(box.bottomLeft()), radiusOf(box.bottomRight())});
            // Upright texts that reach past the ring are blocks; turned texts in its outer 15% are
            // ring labels. Both the ages at 0.881 and the years at 0.9506 fall into that band.
            if (text.rotation == 0 && farthest > ringRadius)
                blocks.push_back(text);
            else if (text.rotation != 0 && radius > 0.85 * ringRadius && radius < ringRadius)
                ring.push_back(text);
        }
        // Both lists must be well filled. If the sorting above found nothing, the overlap check
        // would pass without testing anything.
        QVERIFY(blocks.size() > 20);
        QVERIFY(ring.size() > 12);
        // All overlaps are gathered first, so that one failure message names each of them.
        QStringList faults;
        for (const Text &block : blocks) {
            const QRectF box(block.baseline.x(), block.top(), block.width, block.ascent + block.descent);
            for (const Text &label : ring) {
                // Points spread over the ring text's turned box.
                const double a = label.rotation * M_PI / 180;
                // Unit vectors along and across the turned label. Adding multiples of them to its
                // centre reaches any point of its box.
                const QPointF along(std::cos(a), std::sin(a));
                const QPointF across(-std::sin(a), std::cos(a));
                const double height = label.ascent + label.descent;
                bool covered = false;
                // Tests up to 9 × 5 points from edge to edge and stops at the first hit. The
                // block's box is upright, so a plain contains() is enough for each point.
                for (int i = 0; i <= 8 && !covered; ++i)
                    for (int j = 0; j <= 4 && !covered; ++j)
                        covered = box.contains(label.centre() + along * (label.width * (i / 8.0 - 0.5))
                                               + across * (height * (j / 4.0 - 0.5)));
                if (covered)
                    faults << QStringLiteral("\"%1\" over \"%2\"").arg(block.text, label.text);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));
    }

    // ---- left-hand blocks ----

    void methodRow_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("zhengan") << "zhengan" << "sidereal" << "郑案恒星";
        QTest::newRow("guolao") << "guolao" << "tropical" << "赤道果老星宗";
        // A method that is not known falls back to a name taken from the chart type, so both types
        // have a row with "x".
        QTest::newRow("unknown sidereal") << "x" << "sidereal" << "恒星制";
        QTest::newRow("unknown tropical") << "x" << "tropical" << "回归制";
    }

    void methodRow()
    {
        QFETCH(QString, method);
        QFETCH(QString, type);
        QFETCH(QString, name);
        Json chart = smallChart();
        chart["basic"]["xiu_method"] = JsonText::toStd(method);
        chart["basic"]["chart_type"] = JsonText::toStd(type);
        const auto device = record(natalInputs(shared(chart)));
        const auto row = device->joinedText(name);
        QVERIFY(row);
        // The left-hand blocks are anchored at (49.6, 39.6). A smaller scale draws them towards
        // this corner, so the first row's corner does not move.
        QVERIFY(near(row->baseline.x(), 49.6));
        QVERIFY(near(row->top(), 39.6));
        QCOMPARE(row->colour, theme.textMuted);
        const auto program = device->joinedText(QStringLiteral("琼枢手记 v1.2.15"));
        QVERIFY(program);
        QCOMPARE(program->pixelSize, 13);
        // The program text follows the method name after a gap of 6 pixels at full size. The
        // recorded width is already scaled, the gap is not, so only the gap is multiplied.
        QVERIFY(near(program->baseline.x(), 49.6 + row->width + 6 * row->scale));
    }

    void dateAndPillarRows_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("dateRow"); // empty: none
        QTest::addColumn<QString>("stemRow");
        QTest::newRow("date and time") << "1990-05-17" << "08:30" << "male"
                                       << "1990年05月17日 08:30" << "甲乙丙丁  乾造";
        QTest::newRow("no time") << "1990-05-17" << "" << "female" << "1990年05月17日"
                                 << "甲乙丙丁  坤造";
        // A date without leading zeros is too short to be split, so the row is left out and the
        // rows below move up.
        QTest::newRow("short date, 女") << "1990-5-7" << "08:30" << "女" << "" << "甲乙丙丁  坤造";
        QTest::newRow("男") << "1990-05-17" << "08:30" << "男" << "1990年05月17日 08:30" << "甲乙丙丁  乾造";
    }

    void dateAndPillarRows()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, gender);
        QFETCH(QString, dateRow);
        QFETCH(QString, stemRow);
        Json chart = smallChart();
        chart["basic"] = {{"solar_date", JsonText::toStd(date)}, {"solar_time", JsonText::toStd(time)},
                          {"gender", JsonText::toStd(gender)}};
        // The hour pillar has a stem but no branch. The branch row then ends after three
        // characters instead of showing a gap or a placeholder.
        chart["bazi"] = {{"nian", {{"gan", "甲"}, {"zhi", "子"}}}, {"yue", {{"gan", "乙"}, {"zhi", "丑"}}},
                         {"ri", {{"gan", "丙"}, {"zhi", "寅"}}}, {"shi", {{"gan", "丁"}}}};
        const auto device = record(natalInputs(shared(chart)));
        const auto stems = device->joinedText(stemRow);
        QVERIFY(stems);
        // Rows 21 apart below the first, drawn smaller towards the block's corner (49.6, 39.6).
        const auto drawnAt = [&stems](double y) { return 39.6 + (y - 39.6) * stems->scale; };
        // Starts at the second row, 60.6 at full size. The value goes up by 21 only when the date
        // row was found, which checks that a missing row leaves no gap.
        double y = 39.6 + 21;
        if (!dateRow.isEmpty()) {
            const auto row = device->joinedText(dateRow);
            QVERIFY(row);
            QVERIFY(near(row->top(), drawnAt(y)));
            QCOMPARE(row->colour, theme.birthDateText);
            y += 21;
        }
        // With a scale of 0.9 and a date row, the stems would be expected at 39.6 + 42 × 0.9 =
        // 77.4.
        QVERIFY(near(stems->top(), drawnAt(y)));
        const auto branches = device->joinedText(QStringLiteral("子丑寅"));
        QVERIFY(branches);
        QVERIFY(near(branches->top(), drawnAt(y + 21)));
    }

    void yearRow_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("flowYearBlocks");
        QTest::addColumn<QString>("row");
        // The natal row counts the birth year as the first: 2026 - 1990 + 1 = 37. The year comes
        // from the test clock, not from the machine's date.
        QTest::newRow("natal: this year and the age") << "natal" << true << "2026年 丙午 37岁";
        // Here the year is read from the flow-year block and the age from the current dongwei
        // entry, so neither depends on the clock.
        QTest::newRow("liunian: the flow year") << "liunian" << true << "2030年 庚戌 40岁";
        QTest::newRow("liunian without flow-year periods") << "liunian" << false << "2026年 丙午 37岁";
    }

    void yearRow()
    {
        QFETCH(QString, mode);
        QFETCH(bool, flowYearBlocks);
        QFETCH(QString, row);
        Json natal = smallChart();
        natal["basic"]["solar_date"] = "1990-05-17";
        natal["bottom_left"] = {{"tai_sui", "丙午"}};
        Json merged = natal;
        merged["liunian_basic"] = {{"solar_date", "2030-02-01"}};
        merged["dongwei"] = {{"current", {{"age", 40.0}}}};
        if (flowYearBlocks)
            merged["bottom_left"] = {{"tai_sui", "庚戌"}};
        else
            merged.erase("bottom_left");
        // Only a pointer to the clock is handed over, so the clock must live until the painting is
        // done.
        ManualClock clock;
        StarChartPainterInputs in = mode == QLatin1String("natal")
            ? natalInputs(shared(natal))
            : liunianInputs(FlowYearCharts{shared(natal), shared(merged)});
        if (mode == QLatin1String("liunian") && !flowYearBlocks)
            in.chart = in.natalChart; // the flow-year map without periods is drawn as it stands
        in.clock = &clock;
        const auto device = record(in);
        QVERIFY2(device->joinedText(row), qPrintable(row));
    }

    // The flow-year age comes from the backend: a value with no whole part an integer can hold
    // (texts read as numbers, too large a real) shows no age, as a missing one does.
    void flowYearAgeFromOutside_data()
    {
        QTest::addColumn<QString>("age"); // JSON text of the value
        QTest::addColumn<QString>("row");
        QTest::newRow("\"inf\"") << R"("inf")" << "2030年 庚戌 岁";
        QTest::newRow("\"nan\"") << R"("nan")" << "2030年 庚戌 岁";
        QTest::newRow("1e300") << "1e300" << "2030年 庚戌 岁";
        QTest::newRow("-1e300") << "-1e300" << "2030年 庚戌 岁";
        // The fraction is cut, not rounded: 40.9 still counts as 40.
        QTest::newRow("40.9") << "40.9" << "2030年 庚戌 40岁";
    }

    void flowYearAgeFromOutside()
    {
        QFETCH(QString, age);
        QFETCH(QString, row);
        Json natal = smallChart();
        natal["basic"]["solar_date"] = "1990-05-17";
        Json merged = natal;
        merged["liunian_basic"] = {{"solar_date", "2030-02-01"}};
        merged["bottom_left"] = {{"tai_sui", "庚戌"}};
        // The column holds JSON source text, so "inf" in quotes becomes a string and 1e300 a
        // number. Both kinds go through the same reading of the age.
        merged["dongwei"] = {{"current", {{"age", Json::parse(age.toStdString())}}}};
        ManualClock clock;
        StarChartPainterInputs in = liunianInputs(FlowYearCharts{shared(natal), shared(merged)});
        in.clock = &clock;
        const auto device = record(in);
        QVERIFY2(device->joinedText(row), qPrintable(row));
    }

    // Degrees from the backend are drawn rounded: one no integer can hold is drawn as 0, as a
    // missing one is, never as the digits an overflowing conversion happens to give.
    void degreesFromOutside_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("degree"); // JSON text of the value
        // Three places times four values give twelve rows, so a place that converts its degree by
        // a way of its own is caught separately.
        for (const char *place : {"planet badge", "current dongwei", "ming lodge"}) {
            for (const char *degree : {R"("inf")", R"("nan")", "1e300", "-1e300"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(place), QLatin1String(degree))))
                    << QString::fromLatin1(place) << QString::fromLatin1(degree);
        }
    }

    void degreesFromOutside()
    {
        QFETCH(QString, place);
        QFETCH(QString, degree);
        const Json value = Json::parse(degree.toStdString());
        Json chart = smallChart();
        chart["liming"]["ming_xiu"] = "角";
        // Only the place under test gets the odd value. The other two keep 2.6, 12.4 or 12.5,
        // which are drawn as 3, 12 or 13 and cannot be taken for the expected zero.
        chart["liming"]["ming_xiu_du"] = place == "ming lodge" ? value : Json(2.6);
        chart["planets"] = {{{"name", "太阳"}, {"lon", 300.0}, {"gong_du", place == "planet badge" ? value : Json(12.4)}}};
        chart["dongwei"] = {{"year_lines", {{{"zodiac_lon", 350}, {"age", 1}}, {{"zodiac_lon", 10}, {"age", 2}}}},
                            {"current", {{"zodiac_lon", 355}, {"gong_degree", place == "current dongwei" ? value : Json(12.5)}}}};
        const auto device = record(natalInputs(shared(chart)));
        bool drewZero = false;
        // Joined texts are needed here, because the lodge name and its digits can arrive as
        // separate pieces.
        for (const auto &text : device->joinedTexts()) {
            // These are the first digits of the largest 64-bit integer, 9223372036854775807, and
            // of the smallest one after its sign.
            QVERIFY2(!text.text.contains(QStringLiteral("922337")), qPrintable(text.text));
            drewZero = drewZero || text.text == QStringLiteral("0") || text.text.endsWith(QStringLiteral("0°"));
        }
        QVERIFY(drewZero);
    }

    void bottomLeftBlock()
    {
        Json chart = smallChart();
        // Only two values are given. The rows in between must still appear with their label alone,
        // so that each row keeps its fixed place.
        chart["bottom_left"] = {{"daxian", "田宅宫"}, {"chandu", "房日兔"}};
        chart["dongwei"] = {{"natal_dingxing", {"太阳（明）", "木星"}}};
        const auto device = record(natalInputs(shared(chart)));
        const auto firstRow = device->joinedText(QStringLiteral("大限：田宅宫"));
        QVERIFY(firstRow);
        // In the 顶星 row the bracketed note is dropped and the planets are shortened to one
        // character. The last row shows its value without a label.
        const QStringList rows = {QStringLiteral("大限：田宅宫"), QStringLiteral("太岁："),
                                  QStringLiteral("小限："), QStringLiteral("月限："),
                                  QStringLiteral("飞限："), QStringLiteral("顶星：日 木"),
                                  QStringLiteral("房日兔")};
        for (int i = 0; i < rows.size(); ++i) {
            const auto text = device->joinedText(rows[i]);
            QVERIFY2(text, qPrintable(rows[i]));
            // Rows are 21 pixels apart at full size. Measuring from the first row makes the check
            // independent of where the block begins.
            QVERIFY(near(text->top(), firstRow->top() + 21 * i * firstRow->scale));
            QVERIFY(near(text->baseline.x(), 49.6));
            QCOMPARE(text->colour, theme.textSecondary);
        }
    }
};

QIONGSHU_TEST(StarChartLayersTest);
#include "star_chart_layers_test.moc"
