/*
 * Runs a dictation as a state machine of idle, recording and paused that joins a microphone
 * capture to a speech connection. start() opens the connection first and the capture second; audio
 * chunks then flow to the speech client and transcripts come back through onResult. The user can
 * stop or pause while a coroutine is suspended, so the coroutines keep copies of two counters and
 * compare them after resuming, and a differing number means their work is stale. A stop, an error
 * and a lost connection end through _cleanup() before the state returns to idle.
 */
#include "voice/voice_input_provider.h"

#include "backend/failure_text.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "voice/audio_capture_mobile.h"
#include "voice/volcano_asr_service.h"

VoiceInputProvider::VoiceInputProvider(QObject *parent)
    : VoiceInputProvider(std::make_unique<AudioCaptureServiceImpl>(), Clock::system(), parent)
{
}

VoiceInputProvider::VoiceInputProvider(std::unique_ptr<AudioCaptureService> capture,
                                       Clock &clock, QObject *parent)
    : QObject(parent)
{
    _initVolcanoAsr(std::move(capture), clock);
}

VoiceInputProvider::~VoiceInputProvider() = default;

void VoiceInputProvider::_initVolcanoAsr(std::unique_ptr<AudioCaptureService> capture,
                                         Clock &clock)
{
    _capture = std::move(capture);
    _asr = std::make_unique<VolcanoAsrService>(clock);
    _setupListeners();
}

// A handle that is still set is skipped, so a second call does not deliver a signal twice.
// _startVolcanoAsr() calls this again because _cleanup() emptied the handles when the previous
// dictation ended.
void VoiceInputProvider::_setupListeners()
{
    if (!_resultSubscription)
        _resultSubscription = connect(_asr.get(), &VolcanoAsrService::resultReceived, this,
                                      &VoiceInputProvider::onAsrResult);
    if (!_errorSubscription)
        _errorSubscription = connect(_asr.get(), &VolcanoAsrService::errorReceived, this,
                                     &VoiceInputProvider::onAsrError);
    if (!_connectionSubscription)
        _connectionSubscription = connect(_asr.get(), &VolcanoAsrService::connectionChanged, this,
                                          &VoiceInputProvider::onAsrConnection);
}

void VoiceInputProvider::_setState(VoiceState state)
{
    m_state = state;
    Q_EMIT changed();
}

void VoiceInputProvider::onAsrResult(const QString &text)
{
    if (onResult)
        onResult(text);
}

// When idle, only the message changes, since there is no dictation to end.
void VoiceInputProvider::onAsrError(const QString &text)
{
    m_errorMessage = text;
    Q_EMIT changed();
    if (m_state != VoiceState::idle) {
        _cleanup();
        _setState(VoiceState::idle);
    }
}

void VoiceInputProvider::onAsrConnection(bool connected)
{
    // A successful connection needs no action: start() has set the recording state before
    // connecting.
    if (connected || m_state == VoiceState::idle)
        return;
    _cleanup();
    _setState(VoiceState::idle);
}

QCoro::Task<bool> VoiceInputProvider::hasPermission()
{
    return _capture->hasPermission();
}

