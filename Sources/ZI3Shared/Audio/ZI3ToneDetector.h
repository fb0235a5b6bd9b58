#pragma once

#include <optional>
#include <span>

namespace ZI3ToneDetector {

// The level in dBFS of one frequency in a block of samples: a single-bin DFT under a Hann window,
// so a full-scale sine at that frequency reads close to 0. Minus infinity when the bin is empty;
// none unless the sample rate and frequency are above 0, the frequency is below half the sample
// rate and there are at least two samples.
std::optional<double> levelDBFS(std::span<const double> samples, double frequency, double sampleRate);

} // namespace ZI3ToneDetector
