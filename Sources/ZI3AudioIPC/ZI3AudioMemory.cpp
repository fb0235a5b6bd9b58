/*
 * Lays out and operates the fixed-size block that a service shares with a consumer: a
 * double-buffered frame clock, two rings of 16,384 stamped 16-byte entries, counters,
 * playback-miss diagnostics and timing traces. zi3_audio_create maps and zeroes the block,
 * zi3_audio_clock publishes a ZI3AudioClock into it, zi3_audio_capture decodes device frames into
 * the capture ring, and zi3_audio_playback turns the playback ring into device bytes through
 * zi3_audio_read. Readers detect torn or stale data with sequence counters that are odd while
 * written and with per-entry stamps, and they retry a bounded number of times. zi3_audio_reset
 * bumps the generation and clears every stamp so that older data reads as missing, while the
 * counters keep counting.
 */
#include "ZI3AudioMemory.h"

#include "ZI3AudioProfile.h"
#include "ZI3HostTime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <type_traits>

// The byte layout below is shared with a process this system does not build: every offset is
// fixed by a static_assert, and every access to a field another thread may touch goes through
// std::atomic_ref with the ordering its protocol needs.

namespace {

// One of the two clock buffers. The sequence is bumped before and after the five values are
// written, so a reader that sees the same even sequence before and after its loads has read one
// complete set.
struct ClockSlot {
    std::uint64_t sequence; // odd while the slot is written
    std::uint64_t frames;
    std::uint64_t host;
    double ticksPerFrame;
    std::uint64_t zeroFrames;
    std::uint64_t zeroHost;
};

// The stamp is 0 while the entry is written (and before it ever was) and i + 1 once frame i is
// complete.
struct RingEntry {
    std::uint64_t stamp;
    // readEntry returns the two samples as one 64-bit value, with A in the low half.
    float sampleA;
    float sampleB;
};

// A trace as the block holds it: leadMS after the three 32-bit fields, unlike ZI3AudioTrace.
struct TraceRecord {
    // Same order as spanArray: gap, idle, previousWork, entry, codec, query, output, input, clock,
    // total.
    std::array<std::uint64_t, 10> spans;
    std::uint64_t batch;
    std::uint64_t seed;
    std::uint64_t host;
    std::uint64_t faultHost;
    std::uint64_t captureUSB;
    std::uint64_t outputUSB;
    std::uint64_t queriedUSB;
    std::uint64_t phaseStart;
    std::uint32_t activePhase;
    std::uint32_t failedPhase;
    std::uint32_t hasLead;
    std::uint32_t reserved;
    std::int64_t leadMS;
};

constexpr std::size_t ringFrames = ZI3_AUDIO_RING_FRAMES;
// Frame i lives at index i & ringMask. This works only because the ring length is a power of two;
// the ring offsets asserted below fix it at 16,384.
constexpr std::uint64_t ringMask = ringFrames - 1;
// The consumer writes 39 words under consumerSequence; only words 13 to 25 are read here.
constexpr std::size_t consumerRecordWords = 39;
// The words of the consumer's record that a playback read classifies its misses by.
constexpr std::size_t missRecordFirstWord = 13;
constexpr std::size_t missRecordWords = 13;

} // namespace

// Writers: S the service, C the consumer, R whoever reads the capture ring.
struct ZI3AudioMemory {
    // magic and profileID get plain stores in zi3_audio_create before the address is returned, and
    // no function here writes them again.
    std::uint64_t magic;                                           // S
    std::uint32_t profileID;                                       // S
    std::uint32_t reserved0;                                       //
    // Readers use slot activeClock & 1, and publishClock always writes the other one.
    std::array<ClockSlot, 2> clockSlot;                            // S
    std::uint32_t activeClock;                                     // S: the slot holding the current clock
    std::uint32_t reserved1;                                       //
    std::uint64_t generation;                                      // S: 1 at creation, +1 per reset
    std::uint64_t clockPublishHost;                                // S
    // This counter and the four capture counters after captureWritePosition are written only by
    // zi3_audio_read, and only while consumerActive is nonzero.
    std::uint64_t captureMissedFrames;                             // R
    std::uint64_t playbackMissedFrames;                            // S
    std::uint64_t consumerCount0;                                  // C
    std::uint64_t captureWritePosition;                            // S
    std::uint64_t captureMissReads;                                // R
    std::uint64_t captureNotYetWritten;                            // R
    std::uint64_t captureOverwritten;                              // R
    std::uint64_t captureSkipped;                                  // R
    std::array<std::uint64_t, 7> consumerCount1to7;                // C
    std::uint64_t deferredClockCount;                              // S
    std::uint64_t timingCount;                                     // S
    std::uint64_t maximumLateness;                                 // S
    std::uint64_t shortLeadCount;                                  // S
    // Starts at the largest int64 in zi3_audio_create, so the first recorded lead always replaces
    // it.
    std::int64_t minimumLead;                                      // S
    float inputPeak;                                               // S
    std::uint32_t consumerValue0;                                  // C
    std::uint32_t consumerValue1;                                  // C
    std::uint32_t clockValid;                                      // S
    std::uint32_t consumerActive;                                  // C
    std::uint32_t reserved2;                                       //
    std::uint64_t traceSequence;                                   // S: odd while a trace is recorded
    std::uint64_t traceCount;                                      // S
    std::uint64_t faultTraceCount;                                 // S
    std::array<std::uint64_t, 10> spanMaxima;                      // S
    TraceRecord largestGapTrace;                                   // S
    TraceRecord largestTotalTrace;                                 // S
    TraceRecord lastFaultTrace;                                    // S
    std::uint8_t consumerFlag;                                     // C
    std::array<std::uint8_t, 7> reserved3;                         //
    std::uint64_t consumerSequence;                                // C: odd while consumerRecord is rewritten
    std::array<std::uint64_t, consumerRecordWords> consumerRecord; // C
    std::uint64_t playbackMissSequence;                        // S: odd while the miss fields are rewritten
    std::uint64_t playbackMissReads;                           // S
    std::uint64_t playbackMissFrames;                          // S
    std::array<std::uint64_t, 4> playbackMissClass;            // S: classes 1...4
    std::uint64_t lastMissGeneration;                          // S
    std::uint64_t lastMissEpoch;                               // S
    std::uint64_t lastMissHost;                                // S
    std::uint64_t lastMissPosition;                            // S
    std::uint64_t lastMissStamp;                               // S
    std::uint64_t lastMissStampAgain;                          // S
    std::uint64_t lastMissClass;                               // S
    std::uint64_t lastMissRecordValid;                         // S
    std::array<std::uint64_t, missRecordWords> lastMissRecord; // S
    std::uint64_t consumerEpoch;                               // C
    std::uint64_t cursorSequence;                              // S: odd while the cursor fields are rewritten
    std::uint64_t cursorGeneration;                            // S
    std::uint64_t cursorEpoch;                                 // S
    std::uint64_t cursorFrameEnd;                              // S
    // Each ring is 16,384 × 16 = 0x40000 bytes, which is the distance between the two ring offsets
    // asserted below.
    std::array<RingEntry, ringFrames> captureRing;             // S
    std::array<RingEntry, ringFrames> playbackRing;            // C
};

