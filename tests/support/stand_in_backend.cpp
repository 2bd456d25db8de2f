/*
 * Plays an HTTP/1.x server on the loopback interface, inside the thread and event loop of the
 * test. Bytes from a socket gather in its connection's buffer, takeRequest cuts whole requests off
 * the front, and each one is recorded, announced by requestArrived, matched to a route and turned
 * into queued bytes that sendNext writes in request order. Tests register routes before the client
 * calls, then read the recorded requests or block in a wait that spins the event loop.
 * SilentListener is the smaller counterpart: it accepts and counts connections but never answers
 * them.
 */
#include "support/stand_in_backend.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <exception>
#include <utility>

namespace {

// A request head larger than this is a broken client, not a test case.
constexpr qsizetype MaxHeadSize = 1024 * 1024;

// HTTP header names ignore case, so a test may ask for "content-type" when the client sent
// "Content-Type".
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Gives the first match when a header is repeated. The pointer leads into the list itself, so it
// holds only while the list is unchanged; null means absent, which a present header with an empty
// value is not.
const QByteArray *findHeader(const StandInBackend::HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return &header.second;
    }
    return nullptr;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A code not listed still needs some phrase to keep the usual shape of the status line;
    // clients act on the number.
    default: return "Status";
    }
}

// HTTP forbids a body after these, whatever the reply holds, and a client that finds one
// there would take it for the start of the next response.
bool statusForbidsBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Incomplete asks for more bytes and leaves the buffer as it was, so the same request can be
// parsed again from its start. Malformed is final: the connection is answered once and then
// closed.
enum class Parse { Incomplete, Complete, Malformed };

struct ParsedRequest
{
    StandInBackend::RecordedRequest request;
    bool keepAlive = true;
};

// Decodes a chunked body that starts at `from`; sets `end` past its last byte.
Parse decodeChunked(const QByteArray &buffer, qsizetype from, QByteArray &body, qsizetype &end)
{
    // Traced for "4\r\nWiki\r\n0\r\n\r\n" from 0: size 4 is read, the data starts at 3, and the
    // next size line at 3 + 4 + 2 = 9. There the size is 0, so pos moves to 12, where an empty
    // line ends the body and `end` becomes 14.
    qsizetype pos = from;
    body.clear();
    for (;;) {
        const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return Parse::Incomplete;
        QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
        // A chunk extension after a semicolon is dropped before the number is read. Sizes are
        // hexadecimal: "1a;name=x" means 26 bytes.
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        const qsizetype size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return Parse::Malformed;
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailer lines up to an empty line.
            for (;;) {
                const qsizetype trailerEnd = buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return Parse::Incomplete;
                // A line break right at pos means the line holds nothing, which ends the trailers.
                // Trailer lines before it are skipped and do not join the request's headers.
                const bool emptyLine = trailerEnd == pos;
                pos = trailerEnd + 2;
                if (emptyLine) {
                    end = pos;
                    return Parse::Complete;
                }
            }
        }
        // The 2 stands for the line break that closes the chunk's data. A chunk counts once that
        // has arrived too, so pos can step past both together.
        if (buffer.size() < pos + size + 2)
            return Parse::Incomplete;
        body.append(buffer.constData() + pos, size);
        pos += size + 2;
    }
}

