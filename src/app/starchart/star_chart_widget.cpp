/*
 * Turns pointer, keyboard and focus events into marks on the chart and hands inputs and marks to a
 * fresh painter. A change to either takes effect through build(), which compares the new painter
 * with the last and asks Qt for a full repaint, a repaint of the angle lines alone, or none. Taps
 * are judged on release from the time and place of the press, while planet taps are reported by a
 * separate delayed tap-down. Both pointer and keyboard find planets in the list the painter left
 * from its last drawing. Delayed work runs on one clock, and generation numbers or a moving
 * deadline make outdated timers harmless.
 */
#include "starchart/star_chart_widget.h"

#include "chart/chart_reader.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "starchart/star_chart_dynamic_layer.h"
#include "starchart/star_chart_geometry.h"
#include "theme/app_theme.h"
#include "ui/focus_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDebug>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>
#include <vector>

using namespace StarChart;
namespace CR = ChartReader;

namespace {

// A callback of the workspace must not take the event loop down with it.
template<class Call>
void reportSafely(const char *what, Call &&call)
{
    try {
        call();
    } catch (...) {
        // The exception must be fetched inside the handler: std::current_exception() is null once
        // the catch block has ended.
        qWarning().noquote() << "[StarChart]" << what << "failed:"
                             << Async::describeException(std::current_exception());
    }
}

// The start-up benchmark times the launch up to the first chart on screen from outside the
// process; it asks for this line through the environment.
void traceFirstChartDrawn()
{
    // The environment is read once, on the first call; setting the variable later has no effect.
    static const bool wanted = qEnvironmentVariableIsSet("QIONGSHU_TRACE_FIRST_CHART");
    static bool traced = false;
    if (!wanted || traced)
        return;
    traced = true;
    qInfo("[StarChart] first chart drawn");
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Screen readers hear the chart as one chart whose description is the target the keyboard
// cursor stands on; the cursor's moves are told as description changes, which the Linux bridge
// passes on for any role (a value change it drops without a value interface).
class StarChartAccessible : public QAccessibleWidget
{
public:
    explicit StarChartAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Chart)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The description is worked out on every query, so it follows the cursor without a stored
        // copy. The cast relies on the factory below, which builds this interface only for objects
        // matched by the widget's class name.
        if (t == QAccessible::Description)
            return static_cast<StarChartWidget *>(widget())->keyTargetText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *starChartAccessibleFactory(const QString &className, QObject *object)
{
    // Returning null for other classes lets Qt go on to its remaining factories.
    if (className == QLatin1String("StarChartWidget") && object && object->isWidgetType())
        return new StarChartAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The ring around a planet label, in canvas pixels: the label's glyph fits inside.
constexpr double planetRingRadius = 19;

// The focus ring and the keyboard cursor's ring take the focus-ring colour of the application
// theme whose chart colours the chart is drawn in, so that they stand out on the chart's own ground.
QColor keyRingColour(const PainterTheme *chartColours)
{
    // The set is recognised by address, as the painter does it: a copy of the light set, or a null
    // pointer, would give the dark ring.
    const QString key = chartColours == &lightPainterTheme ? QStringLiteral("light")
        : chartColours == &purePainterTheme                ? QStringLiteral("pure")
                                                           : QStringLiteral("dark");
    return AppTheme::themeFor(key).focusRing;
}

} // namespace

// The clock is held by reference and not owned, so one passed in must outlive the widget. Without
// one the system clock is used.
StarChartWidget::StarChartWidget(Inputs inputs, QWidget *parent, Clock *clock)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_clock(clock ? *clock : Clock::system())
{
    // The initialiser of a function-local static runs once per process, so further chart widgets
    // do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(starChartAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("星盘"));
    // From here on m_painter is set, which the paint functions rely on: they use it without a null
    // check.
    build();
    _scheduleRepaintsForFontLoading();
}

StarChartWidget::~StarChartWidget() = default;

const QHash<QString, QStringList> &StarChartWidget::relatedShenshaNames()
{
    static const QHash<QString, QStringList> table = [] {
        const char *rows[][2] = {
            {"岁驾", "驿马 禄勋"},
            {"岁殿", "驿马 禄勋"},
            {"剑锋", "羊刃 亡神 劫杀"},
            {"天空", "羊刃 的杀"},
            {"太阳", "羊刃 的杀"},
            {"勾神", "三刑 流年白虎 官符"},
            {"贯索", "天德 月德 官符 五鬼 飞符 飞廉 羊刃 劫杀 文昌"},
            {"官符", "羊刃 的杀 五鬼"},
            {"五鬼", "天德 月德"},
            {"岁破", "大耗 小耗 天耗 地耗 羊刃"},
            {"禄勋", "驿马 空亡 劫杀 破碎"},
            {"破碎", "羊刃 飞刃 血刃"},
            {"的杀", "羊刃 飞刃 血刃"},
            {"阑干", "天德 月德"},
            {"天厄", "天德 月德"},
            {"暴败", "天德 月德"},
            {"天雄", "羊刃"},
            {"白虎", "羊刃"},
            {"卷舌", "三刑 天德 月德 玉堂 玉贵"},
            {"蓦越", "羊刃 的杀"},
            {"红鸾", "羊刃 亡神 劫杀"},
            {"天喜", "羊刃 亡神 劫杀"},
            {"血刃", "羊刃 剑锋 飞廉"},
            {"驿马", "长生 临官 空亡 病 绝 孤辰 寡宿 禄勋"},
            {"天厨", "天空"},
            {"唐符", "国印 唐符"},
            {"国印", "国印 唐符"},
            {"天乙", "空亡"},
            {"玉堂", "空亡"},
            {"六害", "沐浴 羊刃"},
            {"华盖", "空亡 天德 月德 玉堂 玉贵 羊刃"},
            {"劫杀", "天德 月德 玉堂 玉贵"},
            {"地杀", "禄勋 玉堂 玉贵"},
            {"咸池", "驿马 羊刃"},
            {"亡神", "羊刃 天德 月德 玉堂 玉贵 蓦越"},
            {"将星", "天德 月德 玉堂 玉贵"},
            {"板鞍", "驿马 华盖"},
            {"羊刃", "空亡"},
            {"斗杓", "禄勋 玉堂 玉贵"},
        };
        QHash<QString, QStringList> map;
        // Each second column is a list parted by single spaces. The relation runs one way: 岁驾
        // brings in 驿马, but the row of 驿马 does not name 岁驾.
        for (const auto &row : rows) {
            map.insert(QString::fromUtf8(row[0]),
                       QString::fromUtf8(row[1]).split(QLatin1Char(' ')));
        }
        return map;
    }();
    return table;
}

QHash<QString, QStringList> StarChartWidget::_buildSS(const Json &shensha,
                                                      const NameSet &enabledNames)
{
    return StarChartPainter::buildSS(shensha, enabledNames);
}

void StarChartWidget::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    build();
}

void StarChartWidget::setViewTransform(const QTransform &transform)
{
    if (m_viewTransform == transform)
        return;
    m_viewTransform = transform;
    // The first transform of a view not yet shown is no gesture: nothing kept is its own.
    if (m_painted) {
        m_gestureRunning = true;
        const quint64 generation = ++m_gestureGeneration;
        m_clock.singleShot(std::chrono::milliseconds(gestureQuietMs), this, [this, generation] {
            if (generation == m_gestureGeneration)
                endGesture();
        });
    }
    update();
}

void StarChartWidget::endGesture()
{
    // Both the quiet timer and a left-button release come here. Raising the generation makes the
    // timers still pending miss, and the update then draws the chart with the gesture flag off.
    if (!m_gestureRunning)
        return;
    m_gestureRunning = false;
    ++m_gestureGeneration;
    update();
}

QTransform StarChartWidget::canvasToWidget() const
{
    // The shorter side sets the scale and the longer one gets equal margins. A widget of 1200 ×
    // 600 has side 600, scale 2/3 and a left margin of 300, so the canvas centre (450, 450) lands
    // on (600, 300).
    const double side = std::min(width(), height());
    const double scale = side / canvasSide;
    QTransform fit;
    // QTransform applies the operation added last to a point first: points are scaled, then moved,
    // so the margins stay in widget pixels. In the product below, the left factor likewise acts
    // first.
    fit.translate((width() - side) / 2, (height() - side) / 2);
    fit.scale(scale, scale);
    return fit * m_viewTransform;
}

QPointF StarChartWidget::toCanvas(QPointF widgetPoint) const
{
    bool invertible = false;
    const QTransform back = canvasToWidget().inverted(&invertible);
    // A transform that flattens the plane has no inverse; the point is then passed through
    // unchanged.
    return invertible ? back.map(widgetPoint) : widgetPoint;
}

// Every change to a mark or an input has to be followed by this call, as the painter works on its
// own copy of them. The two tap callbacks are not handed over, so replacing them alone causes no
// repaint.
void StarChartWidget::build()
{
    StarChartPainterInputs in;
    in.chart = m_inputs.chart;
    in.natalChart = m_inputs.natalChart;
    in.liunianBasic = m_inputs.liunianBasic;
    in.liunianChart = m_inputs.liunianChart;
    in.mode = m_inputs.mode;
    in.chartOrientation = m_inputs.chartOrientation;
    in.huayaoBadge = m_inputs.huayaoBadge;
    in.degreeBadge = m_inputs.degreeBadge;
    in.painterTheme = m_inputs.painterTheme;
    in.angleDistanceLines = m_inputs.angleDistanceLines;
    in.pointerAngle = _pointerAngle;
    in.starColors = m_inputs.starColors;
    in.motionColors = m_inputs.motionColors;
    in.enabledNatalShensha = m_inputs.enabledNatalShensha;
    in.enabledLiunianShensha = m_inputs.enabledLiunianShensha;
    in.highlightedPalaces = m_highlightedPalacesInput;
    in.highlightedNatalShensha = _highlightedNatalShensha;
    in.highlightedLiunianShensha = _highlightedLiunianShensha;
    in.shenshaCategoryColors = m_inputs.shenshaCategoryColors;
    in.shenshaCategoryAssignment = m_inputs.shenshaCategoryAssignment;
    in.derivedAnchor = _derivedAnchor;
    in.nodeArrangement = m_inputs.nodeArrangement;
    in.useTrueSolarTime = m_inputs.useTrueSolarTime;
    in.repaintCounter = _repaintCounter;
    in.clock = &m_clock;

    auto next = std::make_unique<StarChartPainter>(std::move(in));
    // The new painter takes over even when nothing needs drawing, so that the next comparison and
    // the next paint start from the current inputs.
    if (m_painter && !next->shouldRepaint(*m_painter)) {
        m_painter = std::move(next);
        return;
    }
    // When only the pointer moved, the rest of the chart stays as it is on the screen.
    std::optional<QRegion> linesMoved;
    // To learn whether the pointer alone moved, a trial painter gets the new inputs with the old
    // angle. If it has nothing to repaint, the difference lies in the angle, and the areas of the
    // old and new lines are enough. The old area is needed to wipe the lines that were there.
    if (m_painter) {
        StarChartPainterInputs samePointer = next->inputs();
        samePointer.pointerAngle = m_painter->inputs().pointerAngle;
        if (!StarChartPainter(std::move(samePointer)).shouldRepaint(*m_painter))
            linesMoved = angleLinesArea(m_painter->inputs().pointerAngle) | angleLinesArea(_pointerAngle);
    }
    m_painter = std::move(next);
    // An empty region schedules nothing, which is right when the lines are switched off; a missing
    // one means a full repaint.
    if (linesMoved)
        update(*linesMoved);
    else
        update();
}

QRegion StarChartWidget::angleLinesArea(std::optional<double> pointerAngle) const
{
    if (!pointerAngle || m_inputs.angleDistanceLines != QLatin1String("enable") || !hasBox())
        return {};
    const ChartGeometry canvas = ChartGeometry::forCanvas(QSizeF(canvasSide, canvasSide));
    const StarChartDynamicLayer::AngleLines lines = StarChartDynamicLayer::angleLines(canvas, *pointerAngle);
    const QTransform toWidget = canvasToWidget();
    const double reach = StarChartDynamicLayer::angleLineReach;

    // The lines mark the tiles of a coarse grid they pass through: short pieces of each slanted
    // line keep its area close to the line instead of the whole box it spans, and a region built
    // row by row from the tiles costs little, where one united from hundreds of pieces does not.
    constexpr int tile = 16;
    // Rounded up, so a partial tile at the edge counts: a width of 900 gives 57 columns, whose
    // last tile reaches to 912 and is cut back to the widget below.
    const int columns = (width() + tile - 1) / tile;
    const int rows = (height() + tile - 1) / tile;
    std::vector<bool> marked(size_t(columns) * size_t(rows), false);
    const auto mark = [&](const QLineF &line) {
        // The length is in canvas pixels: a line of 100 is cut into 7 pieces. At least one piece
        // keeps the divisions below off zero for a line without length.
        const int pieces = std::max(1, int(std::ceil(line.length() / tile)));
        for (int k = 0; k < pieces; ++k) {
            // A piece running left or upwards would give a rectangle of negative size, hence
            // normalized(). The reach is added in canvas pixels before mapping, so it grows with
            // the zoom as the drawn lines do.
            const QRectF piece = QRectF(line.pointAt(double(k) / pieces),
                                        line.pointAt(double(k + 1) / pieces))
                                     .normalized()
                                     .adjusted(-reach, -reach, reach, reach);
            // The extra pixel on each side makes room for rounding and smoothed edges. Clipping to
            // the widget keeps the tile indices below inside the vector, since a zoomed chart can
            // extend far past it.
            const QRect box = toWidget.mapRect(piece).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
            if (box.isEmpty())
                continue;
            // bottom() and right() of a QRect name the last pixel inside, so both loops include
            // their end.
            for (int row = box.top() / tile; row <= box.bottom() / tile; ++row) {
                for (int column = box.left() / tile; column <= box.right() / tile; ++column)
                    marked[size_t(row) * size_t(columns) + size_t(column)] = true;
            }
        }
    };
    for (const QLineF &line : lines.strong)
        mark(line);
    for (const QLineF &line : lines.light)
        mark(line);

    QList<QRect> bands;
    // Neighbouring tiles of a row are joined into one rectangle. setRects() takes its input as it
    // is and requires rectangles sorted by row and then column, without overlap or horizontal
    // contact, and of equal height within a row. This scan order yields just that.
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns;) {
            if (!marked[size_t(row) * size_t(columns) + size_t(column)]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns && marked[size_t(row) * size_t(columns) + size_t(column)])
                ++column;
            bands.append(QRect(first * tile, row * tile, (column - first) * tile, tile) & rect());
        }
    }
    QRegion area;
    area.setRects(bands.constData(), int(bands.size()));
    return area;
}

