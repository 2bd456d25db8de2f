/*
 * Tests the star chart painting at three depths: the text cache and drawing primitives on a
 * recording device, the painter's static rules on small inputs, and whole charts on images. The
 * recording tests read back texts, lines and shapes with their positions, while the image tests
 * compare pixels or look at where the ink lies. What the painter keeps between paints belongs to
 * the class and not to one painter object, so the layer tests build a new painter for each paint
 * and take the difference of the class-wide counters around it. That shared state is also why it
 * is thrown away before each test. Pictures made from kept parts are compared with the same view
 * drawn after the caches were emptied.
 */
#include "starchart/chart_test_support.h"
#include "support/test_suite.h"
#include "starchart/star_chart_primitives.h"
#include "starchart/star_chart_text_cache.h"

#include <QCryptographicHash>
#include <QTest>

#include <functional>

using namespace ChartTestSupport;
using Counts = StarChartPainter::LayerCounts;

namespace {

// Primitives drawing onto a recording device, on the 900 × 900 canvas.
struct PrimitiveBench
{
    // The declaration order matters: members are built from top to bottom, so the device exists
    // before the painter opens on it and the canvas comes last, after the painter, geometry and
    // cache it is built from. Destruction runs the other way, which closes the painter before its
    // device goes.
    RecordingPaintDevice device;
    QPainter painter{&device};
    ChartGeometry g = ChartGeometry::forCanvas(QSizeF(900, 900));
    StarChartTextCache cache;
    StarChartCanvas canvas{painter, g, cache, 1.0};

