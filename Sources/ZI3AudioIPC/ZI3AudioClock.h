#pragma once

// The frame clock: a smoothed mapping from counts of 48 kHz capture frames to host time, anchored at
// zero points that are multiples of the 16,384-frame ring of the audio memory block, so that a
// reader of the block can time-stamp ring positions. A zero-filled clock is uninitialised; the caller
// owns every clock and must not step one from two threads at once.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

typedef struct ZI3AudioClock {
    uint64_t firstFrames; // frame count of the first accepted observation (the anchor)
    uint64_t firstHost;   // host time of the anchor
    uint64_t frames;      // frame count of the last accepted observation
    uint64_t host;        // host time of the last accepted observation
    uint64_t zeroFrames;  // last zero point, a multiple of 16,384 frames
    uint64_t zeroHost;    // host time assigned to zeroFrames
    double ticksPerFrame; // current rate estimate
    uint32_t initialized; // 0 until the first accepted observation, then 1
} ZI3AudioClock;

// `nominal` is the nominal host ticks per frame (ticks per millisecond / 48); it must be finite and
// positive. Returns 1 when the observation was accepted (the clock may be unchanged), 0 when it was
// refused (the clock is then exactly as it was).
int zi3_audio_clock_step(ZI3AudioClock* clock, uint64_t frames, uint64_t host, double nominal);

// The stream's entry point: 1 stepped, 2 not stepped but within 2 ms of the clock's own prediction
// and at most 480 frames past its last observation, 0 rejected.
int zi3_audio_clock_observe(ZI3AudioClock* clock, uint64_t frames, uint64_t host, double nominal);

// Whether the caller should take a new observation: always for an uninitialised clock or frames
// before its last observation, else once 192 frames (4 ms) have passed.
bool zi3_audio_clock_due(const ZI3AudioClock* clock, uint64_t frames);

// The host time at which USB frame `frame` began, extrapolated from a reading of the current frame
// `current` taken at host time `host` at the end of that frame, `ticksPerUSBFrame` host ticks per
// 1 ms USB frame. 0 when it cannot be computed; a `current` of 2^64 - 1 marks a missing reading.
uint64_t zi3_audio_usb_boundary_host(uint64_t frame, uint64_t current, uint64_t host,
                                     double ticksPerUSBFrame);

#ifdef __cplusplus
}
#endif