QImage StarChartWidget::renderToImage(qreal pixelRatio) const
{
    // At a ratio of 2 the image is 1800 pixels a side. With the device pixel ratio set on it, the
    // painter still works in canvas coordinates from 0 to 900.
    const int side = int(std::lround(canvasSide * pixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    m_painter->paint(canvas, QSizeF(canvasSide, canvasSide), false);
    return image;
}

void StarChartWidget::paintEvent(QPaintEvent *)
{
    if (!hasBox())
        return;
    QPainter canvas(this);
    paintView(canvas);
    // The key target alone is a small mark in a large chart; the ring tells that the keys go here.
    canvas.resetTransform();
    FocusRing::paint(canvas, *this, rect(), 8, keyRingColour(m_inputs.painterTheme));
    // A paint without a chart does not count as the first chart.
    if (m_inputs.chart)
        traceFirstChartDrawn();
}

void StarChartWidget::paintView(QPainter &canvas)
{
    // This replaces any transform already on the painter instead of adding to it.
    canvas.setWorldTransform(canvasToWidget());
    m_painter->paint(canvas, QSizeF(canvasSide, canvasSide), true, m_gestureRunning);
    // From now on a change of the view transform counts as a gesture.
    m_painted = true;
    if (hasFocus())
        paintKeyTarget(canvas);
}

// All positions come from the unzoomed canvas. A result also means that m_inputs.chart is set, and
// callers dereference the chart on the strength of that.
std::optional<ChartGeometry> StarChartWidget::geometry() const
{
    if (!m_inputs.chart)
        return std::nullopt;
    return ChartGeometry::forChart(QSizeF(canvasSide, canvasSide), *m_inputs.chart,
                                   m_inputs.natalChart.get(), m_inputs.mode,
                                   m_inputs.chartOrientation);
}

// The search goes through the labels as last drawn. With two equally near, the earlier in the list
// wins, and a distance of exactly planetHitRadius is a miss.
std::optional<PlanetDrawInfo> StarChartWidget::nearestPlanet(QPointF canvasPoint) const
{
    std::optional<PlanetDrawInfo> best;
    double bestDistance = 0;
    for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets()) {
        const double d = distance(canvasPoint, QPointF(info.x, info.y));
        if (!best || d < bestDistance) {
            best = info;
            bestDistance = d;
        }
    }
    if (best && bestDistance < planetHitRadius)
        return best;
    return std::nullopt;
}

void StarChartWidget::setHighlightedPalaces(QSet<int> slots_)
{
    _highlightedPalaces = std::move(slots_);
    // An empty set goes to the painter as null, and each change makes a new shared set because
    // sets are compared by identity. The caller still has to call build().
    m_highlightedPalacesInput = _highlightedPalaces.isEmpty()
        ? nullptr
        : std::make_shared<const QSet<int>>(_highlightedPalaces);
}

// ---- pointer events ----

void StarChartWidget::mousePressEvent(QMouseEvent *event)
{
    if (!hasBox())
        return;
    const QPointF local = toCanvas(event->position());
    // The press is noted for any button, for the rules on release; only the left button also
    // starts a pending tap.
    _onPointerDown(event->globalPosition());
    if (event->button() == Qt::LeftButton) {
        // The number ties the timer to this press. If the tap was already reported and a second
        // press came within the delay, the first timer must not report the second press early.
        const quint64 generation = ++m_tapGeneration;
        m_pendingTap = PendingTap{local, event->globalPosition(), generation};
        m_clock.singleShot(std::chrono::milliseconds(tapDownDelayMs), this, [this, generation] {
            if (m_pendingTap && m_pendingTap->generation == generation)
                fireTapDown();
        });
    }
}

void StarChartWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!hasBox())
        return;
    // The slop is measured on the screen, so neither zoom nor a chart moving under the pointer
    // changes it. Once dropped, the tap stays dropped even if the pointer returns.
    if (m_pendingTap && distance(event->globalPosition(), m_pendingTap->global) > tapSlop)
        m_pendingTap.reset();
    _onPointerMove(toCanvas(event->position()));
}

void StarChartWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A pan ends with the press that drove it.
    if (event->button() == Qt::LeftButton)
        endGesture();
    if (!hasBox())
        return;
    // The release rules run first, then a tap-down whose delay has not yet passed is reported. If
    // the timer was quicker, m_pendingTap is empty and the planet is not reported twice.
    _onPointerUp(event->globalPosition(), toCanvas(event->position()));
    if (event->button() == Qt::LeftButton && m_pendingTap)
        fireTapDown();
}

void StarChartWidget::leaveEvent(QEvent *)
{
    m_pendingTap.reset();
    _onPointerExit();
}

void StarChartWidget::fireTapDown()
{
    // Call this only with a pending tap. It is cleared before the report, so a callback that runs
    // an event loop cannot have it fired again.
    const QPointF local = m_pendingTap->local;
    m_pendingTap.reset();
    _onTapDown(local);
}

void StarChartWidget::_onPointerDown(QPointF global)
{
    _downPosition = global;
    _downTime = m_clock.monotonicMs();
}

void StarChartWidget::_onPointerMove(QPointF local)
{
    const ChartGeometry canvas = ChartGeometry::forCanvas(QSizeF(canvasSide, canvasSide));
    const double f = canvas.radiusFraction(local);
    // Outside the ring between centreRing and outerEdge the last angle stays and its hold time is
    // not renewed.
    if (f == 0 || f < centreRing || f > outerEdge)
        return;
    const double theta = canvas.angleAt(local);
    // The comparison is with the angle last drawn, not the last pointer position, so slow movement
    // adds up: two steps of 0.6° leave the lines alone at first and move them at 1.2°. Smaller
    // moves still renew the hold time.
    if (_pointerAngle && std::abs(*_pointerAngle - theta) < radians(1)) {
        _startAngleTimer();
        return;
    }
    _pointerAngle = theta;
    build();
    _startAngleTimer();
}

