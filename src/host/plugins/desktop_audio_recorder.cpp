/*
 * Captures the default microphone and emits its sound as PCM buffers. start chooses a format,
 * opens the source and connects its signals; after that readyRead drives readAvailable, which
 * converts where needed and emits pcmChunk. stop drains the remaining audio, tears the source down
 * through release and emits streamEnded. A device error emits streamError, and streamEnded then
 * follows only once stop is called.
 */
#include "plugins/desktop_audio_recorder.h"

#include "platform/platform_registry.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

#include <stdexcept>

namespace {

// Eight-bit samples are unsigned, the wider ones signed. Any other size, such as 24, throws; by
// then start has already ended the previous capture.
QAudioFormat::SampleFormat sampleFormatFor(int bitsPerSample)
{
    switch (bitsPerSample) {
    case 8:
        return QAudioFormat::UInt8;
    case 16:
        return QAudioFormat::Int16;
    case 32:
        return QAudioFormat::Int32;
    default:
        throw std::invalid_argument("unsupported sample size: " + std::to_string(bitsPerSample)
                                    + " bits");
    }
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        // Leads to the general text below, which start needs when the source returns no device yet
        // reports no error.
        break;
    case QAudio::OpenError:
        return QStringLiteral("the microphone could not be opened");
    case QAudio::IOError:
        return QStringLiteral("reading from the microphone failed");
    case QAudio::UnderrunError:
        return QStringLiteral("the microphone stopped delivering audio");
    case QAudio::FatalError:
        return QStringLiteral("the audio system failed");
    }
    return QStringLiteral("unknown audio error");
}

} // namespace

DesktopAudioRecorder::DesktopAudioRecorder() = default;

DesktopAudioRecorder::~DesktopAudioRecorder()
{
    release();
}

void DesktopAudioRecorder::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopAudioRecorder>());
}

QCoro::Task<bool> DesktopAudioRecorder::hasPermission()
{
    co_return !QMediaDevices::audioInputs().isEmpty();
}

QCoro::Task<void> DesktopAudioRecorder::start(Config config)
{
    // A second start replaces the running capture, which ends as if stopped.
    co_await stop();

    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw std::runtime_error("no microphone is connected");

    QAudioFormat format;
    format.setSampleRate(config.sampleRate);
    format.setChannelCount(config.channels);
    format.setSampleFormat(sampleFormatFor(config.bitsPerSample));
    // release leaves the converter in place, so one from an earlier capture would otherwise be
    // applied to audio already in the requested format.
    m_converter.reset();
    if (!device.isFormatSupported(format)) {
        // Many sound cards record only 44.1 or 48 kHz stereo: take the device's own format
        // and convert each buffer here.
        const QAudioFormat preferred = device.preferredFormat();
        // Checked before a source exists, so this failure leaves nothing to tear down.
        if (!PcmConverter::canRead(preferred)) {
            throw std::runtime_error(QStringLiteral("the microphone \"%1\" cannot record %2 Hz, %3 "
                                                    "channel(s), %4-bit audio")
                                         .arg(device.description())
                                         .arg(config.sampleRate)
                                         .arg(config.channels)
                                         .arg(config.bitsPerSample)
                                         .toStdString());
        }
        format = preferred;
        m_converter = std::make_unique<PcmConverter>(preferred, config.sampleRate);
    }
    // Gain control, echo cancelling and noise suppression are not offered by QAudioSource;
    // the desktop's sound server applies its own settings.

    m_source = std::make_unique<QAudioSource>(device, format);
    // The returned device belongs to the source; m_input must be cleared whenever the source goes.
    m_input = m_source->start();
    if (!m_input || m_source->error() != QAudio::NoError) {
        // Read before release destroys the source and its error with it.
        const QString reason = describe(m_source->error());
        release();
        throw std::runtime_error("cannot start recording: " + reason.toStdString());
    }
    // Connected only now: a failure inside start() is reported by the exception above.
    connect(m_source.get(), &QAudioSource::stateChanged, this,
            &DesktopAudioRecorder::onStateChanged);
    connect(m_input, &QIODevice::readyRead, this, &DesktopAudioRecorder::readAvailable);
    // Set last, so after a failed start a call to stop emits no streamEnded.
    m_running = true;
}

QCoro::Task<void> DesktopAudioRecorder::stop()
{
    // Must come before release, which drops the input along with any audio still unread.
    readAvailable();
    release();
    // The flag is cleared before the signal goes out, so a handler that calls stop again causes no
    // second streamEnded.
    if (std::exchange(m_running, false))
        Q_EMIT streamEnded();
    co_return;
}

// Unlike stop, this discards unread audio and ends the capture without emitting streamEnded.
void DesktopAudioRecorder::dispose()
{
    release();
    m_running = false;
}

void DesktopAudioRecorder::readAvailable()
{
    // There is no input before the first start, after release or after a device error, so stop can
    // call this in each of those states.
    if (!m_input)
        return;
    const QByteArray raw = m_input->readAll();
    const QByteArray buffer = m_converter ? m_converter->convert(raw) : raw;
    if (!buffer.isEmpty())
        Q_EMIT pcmChunk(buffer);
}

void DesktopAudioRecorder::onStateChanged(QAudio::State state)
{
    // Only a stop caused by an error counts here; other states and an ordinary stop pass silently.
    if (state != QAudio::StoppedState || !m_source || m_source->error() == QAudio::NoError)
        return;
    const QString message = describe(m_source->error());
    // Released later: this runs inside the source's own signal.
    m_input = nullptr;
    if (QAudioSource *source = m_source.release()) {
        source->disconnect(this);
        source->deleteLater();
    }
    // Emitted last, when the members no longer point at the failed source, so a handler may call
    // stop or start directly.
    Q_EMIT streamError(message);
}

void DesktopAudioRecorder::release()
{
    if (!m_source)
        return;
    // Disconnected before stopping, since stop() changes the state and could call back into this
    // object halfway through the teardown.
    m_source->disconnect(this);
    if (m_input)
        m_input->disconnect(this);
    m_source->stop();
    m_input = nullptr;
    m_source.reset();
}
