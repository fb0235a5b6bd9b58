#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The controller's isochronous audio payloads in the "alignment-2" layout. A payload is made of
// groups of 4N bytes for N stereo streams (1...32); samples are signed 24-bit big-endian integers
// (full scale 2^23). Each group carries N check bytes: bit 0 the phase (alternating 1, 0, 1, ...
// from group to group), bits 1-5 the byte's position j among the check bytes, bit 6 ignored, bit 7
// the device's output-panic flag. A capture group is the N check bytes followed by one sample per
// stream, all of channel 1 when the phase is 1 and of channel 2 when it is 0.

struct ZI3DecodedAudioSample {
    std::int64_t stream = 0;  // 1-based
    std::int64_t channel = 0; // 1 or 2
    std::int32_t rawValue = 0;

    double normalizedValue() const noexcept { return rawValue * 0x1p-23; }

    friend bool operator==(const ZI3DecodedAudioSample&, const ZI3DecodedAudioSample&) = default;
};

struct ZI3AudioDecodeBatch {
    std::vector<ZI3DecodedAudioSample> samples; // in payload order
    std::int64_t checkedByteCount = 0;
    std::int64_t invalidCheckByteCount = 0; // mismatching check bytes, plus one per phase break
    std::int64_t outputPanicFlagCount = 0;

    friend bool operator==(const ZI3AudioDecodeBatch&, const ZI3AudioDecodeBatch&) = default;
};

// Reads capture payloads. The phase expected of the next group runs on across calls, so each
// payload must continue the alternation where the previous one stopped; the first group of the
// first payload may have either phase. Malformed check bytes are counted and drop their group;
// they are never errors.
class ZI3Alignment2AudioDecoder {
public:
    // Throws ZI3AudioDecodeError (invalidStreamCount) unless 1 <= streamCount <= 32.
    explicit ZI3Alignment2AudioDecoder(std::int64_t streamCount);

    // Throws ZI3AudioDecodeError (misalignedPayload) when the length is not a multiple of 4N,
    // before anything changes.
    ZI3AudioDecodeBatch decode(std::span<const std::uint8_t> payload);

    std::int64_t streamCount() const noexcept { return m_streamCount; }
    std::optional<std::uint8_t> expectedPhase() const noexcept { return m_expectedPhase; }

private:
    std::int64_t m_streamCount;
    std::optional<std::uint8_t> m_expectedPhase;
};

namespace zi3::alignment2 {

inline constexpr std::int64_t maximumStreamCount = 32;

// Throws invalidStreamCount for a count outside 1...32.
void requireStreamCount(std::int64_t streamCount);
// Throws misalignedPayload unless byteCount is at least 0 and a multiple of groupSize.
void requireWholeGroups(std::int64_t byteCount, std::int64_t groupSize);
// Check byte j of a group of phase `phase`.
constexpr std::uint8_t checkByte(std::int64_t position, std::uint8_t phase) noexcept {
    return static_cast<std::uint8_t>((position * 2) | phase);
}

} // namespace zi3::alignment2