QCoro::Task<void> VoiceInputProvider::start()
{
    // One start at a time: a second press while the first is still asking for the
    // permission opens nothing.
    if (m_state != VoiceState::idle || m_starting)
        co_return;
    // The provider can be destroyed during any co_await below, so members are touched only after
    // this pointer has been checked again.
    QPointer<VoiceInputProvider> self(this);
    // The state stays idle while the permission is asked for, so this flag blocks a second start
    // until the recording state takes over.
    m_starting = true;
    bool permitted = false;
    try {
        permitted = co_await hasPermission();
    } catch (...) {
        Async::rethrowIfCancelled();
        permitted = false;
    }
    if (!self)
        co_return;
    m_starting = false;
    if (!permitted) {
        m_errorMessage = QStringLiteral("需要麦克风权限才能使用语音输入功能");
        Q_EMIT changed();
        co_return;
    }

    m_errorMessage.clear();
    // Both numbers are taken before changed() goes out, so a listener that stops the dictation
    // right there already makes them stale. Example: a first start gets dictation 1 and capture 1;
    // a pause and a resume during the handshake raise m_capture to 3, so this start leaves the
    // recording to resumeCapture(3).
    const quint64 dictation = ++m_dictation;
    const quint64 capture = ++m_capture;
    // Shown as recording before the handshake, which lets pause() and stop() act while the
    // connection is still opening.
    _setState(VoiceState::recording);

    std::exception_ptr failure;
    try {
        co_await _startVolcanoAsr(dictation, capture);
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    // A failure of a dictation the user has already ended, or that a newer one replaced, is
    // nobody's concern.
    if (dictation != m_dictation)
        co_return;
    // This also covers a failed connect(): its connectionChanged(false) has already run _cleanup()
    // and cut the error signal, but m_dictation is unchanged, so the message is set here.
    m_errorMessage = QStringLiteral("启动语音失败: ") + failureText(failure);
    _cleanup();
    _setState(VoiceState::idle);
}

QCoro::Task<void> VoiceInputProvider::_startVolcanoAsr(quint64 dictation, quint64 capture)
{
    QPointer<VoiceInputProvider> self(this);
    // The end of the previous dictation's connection must not end this one: listen only
    // once that connection is closed.
    co_await _asr->closingDone();
    // Only the dictation number counts here: a pause during the wait still lets the connection
    // open.
    if (!self || dictation != m_dictation)
        co_return;
    _setupListeners();

    co_await _asr->connect();
    if (!self)
        co_return;
    // Errors and lost connections return to idle without raising m_dictation, so the state has to
    // be checked as well.
    if (dictation != m_dictation || m_state == VoiceState::idle) {
        // Stopped during the handshake: the connection that has just opened is not kept.
        Async::runDetached(_asr->stop());
        co_return;
    }
    // Paused meanwhile, or resumed, which started its own capture.
    if (capture != m_capture)
        co_return;

    QPointer<AudioChunkStream> stream = co_await _capture->start();
    if (!self)
        co_return;
    // A stop or pause asked for during the start has ended that capture already; its
    // stream is not listened to.
    if (dictation != m_dictation || capture != m_capture || m_state != VoiceState::recording
        || !stream)
        co_return;
    subscribeChunks(stream);
}

void VoiceInputProvider::subscribeChunks(AudioChunkStream *stream)
{
    // Dropping the earlier stream first keeps a single stream feeding the speech client.
    cancelAudioSubscription();
    _audioSubscription = {
        connect(stream, &AudioChunkStream::chunk, this,
                [this](const QByteArray &pcm) {
                    // pause() leaves this subscription in place, so chunks that still arrive while
                    // paused are dropped here.
                    if (m_state == VoiceState::recording)
                        _asr->sendAudio(pcm);
                }),
        connect(stream, &AudioChunkStream::failed, this,
                [this](const QString &message) {
                    fail(QStringLiteral("录音错误: ") + message);
                }),
    };
}

void VoiceInputProvider::fail(const QString &message)
{
    m_errorMessage = message;
    _cleanup();
    _setState(VoiceState::idle);
}

void VoiceInputProvider::pause()
{
    if (m_state != VoiceState::recording)
        return;
    // Raised first, so that a capture start still being awaited finds itself stale. The speech
    // connection stays open during the pause.
    ++m_capture;
    _setState(VoiceState::paused);
    Async::runDetached(_capture->stop());
}

void VoiceInputProvider::resume()
{
    if (m_state != VoiceState::paused)
        return;
    const quint64 capture = ++m_capture;
    _setState(VoiceState::recording);
    Async::runDetached(resumeCapture(capture));
}

QCoro::Task<void> VoiceInputProvider::resumeCapture(quint64 capture)
{
    QPointer<VoiceInputProvider> self(this);
    std::exception_ptr failure;
    QPointer<AudioChunkStream> stream;
    try {
        stream = co_await _capture->start();
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    // Checked before the failure: a capture start overtaken by a pause or a stop ends silently,
    // while a current one that fails ends the whole dictation.
    if (!self || capture != m_capture)
        co_return;
    if (failure) {
        fail(QStringLiteral("恢复录音失败: ") + Async::exceptionText(failure));
        co_return;
    }
    if (m_state == VoiceState::recording && stream)
        subscribeChunks(stream);
}

void VoiceInputProvider::stop()
{
    if (m_state == VoiceState::idle)
        return;
    // Marks a suspended start() as stale, so a late failure of its handshake is not shown to the
    // user.
    ++m_dictation;
    _cleanup();
    _setState(VoiceState::idle);
    // Called after the state is idle, and only from here: errors and lost connections do not reach
    // onStop.
    if (onStop)
        onStop();
}

void VoiceInputProvider::cancelAudioSubscription()
{
    for (const QMetaObject::Connection &connection : std::as_const(_audioSubscription))
        disconnect(connection);
    _audioSubscription.clear();
}

void VoiceInputProvider::cancelSubscriptions()
{
    cancelAudioSubscription();
    disconnect(_resultSubscription);
    disconnect(_errorSubscription);
    disconnect(_connectionSubscription);
    _resultSubscription = {};
    _errorSubscription = {};
    _connectionSubscription = {};
}

void VoiceInputProvider::_cleanup()
{
    // The listeners are cut before the stops begin, so the disconnection caused by this closing
    // does not come back as a lost connection. Both stops run detached, which is why the next
    // start awaits closingDone().
    ++m_capture;
    cancelSubscriptions();
    Async::runDetached(_capture->stop());
    Async::runDetached(_asr->stop());
}

void VoiceInputProvider::dispose()
{
    // Raising both numbers makes suspended coroutines give up when they resume.
    ++m_dictation;
    ++m_capture;
    cancelSubscriptions();
    _capture->dispose();
    _asr->dispose();
    onResult = nullptr;
    onStop = nullptr;
    disconnect(this, &VoiceInputProvider::changed, nullptr, nullptr);
}
