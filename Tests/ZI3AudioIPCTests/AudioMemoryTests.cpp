/*
 * Tests the shared audio block through the raw offsets of AudioMemoryTestSupport.h instead of the
 * library's own structures. The tests cover creation per profile and clock publication into
 * alternating slots. These slots are guarded by sequence numbers and read back by
 * zi3_audio_snapshot. Also covered are reset to a new generation, capture parsing followed by a
 * separate publish, and playback serialisation into 8-byte groups with check bytes. So are reads
 * that count and classify missing frames, timing statistics and the replaceable host time source.
 * Each test makes its own block, and host times come from FakeHostTime wherever a test checks
 * them.
 */
#include "AudioMemoryTestSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace audiomemory;

// Value of minimumLead after creation; any recorded lead below it replaces it.
constexpr std::int64_t int64Maximum = std::numeric_limits<std::int64_t>::max();

// Reads return each frame as one 64-bit word holding the raw bits of two floats, so expected words
// are built from bit patterns.
std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The library advances writeIndex in place past each frame it stores, including frames stored
// before a bad one.
bool capture(ZI3AudioMemory* memory, std::uint64_t& writeIndex, const std::vector<std::uint8_t>& payload) {
    return zi3_audio_capture(memory, &writeIndex, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

// Each frame is the 8-byte group from captureFrame, so count frames make 8 × count bytes.
std::vector<std::uint8_t> captureFrames(std::size_t count, std::int32_t channel1 = 0,
                                        std::int32_t channel2 = 0) {
    std::vector<std::uint8_t> payload;
    for (std::size_t index = 0; index < count; ++index) {
        const auto frame = captureFrame(channel1, channel2);
        payload.insert(payload.end(), frame.begin(), frame.end());
    }
    return payload;
}

// Every field has a distinct value, so a field copied to the wrong place in the block shows up.
ZI3AudioClock publishedClock() {
    ZI3AudioClock clock{};
    clock.firstFrames = 20'000;
    clock.firstHost = 1'000'000;
    clock.frames = 20'480;
    clock.host = 1'048'000;
    clock.zeroFrames = 16'384;
    clock.zeroHost = 638'400;
    clock.ticksPerFrame = 100.5;
    clock.initialized = 1;
    return clock;
}

TEST(AudioMemory, IsCreatedOnlyForProfilesOneToSixWithItsInitialFieldsAndNothingElse) {
    // Profile ids outside 1 to 6, including the most negative, yield a null pointer.
    for (const std::int32_t id : {0, 7, -1, std::numeric_limits<std::int32_t>::min()}) {
        EXPECT_EQ(zi3_audio_create(id), nullptr) << id;
    }
    for (std::int32_t id = 1; id <= 6; ++id) {
        const Block block = makeBlock(id);
        ASSERT_NE(block, nullptr) << id;
        ZI3AudioMemory* memory = block.get();
        EXPECT_EQ(at<std::uint64_t>(memory, offset::magic), 0x524B334155443037u);
        EXPECT_EQ(at<std::uint32_t>(memory, offset::profileID), static_cast<std::uint32_t>(id));
        EXPECT_EQ(at<std::uint64_t>(memory, offset::generation), 1u);
        EXPECT_EQ(at<std::int64_t>(memory, offset::minimumLead), int64Maximum);

        // Copies the whole block, zeroes the four fields creation sets, then requires every
        // remaining byte to be zero, so creation writes nothing else.
        std::vector<unsigned char> bytes(ZI3_AUDIO_MEMORY_SIZE);
        std::memcpy(bytes.data(), memory, bytes.size());
        for (const auto& [position, size] : {std::pair<std::size_t, std::size_t>{offset::magic, 8},
                                             {offset::profileID, 4},
                                             {offset::generation, 8},
                                             {offset::minimumLead, 8}}) {
            std::memset(bytes.data() + position, 0, size);
        }
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size())) << id;

        ZI3AudioSnapshot snapshot{};
        ASSERT_TRUE(zi3_audio_snapshot(memory, &snapshot));
        EXPECT_EQ(snapshot.profileID, static_cast<std::uint32_t>(id));
        EXPECT_EQ(snapshot.generation, 1u);
        EXPECT_EQ(snapshot.minimumLead, int64Maximum);
        EXPECT_EQ(snapshot.clockValid, 0u);
    }
    // Freeing a null pointer is accepted.
    zi3_audio_free(nullptr);
}

