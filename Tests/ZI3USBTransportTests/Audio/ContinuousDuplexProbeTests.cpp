/*
 * Tests the session's continuous silent full-duplex probe against the simulated controller. Each
 * capture batch queued on endpoint 0x82 is answered by a playback batch on 0x06, one queue depth
 * later. The fixture supplies the session, controller and rig used by each TEST_F. The rig records
 * every queued transfer with its first frame, and transaction and transfer scripters let a test
 * change single transactions or whole batches before they complete. The tests check report
 * counters, the frame spacing of batches, the failure text of runs that end early, and that each
 * run aborts both pipes once and leaves nothing pending.
 */
#include "AudioSessionHarness.h"

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

const auto quiet = [](const std::string&) {};

TEST_F(AudioSessionTest, AOneSecondDuplexRunOfQueueDepth64Keeps64BatchesEachWay) {
    const ZI3ContinuousDuplexProbeReport report =
        session.probeContinuousSilentDuplex(1.0, 256, 64, HexLogging::off, quiet);
    // ceil(8000 / 256) = 32 batches would cover the second, but never fewer than the queue depth.
    EXPECT_EQ(report.captureBatchCount, 64);
    EXPECT_EQ(report.playbackBatchCount, 64);
    // Every transaction of the 64 batches delivers 48 bytes, so the counts, the byte totals and
    // the single histogram bucket all scale from 64 × 256 = 16,384 transactions.
    EXPECT_EQ(report.captureTransactionCount, 64 * 256);
    EXPECT_EQ(report.failedCaptureTransactionCount, 0);
    EXPECT_EQ(report.nonemptyCaptureTransactionCount, 64 * 256);
    EXPECT_EQ(report.captureByteCount, 64 * 256 * 48);
    EXPECT_EQ(report.captureLengthHistogram, (ZI3LengthHistogram{{48, 64 * 256}}));
    EXPECT_EQ(report.playbackTransactionCount, 64 * 256);
    EXPECT_EQ(report.playbackByteCount, 64 * 256 * 48);
    EXPECT_EQ(report.transferredPlaybackByteCount, 64 * 256 * 48);
    EXPECT_EQ(report.incompletePlaybackTransactionCount, 0);
    // Twelve bytes of each 48-byte transaction are checked, which gives 64 × 256 × 12 checked
    // bytes.
    EXPECT_EQ(report.checkedByteCount, 64 * 256 * 12);
    EXPECT_EQ(report.invalidCheckByteCount, 0);
    EXPECT_EQ(report.outputPanicFlagCount, 0);
    // The verification capture is one extra batch of the same 256 transactions, not counted in
    // captureBatchCount.
    EXPECT_EQ(report.verificationCapture.transactions.size(), 256u);
    EXPECT_EQ(controller.playbackCheckErrors(), 0u);

    // Capture batch k on the frames from first + 32k, its playback 64 batches later.
    const std::vector<QueuedTransfer> captures = rig->transfers(0x82);
    const std::vector<QueuedTransfer> playbacks = rig->transfers(0x06);
    ASSERT_EQ(captures.size(), 65u); // and the verification capture
    ASSERT_EQ(playbacks.size(), 64u);
    // Batches lie 32 frames apart: with first = F, capture 1 starts at F + 32 and playback 0 at F
    // + 2048, the frame where capture 64 would fall.
    const std::uint64_t first = captures[0].firstFrame;
    for (std::uint64_t k = 0; k < 64; ++k) {
        EXPECT_EQ(captures[k].firstFrame, first + 32 * k);
        EXPECT_EQ(playbacks[k].firstFrame, first + 32 * (k + 64));
    }
    // Ending the run cancels each pipe exactly once.
    EXPECT_EQ(controller.abortCount(0x82), 1u);
    EXPECT_EQ(controller.abortCount(0x06), 1u);
}

TEST_F(AudioSessionTest, DuplexCountsFailedCapturesMirroredAsEmptyPlaybackAndCheckByteFaults) {
    std::vector<std::uint32_t> mirroredRequests;
    // Capture batch 2 gets three faults: transaction 7 fails, 9 carries the panic flag and 11 a
    // misplaced check byte. Playback batch 2 transaction 7 is the one answering the failed
    // capture, and playback batch 3 transaction 0 reports only 40 of its 48 bytes.
    controller.setTransactionScripter([&](SimController::TransactionScript& transaction) {
        if (transaction.endpoint == 0x82 && transaction.transferSequence == 2) {
            if (transaction.index == 7) {
                transaction.status = kIOReturnError;
            } else if (transaction.index == 9) {
                transaction.bytes[0] |= 0x80; // the device's output-panic flag
            } else if (transaction.index == 11) {
                transaction.bytes[4] = 0x04; // check byte of the wrong position
            }
        }
        if (transaction.endpoint == 0x06 && transaction.transferSequence == 2 && transaction.index == 7) {
            mirroredRequests.push_back(transaction.requestCount);
        }
        if (transaction.endpoint == 0x06 && transaction.transferSequence == 3 && transaction.index == 0) {
            transaction.reportedCount = 40;
        }
    });
    const ZI3ContinuousDuplexProbeReport report =
        session.probeContinuousSilentDuplex(1.0, 64, 8, HexLogging::off, quiet);
    EXPECT_EQ(report.captureBatchCount, 125);
    EXPECT_EQ(report.failedCaptureTransactionCount, 1);
    EXPECT_EQ(report.captureByteCount, 125 * 64 * 48) << "a failed transaction's bytes count as received";
    // The failed capture is answered once, by a playback transaction that asks for 0 bytes.
    EXPECT_EQ(mirroredRequests, (std::vector<std::uint32_t>{0}));
    // That zero-length answer accounts for the 48 bytes missing from playback; the 40-of-48
    // transaction removes another 8 from the transferred count.
    EXPECT_EQ(report.playbackByteCount, 125 * 64 * 48 - 48);
    EXPECT_EQ(report.incompletePlaybackTransactionCount, 1);
    EXPECT_EQ(report.transferredPlaybackByteCount, 125 * 64 * 48 - 48 - 8);
    EXPECT_EQ(report.outputPanicFlagCount, 1);
    // Only a lower bound: the misplaced check byte must be counted, but the exact total is not
    // pinned.
    EXPECT_GE(report.invalidCheckByteCount, 1);
}

