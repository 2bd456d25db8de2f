// The speech service's frames on any bytes: a result, an error, ignored or malformed, never
// more, and no payload inflated beyond the limit.

#include "fuzz_support.h"

#include "voice/asr_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::application<QCoreApplication>();
    const QByteArray input = Fuzz::bytes(data, size);
    (void)AsrFrames::parseServerMessage(input);

    QByteArray inflated;
    const AsrFrames::InflateResult result = AsrFrames::gunzip(input, inflated, 4096);
    if (inflated.size() > 4096) {
        std::fprintf(stderr, "inflated beyond the limit\n");
        std::abort();
    }
    // What the client sends must read back as what it packed.
    if (result == AsrFrames::InflateResult::ok) {
        QByteArray again;
        if (AsrFrames::gunzip(AsrFrames::gzip(inflated), again, 4096) != AsrFrames::InflateResult::ok
            || again != inflated) {
            std::fprintf(stderr, "gzip did not read back\n");
            std::abort();
        }
    }
    return 0;
}