// Every size and offset below is part of the layout the other process reads; moving a field or
// changing a type breaks one of these asserts.
static_assert(sizeof(ClockSlot) == 48);
static_assert(sizeof(RingEntry) == 16);
static_assert(sizeof(TraceRecord) == 168);
static_assert(offsetof(TraceRecord, batch) == 0x50);
static_assert(offsetof(TraceRecord, phaseStart) == 0x88);
static_assert(offsetof(TraceRecord, activePhase) == 0x90);
static_assert(offsetof(TraceRecord, failedPhase) == 0x94);
static_assert(offsetof(TraceRecord, hasLead) == 0x98);
static_assert(offsetof(TraceRecord, leadMS) == 0xA0);
static_assert(std::is_standard_layout_v<ZI3AudioMemory>);
static_assert(offsetof(ZI3AudioMemory, magic) == 0x000);
static_assert(offsetof(ZI3AudioMemory, profileID) == 0x008);
static_assert(offsetof(ZI3AudioMemory, clockSlot) == 0x010);
static_assert(offsetof(ZI3AudioMemory, clockSlot) + sizeof(ClockSlot) == 0x040);
static_assert(offsetof(ZI3AudioMemory, activeClock) == 0x070);
static_assert(offsetof(ZI3AudioMemory, generation) == 0x078);
static_assert(offsetof(ZI3AudioMemory, clockPublishHost) == 0x080);
static_assert(offsetof(ZI3AudioMemory, captureMissedFrames) == 0x088);
static_assert(offsetof(ZI3AudioMemory, playbackMissedFrames) == 0x090);
static_assert(offsetof(ZI3AudioMemory, consumerCount0) == 0x098);
static_assert(offsetof(ZI3AudioMemory, captureWritePosition) == 0x0A0);
static_assert(offsetof(ZI3AudioMemory, captureMissReads) == 0x0A8);
static_assert(offsetof(ZI3AudioMemory, captureNotYetWritten) == 0x0B0);
static_assert(offsetof(ZI3AudioMemory, captureOverwritten) == 0x0B8);
static_assert(offsetof(ZI3AudioMemory, captureSkipped) == 0x0C0);
static_assert(offsetof(ZI3AudioMemory, consumerCount1to7) == 0x0C8);
static_assert(offsetof(ZI3AudioMemory, deferredClockCount) == 0x100);
static_assert(offsetof(ZI3AudioMemory, timingCount) == 0x108);
static_assert(offsetof(ZI3AudioMemory, maximumLateness) == 0x110);
static_assert(offsetof(ZI3AudioMemory, shortLeadCount) == 0x118);
static_assert(offsetof(ZI3AudioMemory, minimumLead) == 0x120);
static_assert(offsetof(ZI3AudioMemory, inputPeak) == 0x128);
static_assert(offsetof(ZI3AudioMemory, consumerValue0) == 0x12C);
static_assert(offsetof(ZI3AudioMemory, consumerValue1) == 0x130);
static_assert(offsetof(ZI3AudioMemory, clockValid) == 0x134);
static_assert(offsetof(ZI3AudioMemory, consumerActive) == 0x138);
static_assert(offsetof(ZI3AudioMemory, traceSequence) == 0x140);
static_assert(offsetof(ZI3AudioMemory, traceCount) == 0x148);
static_assert(offsetof(ZI3AudioMemory, faultTraceCount) == 0x150);
static_assert(offsetof(ZI3AudioMemory, spanMaxima) == 0x158);
static_assert(offsetof(ZI3AudioMemory, largestGapTrace) == 0x1A8);
static_assert(offsetof(ZI3AudioMemory, largestTotalTrace) == 0x250);
static_assert(offsetof(ZI3AudioMemory, lastFaultTrace) == 0x2F8);
static_assert(offsetof(ZI3AudioMemory, consumerFlag) == 0x3A0);
static_assert(offsetof(ZI3AudioMemory, consumerSequence) == 0x3A8);
static_assert(offsetof(ZI3AudioMemory, consumerRecord) == 0x3B0);
// The miss-record part of consumerRecord, words 13 up to 26, starts at 0x418 and ends at 0x480.
static_assert(offsetof(ZI3AudioMemory, consumerRecord) + missRecordFirstWord * 8 == 0x418);
static_assert(offsetof(ZI3AudioMemory, consumerRecord) + (missRecordFirstWord + missRecordWords) * 8 ==
              0x480);
