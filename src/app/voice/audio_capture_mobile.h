#pragma once

#include "voice/audio_capture.h"

#include <QMetaObject>

class AudioRecorder;

// Capture through the platform's audio recorder plug-in. Starts and stops run one after
// another in the order they were asked for, so a stop ends only the capture it found and a
// quick resume after a pause gets a capture of its own.
class AudioCaptureServiceImpl : public AudioCaptureService
{
    Q_OBJECT

public:
    explicit AudioCaptureServiceImpl(QObject *parent = nullptr);
    ~AudioCaptureServiceImpl() override;

    QCoro::Task<QPointer<AudioChunkStream>> start() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<bool> hasPermission() override;
    void dispose() override;

    bool isRecording() const { return _isRecording; }

Q_SIGNALS:
    // Internal: an operation has ended and the next one may run.
    void operationEnded();

private:
    AudioRecorder &recorder();
    QCoro::Task<void> waitForTurn();
    void endTurn();
    void cancelSubscription();
    void closeChunks();

    QList<QMetaObject::Connection> _recorderSubscription;
    QPointer<AudioChunkStream> _chunkController;
    bool _isRecording = false;
    bool m_busy = false;
};
