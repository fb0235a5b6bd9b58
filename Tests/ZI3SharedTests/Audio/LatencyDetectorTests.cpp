/*
 * Exercises ZI3LatencyDetector against the marker from ZI3LatencySignal. locate() slides the
 * marker across a signal and reports where it matches, with the correlation there, the strongest
 * competing peak and the level of the matched window. It gives nothing when the input cannot yield
 * a single clear match. Test signals add the marker at a chosen lag onto low, repeatable noise.
 * transactionIndex() maps a frame and an optional channel to the playback transaction that carries
 * it, given each transaction's byte count.
 */
#include "Audio/ZI3LatencyDetector.h"
#include "Audio/ZI3LatencySignal.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using Signal = std::vector<double>;

// Copied once into a vector so the helpers can index it and add it into signals.
const Signal& marker() {
    static const Signal values(ZI3LatencySignal::marker().begin(), ZI3LatencySignal::marker().end());
    return values;
}

// Deterministic low-level noise (about -80 dBFS), so that no window of the signal is flat.
Signal noise(std::size_t length) {
    Signal values(length);
    std::uint32_t state = 12'345;
    for (double& value : values) {
        // A 32-bit linear congruential step that wraps modulo 2^32; the top 24 bits divided by
        // 2^24 lie in [0, 1), so after centring and scaling each value lies in [-1e-4, 1e-4).
        state = state * 1'103'515'245u + 12'345u;
        value = (static_cast<double>(state >> 8) / 16'777'216.0 - 0.5) * 2e-4;
    }
    return values;
}

// Callers must keep lag + marker().size() within length, since the marker is added by index.
Signal withMarkerAt(std::size_t length, std::size_t lag, double gain = 1.0) {
    Signal signal = noise(length);
    for (std::size_t index = 0; index < marker().size(); ++index) {
        signal[lag + index] += gain * marker()[index];
    }
    return signal;
}

TEST(LatencyDetector, FindsTheMarkerUnderLightNoise) {
    const Signal signal = withMarkerAt(4'000, 100);
    const auto match = ZI3LatencyDetector::locate(marker(), signal);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->markerStart, 100);
    EXPECT_GT(match->correlation, 0.99);
    // A lone marker over noise must leave any competing peak below 0.3.
    EXPECT_LT(match->competingPeak, 0.3);

    // The level of the window at the match, computed directly.
    double sum = 0;
    double squares = 0;
    for (std::size_t index = 100; index < 100 + marker().size(); ++index) {
        sum += signal[index];
        squares += signal[index] * signal[index];
    }
    const double n = static_cast<double>(marker().size());
    // rmsDBFS is the mean-removed power of the matched window: 10 log10 of (sum of squares minus
    // squared sum over n) over n, with n the marker length.
    EXPECT_NEAR(match->rmsDBFS, 10 * std::log10((squares - sum * sum / n) / n), 1e-6);

    // A marker added with gain -1 is still found at lag 2,500, with correlation near -1, so the
    // sign of the correlation is kept but does not stop a match.
    const auto inverted = ZI3LatencyDetector::locate(marker(), withMarkerAt(4'000, 2'500, -1.0));
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted->markerStart, 2'500);
    EXPECT_LT(inverted->correlation, -0.99);
}

