#pragma once

#include "utils/clock.h"

#include <QPointer>

#include <vector>

// A clock that stands still until a test moves it on; due timers fire as it passes them.
class ManualClock : public Clock
{
public:
    QDateTime now() const override { return m_start.addMSecs(m_elapsed); }
    qint64 monotonicMs() const override { return m_elapsed; }

    void singleShot(std::chrono::milliseconds delay, QObject *context,
                    std::function<void()> callback) override
    {
        m_timers.push_back({m_elapsed + delay.count(), context, std::move(callback)});
    }

    void setNow(const QDateTime &start) { m_start = start; }

    // Moves time on by `ms`, firing every timer that falls due on the way, in order.
    void advance(qint64 ms)
    {
        const qint64 target = m_elapsed + ms;
        for (;;) {
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (it->due <= target && (next == m_timers.end() || it->due < next->due))
                    next = it;
            }
            if (next == m_timers.end())
                break;
            Timer timer = std::move(*next);
            m_timers.erase(next);
            m_elapsed = timer.due;
            if (timer.context)
                timer.callback();
        }
        m_elapsed = target;
    }

    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Timer
    {
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> callback;
    };

    QDateTime m_start = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
    qint64 m_elapsed = 0;
    std::vector<Timer> m_timers;
};
