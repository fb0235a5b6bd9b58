/*
 * Runs a writer and a reader thread on the shared audio memory block. The capture test writes
 * eight frames per transaction for eight laps of the ring and resets the block halfway. Meanwhile
 * its reader takes clock snapshots and reads frames near the write position and a lap behind it.
 * The playback test acts as the consumer, stamping ring entries and rewriting a record under a
 * sequence counter, while the reader reads playback frames and checks the miss record those reads
 * leave in the block.
 */
#include "AudioMemoryTestSupport.h"

#include <atomic>
#include <bit>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Writer and reader threads on the stamp and sequence protocols of the audio memory block. Run
// under ThreadSanitizer they show that no access races; under any build they show that a reader
// never accepts a torn frame, clock or record.

namespace {

using namespace audiomemory;

constexpr std::uint64_t capturedFrames = 8 * ZI3_AUDIO_RING_FRAMES;
constexpr std::uint64_t framesPerTransaction = 8;

// Channel values that differ from frame to frame and are never 0.
std::int32_t channel1Of(std::uint64_t frame) {
    return static_cast<std::int32_t>(frame % 0x7FFFFF) + 1;
}
std::int32_t channel2Of(std::uint64_t frame) {
    return -static_cast<std::int32_t>((frame * 7) % 0x7FFFFF) - 1;
}

std::uint64_t expectedCaptureWord(std::uint64_t frame) {
    // Channel 2 goes in the low 32 bits and channel 1 in the high ones, so a swapped frame fails
    // to match. Since neither channel is 0, a valid word is never 0.
    const auto sampleA = std::bit_cast<std::uint32_t>(static_cast<float>(channel2Of(frame)) * 0x1p-23f);
    const auto sampleB = std::bit_cast<std::uint32_t>(static_cast<float>(channel1Of(frame)) * 0x1p-23f);
    return sampleA | (std::uint64_t{sampleB} << 32);
}

ZI3AudioClock clockAt(std::uint64_t frames) {
    // Each field is a different function of frames, so a snapshot that mixes two writes breaks one
    // of the relations the reader checks.
    ZI3AudioClock clock{};
    clock.frames = frames;
    clock.host = 2 * frames + 1;
    clock.zeroFrames = frames & ~std::uint64_t{0x3FFF};
    clock.zeroHost = 3 * frames + 1;
    clock.ticksPerFrame = static_cast<double>(frames) / 2.0;
    clock.initialized = 1;
    return clock;
}

TEST(AudioMemoryProtocol, CaptureReadersAndSnapshotsNeverSeeATornFrameOrClock) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    put<std::uint32_t>(memory, offset::consumerActive, 1);
    std::atomic<bool> done{false};

    std::thread writer([&] {
        std::uint64_t writeIndex = 0;
        for (std::uint64_t frame = 0; frame < capturedFrames; frame += framesPerTransaction) {
            // After the reset, writeIndex resumes at the current frame, so frame numbers, and with
            // them the expected words, carry on unchanged.
            if (frame == capturedFrames / 2) {
                zi3_audio_reset(memory);
                writeIndex = frame;
            }
            std::vector<std::uint8_t> payload;
            for (std::uint64_t index = frame; index < frame + framesPerTransaction; ++index) {
                const auto bytes = captureFrame(channel1Of(index), channel2Of(index));
                payload.insert(payload.end(), bytes.begin(), bytes.end());
            }
            // zi3_audio_capture takes writeIndex by pointer, and its value afterwards is what gets
            // published and fed to clockAt.
            ASSERT_TRUE(zi3_audio_capture(memory, &writeIndex, payload.data(), 64));
            zi3_audio_publish_capture(memory, writeIndex);
            const ZI3AudioClock clock = clockAt(writeIndex);
            zi3_audio_clock(memory, &clock);
        }
        done.store(true);
    });

    std::uint64_t validFrames = 0;
    std::uint64_t consistentSnapshots = 0;
    std::vector<std::uint64_t> out(256);
    auto readOnce = [&] {
        ZI3AudioSnapshot snapshot{};
        if (zi3_audio_snapshot(memory, &snapshot)) {
            ++consistentSnapshots;
            // A snapshot with frames and host both 0 holds no clock, since clockAt never gives
            // host 0, so it is counted but not checked.
            if (snapshot.frames != 0 || snapshot.host != 0) {
                EXPECT_EQ(snapshot.host, 2 * snapshot.frames + 1);
                EXPECT_EQ(snapshot.zeroHost, 3 * snapshot.frames + 1);
                EXPECT_EQ(snapshot.zeroFrames, snapshot.frames & ~std::uint64_t{0x3FFF});
                EXPECT_EQ(snapshot.ticksPerFrame, static_cast<double>(snapshot.frames) / 2.0);
            }
        }
        // Around the write position: frames being written, complete ones and ones a lap old.
        const std::uint64_t position = snapshot.captureWritePosition;
        // The 256-frame window runs from 200 frames behind the position to 56 past it and starts
        // at 0 while the position is under 200.
        const std::uint64_t first = position > 200 ? position - 200 : 0;
        const std::uint32_t misses = zi3_audio_read(memory, 0, first, out.data(), 256);
        EXPECT_LE(misses, 256u);
        for (std::uint64_t offset = 0; offset < out.size(); ++offset) {
            // A 0 is a frame the read did not deliver; any other value must be exactly that
            // frame's word.
            if (out[offset] != 0) {
                ++validFrames;
                ASSERT_EQ(out[offset], expectedCaptureWord(first + offset)) << first + offset;
            }
        }
        // A lap behind: every valid frame there must still be the right one.
        if (position > ZI3_AUDIO_RING_FRAMES) {
            // These slots are being overwritten with frames a lap newer, so a valid word must
            // still be the old frame's, never the one now sharing its slot.
            const std::uint64_t old = position - ZI3_AUDIO_RING_FRAMES;
            zi3_audio_read(memory, 0, old, out.data(), 16);
            for (std::uint64_t offset = 0; offset < 16; ++offset) {
                if (out[offset] != 0) {
                    ASSERT_EQ(out[offset], expectedCaptureWord(old + offset));
                }
            }
        }
    };
    while (!done.load()) {
        readOnce();
        // An ASSERT inside the lambda only returns from the lambda, so the loop checks for a fatal
        // failure to stop.
        if (testing::Test::HasFatalFailure()) {
            break;
        }
    }
    writer.join();
    readOnce();
    EXPECT_GT(validFrames, 0u);
    EXPECT_GT(consistentSnapshots, 0u);
}

