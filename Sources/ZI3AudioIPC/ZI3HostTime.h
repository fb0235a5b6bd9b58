#pragma once

// Host time of the audio native layer: CLOCK_MONOTONIC in nanoseconds, so one millisecond is
// 1,000,000 ticks. Every host time the audio functions read for themselves (the clock publication
// time of the memory block, the first-miss time of a playback read) comes from zi3_audio_host_time,
// so a test or a simulated device can drive those readings from its own clock.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

#define ZI3_HOST_TICKS_PER_MILLISECOND 1000000.0

// A replacement clock: `now(context)` gives the current host time in ticks.
typedef struct ZI3HostTimeSource {
    uint64_t (*now)(void* context);
    void* context;
} ZI3HostTimeSource;

// The current host time from the installed source, CLOCK_MONOTONIC when none is installed.
uint64_t zi3_audio_host_time(void);

// Installs `source` (null restores CLOCK_MONOTONIC) and returns the source it replaces (null for
// CLOCK_MONOTONIC). The caller keeps the source alive, and unchanged, while it is installed; it may
// be called from any thread while other threads read the time.
const ZI3HostTimeSource* zi3_audio_set_host_time_source(const ZI3HostTimeSource* source);

#ifdef __cplusplus
}
#endif
