#include "voice/audio_capture_mobile.h"
#include "voice/voice_input_provider.h"
#include "voice/volcano_asr_service.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_speech.h"
#include "support/test_suite.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Frame = StandInSpeechService::Frame;

// Counts the audio frames the server has received. Connections are numbered from 1, so the default
// 0 can stand for "whichever connection".
int audioFrames(const StandInSpeechService &server, int connection = 0)
{
    int count = 0;
    // The flags test leaves out the packet that ends a dictation: it is also type 2 but has flags
    // 2 (second byte 0x22, against 0x20 for ordinary audio). The comparison adds 1 for a match and
    // 0 otherwise.
    for (const Frame &frame : server.frames())
        count += frame.type == 2 && frame.flags == 0 && (!connection || frame.connection == connection);
    return count;
}

} // namespace

class VoiceInputProviderTest : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Members are built in this order and destroyed in reverse, so the platform, server and
        // clock exist before the provider is made and outlive it.
        FakePlatform platform;
        StandInSpeechService server;
        ManualClock clock;
        VoiceInputProvider voice{std::make_unique<AudioCaptureServiceImpl>(), clock};
        QSignalSpy changes{&voice, &VoiceInputProvider::changed};
        QStringList results;
        int stops = 0;

        Fixture()
        {
            // Every dictation starts out configured; a test that needs an unconfigured service
            // overwrites these settings before it calls start().
            voice.asr().setSettings(
                {server.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
            voice.onResult = [this](const QString &text) { results.append(text); };
            voice.onStop = [this] { ++stops; };
        }
        // Lets every closing wait run out, so that no coroutine is left suspended.
        ~Fixture()
        {
            // The destructor body runs while the members are still alive, so the clock can release
            // the wait and the event loop can finish the closing before the provider is destroyed.
            clock.advance(VolcanoAsrService::closingWaitMs);
            (void)QTest::qWaitFor([this] { return !voice.asr().isClosing(); });
        }
        FakeAudioRecorder &recorder() { return *platform.audioRecorder; }
        // Emits whether or not the recorder is running, which lets a test offer audio while paused
        // or after a stop and check that the provider drops it.
        void chunk(const QByteArray &pcm) { Q_EMIT recorder().pcmChunk(pcm); }
        // Starts a dictation and waits until the service holds the request and the
        // microphone runs.
        void startAndConnect()
        {
            TestAwait::await(voice.start());
            QVERIFY(server.waitForFrames(int(server.frames().size()) + 1));
            QCOMPARE(voice.state(), VoiceState::recording);
        }
    };

private Q_SLOTS:
    void dictationRunsFromStartToStop()
    {
        Fixture f;
        // The state is recording before the service has answered.
        f.voice.start();
        // The task of start() is not awaited and no event loop turn has passed, so the state must
        // change before the first suspension inside start().
        QCOMPARE(f.voice.state(), VoiceState::recording);
        QVERIFY(f.server.waitForFrames(1));
        QTRY_COMPARE(f.recorder().starts, 1);
        // At 16000 samples a second, one channel and 2 bytes a sample, the 640-byte chunks below
        // hold 320 samples, or 20 ms of sound.
        QCOMPARE(f.recorder().lastConfig.sampleRate, 16000);
        QCOMPARE(f.recorder().lastConfig.channels, 1);
        QCOMPARE(f.recorder().lastConfig.bitsPerSample, 16);

        // Each chunk in this test has its own fill byte, so a payload seen by the server can be
        // traced back to the chunk it came from.
        f.chunk(QByteArray(640, '\1'));
        QVERIFY(f.server.waitForFrames(2));
        f.server.sendResult(QStringLiteral("明宫在子"));
        QTRY_COMPARE(f.results, QStringList{QStringLiteral("明宫在子")});

        // Paused: the microphone stops, the connection stays, nothing is sent.
        f.voice.pause();
        QCOMPARE(f.voice.state(), VoiceState::paused);
        QTRY_COMPARE(f.recorder().stops, 1);
        // Offered while paused. Frame 2 later turns out to hold the \3 bytes, which shows that
        // this chunk was dropped and not queued until the resume.
        f.chunk(QByteArray(640, '\2'));
        f.voice.resume();
        QCOMPARE(f.voice.state(), VoiceState::recording);
        QTRY_COMPARE(f.recorder().starts, 2);
        f.chunk(QByteArray(640, '\3'));
        QVERIFY(f.server.waitForFrames(3));
        // The frames so far are the request, the \1 chunk and the \3 chunk: three in total, two of
        // them audio.
        QCOMPARE(audioFrames(f.server), 2);
        QCOMPARE(f.server.frames().at(2).payload, QByteArray(640, '\3'));
        // Still one handshake, so the resume went on with the connection that the start had
        // opened.
        QCOMPARE(f.server.handshakes().size(), 1);

        f.voice.stop();
        QCOMPARE(f.voice.state(), VoiceState::idle);
        QCOMPARE(f.stops, 1);
        QVERIFY(f.server.waitForFrames(4));
        // The last packet is a 4-byte header followed by a size of zero. Waiting for frame 4 first
        // makes sure that it has arrived.
        QCOMPARE(f.server.frames().at(3).raw.toHex(), QByteArray("1122010000000000"));
        // A transcript that arrives after the stop is not passed on.
        f.server.sendResult(QStringLiteral("太晚了"));
        // The second stop of the recorder; the first came from the pause.
        QTRY_COMPARE(f.recorder().stops, 2);
        f.clock.advance(VolcanoAsrService::closingWaitMs);
        QVERIFY(f.server.waitForClosed());
        QCOMPARE(f.results.size(), 1);
        QVERIFY(f.voice.errorMessage().isEmpty());
        // Checked again after the connection has closed: the end of the closing wait must not call
        // onStop a second time.
        QCOMPARE(f.stops, 1);
    }

    void operationsOutOfTurnDoNothing()
    {
        Fixture f;
        // In the idle state these three calls must emit no changed signal and must not call
        // onStop.
        f.voice.pause();
        f.voice.resume();
        f.voice.stop();
        QCOMPARE(f.changes.count(), 0);
        QCOMPARE(f.stops, 0);

        f.startAndConnect();
        // The count is taken once the dictation is running, so the checks below do not depend on
        // how many changes a start emits.
        const int changes = int(f.changes.count());
        f.voice.resume();
        f.voice.start();
        QCOMPARE(f.changes.count(), changes);

        f.voice.pause();
        f.voice.pause();
        // Two pauses give one change, as the second finds the state already paused.
        QCOMPARE(f.changes.count(), changes + 1);
        // A stop is accepted from the paused state too, with no resume needed before it.
        f.voice.stop();
        QCOMPARE(f.stops, 1);
        QCOMPARE(f.voice.state(), VoiceState::idle);
        f.clock.advance(VolcanoAsrService::closingWaitMs);
    }

    void withoutPermissionNothingStarts()
    {
        Fixture f;
        f.recorder().permission = false;
        TestAwait::await(f.voice.start());
        QCOMPARE(f.voice.state(), VoiceState::idle);
        QCOMPARE(f.voice.errorMessage(), QStringLiteral("需要麦克风权限才能使用语音输入功能"));
        // The single change announces the error message. It leaves no room for a step into
        // recording and a second one back to idle.
        QCOMPARE(f.changes.count(), 1);
        // Permission is settled before the service is contacted, so a refusal costs no connection.
        QCOMPARE(f.server.handshakes().size(), 0);
    }

    void failuresEndTheDictation_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");

        QTest::newRow("service error frame") << "error frame" << QStringLiteral("服务端错误: 鉴权失败");
        // A close by the service ends the dictation without a message, unlike the other two rows.
        QTest::newRow("service closes") << "close" << QString();
        QTest::newRow("microphone fails") << "recorder" << QStringLiteral("录音错误: 设备已断开");
    }

    void failuresEndTheDictation()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);

        Fixture f;
        f.startAndConnect();
        // The recorder must be running before the failure is caused, or the check for one recorder
        // stop below would have nothing to count.
        QTRY_COMPARE(f.recorder().starts, 1);
        if (failure == QLatin1String("error frame"))
            f.server.sendError(45000001, QStringLiteral("鉴权失败"));
        else if (failure == QLatin1String("close"))
            f.server.closeConnection();
        else
            Q_EMIT f.recorder().streamError(QStringLiteral("设备已断开"));

        QTRY_COMPARE(f.voice.state(), VoiceState::idle);
        QCOMPARE(f.voice.errorMessage(), message);
        // onStop belongs to a stop that was asked for. A failure shows itself through the state
        // and the error message instead.
        QCOMPARE(f.stops, 0);
        QTRY_COMPARE(f.recorder().stops, 1);
        f.clock.advance(VolcanoAsrService::closingWaitMs);
        QVERIFY(f.server.waitForClosed());
    }

    void startFailuresAreReported_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("message");

        QTest::newRow("no speech service configured")
            << false << QStringLiteral("启动语音失败: 未配置语音识别服务");
        QTest::newRow("microphone cannot start")
            << true << QStringLiteral("启动语音失败: microphone unavailable");
    }

    void startFailuresAreReported()
    {
        QFETCH(bool, configured);
        QFETCH(QString, message);

        Fixture f;
        if (!configured)
            f.voice.asr().setSettings({});
        // Set for both rows. The unconfigured row still expects the message about the missing
        // service, so that check has to come before the microphone's failure is reported.
        f.recorder().failStart = true;
        TestAwait::await(f.voice.start());
        QCOMPARE(f.voice.state(), VoiceState::idle);
        QCOMPARE(f.voice.errorMessage(), message);
        QCOMPARE(f.stops, 0);
        if (configured) {
            // The connection that was opened for it is closed again.
            f.clock.advance(VolcanoAsrService::closingWaitMs);
            QVERIFY(f.server.waitForClosed());
        }
    }

    void stopDuringTheHandshakeLeavesNothingRunning()
    {
        Fixture f;
        f.server.mode = StandInSpeechService::Mode::neverAnswer;
        f.voice.start();
        QVERIFY(f.server.waitForHandshakes(1));
        f.voice.stop();
        QCOMPARE(f.voice.state(), VoiceState::idle);
        QCOMPARE(f.stops, 1);
        QVERIFY(!f.voice.asr().isConnected());
        // Gives the abandoned start() a turn to resume, so that a microphone start or an error it
        // caused would show up in the checks below.
        QCoreApplication::processEvents();
        // The microphone was never started and no failure is shown for a stop.
        QCOMPARE(f.recorder().starts, 0);
        QVERIFY(!f.recorder().running);
        QVERIFY(f.voice.errorMessage().isEmpty());
    }

    void stopDuringTheCaptureStartLeavesTheMicrophoneOff()
    {
        Fixture f;
        // The gate holds the recorder's start open until its timer fires, which makes room for a
        // stop in the middle of it.
        f.recorder().startGate = std::make_shared<QTimer>();
        f.voice.start();
        QVERIFY(f.server.waitForFrames(1));
        QTRY_COMPARE(f.recorder().starts, 1); // the device is still opening

        f.voice.stop();
        QCOMPARE(f.voice.state(), VoiceState::idle);
        // A zero timeout fires on the next turn of the event loop, which QTRY_COMPARE runs below.
        f.recorder().startGate->start(0);
        // The stop waits for the start it overlapped and then ends that capture.
        QTRY_COMPARE(f.recorder().stops, 1);
        QVERIFY(!f.recorder().running);
        f.chunk(QByteArray(320, '\1'));
        f.clock.advance(VolcanoAsrService::closingWaitMs);
        QVERIFY(f.server.waitForClosed());
        // The connection did open and carried the request, but the chunk sent after the stop must
        // not have reached it.
        QCOMPARE(audioFrames(f.server), 0);
        QVERIFY(f.voice.errorMessage().isEmpty());
    }

    void pauseDuringTheHandshakeKeepsTheMicrophoneOff()
    {
        Fixture f;
        f.voice.start();
        // No event loop turn lies between the two calls, so the pause lands before the handshake
        // can finish.
        f.voice.pause();
        QCOMPARE(f.voice.state(), VoiceState::paused);
        QVERIFY(f.server.waitForFrames(1));
        QTRY_VERIFY(f.voice.asr().isConnected());
        // The connection is completed in spite of the pause; what is held back is the microphone,
        // until the resume below.
        QCOMPARE(f.recorder().starts, 0);

        f.voice.resume();
        QTRY_COMPARE(f.recorder().starts, 1);
        f.chunk(QByteArray(320, '\7'));
        QVERIFY(f.server.waitForFrames(2));
        f.voice.stop();
        f.clock.advance(VolcanoAsrService::closingWaitMs);
    }

    void doublePressOpensOneConnection()
    {
        Fixture f;
        f.voice.start();
        // The first start is still connecting here, so the second must be turned away by the state
        // and not by an existing connection.
        f.voice.start();
        QVERIFY(f.server.waitForFrames(1));
        QTRY_COMPARE(f.recorder().starts, 1);
        QCOMPARE(f.server.handshakes().size(), 1);
        f.voice.stop();
        f.clock.advance(VolcanoAsrService::closingWaitMs);
    }

    void restartWhileClosingGetsAConnectionOfItsOwn()
    {
        Fixture f;
        f.startAndConnect();
        f.voice.stop();
        f.voice.start();
        // The new dictation counts as recording at once, although its connection has to wait for
        // the old one to close.
        QCOMPARE(f.voice.state(), VoiceState::recording);
        QVERIFY(f.server.waitForFrames(2)); // the first dictation's last packet

        f.clock.advance(VolcanoAsrService::closingWaitMs);
        // The frames are now the first request, the first last packet and the second request; the
        // chunk below becomes the fourth.
        QVERIFY(f.server.waitForFrames(3));
        QCOMPARE(f.server.handshakes().size(), 2);
        QTRY_VERIFY(f.voice.asr().isConnected());
        QTRY_VERIFY(f.recorder().running);
        f.chunk(QByteArray(320, '\5'));
        QVERIFY(f.server.waitForFrames(4));
        // Counting on connection 2 alone proves that the audio went to the new connection and not
        // to the one that was closing.
        QCOMPARE(audioFrames(f.server, 2), 1);
        QCOMPARE(f.voice.state(), VoiceState::recording);
        f.voice.stop();
        f.clock.advance(VolcanoAsrService::closingWaitMs);
    }
};

QIONGSHU_TEST(VoiceInputProviderTest);

#include "voice_input_provider_test.moc"