// Takes one whole request from the front of the buffer, if one is there.
Parse takeRequest(QByteArray &buffer, ParsedRequest &out)
{
    // Nothing is removed from the buffer until the request is whole, so a body that comes in
    // several reads has its head parsed again each time. `out` may be partly filled when the
    // result is not Complete.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return buffer.size() > MaxHeadSize ? Parse::Malformed : Parse::Incomplete;

    auto &request = out.request;
    request = {};
    qsizetype lineStart = 0;
    qsizetype lineEnd = buffer.indexOf("\r\n");
    const QList<QByteArray> requestLine = buffer.left(lineEnd).split(' ');
    if (requestLine.size() != 3 || requestLine[0].isEmpty() || requestLine[1].isEmpty()
        || !requestLine[2].startsWith("HTTP/1."))
        return Parse::Malformed;
    request.method = requestLine[0];
    const QByteArray &target = requestLine[1];
    const QByteArray version = requestLine[2];
    // For "/a%20b?x=1" rawPath is "/a%20b", path is "/a b" and rawQuery is "x=1". Routes are
    // matched against the decoded path; the query stays encoded until query() splits it.
    const qsizetype question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (question >= 0)
        request.rawQuery = QString::fromLatin1(target.mid(question + 1));

    // lineEnd stands at the end of the request line at first, then at the end of each header in
    // turn. The last header ends exactly at headEnd, which stops the loop; a request without
    // headers has lineEnd equal to headEnd already and skips it.
    while (lineEnd < headEnd) {
        lineStart = lineEnd + 2;
        lineEnd = buffer.indexOf("\r\n", lineStart);
        const QByteArray line = buffer.mid(lineStart, lineEnd - lineStart);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon (-1) and one with an empty name (0).
        if (colon <= 0)
            return Parse::Malformed;
        request.headers.emplaceBack(line.left(colon), line.mid(colon + 1).trimmed());
    }

    // HTTP/1.0 closes after the answer unless the client asks for keep-alive; later 1.x versions
    // stay open unless it asks for close.
    const QByteArray connection = request.header("Connection").toLower();
    out.keepAlive = version == "HTTP/1.0" ? connection.contains("keep-alive")
                                          : !connection.contains("close");

    const qsizetype bodyStart = headEnd + 4;
    qsizetype end = bodyStart;
    // Chunked framing wins over a Content-Length, as HTTP requires. With neither header the
    // request has no body, and `end` stays at bodyStart.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        const Parse chunked = decodeChunked(buffer, bodyStart, request.body, end);
        if (chunked != Parse::Complete)
            return chunked;
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qsizetype length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0)
            return Parse::Malformed;
        if (buffer.size() < bodyStart + length)
            return Parse::Incomplete;
        request.body = buffer.mid(bodyStart, length);
        end = bodyStart + length;
    }
    // Takes away this request alone. Bytes behind it belong to the next request on the same
    // connection and are left for the caller's next round.
    buffer.remove(0, end);
    return Parse::Complete;
}

// `close` goes both ways: it comes in true when the client wants the connection closed, and is
// also set when the reply's own Connection header says close. The caller needs the result to stop
// reading and to hang up after the write.
QByteArray serialise(const StandInBackend::Reply &reply, const QByteArray &method, bool &close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                     + reasonPhrase(reply.status) + "\r\n";
    const bool forbidsBody = statusForbidsBody(reply.status);
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto &[name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        // A length given by the reply is kept even when it differs from the body, and no second
        // one is added. Reply::cutOff depends on this to promise more bytes than it sends.
        hasLength = hasLength || sameName(name, "Content-Length");
        if (sameName(name, "Connection")) {
            hasConnection = true;
            close = close || value.toLower().contains("close");
        }
    }
    if (!hasLength && !forbidsBody)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (close && !hasConnection)
        out += "Connection: close\r\n";
    out += "\r\n";
    // An answer to HEAD keeps the Content-Length of the body it would have had, but carries no
    // body bytes.
    if (!forbidsBody && method != "HEAD")
        out += reply.body;
    return out;
}

// Runs the event loop until the condition holds, checking it whenever the signal fires.
// QTest::qWaitFor would do, but it sleeps 10 ms between rounds, and the HTTP tests wait for
// the stand-in often enough for that to add up.
template <typename Object, typename Signal, typename Condition>
bool spinUntil(Object *sender, Signal signal, Condition condition, int timeoutMs)
{
    // The signal may have fired before the call, and it would not fire again for what has already
    // happened, so the condition is tested before any waiting.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so this connection ends with it and the lambda's references
    // to local variables are not used after the function returns.
    QObject::connect(sender, signal, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    // The loop ends on success and on timeout alike; asking once more tells the two apart.
    return condition();
}

} // namespace

// ---------------------------------------------------------------------------------------------

QByteArray StandInBackend::RecordedRequest::header(const QByteArray &name) const
{
    const QByteArray *value = findHeader(headers, name);
    return value ? *value : QByteArray();
}

bool StandInBackend::RecordedRequest::hasHeader(const QByteArray &name) const
{
    return findHeader(headers, name) != nullptr;
}

QUrlQuery StandInBackend::RecordedRequest::query() const
{
    return QUrlQuery(rawQuery);
}

nlohmann::ordered_json StandInBackend::RecordedRequest::json() const
{
    // Throws when the body is not valid JSON, an empty body included. Inside a route handler the
    // exception becomes a 500 answer through replyFor.
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd());
}

StandInBackend::Reply StandInBackend::Reply::json(const nlohmann::ordered_json &value, int status)
{
    return Reply{status,
                 {{"Content-Type", "application/json"}},
                 QByteArray::fromStdString(value.dump()),
                 0};
}

