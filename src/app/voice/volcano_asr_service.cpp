/*
 * Keeps one WebSocket connection to the speech service and turns its binary frames into signals.
 * connect() waits out a running stop or handshake, opens a socket in m_opening, moves it to
 * _socket on success and sends the request; sendAudio() then adds chunks and _onMessage() reports
 * the answers. stop() sends the last packet, waits, closes and emits stopFinished, which lets
 * waiting callers go on. _isConnected gates the sending, m_stopping spans the closing wait, and
 * _isClosing mutes errors until the next connect().
 */
#include "voice/volcano_asr_service.h"

#include "backend/failure_text.h"
#include "build_config.h"
#include "ui/outcome.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "voice/asr_frames.h"
#include "voice/asr_websocket_io.h"

#include <QDebug>
#include <QPointer>

#include <chrono>
#include <stdexcept>

namespace {

// Pads but does not cut: 255 with width 4 gives 00ff, while a value with more digits than the
// width keeps them all.
QString hexPadded(quint64 value, int width)
{
    return QString::number(value, 16).rightJustified(width, QLatin1Char('0'));
}

qint64 microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The clock in microseconds XOR the clock in milliseconds shifted by 16 bits.
quint64 _randomInt()
{
    const quint64 first = quint64(microsecondsNow());
    const quint64 millis = quint64(microsecondsNow()) / 1000;
    return first ^ (millis << 16);
}

} // namespace

VolcanoAsrService::Settings VolcanoAsrService::buildSettings()
{
    return {QUrl(QString::fromUtf8(BuildConfig::asrEndpoint)),
            QString::fromUtf8(BuildConfig::asrAccessKey)};
}

