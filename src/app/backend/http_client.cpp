#include "backend/http_client.h"

#include "ui/outcome.h"
#include "utils/async.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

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

// The outcome of a wait that ran out; an answer settles it with 0.
constexpr int timedOut = 1;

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

// The head announced more body than arrived. A compressed body is unpacked by Qt, so its
// length says nothing about the announced one; a status without a body may announce the length
// of what it stands for.
bool isCutShort(const HttpResponse &response)
{
    if (response.status < 200 || response.status == 204 || response.status == 304
        || !response.header("Content-Encoding").isEmpty())
        return false;
    bool ok = false;
    const qint64 announced = response.header("Content-Length").trimmed().toLongLong(&ok);
    return ok && response.body.size() < announced;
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

HttpClient::~HttpClient()
{
    const QSet<QObject *> waits = std::exchange(m_waits, {});
    for (QObject *wait : waits)
        qobject_cast<Outcome *>(wait)->cancel();
}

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
    if (!request.timeout)
        networkRequest.setTransferTimeout(int(std::max<qint64>(1, m_stallLimit.count())));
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
        // The answer and the time-out race for one outcome that lives in this frame. Awaiting
        // the reply's signal with a time-out instead resumes through a call queued on the
        // reply, which is still delivered when the time-out wins at the same moment, and then
        // resumes a wait that has already ended (a crash when an answer comes just as the
        // time-out falls due). Only the first of the two settles the outcome.
        Outcome outcome;
        connect(reply, &QNetworkReply::finished, &outcome, &Outcome::settleDone);
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &outcome, [&outcome] { outcome.settle(timedOut); });
        if (limit.count() >= 0)
            deadline.start(limit);
        m_waits.insert(&outcome);
        const auto settled = co_await qCoro(&outcome, &Outcome::settled);
        // Cancelled: this client is being destroyed, and nothing of it may be touched, nor
        // may an answer that had come already reach the caller.
        if (outcome.cancelled())
            throw Async::Cancelled();
        m_waits.remove(&outcome);
        if (settled == timedOut && guard && !guard->isFinished()) {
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

    // A connection lost in the middle of the body still leaves the status of the head; the
    // body is cut short, so the answer is not the server's and must not pass for it.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        const QString message = reply->errorString();
        reply->deleteLater();
        throw HttpClientError(message);
    }

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    reply->deleteLater();
    // Qt does not always report that loss: a body shorter than its head announced is one too.
    if (isCutShort(response))
        throw HttpClientError(QStringLiteral("the connection closed before the whole answer arrived"));
    co_return response;
}
