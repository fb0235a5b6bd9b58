/*
 * Implements the shared range checks of the alignment-2 layout and the capture decoder that walks
 * a payload one 4N-byte group at a time. Each group's phase comes from bit 0 of its first check
 * byte and is compared with the phase carried over from the previous group, including the previous
 * call. Every check byte is then matched against checkByte for its position, and only a group that
 * passes both tests yields samples. The expected phase is flipped after every group, whether it
 * was accepted or rejected.
 */
#include "Audio/ZI3Alignment2AudioDecoder.h"

#include "Audio/ZI3AudioDecodeError.h"

namespace zi3::alignment2 {

// Keeping N in range makes 4N a positive group size, so requireWholeGroups never takes a remainder
// by zero.
void requireStreamCount(std::int64_t streamCount) {
    if (streamCount < 1 || streamCount > maximumStreamCount) {
        throw ZI3AudioDecodeError::invalidStreamCount(streamCount);
    }
}

void requireWholeGroups(std::int64_t byteCount, std::int64_t groupSize) {
    // With N = 2 the group is 8 bytes: 16 bytes pass, and 12 throws misalignedPayload(12, 8).
    if (byteCount < 0 || byteCount % groupSize != 0) {
        throw ZI3AudioDecodeError::misalignedPayload(byteCount, groupSize);
    }
}

} // namespace zi3::alignment2

namespace {

constexpr std::uint8_t phaseBit = 0x01;
constexpr std::uint8_t checkBits = 0x3F;
constexpr std::uint8_t outputPanicBit = 0x80;

// Assembles three big-endian bytes and sign-extends from bit 23. FF FF FF gives 0xFFFFFF, which
// has bit 23 set, so 16,777,215 - 16,777,216 = -1. 80 00 00 gives -8,388,608.
std::int32_t signed24(const std::uint8_t* bytes) noexcept {
    const std::int32_t value = (std::int32_t{bytes[0]} << 16) | (std::int32_t{bytes[1]} << 8) | bytes[2];
    return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

} // namespace

ZI3Alignment2AudioDecoder::ZI3Alignment2AudioDecoder(std::int64_t streamCount) : m_streamCount(streamCount) {
    zi3::alignment2::requireStreamCount(streamCount);
}

ZI3AudioDecodeBatch ZI3Alignment2AudioDecoder::decode(std::span<const std::uint8_t> payload) {
    const std::int64_t groupSize = 4 * m_streamCount;
    zi3::alignment2::requireWholeGroups(static_cast<std::int64_t>(payload.size()), groupSize);
    ZI3AudioDecodeBatch batch;
    // Each 4N-byte group yields N samples, so a quarter of the payload size is the most samples
    // the batch can hold.
    batch.samples.reserve(payload.size() / 4);
    const auto streams = static_cast<std::size_t>(m_streamCount);
    for (std::size_t offset = 0; offset < payload.size(); offset += static_cast<std::size_t>(groupSize)) {
        const std::uint8_t* group = payload.data() + offset;
        // Only the first check byte decides the group's phase; the others must agree with it
        // through checkByte below.
        const std::uint8_t phase = group[0] & phaseBit;
        bool rejected = false;
        if (m_expectedPhase && *m_expectedPhase != phase) {
            batch.invalidCheckByteCount += 1;
            rejected = true;
        }
        // Every check byte is examined and counted, also after a mismatch.
        for (std::size_t position = 0; position < streams; ++position) {
            const std::uint8_t check = group[position];
            batch.checkedByteCount += 1;
            // Bits 6 and 7 are masked off. With N = 2 and phase 1, the expected check bytes are
            // 0x01 and 0x03.
            if ((check & checkBits) !=
                zi3::alignment2::checkByte(static_cast<std::int64_t>(position), phase)) {
                batch.invalidCheckByteCount += 1;
                rejected = true;
            }
            if ((check & outputPanicBit) != 0) {
                batch.outputPanicFlagCount += 1;
            }
        }
        if (!rejected) {
            for (std::size_t stream = 0; stream < streams; ++stream) {
                // Samples sit after the N check bytes, three bytes per stream. With N = 2, stream
                // 1 reads bytes 2-4 and stream 2 reads bytes 5-7 of the group.
                batch.samples.push_back(ZI3DecodedAudioSample{static_cast<std::int64_t>(stream) + 1,
                                                              phase == 1 ? 1 : 2,
                                                              signed24(group + streams + 3 * stream)});
            }
        }
        // This is set from this group's phase even when the group was rejected. A single
        // out-of-phase group therefore counts one phase break, and the groups after it are judged
        // against it rather than against the older expectation.
        m_expectedPhase = static_cast<std::uint8_t>(phase ^ 1u);
    }
    return batch;
}