StandInBackend::Reply StandInBackend::Reply::text(QByteArray body, QByteArray contentType,
                                                  int status)
{
    return Reply{status, {{"Content-Type", std::move(contentType)}}, std::move(body), 0};
}

StandInBackend::Reply StandInBackend::Reply::empty(int status)
{
    return Reply{status, {}, {}, 0};
}

StandInBackend::Reply StandInBackend::Reply::redirect(QByteArray location, int status)
{
    return Reply{status, {{"Location", std::move(location)}}, {}, 0};
}

StandInBackend::Reply StandInBackend::Reply::noAnswer()
{
    // The other fields keep their defaults. The reply is still serialised and queued like the
    // rest, but sendNext stops at it, so the client sees an open connection with no answer.
    Reply reply;
    reply.answers = false;
    return reply;
}

StandInBackend::Reply StandInBackend::Reply::cutOff(QByteArray body, qsizetype declaredLength,
                                                    int status, QByteArray contentType)
{
    // With the body "abc" and a declared length of 10 the client gets three bytes, then the
    // connection closes with seven still owed. The Connection header matters: without a close the
    // client would go on waiting for them.
    return Reply{status,
                 {{"Content-Type", std::move(contentType)},
                  {"Content-Length", QByteArray::number(declaredLength)},
                  {"Connection", "close"}},
                 std::move(body),
                 0};
}

StandInBackend::Reply StandInBackend::Reply::withHeader(QByteArray name, QByteArray value) const
{
    // Works on a copy, so calls can be chained and a shared reply stays as it was. The header is
    // added, not replaced: a name used twice is sent twice.
    Reply copy = *this;
    copy.headers.emplaceBack(std::move(name), std::move(value));
    return copy;
}

StandInBackend::Reply StandInBackend::Reply::withDelay(int ms) const
{
    Reply copy = *this;
    copy.delayMs = ms;
    return copy;
}

StandInBackend::Reply StandInBackend::Reply::withHeldUntil(std::function<bool()> release) const
{
    Reply copy = *this;
    copy.heldUntil = std::move(release);
    return copy;
}

// ---------------------------------------------------------------------------------------------

struct StandInBackend::Connection
{
    // One answer waiting its turn, already turned into bytes. The fields after the bytes say when
    // it may go and whether the connection ends with it.
    struct Outgoing
    {
        QByteArray bytes;
        int delayMs = 0;
        bool close = false;
        bool never = false; // holds the connection silent for good
        std::function<bool()> heldUntil = {};
    };

    // The socket belongs to the server until it is deleted after a disconnect. The socket's own
    // signal handlers share ownership of this struct, so it lives as long as they do.
    QTcpSocket *socket = nullptr;
    quint64 id = 0;
    QByteArray buffer;
    std::deque<Outgoing> queue;
    bool waiting = false;  // a delayed answer holds back the ones queued behind it
    bool finished = false; // the client or an answer asked to close: read nothing more
};

StandInBackend::StandInBackend(QObject *parent, quint16 port)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // Port 0 lets the system choose a free port, which baseUrl() then reports. A failed listen is
    // only logged, so isListening() is the way to learn of it.
    connect(m_server, &QTcpServer::newConnection, this, &StandInBackend::acceptConnections);
    if (!m_server->listen(QHostAddress::LocalHost, port))
        qWarning() << "stand-in backend cannot listen:" << m_server->errorString();
}

StandInBackend::~StandInBackend()
{
    // The sockets' handlers reach into this object's members, which are gone by the time
    // QObject deletes the children; cut them loose first.
    const auto sockets = m_server->findChildren<QTcpSocket *>();
    // Disconnecting comes before abort() because abort() itself emits disconnected. Deleting the
    // server afterwards deletes the sockets as its children, along with the timers and handlers
    // tied to them, while the routes and requests still exist.
    for (QTcpSocket *socket : sockets) {
        socket->disconnect();
        socket->abort();
    }
    delete m_server;
}

bool StandInBackend::isListening() const
{
    return m_server->isListening();
}

QUrl StandInBackend::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

QUrl StandInBackend::url(const QString &pathAndQuery) const
{
    // The text is joined right behind the port number, so it must begin with a slash. Tolerant
    // mode lets a test write characters such as spaces without encoding them.
    return QUrl(baseUrl().toString() + pathAndQuery, QUrl::TolerantMode);
}

void StandInBackend::on(QByteArray method, QString path, Reply reply)
{
    // A fixed reply is stored as a handler that hands out a copy for every request, so there is
    // one kind of route to look up.
    on(std::move(method), std::move(path),
       Handler([reply = std::move(reply)](const RecordedRequest &) { return reply; }));
}

