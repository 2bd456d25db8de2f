#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AudioCaptureService;
class AudioChunkStream;
class Clock;
class VolcanoAsrService;

enum class VoiceState { idle, recording, paused };

// Observable state of voice dictation: it drives the microphone capture and the speech
// client and hands every recognised running transcript to the workspace.
class VoiceInputProvider : public QObject
{
    Q_OBJECT

public:
    // With no arguments: the platform's recorder and the real clock. Tests hand in their own.
    explicit VoiceInputProvider(QObject *parent = nullptr);
    VoiceInputProvider(std::unique_ptr<AudioCaptureService> capture, Clock &clock,
                       QObject *parent = nullptr);
    ~VoiceInputProvider() override;

    VoiceState state() const { return m_state; }
    const QString &errorMessage() const { return m_errorMessage; }
    VolcanoAsrService &asr() const { return *_asr; }

    // Set by the workspace: every recognised running transcript, and the end of a dictation
    // that the user stopped.
    std::function<void(const QString &)> onResult;
    std::function<void()> onStop;

    QCoro::Task<void> start();
    void pause();
    void resume();
    void stop();
    QCoro::Task<bool> hasPermission();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _initVolcanoAsr(std::unique_ptr<AudioCaptureService> capture, Clock &clock);
    void _setupListeners();
    QCoro::Task<void> _startVolcanoAsr(quint64 dictation, quint64 capture);
    QCoro::Task<void> resumeCapture(quint64 capture);
    void subscribeChunks(AudioChunkStream *stream);
    void cancelAudioSubscription();
    void cancelSubscriptions();
    void _cleanup();
    void _setState(VoiceState state);
    void fail(const QString &message);

    void onAsrResult(const QString &text);
    void onAsrError(const QString &text);
    void onAsrConnection(bool connected);

    std::unique_ptr<AudioCaptureService> _capture;
    std::unique_ptr<VolcanoAsrService> _asr;
    VoiceState m_state = VoiceState::idle;
    QString m_errorMessage;
    QList<QMetaObject::Connection> _audioSubscription;
    QMetaObject::Connection _resultSubscription;
    QMetaObject::Connection _errorSubscription;
    QMetaObject::Connection _connectionSubscription;
    // A stop or a pause during an awaited step makes what that step started stale: each
    // dictation carries the number it was started under (a stop counts it on), each capture
    // start likewise (a pause, a resume or a clean-up counts it on).
    quint64 m_dictation = 0;
    quint64 m_capture = 0;
    bool m_starting = false;
};