void StarChartWidget::_onPointerExit()
{
    // Leaving does not remove the lines at once; it gives them one more full hold time.
    _startAngleTimer();
}

void StarChartWidget::_startAngleTimer()
{
    // Pointer moves come by the hundred: each only pushes the deadline back, and the one
    // pending timer sleeps again until the deadline when it wakes early.
    _angleDeadline = m_clock.monotonicMs() + angleLinesHoldMs;
    if (!_angleTimer)
        _armAngleTimer(angleLinesHoldMs);
}

void StarChartWidget::_armAngleTimer(qint64 delayMs)
{
    _angleTimer = true;
    m_clock.singleShot(std::chrono::milliseconds(delayMs), this, [this] {
        // If the timer is armed at 0 and the pointer last moves at 3000 ms, the deadline is 8000.
        // The timer wakes at 5000, finds 3000 left and sleeps again, with _angleTimer still true
        // so that no second one starts.
        const qint64 remaining = _angleDeadline - m_clock.monotonicMs();
        if (remaining > 0) {
            _armAngleTimer(remaining);
            return;
        }
        _angleTimer = false;
        _pointerAngle.reset();
        build();
    });
}

void StarChartWidget::_scheduleRepaintsForFontLoading()
{
    // Six fixed repaints are queued at start. Each discards the cached static drawing and raises
    // the counter handed to the painter, so the new inputs differ from the last even if nothing
    // else has changed.
    for (const int ms : {100, 400, 900, 1800, 3000, 5000}) {
        m_clock.singleShot(std::chrono::milliseconds(ms), this, [this] {
            StarChartPainter::invalidateStaticCache();
            ++_repaintCounter;
            build();
        });
    }
}

