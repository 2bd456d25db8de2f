#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using QueryItems = QList<QPair<QString, QString>>;

// The query part of an address with every name and value percent-encoded, "+" included
// (QUrlQuery leaves it, and servers read a bare "+" as a blank).
QString encodeQuery(const QueryItems &items);

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // Stop waiting after this long; the request itself goes on. None waits as long as the
    // connection keeps moving (see HttpClient::setStallLimit).
    std::optional<std::chrono::milliseconds> timeout;
};

// A complete answer: status line, headers and the raw body.
struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // Header value by name, compared without case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    // The body read as text by the charset of its Content-Type (see decodeBody).
    QString text() const;
};

// The wait for an answer ran out; the request was left to finish on its own.
class HttpTimeoutError : public std::runtime_error
{
public:
    HttpTimeoutError();
};

// The request never got an answer: refused connection, failed name lookup and the like.
class HttpClientError : public std::runtime_error
{
public:
    explicit HttpClientError(const QString &message);
    QString message() const;
};

// The body holds bytes that are not valid in the charset it was read with.
class TextDecodingError : public std::runtime_error
{
public:
    explicit TextDecodingError(const QString &charset);
};

// Reads a body as text: a charset named in the Content-Type when it is one we know;
// UTF-8 for "application/json" without a charset; Latin-1 otherwise.
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// A plain HTTP client over one QNetworkAccessManager: no default headers, no redirects
// followed, and a time-out that ends the wait without aborting the request at once. Never
// logs what it sends or receives, since tokens, passwords and codes travel here.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    // Ends every pending send() at once with Async::Cancelled, so that no waiting coroutine
    // (and whatever its frame holds) is left suspended for good; also one whose answer has
    // arrived, since its caller would go on inside the destruction of its owner.
    ~HttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Every time-out is multiplied by this; tests shorten the waits with it.
    void setTimeoutFactor(double factor) { m_timeoutFactor = factor; }
    // How long a request whose wait ran out may still answer before it is aborted.
    void setAbandonGrace(std::chrono::milliseconds grace) { m_abandonGrace = grace; }
    // A request without a time-out of its own fails once its connection has carried no byte for
    // this long, so a server that takes the connection and never answers cannot keep it (and
    // the screen that waits for it) busy for good. Long transfers that keep moving go on.
    void setStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // Drops the connection pool; requests in flight still end.
    void close();

protected:
    // Called for each request before it goes out.
    virtual void prepare(QNetworkRequest &request);
    // Called once when the head of an answer arrives, also after the caller stopped waiting.
    virtual void headReceived(QNetworkReply *reply);

private:
    QNetworkAccessManager *m_manager;
    // The waits (Outcome objects) of the requests in flight, in the frames of their send().
    QSet<QObject *> m_waits;
    double m_timeoutFactor = 1.0;
    std::chrono::milliseconds m_abandonGrace{30'000};
    std::chrono::milliseconds m_stallLimit{120'000};
};
