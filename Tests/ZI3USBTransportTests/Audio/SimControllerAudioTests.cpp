/*
 * Tests the simulated controller's isochronous pipes, and its sample signal, beneath the session.
 * The SimAudioPipes fixture attaches the controller on a virtual clock, claims interface 0 in
 * alternate setting 1, and opens capture pipe 0x82 and playback pipe 0x06. Its queue helper
 * enqueues a batch at a frame and returns an Outcome that the completion fills in. The tests cover
 * completion times and transaction timestamps, refusal of frames too old or too new, stalls that
 * end only on cancel, and unplugging. The SimAudioSignal tests check loopback latency and playback
 * check bytes.
 */
#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "Audio/ZI3Alignment2Encoders.h"
#include "AudioSessionHarness.h"

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

// The audio pipes of the simulated controller, opened directly, on a virtual clock.
class SimAudioPipes : public ::testing::Test {
protected:
    void SetUp() override {
        controller->attach();
        device = controller->findDevice(0x17CC, 0x1940);
        interface = device->claimInterface(0);
        interface->selectAlternateSetting(1);
        capture = interface->openPipe(0x82);
        playback = interface->openPipe(0x06);
    }

    // Written by the completion on the controller's side and read by the test, hence the lock;
    // calls exposes a completion delivered more than once.
    struct Outcome {
        std::mutex lock;
        bool finished = false;
        // Starts at NotReady so an unfinished outcome is never mistaken for success.
        IOReturn status = kIOReturnNotReady;
        HostTime at = 0;
        int calls = 0;
    };

    std::shared_ptr<Outcome> queue(USBPipe& pipe, const std::shared_ptr<IsochronousBatch>& batch,
                                   std::uint64_t frame) {
        auto outcome = std::make_shared<Outcome>();
        // The callback holds its own reference to outcome, so the record outlives the caller
        // dropping it.
        pipe.enqueueIsochronous(batch, frame, [outcome, this](IOReturn status) {
            const std::lock_guard guard(outcome->lock);
            outcome->finished = true;
            outcome->status = status;
            outcome->at = clock->now();
            ++outcome->calls;
        });
        return outcome;
    }

    // Builds a zeroed batch of back-to-back transactions. Transaction i starts at i × size and
    // asks for size bytes, with its status preset to kIOReturnInvalid so any transaction left
    // untouched stands out.
    static std::shared_ptr<IsochronousBatch> batchOf(std::size_t transactions, std::uint32_t size) {
        auto batch = std::make_shared<IsochronousBatch>();
        batch->data.assign(transactions * size, 0);
        for (std::size_t index = 0; index < transactions; ++index) {
            batch->transactions.push_back(
                {static_cast<std::uint32_t>(index * size), size, kIOReturnInvalid, 0, 0});
        }
        return batch;
    }

    std::uint64_t frameNow() { return interface->currentFrame().frame; }

    // Members initialise in declaration order: the clock exists before the controller built on it,
    // and the test thread joins the clock as a participant so virtual time waits for it.
    RealTimeWatchdog watchdog{std::chrono::seconds(60)};
    std::shared_ptr<VirtualClock> clock = VirtualClock::create();
    ClockParticipant testThread = clock->participate();
    std::shared_ptr<SimController> controller = SimController::create(clock);
    std::unique_ptr<USBDevice> device;
    std::unique_ptr<USBInterface> interface;
    std::shared_ptr<USBPipe> capture;
    std::shared_ptr<USBPipe> playback;
};

TEST_F(SimAudioPipes, ATransferRunsFromItsFrameAndCompletesWhenItsLastFrameEnds) {
    const USBFrameReading reading = interface->currentFrame();
    EXPECT_EQ(reading.hostTime, reading.frame * hostTicksPerMillisecond);
    // Three frames ahead, inside the window the pipe accepts.
    const std::uint64_t first = reading.frame + 3;
    const auto batch = batchOf(12, 256);
    const auto outcome = queue(*capture, batch, first);
    clock->sleepFor(10ms);
    ASSERT_TRUE(outcome->finished);
    EXPECT_EQ(outcome->status, kIOReturnSuccess);
    // Twelve microframes span frames first and first + 1.
    EXPECT_EQ(outcome->at, (first + 2) * hostTicksPerMillisecond);
    ZI3Alignment2AudioDecoder decoder(1);
    for (std::size_t index = 0; index < 12; ++index) {
        const IsochronousTransaction& transaction = batch->transactions[index];
        EXPECT_EQ(transaction.status, kIOReturnSuccess);
        // Each transaction asks for 256 bytes but receives 48, which decode to 12 samples.
        EXPECT_EQ(transaction.completeCount, 48u);
        // Stamped at the end of its microframe: transaction 0 at first ms + 1/8 ms, transaction 11
        // at first ms + 12/8 ms.
        EXPECT_EQ(transaction.timeStamp, (first * 8 + index + 1) * hostTicksPerMillisecond / 8);
        const ZI3AudioDecodeBatch decoded =
            decoder.decode(std::span(batch->data).subspan(transaction.offset, transaction.completeCount));
        EXPECT_EQ(decoded.samples.size(), 12u);
        EXPECT_EQ(decoded.invalidCheckByteCount, 0);
    }
}