TEST(AudioMemory, PublishesTheClockIntoTheOtherSlotWithTheHostTimeOfPublication) {
    FakeHostTime hostTime(123'456'789);
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    const ZI3AudioClock clock = publishedClock();

    // A clock with initialized 0 and a null clock are both ignored: nothing is published and slot
    // 1's sequence stays 0.
    ZI3AudioClock uninitialised = clock;
    uninitialised.initialized = 0;
    zi3_audio_clock(memory, &uninitialised);
    zi3_audio_clock(memory, nullptr);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::clockValid), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockSlot1 + offset::slotSequence), 0u);

    // With slot 0 active after creation, the first publication goes into slot 1, leaves its
    // sequence at 2, an even value that a snapshot accepts, and switches activeClock to 1. The
    // publish time comes from the installed host time source.
    zi3_audio_clock(memory, &clock);
    const std::size_t slot = offset::clockSlot1;
    EXPECT_EQ(at<std::uint64_t>(memory, slot + offset::slotSequence), 2u);
    EXPECT_EQ(at<std::uint64_t>(memory, slot + offset::slotFrames), 20'480u);
    EXPECT_EQ(at<std::uint64_t>(memory, slot + offset::slotHost), 1'048'000u);
    EXPECT_EQ(at<double>(memory, slot + offset::slotTicksPerFrame), 100.5);
    EXPECT_EQ(at<std::uint64_t>(memory, slot + offset::slotZeroFrames), 16'384u);
    EXPECT_EQ(at<std::uint64_t>(memory, slot + offset::slotZeroHost), 638'400u);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::activeClock), 1u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockPublishHost), 123'456'789u);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::clockValid), 1u);

    ZI3AudioSnapshot snapshot{};
    ASSERT_TRUE(zi3_audio_snapshot(memory, &snapshot));
    EXPECT_EQ(snapshot.frames, 20'480u);
    EXPECT_EQ(snapshot.host, 1'048'000u);
    EXPECT_EQ(snapshot.zeroFrames, 16'384u);
    EXPECT_EQ(snapshot.zeroHost, 638'400u);
    EXPECT_EQ(snapshot.ticksPerFrame, 100.5);
    EXPECT_EQ(snapshot.clockPublishHost, 123'456'789u);
    EXPECT_EQ(snapshot.clockValid, 1u);

    // The next publication alternates back to slot 0, whose own sequence also reaches 2, and
    // records the new publish time.
    ZI3AudioClock later = clock;
    later.frames += 192;
    hostTime.set(200'000'000);
    zi3_audio_clock(memory, &later);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::activeClock), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockSlot0 + offset::slotSequence), 2u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockSlot0 + offset::slotFrames), 20'672u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockPublishHost), 200'000'000u);

    // Invalidating clears clockValid but keeps the slots, so a snapshot still succeeds and shows
    // the last published frame count, 20,672.
    zi3_audio_invalidate(memory);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::clockValid), 0u);
    ASSERT_TRUE(zi3_audio_snapshot(memory, &snapshot));
    EXPECT_EQ(snapshot.clockValid, 0u);
    EXPECT_EQ(snapshot.frames, 20'672u);
    EXPECT_FALSE(zi3_audio_snapshot(memory, nullptr));
    EXPECT_FALSE(zi3_audio_snapshot(nullptr, &snapshot));
}

TEST(AudioMemory, SnapshotFailsWhileTheActiveSlotIsBeingWritten) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    const ZI3AudioClock clock = publishedClock();
    zi3_audio_clock(memory, &clock);
    // An odd sequence in the active slot makes the snapshot fail, though the profile id has
    // already been filled in.
    put<std::uint64_t>(memory, offset::clockSlot1 + offset::slotSequence, 3);
    ZI3AudioSnapshot snapshot{};
    EXPECT_FALSE(zi3_audio_snapshot(memory, &snapshot));
    EXPECT_EQ(snapshot.profileID, 1u);
}

