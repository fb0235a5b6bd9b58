/*
 * Checks ZI3ToneDetector::levelDBFS, which gives the dBFS level of one frequency in a block of
 * samples at a given sample rate. It gives nothing when the frequency, rate or sample count leaves
 * nothing to measure. A full-scale sine reads 0 dB, other frequencies read far below, and silence
 * reads minus infinity rather than nothing.
 */
#include "Audio/ZI3ToneDetector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// A sine of the given peak amplitude sampled at 48 kHz; 4,800 samples are 0.1 s, so 1 kHz fills
// 100 whole periods and 440 Hz fills 44.
std::vector<double> sine(double amplitude, double frequency, std::size_t count) {
    std::vector<double> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] =
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(index) / 48'000.0);
    }
    return samples;
}

TEST(ToneDetector, MeasuresTheLevelOfOneFrequency) {
    struct Case {
        const char* shows;
        std::vector<double> samples;
        double frequency;
        double level;
        double tolerance;
    };
    // Levels are 20 log10 of the peak amplitude: 0.5 gives -6.02 dB, and 0.0316..., which is
    // 10^(-30/20), gives -30 dB.
    const Case cases[] = {
        {"full-scale 1 kHz", sine(1.0, 1'000, 4'800), 1'000, 0.0, 0.05},
        {"half-scale 1 kHz", sine(0.5, 1'000, 4'800), 1'000, -6.02, 0.05},
        {"-30 dBFS 440 Hz", sine(0.03162277660168379, 440, 4'800), 440, -30.0, 0.1},
    };
    for (const Case& row : cases) {
        const auto level = ZI3ToneDetector::levelDBFS(row.samples, row.frequency, 48'000);
        ASSERT_TRUE(level) << row.shows;
        EXPECT_NEAR(*level, row.level, row.tolerance) << row.shows;
    }
    const auto other = ZI3ToneDetector::levelDBFS(sine(1.0, 3'000, 4'800), 1'000, 48'000);
    ASSERT_TRUE(other);
    EXPECT_LT(*other, -60.0);
    EXPECT_EQ(ZI3ToneDetector::levelDBFS(std::vector<double>(4'800, 0.0), 1'000, 48'000),
              -std::numeric_limits<double>::infinity());
}

TEST(ToneDetector, GivesNoLevelForFrequenciesOutsideTheBandOrTooFewSamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> samples = sine(1.0, 1'000, 480);
    struct Case {
        const char* shows;
        std::size_t count;
        double frequency;
        double sampleRate;
    };
    // Refused inputs: a frequency at Nyquist (24 kHz at 48 kHz) or not above 0, a sample rate of
    // 0, any NaN, and fewer than two samples.
    const Case cases[] = {
        {"Nyquist", 480, 24'000, 48'000},
        {"frequency 0", 480, 0, 48'000},
        {"negative frequency", 480, -1'000, 48'000},
        {"sample rate 0", 480, 1'000, 0},
        {"frequency not a number", 480, nan, 48'000},
        {"sample rate not a number", 480, 1'000, nan},
        {"one sample", 1, 1'000, 48'000},
        {"no samples", 0, 1'000, 48'000},
    };
    for (const Case& row : cases) {
        EXPECT_FALSE(
            ZI3ToneDetector::levelDBFS(std::span(samples.data(), row.count), row.frequency, row.sampleRate))
            << row.shows;
    }
    // Two samples are already enough for a level.
    EXPECT_TRUE(ZI3ToneDetector::levelDBFS(std::span(samples.data(), 2), 1'000, 48'000));
}

} // namespace
