/*
 * Tests the native silent duplex run, both through the session's probeNativeSilentDuplex and by
 * calling ZI3RunNativeSilentProbe directly on a claimed interface with opened pipes. In these runs
 * each capture batch covers one frame of eight transactions and is answered on the playback pipe
 * four frames later. The run reports problems as a numbered fault in its report, while the session
 * throws for layouts and endpoint sizes it refuses. Faults are injected one at a time through the
 * simulated controller. The tests check the fault number, its sequence, the I/O status, that the
 * run drained, and that no transfer outlives it.
 */
#include "AudioSessionHarness.h"
#include "ZI3NativeProbe.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <set>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

// A 2 s run answers 2000 frames; the 16 further captures are the verification batches, giving
// 2016. Each 48-byte transaction carries 6 frames, hence 2016 × 8 × 6 captured frames.
TEST_F(AudioSessionTest, ATwoSecondNativeRunCaptures2016BatchesAndAnswers2000) {
    const ZI3NativeReport report = session.probeNativeSilentDuplex(2);
    EXPECT_EQ(report.fault, 0u);
    EXPECT_EQ(report.drained, 1u);
    EXPECT_EQ(report.inputBatches, 2016u);
    EXPECT_EQ(report.outputBatches, 2000u);
    EXPECT_EQ(report.submittedOutputBatches, 2000u);
    EXPECT_EQ(report.inputJobsQueued, 2016u);
    EXPECT_EQ(report.inputEnqueuesAccepted, 2016u);
    EXPECT_EQ(report.inputJobsSkipped, 0u);
    EXPECT_EQ(report.nonemptyInput, 2016u * 8);
    EXPECT_EQ(report.verificationNonempty, 16u * 8);
    EXPECT_EQ(report.inputBytes, 2016u * 8 * 48);
    EXPECT_EQ(report.outputBytes, 2000u * 8 * 48);
    EXPECT_EQ(report.capturedFrames, 2016u * 8 * 6);
    // The smallest estimated lead of output over the device clock stays between 1 and 3 ms.
    EXPECT_GE(report.minimumEstimatedLeadMS, 1u);
    EXPECT_LE(report.minimumEstimatedLeadMS, 3u);
    // At least 4000 clock queries in 2000 ms. The largest gap between readings is 500,000 ticks,
    // half a millisecond at 1e6 ticks per ms.
    EXPECT_GE(report.queryCount, 4000u);
    EXPECT_EQ(report.maxClockGapTicks, 500'000u);
    // One completion timestamp per transaction of an eight-transaction batch.
    EXPECT_EQ(report.guardObservation.available, 1u);
    EXPECT_EQ(report.guardObservation.completionTimestampCount, 8u);
    EXPECT_EQ(report.ticksPerMS, 1e6);
    // A clean run takes no clock reading after stopping.
    EXPECT_EQ(report.postStopAvailable, 0u);

    // Capture batch s in frame first + s, its answer 4 frames later, 88 bytes asked each time.
    const std::vector<QueuedTransfer> captures = rig->transfers(0x82);
    const std::vector<QueuedTransfer> outputs = rig->transfers(0x06);
    ASSERT_EQ(captures.size(), 2016u);
    ASSERT_EQ(outputs.size(), 2000u);
    const std::uint64_t first = captures[0].firstFrame;
    // Loops over outputs only, because the 16 verification captures have no answer.
    for (std::size_t sequence = 0; sequence < outputs.size(); ++sequence) {
        ASSERT_EQ(captures[sequence].firstFrame, first + sequence);
        ASSERT_EQ(outputs[sequence].firstFrame, first + sequence + 4);
    }
    EXPECT_EQ(controller.playbackCheckErrors(), 0u);
    // The run's own abort when it stops; the session only releases the pipes afterwards.
    EXPECT_EQ(controller.abortCount(0x82), 1u);
    EXPECT_EQ(controller.abortCount(0x06), 1u);
}

// Every fault the run can meet on a device, injected one at a time into 1 s runs (1,016 captures).
TEST(NativeProbeFaults, EachInjectedFaultIsTheFirstOneReported) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    struct Case {
        const char* shows;
        std::function<void(AudioRig&)> setUp;
        std::uint32_t fault;
        std::optional<std::uint64_t> sequence; // faultSequence
        // Rows that give no status expect 0.
        std::int32_t ioStatus = 0;
    };
    // Turns a change to capture transfers into a rig setup step.
    const auto captures = [](std::function<void(SimController::TransferScript&)> change) {
        return [change](AudioRig& rig) {
            rig.scriptTransfers([change](SimController::TransferScript& transfer) {
                if (transfer.endpoint == 0x82) {
                    change(transfer);
                }
            });
        };
    };
    // Turns a transaction scripter into a rig setup step.
    const auto transactions = [](SimController::TransactionScripter script) {
        return [script](AudioRig& rig) { rig.controller->setTransactionScripter(script); };
    };
    const std::vector<Case> cases = {
        {"no frame counter from the start", [](AudioRig& rig) { rig.controller->setFrameQueryFailure(true); },
         3, 0},
        {"completions 3 ms late from capture 500 on", captures([](auto& transfer) {
             if (transfer.sequence >= 500) {
                 transfer.completionDelay = 3ms;
             }
         }),
         4, 500},
        {"a failed capture transfer", captures([](auto& transfer) {
             if (transfer.sequence == 300) {
                 transfer.status = kIOReturnError;
             }
         }),
         5, 300, static_cast<std::int32_t>(kIOReturnError)},
        {"a failed capture transaction", transactions([](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x82 && transaction.transferSequence == 40 &&
                 transaction.index == 2) {
                 transaction.status = kIOReturnOverrun;
             }
         }),
         5, 40, static_cast<std::int32_t>(kIOReturnOverrun)},
        {"silent verification captures", transactions([](SimController::TransactionScript& transaction) {
             // Emptying only the verification transactions still faults the run; no sequence is
             // pinned for it.
             if (transaction.endpoint == 0x82 && transaction.transferSequence >= 1000) {
                 transaction.bytes.clear();
             }
         }),
         5, std::nullopt},
        {"a payload longer than asked", transactions([](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x82 && transaction.transferSequence == 10 &&
                 transaction.index == 0) {
                 // 96 bytes reported against the 88 asked.
                 transaction.reportedCount = 96;
             }
         }),
         6, 10},
        {"a payload with a bad check byte", transactions([](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x82 && transaction.transferSequence == 11 &&
                 transaction.index == 1) {
                 transaction.bytes[4] = 0x02;
             }
         }),
         6, 11},
        {"a short playback transaction", transactions([](SimController::TransactionScript& transaction) {
             if (transaction.endpoint == 0x06 && transaction.transferSequence == 20 &&
                 transaction.index == 1) {
                 // A playback transaction that reports 40 bytes delivered.
                 transaction.reportedCount = 40;
             }
         }),
         7, 20, 0},
        {"a capture completion delivered twice", captures([](auto& transfer) {
             if (transfer.sequence == 30) {
                 transfer.doubled = true;
             }
         }),
         8, 30},
        {"captures stalled from 100 on", captures([](auto& transfer) {
             if (transfer.sequence >= 100) {
                 transfer.stalled = true;
             }
         }),
         9, std::nullopt},
    };
    for (const Case& row : cases) {
        // A fresh rig per row, so one row's scripts cannot leak into the next.
        AudioRig rig;
        row.setUp(rig);
        const ZI3NativeReport report = rig.session->probeNativeSilentDuplex(1);
        EXPECT_EQ(report.fault, row.fault) << row.shows;
        if (row.sequence) {
            EXPECT_EQ(report.faultSequence, *row.sequence) << row.shows;
        }
        EXPECT_EQ(report.ioStatus, row.ioStatus) << row.shows;
        EXPECT_EQ(report.drained, 1u) << row.shows;
        // Lets late completions land before checking that nothing is pending.
        rig.clock->sleepFor(100ms);
        EXPECT_EQ(rig.controller->pendingTransferCount(), 0u) << row.shows;
    }
}

