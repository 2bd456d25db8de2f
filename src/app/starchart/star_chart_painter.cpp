#include "starchart/star_chart_painter.h"

#include "chart/chart_reader.h"
#include "chart/chart_result.h"
#include "starchart/star_chart_base_layer.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_dynamic_layer.h"
#include "starchart/star_chart_lodges.h"
#include "starchart/star_chart_primitives.h"
#include "starchart/star_chart_text_cache.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace CR = ChartReader;

namespace {

// A laid-out text depends only on its own key and on the text scale, so the texts are kept across
// charts (most of them, the branches, lodges, planets and shensha names, recur in every chart).
// The bound keeps a long session of very different charts from growing the cache without end.
constexpr qsizetype maxKeptTexts = 4096;

// What the static frame draws depends on these alone. Equal palaces enter by where their lines
// fall and where 子 sits, the lodge ring by where longitude 0 falls: with the ecliptic and the
// branches fixed on the screen, charts of other ming palaces share the picture.
struct StaticKey
{
    QString mode;
    const PainterTheme *theme = nullptr;
    double R = 0;
    double textScale = 1;
    double palacePhase = 0; // degrees
    double ziAngle = 0;     // degrees
    QList<double> lingfanStarts; // empty unless the lingfan palaces are in use
    QList<double> lingfanCentres;
    QStringList lingfanBranches;
    QList<StarChartLodges::Row> lodges;
    double lodgePhase = 0; // degrees
    ColourMap starColors;

    bool operator==(const StaticKey &) const = default;
};

// Angles of two charts that mean the same place may differ in their last bits.
double keyAngle(double degrees)
{
    return std::round(StarChart::positiveMod(degrees, 360.0) * 1e9) / 1e9;
}

StaticKey staticKeyFor(const StarChartPaintContext &c)
{
    const ChartGeometry &g = c.g;
    StaticKey key;
    key.mode = c.in->mode;
    key.theme = c.theme;
    key.R = g.R;
    key.textScale = c.textScale;
    if (g.usesLingfanPalaces()) {
        key.lingfanStarts = g.lingfanStarts;
        key.lingfanCentres = g.lingfanCentres;
        key.lingfanBranches = g.lingfanBranches;
    } else {
        key.palacePhase = keyAngle(std::fmod(StarChart::positiveMod(g.rotation, 360.0), 30.0));
        key.ziAngle = keyAngle(StarChart::positiveMod(-g.mingIndex, 12) * 30.0 - 75.0 + g.rotation);
    }
    key.lodges = StarChartLodges::rows(*c.lodgeTable);
    key.lodgePhase = keyAngle(285.0 + g.anchorLon + g.mingCentreLon + g.rotation);
    key.starColors = c.in->starColors;
    return key;
}

struct BaseKey
{
    QString mode;
    QString orientation;
    QString xiuMethod;
    ChartMap chart;
    ChartMap natalChart;
    const PainterTheme *theme = nullptr;
    double R = 0;
    ColourMap starColors;
    ChartMap liunianBasic;
    ChartMap liunianChart;

    bool operator==(const BaseKey &) const = default;
};

// Everything the dynamic layer reads; the pointer's angle is not among it, so a pointer move
// replays the kept image and draws only the angle lines.
struct DynamicKey
{
    ChartMap chart;
    ChartMap natalChart;
    ChartMap liunianChart;
    QString mode;
    QString orientation;
    QString huayaoBadge;
    QString degreeBadge;
    const PainterTheme *theme = nullptr;
    ColourMap starColors;
    ColourMap motionColors;
    NameSet enabledNatalShensha;
    NameSet enabledLiunianShensha;
    SlotSet highlightedPalaces;
    NameSet highlightedNatalShensha;
    NameSet highlightedLiunianShensha;
    ColourMap shenshaCategoryColors;
    NameMap shenshaCategoryAssignment;
    std::optional<int> derivedAnchor;
    double R = 0;
    int currentYear = 0;

