/*
 * Implements the default clock on Qt's date, elapsed-time and timer classes.
 */
#include "utils/clock.h"

#include <QElapsedTimer>
#include <QTimer>

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::monotonicMs() const
{
    // Counting starts at the first call, so only differences between readings mean something.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

void Clock::singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback)
{
    QTimer::singleShot(delay, context, std::move(callback));
}

Clock &Clock::system()
{
    static Clock clock;
    return clock;
}
