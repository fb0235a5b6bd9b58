/*
 * Holds the counters of one continuous duplex run. Completion handlers record capture and playback
 * batches, scheduling code takes capture indices and notes scheduled playbacks, and a waiter
 * blocks in waitForCompletion. Every operation takes m_lock. signalIfCompleteLocked and fail both
 * set didSignal before signalling, so m_pendingSignals rises at most once per run, and each
 * successful wait consumes one signal. The decoder persists across batches, and captures are
 * accepted only in index order.
 */
#include "ZI3ContinuousDuplexState.h"

#include "Audio/ZI3AudioDecodeError.h"
#include "ZI3TransportError.h"

// Building m_decoder from streamCount can throw, and then no state exists.
ZI3ContinuousDuplexState::ZI3ContinuousDuplexState(std::int64_t targetBatchCount, std::int64_t streamCount,
                                                   std::shared_ptr<HostClock> clock)
    : m_completion(std::move(clock)), m_decoder(streamCount) {
    m_counters.targetBatchCount = targetBatchCount;
}

void ZI3ContinuousDuplexState::recordCapture(std::int64_t batchIndex, IOReturn transferStatus,
                                             std::span<const ZI3AudioTransactionObservation> observations) {
    // A decode error is held here and thrown once the lock's scope has closed. The counts already
    // added for earlier observations stay recorded.
    std::optional<ZI3AudioDecodeError> decodeError;
    {
        const std::lock_guard lock(m_lock);
        Counters& counters = m_counters;
        // After a failure, late completions are dropped without throwing again.
        if (counters.failure) {
            return;
        }
        // With 2 batches completed only index 2 is accepted; index 3 throws before any counter
        // changes.
        if (batchIndex != counters.completedCaptureBatchCount) {
            throw ZI3TransportError::usb("Continuous capture completed out of order: batch " +
                                         std::to_string(batchIndex) + ", expected " +
                                         std::to_string(counters.completedCaptureBatchCount));
        }
        // A failed batch throws before counting, so completedCaptureBatchCount stays where it was.
        if (transferStatus != kIOReturnSuccess) {
            throw ZI3TransportError::iokit(transferStatus, "Continuous full-duplex capture");
        }
        // The batch counts as completed before decoding, so a decode error later in it does not
        // undo this.
        counters.completedCaptureBatchCount = batchIndex + 1;
        counters.captureTransactionCount += static_cast<std::int64_t>(observations.size());
        for (const ZI3AudioTransactionObservation& observation : observations) {
            if (!observation.succeeded()) {
                counters.failedCaptureTransactionCount += 1;
            }
            if (observation.byteCount() > 0) {
                counters.nonemptyCaptureTransactionCount += 1;
            }
            counters.captureByteCount += observation.byteCount();
            // Every observation, failed or not, enters the byte counts and histogram; only
            // successful ones are decoded.
            counters.captureLengthHistogram[observation.byteCount()] += 1;
            if (!observation.succeeded()) {
                continue;
            }
            try {
                // The first refused payload stops the loop, and later observations of this batch
                // are neither counted nor decoded.
                const ZI3AudioDecodeBatch batch = m_decoder.decode(observation.bytes);
                counters.checkedByteCount += batch.checkedByteCount;
                counters.invalidCheckByteCount += batch.invalidCheckByteCount;
                counters.outputPanicFlagCount += batch.outputPanicFlagCount;
            } catch (const ZI3AudioDecodeError& error) {
                decodeError = error;
                break;
            }
        }
    }
    if (decodeError) {
        throw *decodeError;
    }
}

