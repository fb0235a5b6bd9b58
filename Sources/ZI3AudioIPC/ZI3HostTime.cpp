#include "ZI3HostTime.h"

#include <atomic>
#include <ctime>

namespace {

// The only process-wide state of the audio layer, replaceable on purpose. A pointer to a caller-owned
// source, rather than a function and a context stored apart, so a reader never pairs the function
// of one source with the context of another.
std::atomic<const ZI3HostTimeSource*> installedSource{nullptr};

std::uint64_t monotonicNanoseconds() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

extern "C" uint64_t zi3_audio_host_time(void) {
    const ZI3HostTimeSource* source = installedSource.load(std::memory_order_acquire);
    if (source != nullptr && source->now != nullptr) {
        return source->now(source->context);
    }
    return monotonicNanoseconds();
}

extern "C" const ZI3HostTimeSource* zi3_audio_set_host_time_source(const ZI3HostTimeSource* source) {
    return installedSource.exchange(source, std::memory_order_acq_rel);
}