TEST(AudioMemory, ResetStartsANewGenerationWithEmptyRingsAndAZeroClockKeepingTheStatistics) {
    FakeHostTime hostTime(5'000);
    const Block block = makeBlock(3);
    ZI3AudioMemory* memory = block.get();
    const ZI3AudioClock clock = publishedClock();
    zi3_audio_clock(memory, &clock);
    std::uint64_t writeIndex = 0;
    ASSERT_TRUE(capture(memory, writeIndex, captureFrames(2, 0x400000, 0)));
    zi3_audio_publish_capture(memory, writeIndex);
    writePlaybackFrame(memory, 0, 0.25f, 0.25f);
    zi3_audio_record_timing(memory, 7, 11);
    zi3_audio_clock_deferred(memory);

    // Reset raises the generation to 2 and clears the clock, publish time, active slot, capture
    // write position and ring stamps. The timing count, minimum lead, lateness, deferral count and
    // input peak survive; 0x400000 × 2^-23 = 0.5 is the peak left by the capture.
    zi3_audio_reset(memory);

    EXPECT_EQ(at<std::uint64_t>(memory, offset::generation), 2u);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::clockValid), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::captureWritePosition), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::clockPublishHost), 0u);
    EXPECT_EQ(at<std::uint32_t>(memory, offset::activeClock), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::entry(offset::captureRing, 0)), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::entry(offset::playbackRing, 0)), 0u);
    ZI3AudioSnapshot snapshot{};
    ASSERT_TRUE(zi3_audio_snapshot(memory, &snapshot));
    EXPECT_EQ(snapshot.generation, 2u);
    EXPECT_EQ(snapshot.frames, 0u);
    EXPECT_EQ(snapshot.host, 0u);
    EXPECT_EQ(snapshot.zeroHost, 0u);
    EXPECT_EQ(snapshot.ticksPerFrame, 0.0);
    EXPECT_EQ(snapshot.profileID, 3u);
    EXPECT_EQ(snapshot.timingCount, 1u);
    EXPECT_EQ(snapshot.minimumLead, 7);
    EXPECT_EQ(snapshot.maximumLateness, 11u);
    EXPECT_EQ(snapshot.deferredClockCount, 1u);
    EXPECT_EQ(snapshot.inputPeak, 0.5f);

    std::uint64_t samples = 1;
    // After reset frame 0 has no stamp, so a capture read reports one missing frame and writes 0
    // in its place.
    EXPECT_EQ(zi3_audio_read(memory, 0, 0, &samples, 1), 1u);
    EXPECT_EQ(samples, 0u);
}

TEST(AudioMemory, CaptureStoresChannelTwoFirstAndChannelOneSecond) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    std::uint64_t writeIndex = 0;
    // Channel 1 is 0x123456 and channel 2 is 0xFFFFFF, which as a signed 24-bit value is −1;
    // samples are scaled by 2^-23, so channel 2 becomes −2^-23.
    ASSERT_TRUE(capture(memory, writeIndex, {0x01, 0x12, 0x34, 0x56, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(writeIndex, 1u);

    const float channel1 = static_cast<float>(0x123456) * 0x1p-23f;
    const float channel2 = -0x1p-23f;
    const std::size_t entry = offset::entry(offset::captureRing, 0);
    EXPECT_EQ(at<std::uint64_t>(memory, entry + offset::entryStamp), 1u);
    EXPECT_EQ(at<float>(memory, entry + offset::entrySampleA), channel2);
    EXPECT_EQ(at<float>(memory, entry + offset::entrySampleB), channel1);
    // The peak is channel 1, the larger sample of this frame.
    EXPECT_EQ(at<float>(memory, offset::inputPeak), channel1);
    // Not yet published: the caller does that once a batch is complete.
    EXPECT_EQ(at<std::uint64_t>(memory, offset::captureWritePosition), 0u);

    zi3_audio_publish_capture(memory, writeIndex);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::captureWritePosition), 1u);
    std::uint64_t samples = 0;
    EXPECT_EQ(zi3_audio_read(memory, 0, 0, &samples, 1), 0u);
    // Sample A (channel 2) fills the low 32 bits of the read word and sample B (channel 1) the
    // high 32.
    EXPECT_EQ(samples, bitsOf(channel2) | (std::uint64_t{bitsOf(channel1)} << 32));
}