void StarChartWidget::_onTapDown(QPointF local)
{
    if (const std::optional<PlanetDrawInfo> planet = nearestPlanet(local))
        _reportPlanetTap(planet->name, planet->isLiunianLayer);
}

void StarChartWidget::_reportPlanetTap(const QString &name, bool isLiunianLayer)
{
    if (m_inputs.onPlanetTap)
        reportSafely("onPlanetTap", [&] { m_inputs.onPlanetTap(name, isLiunianLayer); });
}

void StarChartWidget::_onPointerUp(QPointF global, QPointF local)
{
    _startAngleTimer();
    if (!_downPosition || !_downTime)
        return;
    const qint64 now = m_clock.monotonicMs();
    // A press of exactly 500 ms or a move of exactly 15 pixels still counts as a tap. A longer or
    // wider one also forgets the previous tap, so it cannot be the middle of a double tap.
    if (now - *_downTime > tapMaxMs || distance(global, *_downPosition) > tapMaxMove) {
        _lastTapTime.reset();
        _lastTapPosition.reset();
        return;
    }
    // The previous tap is copied out before this one overwrites it. Times are those of the
    // presses, so presses at 1000 and 1250 ms are 250 apart and make a double tap however long
    // each was held.
    const std::optional<qint64> p1 = _lastTapTime;
    const std::optional<QPointF> q1 = _lastTapPosition;
    _lastTapTime = _downTime;
    _lastTapPosition = _downPosition;

    const std::optional<ChartGeometry> g = geometry();
    const double f = ChartGeometry::forCanvas(QSizeF(canvasSide, canvasSide)).radiusFraction(local);
    if (f == 0)
        return;
    // A planet has been or will be reported by the tap-down, so the release stops here and leaves
    // the marks alone. The tap was stored above all the same.
    if (nearestPlanet(local))
        return;

    const bool inBand = f >= shenshaInner && f <= shenshaOuter;
    // The second tap returns before the highlight is cleared below, so what the first tap
    // highlighted stays lit while the meaning is shown.
    if (p1 && q1 && *_downTime - *p1 < doubleTapMaxMs
        && distance(*_downPosition, *q1) < doubleTapMaxDistance && inBand) {
        _onShenshaShowMeaning(local);
        return;
    }

    // Any other single tap clears the name highlight. The old name is kept in h0 because the end
    // of this function needs it to tell a repeated tap from a new one.
    const std::optional<QString> h0 = _highlightedShensha;
    if (h0) {
        _highlightedShensha.reset();
        _highlightedNatalShensha.reset();
        _highlightedLiunianShensha.reset();
        build();
    }

    const bool liunian = m_inputs.mode == QLatin1String("liunian");
    if (!inBand) {
        // The radii depend on the mode. A tap at 0.25 lies below 0.293 in the natal chart and
        // selects a palace; in flow-year mode it lies above 0.22 and sets the anchor instead.
        const double outer = liunian ? 0.293 : 0.401;
        if (f >= centreRing && f <= outer) {
            if (!g)
                return;
            const int s = g->slotAt(g->angleAt(local));
            const double inner = liunian ? 0.22 : 0.293;
            if (f < inner) {
                // An empty optional equals no slot, so the first tap selects, and a second on the
                // same palace clears.
                if (_selectedPalace == s) {
                    setHighlightedPalaces({});
                    _selectedPalace.reset();
                } else {
                    _selectedPalace = s;
                    // The tapped palace is marked with those 4, 8 and 6 slots on, counted round
                    // the twelve: slot 10 gives 10, 2, 6 and 4.
                    setHighlightedPalaces({s, (s + 4) % 12, (s + 8) % 12, (s + 6) % 12});
                }
            } else {
                if (_derivedAnchor == s)
                    _derivedAnchor.reset();
                else
                    _derivedAnchor = s;
            }
            build();
            return;
        }
        // A tap inside the centre or beyond the palace rings drops the anchor; the selected palace
        // and its highlights remain.
        if (_derivedAnchor) {
            _derivedAnchor.reset();
            build();
        }
        return;
    }

    if (!g)
        return;
    const double theta = g->angleAt(local);
    const int slot = g->slotAt(theta);
    const QString branch = g->gz(slot);
    // Only flow-year mode splits the band between layers, with flow-year names inside the divide
    // and natal names outside. In the other modes both rings hold natal names.
    const bool liunianRing = liunian && f < shenshaDivide;
    const Json &chart = *m_inputs.chart;
    const QStringList names = liunianRing
        ? _buildSS(CR::map(chart, "liunian_shensha"), m_inputs.enabledLiunianShensha).value(branch)
        : _buildSS(CR::map(chart, {"shensha", CR::Alt::shensha}), m_inputs.enabledNatalShensha)
              .value(branch);
    if (names.isEmpty())
        return;

    const qsizetype k = names.size();
    qsizetype count = k;
    qsizetype offset = 0;
    // From nine natal names on, the first eight stand in the outer ring and the rest in the inner.
    // With 11 names a tap inside the divide chooses among 3, starting at index 8; with eight or
    // fewer, both rings lead to the same row.
    if (!liunian && k >= 9) {
        if (f < shenshaDivide) {
            count = k - 8;
            offset = 8;
        } else {
            count = 8;
        }
    }
    const double centre = g->gc(slot);
    // The offset from the palace centre is brought into -180° to 180°, so a palace across the zero
    // angle works: theta 5° and centre 355° give 10°, not -350°.
    const double delta = positiveMod(theta - centre + pi, 2 * pi) - pi;
    // Names stand 30 / (count + 1) degrees apart around the centre. With three names the spacing
    // is 7.5°: an offset of 0 gives index 1 and +7.5° gives 2. At the palace edge, +15° gives 3,
    // which the clamp below brings back to 2.
    const double raw = double(count - 1) / 2 + delta * double(count + 1) / radians(30);
    const qsizetype index = std::clamp<qsizetype>(qsizetype(std::round(raw)), 0, count - 1);
    const QString name = names[index + offset];

    // On a repeated tap the highlight is already gone from the clearing above, so it stays off,
    // and the anchor goes with it.
    if (h0 && name == *h0) {
        _derivedAnchor.reset();
    } else {
        _highlightedShensha = name;
        QSet<QString> set{name};
        // A name without a row in the table yields an empty list and is highlighted alone.
        for (const QString &related : relatedShenshaNames().value(name))
            set.insert(related);
        auto shared = std::make_shared<const QSet<QString>>(std::move(set));
        // Only the layer that was tapped is highlighted; the same name in the other layer stays
        // plain.
        if (liunianRing) {
            _highlightedLiunianShensha = shared;
            _highlightedNatalShensha.reset();
        } else {
            _highlightedNatalShensha = shared;
            _highlightedLiunianShensha.reset();
        }
    }
    build();
}

