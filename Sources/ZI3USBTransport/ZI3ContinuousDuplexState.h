#pragma once

#include "Audio/ZI3Alignment2AudioDecoder.h"
#include "HostClock.h"
#include "IsochronousTransaction.h"
#include "ZI3AudioProbeReports.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

// The state one continuous full-duplex probe run shares between its capture and playback
// completion handlers and its scheduling code. Every member is guarded by one lock; completion is
// signalled once, either when capture and playback both reach the target batch count or at the
// first failure. After a failure the record operations change nothing.
class ZI3ContinuousDuplexState {
public:
    struct Counters {
        std::int64_t targetBatchCount = 0;
        std::int64_t nextCaptureBatchIndex = 0;
        std::int64_t completedCaptureBatchCount = 0;
        std::int64_t scheduledPlaybackBatchCount = 0;
        std::int64_t completedPlaybackBatchCount = 0;
        std::optional<std::string> failure; // the first failure's text
        bool didSignal = false;
        std::int64_t captureTransactionCount = 0;
        std::int64_t failedCaptureTransactionCount = 0;
        std::int64_t nonemptyCaptureTransactionCount = 0;
        std::int64_t captureByteCount = 0;
        ZI3LengthHistogram captureLengthHistogram;
        std::int64_t playbackTransactionCount = 0;
        std::int64_t failedPlaybackTransactionCount = 0;
        std::int64_t incompletePlaybackTransactionCount = 0;
        std::int64_t playbackByteCount = 0;
        std::int64_t transferredPlaybackByteCount = 0;
        std::int64_t checkedByteCount = 0;
        std::int64_t invalidCheckByteCount = 0;
        std::int64_t outputPanicFlagCount = 0;

        friend bool operator==(const Counters&, const Counters&) = default;
    };

    // Throws ZI3AudioDecodeError (invalidStreamCount) unless 1 <= streamCount <= 32. Waits are
    // measured on the clock.
    ZI3ContinuousDuplexState(std::int64_t targetBatchCount, std::int64_t streamCount,
                             std::shared_ptr<HostClock> clock = monotonicHostClock());

    // Counts a completed capture batch and decodes its successful payloads; the decoder's phase runs
    // on from batch to batch. Throws ZI3TransportError for a batch out of order or a failed batch,
    // and ZI3AudioDecodeError for a payload the decoder refuses (the observations before it stay
    // counted). Does not signal completion: the caller schedules its follow-up batches first and
    // then calls signalIfComplete().
    void recordCapture(std::int64_t batchIndex, IOReturn transferStatus,
                       std::span<const ZI3AudioTransactionObservation> observations);
    // Counts a completed playback batch and signals completion when everything is done. Throws
    // ZI3TransportError for a failed batch.
    void recordPlayback(IOReturn transferStatus, std::span<const IsochronousTransaction> transactions);

    // The scheduling side: the index of the next capture batch, taken, and one more playback batch
    // scheduled.
    std::int64_t takeNextCaptureBatchIndex();
    // Takes the next index unless a failure is recorded or every target batch is taken.
    std::optional<std::int64_t> reserveCaptureBatchIndex();
    void notePlaybackBatchScheduled();

    // Signals once when captures and playbacks completed and playbacks scheduled all equal the target.
    void signalIfComplete();
    // Keeps the first failure's text (what()) and signals completion unless that already happened.
    void fail(const std::exception& error);

    // Waits until completion was signalled or the deadline passes; true when it was. Each signal
    // satisfies one wait.
    bool waitForCompletion(HostTime deadline);

    Counters counters() const;
    bool hasFailed() const;

private:
    void signalIfCompleteLocked();
    void signalLocked();

    mutable std::mutex m_lock;
    ClockCondition m_completion;         // waits for m_pendingSignals under m_lock
    std::int64_t m_pendingSignals = 0;   // guarded by m_lock
    Counters m_counters;                 // guarded by m_lock
    ZI3Alignment2AudioDecoder m_decoder; // guarded by m_lock
};
