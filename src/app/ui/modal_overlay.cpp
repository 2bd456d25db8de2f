/*
 * Covers a window with a scrim and a panel that holds the given content, either centred or as a
 * sheet at the bottom. The constructor takes over the content and watches both it and the window
 * through an event filter; place then computes m_panelRect, which paintEvent fills and
 * mousePressEvent tests against. A press outside the panel and Escape only emit signals, so
 * closing is up to their receiver. Tab is kept within the content.
 */
#include "ui/modal_overlay.h"

#include "theme/theme_follower.h"
#include "ui/focus_trap.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kScrim(0, 0, 0, 0x66);

// Screen readers hear the layer as a modal dialog named after its content (the card's title),
// not as an unnamed filler around it.
class OverlayAccessible : public QAccessibleWidget
{
public:
    explicit OverlayAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::Dialog)
    {
    }

    // A name set on the layer itself wins; the content's is only the fallback. The cast relies on
    // the factory below creating this interface for ModalOverlay objects alone.
    QString text(QAccessible::Text t) const override
    {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty())
            return static_cast<ModalOverlay *>(widget())->content()->accessibleName();
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.modal = true;
        return state;
    }
};

// Qt asks its factories with the object's class name and then with those of its base classes. Null
// means this factory does not handle the object, and the search goes on.
QAccessibleInterface *overlayAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("ModalOverlay") && object && object->isWidgetType())
        return new OverlayAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ModalOverlay::ModalOverlay(QWidget *anyWidgetInWindow, QWidget *content, Geometry geometry)
    : QWidget(anyWidgetInWindow->window())
    , m_window(anyWidgetInWindow->window())
    , m_content(content)
    , m_geometry(geometry)
{
    // A local static runs its initialiser once, so the first overlay installs the factory and
    // later ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(overlayAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("ModalOverlay"));
    // Closing the overlay deletes it, and with it the content, which becomes its child below.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    // setParent hides the content, hence the explicit show once everything is placed.
    m_content->setParent(this);
    m_content->installEventFilter(this);
    m_window->installEventFilter(this);
    ThemeFollower::follow(this, [this] { update(); });
    place();
    show();
    raise();
    m_content->show();
    // The first field takes the keyboard, so typing starts in the form and not below it.
    if (QWidget *first = FocusTrap::firstStop(m_content))
        first->setFocus(Qt::OtherFocusReason);
}

// Centred: in a window 400 wide, a horizontal margin of 16 and a maximum of 600 give a panel 368
// wide that starts at 16. Bottom: in a window 800 high with a vertical margin of 50, a sheet that
// wants 900 gets 750 and starts at 50. The qMax calls keep sizes from going negative in a window
// smaller than its margins.
void ModalOverlay::place()
{
    if (!m_window)
        return;
    setGeometry(m_window->rect());
    const int windowWidth = m_window->width();
    const int windowHeight = m_window->height();
    auto heightFor = [this](int width) {
        return m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                              : m_content->sizeHint().height();
    };
    if (m_geometry.placement == Placement::bottom) {
        const int maxHeight = qMax(0, windowHeight - m_geometry.verticalMargin);
        const int width = m_geometry.maxSheetWidth > 0 ? qMin(windowWidth, m_geometry.maxSheetWidth)
                                                       : windowWidth;
        const int wanted = m_geometry.sheetHeight ? m_geometry.sheetHeight(windowHeight) : heightFor(width);
        const int height = qBound(0, wanted, maxHeight);
        m_panelRect = QRect((windowWidth - width) / 2, windowHeight - height, width, height);
    } else {
        const int width = qMax(0, qMin(m_geometry.maxPanelWidth,
                                       windowWidth - 2 * m_geometry.horizontalMargin));
        const int maxHeight = qMax(0, windowHeight - 2 * m_geometry.verticalMargin);
        const int height = qMin(heightFor(width), maxHeight);
        m_panelRect = QRect((windowWidth - width) / 2, (windowHeight - height) / 2, width, height);
    }
    // The inset strip above the content still belongs to the panel: it is painted with it, and a
    // press there does not count as outside.
    m_content->setGeometry(m_panelRect.adjusted(0, m_geometry.contentTopInset, 0, 0));
    update();
}

bool ModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request from the content means its wanted height may have changed. The event is
    // only observed here, so its receiver still handles it.
    if ((watched == m_window && event->type() == QEvent::Resize)
        || (watched == m_content && event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kScrim);
    QPainterPath panel;
    QRectF shape = m_panelRect;
    // A sheet rounds only its top corners: its bottom ones are drawn off the window.
    if (m_geometry.placement == Placement::bottom)
        shape.setBottom(shape.bottom() + m_geometry.cornerRadius);
    panel.addRoundedRect(shape, m_geometry.cornerRadius, m_geometry.cornerRadius);
    // The colour is read at each paint, so the update requested on a theme change is enough to
    // apply it.
    painter.fillPath(panel, AppTheme::currentTheme().surface);
}

void ModalOverlay::mousePressEvent(QMouseEvent *event)
{
    // Presses never reach the page below, whether or not the backdrop closes the panel.
    event->accept();
    // Presses that the content ignores also arrive here, mapped to the overlay's coordinates, so
    // the panel's own area has to be ruled out.
    if (!m_panelRect.contains(event->position().toPoint()))
        Q_EMIT tappedOutside();
}

void ModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT escapePressed();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A child widget passes a Tab move up through its parents, so one made in the content arrives here
// before it gets to the window. Returning true ends it, even when the content has no stop to move
// to.
bool ModalOverlay::focusNextPrevChild(bool next)
{
    FocusTrap::moveWithin(m_content, next);
    return true;
}
