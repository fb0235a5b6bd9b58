/*
 * Tests of the device session's shared-memory audio stream, each driving `streamCoreAudio` with a
 * block built for a timing profile and a poll callback that stops the stream by returning true.
 * The rig records every queued transfer per endpoint (0x82 for captures, 0x06 for outputs), and
 * the simulated controller records played frames, aborts and pending transfers, so a test can
 * check batch scheduling and stop handling after the call returns. Failures are injected through
 * transfer, transaction and frame-reading scripters installed before streaming, then checked by
 * the thrown text, the block's snapshot and its fault trace. `CompletionHold` replaces the audio
 * layer's host-time source to stall one completion across the stop.
 */
#include "AudioMemoryTestSupport.h"
#include "AudioSessionHarness.h"
#include "ZI3AudioProfile.h"

#include <atomic>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;
namespace layout = audiomemory::offset;

// The asserts at the start of the first test pin these values, since the expected frame offsets
// below (32 slots, a 16-frame answer lead) depend on them.
constexpr std::int32_t interactiveProfile = 4; // 8 transactions, 32 batches, 16 ms

// Profile 4: one-frame batches at first, first + 1, ...; each answered 16 frames later, from the
// playback ring at cursor 768 x 6 + 4 = 4,612; the clock valid while it runs and invalid after.
TEST_F(AudioSessionTest, TheInteractiveProfileStreamsOneFrameBatchesAndAnswersThem16FramesLater) {
    const audiomemory::Block block = audiomemory::makeBlock(interactiveProfile);
    const ZI3AudioProfile& profile = *zi3_audio_profile_by_id(interactiveProfile);
    ASSERT_EQ(profile.transactionsPerBatch, 8u);
    ASSERT_EQ(profile.batchCount, 32u);
    ASSERT_EQ(profile.delayMS, 16u);

    // The stop condition is measured in virtual time, so 0.3 s is reached only while the test
    // thread waits inside the stream.
    const HostTime start = clock.now();
    int polls = 0;
    std::size_t queuedAtFirstPoll = 0;
    ZI3AudioSnapshot running{};
    session.streamCoreAudio(block.get(), [&] {
        // Only the first poll fills the ring and raises `consumerActive`; writing earlier would be
        // lost, since the stream resets the block when it starts.
        if (polls++ == 0) {
            queuedAtFirstPoll = controller.pendingTransferCount();
            // The consumer's playback frames, written once the stream has reset the block.
            for (std::uint64_t frame = 760; frame < 2000; ++frame) {
                audiomemory::writePlaybackFrame(block.get(), frame, static_cast<float>(frame) / 4096.0f,
                                                -static_cast<float>(frame) / 8192.0f);
            }
            audiomemory::put<std::uint32_t>(block.get(), layout::consumerActive, 1);
        }
        zi3_audio_snapshot(block.get(), &running);
        // At one batch per frame and 16 frames per 16 ms, 0.3 s yields about 300 capture batches,
        // which leaves margin over the 200 asserted below.
        return rig->elapsedSince(start) >= secondsInTicks(0.3);
    });

    EXPECT_EQ(queuedAtFirstPoll, 32u) << "every slot queued before the first completion";
    EXPECT_EQ(running.clockValid, 1u);
    // Ticks are nanoseconds (see `secondsInTicks`), so one 48 kHz frame is 1e6/48 ≈ 20,833.3
    // ticks, with a 0.1% tolerance of about ±20.8.
    EXPECT_NEAR(running.ticksPerFrame, 1e6 / 48.0, 1e6 / 48.0 * 0.001);
    EXPECT_GT(running.frames, 0u);
    EXPECT_EQ(running.profileID, 4u);

    const std::vector<QueuedTransfer> captures = rig->transfers(0x82);
    const std::vector<QueuedTransfer> outputs = rig->transfers(0x06);
    ASSERT_GE(captures.size(), 200u);
    ASSERT_GE(outputs.size(), 150u);
    // The whole sequence is anchored on the first capture's frame F: capture s must start at F + s
    // with 8 transactions, with no gaps or repeats.
    const std::uint64_t first = captures[0].firstFrame;
    for (std::size_t sequence = 0; sequence < captures.size(); ++sequence) {
        ASSERT_EQ(captures[sequence].firstFrame, first + sequence);
        ASSERT_EQ(captures[sequence].transactionCount, 8u);
    }
    for (std::size_t sequence = 0; sequence < outputs.size(); ++sequence) {
        // Each output batch is queued exactly 16 frames after its capture, matching the profile's
        // 16 ms delay.
        ASSERT_EQ(outputs[sequence].firstFrame, first + sequence + 16);
    }

    // The first output byte is byte 4 of frame 768 (the middle byte of its channel 2), so the
    // controller's first whole frame is frame 769 of the ring, scaled by 1/8 into 24 bits.
    const std::vector<SimAudioFrame> played = controller.playbackFrames();
    ASSERT_GT(played.size(), 100u);
    EXPECT_EQ(controller.playbackCheckErrors(), 0u);
    // Index 0 is skipped because the first played frame is assembled from a partial ring frame.
    // Example: index 1 is ring frame 769, so channel 1 must be 769 × 256 = 196,864 and channel 2
    // −769 × 128 = −98,432.
    for (std::size_t index = 1; index < 100; ++index) {
        const auto frame = static_cast<std::int32_t>(768 + index);
        ASSERT_EQ(played[index].channel1, frame * 256) << "frame " << frame;
        ASSERT_EQ(played[index].channel2, -frame * 128) << "frame " << frame;
    }

    ZI3AudioSnapshot stopped{};
    ASSERT_TRUE(zi3_audio_snapshot(block.get(), &stopped));
    EXPECT_EQ(stopped.clockValid, 0u);
    // Needs at least 190 recorded timings out of roughly 300 batches, so the count stays loose
    // about the exact batch count.
    EXPECT_GE(stopped.timingCount, 190u);
    EXPECT_EQ(controller.abortCount(0x82), 1u);
    EXPECT_EQ(controller.abortCount(0x06), 1u);
    // Aborted transfers may still be pending when the stream returns, so 100 ms of virtual time is
    // let pass before expecting none.
    clock.sleepFor(100ms);
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

TEST_F(AudioSessionTest, AStopAtTheFirstQuestionEndsTheStreamWithoutError) {
    const audiomemory::Block block = audiomemory::makeBlock(interactiveProfile);
    std::size_t queued = 0;
    session.streamCoreAudio(block.get(), [&] {
        // The first poll already sees all 32 slots queued, so the stop comes before any
        // completion.
        queued = controller.pendingTransferCount();
        return true;
    });
    EXPECT_EQ(queued, 32u);
    EXPECT_EQ(controller.abortCount(0x82), 1u);
    // No sleep is needed here: after the earliest stop, nothing is left pending once the call
    // returns.
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

TEST_F(AudioSessionTest, TheStreamRefusesAnUnknownProfileAndASecondStreamBeforeStreaming) {
    // A null block and, below, an unknown profile ID of 7 both fail with the same text before any
    // command reaches the controller.
    EXPECT_EQ(failureOf([&] { session.streamCoreAudio(nullptr, [] { return false; }); }),
              "Unknown shared-memory audio timing profile");
    const audiomemory::Block block = audiomemory::makeBlock(interactiveProfile);
    audiomemory::put<std::uint32_t>(block.get(), layout::profileID, 7);
    EXPECT_EQ(failureOf([&] { session.streamCoreAudio(block.get(), [] { return false; }); }),
              "Unknown shared-memory audio timing profile");
    EXPECT_TRUE(controller.commandsWritten().empty());

    audiomemory::put<std::uint32_t>(block.get(), layout::profileID, interactiveProfile);
    // A device reporting 4 outputs, 4 inputs and alignment 2 is refused after the pipes are
    // opened; they are released without abort and no capture is ever queued.
    controller.setDeviceInfoReply(deviceInfoReport(4, 4, 2));
    EXPECT_EQ(failureOf([&] { session.streamCoreAudio(block.get(), [] { return false; }); }),
              "HAL prototype requires one stereo mode-2 stream");
    EXPECT_EQ(controller.abortCount(0x82), 0u) << "its pipes are released, not aborted";
    EXPECT_TRUE(rig->transfers(0x82).empty());
}

// Every running failure ends the stream with its own text, the clock invalid and the pipes
// aborted, and the block keeps the failed batch's trace with the phase that failed (1 entry,
// 2 codec, 4 output, 5 input, 6 clock, 7 output completion). Frames in the texts count from the
// first capture frame F; batch s ends with frame F + s + 1, when its completion runs.
TEST(AudioStreamFailures, EndTheStreamWithTheirTextsAndFailedPhases) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    // Each row installs its fault on a fresh rig, then builds the expected text from the first
    // capture frame F, which is only known once the run has happened.
    struct Case {
        const char* shows;
        std::function<void(AudioRig&)> setUp;
        std::function<std::string(std::uint64_t first)> failure;
        std::uint32_t failedPhase;
    };
    const auto frame = [](std::uint64_t value) { return std::to_string(value); };
    const std::vector<Case> cases = {
        {"a capture transaction of 12 bytes",
         [](AudioRig& rig) {
             rig.controller->setTransactionScripter([](SimController::TransactionScript& transaction) {
                 if (transaction.endpoint == 0x82 && transaction.transferSequence == 3 &&
                     transaction.index == 5) {
                     // The capture transaction is cut from the normal 48 bytes to 12, and the text
                     // reports that count.
                     transaction.bytes.resize(12);
                 }
             });
         },
         [](std::uint64_t) {
             return std::string("HAL input batch 3 transaction 5: status 0x0, bytes 12; invalid transaction, "
                                "framing or output-panic flag");
         },
         2},
        {"an output-panic flag",
         [](AudioRig& rig) {
             rig.controller->setTransactionScripter([](SimController::TransactionScript& transaction) {
                 if (transaction.endpoint == 0x82 && transaction.transferSequence == 2 &&
                     transaction.index == 0) {
                     // Setting the top bit of the first byte of a capture transaction marks the
                     // output-panic flag the text names.
                     transaction.bytes[0] |= 0x80;
                 }
             });
         },
         [](std::uint64_t) {
             return std::string("HAL input batch 2 transaction 0: status 0x0, bytes 48; invalid transaction, "
                                "framing or output-panic flag");
         },
         2},
        {"a failed capture transaction",
         [](AudioRig& rig) {
             rig.controller->setTransactionScripter([](SimController::TransactionScript& transaction) {
                 if (transaction.endpoint == 0x82 && transaction.transferSequence == 1 &&
                     transaction.index == 7) {
                     // The status placed in the expected text is the `kIOReturnOverrun` value set
                     // here, shown in hexadecimal.
                     transaction.status = kIOReturnOverrun;
                 }
             });
         },
         [](std::uint64_t) {
             return std::string("HAL input batch 1 transaction 7: status 0xE00002E8, bytes 48; invalid "
                                "transaction, framing or output-panic flag");
         },
         2},
        {"batch 5 completing before batch 4",
         [](AudioRig& rig) {
             rig.scriptTransfers([](SimController::TransferScript& transfer) {
                 if (transfer.endpoint == 0x82 && transfer.sequence == 4) {
                     // A delay of 1.5 ms, longer than one frame, holds batch 4's completion until
                     // after batch 5's, so the entry check sees batch 5 while expecting 4.
                     transfer.completionDelay = 1500us;
                 }
             });
         },
         [](std::uint64_t) {
             return std::string("HAL capture batch 5, expected 4, output slot 5 busy=false");
         },
         1},
        {"a failed capture batch",
         [](AudioRig& rig) {
             rig.scriptTransfers([](SimController::TransferScript& transfer) {
                 if (transfer.endpoint == 0x82 && transfer.sequence == 6) {
                     transfer.status = kIOReturnError;
                 }
             });
         },
         [&](std::uint64_t first) {
             // Batch 6 is scheduled at F + 6 and completes at the end of F + 7, giving a lead of
             // −1 ms.
             return "HAL capture completion batch 6, scheduled USB frame " + frame(first + 6) +
                    ", post-error current " + frame(first + 7) + ", post-error lead -1 ms failed: 0xE00002BC";
         },
         1},
        {"an output batch too late to be queued: captures from batch 3 on complete 17 ms late",
         [](AudioRig& rig) {
             rig.scriptTransfers([](SimController::TransferScript& transfer) {
                 if (transfer.endpoint == 0x82 && transfer.sequence >= 3) {
                     transfer.completionDelay = 17ms;
                 }
             });
         },
         [&](std::uint64_t first) {
             // Output batch 3 targets F + 3 + 16 = F + 19, but capture 3's completion, 17 ms late,
             // runs at F + 21, so the lead is 19 − 21 = −2 ms and queueing fails.
             return "HAL output enqueue batch 3, scheduled USB frame " + frame(first + 19) +
                    ", post-error current " + frame(first + 21) +
                    ", post-error lead -2 ms: Queueing an isochronous transfer failed: 0xE00002EE";
         },
         4},
        {"a refused capture batch 33, queued by batch 1's completion",
         [](AudioRig& rig) {
             rig.scriptTransfers([](SimController::TransferScript& transfer) {
                 // With 32 slots, batch 1's completion refills its slot with batch 33 at the end
                 // of F + 2, giving a lead of 33 − 2 = 31 ms when the controller refuses it.
                 if (transfer.endpoint == 0x82 && transfer.sequence == 33) {
                     transfer.refusal = kIOReturnNoMemory;
                 }
             });
         },
         [&](std::uint64_t first) {
             return "HAL capture enqueue batch 33, scheduled USB frame " + frame(first + 33) +
                    ", post-error current " + frame(first + 2) +
                    ", post-error lead 31 ms: Queueing an isochronous transfer failed: 0xE00002BD";
         },
         5},
        {"a clock reading 10 ms early from frame F + 10 on: batch 12's observation, 4 ms after batch "
         "8's, lands 6 ms before it",
         [](AudioRig& rig) {
             // Each frame reading looks up F from the recorded transfers; readings taken before
             // any capture is queued are not shifted.
             rig.controller->setFrameReadingScripter([&rig](USBFrameReading& reading) {
                 const std::vector<QueuedTransfer> captures = rig.transfers(0x82);
                 if (!captures.empty() && reading.frame >= captures[0].firstFrame + 10) {
                     reading.hostTime -= 10 * hostTicksPerMillisecond;
                 }
             });
         },
         [&](std::uint64_t first) {
             // From batch 8's observation (frame 432) to batch 12's (frame 624) there are 192
             // frames, that is 4 ms at 48 per ms. Readings 10 ms early then make the host delta 4
             // − 10 = −6 ms, so the clock step rejects the observation.
             return "HAL clock rejected capture batch 12: USB boundary " + frame(first + 13) + ", current " +
                    frame(first + 13) +
                    "; frames 432->624, observed host delta -6.0 ms; outside bounded holdover";
         },
         6},
        {"an output transaction sending 40 of 48 bytes",
         [](AudioRig& rig) {
             rig.controller->setTransactionScripter([](SimController::TransactionScript& transaction) {
                 if (transaction.endpoint == 0x06 && transaction.transferSequence == 3 &&
                     transaction.index == 2) {
                     // The transaction reports 40 bytes sent, where 48 are expected; this fails
                     // output batch 3, scheduled at F + 19 and completed at the end of F + 20.
                     transaction.reportedCount = 40;
                 }
             });
         },
         [&](std::uint64_t first) {
             return "HAL output completion batch 3, scheduled USB frame " + frame(first + 19) +
                    ", post-error current " + frame(first + 20) +
                    ", post-error lead -1 ms: transfer status 0x0; transaction 2 status 0x0, bytes 40/48";
         },
         7},
        {"a failed output batch",
         [](AudioRig& rig) {
             rig.scriptTransfers([](SimController::TransferScript& transfer) {
                 if (transfer.endpoint == 0x06 && transfer.sequence == 1) {
                     // Output batch 1 sits 16 frames after capture 1 at F + 17 and completes at F
                     // + 18.
                     transfer.status = kIOReturnError;
                 }
             });
         },
         [&](std::uint64_t first) {
             return "HAL output completion batch 1, scheduled USB frame " + frame(first + 17) +
                    ", post-error current " + frame(first + 18) +
                    ", post-error lead -1 ms: transfer status 0xE00002BC";
         },
         7},
    };
    for (const Case& row : cases) {
        // The rig is built inside the loop so each is destroyed before the next is made, because
        // the audio host-time source is process-wide.
        AudioRig rig;
        row.setUp(rig);
        const audiomemory::Block block = audiomemory::makeBlock(interactiveProfile);
        const std::string failure =
            failureOf([&] { rig.session->streamCoreAudio(block.get(), [] { return false; }); });
        const std::vector<QueuedTransfer> captures = rig.transfers(0x82);
        ASSERT_FALSE(captures.empty()) << row.shows;
        EXPECT_EQ(failure, row.failure(captures[0].firstFrame)) << row.shows;
        ZI3AudioSnapshot snapshot{};
        ASSERT_TRUE(zi3_audio_snapshot(block.get(), &snapshot));
        EXPECT_EQ(snapshot.clockValid, 0u) << row.shows;
        // Exactly one fault trace is kept, and its failed-phase field must name where the row's
        // fault was caught.
        EXPECT_EQ(audiomemory::at<std::uint64_t>(block.get(), layout::faultTraceCount), 1u) << row.shows;
        EXPECT_EQ(
            audiomemory::at<std::uint32_t>(block.get(), layout::lastFaultTrace + layout::traceFailedPhase),
            row.failedPhase)
            << row.shows;
        EXPECT_EQ(rig.controller->abortCount(0x82), 1u) << row.shows;
        EXPECT_EQ(rig.controller->abortCount(0x06), 1u) << row.shows;
    }
}

// The audio layer's host time, which holds the event thread once, at the first reading taken where
// `holdsHere` says, until the stream's clean-up has begun to abort the capture pipe: the completion
// caught there is past its stop check when the stream stops. It waits on the clock, so that time
// moves on to the caller's next question while it holds.
class CompletionHold {
public:
    CompletionHold(AudioRig& rig, ZI3AudioMemory* block,
                   std::function<bool(const ZI3AudioSnapshot&)> holdsHere)
        : m_rig(rig), m_block(block), m_holdsHere(std::move(holdsHere)) {
        // Stacks over the rig's host-time source; the destructor restores it, so a hold must be
        // destroyed before its rig, as the declaration order in the loop below ensures.
        m_previous = zi3_audio_set_host_time_source(&m_source);
    }
    ~CompletionHold() { zi3_audio_set_host_time_source(m_previous); }
    CompletionHold(const CompletionHold&) = delete;
    CompletionHold& operator=(const CompletionHold&) = delete;

    bool holding() const { return m_holding; }
    bool released() const { return m_released; }

private:
    // Runs on whatever thread reads host time. Only the first reading that matches `holdsHere`
    // blocks; every later one passes straight through.
    static std::uint64_t read(void* context) {
        auto& self = *static_cast<CompletionHold*>(context);
        ZI3AudioSnapshot snapshot{};
        if (!self.m_holding && zi3_audio_snapshot(self.m_block, &snapshot) && self.m_holdsHere(snapshot)) {
            self.m_holding = true;
            // Sleeping on the virtual clock, not in real time, lets time advance so the test
            // thread's poll can see `holding()` and stop the stream, which then aborts the capture
            // pipe and releases this loop.
            while (self.m_rig.controller->abortCount(0x82) == 0) {
                self.m_rig.clock->sleepFor(1ms);
            }
            self.m_released = true;
        }
        // The time is read after any hold, so the held completion sees the later time.
        return self.m_rig.clock->now();
    }

    AudioRig& m_rig;
    ZI3AudioMemory* m_block;
    std::function<bool(const ZI3AudioSnapshot&)> m_holdsHere;
    // Atomic because the poll reads these on the test thread while `read` writes them on the
    // thread that took the reading.
    std::atomic<bool> m_holding = false;
    std::atomic<bool> m_released = false;
    ZI3HostTimeSource m_source{&CompletionHold::read, this};
    const ZI3HostTimeSource* m_previous = nullptr;
};

// A completion still running when the stream stops leaves no valid clock behind it: the clock is
// invalid once the stream has returned, and a completion that reaches its clock step after the stop
// publishes nothing.
TEST(AudioStreamStop, LeavesTheClockInvalidWhateverACompletionStillDoes) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(120));
    struct Case {
        const char* shows;
        std::function<bool(const ZI3AudioSnapshot&)> holdsHere;
        bool publicationBegun; // before the stop
    };
    const std::vector<Case> cases = {
        {"held inside the first clock publication, between the clock's values and its valid flag",
         [](const ZI3AudioSnapshot& snapshot) { return snapshot.frames != 0 && snapshot.clockValid == 0; },
         true},
        {"held in the first batch's playback read, before its clock step",
         [](const ZI3AudioSnapshot& snapshot) { return snapshot.frames == 0; }, false},
    };
    for (const Case& row : cases) {
        AudioRig rig;
        // Profile 1 answers a capture 128 ms later, so that the held batch's answer, queued after its
        // playback read, is still ahead of the bus when the hold of up to 100 ms ends.
        const audiomemory::Block block = audiomemory::makeBlock(1);
        // The consumer reads playback, so that a playback miss reads the host time too.
        audiomemory::put<std::uint32_t>(block.get(), layout::consumerActive, 1);
        // Declared after the rig so it is destroyed first, putting back the rig's host-time source
        // before the rig restores its own previous one.
        CompletionHold hold(rig, block.get(), row.holdsHere);
        // Asks to stop on the first poll after the hold has engaged, so the stop always overlaps
        // the held completion.
        rig.session->streamCoreAudio(block.get(), [&] { return hold.holding(); });

        EXPECT_TRUE(hold.released()) << row.shows;
        EXPECT_EQ(audiomemory::at<std::uint64_t>(block.get(), layout::faultTraceCount), 0u)
            << row.shows << ": the held completion went on to its end without a failure";
        EXPECT_EQ(rig.controller->abortCount(0x82), 1u) << row.shows;
        EXPECT_EQ(rig.controller->abortCount(0x06), 1u) << row.shows;
        ZI3AudioSnapshot stopped{};
        ASSERT_TRUE(zi3_audio_snapshot(block.get(), &stopped)) << row.shows;
        EXPECT_EQ(stopped.clockValid, 0u) << row.shows;
        // `clockPublishHost` is non-zero exactly when the held completion had started publishing
        // before the stop.
        EXPECT_EQ(stopped.clockPublishHost != 0, row.publicationBegun) << row.shows;
        // Gives the released completion and the aborted transfers time to finish, then checks that
        // nothing they did made the clock valid again.
        rig.clock->sleepFor(100ms);
        EXPECT_EQ(rig.controller->pendingTransferCount(), 0u) << row.shows;
        ASSERT_TRUE(zi3_audio_snapshot(block.get(), &stopped)) << row.shows;
        EXPECT_EQ(stopped.clockValid, 0u) << row.shows;
    }
}

