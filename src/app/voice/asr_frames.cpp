/*
 * Builds the binary messages sent to the speech service and takes apart the ones it returns. On
 * the way out a payload is gzipped, and frame() puts the four header bytes and the payload size
 * ahead of it. On the way in parseServerMessage picks a parser by message type, and both parsers
 * get their bytes from sizedPayload and their text from strictUtf8. No state is kept between
 * calls. Bad input from the service comes back as a kind of ServerMessage, while a zlib stream
 * that cannot be set up throws std::bad_alloc.
 */
#include "voice/asr_frames.h"

#include <QStringDecoder>
#include <QtEndian>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace AsrFrames {
namespace {

constexpr int headerBytes = 4;
constexpr int clientPrefixBytes = 8;
// Four bytes more than a client's prefix: between header and size a server message has another
// 32-bit word at offset 4, which parseError reads as the error code.
constexpr int serverPrefixBytes = 12;
// windowBits 15 with 16 added: a gzip header and trailer instead of zlib's.
constexpr int gzipWindowBits = 15 + 16;

void appendBigEndian32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Does no bounds check of its own: offset + 4 must lie within the message. The 12-byte minimum in
// parseServerMessage covers the offsets used here, 4 and 8.
quint32 readBigEndian32(const QByteArray &message, qsizetype offset)
{
    return qFromBigEndian<quint32>(message.constData() + offset);
}

QByteArray frame(const QByteArray &header, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(clientPrefixBytes + payload.size());
    out.append(header);
    // The size counts the payload as sent, so after compression: 300 bytes are written as 00 00 01
    // 2C.
    appendBigEndian32(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a character cut off at the end an error; otherwise the decoder would hold
    // its first bytes back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The payload bounds of a message whose size field sits at offset 8, checked in 64 bits so
// that no claimed size can wrap past the message's end.
std::optional<QByteArray> sizedPayload(const QByteArray &message)
{
    const quint64 size = readBigEndian32(message, 8);
    // A 20-byte message may claim up to 8 payload bytes, since 12 + 8 = 20; a claim of 9 is
    // refused. With a claim of 5 the last 3 bytes are ignored.
    if (quint64(serverPrefixBytes) + size > quint64(message.size()))
        return std::nullopt;
    return message.mid(serverPrefixBytes, qsizetype(size));
}

ServerMessage malformed(QString reason)
{
    ServerMessage message;
    message.kind = ServerMessage::Kind::malformed;
    message.text = std::move(reason);
    return message;
}

// Once the text is decoded, each early return hands back kind ignored with payloadText filled in;
// only a non-empty string at result.text makes it a result.
ServerMessage parseResult(const QByteArray &message)
{
    const std::optional<QByteArray> payload = sizedPayload(message);
    if (!payload)
        return malformed(QStringLiteral("result size beyond the message"));

    QByteArray inflated;
    // A damaged gzip payload also counts as notGzip and is then tried as plain text. It ends as
    // malformed, because the second byte of a gzip header, 0x8B, cannot follow 0x1F in UTF-8.
    const InflateResult inflate = gunzip(*payload, inflated);
    if (inflate == InflateResult::tooLarge)
        return malformed(QStringLiteral("result inflates beyond %1 bytes").arg(maxInflatedBytes));
    // The service may also send its JSON uncompressed.
    const QByteArray &bytes = inflate == InflateResult::ok ? inflated : *payload;

    const std::optional<QString> text = strictUtf8(bytes);
    if (!text)
        return malformed(QStringLiteral("result is not UTF-8"));
    ServerMessage out;
    out.payloadText = *text;

    // The last argument turns exceptions off, so broken JSON gives a discarded value, tested
    // below.
    const auto json = nlohmann::ordered_json::parse(bytes.constData(),
                                                    bytes.constData() + bytes.size(), nullptr,
                                                    false);
    if (json.is_discarded() || !json.is_object())
        return out;
    const auto result = json.find("result");
    if (result == json.end() || !result->is_object())
        return out;
    // A missing or null text is nothing recognised yet; another type is a broken answer.
    const auto transcript = result->find("text");
    if (transcript == result->end() || !transcript->is_string())
        return out;
    const std::string &value = transcript->get_ref<const std::string &>();
    if (value.empty())
        return out;
    out.kind = ServerMessage::Kind::result;
    out.text = QString::fromStdString(value);
    return out;
}

ServerMessage parseError(const QByteArray &message)
{
    const std::optional<QByteArray> payload = sizedPayload(message);
    if (!payload)
        return malformed(QStringLiteral("error text size beyond the message"));
    const std::optional<QString> text = strictUtf8(*payload);
    if (!text)
        return malformed(QStringLiteral("error text is not UTF-8"));
    ServerMessage out;
    out.kind = ServerMessage::Kind::error;
    out.code = readBigEndian32(message, 4);
    out.text = *text;
    return out;
}

} // namespace

QByteArray gzip(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw std::bad_alloc();
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    // deflateBound guarantees room for one Z_FINISH call.
    Q_ASSERT(status == Z_STREAM_END);
    Q_UNUSED(status);
    // deflateBound gives an upper limit, so the buffer is cut back to the bytes really written.
    out.truncate(written);
    return out;
}

InflateResult gunzip(const QByteArray &data, QByteArray &out, qsizetype limit)
{
    // Whatever `out` held before is dropped, and it is emptied again on failure, so it holds data
    // only when the result is ok.
    out.clear();
    if (data.isEmpty())
        return InflateResult::notGzip;
    z_stream stream{};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK)
        throw std::bad_alloc();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());