    const std::vector<RecordingPaintEngine::Text> &texts()
    {
        // Ends the painting before the record is read, so a test must do all its drawing on the
        // bench before it calls this. The returned reference points into the bench's own device
        // and is valid only while the bench lives.
        painter.end();
        return device.record().texts;
    }
};

Counts countsSince(const Counts &before)
{
    const Counts now = StarChartPainter::layerCounts();
    // The values are positional, in the order static frame, base, dynamic, tick tables; a change
    // to the order of the fields in LayerCounts has to be followed here.
    return {now.staticFrame - before.staticFrame, now.base - before.base,
            now.dynamic - before.dynamic, now.tickTables - before.tickTables};
}

QString describe(const Counts &c)
{
    return QStringLiteral("static %1 base %2 dynamic %3 ticks %4")
        .arg(c.staticFrame)
        .arg(c.base)
        .arg(c.dynamic)
        .arg(c.tickTables);
}

// Paints through the layer images and tells which layers were drawn again.
Counts paintCounting(const StarChartPainterInputs &in, const QTransform &world = QTransform())
{
    // Read before the painter is made, so whatever the paint below adds to the counters is in the
    // difference. The image is thrown away: only the counts matter here.
    const Counts before = StarChartPainter::layerCounts();
    QImage image(900, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setWorldTransform(world);
    // A fresh painter for each call: a count of 0 for a layer therefore shows that it was replayed
    // from state outliving the painter.
    StarChartPainter painter(in);
    painter.paint(canvas, QSizeF(900, 900));
    return countsSince(before);
}

// Leaves the tick tables out of the comparison; the tests that care about them read that count
// themselves.
void expectCounts(const Counts &got, int staticFrame, int base, int dynamic)
{
    // A failing QVERIFY2 returns from this helper and not from the test that called it, so the
    // calling test normally runs on after a mismatch, and the reported location is this line. The
    // printed counts help to tell which call failed.
    QVERIFY2(got.staticFrame == staticFrame && got.base == base && got.dynamic == dynamic,
             qPrintable(describe(got)));
}

// The chart as the view shows it in a square of `side` logical pixels at `pixelRatio`, under the
// pan and zoom `view` of the viewer around it.
QImage paintView(const StarChartPainterInputs &in, const QTransform &view, int side, qreal pixelRatio)
{
    // The image is sized in device pixels and then given its ratio, so the painter still works in
    // logical pixels: a side of 800 at ratio 2 makes 1600 × 1600 pixels, addressed as 800 × 800.
    QImage image(QSize(side, side) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(QColor::fromRgba(0xFFF5F0E8));
    QPainter canvas(&image);
    const double fit = side / StarChartPainter::canvasSide;
    // In Qt the left factor applies first: chart units are fitted to the square, then the view
    // moves and scales the result. A translation in `view` is thus in logical pixels of the square
    // whatever the fit is, which the pan test relies on for whole-pixel moves.
    canvas.setWorldTransform(QTransform::fromScale(fit, fit) * view);
    StarChartPainter painter(in);
    painter.paint(canvas, QSizeF(StarChartPainter::canvasSide, StarChartPainter::canvasSide));
    return image;
}

// `view` zoomed by `factor` about `anchor`, as the viewer's wheel does it.
QTransform zoomedAbout(const QTransform &view, QPointF anchor, double factor)
{
    // The anchor is moved to the origin, scaled about and moved back, so it stays in place. With
    // the anchor at x = 580 and a factor of 1.2214 (the exponential of 0.2), a point shown at 680
    // goes to 580 + 100 × 1.2214 = 702.14. The factors stand to the right of `view` because the
    // anchor is given in the coordinates the view produces.
    return view * QTransform::fromTranslate(-anchor.x(), -anchor.y())
        * QTransform::fromScale(factor, factor) * QTransform::fromTranslate(anchor.x(), anchor.y());
}

QString bytesText(const TurnedTextCache &kept)
{
    return QStringLiteral("%1 pictures, %2 of %3 bytes")
        .arg(kept.count())
        .arg(kept.bytes())
        .arg(kept.maxBytes());
}

} // namespace

// Lets the edits of the repaint test be stored in a test data column. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::function<void(StarChartPainterInputs &)>)

class StarChartPainterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so a first paint
    // has nothing to replay and its expected counts do not depend on the order of the tests.
    void init() { StarChartPainter::invalidateStaticCache(); }

    // ---- text cache and primitives ----

    void textCacheKeysTextSizeColourAndWeight()
    {
        // The key is text, size with one decimal, colour as an ARGB number and weight. Opaque
        // black is 0xFF000000, which is 4278190080 in decimal, and a missing weight is written as
        // -1 so that it cannot meet a real one.
        QCOMPARE(StarChartTextCache::keyFor(QStringLiteral("子"), 18, Qt::black, 500),
                 QStringLiteral("子|18.0|4278190080|500"));
        QCOMPARE(StarChartTextCache::keyFor(QStringLiteral("子"), 13.9, Qt::black, std::nullopt),
                 QStringLiteral("子|13.9|4278190080|-1"));

        PrimitiveBench bench;
        // This reference is still used after the next text has been added, and its address is
        // compared again further down. The cache must therefore leave its entries where they are
        // when it grows.
        const LaidOutText &regular = bench.canvas._tp(QStringLiteral("子"), Qt::black, 18, 400);
        const LaidOutText &medium = bench.canvas._tp(QStringLiteral("子"), Qt::black, 18, 500);
        QVERIFY(&regular != &medium);
        QCOMPARE(bench.cache.size(), 2);
        QCOMPARE(&bench.canvas._tp(QStringLiteral("子"), Qt::black, 18, 400), &regular);
        // A computed size keeps its own entry but is drawn at whole pixels.
        QCOMPARE(bench.canvas._tp(QStringLiteral("子"), Qt::black, 13.9, 400).pixelSize(), 14);

        regular.draw(bench.painter, QPointF(0, 0));
        medium.draw(bench.painter, QPointF(0, 0));
        const auto &texts = bench.texts();
        QCOMPARE(texts.size(), size_t(2));
        for (const auto &text : texts) {
            // Weights 400 and 500 have separate entries, yet both reach the device as bold: the
            // weight tells the keys apart without changing the drawn font.
            QCOMPARE(text.weight, int(QFont::Bold));
            QCOMPARE(text.pixelSize, 18);
        }
    }

    // Backend texts are shown as they are, never as markup.
    void textsArePlain()
    {
        PrimitiveBench bench;
        bench.canvas._cellL(QStringLiteral("<b>北京</b>&amp;"), 10, 0, 10, Qt::black);
        QString drawn;
        // A text may reach the device in more than one piece, so the pieces are joined before the
        // comparison. Had the string been read as markup, the tags would be gone and the entity
        // would have become a plain ampersand.
        for (const auto &text : bench.texts())
            drawn += text.text;
        QCOMPARE(drawn, QStringLiteral("<b>北京</b>&amp;"));
    }

    void radialStackPutsTheFirstCharacterOutermost()
    {
        PrimitiveBench bench;
        const double angle = StarChart::radians(30);
        // The middle character sits on the given radius, 0.4375 × 440 = 192.5, and its neighbours
        // stand 1.15 times the font size away: 18 × 1.15 = 20.7, outwards for the first and
        // inwards for the last. All three share the angle of 30°.
        bench.canvas.radialStack(angle, 0.4375, QStringLiteral("天乙贵"), 18, 400, Qt::black);
        const auto &texts = bench.texts();
        QCOMPARE(texts.size(), size_t(3));
        QMap<QString, double> distance;
        for (const auto &text : texts) {
            distance[text.text] = radiusOf(text.centre());
            QVERIFY(angleDistance(angleOf(text.centre()), 30) < 0.02);
        }
        QVERIFY(std::abs(distance[QStringLiteral("乙")] - 192.5) < pixelTolerance);
        QVERIFY(std::abs(distance[QStringLiteral("天")] - (192.5 + 20.7)) < pixelTolerance);
        QVERIFY(std::abs(distance[QStringLiteral("贵")] - (192.5 - 20.7)) < pixelTolerance);
    }

    // On images the laid-out glyphs are drawn directly; they land where other devices put the text.
    void rasterTextsLandOnTheirPoint()
    {
        QImage image(900, 900, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The inner scope destroys the painter before the pixels are read, so the drawing is
            // finished and the image is no longer in use as a paint device.
            QPainter painter(&image);
            const ChartGeometry g = ChartGeometry::forCanvas(QSizeF(900, 900));
            StarChartTextCache cache;
            StarChartCanvas canvas(painter, g, cache, 1.0);
            canvas.rh(StarChart::radians(30), 0.5, QStringLiteral("田"), 40, 400, Qt::black);
        }
        QRect ink;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Only pixels darker than mid-grey count as ink, which leaves out the faint
                // antialiased rim. Uniting with the empty rectangle at the start gives the first
                // pixel's own square, so `ink` ends as the bounding box of the glyph.
                if (qGray(image.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        // Half of the 440 radius from the centre (450, 450) at 30° gives about (640.5, 560). The
        // ink may be off by more in height than in width, as the middle of a glyph's ink need not
        // be the middle of its text line.
        const QPointF expected(450 + 220 * std::cos(StarChart::radians(30)),
                               450 + 220 * std::sin(StarChart::radians(30)));
        QVERIFY(!ink.isEmpty());
        QVERIFY2(std::abs(QRectF(ink).center().x() - expected.x()) < 2
                     && std::abs(QRectF(ink).center().y() - expected.y()) < 4,
                 qPrintable(QStringLiteral("ink centred at %1, %2")
                                .arg(QRectF(ink).center().x())
                                .arg(QRectF(ink).center().y())));
    }

    void arcTextAndRotatedText()
    {
        PrimitiveBench bench;
        bench.canvas.rr(StarChart::radians(100), 0.347, QStringLiteral("命"), 18, 400, Qt::black);
        // An empty text must add nothing to the record. The total of four below is one for the
        // single character, none for this call, two for the pair and one for the rotated year.
        bench.canvas.rr(StarChart::radians(100), 0.347, QString(), 18, 400, Qt::black);
        bench.canvas.rr(StarChart::radians(200), 0.347, QStringLiteral("财帛"), 18, 400, Qt::black);
        bench.canvas.rt(StarChart::radians(120), 0.9, QStringLiteral("1990"), 16, 500, Qt::black);
        const auto &texts = bench.texts();
        QCOMPARE(texts.size(), size_t(4));
        QVERIFY(angleDistance(angleOf(texts[0].centre()), 100) < 0.02);
        QVERIFY(std::abs(radiusOf(texts[0].centre()) - 0.347 * 440) < pixelTolerance);
        // Two characters stand 11° apart, centred on the angle, in reading order clockwise.
        QVERIFY(angleDistance(angleOf(texts[1].centre()), 194.5) < 0.02);
        QVERIFY(angleDistance(angleOf(texts[2].centre()), 205.5) < 0.02);
        QCOMPARE(texts[1].text, QStringLiteral("财"));
        // The rotated text is turned 90° past its own angle: 120 + 90 = 210. The same direction
        // can be reported as 210 - 360 = -150, so both forms are accepted.
        QVERIFY(std::abs(texts[3].rotation - 210) < 1e-6 || std::abs(texts[3].rotation + 150) < 1e-6);
    }

    // A text turned to angle after angle: the pictures least recently used go once the bytes
    // pass the bound, and every draw leaves the pixels the text drawn itself leaves.
    void keptTurnedTextsStayWithinTheirBytesAndDrawAsTheText()
    {
        // The bound is small on purpose: the pictures of one full turn must not all fit in it,
        // otherwise nothing would be dropped and the test would say little.
        TurnedTextCache kept(64 * 1024);
        const LaidOutText text(QStringLiteral("1990年"), Qt::black, 24);
        const auto drawTurned = [&](int degrees, bool fromPictures) {
            QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            // The fractional offset puts the text between pixels, so a picture laid at a rounded
            // position without regard to the fraction would show up in the exact image comparison.
            painter.translate(80.3, 80.6);
            painter.rotate(degrees);
            if (fromPictures)
                kept.draw(painter, text, QPointF(-40, -12));
            else
                text.draw(painter, QPointF(-40, -12));
            return image;
        };
        // The second round comes back to angles whose pictures may have been dropped meanwhile, so
        // drawing from a picture made anew is compared as well as drawing one for the first time.
        for (int round = 0; round < 2; ++round) {
            for (int degrees = 0; degrees < 360; degrees += 5) {
                QVERIFY2(drawTurned(degrees, true) == drawTurned(degrees, false),
                         qPrintable(QStringLiteral("%1°").arg(degrees)));
                QVERIFY2(kept.bytes() <= kept.maxBytes(), qPrintable(bytesText(kept)));
            }
        }
        // One turn has 360 / 5 = 72 angles. A count of 72 would mean that each had kept its
        // picture, and a count of 0 that no picture was held at all.
        QVERIFY2(kept.count() > 0 && kept.count() < 72, qPrintable(bytesText(kept)));
    }

    void shenshaFontSize_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("size");
        // The rows agree with a 30° arc divided into one more gap than there are names, capped at
        // 17. For 12 names outside, 0.7845 × 440 × 0.5236 / 13 = 13.90; for 8 names inside, 0.6495
        // × 440 × 0.5236 / 9 = 16.63. For 8 names outside the same sum gives about 20.1, so the
        // cap applies, as it does for a single name.
        QTest::newRow("8 names outside") << 0.7845 << 8 << 17.0;
        QTest::newRow("12 names outside") << 0.7845 << 12 << 13.90;
        QTest::newRow("8 names inside") << 0.6495 << 8 << 16.63;
        QTest::newRow("1 name") << 0.6495 << 1 << 17.0;
    }

    void shenshaFontSize()
    {
        QFETCH(double, radius);
        QFETCH(int, count);
        QFETCH(double, size);
        PrimitiveBench bench;
        QVERIFY(std::abs(bench.canvas._calcShenshaFs(radius, count) - size) < 0.005);
    }

    void dashedCircleAndRightAlignedCells()
    {
        PrimitiveBench bench;
        bench.canvas.drawDashedCircle(0.582, Qt::gray, 0.5);
        // A circle of radius 0 must leave no shape behind, not even an empty one: the record below
        // holds just the first circle.
        bench.canvas.drawDashedCircle(0, Qt::gray, 0.5);
        bench.canvas._cellR(QStringLiteral("经度：116°24'E"), 800, 20, 100, Qt::black, 16);
        // The device is read directly here and not through texts(), so the painter has to be ended
        // by hand first.
        bench.painter.end();
        const auto &record = bench.device.record();
        QCOMPARE(record.shapes.size(), size_t(1));
        int dashes = 0;
        const QPainterPath &path = record.shapes[0].path;
        // Each dash begins with its own move, so counting the moves counts the dashes. The
        // circumference is 2π × 0.582 × 440, about 1609, and 202 dashes on it put their starts
        // about 8 units apart.
        for (int i = 0; i < path.elementCount(); ++i)
            dashes += path.elementAt(i).isMoveTo();
        QCOMPARE(dashes, 202);
        // Wider than its cell: it starts left of the cell and ends at its right edge.
        const auto cell = bench.device.joinedText(QStringLiteral("经度：116°24'E"));
        QVERIFY(cell);
        QVERIFY(cell->baseline.x() < 800);
        // The cell begins at 800 and is 20 wide, so its right edge is at 820. A text that is too
        // wide keeps to this edge and overflows on the left; it is neither clipped nor shrunk to
        // fit.
        QVERIFY(std::abs(cell->baseline.x() + cell->width - 820) < pixelTolerance);
    }

    // ---- painter-level rules ----

    void buildSS_data()
    {
        QTest::addColumn<QString>("shensha");
        QTest::addColumn<bool>("noneEnabled");
        QTest::addColumn<QString>("expected"); // branch:names; …
        QTest::newRow("stage to branch") << R"({"changsheng":{"长生":"寅"}})" << false
                                         << "寅:长生";
        QTest::newRow("branch to stage") << R"({"changsheng":{"寅":"长生"}})" << false
                                         << "寅:长生";
        // Covers three rules at once. The stage 长生 leads the list of 寅 although its group comes
        // second in the JSON; the groups g1 and g2 follow in their order; and 驿马 is dropped,
        // because 甲 is not one of the twelve branches.
        QTest::newRow("stages first, then groups in order")
            << R"({"g1":{"天乙":"寅","驿马":"甲","华盖":"卯"},"changsheng":{"长生":"寅"},"g2":{"文昌":"寅"}})"
            << false << "卯:华盖;寅:长生,天乙,文昌";
        QTest::newRow("an empty enabled set keeps only the stages")
            << R"({"changsheng":{"长生":"寅"},"g1":{"天乙":"寅"}})" << true << "寅:长生";
        QTest::newRow("not a map") << R"(["天乙"])" << false << "";
    }

    void buildSS()
    {
        QFETCH(QString, shensha);
        QFETCH(bool, noneEnabled);
        QFETCH(QString, expected);
        // A null set and an empty set mean different things: null filters nothing, while an empty
        // set shuts out the names of the ordinary groups. The stages are not subject to the
        // filter.
        const NameSet enabled = noneEnabled ? std::make_shared<const QSet<QString>>() : nullptr;
        const auto byBranch = StarChartPainter::buildSS(JsonText::decode(shensha), enabled);
        QStringList cells;
        for (auto it = byBranch.cbegin(); it != byBranch.cend(); ++it)
            cells.append(it.key() + QLatin1Char(':') + it.value().join(QLatin1Char(',')));
        // The cells are sorted so that the result does not hang on the map's iteration order. The
        // sort goes by character code, which is why 卯 stands before 寅 in the expected text.
        cells.sort();
        QCOMPARE(cells.join(QLatin1Char(';')), expected);
    }

    void planetLabelColour_data()
    {
        QTest::addColumn<QString>("planet");
        QTest::addColumn<QString>("motion");
        QTest::addColumn<QColor>("colour");
        // The colour is looked up in steps: first the motion, then the planet, with 炁 and 计
        // borrowing from 木 and 土, and last the theme's muted text colour. Only 日, 木 and the motion
        // 逆 are given colours in the test, so 速 falls through to the planet and 计 to the theme.
        QTest::newRow("motion colour wins") << "日" << "逆" << QColor(Qt::red);
        QTest::newRow("planet colour without motion colour") << "日" << "速" << QColor(Qt::blue);
        QTest::newRow("炁 takes 木's colour") << "炁" << "" << QColor(Qt::green);
        QTest::newRow("计 takes 土's colour, none set") << "计" << "" << lightPainterTheme.textMuted;
        QTest::newRow("木 itself") << "木" << "留" << QColor(Qt::green);
    }

    void planetLabelColour()
    {
        QFETCH(QString, planet);
        QFETCH(QString, motion);
        QFETCH(QColor, colour);
        StarChartPainterInputs in;
        in.starColors = std::make_shared<const QHash<QString, QColor>>(QHash<QString, QColor>{
            {QStringLiteral("日"), Qt::blue}, {QStringLiteral("木"), Qt::green}});
        in.motionColors = std::make_shared<const QHash<QString, QColor>>(
            QHash<QString, QColor>{{QStringLiteral("逆"), Qt::red}});
        QCOMPARE(StarChartPainter(in)._scColor(planet, motion), colour);
        QCOMPARE(StarChartPainter::_sh(QStringLiteral("紫炁")), QStringLiteral("炁"));
        QCOMPARE(StarChartPainter::_stripMingAn(QStringLiteral("太阳（明）（暗）")),
                 QStringLiteral("太阳"));
    }

    // Every input but the true-solar-time flag paints again when it changes.
    void repaintRule_data()
    {
        using Edit = std::function<void(StarChartPainterInputs &)>;
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("repaint");
        // Each call makes a new object, equal in content to the chart already set. The rows using
        // it expect a repaint all the same, so charts are told apart by identity and not by
        // comparing their contents.
        const auto json = [] { return shared(smallChart()); };
        const auto names = [] { return std::make_shared<const QSet<QString>>(); };
        const auto colours = [] { return std::make_shared<const QHash<QString, QColor>>(); };
        QTest::newRow("nothing") << Edit([](auto &) {}) << false;
        QTest::newRow("useTrueSolarTime") << Edit([](auto &in) { in.useTrueSolarTime = true; })
                                          << false;
        QTest::newRow("equal but new chart") << Edit([=](auto &in) { in.chart = json(); }) << true;
        QTest::newRow("natalChart") << Edit([=](auto &in) { in.natalChart = json(); }) << true;
        QTest::newRow("liunianChart") << Edit([=](auto &in) { in.liunianChart = json(); }) << true;
        QTest::newRow("liunianBasic") << Edit([=](auto &in) { in.liunianBasic = json(); }) << true;
        QTest::newRow("theme") << Edit([](auto &in) { in.painterTheme = &darkPainterTheme; }) << true;
        QTest::newRow("starColors") << Edit([=](auto &in) { in.starColors = colours(); }) << true;
        QTest::newRow("motionColors") << Edit([=](auto &in) { in.motionColors = colours(); }) << true;
        QTest::newRow("enabledNatal") << Edit([=](auto &in) { in.enabledNatalShensha = names(); })
                                      << true;
        QTest::newRow("enabledLiunian")
            << Edit([=](auto &in) { in.enabledLiunianShensha = names(); }) << true;
        QTest::newRow("highlightedPalaces") << Edit([](auto &in) {
            in.highlightedPalaces = std::make_shared<const QSet<int>>(QSet<int>{1});
        }) << true;
        QTest::newRow("highlightedNatal")
            << Edit([=](auto &in) { in.highlightedNatalShensha = names(); }) << true;
        QTest::newRow("highlightedLiunian")
            << Edit([=](auto &in) { in.highlightedLiunianShensha = names(); }) << true;
        QTest::newRow("categoryColours")
            << Edit([=](auto &in) { in.shenshaCategoryColors = colours(); }) << true;
        QTest::newRow("categoryAssignment") << Edit([](auto &in) {
            in.shenshaCategoryAssignment = std::make_shared<const QHash<QString, QString>>();
        }) << true;
        QTest::newRow("mode") << Edit([](auto &in) { in.mode = QStringLiteral("liunian"); }) << true;
        QTest::newRow("orientation")
            << Edit([](auto &in) { in.chartOrientation = QStringLiteral("zinan"); }) << true;
        QTest::newRow("huayaoBadge") << Edit([](auto &in) { in.huayaoBadge = QStringLiteral("x"); })
                                     << true;
        QTest::newRow("degreeBadge") << Edit([](auto &in) { in.degreeBadge = QStringLiteral("x"); })
                                     << true;
        QTest::newRow("angleDistanceLines")
            << Edit([](auto &in) { in.angleDistanceLines = QStringLiteral("enable"); }) << true;
        QTest::newRow("pointerAngle") << Edit([](auto &in) { in.pointerAngle = 0.5; }) << true;
        // Zero is a real anchor here and has to differ from the value the field has when nothing
        // was set.
        QTest::newRow("derivedAnchor") << Edit([](auto &in) { in.derivedAnchor = 0; }) << true;
        QTest::newRow("nodeArrangement")
            << Edit([](auto &in) { in.nodeArrangement = QStringLiteral("south_north"); }) << true;
        QTest::newRow("repaintCounter") << Edit([](auto &in) { in.repaintCounter = 1; }) << true;
    }

    void repaintRule()
    {
        QFETCH(std::function<void(StarChartPainterInputs &)>, edit);
        QFETCH(bool, repaint);
        StarChartPainterInputs in = natalInputs(shared(smallChart()));
        // Built before the edit, so it must hold its own copy of the inputs; if it only referred
        // to `in`, both painters would see the edited values and no row could ask for a repaint.
        const StarChartPainter old(in);
        edit(in);
        QCOMPARE(StarChartPainter(in).shouldRepaint(old), repaint);
    }

    void nothingIsDrawnWithoutACanvasOrAMingPalace()
    {
        StarChartPainterInputs in = natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json")));
        // The recording itself is not needed: this paint fills the list of last drawn planets,
        // which the next step expects to find untouched.
        record(in);
        const QList<PlanetDrawInfo> drawn = StarChartPainter::lastDrawnPlanets();
        QCOMPARE(drawn.size(), 11);

        RecordingPaintDevice device;
        {
            QPainter canvas(&device);
            // A canvas of zero width ends the paint before anything is changed, so the planets of
            // the previous paint stay listed.
            StarChartPainter(in).paint(canvas, QSizeF(0, 900));
        }
        QVERIFY(device.record().texts.empty());
        QCOMPARE(StarChartPainter::lastDrawnPlanets(), drawn);

        Json noBranch = ChartFixtures::load(QStringLiteral("chart_natal.json"));
        // 命 is not a branch, so the ming palace cannot be placed. Unlike the zero-width case this
        // is a chart that was shown as nothing, and the planet list must be emptied with it, or it
        // would go on naming planets from the chart before.
        noBranch["liming"]["ming_gong"] = "命";
        const auto nothing = record(natalInputs(shared(noBranch)));
        QVERIFY(nothing->record().texts.empty());
        QVERIFY(nothing->record().lines.empty());
        QVERIFY(StarChartPainter::lastDrawnPlanets().isEmpty());
    }

    void angleLinesOnlyWhenEnabled()
    {
        const auto angleLines = [](const RecordingPaintDevice &device) {
            // The lines are returned as copies because the callers pass a recording made on the
            // spot, which may be gone once the call has been evaluated, before the loop over the
            // result begins.
            std::vector<RecordingPaintEngine::Line> found;
            for (const auto &line : device.record().lines) {
                if (line.colour == lightPainterTheme.angleLine)
                    found.push_back(line);
            }
            return found;
        };
        StarChartPainterInputs in = natalInputs(shared(smallChart()));
        in.pointerAngle = StarChart::radians(10);
        // A pointer angle alone draws no lines: the separate switch set below is needed as well.
        QVERIFY(angleLines(*record(in)).empty());

        in.angleDistanceLines = QStringLiteral("enable");
        int strong = 0;
        int light = 0;
        for (const auto &line : angleLines(*record(in))) {
            const double inner = radiusOf(line.line.p1()) / 440;

            const double outer = radiusOf(line.line.p2()) / 440;
            const double angle = angleOf(line.line.p2());
            // The lines stand at 10°, 40°, 70° and so on, so the distance from the pointer is a
            // multiple of 30. Adding 360 keeps the dividend positive, as fmod takes its sign.
            // Rounding may leave a remainder just under 30 in place of 0, hence the test at both
            // ends.
            const double step = std::fmod(angle - 10 + 360, 30);
            QVERIFY(step < 1e-6 || step > 30 - 1e-6);
            if (line.width == 0.7) {
                ++strong;
                // Strong lines stand a quarter turn apart. The small shift carries a remainder
                // that rounding left just below 90 over to about 0: for 100°, 100 - 10 + 360 =
                // 450, which is 5 × 90.
                QVERIFY(std::fmod(angle - 10 + 360 + 1e-6, 90) < 2e-6);
                QVERIFY((std::abs(inner - 0.293) < 1e-9 && std::abs(outer - 0.582) < 1e-9)
                        || (std::abs(inner - 0.852) < 1e-9 && std::abs(outer - 0.98) < 1e-9));
            } else {
                QCOMPARE(line.width, 0.3);
                ++light;
                QVERIFY(std::abs(inner - 0.293) < 1e-9 && std::abs(outer - 0.582) < 1e-9);
            }
        }
        // Four strong angles with an inner and an outer piece each give 8. The other 12 - 4 = 8
        // angles have the inner piece only.
        QCOMPARE(strong, 8);
        QCOMPARE(light, 8);
    }

    // ---- layer images ----

    // A pointer move replays all three layers and draws only the angle lines; a highlight
    // redraws the dynamic layer alone; another chart with the same palace ring keeps the frame.
    void layersAreDrawnAgainOnlyWhenTheirInputsChange()
    {
        const ChartMap chart = ChartFixtures::shared(QStringLiteral("chart_natal.json"));
        StarChartPainterInputs in = natalInputs(chart);
        in.angleDistanceLines = QStringLiteral("enable");
        expectCounts(paintCounting(in), 1, 1, 1);
        const QList<PlanetDrawInfo> planets = StarChartPainter::lastDrawnPlanets();

        in.pointerAngle = 0.4;
        expectCounts(paintCounting(in), 0, 0, 0);
        // No layer was drawn in this paint, yet the planets are still reported: a replayed layer
        // has to bring its list along with its picture.
        QCOMPARE(StarChartPainter::lastDrawnPlanets(), planets);
        in.pointerAngle = 0.5;
        in.useTrueSolarTime = true;
        expectCounts(paintCounting(in), 0, 0, 0);

        in.highlightedPalaces = std::make_shared<const QSet<int>>(QSet<int>{2, 6, 10, 8});
        expectCounts(paintCounting(in), 0, 0, 1);
        // The highlight goes from unset to an empty set, and that alone counts as a change to the
        // dynamic layer.
        in.highlightedNatalShensha = std::make_shared<const QSet<QString>>();
        expectCounts(paintCounting(in), 0, 0, 1);

        // The same fixture as a new map: the base and dynamic layers go by the map's identity and
        // are redrawn, while the frame goes by what it shows and is kept.
        in.chart = ChartFixtures::shared(QStringLiteral("chart_natal.json"));
        expectCounts(paintCounting(in), 0, 1, 1);

        // Another view of the same inputs: new images at the new resolution.
        expectCounts(paintCounting(in, QTransform::fromScale(0.5, 0.5)), 1, 1, 1);
        expectCounts(paintCounting(in, QTransform::fromScale(0.5, 0.5)), 0, 0, 0);

        StarChartPainter::invalidateStaticCache();
        expectCounts(paintCounting(in), 1, 1, 1);
    }

    // Another person's chart with the ecliptic and the branches where the last one had them
    // (another ming palace, same lodge table and anchor) draws over the kept frame and the kept
    // turned texts, and looks exactly as it does when drawn alone.
    void theNextChartSharesTheFrameAndLooksAsAlone_data()
    {
        QTest::addColumn<qreal>("pixelRatio");
        QTest::addColumn<QString>("mode");
        QTest::newRow("natal") << qreal(1) << QStringLiteral("natal");
        QTest::newRow("natal at pixel ratio 2") << qreal(2) << QStringLiteral("natal");
        QTest::newRow("flow year at pixel ratio 2") << qreal(2) << QStringLiteral("liunian");
    }
    void theNextChartSharesTheFrameAndLooksAsAlone()
    {
        QFETCH(qreal, pixelRatio);
        QFETCH(QString, mode);
        const Json sample = ChartFixtures::load(QStringLiteral("chart_natal.json"));
        Json next = sample;
        // Only the ming palace is changed, which leaves alone what the frame is drawn from.
        next["liming"]["ming_gong"] = "未";
        const auto inputs = [&](const Json &chart) {
            StarChartPainterInputs in = natalInputs(shared(chart));
            in.mode = mode;
            return in;
        };
        const QColor ground = QColor::fromRgba(0xFFF5F0E8);

        StarChartPainter alone(inputs(next));
        const QImage expected = paintToImage(alone, ground, pixelRatio);
        // The reference picture was painted first, so its images must go; otherwise the paint
        // below could replay them and the comparison would prove nothing.
        StarChartPainter::invalidateStaticCache();
        StarChartPainter first(inputs(sample));
        paintToImage(first, ground, pixelRatio);
        const Counts before = StarChartPainter::layerCounts();
        StarChartPainter second(inputs(next));
        const QImage shown = paintToImage(second, ground, pixelRatio);
        const Counts drawn = countsSince(before);
        // Makes sure the picture compared next really was drawn over the frame kept from the first
        // chart.
        expectCounts(drawn, 0, 1, 1);
        QVERIFY(shown == expected);
    }

    // Every step of the viewer's zoom makes a new set of turned-text pictures: going in and out
    // again and again keeps them within their bytes (the oldest go), and every view shows what it
    // shows with nothing kept.
    void turnedTextsStayBoundedThroughZoomsAndDrawAsWithNothingKept()
    {
        const StarChartPainterInputs in = natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json")));
        const TurnedTextCache &kept = StarChartPainter::turnedTextCache();
        constexpr int side = 800;
        constexpr qreal pixelRatio = 2;
        const QPointF anchor(580, 260);
        QList<QTransform> views;
        QTransform view;
        // Each round gives 5 steps in, one pan and 5 steps out, so 22 views in all. Five steps of
        // 0.2 magnify by e, about 2.718. The pan happens while zoomed in, so after zooming out the
        // view is left about (-37, 23) / 2.718 = (-13.6, 8.5) away from where it began, and the
        // second round shows other positions than the first.
        for (int round = 0; round < 2; ++round) {
            for (int step = 0; step < 5; ++step)
                views << (view = zoomedAbout(view, anchor, std::exp(0.2)));
            views << (view *= QTransform::fromTranslate(-37, 23));
            for (int step = 0; step < 5; ++step)
                views << (view = zoomedAbout(view, anchor, std::exp(-0.2)));
        }
        // The views are told apart by the hashes of their pixels: each image is large.
        const auto pixelsOf = [](const QImage &image) {
            // An image of 1600 × 1600 pixels takes about 10 MB, so 22 of them would need some 225
            // MB. With 32 bits a pixel the rows have no padding, and the hash covers pixel data
            // alone.
            return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                            QCryptographicHash::Sha256);
        };
        QList<QByteArray> shown;
        bool dropped = false;
        for (const QTransform &each : views) {
            const qsizetype before = kept.count();
            shown << pixelsOf(paintView(in, each, side, pixelRatio));
            QVERIFY2(kept.bytes() <= kept.maxBytes(), qPrintable(bytesText(kept)));
            // The count can fall during a paint only if pictures were thrown out, so this records
            // that the bound was really reached.
            dropped = dropped || kept.count() < before;
        }
        QVERIFY2(dropped, "the views fit the bound: the test shows nothing");
        for (qsizetype k = 0; k < views.size(); ++k) {
            // Emptied before each view and not just once, so that none of them can draw on what
            // the view before it left behind. The test relies on this call clearing the turned
            // texts along with the layer images.
            StarChartPainter::invalidateStaticCache();
            QVERIFY2(pixelsOf(paintView(in, views[k], side, pixelRatio)) == shown[k],
                     qPrintable(QStringLiteral("view %1").arg(k)));
        }
    }

    // A pan moves the texts by whole device pixels: every turned text is laid from the picture
    // kept for it, and the chart looks as it does drawn from nothing.
    void aPanDrawsFromTheKeptTurnedTexts_data()
    {
        QTest::addColumn<qreal>("pixelRatio");
        QTest::addColumn<double>("zoom");
        QTest::newRow("unzoomed") << qreal(1) << 1.0;
        QTest::newRow("zoomed") << qreal(1) << 1.7;
        QTest::newRow("zoomed at pixel ratio 2") << qreal(2) << 2.4;
    }
    void aPanDrawsFromTheKeptTurnedTexts()
    {
        QFETCH(qreal, pixelRatio);
        QFETCH(double, zoom);
        const StarChartPainterInputs in = natalInputs(ChartFixtures::shared(QStringLiteral("chart_natal.json")));
        const TurnedTextCache &kept = StarChartPainter::turnedTextCache();
        const QTransform zoomed = zoomedAbout(QTransform(), QPointF(180, 240), zoom);
        paintView(in, zoomed, 500, pixelRatio);
        // The number of pictures after the first paint. An equal number after the pan means that
        // no picture was added for the new position.
        const qsizetype pictures = kept.count();
        QVERIFY(pictures > 0);
        // The shift is in logical pixels. At pixel ratio 2 it is (-106, 62) device pixels, still
        // whole, so the fraction at which each text lies within its pixel does not change and the
        // kept pictures fit.
        const QTransform panned = zoomed * QTransform::fromTranslate(-53, 31);
        const QImage shown = paintView(in, panned, 500, pixelRatio);
        QCOMPARE(kept.count(), pictures);
        StarChartPainter::invalidateStaticCache();
        QVERIFY(paintView(in, panned, 500, pixelRatio) == shown);
    }

    // The flow-year view of the very map drawn before it is laid out anew.
    void modeChangeOfTheSameMapRedrawsFrameAndBase()
    {
        const ChartMap chart = ChartFixtures::shared(QStringLiteral("chart_natal.json"));
        StarChartPainterInputs in = natalInputs(chart);
        expectCounts(paintCounting(in), 1, 1, 1);
        in.mode = QStringLiteral("liunian");
        expectCounts(paintCounting(in), 1, 1, 1);
    }

    void tickTablesFollowTheLodgeAnchor()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_natal.json"));
        chart["basic"]["xiu_method"] = "zhengan";
        chart["basic"]["sidereal_base_lon"] = 13.79;
        // The counts of this first paint are ignored: it only puts the tick table for this anchor
        // in place for the comparisons that follow.
        paintCounting(natalInputs(shared(chart)));
        Json same = chart;
        // The copy is a new map with the same anchor and builds no table, so the table is found by
        // its values and not by the chart it came from.
        QCOMPARE(paintCounting(natalInputs(shared(same))).tickTables, 0);
        chart["basic"]["sidereal_base_lon"] = 20.0;
        QCOMPARE(paintCounting(natalInputs(shared(chart))).tickTables, 1);
    }

