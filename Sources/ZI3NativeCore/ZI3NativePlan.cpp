/*
 * Holds the counters and 32 slots of one probe run and advances them through a fixed order of
 * calls: init, then per sequence reserve_input, complete_input, reserve_output and
 * complete_output, with plan_done checking the totals at the end. Each slot carries one sequence
 * at a time, while the plan-wide counters make sequences leave in reservation order and complete
 * in strict sequence order. zi3_native_usb_upper derives the frame bound that reserve_output
 * compares an answer frame against. State errors return NOT_ALLOWED, while bad arguments or an
 * uninitialised plan return BAD_ARGUMENT.
 */
#include "ZI3NativePlan.h"

#include <cmath>
#include <limits>

namespace {

// Ten seconds at 1,000 batches give at most 10,016 captures, up to firstUSB + 10,015, and 10,000
// answers, up to firstUSB + 9,999 + 4. Both stay inside the 11,000 frames that lastFirstUSB leaves
// free.
constexpr std::uint32_t maximumSeconds = 10;
constexpr std::uint64_t batchesPerSecond = 1'000;
constexpr std::uint64_t verificationBatches = 16;
constexpr std::uint64_t outputDelayFrames = 4;
// Room for the last capture and answer frame of the longest run after firstUSB.
constexpr std::uint64_t lastFirstUSB = std::numeric_limits<std::uint64_t>::max() - 11'000;
// A cached reading older than 8 ms is refused outright, and its elapsed time is stretched by 0.1 %
// to cover clock drift.
constexpr double oldestReadingMS = 8.0;
constexpr double driftAllowance = 1.001;

// Init refuses firstUSB 0 and zero-fills the plan, so a firstUSB of 0 marks a plan that was never
// initialised.
bool initialised(const ZI3NativePlan* plan) noexcept {
    return plan != nullptr && plan->firstUSB != 0;
}

} // namespace

extern "C" bool zi3_native_plan_init(ZI3NativePlan* plan, uint64_t firstUSB, uint32_t seconds) {
    // A failed init leaves the plan untouched, so a plan that was never initialised stays
    // recognisable by its zero firstUSB.
    if (plan == nullptr || firstUSB == 0 || firstUSB > lastFirstUSB || seconds < 1 ||
        seconds > maximumSeconds) {
        return false;
    }
    *plan = ZI3NativePlan{};
    plan->firstUSB = firstUSB;
    // batchesPerSecond is 64-bit, so the product does not wrap in 32 bits. For example, 3 seconds
    // gives 3,000 answered sequences and 3,016 captures.
    plan->outputBatches = seconds * batchesPerSecond;
    plan->captureBatches = seconds * batchesPerSecond + verificationBatches;
    return true;
}

// Sequences go out in call order whichever slot asks. A slot takes a new one only when neither its
// input nor its output is pending, so one slot never holds two live sequences.
extern "C" int zi3_native_reserve_input(ZI3NativePlan* plan, uint32_t slot, uint64_t* frame) {
    if (slot >= ZI3_NATIVE_SLOT_COUNT || frame == nullptr || !initialised(plan)) {
        return ZI3_NATIVE_STATUS_BAD_ARGUMENT;
    }
    ZI3NativePlanSlot& entry = plan->slots[slot];
    // Once nextInput reaches captureBatches, every later reservation is refused, which is how the
    // run stops handing out work.
    if (plan->nextInput >= plan->captureBatches || entry.inputPending != 0 || entry.outputPending != 0) {
        return ZI3_NATIVE_STATUS_NOT_ALLOWED;
    }
    entry.sequence = plan->nextInput;
    plan->nextInput += 1;
    entry.inputPending = 1;
    // Clearing the flag lets the new sequence be answered once, even though the slot's previous
    // sequence was answered.
    entry.outputSubmitted = 0;
    *frame = plan->firstUSB + entry.sequence;
    return ZI3_NATIVE_STATUS_OK;
}

