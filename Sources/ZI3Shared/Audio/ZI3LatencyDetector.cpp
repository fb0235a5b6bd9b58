/*
 * Searches for the marker with a normalised cross-correlation at every lag. A running window sum
 * and sum of squares give each window's variance in constant time. A series of rejections turns
 * any doubtful peak into no result. transactionIndex walks the playback transaction sizes,
 * subtracting each one's sample bytes until the requested frame's byte falls inside one of them.
 */
#include "Audio/ZI3LatencyDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr std::size_t shortestMarker = 64;
constexpr double clippedLevel = 0.999;
constexpr double flatMarkerEnergy = 1e-15;
// Windows whose variance is at or below this keep a correlation of 0. Silence therefore never
// forms a peak, and the division below never sees a zero spread.
constexpr double flatWindowVariance = 1e-8;
constexpr double weakestPeak = 0.65;
constexpr std::size_t competitorDistance = 64;
constexpr double peakDominance = 1.5;

bool allFinite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

} // namespace

namespace ZI3LatencyDetector {

std::optional<ZI3LatencyMatch> locate(std::span<const double> marker, std::span<const double> signal) {
    const std::size_t markerLength = marker.size();
    const std::size_t signalLength = signal.size();
    // signalLength > markerLength + 2 makes lastLag at least 3. That leaves at least interior lags
    // 1 and 2, which the peak test below can accept.
    if (markerLength < shortestMarker || signalLength <= markerLength + 2 || !allFinite(marker) ||
        !allFinite(signal)) {
        return std::nullopt;
    }
    if (std::any_of(signal.begin(), signal.end(),
                    [](double value) { return std::fabs(value) >= clippedLevel; })) {
        return std::nullopt;
    }

    const double length = static_cast<double>(markerLength);
    double mean = 0.0;
    for (const double value : marker) {
        mean += value;
    }
    mean /= length;
    std::vector<double> centred(markerLength);
    double markerEnergy = 0.0;
    for (std::size_t index = 0; index < markerLength; ++index) {
        // The centred marker sums to zero, so its dot product with a raw window equals its dot
        // product with the centred window. The window's mean never needs subtracting, and the
        // result is a Pearson correlation in -1...1.
        centred[index] = marker[index] - mean;
        markerEnergy += centred[index] * centred[index];
    }
    if (markerEnergy <= flatMarkerEnergy) {
        return std::nullopt;
    }

    const std::size_t lastLag = signalLength - markerLength;
    std::vector<double> correlation(lastLag + 1, 0.0);
    std::vector<double> spread(lastLag + 1, 0.0); // n times the window's variance
    double sum = 0.0;
    double sumOfSquares = 0.0;
    for (std::size_t index = 0; index < markerLength; ++index) {
        sum += signal[index];
        sumOfSquares += signal[index] * signal[index];
    }
    for (std::size_t lag = 0; lag <= lastLag; ++lag) {
        if (lag > 0) {
            const double entering = signal[lag + markerLength - 1];
            const double leaving = signal[lag - 1];
            sum += entering;
            sum -= leaving;
            sumOfSquares += entering * entering;
            sumOfSquares -= leaving * leaving;
        }
        // sumOfSquares - sum²/n is n times the window's variance. Rounding in the running sums can
        // push it slightly below zero, hence the clamp.
        spread[lag] = std::max(sumOfSquares - sum * sum / length, 0.0);
        if (spread[lag] / length > flatWindowVariance) {
            double product = 0.0;
            for (std::size_t index = 0; index < markerLength; ++index) {
                product += centred[index] * signal[lag + index];
            }
            // Example: a window equal to 2 × the centred marker plus a constant gives a product of
            // 2E and a spread of 4E, so 2E / √(4E²) = 1.
            correlation[lag] = product / std::sqrt(markerEnergy * spread[lag]);
        }
    }

    std::size_t peak = 0;
    for (std::size_t lag = 1; lag <= lastLag; ++lag) {
        // Strict comparison keeps the earliest lag on ties. The sign is ignored, so an inverted
        // marker is also found, with a negative correlation.
        if (std::fabs(correlation[lag]) > std::fabs(correlation[peak])) {
            peak = lag;
        }
    }
    const double peakStrength = std::fabs(correlation[peak]);
    // This also rejects the case where every window was flat: peak stays at lag 0 with strength 0.
    if (peak == 0 || peak >= lastLag || peakStrength < weakestPeak) {
        return std::nullopt;
    }
    double competing = 0.0;
    for (std::size_t lag = 0; lag <= lastLag; ++lag) {
        const std::size_t distance = lag > peak ? lag - peak : peak - lag;
        if (distance > competitorDistance) {
            competing = std::max(competing, std::fabs(correlation[lag]));
        }
    }
    // Example: a 0.9 peak survives a 0.6 competitor (1.5 × 0.6 = 0.9, not above 0.9) but not a
    // 0.61 one.
    if (peakDominance * competing > peakStrength) {
        return std::nullopt;
    }
    // 10·log10(spread/n) is the window's variance in decibels, so a constant offset does not raise
    // it. A sine of amplitude 0.1 has variance 0.005, which gives about -23 dB.
    return ZI3LatencyMatch{static_cast<std::int64_t>(peak), correlation[peak], competing,
                           10.0 * std::log10(spread[peak] / length)};
}

std::optional<std::int64_t> transactionIndex(std::int64_t frame, std::span<const std::int64_t> byteCounts,
                                             std::optional<std::int64_t> playbackChannel) {
    // 6 x frame overflows 64 bits for frames beyond 2^61; the walk is done in 128 bits.
    __extension__ using Wide = __int128;
    constexpr std::int64_t groupSize = 8;
    // Each 8-byte group of a one-stream payload holds two check bytes and six sample bytes.
    if (frame < 0 || std::any_of(byteCounts.begin(), byteCounts.end(),
                                 [](std::int64_t count) { return count < 0 || count % groupSize != 0; })) {
        return std::nullopt;
    }
    Wide remaining = Wide{6} * frame;
    if (playbackChannel) {
        if (*playbackChannel != 1 && *playbackChannel != 2) {
            return std::nullopt;
        }
        // The channel's high byte, counted among the sample bytes sent since byte position 4.
        remaining += Wide{3} * *playbackChannel - 7;
        if (remaining < 0) {
            return std::nullopt;
        }
    }
    for (std::size_t index = 0; index < byteCounts.size(); ++index) {
        // Example: transactions {48, 48} carry 36 sample bytes each. Frame 6 alone gives 36,
        // passes the first transaction and lands in index 1. Frame 6 on channel 1 gives 32 and
        // lands in index 0. A zero-byte transaction carries nothing and is skipped.
        const Wide sampleBytes = Wide{byteCounts[index] / groupSize} * 6;
        if (remaining < sampleBytes) {
            return static_cast<std::int64_t>(index);
        }
        remaining -= sampleBytes;
    }
    return std::nullopt;
}

} // namespace ZI3LatencyDetector