static_assert(offsetof(ZI3AudioMemory, playbackMissSequence) == 0x4E8);
static_assert(offsetof(ZI3AudioMemory, playbackMissReads) == 0x4F0);
static_assert(offsetof(ZI3AudioMemory, playbackMissFrames) == 0x4F8);
static_assert(offsetof(ZI3AudioMemory, playbackMissClass) == 0x500);
static_assert(offsetof(ZI3AudioMemory, lastMissGeneration) == 0x520);
static_assert(offsetof(ZI3AudioMemory, lastMissEpoch) == 0x528);
static_assert(offsetof(ZI3AudioMemory, lastMissHost) == 0x530);
static_assert(offsetof(ZI3AudioMemory, lastMissPosition) == 0x538);
static_assert(offsetof(ZI3AudioMemory, lastMissStamp) == 0x540);
static_assert(offsetof(ZI3AudioMemory, lastMissStampAgain) == 0x548);
static_assert(offsetof(ZI3AudioMemory, lastMissClass) == 0x550);
static_assert(offsetof(ZI3AudioMemory, lastMissRecordValid) == 0x558);
static_assert(offsetof(ZI3AudioMemory, lastMissRecord) == 0x560);
static_assert(offsetof(ZI3AudioMemory, consumerEpoch) == 0x5C8);
static_assert(offsetof(ZI3AudioMemory, cursorSequence) == 0x5D0);
static_assert(offsetof(ZI3AudioMemory, cursorGeneration) == 0x5D8);
static_assert(offsetof(ZI3AudioMemory, cursorEpoch) == 0x5E0);
static_assert(offsetof(ZI3AudioMemory, cursorFrameEnd) == 0x5E8);
static_assert(offsetof(ZI3AudioMemory, captureRing) == 0x5F0);
static_assert(offsetof(ZI3AudioMemory, playbackRing) == 0x405F0);
static_assert(sizeof(ZI3AudioMemory) == ZI3_AUDIO_MEMORY_SIZE);

// The consumer runs in another process, so no access may fall back to a lock.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<double>::is_always_lock_free);

// ZI3AudioTrace holds leadMS at 0x90 and TraceRecord holds it at 0xA0, so copyTrace copies field
// by field instead of copying bytes.
static_assert(sizeof(ZI3AudioTrace) == 168);
static_assert(offsetof(ZI3AudioTrace, leadMS) == 0x90);
static_assert(offsetof(ZI3AudioSnapshot, captureMissedFrames) == 56);
static_assert(offsetof(ZI3AudioSnapshot, inputPeak) == 56 + 20 * 8);

