/*
 * Runs one probe over an isochronous input and output pipe. A sampler thread publishes a USB frame
 * reading into the clock cache every 500 µs. On the interface's event thread, 32 slots each take a
 * sequence from the plan and have its capture queued through a submit queue. Each completed
 * capture is checked and fed to the audio capture block. For answered sequences, the cached
 * reading decides whether the answer frame, capture frame + 4, can still be reached before a
 * silent batch is enqueued there, and that batch's completion hands the slot its next sequence.
 * The first fault or the finished plan stops the run, which then drains, cancels, waits for
 * pending work and copies the report on the event thread.
 */
#include "ZI3NativeProbe.h"

#include "RepeatingTimer.h"
#include "SerialQueue.h"
#include "ZI3AudioMemory.h"
#include "ZI3NativePlan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <limits>
#include <new>

// Fault codes of the report:
//   1  invalid arguments, or a plan operation's bad argument
//   2  the clock cache, the capture block or a buffer was not obtained
//   3  no usable clock: the first reading or the plan failed, or at an output decision the sampler
//      had failed or its reading was more than 8 ms old
//   4  an output frame was not beyond the frame the bus may already have reached (too late)
//   5  an input transfer failed or was refused, or the run ended without finishing the plan or
//      without audio in the main or the verification part
//   6  a capture payload longer than asked, at the wrong offset, or refused by the capture check
//   7  an output enqueue was refused, or an output transfer failed or moved fewer bytes than asked
//   8  plan or callback order broken (busy slot, duplicate or out-of-order completion)
//   9  the run did not finish within seconds + 3 s
//   10 pending work did not drain within 3 s after stopping; the report is zero apart from the fault

namespace {

using namespace std::chrono_literals;

constexpr std::size_t slotCount = ZI3_NATIVE_SLOT_COUNT;
constexpr std::size_t transactionsPerBatch = 8;
constexpr std::size_t transactionSlotBytes = 512;
// Eight transactions of 512 bytes each fill a 4,096-byte buffer per batch and direction.
constexpr std::size_t bufferBytes = transactionsPerBatch * transactionSlotBytes; // 4,096
// This is the same ceiling the clock cache puts on frame numbers, applied to the first reading and
// the post-stop reading.
constexpr std::uint64_t largestFrame = std::numeric_limits<std::uint64_t>::max() - 100;
// The first capture lies 100 frames (100 ms) ahead of the first reading.
constexpr std::uint64_t startLeadFrames = 100;
// This must equal the plan's 4-frame answer delay, since guard and playback frames are computed
// from it here while the plan computes its own.
constexpr std::uint64_t outputLeadFrames = 4;
// Two readings per 1 ms frame keep the cached reading far younger than the plan's 8 ms limit while
// the sampler keeps up.
constexpr auto samplerInterval = 500us;
// The run's two queues; their threads carry shorter names, since both labels share their first 15
// bytes, all that a thread name keeps.
constexpr const char* inputSubmitQueueLabel = "org.pedalforge.quenvale.native-input-submit";
constexpr const char* clockQueueLabel = "org.pedalforge.quenvale.native-clock";
// The run waits for completion up to its length plus this margin, then records unfinished.
constexpr auto finishGrace = 3s;
constexpr auto drainWait = 3s;
constexpr std::int32_t profileForCaptureCheck = 1;

// Codes 1, 4 and 8 equal the plan's status values, so a plan status is passed straight through as
// the fault code.
enum Fault : std::uint32_t {
    badArgument = 1,
    noResources = 2,
    noClock = 3,
    tooLate = 4,
    inputFailed = 5,
    badPayload = 6,
    outputFailed = 7,
    outOfOrder = 8,
    unfinished = 9,
    undrained = 10,
};

void raise(std::uint64_t& maximum, std::uint64_t value) {
    maximum = std::max(maximum, value);
}

// Returns 0 rather than a wrapped value when `to` is not after `from`.
std::uint64_t elapsed(HostTime from, HostTime to) {
    return to > from ? to - from : 0;
}

} // namespace

