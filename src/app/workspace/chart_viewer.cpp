/*
 * Turns wheel, pinch and drag input into new values of one shared transform and passes each value
 * to the content, which does the drawing. Input comes in two ways: eventFilter sees what is sent
 * to the content, event() what reaches the viewer itself. Both lead to zoomAt or panBy, whose
 * setValue emits changed(), and that signal runs applyToContent. A finished gesture goes through
 * endGesture, which resets a chart that is not enlarged; the wheel gets there by a timer.
 */
#include "workspace/chart_viewer.h"

#include "utils/clock.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// How far in from the viewer's edges ensureVisible() brings an area.
constexpr double visibleMargin = 8;

// The shift that brings [low, high] into [from, to], its start first when it is the longer.
double shiftInto(double low, double high, double from, double to)
{
    // Into [8, 92], the range [-20, 30] shifts by 28 and [80, 110] by -18; [10, 200] does not fit,
    // so its start goes to 8.
    if (low < from || high - low > to - from)
        return from - low;
    if (high > to)
        return to - high;
    return 0;
}

// One notch of a mouse wheel (120 eighths of a degree) zooms by e^0.2, about 22 %.
constexpr double wheelZoomPerEighthDegree = 0.2 / 120;

} // namespace

ChartTransform::ChartTransform(QObject *parent)
    : QObject(parent)
{
}

void ChartTransform::setValue(const QTransform &value)
{
    m_value = value;
    Q_EMIT changed();
}

double ChartTransform::maxScaleOnAxis() const
{
    // The two lengths are those of the transformed unit vectors of x and y, so a rotation would
    // not change the result.
    return std::max(std::hypot(m_value.m11(), m_value.m12()),
                    std::hypot(m_value.m21(), m_value.m22()));
}

// A null `transform` is allowed and leaves the gestures without effect. Only a reference to the
// clock is kept, so a given `clock` must outlive the viewer.
ChartViewer::ChartViewer(ChartTransform *transform, QWidget *parent, Clock *clock)
    : QWidget(parent)
    , m_transform(transform)
    , m_clock(clock ? *clock : Clock::system())
{
    if (m_transform)
        connect(m_transform, &ChartTransform::changed, this, &ChartViewer::applyToContent);
}

void ChartViewer::setContent(QWidget *content, ApplyTransform apply)
{
    if (m_content && m_content != content) {
        // The old content lives on until the event loop deletes it; without the filter its late
        // events can no longer pan or zoom.
        m_content->removeEventFilter(this);
        m_content->hide();
        // Later, not now: the content may be replaced from inside one of its own handlers.
        m_content->deleteLater();
    }
    // A press belongs to the content it began on, whose release will no longer be seen here.
    m_press.reset();
    m_content = content;
    m_apply = std::move(apply);
    if (!m_content)
        return;
    m_content->setParent(this);
    m_content->setGeometry(rect());
    m_content->installEventFilter(this);
    // setParent() hides the widget, so it has to be shown again.
    m_content->show();
    // changed() fires only at the next change, so new content is given the current value here.
    applyToContent();
}

void ChartViewer::setPanEnabled(bool enabled)
{
    m_panEnabled = enabled;
    // A press that has not yet begun to pan is left alone; trackMouse ignores its moves while
    // panning is off.
    if (!enabled && m_press && m_press->panning) {
        m_press.reset();
        endGesture();
    }
}

void ChartViewer::endGesture()
{
    // A chart shrunk to 0.9 springs back to full size, while one at 1.3 keeps both its zoom and
    // its pan.
    if (m_transform && m_transform->maxScaleOnAxis() <= snapBackScale)
        m_transform->setValue(QTransform());
}

void ChartViewer::ensureVisible(const QRectF &area)
{
    // An unzoomed chart lies whole in the viewer, and its pans go back at the gesture's end.
    if (!m_transform || area.isEmpty() || m_transform->maxScaleOnAxis() <= snapBackScale)
        return;
    const QRectF room = QRectF(rect()).adjusted(visibleMargin, visibleMargin, -visibleMargin,
                                                -visibleMargin);
    // Whole pixels: the chart's turned texts are then laid from the pictures kept for them.
    const QPointF delta(std::round(shiftInto(area.left(), area.right(), room.left(), room.right())),
                        std::round(shiftInto(area.top(), area.bottom(), room.top(), room.bottom())));
    // An area already in view gives a zero shift, and skipping it avoids a needless changed().
    if (!delta.isNull())
        panBy(delta);
}

