/*
 * Provides the microphone button and the pause and stop pair, all of them views of one
 * VoiceInputProvider. A click only calls the provider; its changed signal then leads to refresh(),
 * which reads the state back and sets icons, labels and visibility. The one thing remembered here
 * is the state the microphone button last saw, so that a message appears once per change. The
 * widgets hold the provider by reference and read it at each refresh, so it has to outlive them.
 */
#include "voice/voice_control_buttons.h"

#include "theme/app_theme.h"
#include "theme/theme_follower.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "voice/voice_input_provider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

namespace {

const QColor kIdleGrey(0x9E, 0x9E, 0x9E);
const QColor kRecordingRed(0xF4, 0x43, 0x36);
const QColor kPausedOrange(0xFF, 0x98, 0x00);
const QColor kStopRed(0xF4, 0x43, 0x36);
const QColor kIconInk(0x61, 0x61, 0x61);
const QColor kErrorRed(0xD3, 0x2F, 0x2F);

// Drawn at 4× for sharp scaling; the shapes are laid out on a 24-unit grid.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    // 24 units at 4 pixels each make 96; the scale below lets `draw` work in units.
    QPixmap pixmap(96, 96);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(4, 4);
    draw(painter);
    return QIcon(pixmap);
}

QIcon microphoneIcon(const QColor &colour, bool filled)
{
    return drawnIcon([&](QPainter &p) {
        QPen pen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        // Without this a filled microphone would have its cup filled too, as a brush also fills an
        // open path.
        p.setBrush(Qt::NoBrush);
        QPainterPath cup;
        cup.moveTo(6, 11);
        cup.cubicTo(6, 18.5, 18, 18.5, 18, 11);
        p.drawPath(cup);
        // The cup's lowest point is at 0.25 × 11 + 0.75 × 18.5 = 16.625, so a stem from 17 meets
        // it under the 2-unit pen.
        p.drawLine(QPointF(12, 17), QPointF(12, 21));
        p.drawLine(QPointF(9, 21), QPointF(15, 21));
    });
}

QIcon pauseIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kIconInk);
        p.drawRect(QRectF(6, 5, 4, 14));
        p.drawRect(QRectF(14, 5, 4, 14));
    });
}

QIcon playIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kIconInk);
        p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(19, 12), QPointF(8, 19)}));
    });
}

QIcon stopIcon()
{
    return drawnIcon([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kStopRed);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 1.5, 1.5);
    });
}

void styleIconButton(QToolButton *button, int side, int icon)
{
    button->setAutoRaise(true);
    button->setFixedSize(side, side);
    button->setIconSize(QSize(icon, icon));
    button->setCursor(Qt::PointingHandCursor);
    // Focus by Tab and by click; a QToolButton takes only Tab by default.
    button->setFocusPolicy(Qt::StrongFocus);
    // A clear frame all the time, ready for the ring.
    ThemeFollower::styleSheet(button, [](const ThemeData &theme) {
        return QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 8px;"
                              " background: transparent; }")
               + AppTheme::focusRule(QStringLiteral("QToolButton"), theme);
    });
}

// The tooltip is also what a screen reader announces.
void label(QToolButton *button, const QString &text)
{
    button->setToolTip(text);
    button->setAccessibleName(text);
}

} // namespace

MicButton::MicButton(VoiceInputProvider &voice, double size, QWidget *parent)
    : QToolButton(parent)
    , m_voice(voice)
    , m_size(size)
{
    // A size of 36 gives an icon of 19 pixels, as 19.8 is cut to a whole number.
    styleIconButton(this, int(size), int(size * 0.55));
    connect(this, &QToolButton::clicked, this, &MicButton::onPressed);
    connect(&m_voice, &VoiceInputProvider::changed, this, &MicButton::refresh);
    refresh();
}

void MicButton::refresh()
{
    const VoiceState state = m_voice.state();
    // The provider may signal a change that leaves the state as it was. Icon and label are then
    // set again, but no message is repeated.
    if (state != _lastState) {
        _lastState = state;
        QPointer<MicButton> self(this);
        // After the frame, so that the message lands on the window the button is shown in.
        QTimer::singleShot(0, this, [self, state] {
            // The state was captured by value, so the message fits the change that caused it even
            // if another has followed. A button that is hidden or gone stays silent.
            if (self && self->isVisible())
                self->announce(state);
        });
    }
    switch (state) {
    case VoiceState::idle:
        setIcon(microphoneIcon(kIdleGrey, false));
        label(this, QStringLiteral("开始语音输入"));
        break;
    case VoiceState::recording:
        setIcon(microphoneIcon(kRecordingRed, true));
        label(this, QStringLiteral("点击停止"));
        break;
    case VoiceState::paused:
        setIcon(microphoneIcon(kPausedOrange, true));
        label(this, QStringLiteral("继续录音"));
        break;
    }
}

