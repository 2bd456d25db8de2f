#pragma once

#include <QObject>

#include <QCoroTask>

// Carries the result of a dialog or sheet to the coroutine that waits for it. It lives in the
// coroutine's frame, not in the dialog, because the dialog deletes itself (or dies with its
// parent) and a signal of a deleted object never wakes its awaiter. Only the first result counts.
class Outcome : public QObject
{
    Q_OBJECT

public:
    void settle(int result)
    {
        if (m_settled)
            return;
        m_settled = true;
        Q_EMIT settled(result);
    }
    // For signals that carry no result.
    void settleDone() { settle(0); }

    // The owner of the awaited work is going: marks the wait cancelled, also when a result came
    // and its resumption is still queued, since the waiter would otherwise take that result
    // inside the owner's destructor; seeing the mark, it ends with Async::Cancelled. It resumes
    // before this returns, as no event loop may run again (the end of a test, the end of the
    // program); its frame, and this object with it, may be gone by then.
    void cancel();
    bool cancelled() const { return m_cancelled; }

Q_SIGNALS:
    void settled(int result);

private:
    bool m_settled = false;
    bool m_cancelled = false;
};

// Waits for `wait`, made a child of the object whose work settles it, and deletes it later once
// settled. When that object goes first (see cancelWaitsOf), the wait ends with Async::Cancelled.
QCoro::Task<void> untilSettled(Outcome *wait);

// For the destructor of an object whose coroutines wait through child outcomes: each ends with
// Async::Cancelled now, while the object is still whole.
void cancelWaitsOf(QObject *owner);