// Everything the run shares with its completions and its two threads. Which context touches what:
//   event thread: the plan, the slots' transaction lists, jobs (except the four fields the submit
//     queue writes before it posts the acknowledgement), joins, output flags, the report apart
//     from the sampler's three fields;
//   submit queue: jobs' beginHost, endHost, submitStatus, accepted, skipped;
//   sampler (and the run thread before it starts): queryCount, maxQueryTicks, maxClockGapTicks,
//     lastClockQueryEntry and the clock cache's writer side;
//   any: the atomic flags, the group and the finished signal (under their locks).
struct ZI3NativeProbe::State : std::enable_shared_from_this<State> {
    // Filled on the event thread when queued; the timing, status and outcome fields are then
    // written by the submit queue before it posts the acknowledgement.
    struct InputJob {
        std::uint64_t sequence = 0;
        std::uint64_t usb = 0;
        HostTime queuedHost = 0;
        HostTime beginHost = 0;
        HostTime endHost = 0;
        IOReturn submitStatus = kIOReturnSuccess;
        bool accepted = false;
        bool skipped = false;
    };
    // An input finishes only after both its acknowledgement, from the submit path, and its
    // completion callback have arrived, in either order; pending spans the whole time between.
    struct InputJoin {
        bool pending = false;
        bool acknowledged = false;
        bool completed = false;
        IOReturn status = kIOReturnSuccess;
        HostTime callbackHost = 0;
    };
    // Each slot owns its input and output batches for the whole run. outputInGroup records that an
    // output still holds an entry in the pending-work group.
    struct Slot {
        std::shared_ptr<IsochronousBatch> input;
        std::shared_ptr<IsochronousBatch> output;
        InputJob job;
        InputJoin join;
        bool outputInGroup = false;
    };

    explicit State(std::shared_ptr<HostClock> hostClock)
        : clock(std::move(hostClock)), groupChanged(clock), finishedChanged(clock) {}

    // Every posted task and pipe callback captures a shared_ptr to the State, so these frees run
    // only after the last of them has let go.
    ~State() {
        zi3_native_clock_free(cache);
        zi3_audio_free(captureBlock);
    }

    HostTime now() const { return clock->now(); }

    // --- group of pending work and the finished signal

    void enterGroup() {
        const std::lock_guard guard(groupLock);
        ++groupCount;
    }
    void leaveGroup() {
        const std::lock_guard guard(groupLock);
        assert(groupCount > 0);
        --groupCount;
        groupChanged.notifyAll();
    }
    bool waitForGroup(HostTime deadline) {
        std::unique_lock guard(groupLock);
        return groupChanged.waitUntil(guard, deadline, [&] { return groupCount == 0; });
    }
    // A counter rather than a flag, so a signal sent before run starts waiting is not lost.
    void signalFinished() {
        const std::lock_guard guard(finishedLock);
        ++finishedSignals;
        finishedChanged.notifyAll();
    }
    bool waitForFinished(HostTime deadline) {
        std::unique_lock guard(finishedLock);
        if (!finishedChanged.waitUntil(guard, deadline, [&] { return finishedSignals > 0; })) {
            return false;
        }
        // Consumes the one signal the wait saw.
        --finishedSignals;
        return true;
    }

    // --- fault recording

    void fail(std::uint32_t code, std::uint64_t sequence, std::uint64_t usb, IOReturn status) {
        // The first fault wins and stops the run; later ones change nothing.
        if (stopping.exchange(true)) {
            // The exchange on stopping is shared with checkDone, so either the first fault or the
            // finished plan signals, never both.
            return;
        }
        report.fault = code;
        report.faultSequence = sequence;
        report.faultUSB = usb;
        report.ioStatus = static_cast<std::int32_t>(status);
        signalFinished();
    }

    void checkDone() {
        // Finishing also sets stopping, so callbacks that come afterwards do no further work.
        if (zi3_native_plan_done(&plan) && !stopping.exchange(true)) {
            signalFinished();
        }
    }

    // --- clock sampler

    void sampleClock() {
        const HostTime start = now();
        if (lastClockQueryEntry != 0) {
            // The gap is measured between consecutive query entries, so a late timer round shows
            // up here.
            raise(report.maxClockGapTicks, elapsed(lastClockQueryEntry, start));
        }
        lastClockQueryEntry = start;
        ZI3NativeClockObservation observation{};
        observation.queryStart = now();
        const std::shared_ptr<USBInterface> device = interface.lock();
        const USBFrameReading reading =
            device ? device->currentFrame() : USBFrameReading{USBFrameReading::failedQuery, 0};
        observation.queryEnd = now();
        observation.usb = reading.frame;
        observation.host = reading.hostTime;
        ++report.queryCount;
        raise(report.maxQueryTicks, elapsed(observation.queryStart, observation.queryEnd));
        if (!zi3_native_clock_publish_observation(cache, &observation)) {
            samplerFailed = true;
        }
    }

