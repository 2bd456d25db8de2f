#pragma once

// The chart view: hands the chart and display settings to a new painter on every rebuild, keeps the pointer and highlight marks, and reports planet taps and double taps in the shensha band, also to the keyboard.

#include "starchart/star_chart_painter.h"

#include <QPainterPath>
#include <QRegion>
#include <QSet>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ChartGeometry;

// The chart is drawn on its own 900 × 900 canvas, scaled uniformly to fit the widget and
// centred; a surrounding pan-and-zoom viewer adds its transform with setViewTransform. Pointer
// positions are mapped back onto the canvas, so every distance of the tap rules that is not
// measured on the screen is measured in canvas pixels.
// Tab reaches the chart (a click does not take the focus, so the mouse finds the chart as it
// always did); the arrow keys then step a cursor over the planet labels and the palaces that
// have shensha names, and Return, Enter or Space does what a tap (planet) or a double tap
// (palace) there does.
class StarChartWidget : public QWidget
{
    Q_OBJECT

public:
    // (palace slot, branch, the names of that ring cell, "natal" or "liunian")
    using ShenshaTap = std::function<void(int slot, const QString &branch, const QStringList &names,
                                          const QString &layer)>;
    // (one-character planet name, whether the label belongs to the flow-year ring)
    using PlanetTap = std::function<void(const QString &name, bool isLiunianLayer)>;

    // The view's inputs in the order the workspace hands them over. Maps, sets and colour tables
    // are compared by identity: hand over a new one for every change, and none for an empty one.
    struct Inputs
    {
        ChartMap chart;
        ChartMap natalChart;
        ChartMap liunianBasic;
        ChartMap liunianChart;
        QString mode = QStringLiteral("natal");
        QString chartOrientation = QStringLiteral("wuwei");
        QString huayaoBadge = QStringLiteral("none");
        QString degreeBadge = QStringLiteral("none");
        const PainterTheme *painterTheme = &lightPainterTheme;
        QString angleDistanceLines = QStringLiteral("disable");
        ColourMap starColors;
        ColourMap motionColors;
        QString nodeArrangement = QStringLiteral("north_south");
        bool useTrueSolarTime = false;
        ShenshaTap onShenshaTap;
        NameSet enabledNatalShensha;
        NameSet enabledLiunianShensha;
        ColourMap shenshaCategoryColors;
        NameMap shenshaCategoryAssignment;
        PlanetTap onPlanetTap;
    };

    // Tap rules, in milliseconds and pixels.
    static constexpr qint64 tapMaxMs = 500;
    static constexpr double tapMaxMove = 15;
    static constexpr qint64 doubleTapMaxMs = 300;
    static constexpr double doubleTapMaxDistance = 30;
    static constexpr double planetHitRadius = 30;
    static constexpr qint64 angleLinesHoldMs = 5000;
    // The tap detector reports a press that stays put this long, or that ends sooner, as a tap
    // down; a press that moves further than the slop first is a drag and reports nothing.
    static constexpr qint64 tapDownDelayMs = 100;
    static constexpr double tapSlop = 18;
    // A run of view-transform changes counts as one pan or zoom until it has been quiet this
    // long or the pointer lets go (the wheel has no end event).
    static constexpr qint64 gestureQuietMs = 250;

    // The timers (angle lines, font-loading repaints, tap down) run on `clock`.
    explicit StarChartWidget(Inputs inputs, QWidget *parent = nullptr,
                             Clock *clock = nullptr);
    ~StarChartWidget() override;

    // The workspace's rebuild: new inputs, the marks kept. Paints again only when the new
    // painter differs from the last in what it draws.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The pan and zoom of a surrounding viewer, applied in widget coordinates after the fit.
    // While the transform keeps changing the kept chart image is stretched onto it; the chart is
    // drawn sharp again once the gesture has ended.
    void setViewTransform(const QTransform &transform);
    bool gestureRunning() const { return m_gestureRunning; }
    QTransform viewTransform() const { return m_viewTransform; }
    // Canvas coordinates to widget coordinates: the fit, then the viewer's transform.
    QTransform canvasToWidget() const;

    // The chart as shown, at its own 900 × 900 size without pan and zoom, into an image of
    // 900·pixelRatio pixels a side (its device pixel ratio set), on a transparent ground.
    QImage renderToImage(qreal pixelRatio) const;

    // What a paint event draws, onto any painter whose device has the widget's logical size:
    // lets an image at another pixel ratio stand in for the screen.
    void paintView(QPainter &canvas);

    // The part of the widget that the angle-distance lines at `pointerAngle` cover, none when
    // they are not shown. A pointer move repaints only the area of the old and the new lines.
    QRegion angleLinesArea(std::optional<double> pointerAngle) const;

    QSize sizeHint() const override { return {900, 900}; }