    bool operator==(const DynamicKey &) const = default;
};

// Where a layer image sits on the device: the painter's transform, the pixel ratio, the canvas
// size and the device pixels it covers.
struct ViewKey
{
    QTransform world;
    qreal pixelRatio = 1;
    QSizeF canvas;
    QRect pixels;

    bool operator==(const ViewKey &) const = default;
};

template<class Key>
struct LayerImage
{
    std::optional<Key> key;
    ViewKey view;
    QImage image;
    QList<PlanetDrawInfo> planets; // the dynamic layer's labels, restored when it is replayed
    quint64 generation = 0;        // raised whenever the image is drawn again

    bool holds(const Key &wanted, const ViewKey &where) const
    {
        return key && *key == wanted && view == where && !image.isNull();
    }
    void drop()
    {
        key.reset();
        image = QImage();
        planets.clear();
    }
};

// Caches shared by every painter of the process; the chart view and its painters live on the UI
// thread only.
struct SharedState
{
    StarChartTextCache _tpCache;
    std::optional<double> _tpCacheScale;
    TurnedTextCache turnedTexts;

    int _cachedMi = -1;
    std::optional<QString> _cachedOrientation;
    std::optional<bool> _cachedZhengan;
    std::optional<double> _cachedAnchorLon;
    std::array<double, 360> _cachedCos{};
    std::array<double, 360> _cachedSin{};
    bool ticksBuilt = false;

    // The frame alone; the frame with the base layer over it; and that with the dynamic layer
    // over it, which is what a paint blits. Each is drawn again when its own key or the image
    // under it changes, so a pointer move blits one image and a tap redraws only the top one.
    LayerImage<StaticKey> staticLayer;
    LayerImage<std::pair<quint64, BaseKey>> baseLayer;
    LayerImage<std::pair<quint64, DynamicKey>> dynamicLayer;

