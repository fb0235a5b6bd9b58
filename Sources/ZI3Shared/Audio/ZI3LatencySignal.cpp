/*
 * Generates the latency marker once and places it in time, both as a frame lookup and as playback
 * bytes for one stereo stream. The encoder counts byte positions from 4, as the tone encoder does
 * and as transactionIndex assumes. It scales each marker sample to 24 bits with the same rounding.
 */
#include "Audio/ZI3LatencySignal.h"

#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3AudioDecodeError.h"

#include <cmath>
#include <numbers>

namespace ZI3LatencySignal {

const std::array<double, markerFrames>& marker() {
    // The constants and the order of operations are part of the marker's definition: a detector
    // elsewhere correlates against exactly these values.
    static const std::array<double, markerFrames> samples = [] {
        std::array<double, markerFrames> values{};
        constexpr double pi = std::numbers::pi;
        for (std::size_t index = 0; index < values.size(); ++index) {
            const double j = static_cast<double>(index);
            const double t = j / 48'000.0;
            // This is a Hann window whose denominator is 1,023, so samples 0 and 1,023 are exactly
            // 0 and the window is largest near the middle.
            const double window = 0.5 - 0.5 * std::cos(2.0 * pi * j / 1'023.0);
            // The phase is 2π(500t + k·t²), so the frequency rises linearly as 500 + 2k·t Hz. The
            // last factor is 10^(-30/20), the linear amplitude of levelDBFS.
            values[index] = window * std::sin(2.0 * pi * (500.0 * t + t * (175'953.07917888561 * t))) *
                            0.03162277660168379;
        }
        return values;
    }();
    return samples;
}

double sample(std::int64_t frame) {
    // Frames 1,536 through 2,559 map to marker indices 0 through 1,023. Every other frame,
    // negative ones included, is silence.
    if (frame < leadingFrames || frame >= leadingFrames + markerFrames) {
        return 0.0;
    }
    return marker()[static_cast<std::size_t>(frame - leadingFrames)];
}

} // namespace ZI3LatencySignal

ZI3Alignment2LatencyEncoder::ZI3Alignment2LatencyEncoder(std::int64_t activeChannel)
    : m_activeChannel(activeChannel) {
    if (activeChannel != 1 && activeChannel != 2) {
        throw ZI3AudioDecodeError::invalidPlaybackChannel(activeChannel);
    }
}

std::vector<std::uint8_t> ZI3Alignment2LatencyEncoder::encode(std::int64_t byteCount) {
    constexpr std::int64_t groupSize = 8;
    zi3::alignment2::requireWholeGroups(byteCount, groupSize);
    const auto& marker = ZI3LatencySignal::marker();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(byteCount), 0);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // With one stream, each 4-byte half-group is two sample bytes, a check byte at offset 2,
        // then one sample byte. checkByte(0, phase) is just the phase: 1 in the first half of each
        // 8-byte group and 0 in the second. Because byteCount is a multiple of 8, every payload
        // starts with phase 1.
        if (index % 4 == 2) {
            bytes[index] = (index & 4u) == 0 ? 1 : 0;
            continue;
        }
        // Only sample bytes advance the position, so check bytes never shift the marker's timing.
        const std::int64_t position = m_pcmPosition++;
        const std::int64_t frame = position / 6;
        const std::int64_t channel = position % 6 / 3 + 1;
        double value = 0.0;
        if (channel == m_activeChannel && frame >= ZI3LatencySignal::leadingFrames &&
            frame - ZI3LatencySignal::leadingFrames < ZI3LatencySignal::markerFrames) {
            value = marker[static_cast<std::size_t>(frame - ZI3LatencySignal::leadingFrames)] * 8'388'607.0;
        }
        // std::round takes halves away from zero.
        const auto rounded = static_cast<std::int32_t>(std::round(value));
        // position % 3 picks the high, middle or low byte. Since 6 is a multiple of 3, it matches
        // the byte's place within its channel.
        bytes[index] = static_cast<std::uint8_t>(rounded >> (16 - 8 * (position % 3)));
    }
    return bytes;
}
