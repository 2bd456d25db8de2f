#include "utils/async.h"
#include "voice/asr_frames.h"
#include "voice/volcano_asr_service.h"

#include "support/await_task.h"
#include "support/manual_clock.h"
#include "support/stand_in_speech.h"
#include "support/test_suite.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// How a task started by runInto() ended. Success is done with an empty error and cancelled still
// false, so a test has to look at done before the other two mean anything.
struct Outcome
{
    bool done = false;
    QString error;
    bool cancelled = false;
};

// Runs the task and turns its end into fields of the outcome. Callers drop the returned task and
// go on; a QCoro task starts at once and runs to its first suspension, so a call that needs no
// waiting is already done when this returns. The outcome is held by pointer and must live until
// the task has ended.
QCoro::Task<void> runInto(QCoro::Task<void> task, Outcome *outcome)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        // Keeps the text alone. Tests treat a non-empty error as the sign of a failure, so an
        // exception with an empty message would look like success.
        outcome->error = QString::fromUtf8(error.what());
    } catch (const Async::Cancelled &) {
        // A cancellation needs a handler of its own and is kept apart from errors: the tests of
        // waiters expect cancelled to be set, not a message.
        outcome->cancelled = true;
    }
    // Set last and on all three paths, so whoever sees done also sees the final error and
    // cancelled values.
    outcome->done = true;
}

// What is waiting on the service when it goes.
enum class Waiting { closingDoneBehindStop, connectBehindStop, handshakeAfterDispose };

// The first four bytes are the frame's header. Size and payload are left out, so frames of one
// kind compare equal whatever they carry: 11101100 for the request, 11200100 for audio.
QByteArray frameHex(const StandInSpeechService::Frame &frame)
{
    return frame.raw.left(4).toHex();
}

} // namespace

// Needed to use the enum as a test data column, and it has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Waiting)

class VolcanoAsrServiceTest : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        StandInSpeechService server;
        ManualClock clock;
        VolcanoAsrService asr{clock};
        // The spies are attached before a test can connect, so the entry at index 0 is the first
        // signal the service ever sent.
        QSignalSpy results{&asr, &VolcanoAsrService::resultReceived};
        QSignalSpy errors{&asr, &VolcanoAsrService::errorReceived};
        QSignalSpy connection{&asr, &VolcanoAsrService::connectionChanged};

        Fixture()
        {
            asr.setSettings({server.url(), QString::fromLatin1(StandInSpeechService::accessKey)});
        }
        // Ends a closing wait that a test left running, while the server, clock and service still
        // exist. With no closing in progress it returns without waiting.
        ~Fixture()
        {
            clock.advance(VolcanoAsrService::closingWaitMs);
            (void)QTest::qWaitFor([this] { return !asr.isClosing(); });
        }
        void connect() { TestAwait::await(asr.connect()); }
        // Stops and lets the closing wait run out.
        void stop()
        {
            Outcome outcome;
            // Awaiting stop() directly would hang, as nothing would move the clock. It is started
            // first, then the clock is advanced, then its end is awaited; the last step also keeps
            // the local outcome alive long enough.
            runInto(asr.stop(), &outcome);
            clock.advance(VolcanoAsrService::closingWaitMs);
            QTRY_VERIFY(outcome.done);
        }
    };