namespace {

// atomic_ref needs a non-const reference, so the const is cast away; only a load is made through
// it.
template <typename T>
T load(const T& field, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

template <typename T>
T acquire(const T& field) noexcept {
    return load(field, std::memory_order_acquire);
}

template <typename T>
void release(T& field, T value) noexcept {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

// Returns the value from before the addition, which the callers here ignore.
template <typename T>
T increment(T& field, T amount = 1, std::memory_order order = std::memory_order_seq_cst) noexcept {
    return std::atomic_ref<T>(field).fetch_add(amount, order);
}

// A zero start means no earlier time, and a start after the end also gives 0 instead of wrapping:
// elapsed(0, 50) = 0, elapsed(40, 50) = 10, elapsed(60, 50) = 0.
std::uint64_t elapsed(std::uint64_t from, std::uint64_t to) noexcept {
    return from != 0 && from <= to ? to - from : 0;
}

// Default values are all zero, which zi3_audio_reset publishes as the empty clock.
struct ClockValues {
    std::uint64_t frames = 0;
    std::uint64_t host = 0;
    double ticksPerFrame = 0.0;
    std::uint64_t zeroFrames = 0;
    std::uint64_t zeroHost = 0;
};

// Writes the slot that readers are not directed to and then directs them to it.
void publishClock(ZI3AudioMemory& memory, const ClockValues& values) noexcept {
    // Example: with activeClock 0, slot 1 is written while readers keep using slot 0, and only the
    // last store moves them to slot 1.
    const std::uint32_t active = acquire(memory.activeClock) & 1u;
    const std::uint32_t target = active ^ 1u;
    ClockSlot& slot = memory.clockSlot[target];
    // The first increment makes the sequence odd, so a reader still on this slot from before the
    // previous swap either sees an odd value or sees the value change, and then retries.
    increment(slot.sequence);
    release(slot.frames, values.frames);
    release(slot.host, values.host);
    release(slot.ticksPerFrame, values.ticksPerFrame);
    release(slot.zeroFrames, values.zeroFrames);
    release(slot.zeroHost, values.zeroHost);
    increment(slot.sequence, std::uint64_t{1}, std::memory_order_release);
    release(memory.activeClock, target);
}

// Frame i of a ring as read under the stamp protocol: stamp, samples, stamp again. The sample
// loads are acquire loads so that the second stamp load cannot be satisfied before them.
struct EntryReading {
    std::uint64_t stamp = 0;
    std::uint64_t stampAgain = 0;
    std::uint64_t samples = 0; // sample A in the low half, sample B in the high half
};

// The caller counts a reading as frame i only when both stamps equal i + 1; if a writer zeroed or
// advanced the stamp in between, the two loads disagree.
EntryReading readEntry(const RingEntry& entry) noexcept {
    EntryReading reading;
    reading.stamp = acquire(entry.stamp);
    const auto sampleA = std::bit_cast<std::uint32_t>(acquire(entry.sampleA));
    const auto sampleB = std::bit_cast<std::uint32_t>(acquire(entry.sampleB));
    reading.stampAgain = acquire(entry.stamp);
    reading.samples = std::uint64_t{sampleA} | (std::uint64_t{sampleB} << 32);
    return reading;
}

// The samples are release stores as well: a release store of stamp 0 alone would not keep them
// from becoming visible before it.
void writeEntry(RingEntry& entry, std::uint64_t frame, float sampleA, float sampleB) noexcept {
    // Stamp 0 goes first so that a reader in the middle of a read never accepts new samples under
    // the old stamp; the new stamp goes last, after both samples.
    release(entry.stamp, std::uint64_t{0});
    release(entry.sampleA, sampleA);
    release(entry.sampleB, sampleB);
    release(entry.stamp, frame + 1);
}

// Big-endian 24-bit two's complement. Bytes 7F FF FF give 8,388,607, and FF FF FF give 0xFFFFFF −
// 0x1000000 = −1.
std::int32_t signed24(const std::uint8_t* bytes) noexcept {
    const std::int32_t value = (std::int32_t{bytes[0]} << 16) | (std::int32_t{bytes[1]} << 8) | bytes[2];
    return (value & 0x800000) != 0 ? value - 0x1000000 : value;
}

// Playback samples are scaled to an eighth of full scale before they reach the device.
std::int32_t playbackSample(float value) noexcept {
    // NaN would pass through the clamp unchanged, so non-finite values become silence first.
    if (!std::isfinite(value)) {
        value = 0.0f;
    }
    value = std::clamp(value, -1.0f, 1.0f);
    // Example: 1.0 gives 1,048,575.875, which rounds to 1,048,576; −1.0 gives −1,048,576; 0.5
    // gives 524,287.9375, which rounds to 524,288.
    const float scaled = value * 0.125f * 8'388'607.0f;
    // The default rounding mode: to nearest, ties to even.
    return static_cast<std::int32_t>(std::nearbyint(scaled));
}

// What a playback read learns at its first miss to classify all of its misses.
struct MissContext {
    std::uint64_t generation = 0;
    std::uint64_t epoch = 0;
    std::uint64_t host = 0;
    std::array<std::uint64_t, missRecordWords> words{};
    bool recordValid = false;
};

// Generation, epoch and host time are read once, outside the retry loop; only the record words are
// retried.
MissContext readMissContext(const ZI3AudioMemory& memory) noexcept {
    MissContext context;
    context.generation = load(memory.generation);
    context.epoch = load(memory.consumerEpoch);
    context.host = zi3_audio_host_time();
    bool consistent = false;
    // Up to three tries. An odd sequence, or one that changed during the copy, counts as a failed
    // try. After three failures recordValid is false, and words hold whatever the last copy read,
    // if any.
    for (int attempt = 0; attempt < 3 && !consistent; ++attempt) {
        const std::uint64_t sequence = load(memory.consumerSequence);
        if ((sequence & 1u) != 0) {
            continue;
        }
        for (std::size_t word = 0; word < missRecordWords; ++word) {
            context.words[word] = load(memory.consumerRecord[missRecordFirstWord + word]);
        }
        consistent = load(memory.consumerSequence) == sequence;
    }
    // Words 13, 14, 15 and 20 of the consumer's record.
    context.recordValid = consistent && context.words[0] != 0 && context.words[1] == context.generation &&
                          context.words[2] == context.epoch;
    return context;
}

// The order of the enumerators indexes captureClasses in zi3_audio_read.
enum class CaptureMiss { notYetWritten, overwritten, skipped };

// Each field gets its own release store; a reader can tell a complete record only through
// traceSequence, which zi3_audio_trace_record wraps around these copies.
void copyTrace(TraceRecord& record, const ZI3AudioTrace& trace) noexcept {
    const std::array<std::uint64_t, 10> spans{trace.spans.gap,    trace.spans.idle,  trace.spans.previousWork,
                                              trace.spans.entry,  trace.spans.codec, trace.spans.query,
                                              trace.spans.output, trace.spans.input, trace.spans.clock,
                                              trace.spans.total};
    for (std::size_t index = 0; index < spans.size(); ++index) {
        release(record.spans[index], spans[index]);
    }
    release(record.batch, trace.batch);
    release(record.seed, trace.seed);
    release(record.host, trace.host);
    release(record.faultHost, trace.faultHost);
    release(record.captureUSB, trace.captureUSB);
    release(record.outputUSB, trace.outputUSB);
    release(record.queriedUSB, trace.queriedUSB);
    release(record.phaseStart, trace.phaseStart);
    release(record.activePhase, trace.activePhase);
    release(record.failedPhase, trace.failedPhase);
    release(record.hasLead, trace.hasLead);
    release(record.leadMS, trace.leadMS);
}

std::array<std::uint64_t, 10> spanArray(const ZI3AudioSpans& spans) noexcept {
    return {spans.gap,   spans.idle,   spans.previousWork, spans.entry, spans.codec,
            spans.query, spans.output, spans.input,        spans.clock, spans.total};
}

// The span that phase 1...6 (entry...clock) fills; null for any other phase.
std::uint64_t* phaseSpan(ZI3AudioSpans& spans, std::uint32_t phase) noexcept {
    switch (phase) {
    case 1:
        return &spans.entry;
    case 2:
        return &spans.codec;
    case 3:
        return &spans.query;
    case 4:
        return &spans.output;
    case 5:
        return &spans.input;
    case 6:
        return &spans.clock;
    default:
        return nullptr;
    }
}

// Phase 0 means that no phase is open. Total is measured from the trace's start, so after each
// close it covers the time up to that boundary: start 100, close at 160 gives a total of 60.
void closeActivePhase(ZI3AudioTrace& trace, std::uint64_t now) noexcept {
    if (trace.activePhase == 0) {
        return;
    }
    if (std::uint64_t* span = phaseSpan(trace.spans, trace.activePhase)) {
        *span = elapsed(trace.phaseStart, now);
    }
    trace.spans.total = elapsed(trace.host, now);
}

} // namespace

// Returns null for a profile ID that zi3_audio_profile_by_id does not know, or when the mapping
// fails.
extern "C" ZI3AudioMemory* zi3_audio_create(int32_t profileID) {
    if (zi3_audio_profile_by_id(static_cast<std::uint32_t>(profileID)) == nullptr) {
        return nullptr;
    }
    // Private memory: how a consumer maps the same bytes is up to the code that shares it.
    void* address =
        mmap(nullptr, ZI3_AUDIO_MEMORY_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    std::memset(address, 0, ZI3_AUDIO_MEMORY_SIZE);
    auto* memory = static_cast<ZI3AudioMemory*>(address);
    // Plain stores are enough here because the address has not yet been returned to anyone.
    memory->magic = ZI3_AUDIO_MEMORY_MAGIC;
    release(memory->consumerFlag, std::uint8_t{0});
    memory->profileID = static_cast<std::uint32_t>(profileID);
    release(memory->generation, std::uint64_t{1});
    release(memory->minimumLead, std::numeric_limits<std::int64_t>::max());
    return memory;
}

// Unmaps the full block size, matching the size zi3_audio_create mapped.
extern "C" void zi3_audio_free(ZI3AudioMemory* memory) {
    if (memory != nullptr) {
        munmap(memory, ZI3_AUDIO_MEMORY_SIZE);
    }
}

extern "C" void zi3_audio_reset(ZI3AudioMemory* memory) {
    if (memory == nullptr) {
        return;
    }
    // The clock is marked invalid before anything else changes, so a snapshot taken during the
    // reset does not report the old clock as valid.
    release(memory->clockValid, 0u);
    // A new generation makes any snapshot or miss context that spans the reset fail its generation
    // check.
    increment(memory->generation);
    release(memory->captureWritePosition, std::uint64_t{0});
    // The stamp of frame i is i + 1, which is at least 1, so a zeroed stamp matches no frame and
    // every old entry reads as a miss.
    for (std::size_t index = 0; index < ringFrames; ++index) {
        release(memory->captureRing[index].stamp, std::uint64_t{0});
        release(memory->playbackRing[index].stamp, std::uint64_t{0});
    }
    publishClock(*memory, ClockValues{});
    release(memory->clockPublishHost, std::uint64_t{0});
}

extern "C" void zi3_audio_invalidate(ZI3AudioMemory* memory) {
    if (memory != nullptr) {
        release(memory->clockValid, 0u);
    }
}

extern "C" void zi3_audio_clock(ZI3AudioMemory* memory, const ZI3AudioClock* clock) {
    // An uninitialised clock is ignored, leaving clockValid and the published slot as they were.
    if (memory == nullptr || clock == nullptr || clock->initialized == 0) {
        return;
    }
    publishClock(*memory, ClockValues{clock->frames, clock->host, clock->ticksPerFrame, clock->zeroFrames,
                                      clock->zeroHost});
    // The clock is published before clockValid is set, so a reader that sees 1 finds the new slot
    // already in place.
    release(memory->clockPublishHost, zi3_audio_host_time());
    release(memory->clockValid, 1u);
}

extern "C" void zi3_audio_clock_deferred(ZI3AudioMemory* memory) {
    if (memory != nullptr) {
        increment(memory->deferredClockCount);
    }
}

// Returns false on null arguments, when three tries give no consistent clock, or when a reset
// happens while the counters are copied. profileID, and on some paths part of the snapshot, are
// already written by then.
extern "C" bool zi3_audio_snapshot(ZI3AudioMemory* memory, ZI3AudioSnapshot* snapshot) {
    if (memory == nullptr || snapshot == nullptr) {
        return false;
    }
    snapshot->profileID = load(memory->profileID);
    bool consistent = false;
    std::uint64_t generation = 0;
    for (int attempt = 0; attempt < 3 && !consistent; ++attempt) {
        generation = load(memory->generation);
        // The active slot is read again on each try, because a publish between tries may have
        // switched slots.
        const ClockSlot& slot = memory->clockSlot[acquire(memory->activeClock) & 1u];
        const std::uint64_t sequence = acquire(slot.sequence);
        if ((sequence & 1u) != 0) {
            continue;
        }
        snapshot->frames = load(slot.frames);
        snapshot->host = load(slot.host);
        snapshot->zeroFrames = load(slot.zeroFrames);
        snapshot->zeroHost = load(slot.zeroHost);
        snapshot->ticksPerFrame = load(slot.ticksPerFrame);
        // A matching even sequence alone would accept a slot that a reset overwrote with zeros, so
        // the generation must also be unchanged.
        consistent = acquire(slot.sequence) == sequence && load(memory->generation) == generation;
    }
    if (!consistent) {
        return false;
    }
    snapshot->generation = generation;
    snapshot->clockPublishHost = load(memory->clockPublishHost);
    snapshot->clockValid = load(memory->clockValid);
    snapshot->consumerActive = load(memory->consumerActive);
    snapshot->captureMissedFrames = load(memory->captureMissedFrames);
    snapshot->playbackMissedFrames = load(memory->playbackMissedFrames);
    snapshot->consumerCount0 = load(memory->consumerCount0);
    snapshot->captureWritePosition = load(memory->captureWritePosition);
    snapshot->captureMissReads = load(memory->captureMissReads);
    snapshot->captureNotYetWritten = load(memory->captureNotYetWritten);
    snapshot->captureOverwritten = load(memory->captureOverwritten);
    snapshot->captureSkipped = load(memory->captureSkipped);
    for (std::size_t index = 0; index < memory->consumerCount1to7.size(); ++index) {
        snapshot->consumerCount1to7[index] = load(memory->consumerCount1to7[index]);
    }
    snapshot->deferredClockCount = load(memory->deferredClockCount);
    snapshot->timingCount = load(memory->timingCount);
    snapshot->maximumLateness = load(memory->maximumLateness);
    snapshot->shortLeadCount = load(memory->shortLeadCount);
    snapshot->minimumLead = load(memory->minimumLead);
    snapshot->inputPeak = load(memory->inputPeak);
    snapshot->consumerValue0 = load(memory->consumerValue0);
    snapshot->consumerValue1 = load(memory->consumerValue1);
    // The counters are copied without a sequence; this final check only catches a reset made
    // during the copy, not ordinary increments.
    return load(memory->generation) == generation;
}

// At most 512 bytes, or 64 eight-byte frames. A count that is not a multiple of 8 is refused, and
// a zero count succeeds without touching payload, which may then be null.
extern "C" bool zi3_audio_capture(ZI3AudioMemory* memory, uint64_t* writeIndex, const uint8_t* payload,
                                  uint32_t count) {
    constexpr std::uint32_t maximumBytes = 512;
    constexpr std::uint32_t frameBytes = 8;
    if (memory == nullptr || writeIndex == nullptr || count > maximumBytes || count % frameBytes != 0) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (payload == nullptr) {
        return false;
    }
    constexpr std::uint8_t ignoredBit = 0x40;
    // 2^−23 per step: 8,388,607 maps to just under 1.0, and −8,388,608 maps to −1.0.
    constexpr float fullScale = 0x1p-23f;
    float peak = 0.0f;
    // A bad frame returns false after the frames before it were written and writeIndex was
    // advanced; inputPeak is not updated in that case.
    for (std::uint32_t offset = 0; offset < count; offset += frameBytes) {
        const std::uint8_t* frame = payload + offset;
        // One stream: the group of phase 1 (channel 1) and then the group of phase 0 (channel 2).
        if ((frame[0] & ~ignoredBit) != 0x01 || (frame[4] & ~ignoredBit) != 0x00) {
            return false;
        }
        // Sample B comes from bytes 1 to 3 and sample A from bytes 5 to 7; the header bytes 0 and
        // 4 are checked but never stored.
        const float sampleB = static_cast<float>(signed24(frame + 1)) * fullScale;
        const float sampleA = static_cast<float>(signed24(frame + 5)) * fullScale;
        // writeIndex counts frames, not bytes: frame 20,000 goes to entry 20,000 & 16,383 = 3,616
        // with stamp 20,001.
        const std::uint64_t index = *writeIndex;
        *writeIndex = index + 1;
        writeEntry(memory->captureRing[index & ringMask], index, sampleA, sampleB);
        peak = std::max({peak, std::fabs(sampleA), std::fabs(sampleB)});
    }
    // The peak of this call alone replaces the stored value; it is not a running maximum.
    release(memory->inputPeak, peak);
    return true;
}

// zi3_audio_read classifies capture misses against this position; zi3_audio_capture never moves
// it, so the caller publishes after writing.
extern "C" void zi3_audio_publish_capture(ZI3AudioMemory* memory, uint64_t position) {
    if (memory != nullptr) {
        release(memory->captureWritePosition, position);
    }
}

// Each 8 output bytes carry one frame. Bytes 0, 1 and 3 hold left as big-endian 24 bits, bytes 4,
// 5 and 7 hold right, and bytes 2 and 6 are check bytes. The check byte follows the index in this
// buffer, while sample bytes follow cursor->position across calls.
extern "C" void zi3_audio_playback(ZI3AudioMemory* memory, ZI3AudioOutputCursor* cursor, uint8_t* output,
                                   uint32_t count) {
    if (memory == nullptr || cursor == nullptr || output == nullptr) {
        return;
    }
    const std::uint64_t generation = load(memory->generation);
    const std::uint64_t epoch = load(memory->consumerEpoch);
    for (std::uint32_t index = 0; index < count; ++index) {
        if (index % 4 == 2) {
            // The one-stream check byte: phase 1 in even groups, 0 in odd ones.
            output[index] = (index & 4u) == 0 ? 1 : 0;
            continue;
        }
        const std::uint64_t position = cursor->position;
        // Six sample bytes per frame: positions 0 to 5 are frame 0, position 6 starts frame 1.
        const std::uint64_t frame = position / 6;
        // Each frame is read and converted once and then served from the cursor for its six bytes,
        // including across calls.
        if (cursor->valid == 0 || cursor->cachedFrame != frame) {
            cursor->cachedFrame = frame;
            cursor->valid = 1;
            float left = 0.0f;
            float right = 0.0f;
            // With no active consumer the frame is silence and the ring is not read, so no miss is
            // counted.
            if (load(memory->consumerActive) != 0) {
                std::uint64_t samples = 0;
                // Side 1 is the playback ring. A miss leaves samples 0, whose bits are 0.0f, so a
                // missing frame plays as silence.
                zi3_audio_read(memory, 1, frame, &samples, 1);
                left = std::bit_cast<float>(static_cast<std::uint32_t>(samples));
                right = std::bit_cast<float>(static_cast<std::uint32_t>(samples >> 32));
            }
            cursor->left = playbackSample(left);
            cursor->right = playbackSample(right);
        }
        // Example: position 7 is frame 1, right channel, 7 % 3 = 1, so the shift is 8 and the
        // middle byte is sent.
        const std::int32_t sample = position % 6 < 3 ? cursor->left : cursor->right;
        output[index] = static_cast<std::uint8_t>(sample >> (16 - 8 * (position % 3)));
        cursor->position = position + 1;
    }
    // The cursor is published only once a frame has been read; frameEnd names the frame after the
    // last one used.
    if (cursor->valid != 0) {
        // The first increment makes the sequence odd and the second makes it even again, so
        // readers can reject a cursor caught mid-update.
        increment(memory->cursorSequence);
        release(memory->cursorGeneration, generation);
        release(memory->cursorEpoch, epoch);
        release(memory->cursorFrameEnd, cursor->cachedFrame + 1);
        increment(memory->cursorSequence);
    }
}

// Returns the number of frames that missed and were written as 0. A count above the ring length,
// or a null memory or out, returns count without writing anything.
extern "C" uint32_t zi3_audio_read(ZI3AudioMemory* memory, int side, uint64_t first, uint64_t* out,
                                   uint32_t count) {
    if (count > ringFrames) {
        return count;
    }
    if (count == 0) {
        return 0;
    }
    if (memory == nullptr || out == nullptr) {
        return count;
    }
    // 0 selects the capture ring and any other value selects the playback ring.
    const bool capture = side == 0;
    const auto& ring = capture ? memory->captureRing : memory->playbackRing;
    // Only capture misses are split by the write position; playback never uses it.
    const std::uint64_t writePosition = capture ? acquire(memory->captureWritePosition) : 0;

    std::uint32_t misses = 0;
    std::array<std::uint64_t, 3> captureClasses{};  // indexed by CaptureMiss
    std::array<std::uint64_t, 4> playbackClasses{}; // classes 1...4
    MissContext context;
    std::uint64_t lastMissPosition = 0;
    EntryReading lastMiss;
    std::uint64_t lastMissClass = 0;

    for (std::uint32_t offset = 0; offset < count; ++offset) {
        const std::uint64_t frame = first + offset;
        const std::uint64_t stamp = frame + 1;
        const EntryReading reading = readEntry(ring[frame & ringMask]);
        if (reading.stamp == stamp && reading.stampAgain == stamp) {
            out[offset] = reading.samples;
            continue;
        }
        out[offset] = 0;
        // Example: frame 5 expects stamp 6; an entry stamped 16,390 belongs to frame 16,389, one
        // lap later, so frame 5 was overwritten.
        const bool overwritten = reading.stamp > stamp || reading.stampAgain > stamp;
        if (capture) {
            // Not overwritten but before the published write position means the writer went past
            // without leaving this frame; at or after that position the frame has not been written
            // yet.
            const CaptureMiss kind = overwritten             ? CaptureMiss::overwritten
                                     : frame < writePosition ? CaptureMiss::skipped
                                                             : CaptureMiss::notYetWritten;
            ++captureClasses[static_cast<std::size_t>(kind)];
        } else {
            // The consumer's record is read once, at the first miss, and all later misses of this
            // read are classified against that copy.
            if (misses == 0) {
                context = readMissContext(*memory);
            }
            // Class 3 overwritten, 4 no usable record, 2 frame before the record's word 20,
            // otherwise 1.
            std::uint64_t missClass = 1;
            if (overwritten) {
                missClass = 3;
            } else if (!context.recordValid) {
                missClass = 4;
            } else if (frame < context.words[20 - missRecordFirstWord]) {
                missClass = 2;
            }
            ++playbackClasses[missClass - 1];
            lastMissPosition = frame;
            lastMiss = reading;
            lastMissClass = missClass;
        }
        ++misses;
    }

    // Without an active consumer the misses are still returned, but no counter or miss field is
    // changed.
    if (load(memory->consumerActive) == 0) {
        return misses;
    }
    const std::uint64_t missCount = misses;
    if (capture) {
        increment(memory->captureMissedFrames, missCount);
        if (misses != 0) {
            increment(memory->captureMissReads);
            increment(memory->captureNotYetWritten,
                      captureClasses[static_cast<std::size_t>(CaptureMiss::notYetWritten)]);
            increment(memory->captureOverwritten,
                      captureClasses[static_cast<std::size_t>(CaptureMiss::overwritten)]);
            increment(memory->captureSkipped, captureClasses[static_cast<std::size_t>(CaptureMiss::skipped)]);
        }
        return misses;
    }
    increment(memory->playbackMissedFrames, missCount);
    if (misses != 0) {
        // Odd from here to the matching increment below, so a reader can tell when the last-miss
        // fields are mixed from two reads.
        increment(memory->playbackMissSequence);
        increment(memory->playbackMissReads);
        increment(memory->playbackMissFrames, missCount);
        for (std::size_t index = 0; index < playbackClasses.size(); ++index) {
            increment(memory->playbackMissClass[index], playbackClasses[index]);
        }
        // Only the last miss of this read is kept, together with the context taken at its first
        // miss.
        release(memory->lastMissGeneration, context.generation);
        release(memory->lastMissEpoch, context.epoch);
        release(memory->lastMissHost, context.host);
        release(memory->lastMissPosition, lastMissPosition);
        release(memory->lastMissStamp, lastMiss.stamp);
        release(memory->lastMissStampAgain, lastMiss.stampAgain);
        release(memory->lastMissClass, lastMissClass);
        release(memory->lastMissRecordValid, std::uint64_t{context.recordValid ? 1u : 0u});
        for (std::size_t index = 0; index < missRecordWords; ++index) {
            release(memory->lastMissRecord[index], context.words[index]);
        }
        increment(memory->playbackMissSequence);
    }
    return misses;
}

// Folds one measurement into the running minimum lead and maximum lateness and counts it. A lead
// of 3 or less also counts as short, and zi3_audio_reset restores none of these.
extern "C" void zi3_audio_record_timing(ZI3AudioMemory* memory, int64_t lead, uint64_t lateness) {
    if (memory == nullptr) {
        return;
    }
    // The service is the only writer of these fields, so a load and a store suffice.
    release(memory->minimumLead, std::min(load(memory->minimumLead), lead));
    release(memory->maximumLateness, std::max(load(memory->maximumLateness), lateness));
    if (lead <= 3) {
        release(memory->shortLeadCount, load(memory->shortLeadCount) + 1);
    }
    release(memory->timingCount, load(memory->timingCount) + 1);
}

extern "C" void zi3_audio_trace_begin(ZI3AudioMemory* memory, ZI3AudioTrace* trace, uint64_t batch,
                                      uint64_t now, uint64_t previousEntry, uint64_t previousExit) {
    if (memory == nullptr || trace == nullptr) {
        return;
    }
    *trace = ZI3AudioTrace{};
    // The whole trace was cleared just before, so spans, fault fields and failedPhase all start at
    // 0.
    trace->batch = batch;
    // seed records the generation at the start of the batch.
    trace->seed = load(memory->generation);
    trace->host = now;
    // Example: previous entry 100, previous exit 130, now 200 give gap 100, idle 70 and
    // previousWork 30; a zero previous time gives 0.
    trace->spans.gap = elapsed(previousEntry, now);
    trace->spans.idle = elapsed(previousExit, now);
    trace->spans.previousWork = elapsed(previousEntry, previousExit);
    // Phase 1, entry, is open from the start, and phaseStart marks its beginning.
    trace->activePhase = 1;
    trace->phaseStart = now;
}

// Closes the open phase into its span and starts the given one. Passing 0 closes the open phase
// without opening another.
extern "C" void zi3_audio_trace_phase(ZI3AudioTrace* trace, uint32_t phase, uint64_t now) {
    if (trace == nullptr) {
        return;
    }
    closeActivePhase(*trace, now);
    trace->activePhase = phase;
    trace->phaseStart = now;
}

// Only the first failure is kept; later calls return at once. The open phase is closed at the
// fault, and no phase remains open after it.
extern "C" void zi3_audio_trace_fail(ZI3AudioTrace* trace, uint64_t now) {
    if (trace == nullptr || trace->failedPhase != 0 || trace->faultHost != 0) {
        return;
    }
    trace->failedPhase = trace->activePhase;
    trace->faultHost = now;
    closeActivePhase(*trace, now);
    trace->activePhase = 0;
    trace->phaseStart = now;
}

// An excluded trace changes neither the maxima nor traceCount, but a faulted one is still kept as
// lastFaultTrace.
extern "C" void zi3_audio_trace_record(ZI3AudioMemory* memory, const ZI3AudioTrace* trace, int excluded) {
    if (memory == nullptr || trace == nullptr) {
        return;
    }
    // traceSequence is odd for the whole update, so a reader that sees it odd or changed discards
    // what it copied.
    increment(memory->traceSequence);
    if (excluded == 0) {
        const std::array<std::uint64_t, 10> spans = spanArray(trace->spans);
        // The first counted trace fills both records even when its spans are 0 and so cannot
        // exceed the zeroed maxima.
        const bool firstTrace = load(memory->traceCount) == 0;
        constexpr std::size_t gap = 0;
        constexpr std::size_t total = 9;
        // Both against the maxima before this trace; a tie keeps the earlier trace.
        if (firstTrace || spans[gap] > load(memory->spanMaxima[gap])) {
            copyTrace(memory->largestGapTrace, *trace);
        }
        if (firstTrace || spans[total] > load(memory->spanMaxima[total])) {
            copyTrace(memory->largestTotalTrace, *trace);
        }
        // The maxima are updated after both comparisons, so those comparisons always use the
        // values from before this trace.
        for (std::size_t index = 0; index < spans.size(); ++index) {
            if (spans[index] > load(memory->spanMaxima[index])) {
                release(memory->spanMaxima[index], spans[index]);
            }
        }
        increment(memory->traceCount);
    }
    // Every faulted trace overwrites the last one kept, whether or not it was excluded.
    if (trace->faultHost != 0) {
        copyTrace(memory->lastFaultTrace, *trace);
        increment(memory->faultTraceCount);
    }
    increment(memory->traceSequence);
}
