#include "voice/audio_capture_mobile.h"
#include "voice/voice_control_buttons.h"
#include "voice/voice_input_provider.h"
#include "voice/volcano_asr_service.h"

#include "ui/snack_bar.h"

#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/stand_in_speech.h"
#include "support/test_suite.h"

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How the speech service turns a dictation's connection away.
enum class Refusal { forbidden, wrongKey, notListening, hangUp };

} // namespace

// Lets the enum be a table column; the macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Refusal)

class VoiceControlButtonsTest : public QObject
{
    Q_OBJECT

    struct Window
    {
        // The order of the members matters, as they are destroyed from last to first: the window
        // and its buttons go before the provider they refer to, and the provider before its clock,
        // service and platform.
        FakePlatform platform;
        StandInSpeechService server;
        ManualClock clock;
        VoiceInputProvider voice{std::make_unique<AudioCaptureServiceImpl>(), clock};
        QWidget window;
        // Owned by the window, like the pair below, so neither pointer is deleted here.
        MicButton *mic = new MicButton(voice, 44, &window);
        VoiceControlButtons *pair = new VoiceControlButtons(voice, &window);

        Window()
        {
            voice.asr().setSettings(
                {server.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
            auto *column = new QVBoxLayout(&window);
            column->addWidget(mic);
            column->addWidget(pair);
            window.resize(400, 300);
            window.show();
        }
        ~Window()
        {
            // The wait for closing runs on the manual clock, so it is skipped by advancing it. The
            // event loop then runs until the connection has closed, while the members are still
            // alive. A timeout is not reported; teardown just goes on.
            clock.advance(VolcanoAsrService::closingWaitMs);
            (void)QTest::qWaitFor([this] { return !voice.asr().isClosing(); });
        }

        QString snack() const
        {
            // A bar that is hidden but not yet deleted counts as no message.
            const SnackBar *bar = window.findChild<SnackBar *>();
            return bar && bar->isVisible() ? bar->text() : QString();
        }
        void dismissSnack()
        {
            if (SnackBar *bar = window.findChild<SnackBar *>())
                bar->dismiss();
        }
    };

private Q_SLOTS:
    void buttonsFollowTheDictation()
    {
        Window w;
        QCOMPARE(w.mic->toolTip(), QStringLiteral("开始语音输入"));
        QCOMPARE(w.mic->iconSize(), QSize(24, 24));
        QVERIFY(!w.pair->isVisible());
        // While idle the pair is hidden and also asks for no room in a layout.
        QCOMPARE(w.pair->sizeHint(), QSize(0, 0));
        // Gives a message that was queued by mistake the chance to appear before the test claims
        // there is none.
        QCoreApplication::processEvents();
        QVERIFY(w.snack().isEmpty());

        // The message comes at once, before the service has answered.
        QTest::mouseClick(w.mic, Qt::LeftButton);
        QCOMPARE(w.voice.state(), VoiceState::recording);
        QTRY_COMPARE(w.snack(), QStringLiteral("录音已开始，请说话..."));
        QCOMPARE(w.mic->toolTip(), QStringLiteral("点击停止"));
        QCOMPARE(w.mic->accessibleName(), QStringLiteral("点击停止"));
        QVERIFY(w.pair->isVisible());
        QCOMPARE(w.pair->pauseButton()->toolTip(), QStringLiteral("暂停录音"));
        QCOMPARE(w.pair->stopButton()->toolTip(), QStringLiteral("停止录音"));
        QVERIFY(w.server.waitForFrames(1));
        // Cleared away so that a message found after pausing could only be a new one.
        w.dismissSnack();

        QTest::mouseClick(w.pair->pauseButton(), Qt::LeftButton);
        QCOMPARE(w.voice.state(), VoiceState::paused);
        QCOMPARE(w.mic->toolTip(), QStringLiteral("继续录音"));
        QCOMPARE(w.pair->pauseButton()->toolTip(), QStringLiteral("恢复录音"));
        QCoreApplication::processEvents();
        QVERIFY(w.snack().isEmpty());

        // One button serves three states: it starts when idle, stops while recording and, as here,
        // resumes when paused.
        QTest::mouseClick(w.mic, Qt::LeftButton); // resumes
        QCOMPARE(w.voice.state(), VoiceState::recording);
        w.dismissSnack();

        // The keyboard reaches the pair as well.
        w.pair->stopButton()->setFocus();
        QTest::keyClick(w.pair->stopButton(), Qt::Key_Space);
        QCOMPARE(w.voice.state(), VoiceState::idle);
        QVERIFY(!w.pair->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(w.snack().isEmpty()); // a stop without error says nothing
    }

    void aServiceErrorIsShownOnce()
    {
        Window w;
        QTest::mouseClick(w.mic, Qt::LeftButton);
        QVERIFY(w.server.waitForFrames(1));
        w.dismissSnack();
        w.server.sendError(45000001, QStringLiteral("鉴权失败"));
        QTRY_COMPARE(w.voice.state(), VoiceState::idle);
        QTRY_COMPARE(w.snack(), QStringLiteral("服务端错误: 鉴权失败"));
        w.dismissSnack();
        // Refreshing the button after the message was closed must not bring the same error up
        // again.
        w.mic->refresh();
        QCoreApplication::processEvents();
        QVERIFY(w.snack().isEmpty());
    }

    // A service that refuses the connection is told as such, with its status; a connection that
    // never reaches the service, or drops before it answers, reads as every failed connection.
    // Neither is told in the WebSocket library's words.
    void aRefusedConnectionIsToldInWords_data()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status"); // of the handshake the service saw; none when 0
        QTest::addColumn<QString>("message");
        QTest::newRow("403 Forbidden") << Refusal::forbidden << 403
                                       << QStringLiteral("启动语音失败: 语音服务拒绝连接（HTTP 403）");
        QTest::newRow("401 for a wrong key") << Refusal::wrongKey << 401
                                             << QStringLiteral("启动语音失败: 语音服务拒绝连接（HTTP 401）");
        QTest::newRow("no service on the port") << Refusal::notListening << 0
                                                << QStringLiteral("启动语音失败: 网络连接失败，请检查网络后重试");
        QTest::newRow("dropped during the handshake") << Refusal::hangUp << 0
                                                      << QStringLiteral("启动语音失败: 网络连接失败，请检查网络后重试");
    }

    void aRefusedConnectionIsToldInWords()
    {
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(QString, message);
        Window w;
        switch (refusal) {
        case Refusal::forbidden:
            w.server.mode = StandInSpeechService::Mode::forbidden;
            break;
        case Refusal::wrongKey:
            // Same address, another key: the service is reached and refuses with 401.
            w.voice.asr().setSettings({w.server.url(), QStringLiteral("00000000-0000-4000-8000-000000000000")});
            break;
        case Refusal::notListening:
            // The address was set while the server was listening, so the click now tries a port
            // where nobody answers.
            w.server.stopListening();
            break;
        case Refusal::hangUp:
            w.server.mode = StandInSpeechService::Mode::hangUp;
            break;
        }

        QTest::mouseClick(w.mic, Qt::LeftButton);
        QTRY_COMPARE(w.voice.state(), VoiceState::idle);
        QTRY_COMPARE(w.snack(), message);
        // One attempt for each click, with no silent retry; without a listener the service sees
        // none. The list is then empty, which is why the status is read under a condition.
        QCOMPARE(w.server.handshakes().size(), refusal == Refusal::notListening ? 0 : 1);
        if (refusal != Refusal::notListening)
            QCOMPARE(w.server.handshakes().at(0).status, status);
        QCOMPARE(w.mic->toolTip(), QStringLiteral("开始语音输入"));
    }

    void deniedPermissionOpensTheDialog()
    {
        Window w;
        // Must be set before the click, since that is when permission is asked.
        w.platform.audioRecorder->permission = false;
        QTest::mouseClick(w.mic, Qt::LeftButton);
        QDialog *dialog = nullptr;
        // The assignment sits inside the condition so that each retry searches again, until the
        // dialog exists and is visible.
        QTRY_VERIFY((dialog = w.window.findChild<QDialog *>()) && dialog->isVisible());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("MessageDialogContent"))
                    ->text()
                    .contains(QStringLiteral("麦克风权限")));
        QCOMPARE(w.voice.state(), VoiceState::idle);
        // Permission comes first: without it the speech service is not even contacted.
        QCOMPARE(w.server.handshakes().size(), 0);
        dialog->reject();
    }

