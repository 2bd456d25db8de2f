/*
 * Shows a title and a pulsing block while two loads run, then calls the completion callback once.
 * The constructor builds the widgets and queues the start of loading, which arms a time limit and
 * launches two detached coroutines. Each coroutine lowers a shared counter when its load ends, and
 * the one that brings it to zero completes the screen. The time limit leads to the same method,
 * where a flag lets only the first arrival through.
 */
#include "loading_screen.h"

#include "chart/chart_provider.h"
#include "ui/busy_indicator.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QLabel *textLabel(const QString &text, int pixelSize, qreal opacity, bool bold)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setFamilies({QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QColor color(Qt::white);
    color.setAlphaF(opacity);
    // The opacity travels in the colour's alpha: white at 0.6 becomes #99ffffff.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

// The block whose opacity swings between 50 % and 100 % every 1.5 s while the screen shows.
QWidget *pulsingBlock(QWidget *owner)
{
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setSpacing(16);
    layout->addWidget(new BusyIndicator(QColor(0xFF6496FF), 28), 0, Qt::AlignHCenter);
    layout->addWidget(textLabel(QStringLiteral("正在初始化星盘..."), 14, 0.6, false));

    auto *effect = new QGraphicsOpacityEffect(block);
    block->setGraphicsEffect(effect);
    auto *pulse = new QVariantAnimation(owner);
    pulse->setDuration(3000);
    // The value runs from 0 to 1 and back over 3000 ms, so the loop restarts without a jump. At
    // 750 ms it is 0.5, which the handler below turns into an opacity of 0.75.
    pulse->setKeyValueAt(0.0, 0.0);
    pulse->setKeyValueAt(0.5, 1.0);
    pulse->setKeyValueAt(1.0, 0.0);
    pulse->setLoopCount(-1);
    // The effect is the connection's context object, so the handler is disconnected when the
    // effect is destroyed, even if the animation, which belongs to the owner, still runs.
    QObject::connect(pulse, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant &t) { effect->setOpacity(0.5 + 0.5 * t.toDouble()); });
    // Matches the animation's starting value, since the effect's own default is 0.7.
    effect->setOpacity(0.5);
    pulse->start();
    return block;
}

} // namespace

LoadingScreen::LoadingScreen(std::function<ChartProvider &()> chartProvider,
                             std::function<void()> onComplete, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_chartProvider(std::move(chartProvider))
    , onComplete(std::move(onComplete))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("LoadingScreen"));

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(textLabel(QStringLiteral("琼枢手记"), 42, 0.9, true));
    layout->addSpacing(32);
    layout->addWidget(pulsingBlock(this), 0, Qt::AlignHCenter);
    layout->addStretch();

    // Runs from the event loop after the constructor has returned, and is dropped if the screen is
    // destroyed first.
    QTimer::singleShot(0, this, &LoadingScreen::_startLoading);
}

void LoadingScreen::paintEvent(QPaintEvent *)
{
    // Painted here: the application's style sheet would override a palette background.
    QPainter(this).fillRect(rect(), background);
}

void LoadingScreen::_startLoading()
{
    ChartProvider &chart = m_chartProvider();
    m_clock.singleShot(maxWait, this, [this] { complete(); });
    // Set to the full count before either load starts. QCoro tasks begin running at once, so a
    // load that ends without suspending counts down inside the call below; counting up one load at
    // a time could then reach zero after the first.
    m_pendingLoads = 2;
    Async::runDetached(awaitLoad(chart.loadCities3Level()));
    Async::runDetached(awaitLoad(chart.loadShenshaMeanings()));
}

QCoro::Task<void> LoadingScreen::awaitLoad(QCoro::Task<void> load)
{
    // The screen may be destroyed while the load is suspended, so members are reached only through
    // this pointer afterwards.
    QPointer<LoadingScreen> self(this);
    try {
        co_await std::move(load);
    } catch (...) {
        Async::rethrowIfCancelled();
        // A failed load is the chart state's to report; the workspace starts without it.
    }
    // A load that failed and was swallowed above counts as finished too.
    if (self && --self->m_pendingLoads == 0)
        self->complete();
}

void LoadingScreen::complete()
{
    if (m_completed)
        return;
    // Set before the callback runs, so a second arrival, such as the time limit firing after both
    // loads have ended, does nothing.
    m_completed = true;
    if (onComplete)
        onComplete();
}
