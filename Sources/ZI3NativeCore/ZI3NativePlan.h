#pragma once

// The job plan of the native probe. Sequence s is captured in USB frame firstUSB + s by one of 32
// slots and, when s < outputBatches, answered with a playback batch in frame firstUSB + s + 4; the
// last 16 sequences are verification captures without an answer. Inputs must complete strictly in
// sequence order, and an answer must be reserved before any later input completes.
//
// Status results: 0 success, 1 bad argument, 4 too late, 8 not allowed in the current state. They
// double as the probe's fault codes.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#endif

#define ZI3_NATIVE_SLOT_COUNT 32u

enum {
    ZI3_NATIVE_STATUS_OK = 0,
    ZI3_NATIVE_STATUS_BAD_ARGUMENT = 1,
    ZI3_NATIVE_STATUS_TOO_LATE = 4,
    ZI3_NATIVE_STATUS_NOT_ALLOWED = 8,
};

typedef struct ZI3NativePlanSlot {
    uint64_t sequence;
    uint32_t inputPending;
    uint32_t outputPending;
    uint32_t outputSubmitted;
} ZI3NativePlanSlot;

typedef struct ZI3NativePlan {
    uint64_t firstUSB;      // USB frame of sequence 0; 0 while the plan is not initialised
    uint64_t nextInput;     // next sequence to reserve
    uint64_t expectedInput; // next sequence whose input must complete
    uint64_t completedOutput;
    uint64_t outputBatches;  // sequences that get an answer: seconds x 1,000
    uint64_t captureBatches; // sequences that get an input: seconds x 1,000 + 16
    ZI3NativePlanSlot slots[ZI3_NATIVE_SLOT_COUNT];
} ZI3NativePlan;

// False unless firstUSB is 1...2^64 - 11,001 and seconds 1...10; zero-fills the plan first.
bool zi3_native_plan_init(ZI3NativePlan* plan, uint64_t firstUSB, uint32_t seconds);
// Gives the slot the next sequence and returns its capture frame.
int zi3_native_reserve_input(ZI3NativePlan* plan, uint32_t slot, uint64_t* frame);
// Completes the slot's input when it is the next one expected and returns its sequence.
int zi3_native_complete_input(ZI3NativePlan* plan, uint32_t slot, uint64_t* sequence);
// Writes the answer frame of the slot's sequence; 4 (too late) when that frame is not beyond
// `upperUSB`, the highest USB frame that can be current now.
int zi3_native_reserve_output(ZI3NativePlan* plan, uint32_t slot, uint64_t sequence, uint64_t upperUSB,
                              uint64_t* frame);
int zi3_native_complete_output(ZI3NativePlan* plan, uint32_t slot);
// Every input and answer completed and nothing pending.
bool zi3_native_plan_done(const ZI3NativePlan* plan);

// The highest USB frame that can be current at host time `now`, from a reading of frame `usb` at
// host time `host`: usb + ceil(elapsed ms x 1.001) + 1, allowing 0.1 % clock drift and the reading's
// own position within its frame. False for a reading older than 8 ms, a host time after `now`, a
// bad rate, or a bound beyond 2^64 - 1.
bool zi3_native_usb_upper(uint64_t usb, uint64_t host, uint64_t now, double ticksPerMS, uint64_t* upper);

#ifdef __cplusplus
}
#endif
