#pragma once

// The speech service's binary messages: a 4-byte header, a 32-bit big-endian size and a
// payload, gzip-compressed on our side. Pure functions, so every byte is testable.

#include <QByteArray>
#include <QString>

#include <optional>

namespace AsrFrames {

enum MessageType : quint8 {
    fullClientRequest = 1,
    audioOnlyRequest = 2,
    fullServerResponse = 9,
    errorMessage = 15,
};

enum Serialization : quint8 { noSerialization = 0, json = 1 };

// Audio flags: 0 for an ordinary packet, 2 for the last one.
inline constexpr quint8 lastPacketFlags = 2;

// A server's payload is never allowed to inflate beyond this, whatever its header claims.
inline constexpr qsizetype maxInflatedBytes = 1 << 20;

// gzip (RFC 1952) of `data`; qCompress writes zlib's own format, which the service rejects.
QByteArray gzip(const QByteArray &data);

enum class InflateResult { ok, notGzip, tooLarge };
// Inflates one gzip member into `out`, stopping at `limit` bytes.
InflateResult gunzip(const QByteArray &data, QByteArray &out, qsizetype limit = maxInflatedBytes);

// Version 1, header of one 4-byte word, the type and flags, the serialization and gzip.
QByteArray buildHeader(quint8 type, quint8 flags, quint8 serialization);

// The recognition request as compact JSON text.
QByteArray requestJson();
QByteArray buildFullRequest(const QByteArray &jsonText);
// An empty chunk gets an empty payload, not the gzip of nothing.
QByteArray buildAudioFrame(const QByteArray &pcm, quint8 flags = 0);
QByteArray buildLastAudioPacket();

struct ServerMessage
{
    enum class Kind {
        ignored,   // short, another type, a result without text: nothing to report
        result,    // `text` holds the running transcript
        error,     // the service's error frame: `code` and `text`
        malformed, // sizes that do not fit or a payload that cannot be read: `text` says why
    };
    Kind kind = Kind::ignored;
    QString text;
    quint32 code = 0;
    // The payload as read, for the debug line of a result or a dropped result.
    QString payloadText;
};

ServerMessage parseServerMessage(const QByteArray &message);

} // namespace AsrFrames