// Each case injects one transfer-level fault into a 1 s run of 256-transaction batches at depth 4.
// The run must throw with its own text, end inside the case's window of virtual time, cancel each
// pipe once, and leave no transfer pending a second later. The watchdog bounds the test in real
// time.
TEST(ContinuousDuplexFailures, EndWithTheRunsOwnTextAndBothPipesAborted) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    struct Case {
        const char* shows;
        SimController::TransferScripter script;
        std::string failure;
        double minimumSeconds;
        double maximumSeconds;
    };
    // Builds a transfer scripter that changes only the capture batch with the given sequence
    // number.
    const auto onCapture = [](std::uint64_t sequence,
                              std::function<void(SimController::TransferScript&)> change) {
        return [sequence, change](SimController::TransferScript& transfer) {
            if (transfer.endpoint == 0x82 && transfer.sequence == sequence) {
                change(transfer);
            }
        };
    };
    const std::vector<Case> cases = {
        {"a capture batch that fails", onCapture(5, [](auto& transfer) { transfer.status = kIOReturnError; }),
         "Continuous full-duplex capture failed: 0xE00002BC", 0.0, 1.0},
        {"a playback batch that fails",
         [](SimController::TransferScript& transfer) {
             if (transfer.endpoint == 0x06 && transfer.sequence == 1) {
                 transfer.status = kIOReturnUnderrun;
             }
         },
         "Continuous full-duplex playback failed: 0xE00002E7", 0.0, 3.0},
        {"a capture batch completing after the next one",
         onCapture(3, [](auto& transfer) { transfer.completionDelay = 40ms; }),
         "Continuous capture completed out of order: batch 4, expected 3", 0.0, 1.0},
        {"a capture completion delivered twice",
         onCapture(0, [](auto& transfer) { transfer.doubled = true; }),
         "Continuous capture completed out of order: batch 0, expected 1", 0.0, 1.0},
        {"captures that stall from batch 10 on",
         [](SimController::TransferScript& transfer) {
             // Stalled captures never complete, so the run ends on its completion timeout, pinned
             // at exactly 11 s of virtual time.
             if (transfer.endpoint == 0x82 && transfer.sequence >= 10) {
                 transfer.stalled = true;
             }
         },
         "Timed out waiting for continuous full-duplex completion", 11.0, 11.0},
    };
    for (const Case& row : cases) {
        // A fresh rig per case, so scripts and counters of one case do not carry into the next.
        AudioRig rig;
        rig.scriptTransfers(row.script);
        const HostTime start = rig.clock->now();
        EXPECT_EQ(
            failureOf([&] { rig.session->probeContinuousSilentDuplex(1.0, 256, 4, HexLogging::off, quiet); }),
            row.failure)
            << row.shows;
        const HostTime elapsed = rig.elapsedSince(start);
        EXPECT_GE(elapsed, secondsInTicks(row.minimumSeconds)) << row.shows;
        EXPECT_LE(elapsed, secondsInTicks(row.maximumSeconds)) << row.shows;
        EXPECT_EQ(rig.controller->abortCount(0x82), 1u) << row.shows;
        EXPECT_EQ(rig.controller->abortCount(0x06), 1u) << row.shows;
        // Gives late or cancelled completions a second to arrive before checking that none is
        // outstanding.
        rig.clock->sleepFor(1s);
        EXPECT_EQ(rig.controller->pendingTransferCount(), 0u) << row.shows;
    }
}

// Detaching 301.5 ms into a 2 s run of 64-transaction batches at depth 16 must end the run with
// the playback failure text and leave no transfer behind.
TEST_F(AudioSessionTest, UnpluggingDuringADuplexRunEndsItWithTheTransfersCode) {
    std::thread unplug = rig->after(301500us, [&] { controller.detach(); });
    // Unplugging ends every transfer at once; the controller delivers playback before capture.
    EXPECT_EQ(failureOf([&] { session.probeContinuousSilentDuplex(2.0, 64, 16, HexLogging::off, quiet); }),
              "Continuous full-duplex playback failed: 0xE00002C0");
    // Joined before the pending count is read, so the detach has certainly happened.
    unplug.join();
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

} // namespace