private Q_SLOTS:
    void handshakeAndFramesReachTheService()
    {
        Fixture f;
        f.connect();
        QVERIFY(f.server.waitForFrames(1));

        const StandInSpeechService::Handshake &handshake = f.server.handshakes().at(0);
        QCOMPARE(handshake.status, 101);
        QCOMPARE(handshake.path, QByteArray(StandInSpeechService::path));
        QCOMPARE(handshake.header("X-Api-Key"), QByteArray(StandInSpeechService::accessKey));
        QCOMPARE(handshake.header("X-Api-Resource-Id"), QByteArray("volc.bigasr.sauc.duration"));
        const QString requestId = QString::fromLatin1(handshake.header("X-Api-Request-Id"));
        // The form is a version 4 UUID (the 4, then one of 8, 9, a or b), except that the last
        // group must have at least 16 hex digits. A standard UUID, with 12 there, would not match.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]"
                                                   "[0-9a-f]{3}-[0-9a-f]{16,}$"))
                     .match(requestId)
                     .hasMatch(),
                 qPrintable(requestId));
        QCOMPARE(f.connection.count(), 1);
        QCOMPARE(f.connection.at(0).at(0).toBool(), true);

        const QByteArray pcm = QByteArray::fromHex("00010203fffe8000");
        f.asr.sendAudio(pcm);
        // An empty chunk is not skipped. It goes out as an ordinary audio frame of size zero and
        // becomes frames[2] below.
        f.asr.sendAudio(QByteArray());
        QVERIFY(f.server.waitForFrames(3));

        Outcome stopped;
        // Not awaited, because the checks below look at the service while stop() is still
        // suspended.
        runInto(f.asr.stop(), &stopped);
        QVERIFY(f.server.waitForFrames(4));

        const QList<StandInSpeechService::Frame> &frames = f.server.frames();
        QCOMPARE(frameHex(frames[0]), QByteArray("11101100"));
        QCOMPARE(frames[0].payload, AsrFrames::requestJson());
        QCOMPARE(frameHex(frames[1]), QByteArray("11200100"));
        QCOMPARE(frames[1].payload, pcm);
        // The empty audio frame and the last packet both have size zero and differ in one digit:
        // flags 0 here, flags 2 on the next line.
        QCOMPARE(frames[2].raw.toHex(), QByteArray("1120010000000000"));
        QCOMPARE(frames[3].raw.toHex(), QByteArray("1122010000000000"));
        for (const auto &frame : frames)
            QVERIFY(frame.wellFormed);

        // The closing wait: a late transcript still arrives, an error frame is not reported.
        f.server.sendResult(QStringLiteral("最后一句"));
        f.server.sendError(45000081, QStringLiteral("超时"));
        // Waits for the transcript alone. That the error stayed silent is checked after the close,
        // when it has had time to arrive.
        QVERIFY(f.results.wait());
        QVERIFY(!stopped.done);
        QCOMPARE(f.server.openConnections(), 1);

        f.clock.advance(VolcanoAsrService::closingWaitMs);
        QTRY_VERIFY(stopped.done);
        QVERIFY(stopped.error.isEmpty());
        QVERIFY(f.server.waitForClosed());
        QCOMPARE(f.errors.count(), 0);
        QCOMPARE(f.connection.last().at(0).toBool(), false);
        QVERIFY(!f.asr.isConnected());

        // Nothing is sent once closed.
        f.asr.sendAudio(pcm);
        QCoreApplication::processEvents();
        // The four are the request, two audio frames and the last packet.
        QCOMPARE(f.server.frames().size(), 4);
    }

    void answersBecomeResultsAndErrors()
    {
        Fixture f;
        f.connect();
        QVERIFY(f.server.waitForFrames(1));

        // One connection delivers its messages in order, so once the error sent last has been
        // reported, the earlier ones have been handled too. The two expected results therefore
        // show that the three messages between them were ignored without ending the connection.
        f.server.sendResult(QStringLiteral("命宫"));
        f.server.sendResult(QString(), true);                    // nothing recognised yet
        f.server.sendText(QStringLiteral("{\"result\":{\"text\":\"x\"}}")); // text messages are not read
        f.server.sendRaw(QByteArray::fromHex("1190110000000001ffffffff")); // size beyond the frame
        f.server.sendResult(QStringLiteral("命宫在子"), false);
        f.server.sendError(45000151, QStringLiteral("音频格式不正确"));
        QTRY_COMPARE(f.errors.count(), 1);

        QCOMPARE(f.results.count(), 2);
        QCOMPARE(f.results.at(0).at(0).toString(), QStringLiteral("命宫"));
        QCOMPARE(f.results.at(1).at(0).toString(), QStringLiteral("命宫在子"));
        QCOMPARE(f.errors.at(0).at(0).toString(), QStringLiteral("服务端错误: 音频格式不正确"));
        QVERIFY(f.asr.isConnected()); // the client leaves ending the dictation to its owner

        f.stop();

        // The next dictation reports error frames again.
        f.connect();
        // Frame 3 is the second request, after the first request and the first last packet. Errors
        // are held back during a closing wait, and the new connection must lift that.
        QVERIFY(f.server.waitForFrames(3));
        f.server.sendError(1, QStringLiteral("again"));
        QVERIFY(f.errors.wait());
        QCOMPARE(f.errors.last().at(0).toString(), QStringLiteral("服务端错误: again"));
        f.stop();
    }

    void refusedOrUnconfiguredConnectionsFail_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<int>("handshakes");

        QTest::newRow("wrong key") << QStringLiteral("00000000-0000-4000-8000-000000000000") << true << 1;
        // With no key or no endpoint the call fails before it reaches the network, hence no
        // handshake. A wrong key is found out by the server, which answers 401.
        QTest::newRow("no key") << QString() << true << 0;
        QTest::newRow("no endpoint") << QString::fromLatin1(StandInSpeechService::accessKey) << false << 0;
    }

    void refusedOrUnconfiguredConnectionsFail()
    {
        QFETCH(QString, key);
        QFETCH(bool, configured);
        QFETCH(int, handshakes);

        Fixture f;
        f.asr.setSettings({configured ? f.server.url() : QUrl(), key});
        Outcome outcome;
        runInto(f.asr.connect(), &outcome);
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(f.errors.count(), 1);
        // Just the prefix is compared, as the rest of the text depends on the cause.
        QVERIFY(f.errors.at(0).at(0).toString().startsWith(QStringLiteral("连接失败: ")));
        // A failed connect still reports false once, although the connection had never been
        // reported as open.
        QCOMPARE(f.connection.count(), 1);
        QCOMPARE(f.connection.at(0).at(0).toBool(), false);
        QCOMPARE(f.server.handshakes().size(), handshakes);
        if (handshakes)
            QCOMPARE(f.server.handshakes().at(0).status, 401);
        QVERIFY(!f.asr.isConnected());
    }

    void serverClosingEarlyEndsTheConnection()
    {
        Fixture f;
        f.server.mode = StandInSpeechService::Mode::closeAfterRequest;
        f.connect();
        QTRY_VERIFY(!f.asr.isConnected());
        QCOMPARE(f.connection.last().at(0).toBool(), false);
        // An early close by the server is told through connectionChanged and is not an error.
        QCOMPARE(f.errors.count(), 0);

        // A stop after the end sends nothing and closes nothing.
        Outcome stopped;
        runInto(f.asr.stop(), &stopped);
        // Checked with no event loop turn in between: without a connection stop() has nothing to
        // wait for.
        QVERIFY(stopped.done);
        // The one frame is the request, so no last packet was sent after it.
        QCOMPARE(f.server.frames().size(), 1);
    }

    void stopDuringTheHandshakeAbandonsIt()
    {
        Fixture f;
        f.server.mode = StandInSpeechService::Mode::neverAnswer;
        Outcome connecting;
        runInto(f.asr.connect(), &connecting);
        QVERIFY(f.server.waitForHandshakes(1));
        QVERIFY(!connecting.done);

        Outcome stopped;
        runInto(f.asr.stop(), &stopped);
        // A handshake in progress gets no closing wait, so stop() is done at once and the clock
        // need not move.
        QVERIFY(stopped.done);
        QTRY_VERIFY(connecting.done);
        // The abandoned connect() ends with an error and does not just return, so its caller
        // cannot mistake it for an open connection.
        QVERIFY(!connecting.error.isEmpty());
        QVERIFY(!f.asr.isConnected());
    }

    void connectWhileConnectedOrClosing()
    {
        Fixture f;
        f.connect();
        f.connect(); // nothing new
        QVERIFY(f.server.waitForFrames(1));
        QCOMPARE(f.server.handshakes().size(), 1);

        Outcome stopped;
        runInto(f.asr.stop(), &stopped);
        Outcome reconnected;
        runInto(f.asr.connect(), &reconnected);
        QVERIFY(f.server.waitForFrames(2)); // the last packet
        // The last packet has gone out, but the clock has not moved, so the second connect() is
        // still waiting and no second handshake exists.
        QVERIFY(!reconnected.done);
        QCOMPARE(f.server.handshakes().size(), 1);

        // The new connection opens only once the old one has closed.
        f.clock.advance(VolcanoAsrService::closingWaitMs);
        QTRY_VERIFY(stopped.done);
        QTRY_VERIFY(reconnected.done);
        QVERIFY(reconnected.error.isEmpty());
        QVERIFY(f.asr.isConnected());
        QVERIFY(f.server.waitForFrames(3));
        QCOMPARE(f.server.handshakes().size(), 2);
        QCOMPARE(f.server.frames().at(2).connection, 2);
        QCOMPARE(frameHex(f.server.frames().at(2)), QByteArray("11101100"));
        f.stop();
    }

    void waitersEndWhenTheServiceGoes_data()
    {
        QTest::addColumn<Waiting>("waiting");
        QTest::newRow("closingDone() behind a stop's closing wait") << Waiting::closingDoneBehindStop;
        QTest::newRow("connect() behind a stop's closing wait") << Waiting::connectBehindStop;
        QTest::newRow("connects of a handshake ended by dispose()") << Waiting::handshakeAfterDispose;
    }

    // A dictation's start waits on the service; when the service goes (the dictation's
    // provider closed with its screen), every such wait ends with a cancellation instead of
    // staying suspended for good with its callers' frames.
    void waitersEndWhenTheServiceGoes()
    {
        QFETCH(Waiting, waiting);
        StandInSpeechService server;
        ManualClock clock;
        // Held by pointer so that the test can destroy it in the middle of a wait. The server and
        // clock are declared before it and outlive it.
        auto asr = std::make_unique<VolcanoAsrService>(clock);
        asr->setSettings({server.url(), QString::fromLatin1(StandInSpeechService::accessKey)});

        // The first outcome belongs to the stop or the earlier connect, the second to the call
        // that waits behind it. Both outlive the service, which ends their tasks as it is
        // destroyed.
        Outcome first;
        Outcome second;
        if (waiting == Waiting::handshakeAfterDispose) {
            server.mode = StandInSpeechService::Mode::neverAnswer;
            runInto(asr->connect(), &first);
            // Joins the handshake that the first connect() began, which is why one handshake is
            // expected at the end.
            runInto(asr->connect(), &second);
            QVERIFY(server.waitForHandshakes(1));
            asr->dispose();
        } else {
            TestAwait::await(asr->connect());
            runInto(asr->stop(), &first);
            QVERIFY(server.waitForFrames(2)); // the last packet: the closing wait runs
            if (waiting == Waiting::closingDoneBehindStop)
                runInto(asr->closingDone(), &second);
            else
                runInto(asr->connect(), &second);
        }
        // Both must still be suspended here, or the checks after the reset would prove nothing.
        // This holds after dispose() too: it does not itself resume the waiting calls.
        QVERIFY(!first.done);
        QVERIFY(!second.done);

        asr.reset();
        // No event loop turn follows the reset, so the cancellations must be delivered within the
        // destructor.
        QVERIFY(first.cancelled);
        QVERIFY(second.cancelled);
        QCOMPARE(server.handshakes().size(), 1);
    }
};

QIONGSHU_TEST(VolcanoAsrServiceTest);

#include "volcano_asr_service_test.moc"