void ZI3ContinuousDuplexState::recordPlayback(IOReturn transferStatus,
                                              std::span<const IsochronousTransaction> transactions) {
    const std::lock_guard lock(m_lock);
    Counters& counters = m_counters;
    if (counters.failure) {
        return;
    }
    // A failed batch throws without counting, so it never contributes toward completion.
    if (transferStatus != kIOReturnSuccess) {
        throw ZI3TransportError::iokit(transferStatus, "Continuous full-duplex playback");
    }
    counters.completedPlaybackBatchCount += 1;
    counters.playbackTransactionCount += static_cast<std::int64_t>(transactions.size());
    for (const IsochronousTransaction& transaction : transactions) {
        // A failed transaction counts as both failed and incomplete. For example, status success
        // with 96 bytes requested and 90 completed counts as incomplete only.
        if (transaction.status != kIOReturnSuccess) {
            counters.failedPlaybackTransactionCount += 1;
            counters.incompletePlaybackTransactionCount += 1;
        } else if (transaction.completeCount != transaction.requestCount) {
            counters.incompletePlaybackTransactionCount += 1;
        }
        // Requested and completed bytes are summed for every transaction, failed ones included.
        counters.playbackByteCount += transaction.requestCount;
        counters.transferredPlaybackByteCount += transaction.completeCount;
    }
    // Playback signals here directly, whereas recordCapture leaves signalling to signalIfComplete.
    signalIfCompleteLocked();
}

// Unlike reserveCaptureBatchIndex, this takes an index even past the target or after a failure.
std::int64_t ZI3ContinuousDuplexState::takeNextCaptureBatchIndex() {
    const std::lock_guard lock(m_lock);
    return m_counters.nextCaptureBatchIndex++;
}

std::optional<std::int64_t> ZI3ContinuousDuplexState::reserveCaptureBatchIndex() {
    const std::lock_guard lock(m_lock);
    // For example, with a target of 4 and indices 0 to 3 taken, this gives nullopt.
    if (m_counters.failure || m_counters.nextCaptureBatchIndex >= m_counters.targetBatchCount) {
        return std::nullopt;
    }
    return m_counters.nextCaptureBatchIndex++;
}

void ZI3ContinuousDuplexState::notePlaybackBatchScheduled() {
    const std::lock_guard lock(m_lock);
    m_counters.scheduledPlaybackBatchCount += 1;
}

void ZI3ContinuousDuplexState::signalIfComplete() {
    const std::lock_guard lock(m_lock);
    signalIfCompleteLocked();
}

void ZI3ContinuousDuplexState::fail(const std::exception& error) {
    const std::lock_guard lock(m_lock);
    // Only the first failure's text is kept.
    if (!m_counters.failure) {
        m_counters.failure = error.what();
    }
    // didSignal is shared with signalIfCompleteLocked, so a failure after normal completion adds
    // no second signal.
    if (!m_counters.didSignal) {
        m_counters.didSignal = true;
        signalLocked();
    }
}

bool ZI3ContinuousDuplexState::waitForCompletion(HostTime deadline) {
    std::unique_lock lock(m_lock);
    // The predicate reads the pending count, so a signal raised before this wait began is still
    // seen.
    if (!m_completion.waitUntil(lock, deadline, [this] { return m_pendingSignals > 0; })) {
        return false;
    }
    // This consumes the run's single signal, so a later wait finds none pending.
    m_pendingSignals -= 1;
    return true;
}

// The copy is taken under the lock, so every field comes from one moment.
ZI3ContinuousDuplexState::Counters ZI3ContinuousDuplexState::counters() const {
    const std::lock_guard lock(m_lock);
    return m_counters;
}

bool ZI3ContinuousDuplexState::hasFailed() const {
    const std::lock_guard lock(m_lock);
    return m_counters.failure.has_value();
}

void ZI3ContinuousDuplexState::signalIfCompleteLocked() {
    const Counters& counters = m_counters;
    const std::int64_t target = counters.targetBatchCount;
    // All three must equal the target. For example, a target of 5 with 5 captures and 5 playbacks
    // completed but only 4 playbacks scheduled does not signal.
    if (counters.completedCaptureBatchCount == target && counters.scheduledPlaybackBatchCount == target &&
        counters.completedPlaybackBatchCount == target && !counters.didSignal) {
        m_counters.didSignal = true;
        signalLocked();
    }
}

// Runs with m_lock held; the count rises before the notify, so a woken waiter's predicate sees it.
void ZI3ContinuousDuplexState::signalLocked() {
    m_pendingSignals += 1;
    m_completion.notifyAll();
}
