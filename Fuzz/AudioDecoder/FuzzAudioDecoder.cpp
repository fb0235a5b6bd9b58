// The alignment-2 decoder fed the capture payloads of one run. The first byte picks the stream count
// (its value modulo 34, so 0 and 33 are tried as well); the rest is a run of payloads, each a
// length byte followed by that many bytes (the last one cut short where the input ends). A count
// outside 1...32 and a payload that is not whole groups must be refused with the codec's error and
// change nothing; every accepted payload must give one sample per stream for each accepted group,
// 24-bit values and counts that add up.

#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3AudioDecodeError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::int64_t streams = data[0] % 34;
    std::optional<ZI3Alignment2AudioDecoder> decoder;
    try {
        decoder.emplace(streams);
    } catch (const ZI3AudioDecodeError& error) {
        if (!(error == ZI3AudioDecodeError::invalidStreamCount(streams)) || (streams >= 1 && streams <= 32)) {
            std::abort();
        }
        return 0;
    }
    std::size_t position = 1;
    while (position < size) {
        const std::size_t length = std::min<std::size_t>(data[position], size - position - 1);
        // A copy of exactly the payload's size, so that the sanitizer sees any read past its end.
        const std::vector<std::uint8_t> payload(data + position + 1, data + position + 1 + length);
        position += 1 + length;
        const auto phaseBefore = decoder->expectedPhase();
        const std::size_t groupSize = 4 * static_cast<std::size_t>(streams);
        try {
            const ZI3AudioDecodeBatch batch = decoder->decode(payload);
            const auto groups = static_cast<std::int64_t>(payload.size() / groupSize);
            const auto sampleCount = static_cast<std::int64_t>(batch.samples.size());
            if (payload.size() % groupSize != 0 || batch.checkedByteCount != groups * streams ||
                sampleCount % streams != 0 || sampleCount > groups * streams ||
                batch.invalidCheckByteCount > groups * (streams + 1) ||
                batch.outputPanicFlagCount > groups * streams) {
                std::abort();
            }
            for (const ZI3DecodedAudioSample& sample : batch.samples) {
                if (sample.stream < 1 || sample.stream > streams ||
                    (sample.channel != 1 && sample.channel != 2) || sample.rawValue < -0x800000 ||
                    sample.rawValue > 0x7FFFFF) {
                    std::abort();
                }
            }
        } catch (const ZI3AudioDecodeError& error) {
            if (!(error == ZI3AudioDecodeError::misalignedPayload(static_cast<std::int64_t>(payload.size()),
                                                                  static_cast<std::int64_t>(groupSize))) ||
                decoder->expectedPhase() != phaseBefore) {
                std::abort();
            }
        }
    }
    return 0;
}