void StandInBackend::on(QByteArray method, QString path, Handler handler)
{
    // One route is kept for each pair of method and path. Registering the pair again swaps the
    // handler in place, which lets a test change an answer midway.
    for (auto &route : m_routes) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(handler);
            return;
        }
    }
    m_routes.push_back({std::move(method), std::move(path), std::move(handler)});
}

void StandInBackend::clearRoutes()
{
    m_routes.clear();
}

const QList<StandInBackend::RecordedRequest> &StandInBackend::requests() const
{
    // This is the live list: it grows when the event loop runs and empties on clearRequests().
    // Copy it to compare before and after.
    return m_requests;
}

StandInBackend::RecordedRequest StandInBackend::last() const
{
    // An empty list gives a blank record, because constLast() must not be called on one.
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.constLast();
}

QList<StandInBackend::RecordedRequest> StandInBackend::requestsTo(const QByteArray &method,
                                                                  const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const auto &request : m_requests) {
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

void StandInBackend::clearRequests()
{
    m_requests.clear();
}

bool StandInBackend::waitForRequests(int count, int timeoutMs)
{
    // Counts everything recorded since the last clearRequests(), not just what arrives during the
    // wait. With two requests recorded, waiting for 3 needs one more.
    return spinUntil(this, &StandInBackend::requestArrived,
                     [&] { return m_requests.size() >= count; }, timeoutMs);
}

quint16 StandInBackend::unusedPort()
{
    // A socket bound to the port but never listening: the kernel refuses every connection to
    // it, and while the socket stays open no other process can be given the port, as a port
    // that was merely free a moment ago could be (tests run side by side, each with stand-ins
    // of its own). It stays open until the process ends.
    static const quint16 port = [] {
        // Close-on-exec keeps programs started by the test from inheriting the socket, which would
        // hold the port after this process has ended.
        const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (held < 0)
            return quint16(0);
        // The zeroed address leaves the port at 0, so bind() picks one and getsockname() is needed
        // to learn which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(held, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(held, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            ::close(held);
            return quint16(0);
        }
        // The port is in network byte order. On a little-endian machine port 8080 (0x1F90) reads
        // as 0x901F, or 36895, until ntohs() swaps the bytes.
        return quint16(ntohs(address.sin_port));
    }();
    return port;
}

QUrl StandInBackend::refusedUrl()
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
}

void StandInBackend::acceptConnections()
{
    // One signal may stand for several waiting connections, so all of them are taken here.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        // The number is copied into each recorded request, so a test can tell whether two requests
        // shared a connection or the client opened a new one.
        connection->id = m_nextConnectionId++;
        connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came in before readyRead was connected would not be announced again by
        // themselves, so they are read here.
        if (socket->bytesAvailable() > 0)
            readFrom(connection);
    }
}

void StandInBackend::readFrom(const std::shared_ptr<Connection> &connection)
{
    connection->buffer += connection->socket->readAll();
    // One read may hold half a request or several. Each whole one is handled in turn, and an
    // unfinished rest stays in the buffer for the next readyRead.
    while (!connection->finished) {
        ParsedRequest parsed;
        const Parse result = takeRequest(connection->buffer, parsed);
        if (result == Parse::Incomplete)
            break;
        if (result == Parse::Malformed) {
            // The start of the next request cannot be found after a bad one, so the rest is
            // dropped. The 400 joins the queue behind earlier answers, and "GET" is passed just so
            // that its body is written. The bad request is neither recorded nor announced.
            connection->finished = true;
            connection->buffer.clear();
            bool close = true;
            connection->queue.push_back(
                {serialise(Reply::json({{"detail", "malformed request"}}, 400), "GET", close), 0,
                 true});
            break;
        }
        parsed.request.connectionId = connection->id;
        // Recorded before the signal, since waiters count the list when it fires. A waiter's loop
        // quits only after this handler has returned to it, so the answer is queued by then.
        m_requests.append(parsed.request);
        emit requestArrived();

        const Reply reply = replyFor(parsed.request);
        bool close = !parsed.keepAlive;
        QByteArray bytes = serialise(reply, parsed.request.method, close);
        connection->queue.push_back({std::move(bytes), reply.delayMs, close, !reply.answers, reply.heldUntil});
        if (close) {
            // Whatever the client sent after a request that closes the connection is discarded
            // unread.
            connection->finished = true;
            connection->buffer.clear();
        }
    }
    sendNext(connection);
}

