/*
 * Paints the sample charts in three colour sets and checks that each picture holds enough pixels
 * that differ from its ground. The data function builds rows of a sample name, a mode and a theme
 * index; the test turns a row into painter inputs, adds marks where the row asks for them, paints
 * to an image and counts the ink. Exact looks are not compared, so a wrong colour or a shifted
 * label can still pass. Saving pictures is a side step for the eye, driven by an environment
 * variable.
 */
#include "starchart/chart_test_support.h"
#include "support/test_suite.h"
#include "starchart/star_chart_widget.h"

#include <QDir>
#include <QTest>

using namespace ChartTestSupport;

namespace {

// Themes are told apart by address, not by content, so the argument has to be one of the shared
// theme objects. A copy of the dark theme would get the light ground, and nearly every pixel would
// then be judged against the wrong colour.
QColor groundOf(const PainterTheme &theme)
{
    if (&theme == &darkPainterTheme)
        return QColor::fromRgba(0xFF0F1117);
    if (&theme == &purePainterTheme)
        return Qt::white;
    return QColor::fromRgba(0xFFF5F0E8);
}

// Looks at every third pixel of every third row, about one in nine, which is enough for a
// threshold and much faster. The conversion to ARGB32 lets a scan line be read as QRgb and
// compared directly with the ground.
int inkedPixels(const QImage &image, QColor ground)
{
    int count = 0;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); y += 3) {
        const QRgb *line = reinterpret_cast<const QRgb *>(plain.constScanLine(y));
        for (int x = 0; x < plain.width(); x += 3)
            count += line[x] != ground.rgba();
    }
    return count;
}

} // namespace

// Every sample chart in every colour set, through the cached layers: the paint ends and puts
// ink on the canvas. With QIONGSHU_CHART_SHOTS set to a folder, the pictures are written there
// to be looked at.
class StarChartRenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void samplesRenderInEveryTheme_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("theme");
        const char *themes[] = {"light", "pure", "dark"};
        // The index t picks from three arrays that must keep the same order: the names here, the
        // theme pointers in the test and the file names for the pictures. Each theme gets six
        // plain samples and three special rows, 27 rows in all.
        for (int t = 0; t < 3; ++t) {
            for (const char *sample : {"chart_natal.json", "chart_lingfan.json",
                                       "chart_alternative_keys.json", "chart_mistyped.json",
                                       "chart_empty_blocks.json", "chart_missing_blocks.json"}) {
                QTest::addRow("%s %s", sample, themes[t])
                    << QString::fromUtf8(sample) << QStringLiteral("natal") << t;
            }
            QTest::addRow("liunian %s", themes[t])
                << QStringLiteral("liunian") << QStringLiteral("liunian") << t;
            QTest::addRow("liunian with marks %s", themes[t])
                << QStringLiteral("liunian_marks") << QStringLiteral("liunian") << t;
            QTest::addRow("natal with marks %s", themes[t])
                << QStringLiteral("chart_natal.json") << QStringLiteral("marks") << t;
        }
    }

    void samplesRenderInEveryTheme()
    {
        QFETCH(QString, sample);
        QFETCH(QString, mode);
        QFETCH(int, theme);
        const PainterTheme *themes[] = {&lightPainterTheme, &purePainterTheme, &darkPainterTheme};
        const PainterTheme &colours = *themes[theme];

        StarChartPainterInputs in;
        if (mode == QLatin1String("liunian")) {
            static const FlowYearCharts charts = flowYearCharts();
            in = liunianInputs(charts, colours);
        } else {
            in = natalInputs(ChartFixtures::shared(sample), colours);
        }
        // The two marked cases are found differently: the natal one by its mode, the flow-year one
        // by its sample name, because its mode must stay "liunian" to get flow-year inputs.
        if (mode == QLatin1String("marks") || sample == QLatin1String("liunian_marks")) {
            // What taps and a pointer leave on the chart, with user colours set.
            in.highlightedPalaces = std::make_shared<const QSet<int>>(QSet<int>{2, 6, 10, 8});
            in.derivedAnchor = 11;
            const auto highlighted = std::make_shared<const QSet<QString>>(
                QSet<QString>{QStringLiteral("将星"), QStringLiteral("天德"), QStringLiteral("桃花")});
            if (mode == QLatin1String("marks"))
                in.highlightedNatalShensha = highlighted;
            else
                in.highlightedLiunianShensha = highlighted;
            in.angleDistanceLines = QStringLiteral("enable");
            in.pointerAngle = StarChart::radians(200);
            in.starColors = std::make_shared<const QHash<QString, QColor>>(QHash<QString, QColor>{
                {QStringLiteral("日"), QColor::fromRgba(0xFFE0A000)},
                {QStringLiteral("水"), QColor::fromRgba(0xFF3070E0)},
                {QStringLiteral("木"), QColor::fromRgba(0xFF20A050)}});
            in.motionColors = std::make_shared<const QHash<QString, QColor>>(
                QHash<QString, QColor>{{QStringLiteral("逆"), QColor::fromRgba(0xFFD03030)}});
        }
        StarChartPainter painter(in);
        const QColor ground = groundOf(colours);
        const QImage image = paintToImage(painter, ground, 2);
        // The count is of sampled pixels, so passing needs more than 1000 hits on the coarse grid,
        // not 1000 pixels of the full image.
        QVERIFY(inkedPixels(image, ground) > 1000);

        const QString folder = qEnvironmentVariable("QIONGSHU_CHART_SHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const char *names[] = {"light", "pure", "dark"};
            // The marked natal row uses the same sample as the plain one and would overwrite its
            // picture, so it gets its own base name. In the dark theme the two become
            // chart_natal_dark.png and natal_marks_dark.png.
            QString base = mode == QLatin1String("marks") ? QStringLiteral("natal_marks") : sample;
            base.remove(QStringLiteral(".json"));
            QVERIFY(image.save(folder + QLatin1Char('/') + base + QLatin1Char('_')
                               + QLatin1String(names[theme]) + QStringLiteral(".png")));
        }
    }
};

QIONGSHU_TEST(StarChartRenderTest);
#include "star_chart_render_test.moc"
