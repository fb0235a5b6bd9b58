/*
 * Gives tests byte-level access to the shared audio block as its consumer sees it. A table of
 * fixed offsets covers block fields, clock slots, ring entries and trace records, and the
 * memcpy-based at and put read and write any type at such an offset. Block owns a block from
 * zi3_audio_create and frees it with zi3_audio_free. writePlaybackFrame plays the consumer filling
 * one playback ring entry. FakeHostTime swaps in a settable host clock for one scope, and
 * captureFrame builds the 8-byte form of one capture frame.
 */
#pragma once

#include "ZI3AudioMemory.h"
#include "ZI3HostTime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// The block as its consumer sees it: bytes at fixed offsets. The tests read and write the block
// through these offsets rather than through any structure of the library, so that a layout
// mistake cannot hide behind the same mistake on both sides.
namespace audiomemory {

namespace offset {
inline constexpr std::size_t magic = 0x000;
inline constexpr std::size_t profileID = 0x008;
// The two clock slots lie 0x30 bytes apart, room for the six 8-byte slot fields listed below;
// activeClock tells which slot was last published.
inline constexpr std::size_t clockSlot0 = 0x010;
inline constexpr std::size_t clockSlot1 = 0x040;
inline constexpr std::size_t activeClock = 0x070;
inline constexpr std::size_t generation = 0x078;
inline constexpr std::size_t clockPublishHost = 0x080;
inline constexpr std::size_t captureMissedFrames = 0x088;
inline constexpr std::size_t playbackMissedFrames = 0x090;
inline constexpr std::size_t captureWritePosition = 0x0A0;
inline constexpr std::size_t captureMissReads = 0x0A8;
inline constexpr std::size_t captureNotYetWritten = 0x0B0;
inline constexpr std::size_t captureOverwritten = 0x0B8;
inline constexpr std::size_t captureSkipped = 0x0C0;
inline constexpr std::size_t deferredClockCount = 0x100;
inline constexpr std::size_t timingCount = 0x108;
inline constexpr std::size_t maximumLateness = 0x110;
inline constexpr std::size_t shortLeadCount = 0x118;
inline constexpr std::size_t minimumLead = 0x120;
inline constexpr std::size_t inputPeak = 0x128;
inline constexpr std::size_t clockValid = 0x134;
inline constexpr std::size_t consumerActive = 0x138;
inline constexpr std::size_t traceSequence = 0x140;
inline constexpr std::size_t traceCount = 0x148;
inline constexpr std::size_t faultTraceCount = 0x150;
inline constexpr std::size_t spanMaxima = 0x158;
// The three trace records are 0xA8 bytes apart, matching the last in-record field, traceLeadMS at
// 0xA0, plus its 8 bytes.
inline constexpr std::size_t largestGapTrace = 0x1A8;
inline constexpr std::size_t largestTotalTrace = 0x250;
inline constexpr std::size_t lastFaultTrace = 0x2F8;
inline constexpr std::size_t consumerSequence = 0x3A8;
inline constexpr std::size_t consumerRecord = 0x3B0;
inline constexpr std::size_t playbackMissSequence = 0x4E8;
inline constexpr std::size_t playbackMissReads = 0x4F0;
inline constexpr std::size_t playbackMissFrames = 0x4F8;
inline constexpr std::size_t playbackMissClass = 0x500;
inline constexpr std::size_t lastMissGeneration = 0x520;
inline constexpr std::size_t lastMissEpoch = 0x528;
inline constexpr std::size_t lastMissHost = 0x530;
inline constexpr std::size_t lastMissPosition = 0x538;
inline constexpr std::size_t lastMissStamp = 0x540;
inline constexpr std::size_t lastMissStampAgain = 0x548;
inline constexpr std::size_t lastMissClass = 0x550;
inline constexpr std::size_t lastMissRecordValid = 0x558;
// lastMissRecord holds 13 words, 0x68 bytes, ending exactly where consumerEpoch begins.
inline constexpr std::size_t lastMissRecord = 0x560;
inline constexpr std::size_t consumerEpoch = 0x5C8;
inline constexpr std::size_t cursorSequence = 0x5D0;
inline constexpr std::size_t cursorGeneration = 0x5D8;
inline constexpr std::size_t cursorEpoch = 0x5E0;
inline constexpr std::size_t cursorFrameEnd = 0x5E8;
// The rings are 0x40000 bytes apart: 16,384 entries of 16 bytes each.
inline constexpr std::size_t captureRing = 0x5F0;
inline constexpr std::size_t playbackRing = 0x405F0;

// Within a clock slot, a ring entry and a trace record.
inline constexpr std::size_t slotSequence = 0x00, slotFrames = 0x08, slotHost = 0x10,
                             slotTicksPerFrame = 0x18, slotZeroFrames = 0x20, slotZeroHost = 0x28;
// An entry is a 64-bit stamp followed by two 32-bit float samples, 16 bytes in all.
inline constexpr std::size_t entryStamp = 0x0, entrySampleA = 0x8, entrySampleB = 0xC;
inline constexpr std::size_t traceBatch = 0x50, traceSeed = 0x58, traceHost = 0x60, traceFaultHost = 0x68,
                             traceCaptureUSB = 0x70, traceOutputUSB = 0x78, traceQueriedUSB = 0x80,
                             tracePhaseStart = 0x88, traceActivePhase = 0x90, traceFailedPhase = 0x94,
                             traceHasLead = 0x98, traceLeadMS = 0xA0;

// Masking with 0x3FFF takes the frame modulo 16,384, so frame 16,384 shares frame 0's entry and
// frame 2^64 − 2 lands at index 0x3FFE.
constexpr std::size_t entry(std::size_t ring, std::uint64_t frame) {
    return ring + 16 * static_cast<std::size_t>(frame & 0x3FFF);
}
} // namespace offset

// Lets unique_ptr release the block through the library's own free function.
struct BlockDeleter {
    void operator()(ZI3AudioMemory* memory) const { zi3_audio_free(memory); }
};
using Block = std::unique_ptr<ZI3AudioMemory, BlockDeleter>;

// Yields an empty Block when the library refuses the profile, as it does outside 1 to 6.
inline Block makeBlock(std::int32_t profileID = 1) {
    return Block(zi3_audio_create(profileID));
}

// Copies bytes instead of casting the pointer, so a field at any offset can be read without
// alignment or type-aliasing concerns; put works the same way.
template <typename T>
T at(const ZI3AudioMemory* memory, std::size_t position) {
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(memory) + position, sizeof value);
    return value;
}

