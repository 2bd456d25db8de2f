#include "voice/asr_websocket_io.h"

#include "backend/http_client.h"
#include "ui/outcome.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QWebSocket>

#include <stdexcept>

namespace {

// QWebSocket tells a handshake the service answered with an HTTP status only in its own
// developer's words ("QWebSocketPrivate::processHandshake: Unhandled http status code: 403
// (Forbidden)."); the user is told that the service refused, and with which status. Any other
// failure never reached the service (refused, lookup, TLS) and reads as every failed connection.
std::exception_ptr handshakeFailure(const QString &reason)
{
    static const QRegularExpression refusal(QStringLiteral("status code: (\\d{3})\\b"));
    const QRegularExpressionMatch status = refusal.match(reason);
    if (!status.hasMatch())
        return std::make_exception_ptr(HttpClientError(reason));
    return std::make_exception_ptr(std::runtime_error(
        QStringLiteral("语音服务拒绝连接（HTTP %1）").arg(status.captured(1)).toStdString()));
}

} // namespace

AsrWebSocketImpl::AsrWebSocketImpl() = default;

AsrWebSocketImpl::~AsrWebSocketImpl()
{
    if (_webSocket)
        _webSocket->disconnect(this);
    // A handshake still awaited ends with a cancellation, also one whose end is on its way.
    cancelWaitsOf(this);
}

QCoro::Task<void> AsrWebSocketImpl::open(QUrl endpoint, Headers headers)
{
    _webSocket = std::make_unique<QWebSocket>();
    QWebSocket *socket = _webSocket.get();
    m_handshake = Handshake::pending;

    connect(socket, &QWebSocket::connected, this, [this] {
        if (m_handshake != Handshake::pending)
            return;
        m_handshake = Handshake::opened;
        Q_EMIT handshakeEnded();
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        const QString reason = socket->errorString();
        if (m_handshake == Handshake::pending) {
            m_handshake = Handshake::failed;
            m_failure = handshakeFailure(reason);
            Q_EMIT handshakeEnded();
        } else if (m_handshake == Handshake::opened) {
            Q_EMIT failed(reason);
        }
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        if (m_handshake == Handshake::pending) {
            m_handshake = Handshake::failed;
            m_failure = std::make_exception_ptr(
                HttpClientError(QStringLiteral("the connection closed during the handshake")));
            Q_EMIT handshakeEnded();
        } else if (m_handshake == Handshake::opened) {
            Q_EMIT done();
        }
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, &AsrWebSocketImpl::binaryMessage);

    QNetworkRequest request(endpoint);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    socket->open(request);

    if (m_handshake == Handshake::pending) {
        auto *ended = new Outcome;
        ended->setParent(this);
        connect(this, &AsrWebSocketImpl::handshakeEnded, ended, &Outcome::settleDone);
        co_await untilSettled(ended);
    }
    if (m_handshake != Handshake::opened)
        std::rethrow_exception(m_failure);
}

void AsrWebSocketImpl::abort()
{
    if (_webSocket && m_handshake == Handshake::pending) {
        m_handshake = Handshake::failed;
        m_failure = std::make_exception_ptr(std::runtime_error("the connection was cancelled"));
        _webSocket->disconnect(this);
        _webSocket->abort();
        Q_EMIT handshakeEnded();
    }
}

void AsrWebSocketImpl::add(const QByteArray &message)
{
    if (!_webSocket || m_handshake != Handshake::opened)
        throw std::runtime_error("the connection is not open");
    if (_webSocket->sendBinaryMessage(message) != message.size())
        throw std::runtime_error(_webSocket->errorString().toStdString());
}

void AsrWebSocketImpl::close()
{
    if (!_webSocket)
        return;
    _webSocket->disconnect(this);
    _webSocket->close();
    // The socket may still be inside one of its own signals.
    _webSocket.release()->deleteLater();
    m_handshake = Handshake::none;
}
