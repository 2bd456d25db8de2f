/*
 * Turns the signals of the platform's recorder into one AudioChunkStream per capture. start() and
 * stop() share the recorder by taking turns: each waits in waitForTurn() and hands on with
 * endTurn(), while hasPermission() and dispose() do not queue. Chunks go straight from the
 * recorder to the stream through the connections in _recorderSubscription. The service may be
 * destroyed during any wait, so a QPointer to it is tested before its members are used again.
 */
#include "voice/audio_capture_mobile.h"

#include "platform/audio_recorder.h"
#include "utils/async.h"
#include "utils/platform.h"

#include <QCoroSignal>

void AudioChunkStream::add(const QByteArray &pcm)
{
    if (!m_closed)
        Q_EMIT chunk(pcm);
}

void AudioChunkStream::addError(const QString &message)
{
    if (!m_closed)
        Q_EMIT failed(message);
}

void AudioChunkStream::close()
{
    m_closed = true;
}

AudioCaptureServiceImpl::AudioCaptureServiceImpl(QObject *parent)
    : AudioCaptureService(parent)
{
}

AudioCaptureServiceImpl::~AudioCaptureServiceImpl()
{
    cancelSubscription();
}

AudioRecorder &AudioCaptureServiceImpl::recorder()
{
    // Looked up at first use: the state holder that owns this service may exist before the
    // host has registered its plug-ins.
    return Platform::plugin<AudioRecorder>();
}

QCoro::Task<void> AudioCaptureServiceImpl::waitForTurn()
{
    QPointer<AudioCaptureServiceImpl> self(this);
    // A loop, since one operationEnded can wake several waiters: the first to go on sets m_busy,
    // and the others must wait again.
    while (self && m_busy)
        co_await qCoro(this, &AudioCaptureServiceImpl::operationEnded);
    if (self)
        m_busy = true;
}

void AudioCaptureServiceImpl::endTurn()
{
    // Cleared before the signal, because a waiter may resume inside the emit and tests the flag at
    // once.
    m_busy = false;
    Q_EMIT operationEnded();
}

QCoro::Task<QPointer<AudioChunkStream>> AudioCaptureServiceImpl::start()
{
    QPointer<AudioCaptureServiceImpl> self(this);
    co_await waitForTurn();
    if (!self)
        co_return QPointer<AudioChunkStream>();
    if (_isRecording && _chunkController) {
        QPointer<AudioChunkStream> running = _chunkController;
        endTurn();
        co_return running;
    }

    // A recorder that ended by itself has cleared _isRecording but left its stream here, so that
    // one is closed before a new one takes its place.
    closeChunks();
    cancelSubscription();
    auto *stream = new AudioChunkStream;
    stream->setParent(this);
    _chunkController = stream;
    _isRecording = true;

    // Subscribed before the start so that no early buffer is lost.
    AudioRecorder &source = recorder();
    QPointer<AudioChunkStream> chunks(stream);
    _recorderSubscription = {
        connect(&source, &AudioRecorder::pcmChunk, stream, &AudioChunkStream::add),
        connect(&source, &AudioRecorder::streamError, stream, &AudioChunkStream::addError),
        connect(&source, &AudioRecorder::streamEnded, this, [this] { _isRecording = false; }),
    };

    std::exception_ptr failure;
    try {
        co_await source.start(AudioRecorder::Config{});
    } catch (...) {
        Async::rethrowIfCancelled();
        // Held until the service is known to be alive. It is rethrown only after the state is
        // reset and the turn passed on, so a later start() is not blocked by this failure.
        failure = std::current_exception();
    }
    if (!self)
        co_return QPointer<AudioChunkStream>();
    if (failure) {
        _isRecording = false;
        cancelSubscription();
        closeChunks();
        endTurn();
        std::rethrow_exception(failure);
    }
    endTurn();
    co_return chunks;
}

QCoro::Task<void> AudioCaptureServiceImpl::stop()
{
    QPointer<AudioCaptureServiceImpl> self(this);
    co_await waitForTurn();
    if (!self)
        co_return;
    _isRecording = false;
    // Cut before the recorder is asked to stop, so buffers it delivers while stopping no longer
    // reach the stream.
    cancelSubscription();
    try {
        co_await recorder().stop();
    } catch (...) {
        Async::rethrowIfCancelled();
        // A recorder that fails to stop has stopped as far as this capture is concerned.
    }
    if (!self)
        co_return;
    closeChunks();
    endTurn();
}

QCoro::Task<bool> AudioCaptureServiceImpl::hasPermission()
{
    return recorder().hasPermission();
}

void AudioCaptureServiceImpl::dispose()
{
    cancelSubscription();
    // Asks the registry directly because no recorder may be registered, which the reference from
    // recorder() could not express.
    if (AudioRecorder *source = PlatformRegistry::instance().get<AudioRecorder>())
        source->dispose();
    closeChunks();
}

void AudioCaptureServiceImpl::cancelSubscription()
{
    for (const QMetaObject::Connection &connection : std::as_const(_recorderSubscription))
        disconnect(connection);
    _recorderSubscription.clear();
}

void AudioCaptureServiceImpl::closeChunks()
{
    if (_chunkController) {
        _chunkController->close();
        // Holders see isClosed() at once; their QPointer turns null only when the event loop
        // deletes the stream.
        _chunkController->deleteLater();
    }
    _chunkController = nullptr;
}
