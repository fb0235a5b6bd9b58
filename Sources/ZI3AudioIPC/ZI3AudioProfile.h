#pragma once

// The six fixed timing profiles of the continuous stream, selected by the id stored in the audio
// memory block.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

typedef struct ZI3AudioProfile {
    uint32_t id;
    const char* name;
    uint32_t transactionsPerBatch; // 125 µs isochronous transactions in one queued batch
    uint32_t batchCount;           // batches the stream keeps queued
    uint32_t delayMS;              // playback delay
    uint32_t valueA;               // for the consumer of the block only
    uint32_t valueB;               // for the consumer of the block only
} ZI3AudioProfile;

// The constant record of profile 1...6, null for any other id.
const ZI3AudioProfile* zi3_audio_profile_by_id(uint32_t id);

// transactionsPerBatch / 8 (eight transactions per millisecond); 0 for null.
uint32_t zi3_audio_profile_batch_ms(const ZI3AudioProfile* profile);

// delayMS in 48 kHz frames; 0 for null.
uint32_t zi3_audio_profile_delay_frames(const ZI3AudioProfile* profile);

#ifdef __cplusplus
}
#endif