    char buffer[16384];
    // Stands for every ending but the two set in the loop: a wrong header, damaged data and a
    // stream cut short.
    InflateResult result = InflateResult::notGzip;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
        // Tested before appending, so `out` never grows past the limit, while reaching it exactly
        // is allowed. The default of 1048576 is 64 full buffers of 16384; one byte more is
        // tooLarge.
        if (out.size() + produced > limit) {
            result = InflateResult::tooLarge;
            break;
        }
        out.append(buffer, produced);
        if (status == Z_STREAM_END) {
            result = InflateResult::ok;
            break;
        }
        // Z_BUF_ERROR with input left over cannot happen here; without input the stream
        // is cut short.
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    if (result != InflateResult::ok)
        out.clear();
    return result;
}

QByteArray buildHeader(quint8 type, quint8 flags, quint8 serialization)
{
    constexpr quint8 versionAndSize = (1 << 4) | 1;
    constexpr quint8 gzipCompression = 1;
    QByteArray header(headerBytes, '\0');
    header[0] = char(versionAndSize);
    // Two 4-bit fields share a byte, the first in the high half. The last audio packet has type 2
    // and flags 2, which gives 0x22, and its whole header is 11 22 01 00.
    header[1] = char(quint8((type & 0x0F) << 4) | (flags & 0x0F));
    header[2] = char(quint8((serialization & 0x0F) << 4) | gzipCompression);
    header[3] = 0;
    return header;
}

QByteArray requestJson()
{
    nlohmann::ordered_json request;
    request["user"]["uid"] = "orvix_app_user";
    // These values must agree with the chunks AudioCaptureService delivers: 16000 samples of 2
    // bytes on one channel, or 32000 bytes a second.
    request["audio"]["format"] = "pcm";
    request["audio"]["rate"] = 16000;
    request["audio"]["bits"] = 16;
    request["audio"]["channel"] = 1;
    request["request"]["model_name"] = "bigmodel";
    request["request"]["enable_itn"] = true;
    request["request"]["enable_punc"] = true;
    request["request"]["boosting_table_name"] = "vudezidhot";
    return QByteArray::fromStdString(request.dump());
}

QByteArray buildFullRequest(const QByteArray &jsonText)
{
    return frame(buildHeader(fullClientRequest, 0, json), gzip(jsonText));
}

QByteArray buildAudioFrame(const QByteArray &pcm, quint8 flags)
{
    // An empty chunk makes a frame of 8 bytes whose size field is 0.
    const QByteArray payload = pcm.isEmpty() ? QByteArray() : gzip(pcm);
    return frame(buildHeader(audioOnlyRequest, flags, noSerialization), payload);
}

QByteArray buildLastAudioPacket()
{
    return buildAudioFrame(QByteArray(), lastPacketFlags);
}

ServerMessage parseServerMessage(const QByteArray &message)
{
    // Both parsers rely on this check, as they read the words at offsets 4 and 8 without testing
    // the length again.
    if (message.size() < serverPrefixBytes)
        return {};
    // The cast comes before the shift because char may be signed: 0x90 would then be -112, shift
    // to -7 and never match type 9.
    const quint8 type = quint8(message[1]) >> 4;
    switch (type) {
    case fullServerResponse:
        return parseResult(message);
    case errorMessage:
        return parseError(message);
    default:
        return {};
    }
}

} // namespace AsrFrames