template <typename T>
void put(ZI3AudioMemory* memory, std::size_t position, T value) {
    std::memcpy(reinterpret_cast<unsigned char*>(memory) + position, &value, sizeof value);
}

// The consumer writing playback frame i whole (single-threaded tests only).
inline void writePlaybackFrame(ZI3AudioMemory* memory, std::uint64_t frame, float left, float right) {
    const std::size_t position = offset::entry(offset::playbackRing, frame);
    // The stamp is frame + 1, as on the capture side, so a zero-filled entry never passes for
    // frame 0.
    put<std::uint64_t>(memory, position + offset::entryStamp, frame + 1);
    put<float>(memory, position + offset::entrySampleA, left);
    put<float>(memory, position + offset::entrySampleB, right);
}

// Installs a host clock that the test sets; the previous one comes back at the end of the scope.
class FakeHostTime {
public:
    explicit FakeHostTime(std::uint64_t now) : m_now(now) {
        // Installing returns the source that was active, which the destructor puts back, so nested
        // instances restore in reverse order.
        m_previous = zi3_audio_set_host_time_source(&m_source);
    }
    ~FakeHostTime() { zi3_audio_set_host_time_source(m_previous); }
    // Copying is deleted because m_source carries this as its context, so a copy would keep
    // reading the original object's time.
    FakeHostTime(const FakeHostTime&) = delete;
    FakeHostTime& operator=(const FakeHostTime&) = delete;

    void set(std::uint64_t now) { m_now = now; }

private:
    // Recovers the object from the context pointer that m_source was built with.
    static std::uint64_t read(void* context) { return static_cast<FakeHostTime*>(context)->m_now; }

    std::uint64_t m_now;
    ZI3HostTimeSource m_source{&FakeHostTime::read, this};
    const ZI3HostTimeSource* m_previous = nullptr;
};

// One capture frame of a single stream: check 0x01, channel 1, check 0x00, channel 2, each sample
// a 24-bit big-endian integer.
inline std::array<std::uint8_t, 8> captureFrame(std::int32_t channel1, std::int32_t channel2) {
    // Shifts the signed value and keeps the low 8 bits, so 0x123456 gives 0x12, 0x34, 0x56 and −1
    // gives three 0xFF bytes.
    const auto byte = [](std::int32_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
    return {0x01, byte(channel1, 16), byte(channel1, 8), byte(channel1, 0),
            0x00, byte(channel2, 16), byte(channel2, 8), byte(channel2, 0)};
}

} // namespace audiomemory