VolcanoAsrService::VolcanoAsrService(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

VolcanoAsrService::~VolcanoAsrService()
{
    // A stop waiting for the socket to close, and a connect or closingDone() waiting behind it
    // or behind a handshake, would stay suspended for good, their frames and their callers'
    // lost: they end now with a cancellation, while everything of this service is still there.
    cancelWaitsOf(this);
    // A handshake in progress ends with its socket, the same way.
    m_opening.reset();
}

QString VolcanoAsrService::_generateUuid()
{
    // The masks fix the digits that mark a version 4 UUID: low bits abc of r1 give 4abc, and the
    // fourth group runs from 8000 to bfff. The first two groups are the low 32 bits of the time
    // and the 16 bits above them.
    const quint64 t = quint64(microsecondsNow());
    const quint64 r1 = _randomInt();
    const quint64 r2 = _randomInt();
    return hexPadded(t % (quint64(1) << 32), 8) + QLatin1Char('-')
           + hexPadded((t >> 32) & 0xFFFF, 4) + QLatin1Char('-')
           + hexPadded((r1 & 0x0FFF) | 0x4000, 4) + QLatin1Char('-')
           + hexPadded((r2 & 0x3FFF) | 0x8000, 4) + QLatin1Char('-') + hexPadded(r2 >> 16, 8)
           + hexPadded(r1 >> 16, 8);
}

QCoro::Task<void> VolcanoAsrService::connect()
{
    QPointer<VolcanoAsrService> self(this);
    // A dictation started right after a stop gets a connection of its own once the old one
    // is closed, instead of finding the closing one still marked as connected; one handshake
    // runs at a time, and a second caller takes over the first one's connection.
    while (m_stopping || m_opening) {
        // The loop tests both conditions again after each wait, because another waiting connect()
        // may have begun its own handshake in the meantime.
        if (m_stopping)
            co_await waitFor(&VolcanoAsrService::stopFinished);
        else
            co_await waitFor(&VolcanoAsrService::handshakeFinished);
        if (!self)
            co_return;
    }
    if (_isConnected)
        co_return;

    // Still set from the last stop(); left so, it would mute the errors of the new connection.
    _isClosing = false;
    if (_socket) {
        // An ended connection is replaced.
        _socket->close();
        _socket.reset();
    }

    if (m_settings.endpoint.isEmpty() || !m_settings.endpoint.isValid()
        || m_settings.accessKey.isEmpty()) {
        const QString reason = QStringLiteral("未配置语音识别服务");
        // Ends like a failed handshake, with both signals first and then the exception for the
        // awaiting caller. handshakeFinished is not needed, as m_opening was not set and nobody
        // waits on it.
        emitConnection(false);
        emitError(QStringLiteral("连接失败: ") + reason);
        throw std::runtime_error(reason.toStdString());
    }

    AsrWebSocketImpl::Headers headers{
        {QByteArrayLiteral("X-Api-Key"), m_settings.accessKey.toUtf8()},
        {QByteArrayLiteral("X-Api-Resource-Id"), QByteArray(resourceId)},
        {QByteArrayLiteral("X-Api-Request-Id"), _generateUuid().toLatin1()},
    };
    const QUrl endpoint = m_settings.endpoint;
    m_opening = std::make_unique<AsrWebSocketImpl>();
    // The plain pointer stays usable after m_opening has been moved into _socket, for the signal
    // connections below.
    AsrWebSocketImpl *opening = m_opening.get();

    std::exception_ptr failure;
    try {
        co_await opening->open(endpoint, std::move(headers));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (!failure) {
        try {
            _socket = std::move(m_opening);
            // Set before the signal, so that a listener asking isConnected() gets the new answer.
            // No co_await lies between here and the request, so chunks delivered later by the
            // event loop follow it.
            _isConnected = true;
            emitConnection(true);
            _sendFullRequest();
            // Qualified because this class's own connect() hides the one of QObject.
            QObject::connect(opening, &AsrWebSocketImpl::binaryMessage, this,
                             &VolcanoAsrService::_onMessage);
            QObject::connect(opening, &AsrWebSocketImpl::failed, this,
                             &VolcanoAsrService::_onSocketError);
            QObject::connect(opening, &AsrWebSocketImpl::done, this,
                             &VolcanoAsrService::_onSocketDone);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Possibly inside the socket's own signal (an abort): deleted later.
    if (m_opening)
        m_opening.release()->deleteLater();

    // Covers a refused handshake as well as an exception while setting up, in which case the
    // socket has already moved to _socket.
    if (failure) {
        _isConnected = false;
        if (_socket) {
            _socket->close();
            _socket.release()->deleteLater();
        }
        emitConnection(false);
        emitError(QStringLiteral("连接失败: ") + failureText(failure));
        Q_EMIT handshakeFinished();
        std::rethrow_exception(failure);
    }
    // A second caller waiting in the loop above now finds _isConnected set and returns without a
    // handshake of its own.
    Q_EMIT handshakeFinished();
}

QCoro::Task<void> VolcanoAsrService::closingDone()
{
    QPointer<VolcanoAsrService> self(this);
    // The pointer is tested before m_stopping, since the service may be gone when the wait ends.
    while (self && m_stopping)
        co_await waitFor(&VolcanoAsrService::stopFinished);
}

QCoro::Task<void> VolcanoAsrService::waitFor(void (VolcanoAsrService::*signal)())
{
    auto *wait = new Outcome;
    // Made a child of this service, whose destructor ends its pending waits through
    // cancelWaitsOf(this).
    wait->setParent(this);
    QObject::connect(this, signal, wait, &Outcome::settleDone);
    co_await untilSettled(wait);
}

void VolcanoAsrService::_sendFullRequest()
{
    const QByteArray json = AsrFrames::requestJson();
    qDebug().noquote() << QStringLiteral("[VolcanoAsr] full client request: ")
                              + QString::fromUtf8(json);
    // Needs _socket to be set; connect() calls this right after moving the opened socket there.
    _socket->add(AsrFrames::buildFullRequest(json));
}

void VolcanoAsrService::sendAudio(const QByteArray &pcm)
{
    // A closing in progress is not checked here. The caller has to end its audio before stop(), as
    // the provider does by cutting its chunk subscription, or chunks would follow the last packet.
    if (!_isConnected || !_socket)
        return;
    try {
        _socket->add(AsrFrames::buildAudioFrame(pcm));
    } catch (const std::exception &error) {
        // The socket's own error signal reports a broken connection.
        qDebug().noquote() << QStringLiteral("[VolcanoAsr] audio packet not sent: ")
                                  + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> VolcanoAsrService::stop()
{
    // The socket stays in m_opening; connect() releases it once its open() has ended.
    if (m_opening && !_isConnected) {
        // The dictation ended before the service answered: nothing of it is kept.
        m_opening->abort();
        co_return;
    }
    // A second stop during the closing wait returns at once, so the last packet goes out once.
    // Callers that need the end of the closing await closingDone().
    if (!_isConnected || !_socket || m_stopping)
        co_return;

    QPointer<VolcanoAsrService> self(this);
    _isClosing = true;
    m_stopping = true;
    std::exception_ptr failure;
    try {
        // A failure is kept until the end. Thrown from here, it would leave m_stopping set and
        // later connects waiting for a stopFinished that does not come.
        _socket->add(AsrFrames::buildLastAudioPacket());
    } catch (...) {
        failure = std::current_exception();
    }
    // Answers to the last packet still reach the result signal meanwhile.
    co_await waitClosing();
    if (!self)
        co_return;
    _close();
    // Cleared before the signal, because the waiting callers test it again when they resume.
    m_stopping = false;
    Q_EMIT stopFinished();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VolcanoAsrService::waitClosing()
{
    auto *wait = new Outcome;
    wait->setParent(this);
    // A fixed wait of 500 ms; an earlier final answer does not shorten it.
    m_clock.singleShot(std::chrono::milliseconds(closingWaitMs), wait, [wait] { wait->settleDone(); });
    co_await untilSettled(wait);
}

void VolcanoAsrService::_close()
{
    _isConnected = false;
    if (_socket) {
        _socket->close();
        _socket.reset();
    }
    emitConnection(false);
}

void VolcanoAsrService::dispose()
{
    if (m_opening)
        m_opening->abort();
    // Closed before m_disposed is set, so the last connectionChanged(false) still goes out.
    // Afterwards results, errors and connection changes are muted, while stopFinished and
    // handshakeFinished still release waiting callers.
    _close();
    m_disposed = true;
}

void VolcanoAsrService::_onMessage(const QByteArray &message)
{
    const AsrFrames::ServerMessage parsed = AsrFrames::parseServerMessage(message);
    using Kind = AsrFrames::ServerMessage::Kind;
    if (!parsed.payloadText.isEmpty())
        qDebug().noquote() << QStringLiteral("[VolcanoAsr] server response: ") + parsed.payloadText;
    switch (parsed.kind) {
    case Kind::ignored:
        return;
    case Kind::malformed:
        qDebug().noquote() << QStringLiteral("[VolcanoAsr] frame dropped: ") + parsed.text;
        return;
    case Kind::result:
        if (!m_disposed)
            Q_EMIT resultReceived(parsed.text);
        return;
    case Kind::error:
        // Results pass during the closing wait but errors do not, as the dictation is ending
        // anyway. An error frame does not close the connection here; that is left to the listener.
        if (_isClosing)
            return;
        qDebug().noquote() << QStringLiteral("[VolcanoAsr] server error frame: code=%1 msg=%2")
                                  .arg(parsed.code)
                                  .arg(parsed.text);
        emitError(QStringLiteral("服务端错误: ") + parsed.text);
        return;
    }
}

void VolcanoAsrService::_onSocketError(const QString &reason)
{
    if (_isClosing)
        return;
    // The socket itself stays in _socket, since this runs inside its own signal. sendAudio() and
    // stop() do nothing from now on, and the next connect() replaces it.
    _isConnected = false;
    emitConnection(false);
    emitError(QStringLiteral("WebSocket 错误: ") + reason);
}

void VolcanoAsrService::_onSocketDone()
{
    // May also run during a closing wait; stop() still goes on to _close(), which reports false
    // once more.
    _isConnected = false;
    emitConnection(false);
}

void VolcanoAsrService::emitConnection(bool connected)
{
    if (!m_disposed)
        Q_EMIT connectionChanged(connected);
}

void VolcanoAsrService::emitError(const QString &text)
{
    if (!m_disposed)
        Q_EMIT errorReceived(text);
}
