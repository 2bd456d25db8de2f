#pragma once

// Sample charts and painter set-ups shared by the star chart tests.

#include "starchart/recording_paint_device.h"
#include "chart/chart_fixtures.h"
#include "chart/chart_provider.h"
#include "backend/api_service.h"
#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "starchart/star_chart_geometry.h"
#include "starchart/star_chart_painter.h"

#include <QImage>
#include <QPainter>

namespace ChartTestSupport {

// Text positions reach the paint engine in 1/64 pixel steps.
inline constexpr double pixelTolerance = 0.05;

// The natal sample and the flow-year sample laid over it by the chart state itself.
struct FlowYearCharts
{
    ChartMap natal;
    ChartMap merged;
};

inline FlowYearCharts flowYearCharts()
{
    StandInBackend backend;
    backend.on("POST", QStringLiteral("/api/v1/chart/calculate"),
               StandInBackend::Reply::json(ChartFixtures::load(QStringLiteral("chart_natal.json"))));
    backend.on("POST", QStringLiteral("/api/v1/chart/liunian"),
               StandInBackend::Reply::json(ChartFixtures::load(QStringLiteral("liunian_answer.json"))));
    ApiService api(backend.baseUrl().toString());
    ChartProvider provider(api);
    TestAwait::await(provider.calculateChart(ChartFixtures::chartRequest()));
    TestAwait::await(provider.calculateLiunian(ChartFixtures::liunianRequest()));
    return {provider.lastChart(), provider.mergedChart()};
}

// The inputs the workspace hands over for a natal chart.
inline StarChartPainterInputs natalInputs(ChartMap chart,
                                          const PainterTheme &theme = lightPainterTheme)
{
    StarChartPainterInputs in;
    in.chart = std::move(chart);
    in.painterTheme = &theme;
    in.huayaoBadge = QStringLiteral("guolao");
    in.degreeBadge = QStringLiteral("show");
    return in;
}

// The inputs for the flow-year view of the merged chart.
inline StarChartPainterInputs liunianInputs(const FlowYearCharts &charts,
                                            const PainterTheme &theme = lightPainterTheme)
{
    StarChartPainterInputs in = natalInputs(charts.merged, theme);
    in.natalChart = charts.natal;
    in.liunianChart = charts.merged;
    // The block shares the merged map's life, as the workspace hands it over.
    const auto basic = charts.merged->find("liunian_basic");
    if (basic != charts.merged->end() && basic->is_object())
        in.liunianBasic = ChartMap(charts.merged, &*basic);
    in.mode = QStringLiteral("liunian");
    return in;
}

// The chart painted at 900 × 900 (times `pixelRatio`) on a plain ground, through the layer images.
inline QImage paintToImage(StarChartPainter &painter, QColor ground = Qt::transparent,
                           qreal pixelRatio = 1, bool cacheLayers = true)
{
    const int side = int(StarChartPainter::canvasSide * pixelRatio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(ground);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(StarChartPainter::canvasSide, StarChartPainter::canvasSide),
                  cacheLayers);
    return image;
}

// The chart drawn straight onto a recording device.
inline std::unique_ptr<RecordingPaintDevice> record(const StarChartPainterInputs &inputs)
{
    auto device = std::make_unique<RecordingPaintDevice>();
    StarChartPainter painter(inputs);
    QPainter canvas(device.get());
    painter.paint(canvas, QSizeF(StarChartPainter::canvasSide, StarChartPainter::canvasSide));
    return device;
}

inline ChartMap shared(const Json &chart)
{
    return std::make_shared<const Json>(chart);
}

// A small natal chart: the ming palace and whatever the test adds.
inline Json smallChart(const char *mingGong = "子")
{
    return Json{{"basic", {{"solar_date", "1990-05-17"}, {"chart_type", "tropical"}}},
                {"liming", {{"ming_gong", mingGong}}}};
}

inline ChartGeometry geometryOf(const Json &chart, const QString &mode = QStringLiteral("natal"),
                                const Json *natal = nullptr)
{
    return *ChartGeometry::forChart(QSizeF(900, 900), chart, natal, mode, QStringLiteral("wuwei"));
}

// Distance from the canvas centre and screen angle (degrees in [0, 360)) of a point.
inline double radiusOf(QPointF p)
{
    return std::hypot(p.x() - 450, p.y() - 450);
}

inline double angleOf(QPointF p)
{
    const double a = std::atan2(p.y() - 450, p.x() - 450) * 180 / M_PI;
    return a < 0 ? a + 360 : a;
}

inline double angleDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

} // namespace ChartTestSupport
