#pragma once

#include "HostClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// A clock for tests that moves only when every thread it counts is waiting on it: then it jumps to
// the earliest deadline among the waiters. Time-outs of seconds cost microseconds and a run repeats
// exactly, whatever the load of the machine.
//
// Counted threads are those that participate (HostClock::participate, startClockThread); a thread
// that waits without participating counts only while it waits. A counted thread that blocks
// outside the clock (a plain mutex, a join, a sleep) holds time still; when that has lasted the
// real-time stall limit while others wait for a deadline, the clock moves on anyway, reports it on
// standard error and counts a stall, so such a fault fails a test instead of hanging it.
class VirtualClock final : public HostClock {
public:
    // Far above 0: a host time of 0 means "none" to the audio functions.
    static constexpr HostTime defaultStart = 1'000'000'000'000;
    static constexpr std::chrono::milliseconds defaultStallLimit{10'000};

    static std::shared_ptr<VirtualClock> create(HostTime start = defaultStart,
                                                std::chrono::milliseconds stallLimit = defaultStallLimit);

    HostTime now() override { return m_now.load(std::memory_order_acquire); }
    bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                  std::optional<HostTime> deadline) override;
    void wakeWaiters(std::condition_variable& condition) override;

    // How often time had to move while a counted thread was blocked outside the clock.
    std::uint64_t stallCount() const;

private:
    VirtualClock(HostTime start, std::chrono::milliseconds stallLimit);

    std::uint64_t addParticipant() override;
    void bindParticipant(std::uint64_t token) override;
    void removeParticipant(std::uint64_t token) noexcept override;

    std::size_t countedThreadsLocked() const;
    void advanceIfAllWaitLocked();
    void moveOnLocked(); // wakes every waiter

    const std::chrono::milliseconds m_stallLimit;
    std::atomic<HostTime> m_now; // written under m_lock

    mutable std::mutex m_lock;
    std::condition_variable m_wake;      // waiters block here, under m_lock
    std::uint64_t m_epoch = 0;           // guarded by m_lock; grows with every wake-up
    std::size_t m_blocked = 0;           // guarded by m_lock: waiters of this epoch
    std::multiset<HostTime> m_deadlines; // guarded by m_lock: theirs
    std::map<std::uint64_t, std::optional<std::thread::id>> m_tokens; // guarded by m_lock
    std::map<std::thread::id, std::size_t> m_threads; // guarded by m_lock: bound tokens per thread
    std::size_t m_unbound = 0;                        // guarded by m_lock: enlisted, not yet bound
    std::size_t m_visitors = 0;                       // guarded by m_lock: uncounted threads waiting
    std::uint64_t m_nextToken = 1;                    // guarded by m_lock
    std::chrono::steady_clock::time_point m_lastWake; // guarded by m_lock
    std::uint64_t m_stalls = 0;                       // guarded by m_lock
    bool m_reportedDeadlock = false;                  // guarded by m_lock
};