TEST(AudioMemory, CaptureRefusesBadLengthsAndCheckBytesKeepingTheFramesBeforeABadOne) {
    struct Case {
        const char* shows;
        std::vector<std::uint8_t> payload;
        bool accepted;
        std::uint64_t framesWritten;
    };
    auto withByte = [](std::vector<std::uint8_t> payload, std::size_t index, std::uint8_t value) {
        payload[index] = value;
        return payload;
    };
    // A payload must be a whole number of 8-byte frames and at most 64 frames (512 bytes). In both
    // check bytes bit 6 is ignored and bit 7 refuses the frame. The low bit must be 1 in the first
    // check byte and 0 in the second. A bad third frame leaves the two before it written.
    const Case cases[] = {
        {"empty", {}, true, 0},
        {"512 bytes", captureFrames(64, 1, 2), true, 64},
        {"520 bytes", captureFrames(65, 1, 2), false, 0},
        {"12 bytes", std::vector<std::uint8_t>(12, 0x01), false, 0},
        {"first check 0x41 (bit 6 ignored)", withByte(captureFrames(1, 1, 2), 0, 0x41), true, 1},
        {"first check 0x81 (panic flag)", withByte(captureFrames(1, 1, 2), 0, 0x81), false, 0},
        {"first check of phase 0", withByte(captureFrames(1, 1, 2), 0, 0x00), false, 0},
        {"second check 0x40", withByte(captureFrames(1, 1, 2), 4, 0x40), true, 1},
        {"second check 0x80", withByte(captureFrames(1, 1, 2), 4, 0x80), false, 0},
        {"second check of phase 1", withByte(captureFrames(1, 1, 2), 4, 0x01), false, 0},
        {"third frame bad", withByte(captureFrames(4, 1, 2), 16, 0x02), false, 2},
    };
    for (const Case& row : cases) {
        const Block block = makeBlock();
        ZI3AudioMemory* memory = block.get();
        std::uint64_t writeIndex = 0;
        // Every case starts after one frame at index 0 with peak 0.5, so a changed peak shows
        // which payloads update it.
        ASSERT_TRUE(capture(memory, writeIndex, captureFrames(1, 0x400000, 0)));
        ASSERT_EQ(at<float>(memory, offset::inputPeak), 0.5f);

        EXPECT_EQ(capture(memory, writeIndex, row.payload), row.accepted) << row.shows;
        EXPECT_EQ(writeIndex, 1 + row.framesWritten) << row.shows;
        const float peak = at<float>(memory, offset::inputPeak);
        // An accepted payload with frames replaces the peak with its own largest sample (channel 2
        // = 2 × 2^-23), although that is below 0.5. Refused payloads keep 0.5, including the one
        // that wrote two frames before failing, and so does the empty one.
        if (row.accepted && row.framesWritten > 0) {
            EXPECT_EQ(peak, 2 * 0x1p-23f) << row.shows;
        } else {
            EXPECT_EQ(peak, 0.5f) << row.shows;
        }
        // Frames written by the payload start at index 1 and carry stamp index + 1.
        for (std::uint64_t frame = 1; frame <= row.framesWritten; ++frame) {
            EXPECT_EQ(at<std::uint64_t>(memory, offset::entry(offset::captureRing, frame)), frame + 1)
                << row.shows;
        }
    }
    std::uint64_t writeIndex = 0;
    const Block block = makeBlock();
    const auto payload = captureFrames(1);
    // A null block, index or data pointer is refused; null data with length 0 counts as an empty
    // payload and is accepted.
    EXPECT_FALSE(zi3_audio_capture(nullptr, &writeIndex, payload.data(), 8));
    EXPECT_FALSE(zi3_audio_capture(block.get(), nullptr, payload.data(), 8));
    EXPECT_FALSE(zi3_audio_capture(block.get(), &writeIndex, nullptr, 8));
    EXPECT_TRUE(zi3_audio_capture(block.get(), &writeIndex, nullptr, 0));
}