TEST_F(SimAudioPipes, AFramePastOrFarAheadIsRefusedAtOnce) {
    struct Case {
        std::int64_t framesAhead;
        IOReturn code;
    };
    // The current frame and earlier ones are too old; 10,001 frames ahead is too new.
    for (const Case& row :
         std::vector<Case>{{0, kIOReturnIsoTooOld}, {-5, kIOReturnIsoTooOld}, {10'001, kIOReturnIsoTooNew}}) {
        try {
            queue(*capture, batchOf(8, 256), frameNow() + static_cast<std::uint64_t>(row.framesAhead));
            ADD_FAILURE() << row.framesAhead;
        } catch (const USBHostError& error) {
            EXPECT_EQ(error.code(), row.code) << row.framesAhead;
        }
    }
    // Refused enqueues leave nothing pending.
    EXPECT_EQ(controller->pendingTransferCount(), 0u);
}

TEST_F(SimAudioPipes, AStalledTransferCompletesOnlyWhenCancelledAndThenAfterItsCancelDelay) {
    controller->setTransferScripter([](SimController::TransferScript& transfer) {
        transfer.stalled = true;
        transfer.cancelDelay = 2s;
    });
    const auto batch = batchOf(8, 256);
    const auto outcome = queue(*capture, batch, frameNow() + 1);
    // 30 s without a completion shows that a stalled transfer waits indefinitely.
    clock->sleepFor(30s);
    EXPECT_FALSE(outcome->finished);
    const HostTime cancelledAt = clock->now();
    capture->cancelAll();
    EXPECT_EQ(controller->abortCount(0x82), 1u);
    clock->sleepFor(3s);
    ASSERT_TRUE(outcome->finished);
    // It completes exactly 2 s after the cancel, as aborted, and only once.
    EXPECT_EQ(outcome->at, cancelledAt + secondsInTicks(2));
    EXPECT_EQ(outcome->status, kIOReturnAborted);
    EXPECT_EQ(batch->transactions[0].status, kIOReturnAborted);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(SimAudioPipes, UnpluggingEndsEveryTransferAtOnceAndLaterFramesAreRefused) {
    controller->setTransferScripter([](SimController::TransferScript& transfer) { transfer.stalled = true; });
    const auto stalled = queue(*capture, batchOf(8, 256), frameNow() + 1);
    const auto playing = queue(*playback, batchOf(8, 48), frameNow() + 1);
    controller->detach();
    clock->sleepFor(1ms);
    EXPECT_EQ(stalled->status, kIOReturnNoDevice);
    EXPECT_EQ(playing->status, kIOReturnNoDevice);
    // After the detach, a frame query returns the failure sentinel.
    EXPECT_EQ(interface->currentFrame().frame, USBFrameReading::failedQuery);
    EXPECT_THROW(queue(*capture, batchOf(8, 256), frameNow() + 1), USBHostError);
}

// The sample side on its own: loopback hears the played frames L frames later, and the playback
// decoder reads back what the tone encoder wrote.
TEST(SimAudioSignal, LoopbackReturnsThePlayedFramesLatencyFramesLater) {
    // Latency counted in audio frames.
    constexpr std::uint64_t latency = 5;
    constexpr std::uint64_t firstMicroframe = 8'000'000;
    SimAudioSignal signal;
    signal.setLoopback(latency);
    ZI3Alignment2ToneEncoder tone(1, 1, 48'000.0, 1'000.0, -6.0);
    // Starts at microframe 8,000,000 for 8 transactions. Frame positions run at 6 per microframe,
    // so 8 transactions of 48 bytes carry 48 frames.
    signal.beginPlayback(firstMicroframe, 8);
    for (int transaction = 0; transaction < 8; ++transaction) {
        signal.playbackPayload(tone.encode(48));
    }
    const std::vector<SimAudioFrame> played = signal.playbackFrames();
    ASSERT_EQ(played.size(), 48u);
    EXPECT_EQ(signal.playbackCheckErrors(), 0u);
    EXPECT_EQ(played[0].position, firstMicroframe * 6);

    ZI3Alignment2AudioDecoder decoder(1);
    std::vector<std::int32_t> heard;
    for (std::uint64_t microframe = firstMicroframe; microframe < firstMicroframe + 8; ++microframe) {
        for (const ZI3DecodedAudioSample& sample :
             decoder.decode(signal.capturePayload(microframe, 48)).samples) {
            if (sample.channel == 1) {
                heard.push_back(sample.rawValue);
            }
        }
    }
    ASSERT_EQ(heard.size(), 48u);
    for (std::size_t frame = 0; frame < 48; ++frame) {
        // Frame f hears played frame f − 5; the first five frames come before anything was played
        // and hear 0.
        const std::int32_t expected = frame >= latency ? played[frame - latency].channel1 : 0;
        EXPECT_EQ(heard[frame], expected) << "frame " << frame;
    }
    // A nonzero sample rules out a silent tone, which would let every comparison above pass on
    // zeros.
    EXPECT_NE(heard[latency + 3], 0);
}

TEST(SimAudioSignal, CountsPlaybackCheckBytesThatBreakTheLayout) {
    SimAudioSignal signal;
    signal.beginPlayback(100, 1);
    // One transaction at microframe 100 whose payload breaks the layout in one place counts as
    // exactly one error.
    signal.playbackPayload(Bytes{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}); // the second group should have 00
    EXPECT_EQ(signal.playbackCheckErrors(), 1u);
}

} // namespace
