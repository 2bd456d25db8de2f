#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

// Time as the application sees it: the wall clock, a monotonic clock and one-shot timers.
// Timing rules take a Clock so that tests can move time on without waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const;
    // Milliseconds on a clock that never goes back.
    virtual qint64 monotonicMs() const;
    // Calls `callback` once after `delay`, unless `context` is gone by then.
    virtual void singleShot(std::chrono::milliseconds delay, QObject *context,
                            std::function<void()> callback);

    // The real clock.
    static Clock &system();
};
