#include "ZI3NativeClockCache.h"

#include <array>
#include <atomic>
#include <limits>
#include <new>

namespace {

struct Slot {
    std::uint64_t sequence; // odd while written; 0 before the first write
    std::uint64_t usb;
    std::uint64_t host;
    std::uint64_t queryStart;
    std::uint64_t queryEnd;
};

// Frame numbers this close to the top would overflow the plan built on them.
constexpr std::uint64_t largestUSB = std::numeric_limits<std::uint64_t>::max() - 100;

template <typename T>
T acquire(const T& field) noexcept {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
}

template <typename T>
void release(T& field, T value) noexcept {
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

} // namespace

struct ZI3NativeClockCache {
    std::array<Slot, 2> slots; // written by the sampler only
    // Publications so far; the low bit is the slot readers are directed to. A count rather than a
    // bare 0/1 index, so that a reader can tell which publication a slot must hold (it wraps after
    // 2^32 publications, some weeks of sampling, far beyond one probe run).
    std::uint32_t current;
};

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

namespace {

// Publication p goes to slot p mod 2 as that slot's write number ceil(p / 2), which leaves its
// sequence at 2 x ceil(p / 2).
std::uint64_t sequenceAfter(std::uint32_t publication) noexcept {
    return std::uint64_t{publication} + (publication & 1u);
}

// The fields of the current slot, read as the writer left them: sequence nonzero and even before
// and unchanged after. Every load is an acquire load, so the second sequence load cannot be
// satisfied before the field loads. The sequence must also be the one the current publication left:
// a reader sent to a slot by an index it read a while ago may find there a newer reading than the
// index names, and its next read, sent by a fresher index to the other slot, an older one; readings
// would go back.
bool readCurrent(const ZI3NativeClockCache& cache, ZI3NativeClockObservation& observation) noexcept {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::uint32_t publication = acquire(cache.current);
        const Slot& slot = cache.slots[publication & 1u];
        const std::uint64_t sequence = acquire(slot.sequence);
        if (publication == 0 || sequence != sequenceAfter(publication)) {
            continue;
        }
        const ZI3NativeClockObservation copy{acquire(slot.usb), acquire(slot.host), acquire(slot.queryStart),
                                             acquire(slot.queryEnd)};
        if (acquire(slot.sequence) == sequence) {
            observation = copy;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" ZI3NativeClockCache* zi3_native_clock_create(void) {
    return new (std::nothrow) ZI3NativeClockCache{};
}

extern "C" void zi3_native_clock_free(ZI3NativeClockCache* cache) {
    delete cache;
}

extern "C" bool zi3_native_clock_publish_observation(ZI3NativeClockCache* cache,
                                                     const ZI3NativeClockObservation* observation) {
    if (cache == nullptr || observation == nullptr || observation->usb == 0 ||
        observation->usb > largestUSB || observation->host == 0 || observation->queryStart == 0 ||
        observation->queryEnd < observation->queryStart) {
        return false;
    }
    const std::uint32_t publication = acquire(cache->current);
    const Slot& latest = cache->slots[publication & 1u];
    if (observation->usb < acquire(latest.usb) || observation->host < acquire(latest.host)) {
        return false;
    }
    const std::uint32_t next = publication + 1;
    Slot& slot = cache->slots[next & 1u];
    std::atomic_ref<std::uint64_t>(slot.sequence).fetch_add(1);
    release(slot.usb, observation->usb);
    release(slot.host, observation->host);
    release(slot.queryStart, observation->queryStart);
    release(slot.queryEnd, observation->queryEnd);
    std::atomic_ref<std::uint64_t>(slot.sequence).fetch_add(1);
    release(cache->current, next);
    return true;
}

extern "C" bool zi3_native_clock_read(ZI3NativeClockCache* cache, uint64_t* usb, uint64_t* host) {
    if (cache == nullptr || usb == nullptr || host == nullptr) {
        return false;
    }
    ZI3NativeClockObservation observation{};
    if (!readCurrent(*cache, observation)) {
        return false;
    }
    *usb = observation.usb;
    *host = observation.host;
    return true;
}

extern "C" bool zi3_native_clock_read_observation(ZI3NativeClockCache* cache,
                                                  ZI3NativeClockObservation* observation) {
    if (cache == nullptr || observation == nullptr) {
        return false;
    }
    return readCurrent(*cache, *observation);
}
