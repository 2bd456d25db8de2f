/*
 * Feeds generated audio to PcmConverter and checks the 16-bit mono samples at 16 kHz that come
 * back. The helpers build a source format, render a function of frame and channel into raw bytes
 * of that format, and read the output back as numbers. The tests cover length and level for
 * several formats, input cut at arbitrary bytes, and channel mixing with damping of a high tone.
 */
#include "plugins/pcm_converter.h"

#include "support/test_suite.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

QAudioFormat format(int rate, int channels, QAudioFormat::SampleFormat sample)
{
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sample);
    return f;
}

// `frames` frames whose every channel holds the value that channel's function gives.
QByteArray signal(const QAudioFormat &f, int frames, const std::function<double(int, int)> &value)
{
    QByteArray out;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < f.channelCount(); ++c) {
            const double v = value(i, c);
            switch (f.sampleFormat()) {
            case QAudioFormat::UInt8:
                // Unsigned 8-bit audio is silent at 128, so 0.25 becomes 32 + 128 = 160. Values
                // must stay within -1 and 1 to fit.
                out.append(char(quint8(std::lround(v * 127.0) + 128)));
                break;
            case QAudioFormat::Int16: {
                const auto s = qint16(std::lround(v * 32767.0));
                out.append(reinterpret_cast<const char *>(&s), 2);
                break;
            }
            case QAudioFormat::Int32: {
                const auto s = qint32(std::llround(v * 2147483647.0));
                out.append(reinterpret_cast<const char *>(&s), 4);
                break;
            }
            // Float, and any format without a case above, is written as 32-bit float.
            default: {
                const auto s = float(v);
                out.append(reinterpret_cast<const char *>(&s), 4);
                break;
            }
            }
        }
    }
    return out;
}

std::vector<qint16> samples(const QByteArray &pcm)
{
    // Two bytes per sample; an odd last byte would be dropped.
    std::vector<qint16> out(size_t(pcm.size() / 2));
    std::memcpy(out.data(), pcm.constData(), out.size() * 2);
    return out;
}

} // namespace

class PcmConverterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsToSixteenKilohertzMono_data()
    {
        QTest::addColumn<QAudioFormat>("source");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("expected");

        // The expected count is frames × 16000 / rate, here 4800 × 16000 / 48000 = 1600.
        QTest::newRow("48 kHz stereo float") << format(48000, 2, QAudioFormat::Float) << 4800 << 1600;
        QTest::newRow("44.1 kHz stereo int16") << format(44100, 2, QAudioFormat::Int16) << 4410 << 1600;
        QTest::newRow("48 kHz mono int32") << format(48000, 1, QAudioFormat::Int32) << 960 << 320;
        QTest::newRow("8 kHz mono uint8 doubles") << format(8000, 1, QAudioFormat::UInt8) << 800 << 1600;
        QTest::newRow("16 kHz six channels") << format(16000, 6, QAudioFormat::Int16) << 320 << 320;
    }

    void convertsToSixteenKilohertzMono()
    {
        QFETCH(QAudioFormat, source);
        QFETCH(int, frames);
        QFETCH(int, expected);

        // A steady level survives mixing and resampling unchanged.
        const QByteArray input = signal(source, frames, [](int, int) { return 0.25; });
        PcmConverter converter(source, 16000);
        const std::vector<qint16> out = samples(converter.convert(input));
        QVERIFY(std::abs(int(out.size()) - expected) <= 1);
        // A quarter of full scale is 32768 / 4 = 8192. One step of 8-bit input is 256 on this
        // scale, which the margin of 300 covers.
        for (qint16 s : out)
            QVERIFY2(std::abs(s - 8192) <= 300, qPrintable(QString::number(s)));
    }

    void buffersMaySplitFramesAnywhere()
    {
        const QAudioFormat source = format(44100, 2, QAudioFormat::Int16);
        const QByteArray input = signal(source, 4410, [](int i, int c) {
            return std::sin(i * 0.01) * (c ? 0.5 : 0.3);
        });
        PcmConverter whole(source, 16000);
        const QByteArray once = whole.convert(input);

        // A second converter, because state carries over between calls: a frame is 4 bytes here,
        // so 333 bytes are 83 frames and one byte that must wait for the next piece.
        PcmConverter pieces(source, 16000);
        QByteArray split;
        for (qsizetype at = 0; at < input.size(); at += 333) // odd sizes cut through frames
            split += pieces.convert(input.mid(at, 333));
        QCOMPARE(split, once);
    }

    void channelsAreAveragedAndHighFrequenciesDamped()
    {
        // Opposite channels cancel out.
        const QAudioFormat stereo = format(48000, 2, QAudioFormat::Float);
        // The mean of -0.8 and 0.8 is 0, while one channel alone would give samples of about 26214
        // in size.
        PcmConverter mixer(stereo, 16000);
        for (qint16 s : samples(mixer.convert(signal(stereo, 480, [](int, int c) {
                 return c ? 0.8 : -0.8;
             }))))
            QCOMPARE(s, qint16(0));

        // A tone at 16 kHz (three samples per cycle at 48 kHz) averages away instead of
        // folding into the speech band.
        const QAudioFormat mono = format(48000, 1, QAudioFormat::Float);
        // One cycle is about 0, 0.78, -0.78, which sums to 0 over the three input samples that
        // make one output sample. The limit of 2 leaves room for rounding.
        PcmConverter filter(mono, 16000);
        for (qint16 s : samples(filter.convert(signal(mono, 4800, [](int i, int) {
                 return 0.9 * std::sin(2 * M_PI * i / 3.0);
             }))))
            QVERIFY(std::abs(s) <= 2);
    }
};

QIONGSHU_TEST(PcmConverterTest);

#include "pcm_converter_test.moc"
