#pragma once

#include "platform/platform_plugin.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>

// The microphone as a live stream of raw PCM buffers.
class AudioRecorder : public QObject, public PlatformPlugin
{
    Q_OBJECT

public:
    static constexpr const char *pluginName = "audio_recorder";

    struct Config
    {
        int sampleRate = 16000;
        int channels = 1;
        int bitsPerSample = 16;
        int bitRate = 128000;
        bool autoGain = false;
        bool echoCancel = false;
        bool noiseSuppress = false;
    };

    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts capturing; buffers then arrive through pcmChunk. Fails when capture cannot start.
    virtual QCoro::Task<void> start(Config config) = 0;
    // Ends the capture; emits streamEnded when one was running. Never fails.
    virtual QCoro::Task<void> stop() = 0;
    virtual void dispose() = 0;

Q_SIGNALS:
    void pcmChunk(const QByteArray &buffer);
    void streamError(const QString &message);
    void streamEnded();
};
