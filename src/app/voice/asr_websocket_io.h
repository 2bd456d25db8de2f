#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <exception>
#include <memory>

class QWebSocket;

// The speech service's WebSocket: open with headers, binary messages in and out, close.
class AsrWebSocketImpl : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    AsrWebSocketImpl();
    ~AsrWebSocketImpl() override;

    // Completes when the handshake has succeeded. Throws HttpClientError when the service
    // was never reached or the connection dropped, std::runtime_error in the user's words
    // when the service refused the upgrade with an HTTP status, and when aborted.
    QCoro::Task<void> open(QUrl endpoint, Headers headers);
    // Ends a handshake still in progress; open() then fails.
    void abort();
    // Sends one binary message; throws when no connection is open.
    void add(const QByteArray &message);
    // Closes without a close code and forgets the socket; errors are ignored.
    void close();

Q_SIGNALS:
    void binaryMessage(const QByteArray &message);
    void failed(const QString &reason);
    void done();
    // Internal: the handshake has ended, well or not.
    void handshakeEnded();

private:
    enum class Handshake { none, pending, opened, failed };

    std::unique_ptr<QWebSocket> _webSocket;
    Handshake m_handshake = Handshake::none;
    std::exception_ptr m_failure;
};
