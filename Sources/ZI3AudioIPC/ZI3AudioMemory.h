#pragma once

// The audio memory block: one fixed-layout block of 525,808 bytes through which the continuous USB
// audio stream exchanges audio and timing with an audio-server plug-in outside the system. The
// service writes capture samples, the frame clock and the timing statistics and reads playback
// samples; the plug-in (the consumer) reads capture samples and the clock and writes playback
// samples and a few fields of its own. Nothing is locked: every field has one writer, ring entries
// carry stamps and multi-word records are guarded by sequence counters that are odd while written.
//
// The block is opaque: its byte layout is the contract with the consumer and is fixed in
// ZI3AudioMemory.cpp; everything else uses only these functions. Host times are those of
// ZI3HostTime.h; frames are 48 kHz sample frames. None of the functions allocates except
// zi3_audio_create.

#include "ZI3AudioClock.h"

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

typedef struct ZI3AudioMemory ZI3AudioMemory;

#define ZI3_AUDIO_MEMORY_SIZE 525808u
#define ZI3_AUDIO_MEMORY_MAGIC 0x524B334155443037ull
#define ZI3_AUDIO_RING_FRAMES 16384u

// Host-tick durations of one batch of the stream.
typedef struct ZI3AudioSpans {
    uint64_t gap;          // from the previous batch's entry to this one's
    uint64_t idle;         // from the previous batch's exit to this one's entry
    uint64_t previousWork; // from the previous batch's entry to its exit
    uint64_t entry;        // phase 1
    uint64_t codec;        // phase 2
    uint64_t query;        // phase 3
    uint64_t output;       // phase 4
    uint64_t input;        // phase 5
    uint64_t clock;        // phase 6
    uint64_t total;        // from the batch's begin to its last closed phase
} ZI3AudioSpans;

// Phases of a trace: 0 none, 1 entry, 2 codec, 3 query, 4 output, 5 input, 6 clock; the stream
// itself stores failed phase 7 for an output-completion failure.
typedef struct ZI3AudioTrace {
    ZI3AudioSpans spans;
    uint64_t batch;      // the caller's batch number
    uint64_t seed;       // block generation when the trace began
    uint64_t host;       // begin time
    uint64_t faultHost;  // time of the first failure, 0 if none
    uint64_t captureUSB; // USB frame numbers filled in by the caller
    uint64_t outputUSB;
    uint64_t queriedUSB;
    uint64_t phaseStart;
    int64_t leadMS; // filled in by the caller
    uint32_t activePhase;
    uint32_t failedPhase; // phase active at the first failure, 0 if none
    uint32_t hasLead;     // set by the caller when leadMS is meaningful
} ZI3AudioTrace;

// The caller's playback position. left and right hold the cached frame's samples as 24-bit
// integers.
typedef struct ZI3AudioOutputCursor {
    uint64_t position; // playback sample bytes already emitted, 6 per stereo frame
    uint64_t cachedFrame;
    int32_t left;
    int32_t right;
    uint32_t valid;
} ZI3AudioOutputCursor;

// A consistent copy of the published clock and of the block's statistics.
typedef struct ZI3AudioSnapshot {
    uint64_t frames;
    uint64_t host;
    uint64_t generation;
    uint64_t clockPublishHost;
    uint64_t zeroFrames;
    uint64_t zeroHost;
    double ticksPerFrame;
    uint64_t captureMissedFrames;
    uint64_t playbackMissedFrames;
    uint64_t consumerCount0;
    uint64_t captureWritePosition;
    uint64_t captureMissReads;
    uint64_t captureNotYetWritten;
    uint64_t captureOverwritten;
    uint64_t captureSkipped;
    uint64_t consumerCount1to7[7];
    uint64_t deferredClockCount;
    uint64_t timingCount;
    uint64_t maximumLateness;
    uint64_t shortLeadCount;
    int64_t minimumLead;
    float inputPeak;
    uint32_t consumerValue0;
    uint32_t consumerValue1;
    uint32_t clockValid;
    uint32_t consumerActive;
    uint32_t profileID;
} ZI3AudioSnapshot;

// A zeroed block for timing profile 1...6 (generation 1, minimumLead INT64_MAX, clock not valid),
// or null for another id or when the memory cannot be mapped.
ZI3AudioMemory* zi3_audio_create(int32_t profileID);
// Null is ignored.
void zi3_audio_free(ZI3AudioMemory* memory);

// Starts a new generation: empties both rings and publishes an all-zero clock; statistics, traces
// and the consumer's fields stay.
void zi3_audio_reset(ZI3AudioMemory* memory);
// Marks the clock as not valid.
void zi3_audio_invalidate(ZI3AudioMemory* memory);
// Publishes an initialised clock; nothing for null or an uninitialised clock.
void zi3_audio_clock(ZI3AudioMemory* memory, const ZI3AudioClock* clock);
// Counts a clock observation accepted without a step.
void zi3_audio_clock_deferred(ZI3AudioMemory* memory);

// Copies the clock and the statistics; false when no consistent copy was had in three attempts
// (the record is then partly filled) or the block was reset meanwhile.
bool zi3_audio_snapshot(ZI3AudioMemory* memory, ZI3AudioSnapshot* snapshot);

// Checks one capture transaction of a single stereo stream (alignment-2 layout, 8-byte frames, at
// most 512 bytes) and writes its frames into the capture ring at *writeIndex onward, advancing it.
// False for a bad length or a bad check byte; the frames before a bad one stay written.
bool zi3_audio_capture(ZI3AudioMemory* memory, uint64_t* writeIndex, const uint8_t* payload, uint32_t count);
// Publishes the number of capture frames written.
void zi3_audio_publish_capture(ZI3AudioMemory* memory, uint64_t position);

// Fills `count` bytes of one outgoing transaction of a single stereo stream from the playback ring,
// continuing at the cursor; invalid frames are sent as silence and counted.
void zi3_audio_playback(ZI3AudioMemory* memory, ZI3AudioOutputCursor* cursor, uint8_t* output,
                        uint32_t count);

// Reads frames first, first + 1, ... of the capture ring (side 0) or the playback ring (side
// nonzero) into `out`, one word per frame (sample A in the low half, sample B in the high half, 0
// for an invalid frame), and returns the number of invalid frames. A count above 16,384 returns
// the count and writes nothing.
uint32_t zi3_audio_read(ZI3AudioMemory* memory, int side, uint64_t first, uint64_t* out, uint32_t count);

void zi3_audio_record_timing(ZI3AudioMemory* memory, int64_t lead, uint64_t lateness);

void zi3_audio_trace_begin(ZI3AudioMemory* memory, ZI3AudioTrace* trace, uint64_t batch, uint64_t now,
                           uint64_t previousEntry, uint64_t previousExit);
void zi3_audio_trace_phase(ZI3AudioTrace* trace, uint32_t phase, uint64_t now);
// Only the first failure of a trace counts.
void zi3_audio_trace_fail(ZI3AudioTrace* trace, uint64_t now);
// Adds the trace to the block's maxima and records; an excluded trace counts only as a fault.
void zi3_audio_trace_record(ZI3AudioMemory* memory, const ZI3AudioTrace* trace, int excluded);

#ifdef __cplusplus
}
#endif