TEST(AudioMemory, CaptureWrapsTheRingAtTheWriteIndexNear2To64) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    // Starting at 2^64 − 2, the first frame goes to entry 0x3FFE with stamp 2^64 − 1, and after
    // the second frame the index has wrapped to 0.
    std::uint64_t writeIndex = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_TRUE(capture(memory, writeIndex, captureFrames(2, 1, 1)));
    EXPECT_EQ(writeIndex, 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::entry(offset::captureRing, 0x3FFE)),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(AudioMemory, PlaybackWithAnInactiveConsumerSendsSilenceAndTheCheckPattern) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    // Frame 0 holds real samples, but with consumerActive still 0 silence is sent anyway.
    writePlaybackFrame(memory, 0, 0.5f, 0.5f);
    ZI3AudioOutputCursor cursor{};
    std::vector<std::uint8_t> bytes(16, 0xAA);
    zi3_audio_playback(memory, &cursor, bytes.data(), 16);
    // Each 8-byte output group is left high, left middle, check, left low, right high, right
    // middle, check, right low, with the first check 1 and the second 0; silence leaves only the 1
    // check bytes set.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    // The position counts sample bytes only, 6 per frame, so 16 output bytes advance it by 12. The
    // cursor sequence rises by 2 per call and frameEnd 2 is one past the last frame sent. An
    // inactive consumer counts no missed frames.
    EXPECT_EQ(cursor.position, 12u);
    EXPECT_EQ(cursor.cachedFrame, 1u);
    EXPECT_EQ(cursor.valid, 1u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorSequence), 2u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorGeneration), 1u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorFrameEnd), 2u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissedFrames), 0u);
}

TEST(AudioMemory, PlaybackScalesSamplesToAnEighthAndRoundsTiesToEven) {
    struct Case {
        const char* shows;
        float value;
        std::int32_t sample;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // 0.125 × 8,388,607 = 1,048,575.875, so 1.0 rounds to 1,048,576 (0x100000); values beyond ±1
    // are clamped to full scale, and NaN and infinities give 0.
    const Case cases[] = {
        {"full scale", 1.0f, 0x100000},
        {"negative full scale", -1.0f, -0x100000},
        {"half scale", 0.5f, 524'288},
        {"zero", 0.0f, 0},
        {"not a number", nan, 0},
        {"infinity", infinity, 0},
        {"negative infinity", -infinity, 0},
        {"above full scale", 2.0f, 0x100000},
        {"below negative full scale", -3.0f, -0x100000},
        // 0.500000536 x 0.125 x 8,388,607 is exactly 524,288.5 in single precision.
        {"a tie", std::bit_cast<float>(0x3F000009u), 524'288},
        {"the tie's neighbour", std::bit_cast<float>(0x3F00000Bu), 524'289},
    };
    for (const Case& row : cases) {
        const Block block = makeBlock();
        ZI3AudioMemory* memory = block.get();
        // With the consumer active the frame's samples are sent instead of silence, and the cursor
        // keeps the last left and right values.
        put<std::uint32_t>(memory, offset::consumerActive, 1);
        writePlaybackFrame(memory, 0, row.value, 0.25f);
        ZI3AudioOutputCursor cursor{};
        std::array<std::uint8_t, 8> bytes{};
        zi3_audio_playback(memory, &cursor, bytes.data(), 8);
        const auto byte = [](std::int32_t value, int shift) {
            return static_cast<std::uint8_t>(value >> shift);
        };
        const std::int32_t right = 262'144; // 0.25 x 0.125 x 8,388,607 = 262,143.97
        EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{byte(row.sample, 16), byte(row.sample, 8), 1,
                                                      byte(row.sample, 0), byte(right, 16), byte(right, 8), 0,
                                                      byte(right, 0)}))
            << row.shows;
        EXPECT_EQ(cursor.left, row.sample) << row.shows;
        EXPECT_EQ(cursor.right, right) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissedFrames), 0u) << row.shows;
    }
}

