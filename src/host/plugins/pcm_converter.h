#pragma once

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

// Turns a microphone's own format into 16-bit mono PCM at the rate the speech service
// expects, for devices that cannot record that format themselves. The channels are averaged;
// each output sample is the mean of the input over the span it stands for, which is also
// the low-pass filter that keeps a 48 kHz source from folding its upper band into speech.
// Buffers may split frames and spans anywhere: the converter carries the rest over.
class PcmConverter
{
public:
    PcmConverter(const QAudioFormat &source, int targetRate);

    // Whether the source format can be read at all.
    static bool canRead(const QAudioFormat &source);

    QByteArray convert(const QByteArray &input);

private:
    float sampleAt(const char *frame, int channel) const;

    QAudioFormat m_source;
    int m_bytesPerSample;
    int m_bytesPerFrame;
    // Input samples per output sample.
    double m_step;
    QByteArray m_partialFrame;
    std::vector<float> m_pending; // mono input not yet used up
    double m_position = 0;        // start of the next output span within m_pending
};