    QList<PlanetDrawInfo> lastDrawnPlanets;
    StarChartPainter::LayerCounts counts;
};

SharedState &shared()
{
    static SharedState state;
    return state;
}

void rebuildTickTablesIfNeeded(SharedState &sh, const ChartGeometry &g, const QString &orientation)
{
    if (sh.ticksBuilt && sh._cachedMi == g.mingIndex && sh._cachedOrientation == orientation
        && sh._cachedZhengan == g.isZhengan && sh._cachedAnchorLon == g.anchorLon) {
        return;
    }
    for (int i = 0; i < 360; ++i) {
        const double angle = g.la(i);
        sh._cachedCos[size_t(i)] = std::cos(angle);
        sh._cachedSin[size_t(i)] = std::sin(angle);
    }
    sh._cachedMi = g.mingIndex;
    sh._cachedOrientation = orientation;
    sh._cachedZhengan = g.isZhengan;
    sh._cachedAnchorLon = g.anchorLon;
    sh.ticksBuilt = true;
    ++sh.counts.tickTables;
}

void prepare(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
}

// The device pixels the canvas covers under the painter's transform; on a widget or an image only
// the part inside it, so a deep zoom keeps the images the size of the view.
ViewKey viewOf(QPainter &painter, QSizeF canvas)
{
    ViewKey view;
    QPaintDevice *device = painter.device();
    view.world = painter.worldTransform();
    view.pixelRatio = device->devicePixelRatioF();
    view.canvas = canvas;
    QRectF logical = view.world.mapRect(QRectF(QPointF(0, 0), canvas));
    // A widget's size is logical already; an image's is in its own pixels.
    const qreal deviceScale = device->devType() == QInternal::Widget ? 1 : view.pixelRatio;
    if (device->devType() == QInternal::Widget || device->devType() == QInternal::Image)
        logical &= QRectF(0, 0, device->width() / deviceScale, device->height() / deviceScale);
    const QRectF physical(logical.topLeft() * view.pixelRatio, logical.size() * view.pixelRatio);
    view.pixels = physical.toAlignedRect();
    return view;
}

// Draws a layer image anew: over a copy of `under` when given, else on a transparent ground.
template<class Key>
void renderLayer(LayerImage<Key> &layer, const Key &key, const ViewKey &view,
                 const std::function<void(QPainter &)> &draw, const QImage *under = nullptr)
{
    static quint64 generations = 0;
    layer.generation = ++generations;
    layer.key = key;
    layer.view = view;
    // The image of the same size is drawn over in place: a fresh one of the chart's size at
    // pixel ratio 2 costs more in page faults than all of its drawing.
    const QSize pixels = view.pixels.size().expandedTo(QSize(1, 1));
    if (layer.image.size() != pixels
        || layer.image.format() != QImage::Format_ARGB32_Premultiplied) {
        layer.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    layer.image.setDevicePixelRatio(view.pixelRatio);
    if (under && under->size() == pixels && under->format() == layer.image.format()
        && under->bytesPerLine() == layer.image.bytesPerLine()) {
        std::memcpy(layer.image.bits(), under->constBits(), size_t(under->sizeInBytes()));
    } else if (under) {
        layer.image = under->copy();
    } else {
        layer.image.fill(Qt::transparent);
    }
    QPainter rc(&layer.image);
    prepare(rc);
    rc.translate(-QPointF(view.pixels.topLeft()) / view.pixelRatio);
    rc.setWorldTransform(view.world, true);
    draw(rc);
}

void blit(QPainter &canvas, const QImage &image, const ViewKey &view)
{
    canvas.save();
    canvas.resetTransform();
    canvas.drawImage(QPointF(view.pixels.topLeft()) / view.pixelRatio, image);
    canvas.restore();
}

// Draws an image kept under `kept` where the canvas now lies under the painter's transform.
bool blitStretched(QPainter &canvas, const QImage &image, const ViewKey &kept)
{
    bool invertible = false;
    const QTransform back = kept.world.inverted(&invertible);
    if (!invertible)
        return false;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.setWorldTransform(
        QTransform::fromTranslate(kept.pixels.left() / kept.pixelRatio, kept.pixels.top() / kept.pixelRatio)
        * back * canvas.worldTransform());
    canvas.drawImage(QPointF(0, 0), image);
    canvas.restore();
    return true;
}

} // namespace

StarChartPainter::StarChartPainter(StarChartPainterInputs inputs)
    : m_inputs(std::move(inputs))
{
}

void StarChartPainter::invalidateStaticCache()
{
    SharedState &sh = shared();
    sh._tpCache.clear();
    sh._tpCacheScale.reset();
    sh.turnedTexts.clear();
    sh.staticLayer.drop();
    sh.baseLayer.drop();
    sh.dynamicLayer.drop();
}

const TurnedTextCache &StarChartPainter::turnedTextCache()
{
    return shared().turnedTexts;
}

const QList<PlanetDrawInfo> &StarChartPainter::lastDrawnPlanets()
{
    return shared().lastDrawnPlanets;
}

StarChartPainter::LayerCounts StarChartPainter::layerCounts()
{
    return shared().counts;
}

QString StarChartPainter::_sh(const QString &name)
{
    return PlanetNames::toShort(name);
}

QString StarChartPainter::_stripMingAn(const QString &text)
{
    QString stripped = text;
    stripped.remove(QStringLiteral("（明）"));
    stripped.remove(QStringLiteral("（暗）"));
    return stripped;
}

QColor StarChartPainter::_scColor(const QString &shortName, const QString &motionWord) const
{
    return scColorFor(m_inputs, shortName, motionWord);
}

QColor StarChartPainter::scColorFor(const StarChartPainterInputs &inputs,
                                    const QString &shortName, const QString &motionWord)
{
    if (!motionWord.isEmpty() && inputs.motionColors) {
        const auto found = inputs.motionColors->constFind(motionWord);
        if (found != inputs.motionColors->constEnd() && found->isValid())
            return *found;
    }
    if (inputs.starColors) {
        static const QHash<QString, QString> elementOf = {
            {QStringLiteral("炁"), QStringLiteral("木")},
            {QStringLiteral("计"), QStringLiteral("土")},
            {QStringLiteral("罗"), QStringLiteral("火")},
            {QStringLiteral("孛"), QStringLiteral("水")},
        };
        const auto found = inputs.starColors->constFind(elementOf.value(shortName, shortName));
        if (found != inputs.starColors->constEnd() && found->isValid())
            return *found;
    }
    return (inputs.painterTheme ? inputs.painterTheme : &lightPainterTheme)->textMuted;
}

QHash<QString, QStringList> StarChartPainter::buildSS(const Json &shensha,
                                                      const NameSet &enabledNames)
{
    QHash<QString, QStringList> byBranch;
    const Json &map = CR::asMap(shensha);
    if (map.empty())
        return byBranch;
    const auto isBranch = [](const QString &text) { return StarChart::branchIndex(text) >= 0; };

    const Json &stages = CR::member(map, "changsheng");
    if (stages.is_object()) {
        for (const auto &[key, value] : stages.items()) {
            const QString k = QString::fromStdString(key);
            const QString v = JsonText::textOf(value);
            if (isBranch(v))
                byBranch[v].append(k);
            else if (isBranch(k))
                byBranch[k].append(v);
        }
    }
    for (const auto &[groupKey, group] : map.items()) {
        if (groupKey == "changsheng" || !group.is_object())
            continue;
        for (const auto &[nameKey, value] : group.items()) {
            const QString branch = JsonText::textOf(value);
            const QString name = QString::fromStdString(nameKey);
            if (isBranch(branch) && (!enabledNames || enabledNames->contains(name)))
                byBranch[branch].append(name);
        }
    }
    return byBranch;
}

bool StarChartPainter::shouldRepaint(const StarChartPainter &old) const
{
    const StarChartPainterInputs &a = m_inputs;
    const StarChartPainterInputs &b = old.m_inputs;
    return a.chart != b.chart || a.natalChart != b.natalChart || a.liunianChart != b.liunianChart
        || a.painterTheme != b.painterTheme || a.starColors != b.starColors
        || a.motionColors != b.motionColors || a.enabledNatalShensha != b.enabledNatalShensha
        || a.enabledLiunianShensha != b.enabledLiunianShensha
        || a.highlightedPalaces != b.highlightedPalaces
        || a.highlightedNatalShensha != b.highlightedNatalShensha
        || a.highlightedLiunianShensha != b.highlightedLiunianShensha
        || a.shenshaCategoryColors != b.shenshaCategoryColors
        || a.shenshaCategoryAssignment != b.shenshaCategoryAssignment
        || a.liunianBasic != b.liunianBasic || a.mode != b.mode
        || a.chartOrientation != b.chartOrientation || a.huayaoBadge != b.huayaoBadge
        || a.degreeBadge != b.degreeBadge || a.angleDistanceLines != b.angleDistanceLines
        || a.pointerAngle != b.pointerAngle || a.derivedAnchor != b.derivedAnchor
        || a.nodeArrangement != b.nodeArrangement || a.repaintCounter != b.repaintCounter;
}

void StarChartPainter::paint(QPainter &canvas, QSizeF size, bool cacheLayers,
                             bool stretchKeptLayers)
{
    if (size.width() <= 0)
        return;
    SharedState &sh = shared();
    m_cx = size.width() / 2;
    m_cy = size.height() / 2;
    m_R = std::min(*m_cx, *m_cy) - 10;
    sh.lastDrawnPlanets.clear();

    std::optional<StarChartPaintContext> context = StarChartPaintContext::make(m_inputs, size);
    if (!context)
        return;
    StarChartPaintContext &c = *context;
    const StarChartPainterInputs &in = m_inputs;

    rebuildTickTablesIfNeeded(sh, c.g, in.chartOrientation);
    c.tickCos = sh._cachedCos.data();
    c.tickSin = sh._cachedSin.data();

    if (sh._tpCacheScale != c.textScale || sh._tpCache.size() > maxKeptTexts) {
        sh._tpCache.clear();
        sh.turnedTexts.clear();
        sh._tpCacheScale = c.textScale;
    }

    const auto drawStatic = [&](QPainter &rc) {
        StarChartCanvas layer(rc, c.g, sh._tpCache, c.textScale, &sh.turnedTexts);
        StarChartBaseLayer::drawStaticFrame(c, layer);
    };
    const auto drawBase = [&](QPainter &rc) {
        StarChartCanvas layer(rc, c.g, sh._tpCache, c.textScale, &sh.turnedTexts);
        StarChartBaseLayer::drawBase(c, layer);
    };
    const auto drawDynamic = [&](QPainter &rc) {
        StarChartCanvas layer(rc, c.g, sh._tpCache, c.textScale, &sh.turnedTexts);
        StarChartDynamicLayer::drawPalaceHighlights(c, layer);
        StarChartDynamicLayer::drawDynamic(c, layer, sh.lastDrawnPlanets);
    };

    canvas.save();
    prepare(canvas);
    const bool useImages = cacheLayers && canvas.paintEngine()
        && canvas.paintEngine()->type() == QPaintEngine::Raster;
    if (!useImages) {
        drawStatic(canvas);
        drawBase(canvas);
        drawDynamic(canvas);
    } else {
        const ViewKey view = viewOf(canvas, size);

        const StaticKey staticKey = staticKeyFor(c);
        const BaseKey baseKey{in.mode,
                              in.chartOrientation,
                              CR::text(CR::map(*in.chart, "basic"), "xiu_method"),
                              in.chart,
                              in.natalChart,
                              c.theme,
                              c.g.R,
                              in.starColors,
                              in.liunianBasic,
                              in.liunianChart};
        const DynamicKey dynamicKey{in.chart,
                                    in.natalChart,
                                    in.liunianChart,
                                    in.mode,
                                    in.chartOrientation,
                                    in.huayaoBadge,
                                    in.degreeBadge,
                                    c.theme,
                                    in.starColors,
                                    in.motionColors,
                                    in.enabledNatalShensha,
                                    in.enabledLiunianShensha,
                                    in.highlightedPalaces,
                                    in.highlightedNatalShensha,
                                    in.highlightedLiunianShensha,
                                    in.shenshaCategoryColors,
                                    in.shenshaCategoryAssignment,
                                    in.derivedAnchor,
                                    c.g.R,
                                    c.currentYear};

        // Each layer is drawn over the one below it under one view, so the top image holds for
        // these inputs when the whole chain of keys does.
        const LayerImage<std::pair<quint64, DynamicKey>> &top = sh.dynamicLayer;
        const bool keptForInputs = !top.image.isNull() && sh.staticLayer.key == staticKey
            && sh.baseLayer.key
            && *sh.baseLayer.key == std::pair{sh.staticLayer.generation, baseKey}
            && top.key && *top.key == std::pair{sh.baseLayer.generation, dynamicKey}
            && top.view.pixelRatio == view.pixelRatio && top.view.canvas == view.canvas;
        if (stretchKeptLayers && keptForInputs && top.view != view
            && blitStretched(canvas, top.image, top.view)) {
            sh.lastDrawnPlanets = top.planets;
        } else {
            if (!sh.staticLayer.holds(staticKey, view)) {
                renderLayer(sh.staticLayer, staticKey, view, drawStatic);
                ++sh.counts.staticFrame;
            }
            const std::pair<quint64, BaseKey> underKey{sh.staticLayer.generation, baseKey};
            if (!sh.baseLayer.holds(underKey, view)) {
                renderLayer(sh.baseLayer, underKey, view, drawBase, &sh.staticLayer.image);
                ++sh.counts.base;
            }
            const std::pair<quint64, DynamicKey> topKey{sh.baseLayer.generation, dynamicKey};
            if (!sh.dynamicLayer.holds(topKey, view)) {
                renderLayer(sh.dynamicLayer, topKey, view, drawDynamic, &sh.baseLayer.image);
                sh.dynamicLayer.planets = sh.lastDrawnPlanets;
                ++sh.counts.dynamic;
            } else {
                sh.lastDrawnPlanets = sh.dynamicLayer.planets;
            }
            blit(canvas, sh.dynamicLayer.image, view);
        }
    }

    StarChartCanvas screen(canvas, c.g, sh._tpCache, c.textScale);
    StarChartDynamicLayer::drawAngleLines(c, screen);
    canvas.restore();
}
