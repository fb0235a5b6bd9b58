/*
 * Checks the alignment-2 codec: a decoder that turns capture groups into per-stream channel
 * samples, plus a silence encoder and a tone encoder for playback. A capture group holds one check
 * byte per stream, then three big-endian 24-bit sample bytes per stream. In a check byte, bit 0 is
 * the phase (1 for channel 1, 0 for channel 2) and bit 7 is the output-panic flag. Bit 6 is
 * ignored, and the stream index sits above bit 0, so 0x03 is stream 2 in phase 1. The decoder
 * keeps the expected phase across calls, and the tone encoder keeps a byte position per stream
 * across calls.
 */
#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3Alignment2Encoders.h"
#include "AudioTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>

namespace {

using audiotests::decodeErrorOf;
using Bytes = std::vector<std::uint8_t>;
using Sample = ZI3DecodedAudioSample;

TEST(Alignment2Codec, TakesOneToThirtyTwoStreams) {
    // Counts outside 1 to 32 get the same error from all three constructors, and the message says
    // "must be positive" even for 33.
    for (const std::int64_t count : {std::int64_t{0}, std::int64_t{33}, std::int64_t{-1}}) {
        const auto expected = ZI3AudioDecodeError::invalidStreamCount(count);
        EXPECT_EQ(decodeErrorOf([&] { ZI3Alignment2AudioDecoder decoder(count); }), expected) << count;
        EXPECT_EQ(decodeErrorOf([&] { ZI3Alignment2SilenceEncoder encoder(count); }), expected) << count;
        EXPECT_EQ(decodeErrorOf([&] { ZI3Alignment2ToneEncoder encoder(count, 1, 48'000, 1'000, -6); }),
                  expected)
            << count;
    }
    for (const std::int64_t count : {1, 32}) {
        EXPECT_FALSE(decodeErrorOf([&] {
            ZI3Alignment2AudioDecoder decoder(count);
            ZI3Alignment2SilenceEncoder silence(count);
            ZI3Alignment2ToneEncoder tone(count, 2, 48'000, 1'000, -6);
        }));
    }
}

TEST(Alignment2Codec, DecodesCaptureGroupsAndCountsTheirCheckBytes) {
    struct Case {
        const char* shows;
        std::int64_t streams;
        Bytes before; // decoded first with the same decoder
        Bytes payload;
        std::vector<Sample> samples;
        std::int64_t checked, invalid, panic;
        std::uint8_t phaseAfter;
    };
    // Channel 1 (phase 1) carries 0x123456, then channel 2 (phase 0) carries 0xFFFFFF, which
    // sign-extends to -1.
    const Bytes pair{0x01, 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF};
    const std::vector<Sample> pairSamples{{1, 1, 0x123456}, {1, 2, -1}};
    // checked counts check bytes read, and invalid counts those that fail the phase or
    // stream-index check; a group with an invalid byte yields no samples. phaseAfter is the
    // opposite of the last group's phase even when that group was dropped. 0x05 names a third
    // stream where there are two. In the break-and-wrong case, one byte fails on phase and the
    // other on index, giving 2. A panic flag is counted but keeps the sample, and a fresh decoder
    // accepts either phase.
    const Case cases[] = {
        {"a channel 1 and a channel 2 group", 1, {}, pair, pairSamples, 2, 0, 0, 1},
        {"the same pair again continues the alternation", 1, pair, pair, pairSamples, 2, 0, 0, 1},
        {"a phase break drops the group", 1, pair, {0x00, 0x01, 0x02, 0x03}, {}, 1, 1, 0, 1},
        {"output-panic flag on a good check byte",
         1,
         {},
         {0x81, 0x80, 0x00, 0x00},
         {{1, 1, -0x800000}},
         1,
         0,
         1,
         0},
        {"bit 6 ignored", 1, {}, {0xC1, 0x7F, 0xFF, 0xFF}, {{1, 1, 0x7FFFFF}}, 1, 0, 1, 0},
        {"phase 0 first", 1, {}, {0x40, 0x00, 0x00, 0x01}, {{1, 2, 1}}, 1, 0, 0, 1},
        {"second check byte wrong", 2, {}, {0x01, 0x05, 1, 2, 3, 4, 5, 6}, {}, 2, 1, 0, 0},
        {"phase break and a wrong check byte",
         2,
         {0x01, 0x03, 0, 0, 0, 0, 0, 0},
         {0x01, 0x05, 1, 2, 3, 4, 5, 6},
         {},
         2,
         2,
         0,
         0},
        {"two streams",
         2,
         {},
         {0x01, 0x03, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x82, 0x40, 0x00, 0x00, 0x80, 0x00, 0x00},
         {{1, 1, 1}, {2, 1, -2}, {1, 2, 0x400000}, {2, 2, -0x800000}},
         4,
         0,
         1,
         1},
        {"empty payload", 3, {}, {}, {}, 0, 0, 0, 0},
    };
    // before is decoded with the same decoder, so its expected phase carries into payload.
    for (const Case& row : cases) {
        ZI3Alignment2AudioDecoder decoder(row.streams);
        if (!row.before.empty()) {
            decoder.decode(row.before);
        }
        const ZI3AudioDecodeBatch batch = decoder.decode(row.payload);
        EXPECT_EQ(batch.samples, row.samples) << row.shows;
        EXPECT_EQ(batch.checkedByteCount, row.checked) << row.shows;
        EXPECT_EQ(batch.invalidCheckByteCount, row.invalid) << row.shows;
        EXPECT_EQ(batch.outputPanicFlagCount, row.panic) << row.shows;
        // An empty payload is skipped here; a fresh decoder that saw only empty input has no
        // expected phase, which is checked below.
        if (!row.payload.empty()) {
            EXPECT_EQ(decoder.expectedPhase(), row.phaseAfter) << row.shows;
        }
    }
    ZI3Alignment2AudioDecoder decoder(1);
    decoder.decode(Bytes{});
    EXPECT_FALSE(decoder.expectedPhase().has_value());
}

TEST(Alignment2Codec, RefusesPayloadsThatAreNotWholeGroupsBeforeChangingAnything) {
    ZI3Alignment2AudioDecoder decoder(2);
    // This leaves expected phase 0. The refused 12-byte payload, which is not a multiple of the
    // 8-byte two-stream group, must leave that phase unchanged.
    decoder.decode(Bytes{0x01, 0x03, 0, 0, 0, 0, 0, 0});
    const Bytes twelve(12, 0);
    const auto error = decodeErrorOf([&] { decoder.decode(twelve); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ZI3AudioDecodeError::misalignedPayload(12, 8));
    EXPECT_STREQ(error->what(), "alignment-2 payload has 12 bytes; expected a multiple of 8");
    EXPECT_EQ(decoder.expectedPhase(), 0);
}

TEST(Alignment2Codec, NormalisesSamplesToFullScaleAtTwoToThe23) {
    // The normalised value is the sample divided by 2^23: 0x400000 is 2^22, giving 0.5, and
    // -0x800000 gives -1.0.
    EXPECT_EQ((Sample{1, 1, 0x400000}.normalizedValue()), 0.5);
    EXPECT_EQ((Sample{1, 1, -0x800000}.normalizedValue()), -1.0);
    EXPECT_EQ((Sample{1, 1, 0}.normalizedValue()), 0.0);
}

TEST(Alignment2Codec, EncodesSilenceWithThePlaybackCheckBytes) {
    struct Case {
        std::int64_t streams;
        std::int64_t byteCount;
        Bytes bytes;
    };
    // A playback group holds four bytes per stream: two sample bytes per stream, then the check
    // bytes, then one more sample byte per stream. Silence is all zero, so only the check bytes
    // show. For two streams, 1 and 3 (phase 1) sit at bytes 4 and 5, and 0 and 2 (phase 0) sit at
    // bytes 12 and 13 of the second group.
    const Case cases[] = {
        {1, 8, {0, 0, 1, 0, 0, 0, 0, 0}},
        {2, 16, {0, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}},
        {3, 12, {0, 0, 0, 0, 0, 0, 1, 3, 5, 0, 0, 0}},
        {1, 0, {}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3Alignment2SilenceEncoder(row.streams).encode(row.byteCount), row.bytes) << row.streams;
    }
    const ZI3Alignment2SilenceEncoder encoder(2);
    // A byte count that is not a whole number of groups, including a negative one, is refused.
    EXPECT_EQ(decodeErrorOf([&] { encoder.encode(12); }), ZI3AudioDecodeError::misalignedPayload(12, 8));
    EXPECT_EQ(decodeErrorOf([&] { encoder.encode(-8); }), ZI3AudioDecodeError::misalignedPayload(-8, 8));
}

TEST(Alignment2Codec, ChecksTheToneSettingsInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::int64_t streams, channel;
        double sampleRate, frequency, level;
        std::optional<std::string> error;
    };
    // The settings are checked in the order streams, channel, sample rate, frequency, level, and
    // the first failure is reported: the first row fails every check but names the stream count.
    // The frequency must stay below half the rate, so 24,000 at 48,000 fails while 23,999.5
    // passes. An infinite rate passes its own check and then fails on the infinite frequency. NaN
    // fails every check it reaches.
    const Case cases[] = {
        {0, 3, -1, nan, nan, "audio stream count must be positive (received 0)"},
        {1, 3, -1, nan, nan, "playback channel must be 1 or 2 (received 3)"},
        {1, 0, 48'000, 1'000, -6, "playback channel must be 1 or 2 (received 0)"},
        {1, 1, 0, nan, nan, "sample rate must be positive (received 0.0)"},
        {1, 1, nan, 1'000, -6, "sample rate must be positive (received nan)"},
        {1, 1, -48'000, 1'000, -6, "sample rate must be positive (received -48000.0)"},
        {1, 1, 48'000, 24'000, nan, "tone frequency must be above zero and below Nyquist (received 24000.0)"},
        {1, 1, 48'000, 0, -6, "tone frequency must be above zero and below Nyquist (received 0.0)"},
        {1, 1, 48'000, nan, -6, "tone frequency must be above zero and below Nyquist (received nan)"},
        {1, 1, infinity, infinity, -6, "tone frequency must be above zero and below Nyquist (received inf)"},
        {1, 1, 48'000, 1'000, 0.5, "tone level must be in -120...0 dBFS (received 0.5)"},
        {1, 1, 48'000, 1'000, -120.5, "tone level must be in -120...0 dBFS (received -120.5)"},
        {1, 1, 48'000, 1'000, nan, "tone level must be in -120...0 dBFS (received nan)"},
        {1, 1, 48'000, 23'999.5, -120, std::nullopt},
        {1, 2, 48'000, 0.001, 0, std::nullopt},
    };
    for (const Case& row : cases) {
        const auto error = decodeErrorOf([&] {
            ZI3Alignment2ToneEncoder(row.streams, row.channel, row.sampleRate, row.frequency, row.level);
        });
        EXPECT_EQ(error ? std::optional<std::string>(error->what()) : std::nullopt, row.error)
            << row.streams << " " << row.channel << " " << row.sampleRate << " " << row.frequency << " "
            << row.level;
    }
    // -20 dBFS is 10^(-20/20) = 0.1 linear, and each stream's byte position starts at 4.
    const ZI3Alignment2ToneEncoder encoder(2, 1, 48'000, 1'000, -20);
    EXPECT_DOUBLE_EQ(encoder.linearAmplitude(), 0.1);
    EXPECT_EQ(encoder.pcmBytePositions(), (std::vector<std::int64_t>{4, 4}));
}

// The 24-bit value of a tone sample at a frame, rounded half away from zero.
std::int32_t toneValue(double amplitude, double frequency, std::int64_t frame) {
    // 8,388,607 is 2^23 - 1, the largest positive 24-bit value, and the rate is fixed at the
    // tests' 48 kHz.
    return static_cast<std::int32_t>(
        std::round(amplitude * std::sin(2 * std::numbers::pi * frequency * frame / 48'000.0) * 8'388'607));
}

TEST(Alignment2Codec, EncodesAToneOnTheActiveChannelContinuingAcrossPayloads) {
    ZI3Alignment2ToneEncoder encoder(1, 1, 48'000, 1'000, 0);
    const Bytes first = encoder.encode(8);
    // Bytes 4 and 5 of the stream (channel 2 of frame 0), then channel 1 of frame 1, then channel 2.
    const std::int32_t frame1 = toneValue(1.0, 1'000, 1);
    // Frame 1's value must reach the high byte, so that each of its three bytes can be told apart
    // from silence.
    ASSERT_GT(frame1, 0x10000);
    // Group 1 carries positions 4 and 5, check byte 1, and position 6 (the high byte of frame 1's
    // channel 1). Group 2 carries positions 7 and 8, check byte 0, and position 9, where channel 2
    // is silent.
    EXPECT_EQ(first,
              (Bytes{0, 0, 1, static_cast<std::uint8_t>(frame1 >> 16), static_cast<std::uint8_t>(frame1 >> 8),
                     static_cast<std::uint8_t>(frame1), 0, 0}));
    // Two groups advance three positions each, moving the position from 4 to 10.
    EXPECT_EQ(encoder.pcmBytePositions(), (std::vector<std::int64_t>{10}));

    // A second payload continues where the first stopped, as one long payload would.
    const Bytes second = encoder.encode(16);
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    ZI3Alignment2ToneEncoder whole(1, 1, 48'000, 1'000, 0);
    // Encoding 8 bytes and then 16 must match a single 24-byte encode, because the position and
    // the tone continue.
    EXPECT_EQ(joined, whole.encode(24));

    // Every payload starts with phase 1, even after an odd number of groups.
    ZI3Alignment2ToneEncoder split(1, 1, 48'000, 1'000, 0);
    // A 4-byte payload is one group, so the second payload would open in phase 0 if the phase
    // carried over; byte 2 is its check byte.
    EXPECT_EQ(split.encode(4)[2], 1);
    EXPECT_EQ(split.encode(4)[2], 1);
}

TEST(Alignment2Codec, ToneOnChannelTwoStartsWithItsSilentFirstFrameAndCarriesEveryStream) {
    ZI3Alignment2ToneEncoder encoder(2, 2, 48'000, 1'000, -6);
    // With two streams, each 8-byte group writes every sample position for stream 1 and then
    // stream 2, so one tone value is written once per stream.
    const Bytes bytes = encoder.encode(16);
    // Frame 0 of channel 2 (sin 0) is 0; then channel 1 of frame 1 is silent.
    for (const std::size_t index : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) {
        EXPECT_EQ(bytes[index], 0) << index;
    }
    // The check bytes are 1 and 3 in the first group and 0 and 2 in the second.
    EXPECT_EQ((Bytes{bytes[4], bytes[5], bytes[12], bytes[13]}), (Bytes{1, 3, 0, 2}));
    // Channel 2 of frame 1 starts with its high byte at the last pass of the second group: stream 1,
    // then stream 2, the same byte.
    const std::int32_t frame1 = toneValue(std::pow(10.0, -6.0 / 20.0), 1'000, 1);
    EXPECT_EQ(bytes[14], static_cast<std::uint8_t>(frame1 >> 16));
    EXPECT_EQ(bytes[15], bytes[14]);
    EXPECT_EQ(encoder.pcmBytePositions(), (std::vector<std::int64_t>{10, 10}));

    // A refused encode leaves the positions at 10, and encode(0) yields no bytes.
    EXPECT_EQ(decodeErrorOf([&] { encoder.encode(12); }), ZI3AudioDecodeError::misalignedPayload(12, 8));
    EXPECT_EQ(encoder.pcmBytePositions(), (std::vector<std::int64_t>{10, 10}));
    EXPECT_TRUE(encoder.encode(0).empty());
}

} // namespace