// Several slots may have inputs pending at once, but only the slot holding expectedInput may
// complete. This enforces strict sequence order whatever order the slots finish in.
extern "C" int zi3_native_complete_input(ZI3NativePlan* plan, uint32_t slot, uint64_t* sequence) {
    if (slot >= ZI3_NATIVE_SLOT_COUNT || sequence == nullptr || !initialised(plan)) {
        return ZI3_NATIVE_STATUS_BAD_ARGUMENT;
    }
    ZI3NativePlanSlot& entry = plan->slots[slot];
    if (entry.inputPending == 0 || entry.sequence != plan->expectedInput) {
        return ZI3_NATIVE_STATUS_NOT_ALLOWED;
    }
    *sequence = entry.sequence;
    entry.inputPending = 0;
    plan->expectedInput += 1;
    return ZI3_NATIVE_STATUS_OK;
}

// The answer must belong to the slot's completed input, must not be reserved twice, must be one of
// the outputBatches answered sequences, and must be for the most recently completed input. For
// example, with firstUSB 1,000 and sequence 7 the frame is 1,011; an upperUSB of 1,011 or more
// makes it too late.
extern "C" int zi3_native_reserve_output(ZI3NativePlan* plan, uint32_t slot, uint64_t sequence,
                                         uint64_t upperUSB, uint64_t* frame) {
    if (slot >= ZI3_NATIVE_SLOT_COUNT || frame == nullptr || !initialised(plan)) {
        return ZI3_NATIVE_STATUS_BAD_ARGUMENT;
    }
    ZI3NativePlanSlot& entry = plan->slots[slot];
    if (entry.inputPending != 0 || entry.outputPending != 0 || entry.outputSubmitted != 0 ||
        entry.sequence != sequence || sequence >= plan->outputBatches ||
        sequence + 1 != plan->expectedInput) {
        return ZI3_NATIVE_STATUS_NOT_ALLOWED;
    }
    *frame = plan->firstUSB + sequence + outputDelayFrames;
    // The frame is written even when too late, so the caller can report it, but the slot stays
    // unreserved.
    if (*frame <= upperUSB) {
        return ZI3_NATIVE_STATUS_TOO_LATE;
    }
    entry.outputPending = 1;
    entry.outputSubmitted = 1;
    return ZI3_NATIVE_STATUS_OK;
}

// Only the slot's own pending flag is checked; the answers need not complete in sequence order.
extern "C" int zi3_native_complete_output(ZI3NativePlan* plan, uint32_t slot) {
    if (slot >= ZI3_NATIVE_SLOT_COUNT || !initialised(plan)) {
        return ZI3_NATIVE_STATUS_BAD_ARGUMENT;
    }
    ZI3NativePlanSlot& entry = plan->slots[slot];
    if (entry.outputPending == 0) {
        return ZI3_NATIVE_STATUS_NOT_ALLOWED;
    }
    entry.outputPending = 0;
    plan->completedOutput += 1;
    return ZI3_NATIVE_STATUS_OK;
}

// Every capture must have completed and every answer finished, and no slot may still have work in
// flight.
extern "C" bool zi3_native_plan_done(const ZI3NativePlan* plan) {
    if (plan == nullptr || plan->firstUSB == 0 || plan->expectedInput != plan->captureBatches ||
        plan->completedOutput != plan->outputBatches) {
        return false;
    }
    for (const ZI3NativePlanSlot& entry : plan->slots) {
        if (entry.inputPending != 0 || entry.outputPending != 0) {
            return false;
        }
    }
    return true;
}

// For example, with a reading taken 2.5 ms before now, 2.5 × 1.001 = 2.5025 rounds up to 3, plus 1
// gives usb + 4. A reading taken at exactly now still yields usb + 1.
extern "C" bool zi3_native_usb_upper(uint64_t usb, uint64_t host, uint64_t now, double ticksPerMS,
                                     uint64_t* upper) {
    if (usb == 0 || upper == nullptr || host == 0 || host > now || !std::isfinite(ticksPerMS) ||
        ticksPerMS <= 0.0) {
        return false;
    }
    // This subtraction cannot wrap, because host > now was refused above.
    const double elapsedMS = static_cast<double>(now - host) / ticksPerMS;
    if (elapsedMS > oldestReadingMS) {
        return false;
    }
    // At most ceil(8.008) + 1 = 10 frames.
    const auto ahead = static_cast<std::uint64_t>(std::ceil(elapsedMS * driftAllowance)) + 1;
    // This refuses a bound that would pass 2^64 − 1 rather than let it wrap to a small frame.
    if (usb > std::numeric_limits<std::uint64_t>::max() - ahead) {
        return false;
    }
    *upper = usb + ahead;
    return true;
}