    // --- per-slot pipeline

    bool submitInput(std::size_t slotIndex) {
        if (stopping) {
            return false;
        }
        if (plan.nextInput >= plan.captureBatches) {
            checkDone();
            return true;
        }
        Slot& slot = slots[slotIndex];
        // The slot's previous input has not joined, so reusing it would overwrite a live job.
        if (slot.join.pending) {
            fail(outOfOrder, plan.nextInput, 0, 0);
            return false;
        }
        const std::uint64_t sequence = plan.nextInput;
        std::uint64_t frame = 0;
        if (const int status = zi3_native_reserve_input(&plan, static_cast<std::uint32_t>(slotIndex), &frame);
            status != ZI3_NATIVE_STATUS_OK) {
            // A plan status of 1 or 8 is used directly as the fault code.
            fail(static_cast<std::uint32_t>(status), sequence, 0, 0);
            return false;
        }
        for (std::size_t index = 0; index < transactionsPerBatch; ++index) {
            // Offsets 0, 512, …, 3,584 with maxBytes requested each. The invalid status means a
            // transaction the bus never fills fails the success check in capture.
            slot.input->transactions[index] = {static_cast<std::uint32_t>(index * transactionSlotBytes),
                                               maxBytes, kIOReturnInvalid, 0, 0};
        }
        slot.job = {sequence, frame, now(), 0, 0, kIOReturnSuccess, false, false};
        slot.join = {true, false, false, kIOReturnSuccess, 0};
        // The group entry is taken before posting, so the drain wait in run covers the job until
        // its join clears.
        enterGroup();
        ++report.inputJobsQueued;
        // The enqueue call runs on the submit queue, so that a slow one never holds up completions.
        submitQueue->post([self = shared_from_this(), slotIndex] { self->executeInputJob(slotIndex); });
        return true;
    }

    // Runs on the submit queue. After one enqueue has failed, later jobs are marked skipped
    // instead of tried. The outcome goes back to the event thread through device->post, where
    // acknowledgeInputJob reads it.
    void executeInputJob(std::size_t slotIndex) {
        InputJob& job = slots[slotIndex].job;
        if (stopping || inputSubmissionFailed) {
            job.skipped = true;
        } else {
            job.beginHost = now();
            try {
                const std::shared_ptr<USBPipe> pipe = inputPipe.lock();
                if (!pipe) {
                    throw USBHostError(kIOReturnNoDevice, "Queueing an isochronous transfer");
                }
                // The callback captures the State, keeping it alive until the pipe delivers or
                // drops the callback.
                pipe->enqueueIsochronous(slots[slotIndex].input, job.usb,
                                         [self = shared_from_this(), slotIndex](IOReturn status) {
                                             self->receiveInput(slotIndex, status);
                                         });
                job.accepted = true;
            } catch (const USBHostError& error) {
                job.submitStatus = error.code();
                inputSubmissionFailed = true;
            } catch (const std::exception&) {
                job.submitStatus = kIOReturnError;
                inputSubmissionFailed = true;
            }
            job.endHost = now();
        }
        if (const std::shared_ptr<USBInterface> device = interface.lock()) {
            device->post([self = shared_from_this(), slotIndex] { self->acknowledgeInputJob(slotIndex); });
        }
    }

    // On the event thread: a skipped job leaves the group without capturing, an accepted one joins
    // its callback if that already came, and a refused one records inputFailed.
    void acknowledgeInputJob(std::size_t slotIndex) {
        Slot& slot = slots[slotIndex];
        InputJoin& join = slot.join;
        const InputJob& job = slot.job;
        if (!join.pending || join.acknowledged) {
            fail(outOfOrder, job.sequence, job.usb, 0);
            return;
        }
        join.acknowledged = true;
        if (job.beginHost != 0) {
            raise(report.maxInputSubmitWaitTicks, elapsed(job.queuedHost, job.beginHost));
            raise(report.maxRequeueTicks, elapsed(job.beginHost, job.endHost));
        }
        if (job.skipped) {
            ++report.inputJobsSkipped;
            join.pending = false;
            leaveGroup();
        } else if (job.accepted) {
            ++report.inputEnqueuesAccepted;
            finishInputJob(slotIndex);
        } else {
            fail(inputFailed, job.sequence, job.usb, job.submitStatus);
            join.pending = false;
            leaveGroup();
        }
    }

