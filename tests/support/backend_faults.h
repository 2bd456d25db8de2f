#pragma once

// The ways the backend can let a call down, as stand-in answers: what the fault tables run
// every backend call into.

#include "backend/http_client.h"
#include "support/stand_in_backend.h"

#include <QEventLoop>
#include <QTest>
#include <QString>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

namespace BackendFaults {

using Reply = StandInBackend::Reply;

enum class Fault { timeOut, refused, unauthorized, forbidden, serverHtml, notJson, wrongKind, cutOff };

inline const std::vector<std::pair<Fault, const char *>> &faults()
{
    static const std::vector<std::pair<Fault, const char *>> list = {
        {Fault::timeOut, "time-out"},        {Fault::refused, "refused"},
        {Fault::unauthorized, "401"},        {Fault::forbidden, "403"},
        {Fault::serverHtml, "503 html"},     {Fault::notJson, "not JSON"},
        {Fault::wrongKind, "wrong kind"},    {Fault::cutOff, "cut off"},
    };
    return list;
}

// The answer a fault gives on a route. A time-out is a route that never answers; a refused
// connection has no route at all (the client talks to a port where nothing listens).
// `expectsList` is what the call wants at the top of a good answer, so the wrong kind is the
// other one.
inline Reply faultReply(Fault fault, bool expectsList)
{
    switch (fault) {
    case Fault::timeOut:
    case Fault::refused:
        return Reply::noAnswer();
    case Fault::unauthorized:
        return Reply::json({{"detail", "Not authenticated"}}, 401);
    case Fault::forbidden:
        return Reply::json({{"detail", "权限不足"}}, 403);
    case Fault::serverHtml:
        return Reply::text("<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>\n",
                           "text/html", 503);
    case Fault::notJson:
        return Reply::text("服务维护中，请稍后", "text/plain; charset=utf-8");
    case Fault::wrongKind:
        return expectsList ? Reply::json({{"detail", "ok"}}) : Reply::json(Json::array({1, 2, 3}));
    case Fault::cutOff:
        return Reply::cutOff("{\"ok\":true,\"message\":\"完", 4096);
    }
    return Reply::empty(500);
}

// For the time-out fault, every time-out of a client, and the stall limit of the calls without
// one, shrinks to a few milliseconds; the other faults keep the real ones, which their answers
// never come near.
inline void shortenTimeOuts(HttpClient &client, Fault fault)
{
    if (fault == Fault::timeOut) {
        client.setTimeoutFactor(0.001);
        client.setStallLimit(std::chrono::milliseconds(50));
    }
    client.setAbandonGrace(std::chrono::milliseconds(0));
}

// One call under test: how it ended, and a wait for that which returns the moment it does.
struct Run
{
    bool done = false;
    QString ending;
    QEventLoop *loop = nullptr;

    void end(const QString &text)
    {
        ending = text;
        done = true;
        if (loop)
            loop->quit();
    }

    // False when the call is still going after a minute: a hang. The bound only ends a wait
    // that failed, and leaves room for valgrind.
    bool finish()
    {
        if (!done) {
            QEventLoop waiting;
            loop = &waiting;
            QTimer::singleShot(60000, &waiting, &QEventLoop::quit);
            waiting.exec();
            loop = nullptr;
        }
        return done;
    }
};

// True when `message` is `expected`, or, for an `expected` ending in "*", when it begins with
// the rest and has more after it (a transport's or a parser's own wording).
inline bool messageMatches(const QString &message, const QString &expected)
{
    if (!expected.endsWith(QLatin1Char('*')))
        return message == expected;
    const QString prefix = expected.chopped(1);
    return message.startsWith(prefix) && message.size() > prefix.size();
}

// One row for each call of `calls` against each fault.
template <typename Calls>
void addCallFaultRows(const Calls &calls)
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("fault");
    for (std::size_t c = 0; c < calls.size(); ++c) {
        for (const auto &[fault, faultName] : faults())
            QTest::addRow("%s, %s", calls[c].name, faultName) << int(c) << int(fault);
    }
}

} // namespace BackendFaults
