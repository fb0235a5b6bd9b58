/*
 * Builds alignment-2 playback payloads with two generators: a stateless silence generator and a
 * tone generator that keeps one PCM byte position per stream. Both check byteCount against the 4N
 * group size before doing anything. Both fill each group's check bytes from checkByte and
 * playbackPhase, so every payload restarts at phase 1 with its own first group. The tone generator
 * emits one byte per stream per pass through nextByte. nextByte turns a stream's running byte
 * position into frame, channel and byte, and computes that sample from the frame number.
 */
#include "Audio/ZI3Alignment2Encoders.h"

#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3AudioDecodeError.h"

#include <cmath>
#include <numbers>

namespace {

constexpr std::int64_t firstBytePosition = 4;
// This is the largest positive 24-bit value, so a 0 dBFS tone peaks at 8,388,607 and never wraps
// to a negative sample.
constexpr double fullScale = 8'388'607.0;

// The phase of group g of a playback payload: 1 for even groups.
std::uint8_t playbackPhase(std::size_t group) noexcept {
    // Group 0 gives 1, group 1 gives 0, group 2 gives 1 again.
    return static_cast<std::uint8_t>(1u - group % 2u);
}

// The byte of a 24-bit sample at position r (0 high, 1 middle, 2 low) of its three bytes.
std::uint8_t sampleByte(std::int32_t value, std::int64_t position) noexcept {
    // The value is shifted arithmetically, then truncated to its low 8 bits. For 0x123456,
    // positions 0, 1 and 2 give 0x12, 0x34 and 0x56; for -1 every position gives 0xFF.
    return static_cast<std::uint8_t>(value >> (16 - 8 * position));
}

} // namespace

ZI3Alignment2SilenceEncoder::ZI3Alignment2SilenceEncoder(std::int64_t streamCount)
    : m_streamCount(streamCount) {
    zi3::alignment2::requireStreamCount(streamCount);
}

std::vector<std::uint8_t> ZI3Alignment2SilenceEncoder::encode(std::int64_t byteCount) const {
    const std::int64_t groupSize = 4 * m_streamCount;
    zi3::alignment2::requireWholeGroups(byteCount, groupSize);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(byteCount), 0);
    const auto streams = static_cast<std::size_t>(m_streamCount);
    const auto groups = static_cast<std::size_t>(byteCount / groupSize);
    for (std::size_t group = 0; group < groups; ++group) {
        // Check bytes follow the first 2N sample bytes of each group, and the zero sample bytes
        // around them are silence. With N = 2, group 1 has its check bytes at payload bytes 12 and
        // 13.
        std::uint8_t* checks = bytes.data() + group * 4 * streams + 2 * streams;
        for (std::size_t position = 0; position < streams; ++position) {
            checks[position] =
                zi3::alignment2::checkByte(static_cast<std::int64_t>(position), playbackPhase(group));
        }
    }
    return bytes;
}

ZI3Alignment2ToneEncoder::ZI3Alignment2ToneEncoder(std::int64_t streamCount, std::int64_t activeChannel,
                                                   double sampleRate, double frequency, double levelDBFS)
    : m_streamCount(streamCount), m_activeChannel(activeChannel), m_sampleRate(sampleRate),
      m_frequency(frequency), m_levelDBFS(levelDBFS), m_linearAmplitude(0.0) {
    zi3::alignment2::requireStreamCount(streamCount);
    if (activeChannel != 1 && activeChannel != 2) {
        throw ZI3AudioDecodeError::invalidPlaybackChannel(activeChannel);
    }
    // Written so that a value that is not a number fails each test.
    if (!(sampleRate > 0.0)) {
        throw ZI3AudioDecodeError::invalidSampleRate(sampleRate);
    }
    if (!(frequency > 0.0 && frequency < sampleRate * 0.5)) {
        throw ZI3AudioDecodeError::invalidToneFrequency(frequency);
    }
    if (!(levelDBFS >= -120.0 && levelDBFS <= 0.0)) {
        throw ZI3AudioDecodeError::invalidToneLevel(levelDBFS);
    }
    m_pcmBytePositions.assign(static_cast<std::size_t>(streamCount), firstBytePosition);
    // Converts dBFS to a linear factor: -6 dBFS gives about 0.501, and 0 dBFS gives exactly 1.0,
    // so no sample exceeds fullScale.
    m_linearAmplitude = std::pow(10.0, levelDBFS / 20.0);
}

std::uint8_t ZI3Alignment2ToneEncoder::nextByte(std::size_t stream) {
    // The post-increment returns the byte at the current position and moves on. The three bytes of
    // a sample therefore come from three successive calls, each recomputing the same sample from
    // the frame.
    const std::int64_t position = m_pcmBytePositions[stream]++;
    // Example: position 4 is frame 0, offset 4, channel 2, middle byte. Position 9 is frame 1,
    // offset 3, channel 2, high byte.
    const std::int64_t frame = position / 6;
    const std::int64_t offset = position % 6;
    const std::int64_t channel = offset / 3 + 1;
    std::int32_t value = 0;
    if (channel == m_activeChannel) {
        // The sine's argument is computed from the frame number each time rather than accumulated,
        // so the tone neither drifts over long runs nor jumps between payloads.
        const double sample =
            m_linearAmplitude *
            std::sin(2.0 * std::numbers::pi * m_frequency * static_cast<double>(frame) / m_sampleRate) *
            fullScale;
        // std::round takes halves away from zero.
        value = static_cast<std::int32_t>(std::round(sample));
    }
    return sampleByte(value, offset % 3);
}

std::vector<std::uint8_t> ZI3Alignment2ToneEncoder::encode(std::int64_t byteCount) {
    const std::int64_t groupSize = 4 * m_streamCount;
    zi3::alignment2::requireWholeGroups(byteCount, groupSize);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(byteCount));
    const auto streams = static_cast<std::size_t>(m_streamCount);
    const auto groups = static_cast<std::size_t>(byteCount / groupSize);
    for (std::size_t group = 0; group < groups; ++group) {
        // With N = 2, a group is pass 0 (stream 1, stream 2), pass 1 (stream 1, stream 2), the two
        // check bytes, then pass 2. That gives 8 bytes per group and three bytes per stream.
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 2) {
                for (std::size_t position = 0; position < streams; ++position) {
                    bytes.push_back(zi3::alignment2::checkByte(static_cast<std::int64_t>(position),
                                                               playbackPhase(group)));
                }
            }
            for (std::size_t stream = 0; stream < streams; ++stream) {
                bytes.push_back(nextByte(stream));
            }
        }
    }
    return bytes;
}