    // Callbacks must arrive in sequence order while the run is live. One that arrives before the
    // acknowledgement is counted as early and waits for it in finishInputJob.
    void receiveInput(std::size_t slotIndex, IOReturn status) {
        InputJoin& join = slots[slotIndex].join;
        const std::uint64_t sequence = plan.slots[slotIndex].sequence;
        if (!join.pending || join.completed) {
            fail(outOfOrder, sequence, 0, status);
            return;
        }
        join.callbackHost = now();
        join.status = status;
        join.completed = true;
        if (!stopping) {
            if (sequence != nextInputCallback) {
                fail(outOfOrder, sequence, plan.firstUSB + sequence, 0);
            } else {
                nextInputCallback = sequence + 1;
            }
        }
        if (!join.acknowledged) {
            ++report.earlyInputCallbacks;
        }
        finishInputJob(slotIndex);
    }

    // Whichever of the acknowledgement and the callback comes second passes this check and runs
    // the capture. The join clears first, so a repeat does nothing.
    void finishInputJob(std::size_t slotIndex) {
        InputJoin& join = slots[slotIndex].join;
        if (!join.pending || !join.acknowledged || !join.completed) {
            return;
        }
        raise(report.maxInputAckWaitTicks, elapsed(join.callbackHost, now()));
        join.pending = false;
        const HostTime start = now();
        capture(slotIndex, join.status, join.callbackHost);
        raise(report.maxCaptureTicks, elapsed(start, now()));
        leaveGroup();
    }

