/*
 * Checks the binary frames of the speech connection in both directions. Frames to be sent are
 * compared down to their header, size field and unpacked payload. Messages from the server are put
 * together by hand in the helpers, with sizes that may be false, and the parser must read them,
 * ignore them or call them malformed. A client frame is a 4-byte header, a big-endian size and the
 * payload; a server message has one more 4-byte word before the size.
 */
#include "voice/asr_frames.h"

#include "support/test_suite.h"

#include <QTest>
#include <QtEndian>

using AsrFrames::ServerMessage;
// Lets the enum be a column of a test table; the macro has to stand at global scope.
Q_DECLARE_METATYPE(ServerMessage::Kind)

namespace {

// Most significant byte first: 40 becomes 00 00 00 28.
QByteArray be32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// A server message as the service lays it out: header, a word at offset 4, a size, a body.
QByteArray serverMessage(quint8 type, quint32 word, quint32 size, const QByteArray &body)
{
    QByteArray header = QByteArray::fromHex("11000000");
    // The message type sits in the upper half of the second byte: 9 gives 0x90 and 15 gives 0xF0.
    header[1] = char(type << 4);
    header[2] = char(0x11);
    // The body starts at offset 12. The size is a parameter of its own and not taken from the
    // body, so that a test can claim more bytes than it sends.
    return header + be32(word) + be32(size) + body;
}

QByteArray result(const QByteArray &body, bool compress = true)
{
    // The size field counts the bytes as sent, so it is taken after compression. The header is the
    // same in both cases; the plain row shows that a body which is not gzip is read too.
    const QByteArray payload = compress ? AsrFrames::gzip(body) : body;
    return serverMessage(9, 1, quint32(payload.size()), payload);
}

} // namespace

class AsrFramesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientFramesAreLaidOutByteForByte_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("inflated"); // payload after gunzip; empty: no payload

        const QByteArray pcm = QByteArray::fromHex("0100ff7f0080fffe");
        QTest::newRow("full client request") << AsrFrames::buildFullRequest(AsrFrames::requestJson())
                                             << QByteArray::fromHex("11101100")
                                             << AsrFrames::requestJson();
        QTest::newRow("audio packet") << AsrFrames::buildAudioFrame(pcm)
                                      << QByteArray::fromHex("11200100") << pcm;
        // An empty chunk and the last packet both have no payload and differ just in the second
        // header byte, 20 against 22, so a chunk that happens to be empty does not end the
        // dictation.
        QTest::newRow("empty audio chunk has no payload")
            << AsrFrames::buildAudioFrame(QByteArray()) << QByteArray::fromHex("11200100")
            << QByteArray();
        QTest::newRow("last audio packet") << AsrFrames::buildLastAudioPacket()
                                           << QByteArray::fromHex("11220100") << QByteArray();
    }

    void clientFramesAreLaidOutByteForByte()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, inflated);

        QCOMPARE(frame.left(4).toHex(), header.toHex());
        const quint32 size = qFromBigEndian<quint32>(frame.constData() + 4);
        // The size must cover exactly what follows the 8 bytes of header and size field.
        QCOMPARE(qsizetype(size), frame.size() - 8);
        if (inflated.isEmpty()) {
            // No payload means no bytes at all, not a gzip stream of nothing.
            QCOMPARE(frame.size(), 8);
            return;
        }
        // gzip's magic number, not zlib's header.
        QCOMPARE(frame.mid(8, 2).toHex(), QByteArray("1f8b"));
        QByteArray out;
        QCOMPARE(AsrFrames::gunzip(frame.mid(8), out), AsrFrames::InflateResult::ok);
        QCOMPARE(out, inflated);
    }

    void requestJsonKeepsOrderAndTypes()
    {
        // Compared as text, because a parsed QJsonObject sorts its keys and would hide a change of
        // order. The text also tells 16000 from "16000".
        QCOMPARE(AsrFrames::requestJson(),
                 QByteArray(R"({"user":{"uid":"orvix_app_user"},)"
                            R"("audio":{"format":"pcm","rate":16000,"bits":16,"channel":1},)"
                            R"("request":{"model_name":"bigmodel","enable_itn":true,)"
                            R"("enable_punc":true,"boosting_table_name":"vudezidhot"}})"));
    }

    void serverMessagesAreReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<ServerMessage::Kind>("kind");
        QTest::addColumn<QString>("text");
        // Stays 0 except for a readable error message, which carries its code in the word at
        // offset 4.
        QTest::addColumn<quint32>("code");

        using Kind = ServerMessage::Kind;
        const QByteArray hello = QStringLiteral(R"({"result":{"text":"命宫在子。"}})").toUtf8();
        const QString helloText = QStringLiteral("命宫在子。");

        QTest::newRow("gzip result") << result(hello) << Kind::result << helloText << 0u;
        QTest::newRow("plain JSON result") << result(hello, false) << Kind::result << helloText << 0u;
        // The size field decides where the payload ends; without that limit the three extra bytes
        // would spoil the JSON.
        QTest::newRow("trailing bytes after the sized payload")
            << result(hello, false) + QByteArray("xyz") << Kind::result << helloText << 0u;
        // From here to "not JSON" the frame itself is sound but holds no usable text, so it is
        // passed over and not reported as malformed.
        QTest::newRow("empty text") << result(R"({"result":{"text":""}})") << Kind::ignored
                                    << QString() << 0u;
        QTest::newRow("null text") << result(R"({"result":{"text":null}})") << Kind::ignored
                                   << QString() << 0u;
        QTest::newRow("no result") << result(R"({"audio_info":{"duration":120}})") << Kind::ignored
                                   << QString() << 0u;
        QTest::newRow("result is a list") << result(R"({"result":[{"text":"a"}]})")
                                          << Kind::ignored << QString() << 0u;
        QTest::newRow("text is a number") << result(R"({"result":{"text":12}})") << Kind::ignored
                                          << QString() << 0u;
        QTest::newRow("not JSON") << result("result: yes") << Kind::ignored << QString() << 0u;
        QTest::newRow("result not UTF-8") << result("{\"result\":{\"text\":\"\xff\"}}", false)
                                          << Kind::malformed << QString() << 0u;
        // 20 bytes are there and 40 are claimed, so reading by the size field would run past the
        // end.
        QTest::newRow("result claims more than it holds")
            << serverMessage(9, 0, 40, hello.left(20)) << Kind::malformed << QString() << 0u;
        // Adding the 12 bytes before the body in 32 bits would wrap: 0xFFFFFFFF + 12 is 11, which
        // looks shorter than the message. The length check has to hold for such sizes.
        QTest::newRow("result size near 4 GiB")
            << serverMessage(9, 0, 0xFFFFFFFFu, hello) << Kind::malformed << QString() << 0u;
        QTest::newRow("truncated gzip falls back to raw bytes")
            << [&] {
                   // The size matches the cut stream, so the length check passes and unpacking
                   // fails. The raw bytes then begin with 1f 8b, and 8b cannot start a UTF-8
                   // character, hence malformed.
                   const QByteArray cut = AsrFrames::gzip(hello).left(15);
                   return serverMessage(9, 0, quint32(cut.size()), cut);
               }()
            << Kind::malformed << QString() << 0u;
        // So many blanks compress to very little; the limit has to apply to what comes out, not to
        // what was received.
        QTest::newRow("payload inflating past 1 MiB")
            << result(QByteArray(AsrFrames::maxInflatedBytes + 1, ' ')) << Kind::malformed
            << QString() << 0u;
        QTest::newRow("payload inflating to exactly 1 MiB is read")
            << [] {
                   QByteArray body = R"({"result":{"text":"够"}})";
                   // Blanks after the closing brace are valid JSON, so the body can be filled up
                   // to the limit exactly. One byte more is the refused row above.
                   body += QByteArray(AsrFrames::maxInflatedBytes - body.size(), ' ');
                   return result(body);
               }()
            << Kind::result << QStringLiteral("够") << 0u;

        const QByteArray quota = QStringLiteral("配额不足").toUtf8();
        QTest::newRow("error frame") << serverMessage(15, 45000151, quint32(quota.size()), quota)
                                     << Kind::error << QStringLiteral("配额不足") << 45000151u;
        // An error without words is still an error, and its code must not be lost.
        QTest::newRow("error frame with an empty text")
            << serverMessage(15, 7, 0, QByteArray()) << Kind::error << QString() << 7u;
        // The body is one byte short of the claim. The code sent was 7, but a malformed message
        // reports 0.
        QTest::newRow("error text claims more than it holds")
            << serverMessage(15, 7, quint32(quota.size() + 1), quota) << Kind::malformed
            << QString() << 0u;
        QTest::newRow("error size near 4 GiB")
            << serverMessage(15, 7, 0xFFFFFFF0u, quota) << Kind::malformed << QString() << 0u;
        // c3 opens a two-byte character and 28 cannot continue it.
        QTest::newRow("error text not UTF-8") << serverMessage(15, 7, 2, "\xc3\x28")
                                              << Kind::malformed << QString() << 0u;
        // One byte less than the 12 needed for header, word and size. Such a message is ignored
        // before its type matters.
        QTest::newRow("11 bytes, whatever the type") << result(hello).left(11) << Kind::ignored
                                                     << QString() << 0u;
        // Well formed and with a readable result inside, but type 11 is neither 9 nor 15.
        QTest::newRow("other type") << serverMessage(11, 0, quint32(hello.size()), hello)
                                    << Kind::ignored << QString() << 0u;
    }

    void serverMessagesAreReadOrRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(ServerMessage::Kind, kind);
        QFETCH(QString, text);
        QFETCH(quint32, code);

        const ServerMessage parsed = AsrFrames::parseServerMessage(message);
        QCOMPARE(int(parsed.kind), int(kind));
        // For a malformed message the text holds a reason, so the table's empty text is not
        // compared and the reason just has to be there.
        if (kind != ServerMessage::Kind::malformed)
            QCOMPARE(parsed.text, text);
        else
            QVERIFY(!parsed.text.isEmpty()); // the reason for the debug line
        QCOMPARE(parsed.code, code);
    }
};

QIONGSHU_TEST(AsrFramesTest);

#include "asr_frames_test.moc"