    // The program quits while the microphone permission is still being asked: the answer
    // that comes afterwards starts nothing on the provider that went with the program.
    void aPermissionGivenAfterQuittingStartsNothing()
    {
        // Built without the fixture, because the provider has to go in the middle of the test
        // while the platform lives on.
        FakePlatform platform;
        const auto answer = std::make_shared<QTimer>();
        // The fake holds its answer back until this timer fires. The test shares ownership, so the
        // timer outlives the provider.
        platform.audioRecorder->permissionGate = answer;
        ManualClock clock;
        auto voice = std::make_unique<VoiceInputProvider>(std::make_unique<AudioCaptureServiceImpl>(), clock);
        auto window = std::make_unique<QWidget>();
        auto *mic = new MicButton(*voice, 44, window.get());
        window->show();
        QTest::mouseClick(mic, Qt::LeftButton);
        QVERIFY(answer->isActive()); // the question is open

        // The window goes first, as its button refers to the provider.
        window.reset();
        voice.reset();
        // The answer now arrives on the next turn of the event loop, after the provider has gone.
        // Code that resumes there must notice this before touching the provider or the recorder.
        answer->start(0);
        QTRY_VERIFY(!answer->isActive());
        QCOMPARE(platform.audioRecorder->starts, 0);
    }
};

QIONGSHU_TEST(VoiceControlButtonsTest);

#include "voice_control_buttons_test.moc"
