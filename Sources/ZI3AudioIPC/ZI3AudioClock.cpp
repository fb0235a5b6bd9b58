#include "ZI3AudioClock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t ringFrames = 16'384;
// Four seconds of audio: before that the measured rate is too noisy to replace the stored one.
constexpr std::uint64_t rateWindowFrames = 192'000;
// The measured rate may differ from the nominal one by 0.1 % either way.
constexpr double slowestRate = 0.999;
constexpr double fastestRate = 1.001;
// 10 ms of audio, and a prediction error of 2 ms (96 frames) of nominal ticks.
constexpr std::uint64_t deferWindowFrames = 480;
constexpr double deferToleranceFrames = 96.0;
constexpr std::uint64_t dueFrames = 192;
constexpr double twoToThe64 = 18446744073709551616.0;

bool validRate(double rate) noexcept {
    return std::isfinite(rate) && rate > 0.0;
}

double toDouble(std::uint64_t value) noexcept {
    return static_cast<double>(value);
}

// A candidate zero time usable as a host time: at least 1 and representable in 64 bits.
bool representableHost(double candidate) noexcept {
    return candidate >= 1.0 && candidate < twoToThe64;
}

} // namespace

extern "C" int zi3_audio_clock_step(ZI3AudioClock* clock, uint64_t frames, uint64_t host, double nominal) {
    if (clock == nullptr || host == 0 || !validRate(nominal)) {
        return 0;
    }
    const std::uint64_t offsetInRing = frames % ringFrames;
    const std::uint64_t zeroPoint = frames - offsetInRing;

    if (clock->initialized == 0) {
        double candidate = std::fma(-toDouble(offsetInRing), nominal, toDouble(host));
        candidate = std::min(candidate, toDouble(host));
        if (!representableHost(candidate)) {
            return 0;
        }
        clock->firstFrames = frames;
        clock->firstHost = host;
        clock->frames = frames;
        clock->host = host;
        clock->zeroFrames = zeroPoint;
        clock->zeroHost = static_cast<std::uint64_t>(candidate);
        clock->ticksPerFrame = nominal;
        clock->initialized = 1;
        return 1;
    }

    if (frames < clock->frames || host < clock->host) {
        return 0;
    }
    if (frames == clock->frames) {
        return 1;
    }

    // Measured from the anchor, never from the previous observation, so that jitter of single
    // readings averages out over the whole run.
    double rate = clock->ticksPerFrame;
    const std::uint64_t sinceAnchor = frames - clock->firstFrames;
    if (sinceAnchor >= rateWindowFrames) {
        rate = toDouble(host - clock->firstHost) / toDouble(sinceAnchor);
        if (rate < nominal * slowestRate || rate > nominal * fastestRate) {
            return 0;
        }
    }

    if (zeroPoint <= clock->zeroFrames) {
        clock->frames = frames;
        clock->host = host;
        clock->ticksPerFrame = rate;
        return 1;
    }

    // The zero point moves toward the observation by at most one nominal frame per step, so a
    // single late reading cannot jerk the timeline the consumer schedules against.
    const double observed = std::fma(-toDouble(offsetInRing), rate, toDouble(host));
    const double predicted =
        std::fma(toDouble(zeroPoint - clock->zeroFrames), rate, toDouble(clock->zeroHost));
    double candidate = predicted + std::clamp(observed - predicted, -nominal, nominal);
    candidate = std::min(candidate, toDouble(host));
    if (!representableHost(candidate)) {
        return 0;
    }
    const auto zeroHost = static_cast<std::uint64_t>(candidate);
    if (zeroHost <= clock->zeroHost) {
        return 0;
    }
    clock->frames = frames;
    clock->host = host;
    clock->zeroFrames = zeroPoint;
    clock->zeroHost = zeroHost;
    clock->ticksPerFrame = rate;
    return 1;
}

extern "C" int zi3_audio_clock_observe(ZI3AudioClock* clock, uint64_t frames, uint64_t host, double nominal) {
    if (zi3_audio_clock_step(clock, frames, host, nominal) == 1) {
        return 1;
    }
    if (clock == nullptr || clock->initialized == 0 || host == 0 || !validRate(nominal) ||
        frames <= clock->frames || frames - clock->frames > deferWindowFrames) {
        return 0;
    }
    const double predicted =
        std::fma(toDouble(frames - clock->frames), clock->ticksPerFrame, toDouble(clock->host));
    return std::fabs(toDouble(host) - predicted) <= deferToleranceFrames * nominal ? 2 : 0;
}

extern "C" bool zi3_audio_clock_due(const ZI3AudioClock* clock, uint64_t frames) {
    if (clock == nullptr) {
        return false;
    }
    return clock->initialized == 0 || frames < clock->frames || frames - clock->frames >= dueFrames;
}

extern "C" uint64_t zi3_audio_usb_boundary_host(uint64_t frame, uint64_t current, uint64_t host,
                                                double ticksPerUSBFrame) {
    constexpr std::uint64_t missingReading = ~std::uint64_t{0};
    if (current == missingReading || !validRate(ticksPerUSBFrame) || current + 1 < frame) {
        return 0;
    }
    const double distance = toDouble(current + 1 - frame) * ticksPerUSBFrame;
    if (!(distance < toDouble(host))) {
        return 0;
    }
    // distance < host <= 2^64, so its ceiling fits; host may round up when converted, so the
    // subtraction is checked in integers.
    const double rounded = std::ceil(distance);
    if (rounded >= twoToThe64) {
        return 0;
    }
    const auto ticks = static_cast<std::uint64_t>(rounded);
    return ticks <= host ? host - ticks : 0;
}