    void lingfanBoundariesRedrawTheFrame()
    {
        Json chart = ChartFixtures::load(QStringLiteral("chart_lingfan.json"));
        paintCounting(natalInputs(shared(chart)));
        QCOMPARE(paintCounting(natalInputs(shared(chart))).staticFrame, 0);
        // Moving the head of one palace is enough to redraw the frame, whereas the equal chart in
        // a new map just before left it alone.
        chart["lingfan_gong"][0]["head"] = 31.0;
        QCOMPARE(paintCounting(natalInputs(shared(chart))).staticFrame, 1);
    }

    // A layer key holds the maps it names: a chart released after its paint cannot hand its
    // address to the next chart and have that one replay the old picture.
    void aReleasedChartNeverStandsForTheNextOne()
    {
        for (int round = 0; round < 20; ++round) {
            Json chart = ChartFixtures::load(QStringLiteral("chart_natal.json"));
            chart["bottom_right"]["location"] = JsonText::toStd(QStringLiteral("地%1").arg(round));
            // The shared map is a temporary, so the test gives up its own hold on it when this
            // statement ends. Its memory could then be given to the chart of the next round, and
            // repeating this 20 times makes such reuse likely unless the layer key keeps the map
            // alive. The location text differs in each round, so a replayed base would show the
            // wrong place.
            const Counts counts = paintCounting(natalInputs(shared(chart)));
            QCOMPARE(counts.base, 1);
        }
    }
};

// The class uses Q_OBJECT in a source file, so the output of moc is included below, after the
// class definition it needs to see.
QIONGSHU_TEST(StarChartPainterTest);
#include "star_chart_painter_test.moc"