void StarChartWidget::_onShenshaShowMeaning(QPointF local)
{
    const std::optional<ChartGeometry> g = geometry();
    if (!g)
        return;
    const double f = g->radiusFraction(local);
    if (f == 0 || f < shenshaInner || f > shenshaOuter)
        return;
    _showShenshaMeaning(g->slotAt(g->angleAt(local)));
}

void StarChartWidget::_showShenshaMeaning(int slot)
{
    if (!m_inputs.onShenshaTap)
        return;
    for (const PalaceShensha &palace : palacesWithShensha()) {
        // The callback gets the entry that palacesWithShensha() chose for the slot, whichever ring
        // was tapped. A palace without names reports nothing.
        if (palace.slot == slot) {
            reportSafely("onShenshaTap", [&] {
                m_inputs.onShenshaTap(slot, palace.branch, palace.names, palace.layer);
            });
            return;
        }
    }
}

QList<StarChartWidget::PalaceShensha> StarChartWidget::palacesWithShensha() const
{
    const std::optional<ChartGeometry> g = geometry();
    if (!g)
        return {};
    const Json &chart = *m_inputs.chart;
    const QHash<QString, QStringList> natal =
        _buildSS(CR::map(chart, {"shensha", CR::Alt::shensha}), m_inputs.enabledNatalShensha);
    const QHash<QString, QStringList> liunian = _buildSS(CR::map(chart, "liunian_shensha"),
                                                         m_inputs.enabledLiunianShensha);
    QList<PalaceShensha> palaces;
    for (int slot = 0; slot < 12; ++slot) {
        const QString branch = g->gz(slot);
        // The else gives each slot at most one entry: flow-year names appear only where the branch
        // has no natal names.
        if (const QStringList names = natal.value(branch); !names.isEmpty())
            palaces.append({slot, branch, names, QStringLiteral("natal")});
        else if (const QStringList names = liunian.value(branch); !names.isEmpty())
            palaces.append({slot, branch, names, QStringLiteral("liunian")});
    }
    return palaces;
}

