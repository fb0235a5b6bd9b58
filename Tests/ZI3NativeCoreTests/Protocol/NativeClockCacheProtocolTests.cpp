/*
 * Stresses the clock cache with one thread publishing 100,000 observations and two threads reading
 * until it finishes. Each published observation is built so that its fields fix one another: host
 * is 1,000 × usb, and the query window runs from host − 3 to host + 4. A reading that mixed two
 * publishes would therefore break an equality. The sampler sets done only after its last publish,
 * so the read each reader makes after seeing done must return the last observation.
 */
#include "ZI3NativeClockCache.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// One sampler publishing and several readers reading the clock cache. Run under ThreadSanitizer
// this shows that no access races; under any build, that no reader ever takes a torn reading or
// sees readings go back.

namespace {

TEST(NativeClockCacheProtocol, ReadersNeverSeeATornOrOlderReading) {
    // The cache comes from create and is released with zi3_native_clock_free at the end.
    ZI3NativeClockCache* cache = zi3_native_clock_create();
    ASSERT_NE(cache, nullptr);
    constexpr std::uint64_t readings = 100'000;
    std::atomic<bool> done{false};

    std::thread sampler([&] {
        for (std::uint64_t usb = 1; usb <= readings; ++usb) {
            // usb starts at 1, so every real reading is at least lastUSB's starting value of 0.
            const ZI3NativeClockObservation observation{usb, 1'000 * usb, 1'000 * usb - 3, 1'000 * usb + 4};
            EXPECT_TRUE(zi3_native_clock_publish_observation(cache, &observation));
        }
        done.store(true);
    });

    auto reader = [&](std::uint64_t& consistentReads) {
        std::uint64_t lastUSB = 0;
        auto readOnce = [&] {
            ZI3NativeClockObservation observation{};
            // Only reads that return true are checked and counted.
            if (zi3_native_clock_read_observation(cache, &observation)) {
                ++consistentReads;
                EXPECT_EQ(observation.host, 1'000 * observation.usb);
                EXPECT_EQ(observation.queryStart, observation.host - 3);
                EXPECT_EQ(observation.queryEnd, observation.host + 4);
                EXPECT_GE(observation.usb, lastUSB);
                lastUSB = observation.usb;
            }
            std::uint64_t usb = 0;
            std::uint64_t host = 0;
            // The two-value read must also keep usb and host from the same observation.
            if (zi3_native_clock_read(cache, &usb, &host)) {
                EXPECT_EQ(host, 1'000 * usb);
            }
        };
        while (!done.load()) {
            readOnce();
        }
        // This extra read follows done, which was stored after the last publish, so it must see
        // usb 100,000.
        readOnce();
        EXPECT_EQ(lastUSB, readings);
    };
    // Each reader gets its own counter, and std::ref passes a reference because std::thread copies
    // its arguments.
    std::vector<std::uint64_t> consistentReads(2, 0);
    std::thread firstReader(reader, std::ref(consistentReads[0]));
    std::thread secondReader(reader, std::ref(consistentReads[1]));
    sampler.join();
    firstReader.join();
    secondReader.join();
    // Each reader must have made at least one successful read, so the checks above really ran.
    EXPECT_GT(consistentReads[0], 0u);
    EXPECT_GT(consistentReads[1], 0u);
    zi3_native_clock_free(cache);
}

} // namespace
