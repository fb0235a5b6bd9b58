#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Finds the latency marker in captured audio and maps a frame back to the playback transaction
// that carried it. Every unusable input gives no result.

struct ZI3LatencyMatch {
    std::int64_t markerStart = 0; // lag in frames at which the marker begins in the signal
    double correlation = 0.0;     // signed normalised correlation at that lag
    double competingPeak = 0.0;   // largest |correlation| more than 64 lags away, 0 if none
    double rmsDBFS = 0.0;         // level of the signal window at the match

    friend bool operator==(const ZI3LatencyMatch&, const ZI3LatencyMatch&) = default;
};

namespace ZI3LatencyDetector {

// The lag of the strongest normalised cross-correlation of `marker` with `signal`. None for a
// marker shorter than 64 samples, a signal not longer than the marker + 2, a value that is not
// finite, a clipped signal (any |sample| >= 0.999), a flat marker or signal, a peak at the first
// or last lag, a peak below 0.65, or a competitor more than 64 lags away within a factor 1.5.
std::optional<ZI3LatencyMatch> locate(std::span<const double> marker, std::span<const double> signal);

// Which of the playback transactions (their byte counts, multiples of 8, in order) carries the
// given frame of an encoder that started at byte position 4; with a channel, the transaction that
// carries that channel's high byte. None for a negative frame or byte count, a count that is not a
// multiple of 8, a channel other than 1 or 2, or a frame beyond the last transaction.
std::optional<std::int64_t> transactionIndex(std::int64_t frame, std::span<const std::int64_t> byteCounts,
                                             std::optional<std::int64_t> playbackChannel);

} // namespace ZI3LatencyDetector
