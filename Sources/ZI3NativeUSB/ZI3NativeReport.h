#pragma once

// The outcome of one run of the native full-duplex probe: counters, worst-case timings (host ticks
// of ZI3HostTime.h), the data of the last output decision and the first fault. Plain C records,
// fields in their fixed order.

#include "ZI3NativeClockCache.h"

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#endif

typedef struct ZI3NativeGuardObservation {
    ZI3NativeClockObservation clock; // the reading the decision used
    uint64_t sequence;
    uint64_t captureUSB;           // firstUSB + sequence
    uint64_t outputUSB;            // captureUSB + 4
    uint64_t captureEntry;         // host time of the batch's input completion
    uint64_t previousCaptureEntry; // that of the batch before
    uint64_t decisionHost;
    uint64_t upperUSB;
    uint64_t firstCompletionHost; // smallest and largest nonzero transaction time stamps
    uint64_t lastCompletionHost;
    uint32_t available; // 1 once written
    uint32_t upperValid;
    uint32_t clockReadFresh;
    uint32_t completionTimestampCount;
} ZI3NativeGuardObservation;

typedef struct ZI3NativeReport {
    uint64_t inputBatches;  // batches whose 8 payloads were all accepted
    uint64_t outputBatches; // batches completed with every transaction fully transferred
    uint64_t inputBytes;
    uint64_t outputBytes;
    uint64_t capturedFrames; // stereo frames written by the capture check
    uint64_t nonemptyInput;
    uint64_t verificationNonempty;
    uint64_t queryCount;
    uint64_t maxQueryTicks;
    uint64_t maxClockGapTicks;
    uint64_t maxCaptureTicks;
    uint64_t maxOutputTicks;
    uint64_t maxCaptureGapTicks;
    uint64_t maxEnqueueTicks;
    uint64_t maxRequeueTicks;
    uint64_t minimumEstimatedLeadMS; // all bits set when no output was scheduled
    uint64_t faultSequence;
    uint64_t faultUSB;
    uint64_t estimatedUSB;
    uint64_t submittedOutputBatches;
    uint64_t maxClockAgeTicks;
    uint64_t clockAgeObservations;
    uint64_t inputJobsQueued;
    uint64_t inputEnqueuesAccepted;
    uint64_t inputJobsSkipped;
    uint64_t earlyInputCallbacks;
    uint64_t maxInputSubmitWaitTicks;
    uint64_t maxInputAckWaitTicks;
    ZI3NativeGuardObservation guardObservation;
    ZI3NativeClockObservation postStopClock;
    uint32_t postStopAvailable;
    int32_t ioStatus;
    uint32_t fault; // 0 for success
    uint32_t drained;
    double ticksPerMS;
} ZI3NativeReport;

#ifdef __cplusplus
}
#endif
