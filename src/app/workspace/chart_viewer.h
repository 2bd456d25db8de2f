#pragma once

// The chart square's pan-and-zoom viewer and the transform it drives.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTransform>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class Clock;

// The pan and zoom of the chart. The workspace holds it, so it outlives the viewer of either
// layout and survives a rotation of the window.
class ChartTransform : public QObject
{
    Q_OBJECT

public:
    explicit ChartTransform(QObject *parent = nullptr);

    QTransform value() const { return m_value; }
    // Emits changed() on every call, also when the value is the one held.
    void setValue(const QTransform &value);

    // The largest factor by which the transform stretches either axis.
    double maxScaleOnAxis() const;

Q_SIGNALS:
    void changed();

private:
    QTransform m_value;
};

// Fills itself with one content widget and turns wheel, pinch and drag gestures into changes of
// a ChartTransform. The content keeps receiving its own mouse events and draws itself through
// the transform handed to it; the viewer draws nothing.
class ChartViewer : public QWidget
{
    Q_OBJECT

public:
    using ApplyTransform = std::function<void(const QTransform &)>;

    static constexpr double minScale = 0.8;
    static constexpr double maxScale = 2.5;
    // A press has to travel this far before it pans, so that taps and clicks stay the content's.
    static constexpr double panSlop = 18;
    // A gesture that ends at or below this zoom leaves the chart unmoved and centred.
    static constexpr double snapBackScale = 1.0001;
    // The wheel has no end event: a zoom by wheel counts as ended after this quiet time.
    static constexpr std::chrono::milliseconds wheelQuietTime{250};

    // `transform` stays the caller's; the wheel's quiet time runs on `clock`.
    explicit ChartViewer(ChartTransform *transform, QWidget *parent = nullptr,
                         Clock *clock = nullptr);

    // Takes `content` over (the previous content is deleted) and hands it the transform through
    // `apply`, now and after every change; content without `apply` is shown unzoomed.
    void setContent(QWidget *content, ApplyTransform apply = {});
    QWidget *content() const { return m_content; }

    bool panEnabled() const { return m_panEnabled; }
    // Switching panning off in the middle of a drag ends that pan.
    void setPanEnabled(bool enabled);

    // The close of a pan or zoom: a transform that does not enlarge the chart goes back to
    // identity, its pan dropped with it.
    void endGesture();

    // Pans by whole pixels so that `area` (viewer coordinates) lies inside the viewer, a few
    // pixels in from its edges where it fits.
    void ensureVisible(const QRectF &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // A left-button press on the content that may turn into a pan.
    struct Press
    {
        QPointF lastGlobal;
        QPointF startGlobal;
        bool panning = false;
    };

    bool zoomGesture(QEvent *event, QWidget *receiver);
    void trackMouse(const QEvent *event);
    void zoomAt(QPointF anchor, double factor);
    void panBy(QPointF delta);
    void applyToContent();
    void scheduleWheelEnd();

    QPointer<ChartTransform> m_transform;
    Clock &m_clock;
    QPointer<QWidget> m_content;
    ApplyTransform m_apply;
    bool m_panEnabled = true;
    std::optional<Press> m_press;
    quint64 m_wheelGeneration = 0;
};
