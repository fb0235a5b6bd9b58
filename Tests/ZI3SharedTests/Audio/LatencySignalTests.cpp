#include "Audio/ZI3LatencySignal.h"
#include "AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using audiotests::decodeErrorOf;
using Bytes = std::vector<std::uint8_t>;

// The stereo byte sequence of a one-stream playback stream without its check bytes; element k is
// stream byte position 4 + k.
Bytes sampleBytes(const Bytes& payload) {
    Bytes samples;
    for (std::size_t index = 0; index < payload.size(); ++index) {
        if (index % 4 != 2) {
            samples.push_back(payload[index]);
        }
    }
    return samples;
}

// The 24-bit sample of a channel at a frame, from a sample byte sequence that starts at position 4.
std::int32_t sampleAt(const Bytes& samples, std::int64_t frame, std::int64_t channel) {
    const std::size_t position = static_cast<std::size_t>(6 * frame + 3 * (channel - 1) - 4);
    const std::int32_t value =
        (samples[position] << 16) | (samples[position + 1] << 8) | samples[position + 2];
    return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

TEST(LatencySignal, IsSilentOutsideTheMarkerWhichStartsAndEndsAtZero) {
    const auto& marker = ZI3LatencySignal::marker();
    ASSERT_EQ(marker.size(), 1'024u);
    struct Case {
        std::int64_t frame;
        double value;
    };
    const Case cases[] = {{-1, 0.0}, {0, 0.0}, {1'535, 0.0}, {1'536, 0.0}, {2'559, 0.0}, {2'560, 0.0}};
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3LatencySignal::sample(row.frame), row.value) << row.frame;
    }
    EXPECT_EQ(ZI3LatencySignal::sample(1'536 + 500), marker[500]);
    EXPECT_EQ(marker[0], 0.0);

    // A -30 dBFS sweep: its peak just below 10^(-30/20), rising from about 500 Hz to 8 kHz.
    const double peak = std::fabs(*std::max_element(
        marker.begin(), marker.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); }));
    EXPECT_GT(peak, 0.9 * 0.03162277660168379);
    EXPECT_LE(peak, 0.03162277660168379);
    auto crossings = [&](std::size_t from, std::size_t to) {
        int count = 0;
        for (std::size_t index = from + 1; index < to; ++index) {
            count += (marker[index - 1] < 0) != (marker[index] < 0) ? 1 : 0;
        }
        return count;
    };
    // 96 samples: about 2 half periods of 500-600 Hz at the start, about 30 of 8 kHz at the end.
    EXPECT_LE(crossings(1, 97), 3);
    EXPECT_GE(crossings(926, 1'022), 28);
    // sin(2 pi (500 t + 175,953.079... t^2)) under the window sin^2(pi j / 1,023), at j = 1.
    EXPECT_NEAR(marker[1], 1.9647e-8, 0.0005e-8);
}

TEST(LatencyEncoder, RefusesOtherChannelsAndPayloadsThatAreNotWholeGroups) {
    for (const std::int64_t channel : {0, 3, -1}) {
        EXPECT_EQ(decodeErrorOf([&] { ZI3Alignment2LatencyEncoder encoder(channel); }),
                  ZI3AudioDecodeError::invalidPlaybackChannel(channel));
    }
    ZI3Alignment2LatencyEncoder encoder(1);
    const auto error = decodeErrorOf([&] { encoder.encode(12); });
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "alignment-2 payload has 12 bytes; expected a multiple of 8");
    EXPECT_EQ(decodeErrorOf([&] { encoder.encode(-8); }), ZI3AudioDecodeError::misalignedPayload(-8, 8));
    EXPECT_EQ(encoder.pcmPosition(), 4);
    EXPECT_TRUE(encoder.encode(0).empty());
}

TEST(LatencyEncoder, SendsSilenceForThirtyTwoMillisecondsBeforeTheMarker) {
    ZI3Alignment2LatencyEncoder encoder(1);
    const Bytes payload = encoder.encode(12'288);
    EXPECT_EQ(encoder.pcmPosition(), 4 + 9'216);
    for (std::size_t index = 0; index < payload.size(); ++index) {
        const std::uint8_t expected = index % 4 != 2 ? 0 : (index & 4u) == 0 ? 1 : 0;
        ASSERT_EQ(payload[index], expected) << index;
    }
}

TEST(LatencyEncoder, PlacesTheMarkerOnItsChannelOnlyHoweverThePayloadsAreCut) {
    const auto& marker = ZI3LatencySignal::marker();
    for (const std::int64_t channel : {1, 2}) {
        ZI3Alignment2LatencyEncoder encoder(channel);
        Bytes samples;
        // 48-byte payloads: 36 sample bytes each, so frames straddle payload boundaries.
        for (int payload = 0; payload < 500; ++payload) {
            const Bytes bytes = sampleBytes(encoder.encode(48));
            samples.insert(samples.end(), bytes.begin(), bytes.end());
        }
        for (std::int64_t frame = 1; frame < 2'900; ++frame) {
            const bool inMarker = frame >= 1'536 && frame < 2'560;
            const auto expected =
                inMarker ? static_cast<std::int32_t>(std::round(marker[frame - 1'536] * 8'388'607.0)) : 0;
            ASSERT_EQ(sampleAt(samples, frame, channel), expected) << channel << " " << frame;
            ASSERT_EQ(sampleAt(samples, frame, 3 - channel), 0) << channel << " " << frame;
        }
    }
}

} // namespace
