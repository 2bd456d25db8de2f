/*
 * Lays a one-message bar over the bottom of a window and takes it away again. show() dismisses the
 * bars the window still has, then builds a new one as the window's child, places it and shows it.
 * After that an event filter on the window leads each resize back to place(). The timer, the close
 * button and the action button all end in dismiss(), which hides the bar and leaves its deletion
 * to the event loop, so a pointer from show() must not be used beyond that.
 */
#include "ui/snack_bar.h"

#include "utils/async.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kMargin = 16;
constexpr int kMinWidth = 288;
constexpr int kMaxWidth = 600;
const QColor kBackground = QColor(0x32, 0x33, 0x38);
const QColor kTextColor = QColor(0xF1, 0xF1, 0xF4);
const QColor kActionColor = QColor(0xE8, 0xC3, 0x7A);
const char *const kKeepClear = "keepClearOfSnackBar";

} // namespace

SnackBar *SnackBar::show(QWidget *anyWidgetInWindow, const QString &text,
                         std::optional<SnackAction> action)
{
    if (!anyWidgetInWindow)
        return nullptr;
    QWidget *window = anyWidgetInWindow->window();
    // Bars are direct children of their window, so a direct search finds them. One already
    // dismissed but not yet deleted may turn up too; dismissing it again does nothing.
    const auto shown = window->findChildren<SnackBar *>(Qt::FindDirectChildrenOnly);
    for (SnackBar *old : shown)
        old->dismiss();
    auto *bar = new SnackBar(window, text, std::move(action));
    bar->place();
    // The static show() hides the inherited one, so the base class has to be named here.
    bar->QWidget::show();
    bar->raise();
    return bar;
}

SnackBar::SnackBar(QWidget *window, const QString &text, std::optional<SnackAction> action)
    : QWidget(window)
    , m_window(window)
    , m_text(new QLabel(text, this))
    , m_background(kBackground)
{
    setObjectName(QStringLiteral("SnackBar"));

    m_text->setObjectName(QStringLiteral("SnackBarText"));
    // Markup in a message is shown as typed instead of being rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QPalette ink = m_text->palette();
    ink.setColor(QPalette::WindowText, kTextColor);
    m_text->setPalette(ink);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(m_text, 1);

    if (action) {
        m_onPressed = std::move(action->onPressed);
        // An ampersand in the label is shown as written, not taken as a shortcut marker.
        QString label = action->label;
        m_actionButton = new QPushButton(label.replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        m_actionButton->setObjectName(QStringLiteral("SnackBarAction"));
        m_actionButton->setCursor(Qt::PointingHandCursor);
        // In a dialog a push button would otherwise become the one that Enter presses.
        m_actionButton->setAutoDefault(false);
        m_actionButton->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                           " font-weight: 600; padding: 6px 10px; }"
                           "QPushButton:hover { background: rgba(255,255,255,0.08);"
                           " border-radius: 4px; }")
                .arg(kActionColor.name()));
        connect(m_actionButton, &QPushButton::clicked, this, &SnackBar::runAction);
        row->addWidget(m_actionButton, 0, Qt::AlignVCenter);

        m_closeButton = new QToolButton(this);
        m_closeButton->setObjectName(QStringLiteral("SnackBarClose"));
        m_closeButton->setText(QStringLiteral("✕"));
        m_closeButton->setToolTip(QStringLiteral("关闭"));
        m_closeButton->setAutoRaise(true);
        m_closeButton->setCursor(Qt::PointingHandCursor);
        m_closeButton->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                           " padding: 4px 6px; }"
                           "QToolButton:hover { background: rgba(255,255,255,0.08);"
                           " border-radius: 4px; }")
                .arg(kTextColor.name()));
        connect(m_closeButton, &QToolButton::clicked, this, &SnackBar::dismiss);
        row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    } else {
        // No buttons on this row, so both sides get the same margin. Only this kind of message has
        // a timer; m_hideTimer stays null when there is an action.
        row->setContentsMargins(16, 14, 16, 14);
        m_hideTimer = new QTimer(this);
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer, &QTimer::timeout, this, &SnackBar::dismiss);
        m_hideTimer->start(autoHideDelay);
    }

    window->installEventFilter(this);
}

void SnackBar::keepClear(QWidget *control)
{
    // The mark is a dynamic property on the control itself, so no list has to be kept when
    // controls go; place() looks for it each time it runs.
    control->setProperty(kKeepClear, true);
}

QString SnackBar::text() const
{
    return m_text->text();
}

void SnackBar::setBackground(const QColor &colour)
{
    m_background = colour;
    update();
}

void SnackBar::setTextPixelSize(int pixels)
{
    QFont font = m_text->font();
    font.setPixelSize(pixels);
    m_text->setFont(font);
    // Another font size changes the wrapped height, so the bar is measured and placed anew.
    place();
}

void SnackBar::setDuration(std::chrono::milliseconds duration)
{
    // Starting a running timer restarts it, so the full duration counts from this call. A
    // dismissed bar must not have its timer started again.
    if (m_hideTimer && !m_dismissed)
        m_hideTimer->start(duration);
}

void SnackBar::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    if (m_hideTimer)
        m_hideTimer->stop();
    // The pointer reads null once the window is gone, and then there is no filter left to remove.
    if (m_window)
        m_window->removeEventFilter(this);
    hide();
    // Called from this bar's own button: deleting it now would pull the object from under Qt.
    deleteLater();
}

void SnackBar::runAction()
{
    // Closed first, so a message the callback shows in turn is not taken for this one.
    auto onPressed = std::move(m_onPressed);
    dismiss();
    if (!onPressed)
        return;
    // An exception must not travel on into Qt's signal delivery, so it ends here as a warning.
    try {
        onPressed();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[OrvixError] ")
                                     + Async::describeException(std::current_exception());
    }
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    // The resize is only observed: the window still receives it.
    return QWidget::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

void SnackBar::place()
{
    if (!m_window)
        return;
    const int available = qMax(0, m_window->width() - 2 * kMargin);
    // The bar's own wish is held between 288 and 600, then cut to what the window leaves. A window
    // 300 wide leaves 268, so there the bar is narrower than its minimum.
    const int wanted = qBound(kMinWidth, sizeHint().width(), kMaxWidth);
    const int width = qMin(wanted, available);
    // The text wraps, so the height depends on the width just chosen and cannot be taken from the
    // size hint.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : sizeHint().height();
    const int left = (m_window->width() - width) / 2;
    int bottom = m_window->height() - kMargin;
    // Marked controls may sit at any depth, hence the full search and the mapping to window
    // coordinates. Hidden ones are passed over and take no room.
    for (const QWidget *control : m_window->findChildren<QWidget *>()) {
        if (!control->property(kKeepClear).toBool() || !control->isVisible())
            continue;
        const QRect box(control->mapTo(m_window, QPoint(0, 0)), control->size());
        // Only a control that shares columns with the bar and reaches down to its top edge lifts
        // it. In a window 600 high, a bar 40 high starts with its bottom at 584; a full-width
        // control from 550 to the window's edge moves that to 550 - 8 = 542, so the bar's top is
        // at 502.
        if (box.right() >= left && box.left() < left + width && box.bottom() >= bottom - height)
            bottom = std::min(bottom, box.top() - kMargin / 2);
    }
    setGeometry(left, bottom - height, width, height);
}
