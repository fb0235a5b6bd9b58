/*
 * Measures how strongly one frequency is present in a block of samples by correlating the samples,
 * weighted by a Hann window, with a cosine and a sine at that frequency, then expressing the
 * resulting amplitude in decibels relative to full scale.
 */
#include "Audio/ZI3ToneDetector.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace ZI3ToneDetector {

std::optional<double> levelDBFS(std::span<const double> samples, double frequency, double sampleRate) {
    // Written so that a value that is not a number fails.
    if (!(sampleRate > 0.0 && frequency > 0.0 && frequency < sampleRate * 0.5) || samples.size() < 2) {
        return std::nullopt;
    }
    constexpr double pi = std::numbers::pi;
    // Dividing by the last index makes the window exactly 0 at the first and the last sample.
    const double last = static_cast<double>(samples.size() - 1);
    const double step = 2.0 * pi * frequency / sampleRate;
    double real = 0.0;
    double imaginary = 0.0;
    double windowSum = 0.0;
    for (std::size_t index = 0; index < samples.size(); ++index) {
        const double i = static_cast<double>(index);
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * i / last);
        const double theta = step * i;
        real += std::cos(theta) * samples[index] * window;
        imaginary -= std::sin(theta) * samples[index] * window;
        windowSum += window;
    }
    // A sine of amplitude A gives a bin magnitude of about A/2 times windowSum, so doubling and
    // dividing by windowSum reads A back; A = 1 gives 0 dBFS.
    const double amplitude = 2.0 * std::hypot(real, imaginary) / windowSum;
    if (amplitude > 0.0) {
        return 20.0 * std::log10(amplitude);
    }
    return -std::numeric_limits<double>::infinity();
}

} // namespace ZI3ToneDetector
