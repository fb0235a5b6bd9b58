// The continuous audio operations of the device session: the silent full-duplex probe that keeps
// batches queued, and the stream through the audio memory block. Their completions run on the
// host's event thread and may come after the operation has returned (late, or held back until
// cancelled): they share with the operation only what they hold themselves (batches, counters,
// state) and reach the pipes and the interface through weak references, which they use only while
// the operation still runs.

#include "Audio/ZI3Alignment2Encoders.h"
#include "ZI3AudioClock.h"
#include "ZI3AudioMemory.h"
#include "ZI3AudioProfile.h"
#include "ZI3ContinuousDuplexState.h"
#include "ZI3DeviceSession.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// Eight transactions share one frame, so a batch of 64 transactions spans 8 frames; the batch-size
// check in the probe keeps batch sizes a multiple of this.
constexpr std::int64_t transactionsPerFrame = 8;
// The first batch lies 100 frames (100 ms) ahead, time enough to queue the others behind it.
constexpr std::uint64_t startLeadFrames = 100;
// Size of the separate capture taken after the continuous run, whose observations go into the
// probe report.
constexpr std::int64_t verificationTransactions = 256;
// Extra time added to the probe's duration before its wait for completion gives up.
constexpr auto duplexGrace = 10s;
// How often the streaming loop checks the caller's stop request while it waits for a failure.
constexpr auto stopPollInterval = 100ms;
// Bounds the clean-up's wait for a completion that was already past its stop check; such a
// completion only computes and writes memory, so it ends within microseconds.
constexpr auto completionDrainWait = 5s;
// Bytes of one output slot of the stream, the most one transaction carries.
constexpr std::uint32_t outputSlotBytes = 512;
// A queried frame with this bit set counts as a failed frame query in the stream's capture
// completion.
constexpr std::uint64_t topBit = std::uint64_t{1} << 63;