// The consumer's side, written as a plug-in would: atomic accesses at the block's offsets.
template <typename T>
std::atomic_ref<T> field(ZI3AudioMemory* memory, std::size_t position) {
    // std::atomic_ref needs each offset to be aligned for T.
    return std::atomic_ref<T>(*reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(memory) + position));
}

float leftOf(std::uint64_t frame) {
    // Values run from 1/1024 to 1000/1024 and are never 0, so a valid playback word is never 0
    // either.
    return static_cast<float>(frame % 1'000 + 1) / 1'024.0f;
}

TEST(AudioMemoryProtocol, PlaybackReadsNeverSeeATornFrameOrConsumerRecord) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    field<std::uint32_t>(memory, offset::consumerActive).store(1);
    constexpr std::uint64_t playedFrames = 4 * ZI3_AUDIO_RING_FRAMES;
    std::atomic<std::uint64_t> consumerPosition{0};

    std::thread consumer([&] {
        for (std::uint64_t frame = 0; frame < playedFrames; ++frame) {
            const std::size_t entry = offset::entry(offset::playbackRing, frame);
            // The stamp is zeroed first, then the samples are written, then frame + 1 is stored. A
            // reader that sees stamp frame + 1 therefore sees that frame's samples, and the + 1
            // keeps frame 0 distinct from a cleared stamp.
            field<std::uint64_t>(memory, entry + offset::entryStamp).store(0, std::memory_order_release);
            field<float>(memory, entry + offset::entrySampleA)
                .store(leftOf(frame), std::memory_order_release);
            field<float>(memory, entry + offset::entrySampleB)
                .store(-leftOf(frame), std::memory_order_release);
            field<std::uint64_t>(memory, entry + offset::entryStamp)
                .store(frame + 1, std::memory_order_release);
            consumerPosition.store(frame + 1, std::memory_order_release);
            if (frame % 64 == 0) {
                // Words 13...25: a nonzero mark, the generation, the epoch (0), then the mark again.
                auto sequence = field<std::uint64_t>(memory, offset::consumerSequence);
                // The counter is bumped before and after the words change, so a copy taken in
                // between can be told apart.
                sequence.fetch_add(1);
                for (std::uint64_t word = 13; word <= 25; ++word) {
                    const std::uint64_t value = word == 14 ? 1 : word == 15 ? 0 : frame + 1;
                    field<std::uint64_t>(memory, offset::consumerRecord + 8 * word)
                        .store(value, std::memory_order_release);
                }
                sequence.fetch_add(1);
            }
        }
    });

    std::vector<std::uint64_t> out(64);
    std::uint64_t validFrames = 0;
    std::uint64_t validRecords = 0;
    auto readOnce = [&] {
        const std::uint64_t position = consumerPosition.load(std::memory_order_acquire);
        const std::uint64_t first = position > 40 ? position - 40 : 0;
        // Passing 1 reads the playback ring, as 0 read capture above, and the 64-frame window
        // reaches 24 frames past the consumer.
        zi3_audio_read(memory, 1, first, out.data(), 64);
        for (std::uint64_t offset = 0; offset < out.size(); ++offset) {
            if (out[offset] != 0) {
                ++validFrames;
                const float left = leftOf(first + offset);
                ASSERT_EQ(out[offset], std::bit_cast<std::uint32_t>(left) |
                                           (std::uint64_t{std::bit_cast<std::uint32_t>(-left)} << 32));
            }
        }
        // The miss fields are this thread's own writes.
        if (at<std::uint64_t>(memory, offset::lastMissRecordValid) == 1) {
            ++validRecords;
            const auto mark = at<std::uint64_t>(memory, offset::lastMissRecord);
            // The copy starts at word 13, so word w sits at 8 * (w - 13). Words 14 and 15 hold the
            // generation and epoch, and words 16 to 25 must all equal the mark or the copy mixed
            // two writes.
            for (std::uint64_t word = 16; word <= 25; ++word) {
                ASSERT_EQ(at<std::uint64_t>(memory, offset::lastMissRecord + 8 * (word - 13)), mark);
            }
        }
    };
    while (consumerPosition.load() < playedFrames) {
        readOnce();
        if (testing::Test::HasFatalFailure()) {
            break;
        }
    }
    consumer.join();
    readOnce();
    EXPECT_GT(validFrames, 0u);
    EXPECT_GT(validRecords, 0u);
}

} // namespace
