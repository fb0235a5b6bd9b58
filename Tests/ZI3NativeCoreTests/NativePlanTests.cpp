/*
 * Checks the C-style plan that paces a run of captured input batches and their answering outputs
 * over 32 reusable slots. Init fixes the first USB frame and a length of one to ten seconds.
 * reserve_input gives a slot the next capture sequence and frame, complete_input must follow in
 * sequence order, and reserve_output/complete_output answer a capture four frames later. Calls
 * return 0 on success, 1 for an out-of-range argument or an uninitialised plan, 8 for a call out
 * of turn, and 4 when the output frame may already have passed. The last test checks
 * zi3_native_usb_upper, which turns a clock reading into an upper bound on the current USB frame.
 */
#include "ZI3NativePlan.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The first USB frame used by most plans; it must be non-zero because init refuses frame 0.
constexpr std::uint64_t firstUSB = 1'000;
constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();

// Builds a plan starting at firstUSB; a refused init records a test failure but still returns the
// zeroed plan.
ZI3NativePlan planFor(std::uint32_t seconds) {
    ZI3NativePlan plan{};
    EXPECT_TRUE(zi3_native_plan_init(&plan, firstUSB, seconds));
    return plan;
}

TEST(NativePlan, InitialisesOneToTenSecondsWithSixteenVerificationCaptures) {
    struct Case {
        const char* shows;
        std::uint64_t firstUSB;
        std::uint32_t seconds;
        bool accepted;
    };
    // firstUSB has one fixed ceiling, maximum - 11,000, whatever the length: a 10-second plan at
    // the ceiling passes, while one frame higher fails even for 1 second.
    const Case cases[] = {
        {"first frame 0", 0, 2, false},
        {"0 seconds", firstUSB, 0, false},
        {"11 seconds", firstUSB, 11, false},
        {"1 second", firstUSB, 1, true},
        {"10 seconds", firstUSB, 10, true},
        {"highest first frame", maximum - 11'000, 10, true},
        {"first frame too high", maximum - 10'999, 1, false},
    };
    for (const Case& row : cases) {
        ZI3NativePlan plan{};
        EXPECT_EQ(zi3_native_plan_init(&plan, row.firstUSB, row.seconds), row.accepted) << row.shows;
    }
    EXPECT_FALSE(zi3_native_plan_init(nullptr, firstUSB, 2));

    // Stale state is planted before init to show that init resets the sequence counter and every
    // slot flag, not only the fields it sets.
    ZI3NativePlan plan{};
    plan.nextInput = 5;
    plan.slots[3].inputPending = 1;
    ASSERT_TRUE(zi3_native_plan_init(&plan, firstUSB, 2));
    EXPECT_EQ(plan.firstUSB, firstUSB);
    // Two seconds give 2,000 output batches, one per millisecond, and the captures add 16
    // verification batches, making 2,016.
    EXPECT_EQ(plan.outputBatches, 2'000u);
    EXPECT_EQ(plan.captureBatches, 2'016u);
    EXPECT_EQ(plan.nextInput, 0u);
    EXPECT_EQ(plan.slots[3].inputPending, 0u);
}

TEST(NativePlan, RefusesBadArgumentsAndAnUninitialisedPlan) {
    ZI3NativePlan plan = planFor(1);
    ZI3NativePlan uninitialised{};
    std::uint64_t value = 0;
    // Slot 32 is out of range, so valid slots run from 0 to 31; a null out-pointer, a null plan or
    // a zero-initialised plan also give 1.
    EXPECT_EQ(zi3_native_reserve_input(&plan, 32, &value), 1);
    EXPECT_EQ(zi3_native_reserve_input(&plan, 0, nullptr), 1);
    EXPECT_EQ(zi3_native_reserve_input(nullptr, 0, &value), 1);
    EXPECT_EQ(zi3_native_reserve_input(&uninitialised, 0, &value), 1);
    EXPECT_EQ(zi3_native_complete_input(&plan, 32, &value), 1);
    EXPECT_EQ(zi3_native_complete_input(&plan, 0, nullptr), 1);
    EXPECT_EQ(zi3_native_complete_input(&uninitialised, 0, &value), 1);
    EXPECT_EQ(zi3_native_reserve_output(&plan, 32, 0, 0, &value), 1);
    EXPECT_EQ(zi3_native_reserve_output(&plan, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(zi3_native_reserve_output(&uninitialised, 0, 0, 0, &value), 1);
    EXPECT_EQ(zi3_native_complete_output(&plan, 32), 1);
    EXPECT_EQ(zi3_native_complete_output(nullptr, 0), 1);
    // plan_done answers false, not an error code, for a null or uninitialised plan.
    EXPECT_FALSE(zi3_native_plan_done(nullptr));
    EXPECT_FALSE(zi3_native_plan_done(&uninitialised));
}

TEST(NativePlan, InputsCompleteOnlyInSequenceOrder) {
    ZI3NativePlan plan = planFor(1);
    std::uint64_t frame = 0;
    // Each reservation takes the next sequence, and its capture frame is firstUSB plus that
    // sequence: slot 0 gets sequence 0 at frame 1,000, and slot 1 gets sequence 1 at 1,001.
    ASSERT_EQ(zi3_native_reserve_input(&plan, 0, &frame), 0);
    EXPECT_EQ(frame, firstUSB);
    ASSERT_EQ(zi3_native_reserve_input(&plan, 1, &frame), 0);
    EXPECT_EQ(frame, firstUSB + 1);
    EXPECT_EQ(zi3_native_reserve_input(&plan, 0, &frame), 8); // input still pending

    std::uint64_t sequence = 99;
    // Sequence 1 cannot complete before sequence 0, and the refusal leaves the out-value untouched
    // (still 99).
    EXPECT_EQ(zi3_native_complete_input(&plan, 1, &sequence), 8);
    EXPECT_EQ(sequence, 99u);
    EXPECT_EQ(zi3_native_complete_input(&plan, 0, &sequence), 0);
    EXPECT_EQ(sequence, 0u);
    EXPECT_EQ(zi3_native_complete_input(&plan, 0, &sequence), 8); // nothing pending any more
    EXPECT_EQ(zi3_native_complete_input(&plan, 1, &sequence), 0);
    EXPECT_EQ(sequence, 1u);
    // expectedInput counts completed inputs, which is also the sequence that must complete next.
    EXPECT_EQ(plan.expectedInput, 2u);
}

TEST(NativePlan, ReservesAnOutputFourFramesAfterItsCaptureUnlessThatFrameMayHavePassed) {
    ZI3NativePlan plan = planFor(1);
    std::uint64_t frame = 0;
    std::uint64_t sequence = 0;
    // Slot 5 takes sequence 0, so its capture frame is firstUSB and its output frame is firstUSB +
    // 4.
    ASSERT_EQ(zi3_native_reserve_input(&plan, 5, &frame), 0);
    ASSERT_EQ(zi3_native_complete_input(&plan, 5, &sequence), 0);

    frame = 0;
    // With an upper bound of firstUSB + 4, the output frame may already have passed: the call
    // returns 4 and reports the frame, but marks nothing pending, so the later call with a lower
    // bound can still succeed.
    EXPECT_EQ(zi3_native_reserve_output(&plan, 5, 0, firstUSB + 4, &frame), 4);
    EXPECT_EQ(frame, firstUSB + 4);
    EXPECT_EQ(plan.slots[5].outputPending, 0u);
    // A bound one frame short of the output frame succeeds and marks the slot both pending and
    // submitted.
    EXPECT_EQ(zi3_native_reserve_output(&plan, 5, 0, firstUSB + 3, &frame), 0);
    EXPECT_EQ(frame, firstUSB + 4);
    EXPECT_EQ(plan.slots[5].outputPending, 1u);
    EXPECT_EQ(plan.slots[5].outputSubmitted, 1u);
    // A second output for the same capture is refused, and so is new input on the slot while its
    // output is pending.
    EXPECT_EQ(zi3_native_reserve_output(&plan, 5, 0, firstUSB + 3, &frame), 8);
    EXPECT_EQ(zi3_native_reserve_input(&plan, 5, &frame), 8); // output still pending

    // Completing an output works once; a second completion is out of turn.
    EXPECT_EQ(zi3_native_complete_output(&plan, 5), 0);
    EXPECT_EQ(zi3_native_complete_output(&plan, 5), 8);
    EXPECT_EQ(plan.completedOutput, 1u);
    // Completed but still submitted: the slot needs a new input before another output.
    EXPECT_EQ(zi3_native_reserve_output(&plan, 5, 0, 0, &frame), 8);
}

TEST(NativePlan, RefusesAnOutputOutOfItsTurn) {
    struct Case {
        const char* shows;
        std::uint64_t sequence;
        bool completeInput;
        bool completeNextInput;
    };
    const Case cases[] = {
        {"input still pending", 0, false, false},
        {"another sequence", 1, true, false},
        {"a later input already completed", 0, true, true},
    };
    for (const Case& row : cases) {
        // Slots 0 and 1 hold sequences 0 and 1. The output for slot 0 is refused while its input
        // is pending, when it is asked for sequence 1, and once sequence 1 has completed too, so
        // an output must be reserved before the next input completes.
        ZI3NativePlan plan = planFor(1);
        std::uint64_t value = 0;
        ASSERT_EQ(zi3_native_reserve_input(&plan, 0, &value), 0);
        ASSERT_EQ(zi3_native_reserve_input(&plan, 1, &value), 0);
        if (row.completeInput) {
            ASSERT_EQ(zi3_native_complete_input(&plan, 0, &value), 0);
        }
        if (row.completeNextInput) {
            ASSERT_EQ(zi3_native_complete_input(&plan, 1, &value), 0);
        }
        EXPECT_EQ(zi3_native_reserve_output(&plan, 0, row.sequence, 0, &value), 8) << row.shows;
    }

    // Verification sequences get no output.
    ZI3NativePlan plan = planFor(1);
    // Both counters are set to jump straight to sequence 1,000, the first verification sequence of
    // a 1-second plan.
    plan.nextInput = 1'000;
    plan.expectedInput = 1'000;
    std::uint64_t value = 0;
    ASSERT_EQ(zi3_native_reserve_input(&plan, 0, &value), 0);
    ASSERT_EQ(zi3_native_complete_input(&plan, 0, &value), 0);
    ASSERT_EQ(value, 1'000u);
    // Verification sequences are captures only, so reserve_output refuses them.
    EXPECT_EQ(zi3_native_reserve_output(&plan, 0, 1'000, 0, &value), 8);
}

TEST(NativePlan, IsDoneAfterEveryCaptureAndOutputOfAPipelinedRun) {
    ZI3NativePlan plan = planFor(1);
    constexpr std::uint32_t slots = ZI3_NATIVE_SLOT_COUNT;
    std::uint64_t frame = 0;
    // Keep all 32 slots queued; complete, answer and requeue them in sequence order.
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        ASSERT_EQ(zi3_native_reserve_input(&plan, slot, &frame), 0);
    }
    // Sequence expected sits in slot expected % 32, because the slots were first reserved in order
    // and each one is requeued right after it completes.
    for (std::uint64_t expected = 0; expected < plan.captureBatches; ++expected) {
        const auto slot = static_cast<std::uint32_t>(expected % slots);
        std::uint64_t sequence = 0;
        ASSERT_EQ(zi3_native_complete_input(&plan, slot, &sequence), 0);
        ASSERT_EQ(sequence, expected);
        // Only the first outputBatches sequences get an output. The bound passed equals the
        // capture frame, four frames below the output frame, so it never returns 4.
        if (sequence < plan.outputBatches) {
            ASSERT_EQ(zi3_native_reserve_output(&plan, slot, sequence, firstUSB + sequence, &frame), 0);
            ASSERT_EQ(frame, firstUSB + sequence + 4);
            // done stays false while an output is still pending.
            EXPECT_FALSE(zi3_native_plan_done(&plan));
            ASSERT_EQ(zi3_native_complete_output(&plan, slot), 0);
        }
        // Once nextInput reaches captureBatches, reserving returns 8, so the final slots are not
        // requeued.
        const bool sequencesLeft = plan.nextInput < plan.captureBatches;
        ASSERT_EQ(zi3_native_reserve_input(&plan, slot, &frame), sequencesLeft ? 0 : 8) << expected;
    }
    // For 1 second, all 1,000 outputs and all 1,016 captures have completed, so the plan is done.
    EXPECT_EQ(plan.completedOutput, 1'000u);
    EXPECT_EQ(plan.expectedInput, 1'016u);
    EXPECT_TRUE(zi3_native_plan_done(&plan));
}

TEST(NativeUSBUpperBound, AllowsDriftAndTheReadingsOwnFrameUpToEightMillisecondsOld) {
    // Host ticks per millisecond; at 1,000,000 the host times below are nanoseconds, so 2,000,000
    // ticks is 2 ms.
    constexpr double ticksPerMS = 1'000'000.0;
    struct Case {
        const char* shows;
        std::uint64_t usb, host, now;
        double ticksPerMS;
        bool valid;
        std::uint64_t bound;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The accepted bounds are the reading's frame plus one for its own frame plus the elapsed
    // milliseconds, with one frame more once time has passed: 2 ms gives 1,004 and 8 ms gives
    // 1,010, while a fresh reading gives 1,001. Readings older than 8 ms, a zero frame or host
    // time, a host time after now, a rate that is not a positive finite number, and a bound past
    // 2^64 - 1 are refused. Times near 2^64 still work because only their difference counts.
    const Case cases[] = {
        {"2 ms old", 1'000, 5'000'000, 7'000'000, ticksPerMS, true, 1'004},
        {"just read", 1'000, 5'000'000, 5'000'000, ticksPerMS, true, 1'001},
        {"8.0 ms old", 1'000, 5'000'000, 13'000'000, ticksPerMS, true, 1'010},
        {"8.01 ms old", 1'000, 5'000'000, 13'010'000, ticksPerMS, false, 0},
        {"frame 0", 0, 5'000'000, 7'000'000, ticksPerMS, false, 0},
        {"host time 0", 1'000, 0, 7'000'000, ticksPerMS, false, 0},
        {"reading from the future", 1'000, 7'000'001, 7'000'000, ticksPerMS, false, 0},
        {"rate 0", 1'000, 5'000'000, 7'000'000, 0.0, false, 0},
        {"negative rate", 1'000, 5'000'000, 7'000'000, -1.0, false, 0},
        {"rate not a number", 1'000, 5'000'000, 7'000'000, nan, false, 0},
        {"infinite rate", 1'000, 5'000'000, 7'000'000, infinity, false, 0},
        {"bound at 2^64 - 1", maximum - 1, 5'000'000, 5'000'000, ticksPerMS, true, maximum},
        {"bound beyond 2^64 - 1", maximum, 5'000'000, 5'000'000, ticksPerMS, false, 0},
        {"times near 2^64", 1'000, maximum - 2'000'000, maximum, ticksPerMS, true, 1'004},
    };
    for (const Case& row : cases) {
        // Every refused case expects bound to hold 0 afterwards.
        std::uint64_t bound = 0;
        EXPECT_EQ(zi3_native_usb_upper(row.usb, row.host, row.now, row.ticksPerMS, &bound), row.valid)
            << row.shows;
        EXPECT_EQ(bound, row.bound) << row.shows;
    }
    // A null out-pointer is refused.
    EXPECT_FALSE(zi3_native_usb_upper(1'000, 5'000'000, 7'000'000, ticksPerMS, nullptr));
}

} // namespace