TEST(LatencyDetector, GivesNoMatchForUnusableOrAmbiguousSignals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* shows;
        Signal marker;
        Signal signal;
    };
    auto changed = [](Signal values, std::size_t index, double value) {
        values[index] = value;
        return values;
    };
    // Adds a second copy at lag 2,500 to the one at 500, so two peaks of equal height compete.
    Signal twice = withMarkerAt(6'000, 500);
    for (std::size_t index = 0; index < marker().size(); ++index) {
        twice[2'500 + index] += marker()[index];
    }
    // Every row must give no match: a 63-sample marker; a signal only two samples longer than the
    // marker, which allows lags 0 to 2; a sample at 0.9995 or -0.999, taken as clipped; a
    // non-finite sample on either side; a flat marker; silence; noise alone; two equal copies; and
    // a match at the first or last lag (0 and 4,000 - 1,024 = 2,976).
    const Case cases[] = {
        {"63-sample marker", Signal(marker().begin(), marker().begin() + 63), withMarkerAt(4'000, 100)},
        {"signal marker + 2 long", marker(), withMarkerAt(marker().size() + 2, 1)},
        {"one clipped sample", marker(), changed(withMarkerAt(4'000, 100), 3'000, 0.9995)},
        {"one negative clipped sample", marker(), changed(withMarkerAt(4'000, 100), 3'000, -0.999)},
        {"a sample that is not a number", marker(), changed(withMarkerAt(4'000, 100), 3'000, nan)},
        {"a marker sample that is infinite", changed(marker(), 5, std::numeric_limits<double>::infinity()),
         withMarkerAt(4'000, 100)},
        {"flat marker", Signal(1'024, 0.25), withMarkerAt(4'000, 100)},
        {"silent signal", marker(), Signal(4'000, 0.0)},
        {"only noise", marker(), noise(4'000)},
        {"two equal copies 2,000 lags apart", marker(), twice},
        {"marker at the first lag", marker(), withMarkerAt(4'000, 0)},
        {"marker at the last lag", marker(), withMarkerAt(4'000, 4'000 - 1'024)},
    };
    for (const Case& row : cases) {
        EXPECT_FALSE(ZI3LatencyDetector::locate(row.marker, row.signal)) << row.shows;
    }
    // One sample more than marker + 2 is long enough.
    EXPECT_TRUE(ZI3LatencyDetector::locate(marker(), withMarkerAt(marker().size() + 3, 1)));
}

TEST(LatencyDetector, MapsAFrameToThePlaybackTransactionThatCarriesIt) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* shows;
        std::int64_t frame;
        std::vector<std::int64_t> byteCounts;
        std::optional<std::int64_t> channel;
        std::optional<std::int64_t> index;
    };
    // Byte counts must be non-negative multiples of 8, and a channel, when given, must be 1 or 2;
    // any breach, a negative frame or a frame past the last transaction gives nothing. Zero-byte
    // transactions carry no frame, and the largest frame and a byte count of largest - 7 give
    // results without overflow. Matching the LatencySignal layout, each 48-byte transaction
    // carries 36 sample bytes after the stream's first four positions, so transaction 0 spans
    // positions 4 to 39. Channel 2 of frame 6 starts at 6 × 6 + 3 = 39, inside it, while channel 1
    // of frame 7 starts at 42, in transaction 1.
    const Case cases[] = {
        {"frame 0, channel 1: before the encoder's first byte", 0, {48, 48}, 1, std::nullopt},
        {"frame 0, channel 2: also before it", 0, {48, 48}, 2, std::nullopt},
        {"frame 1, channel 1", 1, {48, 48}, 1, 0},
        {"frame 6, channel 2: the first transaction's last bytes", 6, {48, 48}, 2, 0},
        {"frame 7, channel 1: the second transaction", 7, {48, 48}, 1, 1},
        {"no channel", 6, {48, 48}, std::nullopt, 1},
        {"beyond the last transaction", 10, {8}, std::nullopt, std::nullopt},
        {"empty transactions are skipped", 1, {0, 0, 16}, std::nullopt, 2},
        {"no transactions", 0, {}, std::nullopt, std::nullopt},
        {"negative frame", -1, {48}, std::nullopt, std::nullopt},
        {"negative byte count", 0, {-8, 48}, std::nullopt, std::nullopt},
        {"byte count not a multiple of 8", 0, {12}, std::nullopt, std::nullopt},
        {"channel 3", 1, {48}, 3, std::nullopt},
        {"channel 0", 1, {48}, 0, std::nullopt},
        {"the largest frame", largest, {48}, 1, std::nullopt},
        {"a huge transaction", 1'000'000'000'000'000'000, {largest - 7}, 2, 0},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3LatencyDetector::transactionIndex(row.frame, row.byteCounts, row.channel), row.index)
            << row.shows;
    }
}

} // namespace
