#pragma once

#include "platform/audio_recorder.h"
#include "plugins/pcm_converter.h"

#include <QAudio>

#include <memory>

class PluginRegistrar;
class QAudioSource;
class QIODevice;

// The default microphone through QAudioSource, passed on as raw PCM buffers in the format
// asked for, converted here when the device records only its own.
class DesktopAudioRecorder : public AudioRecorder
{
    Q_OBJECT

public:
    DesktopAudioRecorder();
    ~DesktopAudioRecorder() override;

    static void registerWith(PluginRegistrar &registrar);

    // True when an input device exists: Qt 6.4 has no microphone permission to ask on Linux.
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<void> start(Config config) override;
    QCoro::Task<void> stop() override;
    void dispose() override;

private:
    void readAvailable();
    void onStateChanged(QAudio::State state);
    void release();

    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    // Set while the device records its own format instead of the one asked for.
    std::unique_ptr<PcmConverter> m_converter;
    // A capture was started and not yet stopped; it stays set after a device error so the
    // caller's stop still ends the stream.
    bool m_running = false;
};