TEST(AudioMemory, PlaybackContinuesAtTheCursorAcrossCallsAndSendsMissingFramesAsSilence) {
    FakeHostTime hostTime(77);
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    put<std::uint32_t>(memory, offset::consumerActive, 1);
    put<std::uint64_t>(memory, offset::consumerEpoch, 9);
    writePlaybackFrame(memory, 0, 1.0f, -1.0f);
    writePlaybackFrame(memory, 2, 1.0f, 1.0f);
    // Position 4: the middle byte of channel 2 of frame 0.
    ZI3AudioOutputCursor cursor{};
    // Position 4 is channel 2's middle byte of frame 0. The first call sends positions 4 and 5, a
    // check byte, then position 6. The second sends positions 7 to 12, ending on frame 2's left
    // high byte. Channel 2 of frame 0 is −0x100000, whose middle and low bytes are zero.
    cursor.position = 4;
    std::array<std::uint8_t, 12> bytes{};
    zi3_audio_playback(memory, &cursor, bytes.data(), 4);
    zi3_audio_playback(memory, &cursor, bytes.data() + 4, 8);
    // Each call starts its own check pattern.
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 12>{0x00, 0x00, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x10}));
    // Nine sample bytes went out in 12 output bytes, so 4 + 9 = 13. The consumer epoch 9 is copied
    // to the cursor, and two calls took the sequence to 4.
    EXPECT_EQ(cursor.position, 13u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorFrameEnd), 3u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorEpoch), 9u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::cursorSequence), 4u);
    // Frame 1 was missing; frame 2's first byte (0x10 of 0x100000) is the last one sent.
    EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissedFrames), 1u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissPosition), 1u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissHost), 77u);

    // A new call resumes at position 13, frame 2's left middle byte, and again opens with the
    // check pattern.
    zi3_audio_playback(memory, &cursor, bytes.data(), 4);
    EXPECT_EQ(bytes[0], 0x00); // frame 2 left, middle byte
    EXPECT_EQ(bytes[1], 0x00); // frame 2 left, low byte
    EXPECT_EQ(bytes[3], 0x10); // frame 2 right, high byte
}

TEST(AudioMemory, CaptureReadsClassifyMissesAndCountThemOnlyForAnActiveConsumer) {
    // Runs once with an active and once with an inactive consumer; the data read back is the same,
    // but the miss counters move only when active.
    for (const std::uint32_t active : {1u, 0u}) {
        const Block block = makeBlock();
        ZI3AudioMemory* memory = block.get();
        put<std::uint32_t>(memory, offset::consumerActive, active);
        std::uint64_t writeIndex = 0;
        ASSERT_TRUE(capture(memory, writeIndex, captureFrames(3, 5, 6)));
        // Jumping writeIndex to 5 leaves frames 3 and 4 unwritten below the position 7 that is
        // published next.
        writeIndex = 5;
        ASSERT_TRUE(capture(memory, writeIndex, captureFrames(2, 5, 6)));
        zi3_audio_publish_capture(memory, writeIndex);

        std::vector<std::uint64_t> out(10, 0xFFFF);
        // Valid: 0-2 and 5-6; skipped: 3-4 (before the write position); not yet written: 7-9.
        EXPECT_EQ(zi3_audio_read(memory, 0, 0, out.data(), 10), 5u) << active;
        const std::uint64_t word = bitsOf(6 * 0x1p-23f) | (std::uint64_t{bitsOf(5 * 0x1p-23f)} << 32);
        EXPECT_EQ(out, (std::vector<std::uint64_t>{word, word, word, 0, 0, word, word, 0, 0, 0})) << active;

        const std::uint64_t counted = active;
        // One read with five missing frames counts as one miss read, split into 2 skipped and 3
        // not yet written.
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureMissedFrames), 5 * counted);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureMissReads), counted);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureSkipped), 2 * counted);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureNotYetWritten), 3 * counted);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureOverwritten), 0u);

        // Frame 16,384 lands in frame 0's entry: frame 0 is then overwritten.
        writeIndex = 16'384;
        // Frame 16,384's stamp, 16,385, now sits where frame 0's was, so reading frame 0 misses
        // and is classed as overwritten even though that write is not published.
        ASSERT_TRUE(capture(memory, writeIndex, captureFrames(1)));
        EXPECT_EQ(zi3_audio_read(memory, 0, 0, out.data(), 1), 1u);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureOverwritten), counted);
        // A read of zero frames returns 0 and adds no miss read.
        EXPECT_EQ(zi3_audio_read(memory, 0, 1, out.data(), 0), 0u);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::captureMissReads), 2 * counted);
    }
}

