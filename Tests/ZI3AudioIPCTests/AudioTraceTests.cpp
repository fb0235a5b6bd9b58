/*
 * Drives the per-batch trace through its whole life. zi3_audio_trace_begin opens phase 1 at a host
 * time, and zi3_audio_trace_phase closes the active phase into its span and opens the next.
 * zi3_audio_trace_fail closes the active phase for good, and zi3_audio_trace_record copies the
 * finished trace into the shared block. Recording keeps three stored traces (largest gap, largest
 * total, last fault), two counters and per-span maxima, and the tests read these back at their
 * byte offsets.
 */
#include "AudioMemoryTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace audiomemory;

// Returns a zero-initialized trace already begun for the batch at now.
ZI3AudioTrace begun(ZI3AudioMemory* memory, std::uint64_t batch, std::uint64_t now,
                    std::uint64_t previousEntry = 0, std::uint64_t previousExit = 0) {
    ZI3AudioTrace trace{};
    zi3_audio_trace_begin(memory, &trace, batch, now, previousEntry, previousExit);
    return trace;
}

TEST(AudioTrace, BeginsWithTheSpansSinceThePreviousBatchAndTheEntryPhase) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    zi3_audio_reset(memory);
    struct Case {
        const char* shows;
        std::uint64_t previousEntry, previousExit;
        std::uint64_t gap, idle, previousWork;
    };
    // With now = 1000, gap is now minus the previous entry, idle is now minus the previous exit
    // and previousWork is exit minus entry, each clamped at 0. An entry or exit of 0 counts as
    // unknown and zeroes the spans that use it, so the first row gives 400, 100 and 300.
    const Case cases[] = {
        {"both known", 600, 900, 400, 100, 300},
        {"no previous batch", 0, 0, 0, 0, 0},
        {"previous entry unknown", 0, 900, 0, 100, 0},
        {"previous exit after now", 600, 1'100, 400, 0, 500},
        {"previous exit before its entry", 950, 900, 50, 100, 0},
        {"previous entry after now", 1'001, 1'002, 0, 0, 1},
    };
    for (const Case& row : cases) {
        ZI3AudioTrace trace{};
        // These stale values must read 0 afterwards, so begin clears the fault fields and the
        // spans it does not compute.
        trace.faultHost = 5;
        trace.failedPhase = 3;
        trace.spans.clock = 9;
        zi3_audio_trace_begin(memory, &trace, 7, 1'000, row.previousEntry, row.previousExit);
        EXPECT_EQ(trace.spans.gap, row.gap) << row.shows;
        EXPECT_EQ(trace.spans.idle, row.idle) << row.shows;
        EXPECT_EQ(trace.spans.previousWork, row.previousWork) << row.shows;
        EXPECT_EQ(trace.batch, 7u);
        // Every row expects seed 2 from the same reset block, so repeated begins do not advance
        // it.
        EXPECT_EQ(trace.seed, 2u);
        EXPECT_EQ(trace.host, 1'000u);
        EXPECT_EQ(trace.activePhase, 1u);
        EXPECT_EQ(trace.phaseStart, 1'000u);
        EXPECT_EQ(trace.faultHost, 0u);
        EXPECT_EQ(trace.failedPhase, 0u);
        EXPECT_EQ(trace.spans.clock, 0u);
    }
}

TEST(AudioTrace, PhasesReplaceTheirSpanAndExtendTheTotal) {
    const Block block = makeBlock();
    ZI3AudioTrace trace = begun(block.get(), 1, 1'000);
    // Closing phase 1 writes the entry span, and the steps below show that phase 2 maps to codec,
    // 3 to query and 6 to clock.
    zi3_audio_trace_phase(&trace, 2, 1'100);
    EXPECT_EQ(trace.spans.entry, 100u);
    EXPECT_EQ(trace.spans.total, 100u);
    zi3_audio_trace_phase(&trace, 3, 1'150);
    zi3_audio_trace_phase(&trace, 2, 1'200);
    EXPECT_EQ(trace.spans.codec, 50u);
    EXPECT_EQ(trace.spans.query, 50u);
    zi3_audio_trace_phase(&trace, 6, 1'400);
    EXPECT_EQ(trace.spans.codec, 200u); // replaced, not 250
    zi3_audio_trace_phase(&trace, 7, 1'450);
    EXPECT_EQ(trace.spans.clock, 50u);
    // The total adds every closed duration, including the 50 that codec first held, so it is 1450
    // - 1000 = 450 even though codec was overwritten.
    EXPECT_EQ(trace.spans.total, 450u);
    // Phase 7 has no span of its own; closing it only extends the total.
    zi3_audio_trace_phase(&trace, 4, 1'500);
    EXPECT_EQ(trace.spans.total, 500u);
    // The spans sum to 400 while the total is 500, because the replaced 50 of codec and the 50 of
    // phase 7 count only in the total.
    EXPECT_EQ(trace.spans.entry + trace.spans.codec + trace.spans.query + trace.spans.output +
                  trace.spans.input + trace.spans.clock,
              100u + 200u + 50u + 50u);
    EXPECT_EQ(trace.activePhase, 4u);
    EXPECT_EQ(trace.phaseStart, 1'500u);
}

TEST(AudioTrace, OnlyTheFirstFailureCounts) {
    const Block block = makeBlock();
    ZI3AudioTrace trace = begun(block.get(), 1, 1'000);
    zi3_audio_trace_phase(&trace, 3, 1'100);
    // Failing closes the active phase 3 into the query span (1250 - 1100 = 150), records 3 as the
    // failed phase and leaves no phase active.
    zi3_audio_trace_fail(&trace, 1'250);
    EXPECT_EQ(trace.failedPhase, 3u);
    EXPECT_EQ(trace.faultHost, 1'250u);
    EXPECT_EQ(trace.spans.query, 150u);
    EXPECT_EQ(trace.spans.total, 250u);
    EXPECT_EQ(trace.activePhase, 0u);
    EXPECT_EQ(trace.phaseStart, 1'250u);

    // After a failure, neither a new phase nor a second failure changes the fault fields, and the
    // time spent in phase 5 never reaches the input span.
    zi3_audio_trace_phase(&trace, 5, 1'300);
    zi3_audio_trace_fail(&trace, 1'400);
    EXPECT_EQ(trace.failedPhase, 3u);
    EXPECT_EQ(trace.faultHost, 1'250u);
    EXPECT_EQ(trace.spans.input, 0u);
}

TEST(AudioTrace, RecordsKeepTheLargestGapAndTotalWithTiesKeepingTheEarlierTrace) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    struct Step {
        const char* shows;
        std::uint64_t batch, gap, total;
        bool fault;
        bool excluded;
        std::uint64_t largestGapBatch, largestTotalBatch, lastFaultBatch;
        std::uint64_t traceCount, faultTraceCount;
    };
    // Steps run in order on one block, so each expected batch reflects all earlier steps. Gap and
    // total are judged separately, and only a strictly larger value replaces a kept trace.
    const Step steps[] = {
        {"the first trace is taken even with zero spans", 1, 0, 0, false, false, 1, 1, 0, 1, 0},
        {"a tie keeps the earlier trace", 2, 0, 0, false, false, 1, 1, 0, 2, 0},
        {"a larger gap", 3, 40, 10, false, false, 3, 3, 0, 3, 0},
        {"a larger total only", 4, 40, 90, false, false, 3, 4, 0, 4, 0},
        {"an excluded trace counts only as a fault", 5, 1'000, 1'000, true, true, 3, 4, 5, 4, 1},
        {"an excluded trace without a fault changes nothing", 6, 2'000, 2'000, false, true, 3, 4, 5, 4, 1},
        {"a counted trace with a fault", 7, 1, 1, true, false, 3, 4, 7, 5, 2},
    };
    for (const Step& step : steps) {
        ZI3AudioTrace trace{};
        trace.batch = step.batch;
        trace.spans.gap = step.gap;
        trace.spans.total = step.total;
        // Any nonzero faultHost marks the trace as faulted.
        trace.faultHost = step.fault ? 99 : 0;
        zi3_audio_trace_record(memory, &trace, step.excluded ? 1 : 0);
        EXPECT_EQ(at<std::uint64_t>(memory, offset::largestGapTrace + offset::traceBatch),
                  step.largestGapBatch)
            << step.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::largestTotalTrace + offset::traceBatch),
                  step.largestTotalBatch)
            << step.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::lastFaultTrace + offset::traceBatch), step.lastFaultBatch)
            << step.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::traceCount), step.traceCount) << step.shows;
        EXPECT_EQ(at<std::uint64_t>(memory, offset::faultTraceCount), step.faultTraceCount) << step.shows;
    }
    // Seven calls, the excluded ones included, leave the sequence at 14.
    EXPECT_EQ(at<std::uint64_t>(memory, offset::traceSequence), 14u);
    // The maxima are 40 for the first span (gap) and 90 for the tenth (total), not 1000 or 2000,
    // so excluded traces never raise them.
    EXPECT_EQ(at<std::uint64_t>(memory, offset::spanMaxima), 40u);
    EXPECT_EQ(at<std::uint64_t>(memory, offset::spanMaxima + 8 * 9), 90u);
}

TEST(AudioTrace, IsStoredInTheBlockWithItsLeadAfterThePhaseFields) {
    const Block block = makeBlock();
    ZI3AudioMemory* memory = block.get();
    ZI3AudioTrace trace{};
    trace.spans = ZI3AudioSpans{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    trace.batch = 11;
    trace.seed = 12;
    trace.host = 13;
    trace.faultHost = 14;
    trace.captureUSB = 15;
    trace.outputUSB = 16;
    trace.queriedUSB = 17;
    trace.phaseStart = 18;
    trace.leadMS = -19;
    trace.activePhase = 20;
    trace.failedPhase = 21;
    trace.hasLead = 22;
    zi3_audio_trace_record(memory, &trace, 0);
    // As the first recorded trace, it fills all three stored traces at once, and the last-fault
    // one because faultHost is nonzero.
    for (const std::size_t record :
         {offset::largestGapTrace, offset::largestTotalTrace, offset::lastFaultTrace}) {
        for (std::size_t span = 0; span < 10; ++span) {
            EXPECT_EQ(at<std::uint64_t>(memory, record + 8 * span), span + 1) << record;
            EXPECT_EQ(at<std::uint64_t>(memory, offset::spanMaxima + 8 * span), span + 1);
        }
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceBatch), 11u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceSeed), 12u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceHost), 13u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceFaultHost), 14u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceCaptureUSB), 15u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceOutputUSB), 16u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::traceQueriedUSB), 17u);
        EXPECT_EQ(at<std::uint64_t>(memory, record + offset::tracePhaseStart), 18u);
        EXPECT_EQ(at<std::uint32_t>(memory, record + offset::traceActivePhase), 20u);
        EXPECT_EQ(at<std::uint32_t>(memory, record + offset::traceFailedPhase), 21u);
        // hasLead is stored as given (22), not reduced to 0 or 1.
        EXPECT_EQ(at<std::uint32_t>(memory, record + offset::traceHasLead), 22u);
        EXPECT_EQ(at<std::int64_t>(memory, record + offset::traceLeadMS), -19);
    }
}

} // namespace
