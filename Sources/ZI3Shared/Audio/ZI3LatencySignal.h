#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The latency marker: a 1,024-frame chirp from 500 Hz to 8 kHz under a Hann window at -30 dBFS,
// preceded by 32 ms of silence.
namespace ZI3LatencySignal {

inline constexpr double sampleRate = 48'000.0;
inline constexpr std::int64_t leadingFrames = 1'536;
inline constexpr std::int64_t markerFrames = 1'024;
inline constexpr double levelDBFS = -30.0;

// The marker's samples, computed once on first use (safe from any thread).
const std::array<double, markerFrames>& marker();

// Frame `frame` of the signal: the marker's sample for frames 1,536...2,559, else 0.
double sample(std::int64_t frame);

} // namespace ZI3LatencySignal

// Writes the latency signal into playback payloads of one stereo stream (alignment-2 layout, 8-byte
// groups): the marker on the active channel, silence on the other. The byte position runs on
// across calls, so the marker starts 1,536 frames after the encoder's start however the payloads
// are cut.
class ZI3Alignment2LatencyEncoder {
public:
    // Throws ZI3AudioDecodeError (invalidPlaybackChannel) unless the channel is 1 or 2.
    explicit ZI3Alignment2LatencyEncoder(std::int64_t activeChannel);

    // Throws ZI3AudioDecodeError (misalignedPayload with group size 8) unless byteCount is at
    // least 0 and a multiple of 8, before anything changes.
    std::vector<std::uint8_t> encode(std::int64_t byteCount);

    std::int64_t activeChannel() const noexcept { return m_activeChannel; }
    std::int64_t pcmPosition() const noexcept { return m_pcmPosition; }

private:
    std::int64_t m_activeChannel;
    std::int64_t m_pcmPosition = 4;
};
