#pragma once

// The native probe's latest (USB frame, host time) reading: two slots guarded by sequence counters
// (odd while written), one writer (the clock sampler) and any number of lock-free readers. Readings
// never go back: a frame number or host time smaller than the current one is refused.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

typedef struct ZI3NativeClockObservation {
    uint64_t usb;        // USB frame number
    uint64_t host;       // host time belonging to that frame, as the frame query returned it
    uint64_t queryStart; // host times just before and after the query
    uint64_t queryEnd;
} ZI3NativeClockObservation;

typedef struct ZI3NativeClockCache ZI3NativeClockCache;

// A zero-filled cache, or null when it cannot be allocated.
ZI3NativeClockCache* zi3_native_clock_create(void);
// Null is ignored.
void zi3_native_clock_free(ZI3NativeClockCache* cache);

// False for a null argument, usb 0 or above 2^64 - 101, host or queryStart 0, queryEnd before
// queryStart, or a usb or host smaller than the current reading's.
bool zi3_native_clock_publish_observation(ZI3NativeClockCache* cache,
                                          const ZI3NativeClockObservation* observation);
// False before the first publication or when no consistent copy was had in three attempts.
bool zi3_native_clock_read(ZI3NativeClockCache* cache, uint64_t* usb, uint64_t* host);
bool zi3_native_clock_read_observation(ZI3NativeClockCache* cache, ZI3NativeClockObservation* observation);

#ifdef __cplusplus
}
#endif
