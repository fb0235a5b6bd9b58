#pragma once

#include "Protocol/ZI3DeviceInfo.h"
#include "Protocol/ZI3DeviceProtocol.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// The results of the audio probes: plain values with counts derived from what they hold.

// One isochronous transaction as a probe saw it: the received bytes for capture, the sent bytes
// for playback.
struct ZI3AudioTransactionObservation {
    std::int64_t index = 0;   // position in its probe, from 0
    std::uint32_t status = 0; // completion status, 0 for success
    std::vector<std::uint8_t> bytes;
    std::int64_t transferredByteCount = 0; // bytes the controller reports as transferred

    ZI3AudioTransactionObservation() = default;
    // Without a transferred count, every byte counts as transferred.
    ZI3AudioTransactionObservation(std::int64_t index, std::uint32_t status, std::vector<std::uint8_t> bytes,
                                   std::optional<std::int64_t> transferredByteCount = std::nullopt);

    std::int64_t byteCount() const noexcept { return static_cast<std::int64_t>(bytes.size()); }
    bool succeeded() const noexcept { return status == 0; }

    friend bool operator==(const ZI3AudioTransactionObservation&,
                           const ZI3AudioTransactionObservation&) = default;
};

// Byte count to the number of transactions with that count.
using ZI3LengthHistogram = std::map<std::int64_t, std::int64_t>;

struct ZI3AudioProbeReport {
    ZI3DeviceInfo deviceInfo;
    ZI3AudioProbeConfiguration configuration;
    std::int64_t endpointMaximumPacketSize = 0; // of the capture endpoint
    std::vector<ZI3AudioTransactionObservation> transactions;

    std::int64_t successfulTransactionCount() const;
    std::int64_t nonemptyTransactionCount() const;
    std::int64_t totalBytes() const;
    ZI3LengthHistogram lengthHistogram() const;

    friend bool operator==(const ZI3AudioProbeReport&, const ZI3AudioProbeReport&) = default;
};

// The counts shared by the capture, playback and full-duplex reports.
namespace zi3::transactioncounts {
std::int64_t successful(std::span<const ZI3AudioTransactionObservation> transactions);
std::int64_t nonempty(std::span<const ZI3AudioTransactionObservation> transactions);
std::int64_t byteCount(std::span<const ZI3AudioTransactionObservation> transactions);
std::int64_t transferredByteCount(std::span<const ZI3AudioTransactionObservation> transactions);
// Status 0 and every byte transferred.
std::int64_t fullyTransferred(std::span<const ZI3AudioTransactionObservation> transactions);
} // namespace zi3::transactioncounts

struct ZI3PlaybackProbeReport {
    ZI3AudioProbeReport timingCapture; // the capture that timed the playback
    std::vector<ZI3AudioTransactionObservation> playbackTransactions;
    ZI3AudioProbeReport verificationCapture; // the capture taken afterwards

    std::int64_t successfulPlaybackTransactionCount() const;
    std::int64_t nonemptyPlaybackTransactionCount() const;
    std::int64_t playbackByteCount() const;
    std::int64_t transferredPlaybackByteCount() const;
    std::int64_t fullyTransferredPlaybackTransactionCount() const;

    friend bool operator==(const ZI3PlaybackProbeReport&, const ZI3PlaybackProbeReport&) = default;
};

struct ZI3FullDuplexProbeReport {
    ZI3AudioProbeReport timingCapture;
    std::vector<ZI3AudioTransactionObservation> playbackTransactions;
    ZI3AudioProbeReport simultaneousCapture; // running while the playback was sent
    ZI3AudioProbeReport verificationCapture;

    std::int64_t successfulPlaybackTransactionCount() const;
    std::int64_t fullyTransferredPlaybackTransactionCount() const;
    std::int64_t playbackByteCount() const;
    std::int64_t transferredPlaybackByteCount() const;

    friend bool operator==(const ZI3FullDuplexProbeReport&, const ZI3FullDuplexProbeReport&) = default;
};

struct ZI3ContinuousDuplexProbeReport {
    double requestedDuration = 0.0; // seconds asked for
    std::int64_t transactionCountPerBatch = 0;
    std::int64_t queueDepth = 0; // batches kept in flight
    std::int64_t captureBatchCount = 0;
    std::int64_t captureTransactionCount = 0;
    std::int64_t failedCaptureTransactionCount = 0;
    std::int64_t nonemptyCaptureTransactionCount = 0;
    std::int64_t captureByteCount = 0;
    ZI3LengthHistogram captureLengthHistogram;
    std::int64_t playbackBatchCount = 0;
    std::int64_t playbackTransactionCount = 0;
    std::int64_t failedPlaybackTransactionCount = 0;
    std::int64_t incompletePlaybackTransactionCount = 0; // failed, or fewer bytes than requested
    std::int64_t playbackByteCount = 0;                  // requested
    std::int64_t transferredPlaybackByteCount = 0;
    std::int64_t checkedByteCount = 0;
    std::int64_t invalidCheckByteCount = 0;
    std::int64_t outputPanicFlagCount = 0;
    ZI3AudioProbeReport verificationCapture; // a short capture after the run

    friend bool operator==(const ZI3ContinuousDuplexProbeReport&,
                           const ZI3ContinuousDuplexProbeReport&) = default;
};
