#pragma once

#include <QObject>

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

Q_SIGNALS:
    void settled(int result);

private:
    bool m_settled = false;
};