TEST(AudioMemory, ReadsOfMoreThanARingAreRefusedWithoutWriting) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    put<std::uint32_t>(memory, offset::consumerActive, 1);
    std::vector<std::uint64_t> out(16'385, 0xFFFF);
    // More than 16,384 frames is refused. The count comes back as the return value, nothing is
    // written and no miss is counted. This holds even for the largest 32-bit count on the playback
    // ring. Exactly 16,384 frames is allowed, fills the missing frames with 0 and leaves the
    // element after them untouched.
    EXPECT_EQ(zi3_audio_read(memory, 0, 0, out.data(), 16'385), 16'385u);
    EXPECT_EQ(zi3_audio_read(memory, 1, 0, out.data(), std::numeric_limits<std::uint32_t>::max()),
              std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xFFFF), 16'385);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::captureMissedFrames), 0u);
    EXPECT_EQ(zi3_audio_read(memory, 0, 0, out.data(), 16'384), 16'384u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[16'384], 0xFFFFu);
}

TEST(AudioMemory, PlaybackReadsClassifyMissesByTheConsumersRecord) {
    constexpr std::uint64_t epoch = 7;
    struct Case {
        const char* shows;
        std::uint64_t recordWord13, recordWord14, recordWord15, recordWord20;
        std::uint64_t sequence;
        std::uint64_t frame;
        bool overwritten;
        std::uint64_t missClass;
        std::uint64_t recordValid;
    };
    // Word 13 zero, word 14 other than the block's generation 1, word 15 other than the consumer
    // epoch, or an odd consumer sequence each give class 4 with recordValid 0. Otherwise a frame
    // equal to word 20 is class 1, an earlier one class 2, and one whose entry holds a later lap
    // class 3.
    const Case cases[] = {
        {"before the consumer's position", 1, 1, epoch, 100, 0, 50, false, 2, 1},
        {"at the consumer's position", 1, 1, epoch, 100, 0, 100, false, 1, 1},
        {"record word 13 zero", 0, 1, epoch, 100, 0, 50, false, 4, 0},
        {"record of another generation", 1, 2, epoch, 100, 0, 50, false, 4, 0},
        {"record of another epoch", 1, 1, epoch + 1, 100, 0, 50, false, 4, 0},
        {"record being rewritten", 1, 1, epoch, 100, 5, 50, false, 4, 0},
        {"record with an even nonzero sequence", 1, 1, epoch, 100, 4, 50, false, 2, 1},
        {"overwritten by a later lap", 1, 1, epoch, 100, 0, 50, true, 3, 1},
    };
    for (const Case& row : cases) {
        FakeHostTime hostTime(4'242);
        const Block block = makeBlock();
        ZI3AudioMemory* memory = block.get();
        put<std::uint32_t>(memory, offset::consumerActive, 1);
        put<std::uint64_t>(memory, offset::consumerEpoch, epoch);
        put<std::uint64_t>(memory, offset::consumerSequence, row.sequence);
        // Words 13 to 25 get distinct values 1,013 to 1,025 before the row overrides four of them,
        // so the copied record can be matched word by word.
        for (std::uint64_t word = 13; word <= 25; ++word) {
            put<std::uint64_t>(memory, offset::consumerRecord + 8 * word, 1'000 + word);
        }
        put<std::uint64_t>(memory, offset::consumerRecord + 8 * 13, row.recordWord13);
        put<std::uint64_t>(memory, offset::consumerRecord + 8 * 14, row.recordWord14);
        put<std::uint64_t>(memory, offset::consumerRecord + 8 * 15, row.recordWord15);
        put<std::uint64_t>(memory, offset::consumerRecord + 8 * 20, row.recordWord20);
        if (row.overwritten) {
            // Frame + 16,384 shares the entry of the frame read, and its stamp, frame + 16,385,
            // marks a later lap.
            writePlaybackFrame(memory, row.frame + 16'384, 1.0f, 1.0f);
        }

        std::uint64_t out = 0xFFFF;
        ASSERT_EQ(zi3_audio_read(memory, 1, row.frame, &out, 1), 1u) << row.shows;
        EXPECT_EQ(out, 0u);
        // One miss raises the miss sequence to 2, each miss counter to 1 and exactly one of the
        // four class counters.
        EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissSequence), 2u) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissReads), 1u) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissFrames), 1u) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissedFrames), 1u) << row.shows;
        for (std::uint64_t missClass = 1; missClass <= 4; ++missClass) {
            EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissClass + 8 * (missClass - 1)),
                      missClass == row.missClass ? 1u : 0u)
                << row.shows << " class " << missClass;
        }
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissGeneration), 1u) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissEpoch), epoch) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissHost), 4'242u) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissPosition), row.frame) << row.shows;
        // The entry's stamp is stored twice, 0 when the entry was never written.
        const std::uint64_t stamp = row.overwritten ? row.frame + 16'385 : 0;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissStamp), stamp) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissStampAgain), stamp) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissClass), row.missClass) << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissRecordValid), row.recordValid) << row.shows;
        // A record whose sequence was odd at every attempt was never copied.
        const bool copied = row.sequence % 2 == 0;
        // The copy starts at record word 13, so words 20 and 25 land at words 7 and 12. An even
        // sequence copies the record even when its content gives class 4.
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissRecord + 8 * 7), copied ? row.recordWord20 : 0u)
            << row.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissRecord + 8 * 12), copied ? 1'025u : 0u)
            << row.shows;
    }
}

