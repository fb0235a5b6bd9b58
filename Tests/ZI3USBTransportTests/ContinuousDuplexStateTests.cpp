/*
 * Tests the shared state of a continuous full-duplex run. Capture and playback completions record
 * their batches into counters, and the state signals a waiter once both sides reach the target
 * batch count. A capture batch must arrive in index order with a zero status before its successful
 * payloads are decoded. The first failure is kept, signals the waiter and makes every later record
 * a no-op. The constructor takes the target batch count first and the stream count second.
 */
#include "Audio/ZI3AudioDecodeError.h"
#include "ZI3ContinuousDuplexState.h"
#include "ZI3TransportError.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Observation = ZI3AudioTransactionObservation;
using Bytes = std::vector<std::uint8_t>;

// One stream: a channel 1 and a channel 2 group.
const Bytes goodPair{0x01, 0, 0, 1, 0x00, 0, 0, 2};

// Runs the action and returns the text of any std::exception it throws, or nullopt when it returns
// normally.
std::optional<std::string> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return std::nullopt;
}

// A deadline of now makes the wait report only a signal already given, so a test can check for one
// without blocking; a signal is consumed by the wait that sees it.
bool signalledNow(ZI3ContinuousDuplexState& state) {
    return state.waitForCompletion(monotonicHostClock()->now());
}

TEST(ContinuousDuplexState, NeedsOneToThirtyTwoStreams) {
    // Zero and 33 fall just outside the accepted range of 1 to 32 streams.
    for (const std::int64_t count : {0, 33}) {
        try {
            ZI3ContinuousDuplexState state(4, count);
            ADD_FAILURE() << count;
        } catch (const ZI3AudioDecodeError& error) {
            EXPECT_EQ(error, ZI3AudioDecodeError::invalidStreamCount(count));
        }
    }
}

TEST(ContinuousDuplexState, CountsCaptureBatchesInOrderAndDecodesOnlySuccessfulPayloads) {
    ZI3ContinuousDuplexState state(4, 1);
    // Neither rejected call below counts a batch: an out-of-order index and a non-zero batch
    // status both throw before anything is recorded.
    EXPECT_EQ(failureOf([&] { state.recordCapture(1, 0, {}); }),
              "Continuous capture completed out of order: batch 1, expected 0");
    EXPECT_EQ(failureOf([&] { state.recordCapture(0, 0xE00002EB, {}); }),
              "Continuous full-duplex capture failed: 0xE00002EB");
    EXPECT_EQ(state.counters().completedCaptureBatchCount, 0);

    const std::vector<Observation> observations{
        Observation(0, 0, goodPair),
        // Failed: counted and measured, never decoded (its bytes would not decode).
        Observation(1, 0xE00002EE, Bytes{0x7F, 0x7F, 0x7F}),
        Observation(2, 0, Bytes{}),
    };
    // Batch 0: three transactions, one failed, one empty. Only the two successful payloads are
    // decoded, and the empty one yields nothing.
    state.recordCapture(0, 0, observations);
    // The decoder's phase runs on: a batch starting with channel 2 breaks it.
    state.recordCapture(1, 0,
                        std::vector<Observation>{Observation(0, 0, Bytes{0x00, 0, 0, 3, 0x81, 0, 0, 4})});
    const auto counters = state.counters();
    // Totals over both batches: 3 + 1 = 4 transactions, and 8 + 3 + 0 + 8 = 19 bytes.
    EXPECT_EQ(counters.completedCaptureBatchCount, 2);
    EXPECT_EQ(counters.captureTransactionCount, 4);
    EXPECT_EQ(counters.failedCaptureTransactionCount, 1);
    EXPECT_EQ(counters.nonemptyCaptureTransactionCount, 3);
    EXPECT_EQ(counters.captureByteCount, 19);
    EXPECT_EQ(counters.captureLengthHistogram, (ZI3LengthHistogram{{8, 2}, {3, 1}, {0, 1}}));
    // Each decoded 8-byte payload yields two checked bytes, so the two decoded payloads give 4.
    EXPECT_EQ(counters.checkedByteCount, 4);
    EXPECT_EQ(counters.invalidCheckByteCount, 1); // the phase break
    EXPECT_EQ(counters.outputPanicFlagCount, 1);
    // Only two of the four target batches have completed, so no signal is given.
    EXPECT_FALSE(signalledNow(state));
}

TEST(ContinuousDuplexState, ThrowsADecodeErrorAfterCountingTheObservationsBeforeIt) {
    ZI3ContinuousDuplexState state(4, 1);
    const std::vector<Observation> observations{
        Observation(0, 0, goodPair), Observation(1, 0, Bytes(5, 0x01)), Observation(2, 0, goodPair)};
    // The 5-byte payload fails to decode, so the third observation is never measured.
    EXPECT_EQ(failureOf([&] { state.recordCapture(0, 0, observations); }),
              "alignment-2 payload has 5 bytes; expected a multiple of 4");
    const auto counters = state.counters();
    // The batch still counts as completed, and all three transactions are counted up front. Bytes
    // are measured only up to the failing payload, 8 + 5 = 13, and only the first payload was
    // decoded.
    EXPECT_EQ(counters.completedCaptureBatchCount, 1);
    EXPECT_EQ(counters.captureTransactionCount, 3);
    EXPECT_EQ(counters.captureByteCount, 13);
    EXPECT_EQ(counters.checkedByteCount, 2);
    // The lock was released: the next batch is recorded.
    state.recordCapture(1, 0, std::vector<Observation>{Observation(0, 0, goodPair)});
    EXPECT_EQ(state.counters().completedCaptureBatchCount, 2);
}