// ---- the keyboard cursor ----

QList<StarChartWidget::KeyTarget> StarChartWidget::keyTargets() const
{
    QList<KeyTarget> targets;
    for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets())
        targets.append({info.name, info.isLiunianLayer, -1});
    // The empty planet name is what marks a palace target; the other functions of the cursor test
    // for it before they use the slot.
    for (const PalaceShensha &palace : palacesWithShensha())
        targets.append({QString(), false, palace.slot});
    return targets;
}

std::optional<StarChartWidget::KeyTarget> StarChartWidget::keyTarget() const
{
    const QList<KeyTarget> targets = keyTargets();
    if (targets.isEmpty())
        return std::nullopt;
    // The stored target is not erased while it is missing from the list, so the cursor returns to
    // it when it is drawn again.
    if (m_keyTarget && targets.contains(*m_keyTarget))
        return m_keyTarget;
    return targets.first();
}

QString StarChartWidget::keyTargetText() const
{
    const std::optional<KeyTarget> target = keyTarget();
    if (!target)
        return {};
    if (!target->planet.isEmpty()) {
        return QStringLiteral("%1 (%2)").arg(target->planet, target->isLiunianLayer
                                                                 ? QStringLiteral("流年")
                                                                 : QStringLiteral("本命"));
    }
    for (const PalaceShensha &palace : palacesWithShensha()) {
        if (palace.slot == target->slot) {
            const QString layer = palace.layer == QLatin1String("natal") ? QStringLiteral("本命")
                                                                         : QStringLiteral("流年");
            return QStringLiteral("%1 %2神煞：%3").arg(palace.branch, layer,
                                                        palace.names.join(QStringLiteral("、")));
        }
    }
    return {};
}

void StarChartWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        stepKeyTarget(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        stepKeyTarget(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        pressKeyTarget();
        return;
    default:
        // Other keys go to the base class, so that a parent can still handle them. The cursor keys
        // are consumed even when there is no target.
        QWidget::keyPressEvent(event);
    }
}

void StarChartWidget::focusInEvent(QFocusEvent *event)
{
    // Both the focus ring and the cursor are drawn only with focus, so gaining or losing it
    // repaints the whole widget.
    update();
    showKeyTarget();
    QWidget::focusInEvent(event);
}

void StarChartWidget::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void StarChartWidget::stepKeyTarget(int step)
{
    const QList<KeyTarget> targets = keyTargets();
    const std::optional<KeyTarget> current = keyTarget();
    if (!current)
        return;
    // The chart is round: stepping past either end comes back in at the other.
    const qsizetype count = targets.size();
    // keyTarget() picks from the same list, so indexOf() finds it and count is above zero. Adding
    // count keeps the sum from going negative: with 5 targets, stepping back from index 0 gives (0
    // - 1 + 5) % 5 = 4.
    m_keyTarget = targets[(targets.indexOf(*current) + step % count + count) % count];
    update();
    showKeyTarget();
    // The event is built only when an assistive client is listening; the client then asks for the
    // description again.
    if (QAccessible::isActive()) {
        QAccessibleEvent change(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&change);
    }
}

void StarChartWidget::showKeyTarget()
{
    const QPainterPath ring = keyTargetRing();
    // The area is sent after the fit and the viewer's transform, so it can lie outside the visible
    // part. Without a ring nothing is sent.
    if (!ring.isEmpty())
        Q_EMIT keyTargetMoved(canvasToWidget().mapRect(ring.boundingRect()));
}

void StarChartWidget::pressKeyTarget()
{
    const std::optional<KeyTarget> target = keyTarget();
    if (!target)
        return;
    if (target->planet.isEmpty())
        _showShenshaMeaning(target->slot);
    else
        _reportPlanetTap(target->planet, target->isLiunianLayer);
}

QPainterPath StarChartWidget::keyTargetRing() const
{
    const std::optional<KeyTarget> target = keyTarget();
    const std::optional<ChartGeometry> g = geometry();
    QPainterPath ring;
    if (!target || !g)
        return ring;
    if (!target->planet.isEmpty()) {
        for (const PlanetDrawInfo &info : StarChartPainter::lastDrawnPlanets()) {
            // The layer has to match too, as both rings can carry a label of the same name.
            if (info.name == target->planet && info.isLiunianLayer == target->isLiunianLayer) {
                ring.addEllipse(QPointF(info.x, info.y), planetRingRadius, planetRingRadius);
                break;
            }
        }
        return ring;
    }
    // The palace's cell of the shensha band, both rings of it.
    const ChartGeometry::Span span = g->palaceSpan(target->slot);
    constexpr int pieces = 24;
    // The outline follows the outer arc forwards and the inner arc backwards, so that it does not
    // cross itself. Each arc is drawn as 24 chords through 25 points; over a span of 30° each
    // chord covers 1.25°.
    for (int k = 0; k <= pieces; ++k) {
        const QPointF p = g->point(shenshaOuter, span.start + span.sweep * k / pieces);
        if (k == 0)
            ring.moveTo(p);
        else
            ring.lineTo(p);
    }
    for (int k = pieces; k >= 0; --k)
        ring.lineTo(g->point(shenshaInner, span.start + span.sweep * k / pieces));
    ring.closeSubpath();
    return ring;
}

void StarChartWidget::paintKeyTarget(QPainter &canvas) const
{
    const QPainterPath ring = keyTargetRing();
    if (ring.isEmpty())
        return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    QPen pen(keyRingColour(m_inputs.painterTheme), 3);
    // A cosmetic pen ignores the transform, so the ring stays 3 pixels wide at any zoom while its
    // shape scales with the chart.
    pen.setCosmetic(true);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(ring);
    canvas.restore();
}
