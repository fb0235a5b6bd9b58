/*
 * Tests the virtual clock that drives the simulated hardware. Time moves only when every
 * participating thread is waiting, and then jumps straight to the earliest deadline. Threads
 * started with startClockThread count as participants from the start, and ClockCondition waits are
 * visible to the clock. A thread blocked on a plain primitive is counted as a stall instead of
 * hanging the test. Each test runs under a real-time watchdog.
 */
#include "AudioSessionHarness.h"

#include <atomic>

namespace {

using namespace audiotest;
using namespace std::chrono_literals;

TEST(VirtualClock, MovesToTheEarliestDeadlineOnceEveryCountedThreadWaits) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(60));
    const auto clock = VirtualClock::create();
    const ClockParticipant self = clock->participate();
    const HostTime start = clock->now();
    EXPECT_EQ(start, VirtualClock::defaultStart);
    std::vector<HostTime> woke; // by the other thread, read after joining it
    // The other thread sleeps 2 s and then 1 s while this thread sleeps 5 s, so the clock stops at
    // +2 s and +3 s before reaching +5 s.
    std::thread other = startClockThread(clock, [&] {
        clock->sleepFor(2s);
        woke.push_back(clock->now());
        clock->sleepFor(1s);
        woke.push_back(clock->now());
    });
    clock->sleepFor(5s);
    EXPECT_EQ(clock->now(), start + secondsInTicks(5));
    other.join();
    EXPECT_EQ(woke, (std::vector<HostTime>{start + secondsInTicks(2), start + secondsInTicks(3)}));
    EXPECT_EQ(clock->stallCount(), 0u);
}

TEST(VirtualClock, AThreadThatRunsHoldsTimeStillFromTheMomentItIsStarted) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(60));
    const auto clock = VirtualClock::create();
    const ClockParticipant self = clock->participate();
    std::atomic<bool> worked = false;
    // While this busy loop runs, the main thread's 10 ms sleep cannot end, because the worker is
    // not waiting yet.
    std::thread worker = startClockThread(clock, [&] {
        volatile std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < 2'000'000; ++i) {
            sum = sum + i;
        }
        worked = true;
        clock->sleepFor(1s);
    });
    clock->sleepFor(10ms);
    EXPECT_TRUE(worked) << "time moved while the worker was still working";
    clock->sleepFor(1s);
    worker.join();
    EXPECT_EQ(clock->stallCount(), 0u);
}

TEST(VirtualClock, AWaiterWokenByItsConditionSeesNoTimePass) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(60));
    const auto clock = VirtualClock::create();
    const ClockParticipant self = clock->participate();
    std::mutex lock;
    ClockCondition changed(clock);
    bool ready = false;
    bool satisfied = false;
    HostTime wokeAt = 0;
    std::thread waiter = startClockThread(clock, [&] {
        std::unique_lock guard(lock);
        satisfied = changed.waitFor(guard, 10s, [&] { return ready; });
        wokeAt = clock->now();
    });
    const HostTime start = clock->now();
    {
        const std::lock_guard guard(lock);
        ready = true;
    }
    changed.notifyAll();
    clock->sleepFor(1ms); // moves only once the waiter is done
    waiter.join();
    EXPECT_TRUE(satisfied);
    // Woken by the notify at the start time, so no virtual time passed for the waiter.
    EXPECT_EQ(wokeAt, start);
}

TEST(VirtualClock, AThreadBlockedOutsideTheClockIsReportedAsAStallInsteadOfAHang) {
    const RealTimeWatchdog watchdog(std::chrono::seconds(60));
    // With the 200ms argument, sleeping 1 s still ends exactly 1 s later, and the thread blocked
    // outside the clock is counted once as a stall.
    const auto clock = VirtualClock::create(VirtualClock::defaultStart, 200ms);
    const ClockParticipant self = clock->participate();
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::thread blocked = startClockThread(clock, [&] {
        // Waits on a plain condition variable: the clock cannot see it waiting.
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return release; });
    });
    const HostTime start = clock->now();
    clock->sleepFor(1s);
    EXPECT_EQ(clock->now(), start + secondsInTicks(1));
    EXPECT_EQ(clock->stallCount(), 1u);
    {
        const std::lock_guard guard(lock);
        release = true;
    }
    released.notify_all();
    blocked.join();
}

} // namespace
