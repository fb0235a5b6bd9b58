/*
 * Tests the native clock cache. A publish accepts a reading of USB frame and host time, with the
 * query interval around it, only if the reading is plausible and not older than the one held.
 * Reads return the latest accepted reading, either in full or as just frame and host time. A
 * unique_ptr with a deleter frees each cache.
 */
#include "ZI3NativeClockCache.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();

struct CacheDeleter {
    void operator()(ZI3NativeClockCache* cache) const { zi3_native_clock_free(cache); }
};
using Cache = std::unique_ptr<ZI3NativeClockCache, CacheDeleter>;

// Compares all four fields so a read can be checked against the expected observation in one step.
bool operator==(const ZI3NativeClockObservation& left, const ZI3NativeClockObservation& right) {
    return left.usb == right.usb && left.host == right.host && left.queryStart == right.queryStart &&
           left.queryEnd == right.queryEnd;
}

TEST(NativeClockCache, ReadsNothingBeforeTheFirstPublication) {
    const Cache cache(zi3_native_clock_create());
    ASSERT_NE(cache, nullptr);
    std::uint64_t usb = 7;
    std::uint64_t host = 7;
    // Before any publication, reads fail and leave their outputs as they were.
    EXPECT_FALSE(zi3_native_clock_read(cache.get(), &usb, &host));
    EXPECT_EQ(usb, 7u);
    ZI3NativeClockObservation observation{};
    EXPECT_FALSE(zi3_native_clock_read_observation(cache.get(), &observation));
    // Freeing null is accepted.
    zi3_native_clock_free(nullptr);
}

TEST(NativeClockCache, KeepsTheLatestPlausibleReadingAndNeverGoesBack) {
    const Cache cache(zi3_native_clock_create());
    const ZI3NativeClockObservation first{500, 10'000, 9'990, 10'010};
    ASSERT_TRUE(zi3_native_clock_publish_observation(cache.get(), &first));
    struct Case {
        const char* shows;
        ZI3NativeClockObservation observation;
        bool accepted;
    };
    // Each row is checked against the reading last accepted, and a rejected row leaves that
    // reading in place. Frame and host time may repeat but may not go back, the query may have
    // zero length, and the largest frame accepted is 2^64 - 101.
    const Case cases[] = {
        {"frame 0", {0, 20'000, 19'990, 20'010}, false},
        {"frame above 2^64 - 101", {maximum - 99, 20'000, 19'990, 20'010}, false},
        {"host time 0", {600, 0, 19'990, 20'010}, false},
        {"query start 0", {600, 20'000, 0, 20'010}, false},
        {"query ending before it started", {600, 20'000, 19'990, 19'989}, false},
        {"an earlier frame", {499, 20'000, 19'990, 20'010}, false},
        {"an earlier host time", {600, 9'999, 9'990, 10'010}, false},
        {"the same reading", first, true},
        {"a query of no duration", {600, 20'000, 19'990, 19'990}, true},
        {"frame 2^64 - 101", {maximum - 100, 30'000, 29'990, 30'010}, true},
    };
    ZI3NativeClockObservation current = first;
    for (const Case& row : cases) {
        EXPECT_EQ(zi3_native_clock_publish_observation(cache.get(), &row.observation), row.accepted)
            << row.shows;
        if (row.accepted) {
            current = row.observation;
        }
        ZI3NativeClockObservation read{};
        ASSERT_TRUE(zi3_native_clock_read_observation(cache.get(), &read)) << row.shows;
        EXPECT_TRUE(read == current) << row.shows;
        std::uint64_t usb = 0;
        std::uint64_t host = 0;
        ASSERT_TRUE(zi3_native_clock_read(cache.get(), &usb, &host));
        EXPECT_EQ(usb, current.usb) << row.shows;
        EXPECT_EQ(host, current.host) << row.shows;
    }
    // A null cache or a null output makes every call fail.
    EXPECT_FALSE(zi3_native_clock_publish_observation(cache.get(), nullptr));
    EXPECT_FALSE(zi3_native_clock_publish_observation(nullptr, &first));
    std::uint64_t usb = 0;
    EXPECT_FALSE(zi3_native_clock_read(cache.get(), &usb, nullptr));
    EXPECT_FALSE(zi3_native_clock_read(nullptr, &usb, &usb));
    EXPECT_FALSE(zi3_native_clock_read_observation(cache.get(), nullptr));
}

} // namespace