    // Entry is the callback time, so the capture gap measures how far apart consecutive input
    // completions were handled.
    void capture(std::size_t slotIndex, IOReturn status, HostTime entry) {
        if (stopping) {
            return;
        }
        const HostTime previousEntry = lastCaptureEntry;
        if (previousEntry != 0) {
            raise(report.maxCaptureGapTicks, elapsed(previousEntry, entry));
        }
        lastCaptureEntry = entry;
        Slot& slot = slots[slotIndex];
        const std::uint64_t sequence = plan.slots[slotIndex].sequence;
        const std::uint64_t captureUSB = plan.firstUSB + sequence;
        if (status != kIOReturnSuccess) {
            fail(inputFailed, sequence, captureUSB, status);
            return;
        }
        std::uint64_t completed = 0;
        // Completing in the plan rejects any capture out of sequence order, even though the
        // callback order was already checked while the run is live.
        if (const int planStatus =
                zi3_native_complete_input(&plan, static_cast<std::uint32_t>(slotIndex), &completed);
            planStatus != ZI3_NATIVE_STATUS_OK) {
            fail(static_cast<std::uint32_t>(planStatus), sequence, captureUSB, 0);
            return;
        }
        // Sequences at or above outputBatches are verification captures that get no answer.
        const bool verification = sequence >= plan.outputBatches;
        HostTime firstCompletion = 0;
        HostTime lastCompletion = 0;
        std::uint32_t timestampCount = 0;
        for (std::size_t index = 0; index < transactionsPerBatch; ++index) {
            const IsochronousTransaction& transaction = slot.input->transactions[index];
            if (transaction.status != kIOReturnSuccess) {
                fail(inputFailed, sequence, captureUSB, transaction.status);
                return;
            }
            // Transaction 3, for example, must sit at offset 1,536 and hold no more than maxBytes.
            // Its payload then goes to the capture block, which may also refuse it.
            if (transaction.completeCount > maxBytes || transaction.offset != index * transactionSlotBytes ||
                !zi3_audio_capture(captureBlock, &report.capturedFrames,
                                   slot.input->data.data() + transaction.offset, transaction.completeCount)) {
                fail(badPayload, sequence, captureUSB, 0);
                return;
            }
            report.inputBytes += transaction.completeCount;
            if (transaction.completeCount > 0) {
                ++report.nonemptyInput;
                if (verification) {
                    ++report.verificationNonempty;
                }
            }
            // A zero time stamp means the transaction has none, and it is left out of the first
            // and last completion times.
            if (transaction.timeStamp != 0) {
                ++timestampCount;
                firstCompletion = firstCompletion == 0 ? transaction.timeStamp
                                                       : std::min(firstCompletion, transaction.timeStamp);
                lastCompletion = std::max(lastCompletion, transaction.timeStamp);
            }
            // The answer asks for exactly as many bytes per transaction as the capture delivered;
            // playback later requires every one of them to move.
            slot.output->transactions[index] = {static_cast<std::uint32_t>(index * transactionSlotBytes),
                                                transaction.completeCount, kIOReturnInvalid, 0, 0};
        }
        ++report.inputBatches;
        if (verification) {
            // A verification slot takes the next sequence at once, since it has no answer to wait
            // for.
            submitInput(slotIndex);
            checkDone();
            return;
        }

        // Output decision: refused in advance when its frame may already be current.
        ZI3NativeClockObservation cached{};
        // The read fails before the first publication or after three inconsistent copies, and then
        // no bound can be formed.
        const bool fresh = zi3_native_clock_read_observation(cache, &cached);
        const HostTime decision = now();
        std::uint64_t upper = 0;
        // For example, with cached usb 5,000, a decision 2.3 ms after its host time and 1,000,000
        // ticks per ms, the bound is 5,000 + ceil(2.3023) + 1 = 5,004. The answer frame must then
        // be 5,005 or later.
        const bool upperValid =
            fresh && zi3_native_usb_upper(cached.usb, cached.host, decision, report.ticksPerMS, &upper);
        ZI3NativeGuardObservation& guard = report.guardObservation;
        guard.clock = cached;
        guard.sequence = sequence;
        guard.captureUSB = captureUSB;
        guard.outputUSB = captureUSB + outputLeadFrames;
        guard.captureEntry = entry;
        guard.previousCaptureEntry = previousEntry;
        guard.decisionHost = decision;
        guard.upperUSB = upper;
        guard.firstCompletionHost = firstCompletion;
        guard.lastCompletionHost = lastCompletion;
        guard.available = 1;
        guard.upperValid = upperValid ? 1 : 0;
        guard.clockReadFresh = fresh ? 1 : 0;
        guard.completionTimestampCount = timestampCount;
        // A reading stamped after the decision time is not counted in the age statistics.
        if (fresh && cached.host <= decision) {
            ++report.clockAgeObservations;
            raise(report.maxClockAgeTicks, decision - cached.host);
        }
        report.estimatedUSB = upperValid ? upper : 0;
        // samplerFailed stays set once any sampling failed, so one bad reading ends the run at the
        // next output decision.
        if (samplerFailed || !upperValid) {
            guardRefused = true;
            fail(noClock, sequence, captureUSB + outputLeadFrames, 0);
            return;
        }
        std::uint64_t frame = 0;
        const int reserved =
            zi3_native_reserve_output(&plan, static_cast<std::uint32_t>(slotIndex), sequence, upper, &frame);
        if (reserved == ZI3_NATIVE_STATUS_TOO_LATE) {
            guardRefused = true;
            fail(tooLate, sequence, frame, 0);
            return;
        }
        if (reserved != ZI3_NATIVE_STATUS_OK) {
            fail(static_cast<std::uint32_t>(reserved), sequence, frame, 0);
            return;
        }
        // Reservation succeeded only with frame > upper, so the difference is at least 1. It is
        // counted in frames, one per millisecond at the plan's 1,000 batches per second.
        report.minimumEstimatedLeadMS = std::min(report.minimumEstimatedLeadMS, frame - upper);
        // The group entry and the flag are set before the enqueue, so a completion that fires at
        // once leaves the group exactly once. They are undone below if the enqueue throws.
        enterGroup();
        slot.outputInGroup = true;
        const HostTime enqueueStart = now();
        try {
            const std::shared_ptr<USBPipe> pipe = outputPipe.lock();
            if (!pipe) {
                throw USBHostError(kIOReturnNoDevice, "Queueing an isochronous transfer");
            }
            pipe->enqueueIsochronous(slot.output, frame,
                                     [self = shared_from_this(), slotIndex](IOReturn outputStatus) {
                                         self->outputCompleted(slotIndex, outputStatus);
                                     });
            ++report.submittedOutputBatches;
        } catch (const std::exception& error) {
            slot.outputInGroup = false;
            leaveGroup();
            // A USBHostError supplies its own code; any other exception is reported as
            // kIOReturnError.
            const auto* hostError = dynamic_cast<const USBHostError*>(&error);
            fail(outputFailed, sequence, frame, hostError != nullptr ? hostError->code() : kIOReturnError);
        }
        raise(report.maxEnqueueTicks, elapsed(enqueueStart, now()));
        checkDone();
    }

