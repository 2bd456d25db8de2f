#pragma once

#include <QObject>

namespace DialogsDetail {

// Carries a dialog's outcome to the awaiting coroutine. It lives in the coroutine's frame,
// not in the dialog, because the dialog deletes itself (or dies with its parent) and a signal
// of a deleted object never wakes its awaiter.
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

Q_SIGNALS:
    void settled(int result);

private:
    bool m_settled = false;
};

} // namespace DialogsDetail