StandInBackend::Reply StandInBackend::replyFor(const RecordedRequest &request) const
{
    // Method and path must both match exactly; the query plays no part, and a handler that cares
    // reads it from the request.
    for (const auto &route : m_routes) {
        if (route.method != request.method || route.path != request.path)
            continue;
        // Qt does not support exceptions passing through its event loop, so a failing handler is
        // turned into a 500 whose body names the cause for the test.
        try {
            return route.handler(request);
        } catch (const std::exception &error) {
            return Reply::json({{"detail", std::string("stand-in handler threw: ") + error.what()}},
                               500);
        } catch (...) {
            return Reply::json({{"detail", "stand-in handler threw"}}, 500);
        }
    }
    return Reply::json({{"detail", "no route"}}, 404);
}

void StandInBackend::sendNext(const std::shared_ptr<Connection> &connection)
{
    QTcpSocket *socket = connection->socket;
    // Answers leave strictly in request order, as HTTP/1.1 demands on one connection. `waiting`
    // stops the whole queue at its front, and later requests are still read and recorded
    // meanwhile.
    while (!connection->waiting && !connection->queue.empty()) {
        auto &front = connection->queue.front();
        if (front.never) {
            // Nothing clears this flag again, so answers behind a silent one stay unsent as well.
            connection->waiting = true;
            return;
        }
        if (front.heldUntil && !front.heldUntil()) {
            connection->waiting = true;
            // The handler must disconnect itself, but its handle exists only once connect() has
            // returned; the shared pointer lets the lambda see it then. The condition is asked
            // again when a request arrives on any connection, and queued delivery puts that after
            // the arriving request has been handled.
            auto check = std::make_shared<QMetaObject::Connection>();
            *check = connect(this, &StandInBackend::requestArrived, socket, [this, connection, check] {
                if (!connection->queue.empty() && !connection->queue.front().heldUntil())
                    return;
                QObject::disconnect(*check);
                // Cleared so that sendNext does not ask again. A reply with both a hold and a
                // delay waits for its release first and then for the full delay.
                if (!connection->queue.empty())
                    connection->queue.front().heldUntil = nullptr;
                connection->waiting = false;
                sendNext(connection);
            }, Qt::QueuedConnection);
            return;
        }
        if (front.delayMs > 0) {
            // Counted from the request's arrival; the timer dies with the socket, so an answer
            // is dropped only when the client has gone away.
            connection->waiting = true;
            // The delay is set to 0 as it is taken. Otherwise the timer's call to sendNext would
            // find the same front answer still delayed and wait once more.
            const int delay = std::exchange(front.delayMs, 0);
            QTimer::singleShot(delay, Qt::PreciseTimer, socket, [this, connection] {
                connection->waiting = false;
                sendNext(connection);
            });
            return;
        }
        // Moved out before the pop, which destroys the element that `front` refers to.
        const Connection::Outgoing outgoing = std::move(front);
        connection->queue.pop_front();
        // With the client gone, the answer is dropped and the loop goes on to empty the queue.
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        socket->write(outgoing.bytes);
        if (outgoing.close) {
            connection->queue.clear();
            socket->disconnectFromHost(); // after the written bytes have gone out
        }
    }
}

// ---------------------------------------------------------------------------------------------

SilentListener::SilentListener(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // The count goes up before the signal, so a waiter sees the new value. It never goes down:
        // a client that leaves still counts as one connection.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            ++m_connections;
            emit connectionAccepted();
            // Read so that the client's writes never stall, and answer nothing.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning() << "silent listener cannot listen:" << m_server->errorString();
}

SilentListener::~SilentListener()
{
    const auto sockets = m_server->findChildren<QTcpSocket *>();
    // Handlers are cut first so that abort() does not schedule the sockets for deletion; they are
    // deleted with the server right after.
    for (QTcpSocket *socket : sockets) {
        socket->disconnect();
        socket->abort();
    }
    delete m_server;
}

bool SilentListener::isListening() const
{
    return m_server->isListening();
}

QUrl SilentListener::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

QUrl SilentListener::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery, QUrl::TolerantMode);
}

int SilentListener::connectionCount() const
{
    return m_connections;
}

bool SilentListener::waitForConnections(int count, int timeoutMs)
{
    // Connections accepted before the call count too, so the wait returns at once when there are
    // enough already.
    return spinUntil(this, &SilentListener::connectionAccepted,
                     [&] { return m_connections >= count; }, timeoutMs);
}
