#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// The PCM chunks of one capture. Each start hands out a new stream; nothing arrives after
// close().
class AudioChunkStream : public QObject
{
    Q_OBJECT

public:
    bool isClosed() const { return m_closed; }
    void add(const QByteArray &chunk);
    void addError(const QString &message);
    void close();

Q_SIGNALS:
    void chunk(const QByteArray &pcm);
    void failed(const QString &message);

private:
    bool m_closed = false;
};

// The microphone as a stream of raw 16 kHz mono 16-bit PCM chunks for one dictation.
class AudioCaptureService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The running capture's stream, or a new capture. Throws when the recorder cannot start.
    virtual QCoro::Task<QPointer<AudioChunkStream>> start() = 0;
    // Ends the capture that was running when it was called. Never throws.
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<bool> hasPermission() = 0;
    virtual void dispose() = 0;
};
