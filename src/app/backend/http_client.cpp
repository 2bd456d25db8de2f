#include "backend/http_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <coroutine>
#include <utility>

namespace {

// Awaits the end of a reply, or the limit (negative: none), whichever comes first; true when
// the reply has finished. Both wake-ups reach the coroutine through a receiver that this awaiter
// owns, so a finish still queued when the limit ran out is dropped with it instead of resuming a
// coroutine that has gone on. (QCoro's signal wait with a time-out queues its wake-up on the
// reply, and such a late one wrote into the ended coroutine's frame.)
class ReplyEnd
{
public:
    ReplyEnd(QNetworkReply *reply, std::chrono::milliseconds limit)
        : m_reply(reply)
        , m_limit(limit)
    {
    }
    ReplyEnd(const ReplyEnd &) = delete;
    ReplyEnd &operator=(const ReplyEnd &) = delete;
    ~ReplyEnd()
    {
        if (!m_receiver)
            return;
        // The receiver may be inside its own slot (the one that resumed the coroutine): it goes
        // later, with nothing left that could call into this awaiter.
        m_timer->stop();
        if (m_reply)
            QObject::disconnect(m_reply, nullptr, m_receiver, nullptr);
        QCoreApplication::removePostedEvents(m_receiver, QEvent::MetaCall);
        m_receiver->deleteLater();
    }

    bool await_ready() const noexcept { return m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_waiting = waiting;
        m_receiver = new QObject;
        m_timer = new QTimer(m_receiver);
        QObject::connect(m_reply, &QNetworkReply::finished, m_receiver, [this] { settle(); },
                         Qt::QueuedConnection);
        if (m_limit.count() >= 0) {
            m_timer->setSingleShot(true);
            QObject::connect(m_timer, &QTimer::timeout, m_receiver, [this] { settle(); });
            m_timer->start(m_limit);
        }
    }

    // A reply that finished just as the limit ran out counts as finished.
    bool await_resume() const noexcept { return m_reply && m_reply->isFinished(); }

private:
    void settle()
    {
        if (!m_waiting)
            return;
        m_timer->stop();
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_limit;
    std::coroutine_handle<> m_waiting;
    QObject *m_receiver = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString HttpResponse::text() const
{
    return decodeBody(body, header("Content-Type"));
}

HttpTimeoutError::HttpTimeoutError()
    : std::runtime_error("请求超时")
{
}

HttpClientError::HttpClientError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString HttpClientError::message() const
{
    return QString::fromUtf8(what());
}

TextDecodingError::TextDecodingError(const QString &charset)
    : std::runtime_error(("invalid " + charset + " bytes in the response body").toStdString())
{
}

namespace {

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.toLower().startsWith("charset=")) {
            QByteArray name = item.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &body, const QString &name)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw TextDecodingError(name);
    return text;
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    if (!charset.isEmpty()) {
        if (const auto encoding = QStringConverter::encodingForName(charset.constData()))
            return decodeWith(*encoding, body, QString::fromLatin1(charset));
    }
    const QByteArray mediaType = contentType.split(';').first().trimmed().toLower();
    if (charset.isEmpty() && mediaType == "application/json")
        return decodeWith(QStringConverter::Utf8, body, QStringLiteral("UTF-8"));
    return QString::fromLatin1(body);
}

QString encodeQuery(const QueryItems &items)
{
    QStringList pairs;
    pairs.reserve(items.size());
    for (const auto &[name, value] : items)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    return pairs.join(QLatin1Char('&'));
}

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::close()
{
    m_manager->clearConnectionCache();
}

void HttpClient::prepare(QNetworkRequest &)
{
}

void HttpClient::headReceived(QNetworkReply *)
{
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    prepare(networkRequest);

    QNetworkReply *reply = request.body
        ? m_manager->sendCustomRequest(networkRequest, request.method, *request.body)
        : m_manager->sendCustomRequest(networkRequest, request.method);

    // The reply outlives a caller that stopped waiting, so a late head is still inspected.
    // Both signals can carry the first sight of the head; the property makes it count once.
    const auto inspectHead = [this, reply] {
        if (!reply->property("headSeen").toBool()
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            reply->setProperty("headSeen", true);
            headReceived(reply);
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, inspectHead);
    connect(reply, &QNetworkReply::finished, this, inspectHead);

    QPointer<QNetworkReply> guard(reply);
    if (!reply->isFinished()) {
        std::chrono::milliseconds limit{-1};
        if (request.timeout)
            limit = std::chrono::milliseconds(qint64(double(request.timeout->count()) * m_timeoutFactor));
        // The reply is released only below, or when it ends after the wait ran out.
        ReplyEnd end(reply, limit);
        const bool finished = co_await end;
        if (!guard)
            throw HttpClientError(QStringLiteral("request cancelled"));
        if (!finished) {
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
            // A late answer is still looked at for a while. After that the request is given
            // up: it holds one of the few connections to its host, and a handful of hung
            // requests would make every later call to that host queue behind them.
            QTimer::singleShot(m_abandonGrace, reply, [reply] {
                if (!reply->isFinished())
                    reply->abort();
            });
            throw HttpTimeoutError();
        }
    }
    if (!guard)
        throw HttpClientError(QStringLiteral("request cancelled"));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const QString message = reply->errorString();
        reply->deleteLater();
        throw HttpClientError(message);
    }

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    reply->deleteLater();
    co_return response;
}
