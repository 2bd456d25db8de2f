#pragma once

// A stand-in for the streaming speech-recognition service, on 127.0.0.1 inside the test
// process. It checks the WebSocket handshake's headers itself (a real service refuses a wrong
// key with an HTTP status before any upgrade, which QWebSocketServer cannot do), then hands
// the connection to a QWebSocketServer, decodes every binary frame the client sends and lets
// the test answer with results, error frames, arbitrary bytes or a close.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

class StandInSpeechService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *path = "/api/v3/sauc/bigmodel_async";
    static constexpr const char *accessKey = "0f3c2a9e-5b7d-4e61-9a08-c4d2e7f1b356";

    enum class Mode {
        answer,            // upgrades a well-formed handshake
        neverAnswer,       // reads the handshake and says nothing
        closeAfterRequest, // closes right after the full client request
        forbidden,         // refuses every handshake with 403, as a service that turned the key away
        hangUp,            // reads the handshake and drops the connection without a word
    };

    struct Handshake
    {
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status = 0; // 101 when upgraded

        QByteArray header(const QByteArray &name) const;
    };

    // One binary message from the client, taken apart.
    struct Frame
    {
        QByteArray raw;
        quint8 type = 0;
        quint8 flags = 0;
        quint8 serialization = 0;
        quint8 compression = 0;
        quint32 size = 0;
        QByteArray payload; // inflated when compressed and not empty
        bool wellFormed = false; // header byte 0x11, reserved 0, size equal to what follows
        int connection = 0; // 1 for the first connection, and so on
    };

    explicit StandInSpeechService(QObject *parent = nullptr);
    ~StandInSpeechService() override;

    QUrl url() const;

    Mode mode = Mode::answer;
    // Called for every frame as it arrives; answers may be sent from it.
    std::function<void(const Frame &)> onFrame;

    const QList<Handshake> &handshakes() const { return m_handshakes; }
    const QList<Frame> &frames() const { return m_frames; }
    QList<QString> textMessages;
    int openConnections() const;

    // Answers on the newest connection.
    void sendResult(const QString &text, bool compress = true);
    void sendError(quint32 code, const QString &message);
    void sendRaw(const QByteArray &message);
    void sendText(const QString &message);
    void closeConnection();
    // Stops listening: further connections to url() are refused, as by a host with no service.
    void stopListening();

    // Run the event loop until the condition holds; false when the time ran out. The limit is
    // generous because a connection under valgrind on a loaded machine takes seconds.
    bool waitForFrames(int count, int timeoutMs = 60000);
    bool waitForHandshakes(int count, int timeoutMs = 60000);
    bool waitForClosed(int timeoutMs = 60000);

Q_SIGNALS:
    void changed();

private:
    void onTcpConnection();
    void readHandshake(QTcpSocket *socket);
    void onWebSocket();
    void onBinary(const QByteArray &message, int connection);
    bool waitFor(const std::function<bool()> &condition, int timeoutMs);

    QTcpServer *m_tcp;
    quint16 m_port = 0;
    QWebSocketServer *m_ws;
    QList<Handshake> m_handshakes;
    QList<Frame> m_frames;
    QList<QPointer<QWebSocket>> m_sockets;
    QPointer<QWebSocket> m_current;
};