TEST(ContinuousDuplexState, CountsPlaybackTransactionsThatFailedOrMovedTooFewBytes) {
    ZI3ContinuousDuplexState state(4, 1);
    EXPECT_EQ(failureOf([&] { state.recordPlayback(0xE00002ED, {}); }),
              "Continuous full-duplex playback failed: 0xE00002ED");
    // The failed transaction moved 0 of 48 bytes and the second moved 40 of 48, so both count as
    // incomplete.
    const std::vector<IsochronousTransaction> transactions{
        {0, 48, 0xE00002EE, 0, 0},
        {512, 48, kIOReturnSuccess, 40, 17},
        {1024, 48, kIOReturnSuccess, 48, 18},
    };
    state.recordPlayback(0, transactions);
    const auto counters = state.counters();
    EXPECT_EQ(counters.completedPlaybackBatchCount, 1);
    EXPECT_EQ(counters.playbackTransactionCount, 3);
    EXPECT_EQ(counters.failedPlaybackTransactionCount, 1);
    EXPECT_EQ(counters.incompletePlaybackTransactionCount, 2);
    EXPECT_EQ(counters.playbackByteCount, 144);
    // Transferred bytes are summed regardless of status: 0 + 40 + 48 = 88.
    EXPECT_EQ(counters.transferredPlaybackByteCount, 88);
}

TEST(ContinuousDuplexState, SignalsOnceWhenCaptureAndPlaybackAllReachTheTarget) {
    ZI3ContinuousDuplexState state(2, 1);
    // Capture batch indices are handed out in sequence from 0.
    EXPECT_EQ(state.takeNextCaptureBatchIndex(), 0);
    EXPECT_EQ(state.takeNextCaptureBatchIndex(), 1);
    state.notePlaybackBatchScheduled();
    state.notePlaybackBatchScheduled();
    state.recordPlayback(0, {});
    state.recordPlayback(0, {});
    state.recordCapture(0, 0, {});
    state.recordCapture(1, 0, {});
    // The capture side leaves the signal to the caller, after it scheduled its follow-up batches.
    EXPECT_FALSE(signalledNow(state));
    state.signalIfComplete();
    EXPECT_TRUE(signalledNow(state));
    // A second call after the signal does not signal again.
    state.signalIfComplete();
    EXPECT_FALSE(signalledNow(state));
    EXPECT_TRUE(state.counters().didSignal);

    // A failure after completion keeps its text but does not signal again.
    state.fail(ZI3TransportError::usb("late"));
    EXPECT_EQ(state.counters().failure, "late");
    EXPECT_FALSE(signalledNow(state));
}

// The first failure wins. Later failures, records and completions change nothing, apart from the
// count of scheduled playback batches.
TEST(ContinuousDuplexState, KeepsTheFirstFailureSignalsOnceAndThenRecordsNothing) {
    ZI3ContinuousDuplexState state(1, 1);
    state.fail(ZI3TransportError::iokit(0xE00002EE, "Continuous full-duplex playback"));
    state.fail(ZI3TransportError::usb("second"));
    EXPECT_EQ(state.counters().failure, "Continuous full-duplex playback failed: 0xE00002EE");
    EXPECT_TRUE(signalledNow(state));
    EXPECT_FALSE(signalledNow(state));

    const auto before = state.counters();
    state.notePlaybackBatchScheduled();
    // After the failure, a wrong index or a failed status no longer throws.
    EXPECT_FALSE(failureOf([&] { state.recordCapture(5, 0xE00002EB, {}); }));
    EXPECT_FALSE(failureOf([&] { state.recordPlayback(0xE00002EB, {}); }));
    state.recordCapture(0, 0, std::vector<Observation>{Observation(0, 0, goodPair)});
    state.recordPlayback(0, std::vector<IsochronousTransaction>{{0, 8, 0, 8, 1}});
    auto after = state.counters();
    // Removes the one playback batch scheduled after the failure, the only counter that still
    // moved.
    after.scheduledPlaybackBatchCount -= 1;
    EXPECT_EQ(after, before);
    state.signalIfComplete();
    EXPECT_FALSE(signalledNow(state));
}

// The state is shared so the completion thread can outlive this scope until the join.
TEST(ContinuousDuplexState, WakesAWaiterOnAnotherThread) {
    auto state = std::make_shared<ZI3ContinuousDuplexState>(1, 1);
    state->takeNextCaptureBatchIndex();
    state->notePlaybackBatchScheduled();
    // signalIfComplete runs here before any playback is recorded, so the waiter wakes only if
    // recording the last playback batch signals by itself.
    std::thread completions([state] {
        state->recordCapture(0, 0, std::vector<Observation>{Observation(0, 0, goodPair)});
        state->signalIfComplete();
        state->recordPlayback(0, std::vector<IsochronousTransaction>{{0, 8, 0, 8, 1}});
    });
    EXPECT_TRUE(state->waitForCompletion(monotonicHostClock()->now() + hostTicks(std::chrono::seconds(30))));
    completions.join();
}

} // namespace