    // The group is left even when playback returned early because the run was stopping, so the
    // drain wait still reaches zero.
    void outputCompleted(std::size_t slotIndex, IOReturn status) {
        const HostTime start = now();
        playback(slotIndex, status);
        raise(report.maxOutputTicks, elapsed(start, now()));
        // A completion delivered twice leaves the group once.
        Slot& slot = slots[slotIndex];
        if (slot.outputInGroup) {
            slot.outputInGroup = false;
            leaveGroup();
        }
    }

    // Every transaction must succeed and move exactly its requested bytes. The plan then counts
    // the answer, and the slot is refilled with the next sequence.
    void playback(std::size_t slotIndex, IOReturn status) {
        if (stopping) {
            return;
        }
        const std::uint64_t sequence = plan.slots[slotIndex].sequence;
        const std::uint64_t frame = plan.firstUSB + sequence + outputLeadFrames;
        if (status != kIOReturnSuccess) {
            fail(outputFailed, sequence, frame, status);
            return;
        }
        for (const IsochronousTransaction& transaction : slots[slotIndex].output->transactions) {
            if (transaction.status != kIOReturnSuccess ||
                transaction.completeCount != transaction.requestCount) {
                fail(outputFailed, sequence, frame, transaction.status);
                return;
            }
            report.outputBytes += transaction.completeCount;
        }
        if (const int planStatus = zi3_native_complete_output(&plan, static_cast<std::uint32_t>(slotIndex));
            planStatus != ZI3_NATIVE_STATUS_OK) {
            fail(static_cast<std::uint32_t>(planStatus), sequence, frame, 0);
            return;
        }
        ++report.outputBatches;
        submitInput(slotIndex); // the slot takes the next free sequence
        checkDone();
    }

    const std::shared_ptr<HostClock> clock;
    std::weak_ptr<USBInterface> interface;
    std::weak_ptr<USBPipe> inputPipe;
    std::weak_ptr<USBPipe> outputPipe;
    // Requested byte count of each input transaction, a multiple of 8 from 8 to 512 as run checks.
    std::uint32_t maxBytes = 0;
    std::array<Slot, slotCount> slots;
    ZI3NativePlan plan{};
    ZI3NativeReport report{};
    ZI3NativeClockCache* cache = nullptr;
    ZI3AudioMemory* captureBlock = nullptr; // only the sink of the capture check
    std::unique_ptr<SerialQueue> submitQueue;

    // Set by the first fault, by the finished plan or by run after its wait; every callback checks
    // it and then does no further work.
    std::atomic<bool> stopping = false;
    std::atomic<bool> samplerFailed = false;
    std::atomic<bool> guardRefused = false;
    std::atomic<bool> inputSubmissionFailed = false;
    // Event-thread state for the capture gap and for the order of input callbacks.
    HostTime lastCaptureEntry = 0;
    std::uint64_t nextInputCallback = 0;
    HostTime lastClockQueryEntry = 0;

    std::mutex groupLock;
    ClockCondition groupChanged; // under groupLock
    std::int64_t groupCount = 0; // guarded by groupLock
    std::mutex finishedLock;
    ClockCondition finishedChanged;   // under finishedLock
    std::int64_t finishedSignals = 0; // guarded by finishedLock
};

ZI3NativeProbe::ZI3NativeProbe(std::shared_ptr<HostClock> clock) : m_clock(std::move(clock)) {}

ZI3NativeProbe::~ZI3NativeProbe() = default;

