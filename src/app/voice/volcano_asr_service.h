#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class AsrWebSocketImpl;
class Clock;

// The client of the streaming speech-recognition service: one connection per dictation, the
// request, the audio packets and the last packet, and the service's answers as three signals
// (the running transcript, error texts and the connection state).
class VolcanoAsrService : public QObject
{
    Q_OBJECT

public:
    static constexpr int closingWaitMs = 500;
    static constexpr const char *resourceId = "volc.bigasr.sauc.duration";

    struct Settings
    {
        QUrl endpoint;
        QString accessKey;
    };
    // The endpoint and key the client was built with.
    static Settings buildSettings();

    explicit VolcanoAsrService(Clock &clock, QObject *parent = nullptr);
    ~VolcanoAsrService() override;

    void setSettings(Settings settings) { m_settings = std::move(settings); }

    // Opens the connection and sends the request. Nothing happens while connected; a connect
    // during the closing wait of a stop waits for that close first. Throws when the
    // handshake fails, after reporting it.
    QCoro::Task<void> connect();
    // Completes once no stop is closing a connection any more.
    QCoro::Task<void> closingDone();
    // Frames and sends one chunk; dropped when no connection is open.
    void sendAudio(const QByteArray &pcm);
    // The last packet, the closing wait and the close. A handshake still in progress is
    // abandoned instead.
    QCoro::Task<void> stop();
    void dispose();

    bool isConnected() const { return _isConnected; }
    bool isClosing() const { return m_stopping; }

    // A request id in the outline of a UUID, made from the clock.
    static QString _generateUuid();

Q_SIGNALS:
    void resultReceived(const QString &text);
    void errorReceived(const QString &text);
    void connectionChanged(bool connected);
    // Internal: a stop has closed its connection; a handshake has ended.
    void stopFinished();
    void handshakeFinished();

private:
    void _sendFullRequest();
    void _onMessage(const QByteArray &message);
    void _onSocketError(const QString &reason);
    void _onSocketDone();
    void _close();
    QCoro::Task<void> waitClosing();
    // Waits for one of this service's own signals; ends with Async::Cancelled when it goes.
    QCoro::Task<void> waitFor(void (VolcanoAsrService::*signal)());

    void emitConnection(bool connected);
    void emitError(const QString &text);

    Clock &m_clock;
    Settings m_settings = buildSettings();
    std::unique_ptr<AsrWebSocketImpl> _socket;
    // The socket of a handshake in progress.
    std::unique_ptr<AsrWebSocketImpl> m_opening;
    bool _isConnected = false;
    bool _isClosing = false;
    bool m_stopping = false;
    bool m_disposed = false;
};
