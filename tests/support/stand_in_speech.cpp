/*
 * Runs a speech service on a local port in two stages. A plain TCP server first peeks at each
 * request head and either refuses it, ignores it, drops it or passes the socket to a WebSocket
 * server that does not listen itself. Upgraded sockets then deliver binary frames, which are
 * decoded, stored and shown to onFrame, while replies go out on the newest connection. Handshakes,
 * frames, text messages and disconnects emit changed(), which wakes the waiting functions to test
 * their condition again.
 */
#include "support/stand_in_speech.h"

#include "voice/asr_frames.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

QByteArray StandInSpeechService::Handshake::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

StandInSpeechService::StandInSpeechService(QObject *parent)
    : QObject(parent)
    , m_tcp(new QTcpServer(this))
    , m_ws(new QWebSocketServer(QStringLiteral("stand-in speech"), QWebSocketServer::NonSecureMode,
                                this))
{
    m_tcp->listen(QHostAddress::LocalHost, 0);
    // Kept in a member because serverPort() returns 0 once the server is closed, and url() must
    // still name the port after stopListening().
    m_port = m_tcp->serverPort();
    connect(m_tcp, &QTcpServer::newConnection, this, &StandInSpeechService::onTcpConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, &StandInSpeechService::onWebSocket);
}

StandInSpeechService::~StandInSpeechService()
{
    for (const QPointer<QWebSocket> &socket : m_sockets) {
        if (socket) {
            // Cut before abort(), whose disconnected signal would otherwise emit changed() from an
            // object being destroyed.
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
    }
}

QUrl StandInSpeechService::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)));
}

int StandInSpeechService::openConnections() const
{
    int open = 0;
    for (const QPointer<QWebSocket> &socket : m_sockets)
        open += socket && socket->state() == QAbstractSocket::ConnectedState;
    return open;
}

void StandInSpeechService::onTcpConnection()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHandshake(socket); });
        // The socket is its own receiver here, so the disconnect(this) in readHandshake() leaves
        // this clean-up in place.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void StandInSpeechService::readHandshake(QTcpSocket *socket)
{
    // Peeked, not read: the WebSocket server reads the same bytes again.
    const QByteArray head = socket->peek(socket->bytesAvailable());
    // A head that arrives in pieces stays in the socket's buffer, so the next readyRead sees it
    // again from its first byte.
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // From here on further bytes must not start a second parse of the same handshake.
    socket->disconnect(this);

    Handshake handshake;
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    handshake.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are skipped.
        if (colon > 0)
            handshake.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    auto refuse = [&](int status, const QByteArray &reason) {
        handshake.status = status;
        // disconnectFromHost() closes only after the pending bytes are written, so the client
        // still gets the status; abort() would discard them.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                      + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    if (mode == Mode::neverAnswer) {
        handshake.status = 0;
    } else if (mode == Mode::hangUp) {
        socket->abort();
    } else if (mode == Mode::forbidden) {
        refuse(403, "Forbidden");
    } else if (handshake.path != path) {
        // The path is checked before the key, so a request wrong in both gets 404, not 401.
        refuse(404, "Not Found");
    } else if (handshake.header("X-Api-Key") != accessKey
               || handshake.header("X-Api-Resource-Id") != "volc.bigasr.sauc.duration"
               || handshake.header("X-Api-Request-Id").isEmpty()) {
        refuse(401, "Unauthorized");
    } else {
        handshake.status = 101;
        socket->disconnect(this);
        m_ws->handleConnection(socket);
    }
    // Recorded once the outcome is known, so a test that waits for a handshake reads its final
    // status.
    m_handshakes.append(handshake);
    Q_EMIT changed();
}

void StandInSpeechService::onWebSocket()
{
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        m_sockets.append(socket);
        m_current = socket;
        // Taken after the append, so the first connection is 1. The lambda captures it, and frames
        // from an older connection keep their number when a newer one becomes current.
        const int connection = int(m_sockets.size());
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, connection](const QByteArray &message) { onBinary(message, connection); });
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
            textMessages.append(message);
            Q_EMIT changed();
        });
        connect(socket, &QWebSocket::disconnected, this, &StandInSpeechService::changed);
    }
}

