#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Host time: CLOCK_MONOTONIC in nanoseconds, the ticks of ZI3HostTime.h (1,000,000 a millisecond).
using HostTime = std::uint64_t;

inline constexpr HostTime hostTicksPerMillisecond = 1'000'000;

constexpr HostTime hostTicks(std::chrono::nanoseconds duration) noexcept {
    return duration.count() <= 0 ? 0 : static_cast<HostTime>(duration.count());
}

class HostClock;

// A thread that a clock counts as able to act. A virtual clock moves only while every thread it
// counts is waiting on it, so a participant that runs holds time still. Leaves the clock when
// destroyed.
class ClockParticipant {
public:
    ClockParticipant() = default;
    ClockParticipant(ClockParticipant&& other) noexcept;
    ClockParticipant& operator=(ClockParticipant&& other) noexcept;
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;
    ~ClockParticipant();

    // Makes the calling thread the one this participant stands for.
    void bindToCurrentThread();

private:
    friend class HostClock;
    ClockParticipant(std::shared_ptr<HostClock> clock, std::uint64_t token);
    void leave() noexcept;

    std::shared_ptr<HostClock> m_clock;
    std::uint64_t m_token = 0;
};

// The one clock of every deadline, wait, sleep and host time of the USB layer and the audio
// operations above it. In production it is CLOCK_MONOTONIC (monotonicHostClock()); tests put a
// virtual clock, shared with the simulated controller, in its place. Every wait that a time-out
// bounds goes through the clock, so a virtual clock can tell when all its threads are waiting.
class HostClock : public std::enable_shared_from_this<HostClock> {
public:
    virtual ~HostClock() = default;

    virtual HostTime now() = 0;

    // Counts the calling thread until the participant ends.
    ClockParticipant participate();
    // Counts a thread that is about to be started from the moment of this call, so that time cannot
    // move between its creation and its first instruction; the thread binds the participant.
    ClockParticipant enlist();

    void sleepUntil(HostTime deadline);
    void sleepFor(std::chrono::nanoseconds duration) { sleepUntil(now() + hostTicks(duration)); }

    // One blocking step of ClockCondition: releases `lock` while blocked and holds it again on
    // return. Returns false once the clock has reached the deadline, true after any other wake-up
    // (which may be spurious).
    virtual bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                          std::optional<HostTime> deadline) = 0;
    // Wakes the waiters of the condition (a virtual clock may wake more).
    virtual void wakeWaiters(std::condition_variable& condition) = 0;

protected:
    virtual std::uint64_t addParticipant() { return 0; }
    virtual void bindParticipant(std::uint64_t /*token*/) {}
    virtual void removeParticipant(std::uint64_t /*token*/) noexcept {}

private:
    friend class ClockParticipant;
};

// CLOCK_MONOTONIC: waits are plain condition-variable waits on the steady clock, which is
// CLOCK_MONOTONIC on Linux.
std::shared_ptr<HostClock> monotonicHostClock();

// A condition variable whose waits are measured and woken through a clock. State is guarded by the
// caller's mutex, as with std::condition_variable; notifyAll() after every change a waiter may wait
// for.
class ClockCondition {
public:
    explicit ClockCondition(std::shared_ptr<HostClock> clock) : m_clock(std::move(clock)) {}

    // Waits until the predicate holds or the clock reaches the deadline; returns the predicate.
    template <class Predicate>
    bool waitUntil(std::unique_lock<std::mutex>& lock, HostTime deadline, Predicate predicate) {
        while (!predicate()) {
            if (!m_clock->waitStep(lock, m_condition, deadline)) {
                return predicate();
            }
        }
        return true;
    }

    template <class Predicate>
    bool waitFor(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout, Predicate predicate) {
        return waitUntil(lock, m_clock->now() + hostTicks(timeout), std::move(predicate));
    }

    // Waits without a deadline.
    template <class Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate predicate) {
        while (!predicate()) {
            m_clock->waitStep(lock, m_condition, std::nullopt);
        }
    }

    // One blocking step without a predicate, for a loop that looks at its state after every wake-up;
    // false once the deadline is reached.
    bool waitOnce(std::unique_lock<std::mutex>& lock, std::optional<HostTime> deadline) {
        return m_clock->waitStep(lock, m_condition, deadline);
    }

    void notifyAll() { m_clock->wakeWaiters(m_condition); }

    HostClock& clock() const noexcept { return *m_clock; }

private:
    std::shared_ptr<HostClock> m_clock;
    std::condition_variable m_condition;
};

// Starts a thread that the clock counts from this call until the body returns.
std::thread startClockThread(const std::shared_ptr<HostClock>& clock, std::function<void()> body);
