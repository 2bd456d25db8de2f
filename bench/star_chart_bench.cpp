// Paint times of the star chart at its own 900 × 900 size with the full samples: a cold paint of
// a chart the painter has not seen (every layer and laid-out text made anew) and a warm repaint
// after a pointer move (the kept layers replayed, the angle lines drawn), in natal and liunian
// mode. The widget rows go through a real chart view with its view transform, at pixel ratio 1
// and 2: a frame of a pan or a zoom of a chart zoomed 2× (goal ≤ 2 ms at ratio 1, ≤ 3 ms at 2),
// a cold paint (≤ 4 ms, ≤ 8 ms) and a warm repaint after a pointer move (≤ 1 ms at ratio 2).
// The samples are read from tests/fixtures, or from $QIONGSHU_FIXTURES_DIR.

#include "starchart/star_chart_painter.h"
#include "starchart/star_chart_widget.h"
#include "widget_bench_main.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

Json loadSample(const char *name)
{
    QString folder = qEnvironmentVariable("QIONGSHU_FIXTURES_DIR");
    if (folder.isEmpty()) {
        folder = QString::fromStdString(
            (std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "fixtures").string());
    }
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the sample %s", name);
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

// The flow-year answer laid over the natal chart as the chart state does it: every flow-year key
// replaces the natal one, except that the natal dongwei keeps its year lines and takes the
// flow year's current period and top stars.
Json mergeFlowYear(const Json &natal, const Json &flowYear)
{
    Json merged = natal;
    for (const auto &[key, value] : flowYear.items()) {
        if (key != "dongwei")
            merged[key] = value;
    }
    Json dongwei = natal.value("dongwei", Json::object());
    const Json &flow = flowYear.value("dongwei", Json::object());
    if (flow.contains("current") && !flow["current"].is_null())
        dongwei["current"] = flow["current"];
    for (const char *key : {"natal_dingxing", "liunian_dingxing"}) {
        if (flow.contains(key))
            dongwei[key] = flow[key];
    }
    merged["dongwei"] = dongwei;
    return merged;
}

struct Samples
{
    Json natal = loadSample("chart_natal.json");
    Json merged = mergeFlowYear(natal, loadSample("liunian_answer.json"));
};

const Samples &samples()
{
    static const Samples s;
    return s;
}

StarChartPainterInputs inputsFor(bool liunian, const ChartMap &natal, const ChartMap &merged)
{
    StarChartPainterInputs in;
    in.chart = liunian ? merged : natal;
    in.natalChart = liunian ? natal : nullptr;
    in.liunianChart = merged;
    in.liunianBasic = ChartMap(merged, &merged->at("liunian_basic"));
    in.mode = liunian ? QStringLiteral("liunian") : QStringLiteral("natal");
    in.huayaoBadge = QStringLiteral("guolao");
    in.degreeBadge = QStringLiteral("show");
    in.angleDistanceLines = QStringLiteral("enable");
    in.pointerAngle = 0.3;
    in.painterTheme = &lightPainterTheme;
    return in;
}

QImage canvasImage()
{
    QImage image(900, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void paintOnce(StarChartPainter &painter, QImage &image)
{
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(900, 900));
}

// The sample with its ming palace one branch further on: another person's palace ring.
Json withNextMingPalace(Json chart)
{
    chart["liming"]["ming_gong"] = "未";
    return chart;
}

// Each iteration paints a chart the caches have not seen: the sample and a copy with another
// ming palace take turns, so every layer, the palace frame included, is drawn anew.
void coldPaint(benchmark::State &state, bool liunian)
{
    const ChartMap natal[2] = {std::make_shared<const Json>(samples().natal),
                               std::make_shared<const Json>(withNextMingPalace(samples().natal))};
    const ChartMap merged[2] = {std::make_shared<const Json>(samples().merged),
                                std::make_shared<const Json>(withNextMingPalace(samples().merged))};
    QImage image = canvasImage();
    int turn = 0;
    for (auto _ : state) {
        StarChartPainter painter(inputsFor(liunian, natal[turn], merged[turn]));
        paintOnce(painter, image);
        turn ^= 1;
    }
}

// Each iteration is a rebuild after the pointer moved by one degree: a new painter whose only
// change is the pointer's angle.
void warmRepaint(benchmark::State &state, bool liunian)
{
    const ChartMap natal = std::make_shared<const Json>(samples().natal);
    const ChartMap merged = std::make_shared<const Json>(samples().merged);
    QImage image = canvasImage();
    StarChartPainterInputs in = inputsFor(liunian, natal, merged);
    {
        StarChartPainter first(in);
        paintOnce(first, image);
    }
    double angle = 0;
    for (auto _ : state) {
        angle += 0.0175;
        in.pointerAngle = angle;
        StarChartPainter painter(in);
        paintOnce(painter, image);
    }
}

// A chart view of 900 × 900 whose frames are painted, as a paint event paints them, onto an
// image of the view's size at `pixelRatio`.
struct ViewFixture
{
    explicit ViewFixture(qreal pixelRatio, const ChartMap &chart)
        : widget(inputsFor(chart))
        , frame(int(900 * pixelRatio), int(900 * pixelRatio), QImage::Format_ARGB32_Premultiplied)
    {
        widget.resize(900, 900);
        frame.setDevicePixelRatio(pixelRatio);
        frame.fill(Qt::transparent);
    }

    static StarChartWidget::Inputs inputsFor(const ChartMap &chart)
    {
        StarChartWidget::Inputs in;
        in.chart = chart;
        in.huayaoBadge = QStringLiteral("guolao");
        in.degreeBadge = QStringLiteral("show");
        in.angleDistanceLines = QStringLiteral("enable");
        return in;
    }

    // As a paint event paints: only inside the region the view asked to repaint, when given.
    void paint(const QRegion &region = QRegion())
    {
        QPainter canvas(&frame);
        if (!region.isEmpty())
            canvas.setClipRegion(region);
        widget.paintView(canvas);
    }

    StarChartWidget widget;
    QImage frame;
};

QTransform zoomAboutCentre(double factor)
{
    return QTransform::fromTranslate(-450, -450) * QTransform::fromScale(factor, factor)
        * QTransform::fromTranslate(450, 450);
}

// Each iteration is one frame of a gesture over a chart zoomed 2×: the view transform moves by a
// pixel (pan) or by 1 % of scale (zoom), and the view paints.
void gestureFrame(benchmark::State &state, bool zoom)
{
    const qreal pixelRatio = qreal(state.range(0));
    StarChartPainter::invalidateStaticCache();
    ViewFixture view(pixelRatio, std::make_shared<const Json>(samples().natal));
    view.widget.setViewTransform(zoomAboutCentre(2));
    view.paint();
    const auto before = StarChartPainter::layerCounts();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 20;
        const double offset = step < 10 ? step : 20 - step;
        view.widget.setViewTransform(zoom ? zoomAboutCentre(2 + offset * 0.02)
                                          : zoomAboutCentre(2) * QTransform::fromTranslate(offset, offset));
        view.paint();
    }
    const auto after = StarChartPainter::layerCounts();
    state.counters["layers_drawn_per_frame"] = benchmark::Counter(
        double(after.base - before.base) / double(state.iterations()));
}

// Each iteration shows a chart the caches have not seen in the view (unzoomed).
void viewColdPaint(benchmark::State &state)
{
    const qreal pixelRatio = qreal(state.range(0));
    const ChartMap natal[2] = {std::make_shared<const Json>(samples().natal),
                               std::make_shared<const Json>(withNextMingPalace(samples().natal))};
    ViewFixture view(pixelRatio, natal[0]);
    int turn = 0;
    for (auto _ : state) {
        turn ^= 1;
        view.widget.setInputs(ViewFixture::inputsFor(natal[turn]));
        view.paint();
    }
}

// Each iteration moves the pointer by two degrees round the chart and paints what the move asks
// to repaint: the area of the old and the new angle lines.
void viewWarmRepaint(benchmark::State &state)
{
    const qreal pixelRatio = qreal(state.range(0));
    ViewFixture view(pixelRatio, std::make_shared<const Json>(samples().natal));
    view.paint();
    double angle = 0;
    for (auto _ : state) {
        angle += 2 * M_PI / 180;
        const QPointF at(450 + 300 * std::cos(angle), 450 + 300 * std::sin(angle));
        const std::optional<double> shown = view.widget.pointerAngle();
        QMouseEvent move(QEvent::MouseMove, at, view.widget.mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view.widget, &move);
        view.paint(view.widget.angleLinesArea(shown)
                   | view.widget.angleLinesArea(view.widget.pointerAngle()));
    }
}

} // namespace

BENCHMARK_CAPTURE(gestureFrame, pan, false)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gestureFrame, zoom, true)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(viewColdPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(viewWarmRepaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(coldPaint, natal, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(coldPaint, liunian, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warmRepaint, natal, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(warmRepaint, liunian, true)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