bool ChartViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_content)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // Watched only: the content gets every press, move and release as well.
        trackMouse(event);
        return false;
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        // A handled zoom returns true, so the content does not get that event. Positions in it are
        // relative to the content, which is therefore passed as the receiver.
        return zoomGesture(event, m_content);
    default:
        return false;
    }
}

bool ChartViewer::event(QEvent *event)
{
    if (zoomGesture(event, this))
        return true;
    return QWidget::event(event);
}

void ChartViewer::resizeEvent(QResizeEvent *event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool ChartViewer::zoomGesture(QEvent *event, QWidget *receiver)
{
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const int eighths = wheel->angleDelta().y();
        // A purely horizontal turn zooms nothing and starts no timer, but it is still accepted
        // below and so does not scroll a parent.
        if (eighths != 0) {
            // With an exponential, steps multiply: a notch forward and a notch back cancel out as
            // long as no zoom limit is hit.
            zoomAt(receiver->mapTo(this, wheel->position()), std::exp(eighths * wheelZoomPerEighthDegree));
            scheduleWheelEnd();
        }
        wheel->accept();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            // The gesture reports a relative step: 0.05 becomes a factor of 1.05.
            zoomAt(receiver->mapTo(this, gesture->position()), 1 + gesture->value());
            break;
        case Qt::EndNativeGesture:
            endGesture();
            break;
        default:
            return false;
        }
        gesture->accept();
        return true;
    }
    return false;
}

void ChartViewer::trackMouse(const QEvent *event)
{
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    const QPointF global = mouse->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton)
            m_press = Press{global, global};
        break;
    case QEvent::MouseMove:
        // The button state is checked too, in case the release never arrived.
        if (!m_press || !(mouse->buttons() & Qt::LeftButton) || !m_panEnabled)
            break;
        if (!m_press->panning) {
            // A travel of (10, 10) is about 14.1 and remains a click; (15, 12) is about 19.2 and
            // starts the pan.
            const QPointF travel = global - m_press->startGlobal;
            if (std::hypot(travel.x(), travel.y()) <= panSlop)
                break;
            m_press->panning = true;
        }
        // From the press on, so the point first grabbed stays under the pointer.
        panBy(global - m_press->lastGlobal);
        m_press->lastGlobal = global;
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && m_press) {
            // Read before the reset clears it. A plain click must not end a gesture, or it could
            // reset the transform.
            const bool panned = m_press->panning;
            m_press.reset();
            if (panned)
                endGesture();
        }
        break;
    default:
        break;
    }
}

void ChartViewer::zoomAt(QPointF anchor, double factor)
{
    // A pinch step of -1 or less would give a factor that collapses or mirrors the chart.
    if (!m_transform || factor <= 0)
        return;
    const double scale = m_transform->maxScaleOnAxis();
    if (scale <= 0)
        return;
    // The resulting scale is limited, not the step: at 2.4 a factor of 1.2 would give 2.88, so the
    // step shrinks to 2.5 / 2.4.
    const double clamped = std::clamp(scale * factor, minScale, maxScale) / scale;
    // QTransform products apply from left to right: after the old transform the anchor moves to
    // the origin, the scale is applied and the anchor moves back, so the point under the pointer
    // stays put.
    m_transform->setValue(m_transform->value() * QTransform::fromTranslate(-anchor.x(), -anchor.y())
                          * QTransform::fromScale(clamped, clamped)
                          * QTransform::fromTranslate(anchor.x(), anchor.y()));
}

void ChartViewer::panBy(QPointF delta)
{
    // Multiplied on the right, the shift is in viewer pixels whatever the zoom.
    if (m_transform)
        m_transform->setValue(m_transform->value() * QTransform::fromTranslate(delta.x(), delta.y()));
}

void ChartViewer::applyToContent()
{
    if (m_apply && m_transform)
        m_apply(m_transform->value());
}

void ChartViewer::scheduleWheelEnd()
{
    // Each wheel step outdates the timers before it: with steps at 0, 100 and 200 ms, only the
    // timer ending at 450 ms closes the gesture.
    const quint64 generation = ++m_wheelGeneration;
    m_clock.singleShot(wheelQuietTime, this, [this, generation] {
        if (generation == m_wheelGeneration)
            endGesture();
    });
}