TEST(AudioMemory, PlaybackReadsOfAnInactiveConsumerKeepNoStatistics) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    writePlaybackFrame(memory, 1, 0.5f, -0.5f);
    std::array<std::uint64_t, 3> out{};
    // Frame 1 comes back, and frames 0 and 2 count as missing in the return value, but with no
    // active consumer no counter, miss sequence or class is touched.
    EXPECT_EQ(zi3_audio_read(memory, 1, 0, out.data(), 3), 2u);
    EXPECT_EQ(out[1], bitsOf(0.5f) | (std::uint64_t{bitsOf(-0.5f)} << 32));
    EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissedFrames), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::playbackMissSequence), 0u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::lastMissClass), 0u);
}

TEST(AudioMemory, RecordsTimingExtremesAndShortLeads) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    struct Recording {
        std::int64_t lead;
        std::uint64_t lateness;
    };
    // Leads of 3 and −4 count as short, while 10 and 4 do not; the minimum lead ends at −4, the
    // largest lateness at 9, and each call adds to timingCount.
    for (const Recording recording : {Recording{10, 5}, Recording{3, 2}, Recording{-4, 9}, Recording{4, 1}}) {
        zi3_audio_record_timing(memory, recording.lead, recording.lateness);
    }
    // Each call adds one to deferredClockCount.
    zi3_audio_clock_deferred(memory);
    zi3_audio_clock_deferred(memory);
    EXPECT_EQ(at<std::int64_t>(memory, offset::minimumLead), -4);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::maximumLateness), 9u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::shortLeadCount), 2u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::timingCount), 4u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::deferredClockCount), 2u);
    ZI3AudioSnapshot snapshot{};
    ASSERT_TRUE(zi3_audio_snapshot(memory, &snapshot));
    EXPECT_EQ(snapshot.minimumLead, -4);
    EXPECT_EQ(snapshot.shortLeadCount, 2u);
    EXPECT_EQ(snapshot.deferredClockCount, 2u);
}

TEST(AudioMemory, HostTimeIsMonotonicNanosecondsUntilAnotherSourceIsInstalled) {
    // The default source gives a nonzero value that does not go backwards between calls.
    const std::uint64_t first = zi3_audio_host_time();
    const std::uint64_t second = zi3_audio_host_time();
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, second);
    {
        FakeHostTime hostTime(42);
        EXPECT_EQ(zi3_audio_host_time(), 42u);
        {
            // Nested fakes replace each other, and each destructor puts back the source that was
            // active before it.
            FakeHostTime inner(43);
            EXPECT_EQ(zi3_audio_host_time(), 43u);
        }
        EXPECT_EQ(zi3_audio_host_time(), 42u);
    }
    // Once the last fake is gone the default source is back, still not below the earlier reading.
    EXPECT_GE(zi3_audio_host_time(), second);
}

} // namespace