// A probe runs once; a second call is refused with badArgument, as is a call from the interface's
// event thread or with maxBytes or seconds outside their ranges.
ZI3NativeReport ZI3NativeProbe::run(const std::shared_ptr<USBInterface>& interface,
                                    const std::shared_ptr<USBPipe>& input,
                                    const std::shared_ptr<USBPipe>& output, std::uint32_t maxBytes,
                                    std::uint32_t seconds) {
    ZI3NativeReport refused{};
    // The minimum lead starts at the largest value so that the first answer's lead replaces it.
    refused.minimumEstimatedLeadMS = std::numeric_limits<std::uint64_t>::max();
    // On the interface's event thread the run would wait for completions that only that thread
    // delivers, for ever.
    if (m_used || !interface || !input || !output || maxBytes < 8 || maxBytes > transactionSlotBytes ||
        maxBytes % 8 != 0 || seconds < 1 || seconds > 10 || interface->isEventThread()) {
        refused.fault = badArgument;
        return refused;
    }
    // Set before any resource is obtained, so a failed run also uses up the probe.
    m_used = true;

    std::shared_ptr<State> state;
    try {
        state = std::make_shared<State>(m_clock);
        state->report.minimumEstimatedLeadMS = std::numeric_limits<std::uint64_t>::max();
        state->report.ticksPerMS = static_cast<double>(hostTicksPerMillisecond);
        state->interface = interface;
        state->inputPipe = input;
        state->outputPipe = output;
        state->maxBytes = maxBytes;
        state->cache = zi3_native_clock_create();
        state->captureBlock = zi3_audio_create(profileForCaptureCheck);
        // The report returned here carries only the rate and the initial lead besides the fault.
        if (state->cache == nullptr || state->captureBlock == nullptr) {
            ZI3NativeReport report = state->report;
            report.fault = noResources;
            return report;
        }
        for (State::Slot& slot : state->slots) {
            slot.input = std::make_shared<IsochronousBatch>();
            slot.input->data.assign(bufferBytes, 0);
            slot.input->transactions.resize(transactionsPerBatch);
            slot.output = std::make_shared<IsochronousBatch>();
            slot.output->data.assign(bufferBytes, 0);
            slot.output->transactions.resize(transactionsPerBatch);
            // One silent stream: the check byte of every 4-byte group alternates 1, 0.
            for (std::size_t index = 0; index < bufferBytes; ++index) {
                slot.output->data[index] = index % 8 == 2 ? 1 : 0;
            }
        }
        state->submitQueue =
            std::make_unique<SerialQueue>(m_clock, inputSubmitQueueLabel, ThreadName("native-submit"));
    } catch (const std::bad_alloc&) {
        ZI3NativeReport report = refused;
        report.fault = noResources;
        report.ticksPerMS = static_cast<double>(hostTicksPerMillisecond);
        return report;
    }

    bool finishedInTime = true;
    std::uint64_t usb = 0;
    std::uint64_t host = 0;
    // Taken on this thread before the timer starts, so the sampler's fields have one writer at a
    // time.
    state->sampleClock();
    std::unique_ptr<RepeatingTimer> sampler;
    // The first capture is placed 100 frames after the first reading. A reading of frame 2,000,
    // for example, puts sequence 0 in frame 2,100 and its answer in 2,104.
    if (!state->samplerFailed && zi3_native_clock_read(state->cache, &usb, &host) && usb <= largestFrame &&
        zi3_native_plan_init(&state->plan, usb + startLeadFrames, seconds)) {
        sampler = std::make_unique<RepeatingTimer>(m_clock, samplerInterval, clockQueueLabel,
                                                   ThreadName("native-clock"), [state] {
                                                       if (!state->stopping) {
                                                           state->sampleClock();
                                                       }
                                                   });
        // On the event thread, where every later submission runs too.
        struct Started {
            explicit Started(std::shared_ptr<HostClock> clock) : changed(std::move(clock)) {}
            std::mutex lock;
            ClockCondition changed;
            bool done = false; // guarded by lock
        };
        auto started = std::make_shared<Started>(m_clock);
        // Run waits for the 32 initial submissions so that the finish deadline is counted from
        // after they were made. A loop cut short by a fault has already signalled finished.
        interface->post([state, started] {
            for (std::size_t slot = 0; slot < slotCount; ++slot) {
                if (!state->submitInput(slot)) {
                    break;
                }
            }
            const std::lock_guard guard(started->lock);
            started->done = true;
            started->changed.notifyAll();
        });
        {
            std::unique_lock guard(started->lock);
            started->changed.wait(guard, [&] { return started->done; });
        }
        // A 5 s run, for example, waits at most 8 s for the finished signal.
        finishedInTime =
            state->waitForFinished(m_clock->now() + hostTicks(std::chrono::seconds(seconds) + finishGrace));
    } else {
        // Either the first reading was refused or out of range, or the plan could not be built on
        // it.
        state->fail(noClock, 0, 0, 0);
    }

    // Stopping is set before the drain, so queued submit jobs are skipped and post their
    // acknowledgements; the sampler is cancelled only afterwards.
    state->stopping = true;
    state->submitQueue->drain();
    if (sampler) {
        sampler->cancel();
    }

    ZI3NativeClockObservation postStop{};
    bool postStopAvailable = false;
    // After a refused output decision, a fresh reading is taken for the report and kept only if it
    // passes the cache's field checks, apart from the no-going-back check.
    if (state->guardRefused) {
        postStop.queryStart = m_clock->now();
        const USBFrameReading reading = interface->currentFrame();
        postStop.queryEnd = m_clock->now();
        postStop.usb = reading.frame;
        postStop.host = reading.hostTime;
        postStopAvailable = postStop.usb >= 1 && postStop.usb <= largestFrame && postStop.host != 0 &&
                            postStop.queryStart != 0 && postStop.queryEnd >= postStop.queryStart;
    }

    // Cancels without waiting: the group wait below is what bounds the drain.
    input->cancelAll();
    output->cancelAll();
    // When pending work outlives the 3 s wait, the report holds only the fault, and the state is
    // never read again here.
    if (!state->waitForGroup(m_clock->now() + hostTicks(drainWait))) {
        state->submitQueue->stop();
        ZI3NativeReport report{};
        report.fault = undrained;
        return report;
    }
    state->submitQueue->stop();

    // The report is the event thread's; copied there, so that no stray completion writes it meanwhile.
    struct Copy {
        explicit Copy(std::shared_ptr<HostClock> clock) : changed(std::move(clock)) {}
        std::mutex lock;
        ClockCondition changed;
        bool done = false; // guarded by lock
        ZI3NativeReport report{};
        bool planDone = false;
    };
    auto copy = std::make_shared<Copy>(m_clock);
    // Run waits for this task, so the copy and the plan check reflect everything the event thread
    // did before it.
    interface->post([state, copy] {
        const std::lock_guard guard(copy->lock);
        copy->report = state->report;
        copy->planDone = zi3_native_plan_done(&state->plan);
        copy->done = true;
        copy->changed.notifyAll();
    });
    std::unique_lock guard(copy->lock);
    copy->changed.wait(guard, [&] { return copy->done; });
    ZI3NativeReport report = copy->report;
    report.drained = 1;
    report.postStopClock = postStop;
    report.postStopAvailable = postStopAvailable ? 1 : 0;
    // The recorded first fault takes precedence. Otherwise a missed deadline means unfinished, and
    // an incomplete plan or no audio in either part counts as an input failure.
    if (report.fault == 0) {
        if (!finishedInTime) {
            report.fault = unfinished;
        } else if (!copy->planDone || report.nonemptyInput == 0 || report.verificationNonempty == 0) {
            report.fault = inputFailed;
        }
    }
    return report;
}

// Each call builds a fresh probe, since a probe runs only once. If that allocation fails, the
// result is an all-zero report.
ZI3NativeReport ZI3RunNativeSilentProbe(std::shared_ptr<HostClock> clock,
                                        const std::shared_ptr<USBInterface>& interface,
                                        const std::shared_ptr<USBPipe>& input,
                                        const std::shared_ptr<USBPipe>& output, std::uint32_t maxBytes,
                                        std::uint32_t seconds) {
    std::unique_ptr<ZI3NativeProbe> probe;
    try {
        probe = std::make_unique<ZI3NativeProbe>(std::move(clock));
    } catch (const std::bad_alloc&) {
        return ZI3NativeReport{};
    }
    return probe->run(interface, input, output, maxBytes, seconds);
}
