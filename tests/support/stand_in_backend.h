#pragma once

// A stand-in for the charting service, run on 127.0.0.1 inside the test process.
//
// It is a small HTTP/1.1 server written directly on QTcpServer rather than on QHttpServer.
// The tests check the client's requests byte for byte and must provoke answers that a
// well-behaved server framework smooths over, so the server has to:
//   - record the query exactly as the client encoded it ("a%2Bb%40c.com" stays so), the
//     header names with the client's spelling and in the client's order, and the body as raw
//     bytes (QHttpServerRequest normalises some of this and hides the rest);
//   - answer with any status, any headers and any body, including a 204 with nothing after
//     the head, a 3xx that the client must see itself, and bytes that are not UTF-8;
//   - hold an answer back for a while without blocking the event loop, and still send it when
//     the client has stopped waiting, which Qt 6.4's QHttpServer makes awkward (its route
//     callbacks are meant to answer before they return).
// HTTP/1.1 as QNetworkAccessManager speaks it is a small subset: a request line, header
// lines, a body sized by Content-Length (a chunked one is decoded too), several requests one
// after another on a kept-alive connection, and several connections at once. Requests on one connection are answered in
// the order they arrived even when an earlier answer is delayed; other connections are not
// held up by it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;

class StandInBackend : public QObject
{
    Q_OBJECT

public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct RecordedRequest
    {
        QByteArray method;
        QString path;        // percent-decoded; routes match on this
        QByteArray rawPath;  // as sent, still percent-encoded
        QString rawQuery;    // as sent after '?', still percent-encoded; empty when none
        HeaderList headers;  // in arrival order, names spelt as sent
        QByteArray body;     // raw bytes
        quint64 connectionId = 0; // tells whether two requests shared a kept-alive connection

        // First value of the header, matched without regard to case; empty when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
        // The query for reading values; QUrlQuery leaves '+' as it is, it is not a space.
        QUrlQuery query() const;
        // The body parsed as JSON; throws nlohmann::json::parse_error when it is not JSON.
        nlohmann::ordered_json json() const;
    };

    struct Reply
    {
        int status = 200;
        HeaderList headers;
        QByteArray body;
        int delayMs = 0; // time between the request's arrival and the answer
        bool answers = true; // false: the request is taken and nothing is ever sent back
        // When set, the answer waits until it holds, looked at again whenever a request arrives:
        // an order between calls that a test needs, without a guess at how long one takes.
        std::function<bool()> heldUntil = {};

        static Reply json(const nlohmann::ordered_json &value, int status = 200);
        static Reply text(QByteArray body, QByteArray contentType = "text/plain; charset=utf-8",
                          int status = 200);
        // A status with no body at all (204, 401 without detail, ...).
        static Reply empty(int status);
        static Reply redirect(QByteArray location, int status = 302);
        // A server that hangs on this route: the connection stays open and silent, and the
        // answers queued behind it on the same connection wait for ever too.
        static Reply noAnswer();
        // A connection lost in the middle of the body: the head announces `declaredLength`
        // bytes, only `body` follows, then the connection is closed.
        static Reply cutOff(QByteArray body, qsizetype declaredLength, int status = 200,
                            QByteArray contentType = "application/json");

        Reply withHeader(QByteArray name, QByteArray value) const;
        Reply withDelay(int ms) const;
        Reply withHeldUntil(std::function<bool()> release) const;
    };

    using Handler = std::function<Reply(const RecordedRequest &)>;

    // Listens on `port` of 127.0.0.1, or on a free one when it is 0.
    explicit StandInBackend(QObject *parent = nullptr, quint16 port = 0);
    ~StandInBackend() override;

    bool isListening() const;
    // "http://127.0.0.1:<port>", without a trailing slash.
    QUrl baseUrl() const;
    // baseUrl() followed by the path (and query) given, e.g. url("/api/v1/me?x=1").
    QUrl url(const QString &pathAndQuery) const;

    // A later route for the same method and path replaces the earlier one. The handler runs
    // when the request has arrived, before any delay of its reply; an exception it throws
    // becomes a 500 answer.
    void on(QByteArray method, QString path, Reply reply);
    void on(QByteArray method, QString path, Handler handler);
    void clearRoutes();

    const QList<RecordedRequest> &requests() const;
    // The latest request; a default-constructed one (empty method) when there is none yet.
    RecordedRequest last() const;
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests();
    // Runs the event loop until `count` requests in all have been recorded since the last
    // clearRequests(); false when the time ran out first. Returns as soon as the request is
    // in, not after a polling interval. The default bound only ends a wait that failed: it
    // leaves room for valgrind, which runs the suite 20 to 50 times slower.
    bool waitForRequests(int count, int timeoutMs = 60000);

    // An address where nothing listens, so that a connection attempt is refused at once; the
    // port is held for the whole process, so no other test process can be given it.
    static quint16 unusedPort();
    static QUrl refusedUrl();

signals:
    void requestArrived();

private:
    struct Connection;
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
    };

    void acceptConnections();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void sendNext(const std::shared_ptr<Connection> &connection);
    Reply replyFor(const RecordedRequest &request) const;

    QTcpServer *m_server = nullptr;
    std::vector<Route> m_routes;
    QList<RecordedRequest> m_requests;
    quint64 m_nextConnectionId = 1;
};

// Accepts connections on 127.0.0.1 and never answers: what a server that has hung looks like.
class SilentListener : public QObject
{
    Q_OBJECT

public:
    explicit SilentListener(QObject *parent = nullptr);
    ~SilentListener() override;

    bool isListening() const;
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;
    int connectionCount() const;
    bool waitForConnections(int count, int timeoutMs = 60000);

signals:
    void connectionAccepted();

private:
    QTcpServer *m_server = nullptr;
    int m_connections = 0;
};