void MicButton::announce(VoiceState state)
{
    // Returning to idle without an error shows nothing, and neither does a pause.
    if (state == VoiceState::idle && !m_voice.errorMessage().isEmpty()) {
        if (SnackBar *bar = SnackBar::show(this, m_voice.errorMessage())) {
            bar->setBackground(kErrorRed);
            bar->setTextPixelSize(13);
        }
    } else if (state == VoiceState::recording) {
        if (SnackBar *bar = SnackBar::show(this, QStringLiteral("录音已开始，请说话...")))
            bar->setDuration(std::chrono::seconds(2));
    }
}

void MicButton::onPressed()
{
    switch (m_voice.state()) {
    case VoiceState::idle:
        // A slot cannot await, so the coroutine runs on by itself and must cope with the button
        // being deleted meanwhile.
        Async::runDetached(startDictation());
        break;
    case VoiceState::paused:
        m_voice.resume();
        break;
    case VoiceState::recording:
        m_voice.stop();
        break;
    }
}

// Asks for permission, then either starts dictation or explains what is missing. After the first
// wait neither the button nor the provider is certain to exist, so both are reached through
// QPointers kept in the coroutine's own frame.
QCoro::Task<void> MicButton::startDictation()
{
    QPointer<MicButton> self(this);
    // The provider goes with the program, which may quit while the permission is asked.
    QPointer<VoiceInputProvider> voice(&m_voice);
    const bool permitted = co_await voice->hasPermission();
    if (!voice)
        co_return;
    // Starting needs only the provider, so it goes ahead even when the button has gone; the dialog
    // below needs the button as its parent.
    if (permitted) {
        co_await voice->start();
        co_return;
    }
    if (!self)
        co_return;
    QWidget *parent = self;
    const QString title = QStringLiteral("麦克风权限");
    const QString text = QStringLiteral("语音输入需要麦克风权限，请在系统设置中允许「琼枢手记」访问麦克风。");
    QList<DialogAction> actions{{QStringLiteral("知道了"), 0, true}};
    // The title and text are locals of this coroutine, so they live until the dialog has ended,
    // even if it takes them by reference.
    co_await showMessageDialog(parent, title, text, std::move(actions));
}

VoiceControlButtons::VoiceControlButtons(VoiceInputProvider &voice, QWidget *parent)
    : QWidget(parent)
    , m_voice(voice)
    , m_pause(new QToolButton(this))
    , m_stop(new QToolButton(this))
{
    styleIconButton(m_pause, 36, 18);
    styleIconButton(m_stop, 36, 18);
    m_stop->setIcon(stopIcon());
    label(m_stop, QStringLiteral("停止录音"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_pause);
    row->addWidget(m_stop);

    // One button does both jobs, so the state is read at the click and not taken from the icon
    // shown.
    connect(m_pause, &QToolButton::clicked, this, [this] {
        if (m_voice.state() == VoiceState::paused)
            m_voice.resume();
        else
            m_voice.pause();
    });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_voice.stop(); });
    connect(&m_voice, &VoiceInputProvider::changed, this, &VoiceControlButtons::refresh);
    // Called by hand once, since the signal reports only later changes and the pair must start out
    // hidden when idle.
    refresh();
}

QSize VoiceControlButtons::sizeHint() const
{
    // Two buttons of 36 side by side without spacing make 72; when idle the pair asks for no room.
    return m_voice.state() == VoiceState::idle ? QSize(0, 0) : QSize(72, 36);
}

void VoiceControlButtons::refresh()
{
    const VoiceState state = m_voice.state();
    const bool paused = state == VoiceState::paused;
    m_pause->setIcon(paused ? playIcon() : pauseIcon());
    label(m_pause, paused ? QStringLiteral("恢复录音") : QStringLiteral("暂停录音"));
    setVisible(state != VoiceState::idle);
    // The size hint depends on the state, and a layout asks for it again only when told that it
    // has changed.
    updateGeometry();
}

// The box belongs to `parent` and the buttons belong to the box; with a null parent the caller has
// to delete it.
QWidget *buildVoiceTopControls(VoiceInputProvider &voice, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The stretch takes up the spare width and pushes the buttons to the end of the row. A hidden
    // pair takes no room there, so the microphone moves over when idle.
    row->addStretch(1);
    row->addWidget(new MicButton(voice, 36, box));
    row->addWidget(new VoiceControlButtons(voice, box));
    return box;
}
