/*
 * Covers DesktopAudioRecorder on a machine without audio input: permission is refused, start()
 * fails with a message that mentions the microphone, and stop() stays silent. With an input device
 * present the test is skipped.
 */
#include "plugins/desktop_audio_recorder.h"
#include "host_test_mode.h"
#include "support/await_task.h"
#include "support/test_suite.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

class DesktopAudioRecorderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startFailsClearlyWithoutMicrophone()
    {
        if (!QMediaDevices::audioInputs().isEmpty())
            QSKIP("this machine has a microphone");

        DesktopAudioRecorder recorder;
        QSignalSpy ended(&recorder, &AudioRecorder::streamEnded);
        QVERIFY(!TestAwait::await(recorder.hasPermission()));

        // Stays empty if start() does not throw, so the check after the catch fails in that case
        // as well.
        QString message;
        try {
            TestAwait::await(recorder.start(AudioRecorder::Config{}));
        } catch (const std::runtime_error &error) {
            message = QString::fromUtf8(error.what());
        }
        QVERIFY2(message.contains(QStringLiteral("microphone")), qPrintable(message));

        // Nothing was running, so stopping ends no stream.
        TestAwait::await(recorder.stop());
        QCOMPARE(ended.count(), 0);
    }
};

QIONGSHU_TEST(DesktopAudioRecorderTest);

#include "desktop_audio_recorder_test.moc"
