/*
 * Decodes interleaved frames to mono floats, then resamples them by averaging over spans of m_step
 * samples. Between calls it keeps the bytes of an incomplete frame, the samples not yet used up
 * and the fractional start of the next span. One converter therefore serves one stream, with its
 * buffers passed in order.
 */
#include "plugins/pcm_converter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// Needs a source that canRead() accepts and a positive rate. 48000 to 16000 gives a step of 3,
// 44100 gives 2.75625.
PcmConverter::PcmConverter(const QAudioFormat &source, int targetRate)
    : m_source(source)
    , m_bytesPerSample(source.bytesPerSample())
    , m_bytesPerFrame(source.bytesPerFrame())
    , m_step(double(source.sampleRate()) / double(targetRate))
{
}

bool PcmConverter::canRead(const QAudioFormat &source)
{
    return source.isValid() && source.sampleFormat() != QAudioFormat::Unknown
           && source.channelCount() > 0 && source.sampleRate() > 0;
}

float PcmConverter::sampleAt(const char *frame, int channel) const
{
    const char *at = frame + channel * m_bytesPerSample;
    switch (m_source.sampleFormat()) {
    case QAudioFormat::UInt8:
        return (float(quint8(*at)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 value;
        // Copied because the buffer may not be aligned for the sample type.
        std::memcpy(&value, at, sizeof value);
        return float(value) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 value;
        std::memcpy(&value, at, sizeof value);
        return float(double(value) / 2147483648.0);
    }
    case QAudioFormat::Float: {
        float value;
        std::memcpy(&value, at, sizeof value);
        // A NaN would spoil the mean of each span it touches, so non-finite samples count as
        // silence.
        return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    }
    case QAudioFormat::Unknown:
    case QAudioFormat::NSampleFormats:
        break;
    }
    return 0;
}

QByteArray PcmConverter::convert(const QByteArray &input)
{
    const QByteArray bytes = m_partialFrame + input;
    const qsizetype frames = bytes.size() / m_bytesPerFrame;
    m_partialFrame = bytes.mid(frames * m_bytesPerFrame);

    const int channels = m_source.channelCount();
    m_pending.reserve(m_pending.size() + size_t(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        const char *frame = bytes.constData() + i * m_bytesPerFrame;
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += sampleAt(frame, channel);
        m_pending.push_back(sum / float(channels));
    }

    QByteArray out;
    const double available = double(m_pending.size());
    // Only whole spans are output; a shorter rest waits for the next call.
    while (m_position + m_step <= available) {
        const double begin = m_position;
        const double end = m_position + m_step;
        double area = 0;
        for (auto i = size_t(begin); double(i) < end; ++i) {
            // Edge samples count by the part inside the span: 2.75 to 5.5 takes 0.25 of sample 2,
            // all of 3 and 4, and 0.5 of 5.
            const double overlap = std::min(end, double(i) + 1) - std::max(begin, double(i));
            area += overlap * m_pending[i];
        }
        const double mean = area / m_step;
        const auto sample = qint16(std::clamp(std::lround(mean * 32767.0), -32768L, 32767L));
        const char *raw = reinterpret_cast<const char *>(&sample);
        out.append(raw, sizeof sample);
        m_position = end;
    }
    // Ending at 5.5 drops five samples and leaves position 0.5, keeping the half-used sample.
    const auto used = size_t(m_position);
    m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(used));
    m_position -= double(used);
    return out;
}