// Captures from 200 on complete 3 ms late. The fault lands at first + 204, the frame of capture
// 200's answer four frames after it, and the reading taken after stopping is no earlier than that
// frame.
TEST_F(AudioSessionTest, AGuardRefusalTakesAClockReadingAfterStopping) {
    rig->scriptTransfers([](SimController::TransferScript& transfer) {
        if (transfer.endpoint == 0x82 && transfer.sequence >= 200) {
            transfer.completionDelay = 3ms;
        }
    });
    const ZI3NativeReport report = session.probeNativeSilentDuplex(1);
    ASSERT_EQ(report.fault, 4u);
    EXPECT_EQ(report.faultUSB, rig->transfers(0x82)[0].firstFrame + 204);
    EXPECT_EQ(report.postStopAvailable, 1u);
    EXPECT_GE(report.postStopClock.usb, report.faultUSB);
    EXPECT_EQ(report.guardObservation.sequence, 200u);
    EXPECT_EQ(report.guardObservation.outputUSB, report.faultUSB);
    EXPECT_GE(report.guardObservation.upperUSB, report.faultUSB);
}

// A cancelled completion held back beyond the run's 3 s drain: the report is zero apart from the
// fault, and the completion, when it comes, writes into memory the run still shares with it.
TEST_F(AudioSessionTest, CompletionsHeldBackAfterCancellingGiveFault10AndLandSafely) {
    rig->scriptTransfers([](SimController::TransferScript& transfer) {
        if (transfer.endpoint == 0x82 && transfer.sequence >= 100) {
            transfer.stalled = true;
            // The 4 s cancel delay is longer than the run's drain, so the cancelled completions
            // are still out when the run gives up.
            transfer.cancelDelay = 4s;
        }
    });
    const HostTime start = clock.now();
    const ZI3NativeReport report = session.probeNativeSilentDuplex(1);
    ZI3NativeReport expected{};
    expected.fault = 10;
    // memcmp compares every byte, so any counter the run had filled in before giving up would show
    // as a difference.
    EXPECT_EQ(std::memcmp(&report, &expected, sizeof report), 0) << "fault " << report.fault;
    // 1 + 3 s until the run stops, 4 s until the cancelled completions come: the released pipes
    // waited for them, so the device never closes with one outstanding.
    EXPECT_GE(rig->elapsedSince(start), secondsInTicks(8.0));
    // 1 s of run, 3 s of drain and 4 s of cancel delay make the 8 s lower bound.
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

// The run's input submissions and its clock sampler each have a thread of their own, named so that
// the kernel keeps the names (15 bytes at most) and tells the two apart.
TEST_F(AudioSessionTest, TheRunsTwoThreadsCarryDistinctNamesTheKernelKeeps) {
    // Reads the calling thread's name; 16 bytes hold the longest kept name plus its terminator.
    const auto threadName = [] {
        char name[16] = {};
        EXPECT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
        return std::string(name);
    };
    std::mutex lock;
    std::set<std::string> captureQueuers; // guarded by lock
    std::set<std::string> frameReaders;   // guarded by lock
    // Scripters run on the controller's threads, so both sets are filled under the lock.
    rig->scriptTransfers([&](SimController::TransferScript& transfer) {
        if (transfer.endpoint == 0x82) {
            const std::lock_guard guard(lock);
            captureQueuers.insert(threadName());
        }
    });
    controller.setFrameReadingScripter([&](USBFrameReading&) {
        const std::lock_guard guard(lock);
        frameReaders.insert(threadName());
    });
    const ZI3NativeReport report = session.probeNativeSilentDuplex(1);
    EXPECT_EQ(report.fault, 0u);
    const std::lock_guard guard(lock);
    // Every capture was queued from the submit thread. Frame readings may also come from other
    // threads, so only the presence of the clock thread is checked.
    EXPECT_EQ(captureQueuers, std::set<std::string>{"native-submit"});
    EXPECT_TRUE(frameReaders.contains("native-clock")) << frameReaders.size() << " threads read frames";
}

// On the interface's event thread the run would wait for itself: it is refused like invalid
// arguments, in every build.
TEST_F(AudioSessionTest, TheRunRefusesTheInterfacesEventThread) {
    const std::unique_ptr<USBDevice> device = controller.findDevice(0x17CC, 0x1940);
    ASSERT_TRUE(device);
    rig->session.reset(); // gives interface 0 back
    std::shared_ptr<USBInterface> interface = device->claimInterface(0);
    interface->selectAlternateSetting(1);
    const std::shared_ptr<USBPipe> input = interface->openPipe(0x82);
    const std::shared_ptr<USBPipe> output = interface->openPipe(0x06);
    // Set by the posted job; meanwhile the test thread sleeps on the virtual clock so time can
    // move for the event thread.
    std::atomic<bool> ran = false;
    ZI3NativeReport report{};
    interface->post([&] {
        report = ZI3RunNativeSilentProbe(rig->clock, interface, input, output, 88, 1);
        ran = true;
    });
    while (!ran) {
        clock.sleepFor(1ms);
    }
    // Fault 1 with the lead minimum still at its maximum and no capture queued: the run refused
    // before starting.
    EXPECT_EQ(report.fault, 1u);
    EXPECT_EQ(report.minimumEstimatedLeadMS, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(rig->transfers(0x82).empty());
}

TEST_F(AudioSessionTest, TheNativeRunNeedsOneStreamAndAFittingPacketSize) {
    // A device-info reply with another layout is refused by the session before any capture is
    // queued.
    controller.setDeviceInfoReply(deviceInfoReport(4, 4, 2));
    EXPECT_EQ(failureOf([&] { session.probeNativeSilentDuplex(1); }),
              "Native probe requires the measured stereo mode-2 ZI3 layout");
    // The default reply restores the accepted layout for the endpoint checks below.
    controller.setDeviceInfoReply(SimController::DeviceInfoAnswer{});
    // Each pair shrinks one endpoint, capture to 84 or playback to 80, while the other stays at
    // 256.
    for (const auto& [capture, playback] : {std::pair<std::uint16_t, std::uint16_t>{84, 256}, {256, 80}}) {
        controller.setAudioEndpoints(capture, playback);
        EXPECT_EQ(failureOf([&] { session.probeNativeSilentDuplex(1); }),
                  "Native probe endpoint capacities do not match the configured packet size")
            << capture << ", " << playback;
    }
    EXPECT_TRUE(rig->transfers(0x82).empty());
}

// The run on its own: arguments it refuses without touching the device, and the extremes of the
// packet size it accepts.
TEST_F(AudioSessionTest, TheRunChecksItsArgumentsBeforeTouchingTheDevice) {
    const std::unique_ptr<USBDevice> device = controller.findDevice(0x17CC, 0x1940);
    ASSERT_TRUE(device);
    rig->session.reset(); // gives interface 0 back
    std::shared_ptr<USBInterface> interface = device->claimInterface(0);
    interface->selectAlternateSetting(1);
    const std::shared_ptr<USBPipe> input = interface->openPipe(0x82);
    const std::shared_ptr<USBPipe> output = interface->openPipe(0x06);
    struct Case {
        std::uint32_t maxBytes;
        std::uint32_t seconds;
        bool withInterface = true;
    };
    // Refused: packet sizes 0, 7 and 520, run lengths 0 and 11 s, and a null interface. Each gives
    // fault 1 with the lead minimum untouched, and none queues a capture.
    for (const Case& row : std::vector<Case>{{0, 1}, {7, 1}, {520, 1}, {88, 0}, {88, 11}, {88, 1, false}}) {
        const ZI3NativeReport report = ZI3RunNativeSilentProbe(
            rig->clock, row.withInterface ? interface : nullptr, input, output, row.maxBytes, row.seconds);
        EXPECT_EQ(report.fault, 1u) << row.maxBytes << " bytes, " << row.seconds << " s";
        EXPECT_EQ(report.minimumEstimatedLeadMS, std::numeric_limits<std::uint64_t>::max());
    }
    EXPECT_TRUE(rig->transfers(0x82).empty());

    // 8 and 512 bytes are accepted. The device fills each transaction to maxBytes, so 1016 batches
    // of 8 transactions give 1016 × 8 × maxBytes input bytes.
    for (const std::uint32_t maxBytes : {8u, 512u}) {
        controller.setCaptureBytesPerTransaction(maxBytes);
        const ZI3NativeReport report =
            ZI3RunNativeSilentProbe(rig->clock, interface, input, output, maxBytes, 1);
        EXPECT_EQ(report.fault, 0u) << maxBytes;
        EXPECT_EQ(report.inputBytes, 1016u * 8 * maxBytes) << maxBytes;
    }
}

} // namespace