// Formats a status code in hex digits only; callers add the "0x" in front. The 24-character buffer
// holds all 16 digits of a 64-bit value plus the terminator.
std::string upperHex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// Shortest text that reads back as the same double, with ".0" when it would look like an integer.
std::string decimal(double value) {
    char text[64];
    // With no precision given, to_chars writes the shortest form that reads back exactly.
    const auto result = std::to_chars(text, text + sizeof text, value);
    std::string written(text, result.ptr);
    // A written "e" also counts as non-integer looking, so 1e+20 stays as written, while 3.0,
    // first written as "3", becomes "3.0". Infinities and NaN are left as written.
    if (std::isfinite(value) && written.find_first_of(".e") == std::string::npos) {
        written += ".0";
    }
    return written;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Continuous silent full-duplex probe

struct ZI3DeviceSession::ContinuousDuplexRun : std::enable_shared_from_this<ContinuousDuplexRun> {
    // framesPerBatch is derived by dividing by transactionsPerFrame, so 32 transactions per batch
    // give 4 frames. The silence encoder is sized from the capture configuration's stream count.
    ContinuousDuplexRun(std::shared_ptr<ZI3ContinuousDuplexState> duplexState,
                        const PreparedAudioCapture& prepared, std::int64_t transactionCount,
                        std::int64_t depth, std::uint64_t first)
        : state(std::move(duplexState)), capturePipe(prepared.input), playbackPipe(prepared.output),
          capturePacketSize(prepared.endpointMaximumPacketSize),
          playbackPacketSize(prepared.playbackMaximumPacketSize), transactionsPerBatch(transactionCount),
          queueDepth(depth), framesPerBatch(transactionCount / transactionsPerFrame), firstFrame(first),
          silence(prepared.configuration.streamCount()) {}

    // Queues the next capture batch unless the run has failed or queued them all.
    void scheduleNextCapture() {
        // The reserved index fixes the batch's frame. For example, index 3 with 4 frames per batch
        // starts 12 frames after firstFrame.
        const std::optional<std::int64_t> index = state->reserveCaptureBatchIndex();
        if (!index) {
            return;
        }
        // The pipe is locked only for the call, so a completion that arrives after the probe has
        // returned finds the pipe gone and queues nothing.
        const std::shared_ptr<USBPipe> pipe = capturePipe.lock();
        if (!pipe) {
            return; // the probe is over
        }
        // Each capture gets a fresh batch. The completion lambda holds both the batch and the run,
        // keeping them alive until the pipe reports back.
        std::shared_ptr<IsochronousBatch> batch = captureBatch(transactionsPerBatch, capturePacketSize);
        pipe->enqueueIsochronous(batch, firstFrame + static_cast<std::uint64_t>(*index * framesPerBatch),
                                 [run = shared_from_this(), batch, index = *index](IOReturn status) {
                                     run->captureCompleted(*batch, index, status);
                                 });
    }

    // Each capture completion is recorded, answered with one playback batch, and then replaced by
    // one new capture. This keeps the queue depth of captures in flight until no more indices can
    // be reserved.
    void captureCompleted(const IsochronousBatch& batch, std::int64_t index, IOReturn status) {
        try {
            const Observations observations = captureObservations(batch);
            state->recordCapture(index, status, observations);
            // Once the state has failed, neither a playback batch nor a further capture is queued,
            // and this return skips the completion signal below.
            if (state->hasFailed()) {
                return;
            }
            // The playback batch is built from what this capture observed, filled with encoded
            // silence of the requested byte count.
            PlaybackBatch playback =
                preparePlaybackBatch(playbackPacketSize, observations,
                                     [this](std::int64_t byteCount) { return silence.encode(byteCount); });
            state->notePlaybackBatchScheduled();
            const std::shared_ptr<USBPipe> pipe = playbackPipe.lock();
            if (!pipe) {
                return;
            }
            // On the frames of capture batch index + queue depth.
            const auto frame = firstFrame + static_cast<std::uint64_t>((index + queueDepth) * framesPerBatch);
            pipe->enqueueIsochronous(
                playback.batch, frame,
                [run = shared_from_this(), sent = playback.batch](IOReturn playbackStatus) {
                    run->playbackCompleted(*sent, playbackStatus);
                });
        } catch (const std::exception& error) {
            state->fail(error);
            return;
        }
        // Scheduling has its own try block, so a failure to queue the next capture is recorded and
        // the completion check below still runs.
        try {
            scheduleNextCapture();
        } catch (const std::exception& error) {
            state->fail(error);
        }
        // Runs after every capture completion that got past the failure checks, letting the
        // probe's waiting thread wake once the state reports completion.
        state->signalIfComplete();
    }

    // Playback completions only update the counters. New work is driven solely by capture
    // completions.
    void playbackCompleted(const IsochronousBatch& batch, IOReturn status) {
        try {
            state->recordPlayback(status, batch.transactions);
        } catch (const std::exception& error) {
            state->fail(error);
        }
    }

    // Shared with the probe's thread, which waits on it and then reads its counters.
    const std::shared_ptr<ZI3ContinuousDuplexState> state;
    // Weak, so queued completions never keep the pipes alive after the probe's clean-up.
    const std::weak_ptr<USBPipe> capturePipe;
    const std::weak_ptr<USBPipe> playbackPipe;
    const std::int64_t capturePacketSize;
    const std::optional<std::int64_t> playbackPacketSize;
    const std::int64_t transactionsPerBatch;
    const std::int64_t queueDepth;
    const std::int64_t framesPerBatch;
    const std::uint64_t firstFrame;
    const ZI3Alignment2SilenceEncoder silence; // keeps no state, so both threads may use it
};

ZI3ContinuousDuplexProbeReport
ZI3DeviceSession::probeContinuousSilentDuplex(double duration, std::int64_t transactionsPerBatch,
                                              std::int64_t queueDepth, HexLogging hexLogging,
                                              const Logger& logger) {
    // Written as a negated range so that a NaN duration is rejected too.
    if (!(duration >= 1.0 && duration <= 60.0)) {
        throw ZI3TransportError::usb("Continuous full-duplex duration must be in 1...60 seconds");
    }
    // 8 to 256 in steps of 8, so every batch covers a whole number of frames, from 1 to 32.
    if (transactionsPerBatch < 8 || transactionsPerBatch > 256 || transactionsPerBatch % 8 != 0) {
        throw ZI3TransportError::usb("Continuous batch size must be a multiple of 8 in 8...256 transactions");
    }
    if (queueDepth < 2 || queueDepth > 64) {
        throw ZI3TransportError::usb("Continuous queue depth must be in 2...64 batches");
    }
    const PreparedAudioCapture prepared = prepareAudioCapture(hexLogging, logger, Playback::included);
    // On every way out, the capture pipe and then the playback pipe; completions still to come only
    // update the run, which they hold.
    struct Aborter {
        // The Aborter is declared after prepared, so it is destroyed first and the pipes it aborts
        // are still held when it runs.
        const PreparedAudioCapture& prepared;
        ~Aborter() {
            // Aborting runs on every exit, the error throws included. Abort errors are swallowed
            // so that they neither hide the original exception nor escape a destructor.
            for (const std::shared_ptr<USBPipe>& pipe : {prepared.input, prepared.output}) {
                if (pipe) {
                    try {
                        pipe->abort();
                    } catch (...) {
                    }
                }
            }
        }
    } aborter{prepared};
    // This check comes after the Aborter, so the input pipe is still aborted when it fails.
    if (!prepared.output) {
        throw ZI3TransportError::usb("Audio playback endpoint was not prepared");
    }
    // Enough batches for the duration at 8000 transactions a second, never fewer than the queue.
    const auto transactions = static_cast<std::int64_t>(std::ceil(duration * 8000.0));
    const std::int64_t target =
        std::max(queueDepth, (transactions + transactionsPerBatch - 1) / transactionsPerBatch);
    auto state =
        std::make_shared<ZI3ContinuousDuplexState>(target, prepared.configuration.streamCount(), m_clock);
    // All batch frames are fixed from this one reading: batch i starts i × framesPerBatch frames
    // later.
    const std::uint64_t firstFrame = m_interface->currentFrame().frame + startLeadFrames;
    auto run =
        std::make_shared<ContinuousDuplexRun>(state, prepared, transactionsPerBatch, queueDepth, firstFrame);
    // This primes one capture per queue slot. A failure here is recorded in the state rather than
    // thrown, and it surfaces after the wait through counters.failure.
    for (std::int64_t round = 0; round < queueDepth; ++round) {
        try {
            run->scheduleNextCapture();
        } catch (const std::exception& error) {
            state->fail(error);
        }
    }
    const HostTime deadline =
        m_clock->now() + static_cast<HostTime>(std::ceil(duration * 1e9)) + hostTicks(duplexGrace);
    // On timeout the throw runs the Aborter. Completions still to come keep the run and state
    // alive through their own references.
    if (!state->waitForCompletion(deadline)) {
        throw ZI3TransportError::usb("Timed out waiting for continuous full-duplex completion");
    }
    const ZI3ContinuousDuplexState::Counters counters = state->counters();
    if (counters.failure) {
        throw ZI3TransportError::usb(*counters.failure);
    }
    // Taken only after a successful run, as a separate capture on the same prepared pipes.
    Observations verification = captureAudioTransactions(prepared, verificationTransactions);
    return {duration,
            transactionsPerBatch,
            queueDepth,
            counters.completedCaptureBatchCount,
            counters.captureTransactionCount,
            counters.failedCaptureTransactionCount,
            counters.nonemptyCaptureTransactionCount,
            counters.captureByteCount,
            counters.captureLengthHistogram,
            counters.completedPlaybackBatchCount,
            counters.playbackTransactionCount,
            counters.failedPlaybackTransactionCount,
            counters.incompletePlaybackTransactionCount,
            counters.playbackByteCount,
            counters.transferredPlaybackByteCount,
            counters.checkedByteCount,
            counters.invalidCheckByteCount,
            counters.outputPanicFlagCount,
            probeReport(prepared, std::move(verification))};
}

// ---------------------------------------------------------------------------------------------
// Continuous stream through the audio memory block

struct ZI3DeviceSession::LiveAudioStream : std::enable_shared_from_this<LiveAudioStream> {
    // One reusable pair of batches per queue position. The capture batch is requeued each time it
    // completes, and its output batch carries the playback for that capture.
    struct Slot {
        std::shared_ptr<IsochronousBatch> capture;
        std::shared_ptr<IsochronousBatch> output;
        // True from the output enqueue until its completion. A capture that finds its slot's
        // output still busy fails the stream.
        bool outputBusy = false; // event thread only
        ZI3AudioTrace trace{};   // event thread only
    };

    LiveAudioStream(std::shared_ptr<HostClock> hostClock, ZI3AudioMemory* block,
                    const ZI3AudioProfile& profile)
        : clock(std::move(hostClock)), stoppedChanged(clock), memory(block),
          transactionsPerBatch(profile.transactionsPerBatch), batchCount(profile.batchCount),
          delayMS(profile.delayMS), batchMS(zi3_audio_profile_batch_ms(&profile)),
          delayFrames(zi3_audio_profile_delay_frames(&profile)) {
        // With delayFrames 10, the cursor starts at position 64.
        outputCursor.position = std::uint64_t{delayFrames} * 6 + 4;
    }

    // Frames are 1 ms, so batchMS is also the number of frames per batch. For example, sequence 5
    // with batchMS 4 starts 20 frames after firstFrame.
    std::uint64_t captureFrame(std::uint64_t sequence) const { return firstFrame + sequence * batchMS; }

    bool isStopped() {
        const std::lock_guard guard(lock);
        return stopped;
    }

    // A completion may write the block only between these two calls: once stopped, the block's
    // owner may release it as soon as the clean-up has returned, and the clean-up waits for every
    // completion that was already inside.
    bool enterBlock() {
        const std::lock_guard guard(lock);
        if (stopped) {
            return false;
        }
        // The counter is raised under the same lock that sets stopped, so stop's wait accounts for
        // every completion that got true here.
        ++completionsInBlock;
        return true;
    }

    void leaveBlock() {
        const std::lock_guard guard(lock);
        --completionsInBlock;
        // Wakes stop's wait for completionsInBlock to reach zero.
        stoppedChanged.notifyAll();
    }

    // Guarantees leaveBlock on every way out of a completion once enterBlock has succeeded.
    struct BlockUse {
        LiveAudioStream& stream;
        ~BlockUse() { stream.leaveBlock(); }
    };

    // Ends the stream on the caller's thread. The clock is invalidated at once, so that the consumer
    // stops using it while the pipes drain, and again once no completion is inside: one that was past
    // its stop check may have published it meanwhile.
    void stop(const PreparedAudioCapture& prepared) {
        {
            const std::lock_guard guard(lock);
            stopped = true;
            stoppedChanged.notifyAll();
        }
        zi3_audio_invalidate(memory);
        // Aborting both pipes makes the queued transfers complete, and their completions then
        // return at enterBlock.
        for (const std::shared_ptr<USBPipe>& pipe : {prepared.input, prepared.output}) {
            try {
                pipe->abort();
            } catch (...) {
            }
        }
        {
            std::unique_lock guard(lock);
            // The wait's result is ignored: after completionDrainWait, the stop goes ahead even if
            // a completion is still inside.
            stoppedChanged.waitFor(guard, completionDrainWait, [&] { return completionsInBlock == 0; });
        }
        zi3_audio_invalidate(memory);
    }

    // The first failure stops the stream and invalidates the block's clock at once.
    void fail(std::exception_ptr error) {
        {
            const std::lock_guard guard(lock);
            stopped = true;
            // Only the first error is kept; later ones just set stopped again. The pipes are not
            // aborted here, but the main loop sees stopped, and its clean-up then calls stop.
            if (!failure) {
                failure = std::move(error);
            }
            stoppedChanged.notifyAll();
        }
        zi3_audio_invalidate(memory);
    }

    std::uint64_t queryFrame(USBFrameReading& reading) {
        const std::shared_ptr<USBInterface> device = interface.lock();
        // Without the interface, the reading is marked as a failed query with frame 0.
        reading = device ? device->currentFrame() : USBFrameReading{USBFrameReading::failedQuery, 0};
        return reading.frame;
    }

    // The lead is a signed difference. With wanted 1000 and current 1003, it shows -3 ms: the
    // frame had already passed when the error was described.
    std::string scheduleDescription(const std::string& label, std::uint64_t sequence, std::uint64_t wanted) {
        USBFrameReading reading;
        const std::uint64_t current = queryFrame(reading);
        return "HAL " + label + " batch " + std::to_string(sequence) + ", scheduled USB frame " +
               std::to_string(wanted) + ", post-error current " + std::to_string(current) +
               ", post-error lead " + std::to_string(static_cast<std::int64_t>(wanted - current)) + " ms";
    }

    // Queues the slot's capture batch as the next sequence.
    void enqueue(std::size_t slotIndex, ZI3AudioTrace* trace) {
        Slot& slot = slots[slotIndex];
        // Clears the results of the batch's previous use, so stale statuses and counts are never
        // read as new ones.
        for (IsochronousTransaction& transaction : slot.capture->transactions) {
            transaction.status = kIOReturnInvalid;
            transaction.completeCount = 0;
            transaction.timeStamp = 0;
        }
        // The sequence number is used up even if the enqueue below fails.
        const std::uint64_t sequence = nextCapture++;
        const std::uint64_t frame = captureFrame(sequence);
        try {
            const std::shared_ptr<USBPipe> pipe = capturePipe.lock();
            if (!pipe) {
                throw USBHostError(kIOReturnNoDevice, "Queueing an isochronous transfer");
            }
            pipe->enqueueIsochronous(slot.capture, frame,
                                     [stream = shared_from_this(), slotIndex, sequence](IOReturn status) {
                                         stream->captureCompleted(slotIndex, sequence, status);
                                     });
        } catch (const std::exception& error) {
            // Errors raised here reach the start task during start-up, and the capture
            // completion's catch-all later on.
            zi3_audio_trace_fail(trace, clock->now());
            throw ZI3TransportError::usb(scheduleDescription("capture enqueue", sequence, frame) + ": " +
                                         error.what());
        }
    }

    void captureCompleted(std::size_t slotIndex, std::uint64_t sequence, IOReturn status) {
        // After a stop or failure, the completion returns without touching the slot, the memory
        // block or the trace.
        if (!enterBlock()) {
            return;
        }
        const BlockUse blockUse{*this};
        const HostTime entry = clock->now();
        Slot& slot = slots[slotIndex];
        ZI3AudioTrace trace{};
        zi3_audio_trace_begin(memory, &trace, sequence, entry, previousCaptureEntry, previousCaptureExit);
        const std::uint64_t captureUSB = captureFrame(sequence);
        // With sequence 2, batchMS 4 and delayMS 12, the capture covers firstFrame+8, and its
        // output is queued at firstFrame+20.
        const std::uint64_t outputUSB = captureUSB + delayMS;
        trace.captureUSB = captureUSB;
        trace.outputUSB = outputUSB;
        try {
            if (status != kIOReturnSuccess) {
                throw ZI3TransportError::iokit(
                    status, scheduleDescription("capture completion", sequence, captureUSB));
            }
            // Captures must complete in sequence order, and the slot's previous output must have
            // finished. With N slots, sequence s then always uses slot s mod N.
            if (sequence != expectedCapture || slot.outputBusy) {
                throw ZI3TransportError::usb("HAL capture batch " + std::to_string(sequence) + ", expected " +
                                             std::to_string(expectedCapture) + ", output slot " +
                                             std::to_string(slotIndex) +
                                             " busy=" + (slot.outputBusy ? "true" : "false"));
            }
            expectedCapture = sequence + 1;
            zi3_audio_trace_phase(&trace, 2, clock->now());
            IsochronousBatch& input = *slot.capture;
            IsochronousBatch& output = *slot.output;
            for (std::size_t index = 0; index < input.transactions.size(); ++index) {
                const IsochronousTransaction& transaction = input.transactions[index];
                const std::uint32_t count = transaction.completeCount;
                // A count beyond the slot would read the next one (or past the buffer), so it is
                // as invalid as a bad frame.
                const bool valid =
                    transaction.status == kIOReturnSuccess && count <= outputSlotBytes && count % 8 == 0 &&
                    count <= transaction.requestCount &&
                    std::uint64_t{transaction.offset} + count <= input.data.size() &&
                    zi3_audio_capture(memory, &capturedFrames, input.data.data() + transaction.offset, count);
                if (!valid) {
                    throw ZI3TransportError::usb(
                        "HAL input batch " + std::to_string(sequence) + " transaction " +
                        std::to_string(index) + ": status 0x" + upperHex(transaction.status) + ", bytes " +
                        std::to_string(count) + "; invalid transaction, framing or output-panic flag");
                }
                // Each output transaction carries as many bytes as its capture delivered.
                const std::uint32_t offset = static_cast<std::uint32_t>(index) * outputSlotBytes;
                zi3_audio_playback(memory, &outputCursor, output.data.data() + offset, count);
                // The request count is the captured byte count. The output completion compares
                // each completeCount against it.
                output.transactions[index] = {offset, count, kIOReturnInvalid, 0, 0};
            }
            zi3_audio_publish_capture(memory, capturedFrames);
            zi3_audio_trace_phase(&trace, 3, clock->now());
            USBFrameReading reading;
            // The reading's host time is used again below to place the USB boundary for the clock.
            const std::uint64_t current = queryFrame(reading);
            zi3_audio_trace_phase(&trace, 0, clock->now());
            if ((current & topBit) != 0) {
                trace.failedPhase = 3;
                trace.faultHost = clock->now();
                throw ZI3TransportError::usb("HAL USB frame query failed");
            }
            // For example, outputUSB 1020 with current 1011 gives a lead of 9 ms. Lateness counts
            // only frames past the end of the capture batch, and is 0 before it.
            const auto lead = static_cast<std::int64_t>(outputUSB - current);
            const std::uint64_t captureEnd = captureUSB + batchMS;
            const std::uint64_t lateness = current >= captureEnd ? current - captureEnd : 0;
            zi3_audio_record_timing(memory, lead, lateness);
            trace.queriedUSB = current;
            trace.leadMS = lead;
            trace.hasLead = 1;

            // Set before the enqueue. If the enqueue throws, the stream fails anyway, so the flag
            // stays set.
            slot.outputBusy = true;
            zi3_audio_trace_phase(&trace, 4, clock->now());
            try {
                const std::shared_ptr<USBPipe> pipe = playbackPipe.lock();
                if (!pipe) {
                    throw USBHostError(kIOReturnNoDevice, "Queueing an isochronous transfer");
                }
                pipe->enqueueIsochronous(
                    slot.output, outputUSB,
                    [stream = shared_from_this(), slotIndex, sequence](IOReturn outputStatus) {
                        stream->outputCompleted(slotIndex, sequence, outputStatus);
                    });
            } catch (const USBHostError& error) {
                throw ZI3TransportError::usb(scheduleDescription("output enqueue", sequence, outputUSB) +
                                             ": " + error.what());
            }

            zi3_audio_trace_phase(&trace, 5, clock->now());
            // This requeues the same slot's capture batch as the next sequence, which keeps the
            // slots rotating.
            if (!isStopped()) {
                enqueue(slotIndex, &trace);
            }

            zi3_audio_trace_phase(&trace, 6, clock->now());
            if (zi3_audio_clock_due(&audioClock, capturedFrames)) {
                const ZI3AudioClock before = audioClock;
                const HostTime boundary =
                    zi3_audio_usb_boundary_host(captureEnd, current, reading.hostTime, ticksPerMillisecond);
                const int observed =
                    zi3_audio_clock_observe(&audioClock, capturedFrames, boundary, ticksPerFrame);
                // The clock observation returns 1 to publish, 2 to defer, and any other result
                // rejects the batch and fails the stream.
                if (observed == 1) {
                    // A clock published after the stop would outlive the stream.
                    if (!isStopped()) {
                        zi3_audio_clock(memory, &audioClock);
                    }
                } else if (observed == 2) {
                    zi3_audio_clock_deferred(memory);
                } else {
                    // The gap in milliseconds between the rejected boundary and the last accepted
                    // clock's host time, for the error text only.
                    const double delta = (static_cast<double>(boundary) - static_cast<double>(before.host)) /
                                         ticksPerMillisecond;
                    throw ZI3TransportError::usb(
                        "HAL clock rejected capture batch " + std::to_string(sequence) + ": USB boundary " +
                        std::to_string(captureEnd) + ", current " + std::to_string(current) + "; frames " +
                        std::to_string(before.frames) + "->" + std::to_string(capturedFrames) +
                        ", observed host delta " + decimal(delta) + " ms; outside bounded holdover");
                }
            }
            zi3_audio_trace_phase(&trace, 0, clock->now());
        } catch (...) {
            // Every error, including non-standard ones, marks the trace as failed and stops the
            // stream through fail.
            zi3_audio_trace_fail(&trace, clock->now());
            fail(std::current_exception());
        }
        zi3_audio_trace_phase(&trace, 0, clock->now());
        // The trace is kept in the slot so a failing output completion can record it later, and it
        // is recorded in the block even after a failure.
        slot.trace = trace;
        zi3_audio_trace_record(memory, &trace, 0);
        // These feed the next capture's trace as the previous entry and exit times.
        previousCaptureEntry = entry;
        previousCaptureExit = clock->now();
    }

    void outputCompleted(std::size_t slotIndex, std::uint64_t sequence, IOReturn status) {
        Slot& slot = slots[slotIndex];
        // Cleared before the stop check, so the flag is reset even for completions that arrive
        // after the stream stopped.
        slot.outputBusy = false;
        if (!enterBlock()) {
            return;
        }
        const BlockUse blockUse{*this};
        const IsochronousBatch& output = *slot.output;
        std::optional<std::size_t> faulty;
        // Only the first transaction that failed or moved fewer bytes than requested is reported.
        for (std::size_t index = 0; index < output.transactions.size(); ++index) {
            const IsochronousTransaction& transaction = output.transactions[index];
            if (transaction.status != kIOReturnSuccess ||
                transaction.completeCount != transaction.requestCount) {
                faulty = index;
                break;
            }
        }
        if (!faulty && status == kIOReturnSuccess) {
            return;
        }
        // Records a copy of the capture's trace marked as failed in phase 7, with the last
        // argument set to 1.
        ZI3AudioTrace excluded = slot.trace;
        excluded.failedPhase = 7;
        excluded.faultHost = clock->now();
        zi3_audio_trace_record(memory, &excluded, 1);
        const std::uint64_t outputUSB = captureFrame(sequence) + delayMS;
        std::string text = scheduleDescription("output completion", sequence, outputUSB) +
                           ": transfer status 0x" + upperHex(status);
        if (faulty) {
            const IsochronousTransaction& transaction = output.transactions[*faulty];
            text += "; transaction " + std::to_string(*faulty) + " status 0x" + upperHex(transaction.status) +
                    ", bytes " + std::to_string(transaction.completeCount) + "/" +
                    std::to_string(transaction.requestCount);
        }
        fail(std::make_exception_ptr(ZI3TransportError::usb(text)));
    }

    const std::shared_ptr<HostClock> clock;
    std::mutex lock;
    ClockCondition stoppedChanged;      // under lock
    bool stopped = false;               // guarded by lock
    std::exception_ptr failure;         // guarded by lock: the first failure of the running stream
    std::size_t completionsInBlock = 0; // guarded by lock: completions between enterBlock and leaveBlock

    // Set before the first enqueue, then read only.
    ZI3AudioMemory* const memory;
    const std::uint32_t transactionsPerBatch;
    const std::uint32_t batchCount;
    const std::uint32_t delayMS;
    const std::uint32_t batchMS;
    const std::uint32_t delayFrames;
    std::weak_ptr<USBInterface> interface;
    std::weak_ptr<USBPipe> capturePipe;
    std::weak_ptr<USBPipe> playbackPipe;
    std::uint64_t firstFrame = 0;
    // Host ticks per millisecond, and per audio frame at 48 frames a millisecond.
    double ticksPerMillisecond = static_cast<double>(hostTicksPerMillisecond);
    double ticksPerFrame = static_cast<double>(hostTicksPerMillisecond) / 48.0;
    std::vector<Slot> slots;

    // Event thread only.
    std::uint64_t nextCapture = 0;
    std::uint64_t expectedCapture = 0;
    std::uint64_t capturedFrames = 0;
    ZI3AudioOutputCursor outputCursor{};
    ZI3AudioClock audioClock{};
    HostTime previousCaptureEntry = 0;
    HostTime previousCaptureExit = 0;
};

void ZI3DeviceSession::streamCoreAudio(ZI3AudioMemory* memory, const std::function<bool()>& shouldStop) {
    // This call blocks until the event thread has queued every slot, so it cannot run on that
    // thread.
    requireOffEventThread();
    ZI3AudioSnapshot snapshot{};
    // An unreadable snapshot and an unknown profile ID both lead to the same error.
    const ZI3AudioProfile* profile =
        zi3_audio_snapshot(memory, &snapshot) ? zi3_audio_profile_by_id(snapshot.profileID) : nullptr;
    if (profile == nullptr) {
        throw ZI3TransportError::usb("Unknown shared-memory audio timing profile");
    }
    auto stream = std::make_shared<LiveAudioStream>(m_clock, memory, *profile);
    const PreparedAudioCapture prepared = prepareAudioCapture(
        HexLogging::off, [](const std::string&) {}, Playback::included);
    // This check runs before CleanUp exists, so on this throw stop is not called.
    if (prepared.configuration.streamCount() != 1 || !prepared.output) {
        // The pipes are released, not aborted.
        throw ZI3TransportError::usb("HAL prototype requires one stereo mode-2 stream");
    }
    struct CleanUp {
        LiveAudioStream& stream;
        const PreparedAudioCapture& prepared;
        // Declared after prepared, so it stops the stream and waits for completions before the
        // pipes are released. It runs on every way out from here, the rethrows below included.
        ~CleanUp() { stream.stop(prepared); }
    } cleanUp{*stream, prepared};

    // The block is reset before any slot or pipe is set up, so no completion can see the previous
    // contents.
    zi3_audio_reset(memory);
    stream->interface = m_interface;
    stream->capturePipe = prepared.input;
    stream->playbackPipe = prepared.output;
    const std::size_t transactionCount = stream->transactionsPerBatch;
    stream->slots.resize(stream->batchCount);
    for (LiveAudioStream::Slot& slot : stream->slots) {
        slot.capture =
            captureBatch(static_cast<std::int64_t>(transactionCount), prepared.endpointMaximumPacketSize);
    }
    for (LiveAudioStream::Slot& slot : stream->slots) {
        slot.output = std::make_shared<IsochronousBatch>();
        // Each output batch is zero-filled at 512 bytes a transaction; 32 transactions give 16384
        // bytes.
        slot.output->data.assign(transactionCount * outputSlotBytes, 0);
        slot.output->transactions.resize(transactionCount);
    }
    // Every capture and output frame is derived from this one reading through captureFrame.
    stream->firstFrame = m_interface->currentFrame().frame + startLeadFrames;

    // On the event thread, so that no completion can run before every slot is queued.
    struct Start {
        explicit Start(std::shared_ptr<HostClock> clock) : finished(std::move(clock)) {}
        std::mutex lock;
        ClockCondition finished;
        bool done = false;          // guarded by lock
        std::exception_ptr failure; // guarded by lock
    };
    auto start = std::make_shared<Start>(m_clock);
    // The task holds the stream and the start record itself, so both outlive this function if it
    // has to return early.
    m_interface->post([stream, start] {
        std::exception_ptr failure;
        try {
            // Queuing stops early once the stream has stopped. An enqueue error ends the loop, and
            // is handed back to this thread.
            for (std::size_t slot = 0; slot < stream->slots.size() && !stream->isStopped(); ++slot) {
                stream->enqueue(slot, nullptr);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard guard(start->lock);
        start->failure = failure;
        start->done = true;
        start->finished.notifyAll();
    });
    {
        std::unique_lock guard(start->lock);
        // There is no timeout: start-up waits for as long as the event thread takes to run the
        // task.
        start->finished.wait(guard, [&] { return start->done; });
        if (start->failure) {
            std::rethrow_exception(start->failure);
        }
    }

    // The loop checks shouldStop every stopPollInterval, and breaks at once when a failure sets
    // stopped.
    if (!stream->isStopped()) {
        while (!shouldStop()) {
            std::unique_lock guard(stream->lock);
            if (stream->stoppedChanged.waitFor(guard, stopPollInterval, [&] { return stream->stopped; })) {
                break;
            }
        }
    }
    std::exception_ptr failure;
    {
        const std::lock_guard guard(stream->lock);
        failure = stream->failure;
    }
    // A failure is rethrown only after the loop. A stop requested by the caller returns normally,
    // and in both cases CleanUp then stops the stream.
    if (failure) {
        std::rethrow_exception(failure);
    }
}