TEST_F(AudioSessionTest, AFailingFrameQueryEndsTheStream) {
    const audiomemory::Block block = audiomemory::makeBlock(interactiveProfile);
    // Queries start failing 150.5 ms into the stream, between frame ends, and the stream reports
    // the failed query as its own error.
    std::thread failQueries = rig->after(150500us, [&] { controller.setFrameQueryFailure(true); });
    EXPECT_EQ(failureOf([&] { session.streamCoreAudio(block.get(), [] { return false; }); }),
              "HAL USB frame query failed");
    // The stream has already run past 150.5 ms of virtual time, so this join does not block
    // outside the clock.
    failQueries.join();
}

TEST_F(AudioSessionTest, UnpluggingEndsTheStreamAndNoLateCompletionTouchesTheBlock) {
    auto block = std::make_unique<audiomemory::Block>(audiomemory::makeBlock(interactiveProfile));
    // Between two frame ends, so that no completion is due in the same instant.
    std::thread unplug = rig->after(250500us, [&] { controller.detach(); });
    const std::string failure =
        failureOf([&] { session.streamCoreAudio(block->get(), [] { return false; }); });
    // Only the prefix and suffix are checked, because the batch number depends on the timing of
    // the unplug.
    EXPECT_TRUE(failure.starts_with("HAL output completion batch ")) << failure;
    EXPECT_TRUE(
        failure.ends_with(": transfer status 0xE00002C0; transaction 0 status 0xE00002C0, bytes 0/48"))
        << failure;
    unplug.join();
    // The block may go as soon as the stream has returned.
    block.reset();
    clock.sleepFor(1s);
    EXPECT_EQ(controller.pendingTransferCount(), 0u);
}

} // namespace