    const StarChartPainter &painter() const { return *m_painter; }

    // The marks, as the painter receives them.
    std::optional<double> pointerAngle() const { return _pointerAngle; }
    const QSet<int> &highlightedPalaces() const { return _highlightedPalaces; }
    std::optional<int> selectedPalace() const { return _selectedPalace; }
    std::optional<int> derivedAnchor() const { return _derivedAnchor; }
    std::optional<QString> highlightedShensha() const { return _highlightedShensha; }
    const NameSet &highlightedNatalShensha() const { return _highlightedNatalShensha; }
    const NameSet &highlightedLiunianShensha() const { return _highlightedLiunianShensha; }
    int repaintCounter() const { return _repaintCounter; }

    // What a screen reader says for the target under the keyboard cursor, e.g. "火 (本命)".
    QString keyTargetText() const;

    // The names highlighted together with a tapped shensha name.
    static const QHash<QString, QStringList> &relatedShenshaNames();
    // The same grouping as the painter's.
    static QHash<QString, QStringList> _buildSS(const Json &shensha, const NameSet &enabledNames);

Q_SIGNALS:
    // The keyboard cursor stepped onto a target drawn in `area` (widget coordinates): a viewer
    // that pans the chart brings it into view.
    void keyTargetMoved(const QRectF &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void build();
    bool hasBox() const { return width() > 0 && height() > 0; }
    QPointF toCanvas(QPointF widgetPoint) const;
    std::optional<ChartGeometry> geometry() const;
    std::optional<PlanetDrawInfo> nearestPlanet(QPointF canvasPoint) const;
    void setHighlightedPalaces(QSet<int> slots_);

    // The names the meaning of a palace opens with: its natal names, else its flow-year names.
    struct PalaceShensha
    {
        int slot = 0;
        QString branch;
        QStringList names;
        QString layer; // "natal" or "liunian"
    };
    // The palaces with names, in slot order.
    QList<PalaceShensha> palacesWithShensha() const;

    // A tap target the keyboard can stand on: a planet label, or the shensha cell of a palace.
    struct KeyTarget
    {
        QString planet; // the one-character name; empty for a palace
        bool isLiunianLayer = false;
        int slot = -1; // the palace slot when no planet

        bool operator==(const KeyTarget &) const = default;
    };
    // The targets in the order the arrow keys visit them: the planet labels of the last paint in
    // its order, then the palaces with names in slot order.
    QList<KeyTarget> keyTargets() const;
    // Where the keyboard cursor stands: the target last stepped onto while it is still drawn,
    // else the first one; none when nothing can be tapped.
    std::optional<KeyTarget> keyTarget() const;
    void stepKeyTarget(int step);
    void showKeyTarget();
    void pressKeyTarget();
    // The cursor's ring in canvas coordinates; empty when there is no target.
    QPainterPath keyTargetRing() const;
    void paintKeyTarget(QPainter &canvas) const;

    void _onPointerDown(QPointF global);
    void _onPointerMove(QPointF local);
    void _onPointerUp(QPointF global, QPointF local);
    void _onPointerExit();
    void _onTapDown(QPointF local);
    void _onShenshaShowMeaning(QPointF local);
    void _showShenshaMeaning(int slot);
    void _reportPlanetTap(const QString &name, bool isLiunianLayer);
    void _startAngleTimer();
    void _armAngleTimer(qint64 delayMs);
    void _scheduleRepaintsForFontLoading();

    void fireTapDown();
    void endGesture();

    Inputs m_inputs;
    Clock &m_clock;
    QTransform m_viewTransform;
    std::unique_ptr<StarChartPainter> m_painter;
    bool m_painted = false;
    bool m_gestureRunning = false;
    quint64 m_gestureGeneration = 0;

    std::optional<double> _pointerAngle;
    bool _angleTimer = false; // the angle timer is pending
    qint64 _angleDeadline = 0; // monotonic time at which the angle lines go
    std::optional<qint64> _lastTapTime;
    std::optional<QPointF> _lastTapPosition;
    int _repaintCounter = 0;
    QSet<int> _highlightedPalaces;
    SlotSet m_highlightedPalacesInput;
    std::optional<int> _selectedPalace;
    std::optional<QPointF> _downPosition;
    std::optional<qint64> _downTime;
    std::optional<QString> _highlightedShensha;
    NameSet _highlightedNatalShensha;
    NameSet _highlightedLiunianShensha;
    std::optional<int> _derivedAnchor;
    std::optional<KeyTarget> m_keyTarget;

    // The tap detector's press that may still become a tap down.
    struct PendingTap
    {
        QPointF local;
        QPointF global;
        quint64 generation = 0;
    };
    std::optional<PendingTap> m_pendingTap;
    quint64 m_tapGeneration = 0;
};