void StandInSpeechService::onBinary(const QByteArray &message, int connection)
{
    Frame frame;
    frame.raw = message;
    frame.connection = connection;
    // A shorter message has no complete header: it is still recorded, with zero fields and
    // wellFormed false.
    if (message.size() >= 8) {
        // Two fields share a byte: 0x12 gives type 1 and flags 2.
        frame.type = quint8(message[1]) >> 4;
        frame.flags = quint8(message[1]) & 0x0F;
        frame.serialization = quint8(message[2]) >> 4;
        frame.compression = quint8(message[2]) & 0x0F;
        frame.size = qFromBigEndian<quint32>(message.constData() + 4);
        // A 20-byte message must announce 12. The sum is done in 64 bits, since 0xFFFFFFFF + 8
        // would wrap to 7 in 32.
        frame.wellFormed = quint8(message[0]) == 0x11 && message[3] == 0
                           && quint64(frame.size) + 8 == quint64(message.size());
        const QByteArray payload = message.mid(8);
        if (frame.compression == 1 && !payload.isEmpty()) {
            if (AsrFrames::gunzip(payload, frame.payload) != AsrFrames::InflateResult::ok)
                frame.wellFormed = false;
        } else {
            frame.payload = payload;
        }
    }
    // Stored before onFrame runs, so the callback already finds this frame in frames().
    m_frames.append(frame);
    if (onFrame)
        onFrame(frame);
    if (mode == Mode::closeAfterRequest && frame.type == AsrFrames::fullClientRequest)
        closeConnection();
    Q_EMIT changed();
}

void StandInSpeechService::sendResult(const QString &text, bool compress)
{
    QByteArray json = R"({"audio_info":{"duration":1200},"result":{"text":)";
    json += '"' + text.toUtf8() + R"(","utterances":[]}})";
    const QByteArray payload = compress ? AsrFrames::gzip(json) : json;
    char size[4];
    // Counts the bytes as sent, after any compression.
    qToBigEndian(quint32(payload.size()), size);
    // The header's second word is a sequence number the client does not read.
    sendRaw(QByteArray::fromHex("1190110000000001") + QByteArray(size, 4) + payload);
}

void StandInSpeechService::sendError(quint32 code, const QString &message)
{
    const QByteArray text = message.toUtf8();
    char words[8];
    qToBigEndian(code, words);
    // The length is in UTF-8 bytes, not characters: "é" counts as 2.
    qToBigEndian(quint32(text.size()), words + 4);
    sendRaw(QByteArray::fromHex("11f01000") + QByteArray(words, 8) + text);
}

void StandInSpeechService::sendRaw(const QByteArray &message)
{
    // With no connection yet, or after the socket was deleted, the message is dropped silently.
    if (m_current)
        m_current->sendBinaryMessage(message);
}

void StandInSpeechService::sendText(const QString &message)
{
    if (m_current)
        m_current->sendTextMessage(message);
}

void StandInSpeechService::closeConnection()
{
    if (m_current)
        m_current->close();
}

void StandInSpeechService::stopListening()
{
    // Ends only the accepting; connections already upgraded stay open.
    m_tcp->close();
}

bool StandInSpeechService::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. A wake-up by changed() may concern something else, hence the loop.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &StandInSpeechService::changed, &loop, &QEventLoop::quit);
        timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    return true;
}

bool StandInSpeechService::waitForFrames(int count, int timeoutMs)
{
    // Counts every frame since construction, not since the call: after two frames, waiting for one
    // more means passing 3.
    return waitFor([this, count] { return m_frames.size() >= count; }, timeoutMs);
}

bool StandInSpeechService::waitForHandshakes(int count, int timeoutMs)
{
    return waitFor([this, count] { return m_handshakes.size() >= count; }, timeoutMs);
}

bool StandInSpeechService::waitForClosed(int timeoutMs)
{
    // Also true at once when no connection was ever upgraded, so wait for the handshake first.
    return waitFor([this] { return openConnections() == 0; }, timeoutMs);
}
