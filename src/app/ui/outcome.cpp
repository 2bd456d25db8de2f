/*
 * Ends a coroutine's wait on an Outcome, by a normal return or by an exception.
 */
#include "ui/outcome.h"

#include "utils/async.h"

#include <QCoreApplication>
#include <QCoroSignal>

void Outcome::cancel()
{
    // Set before anything is delivered, because the waiter tests the mark as soon as it resumes.
    m_cancelled = true;
    settle(0);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QCoro::Task<void> untilSettled(Outcome *wait)
{
    co_await qCoro(wait, &Outcome::settled);
    if (wait->cancelled())
        throw Async::Cancelled();
    wait->deleteLater();
}

void cancelWaitsOf(QObject *owner)
{
    for (Outcome *wait : owner->findChildren<Outcome *>(Qt::FindDirectChildrenOnly))
        wait->cancel();
}
