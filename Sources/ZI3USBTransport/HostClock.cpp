/*
 * Provides the production host clock, read from CLOCK_MONOTONIC in nanoseconds, and the
 * participant mechanism by which threads register with a clock. A ClockParticipant holds the clock
 * together with a token from addParticipant and hands the token back through removeParticipant
 * once, when it is destroyed or overwritten; the base clock's hooks do nothing, so with the
 * monotonic clock participation changes nothing. sleepUntil and every ClockCondition wait block
 * only through waitStep, so a clock that overrides waitStep governs all of them.
 */
#include "HostClock.h"

#include <ctime>

namespace {

class MonotonicHostClock final : public HostClock {
public:
    HostTime now() override {
        timespec reading{};
        clock_gettime(CLOCK_MONOTONIC, &reading);
        // Whole seconds are scaled to nanoseconds before the remainder is added: 3 seconds and 250
        // nanoseconds give 3,000,000,250.
        return static_cast<HostTime>(reading.tv_sec) * 1'000'000'000u +
               static_cast<HostTime>(reading.tv_nsec);
    }

    bool waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                  std::optional<HostTime> deadline) override {
        // Without a deadline one plain wait is one step, and any wake-up reports true so the
        // caller re-checks its state.
        if (!deadline) {
            condition.wait(lock);
            return true;
        }
        // Checked before blocking, so a deadline that has already passed returns at once.
        if (now() >= *deadline) {
            return false;
        }
        // libstdc++'s steady clock reads CLOCK_MONOTONIC and waits on it, so host times convert
        // without an offset.
        const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(*deadline)};
        condition.wait_until(lock, until);
        // Re-reads the clock instead of trusting wait_until's status, so a notified or spurious
        // wake-up before the deadline returns true and a wake-up at or after it returns false.
        return now() < *deadline;
    }

    void wakeWaiters(std::condition_variable& condition) override { condition.notify_all(); }
};

} // namespace

ClockParticipant::ClockParticipant(std::shared_ptr<HostClock> clock, std::uint64_t token)
    : m_clock(std::move(clock)), m_token(token) {}

// The moved-from object's clock is reset so that its destructor leaves nothing; the token is now
// held by this object alone.
ClockParticipant::ClockParticipant(ClockParticipant&& other) noexcept
    : m_clock(std::move(other.m_clock)), m_token(other.m_token) {
    other.m_clock.reset();
}

ClockParticipant& ClockParticipant::operator=(ClockParticipant&& other) noexcept {
    if (this != &other) {
        // The clock this object was counted on is left before the other's is taken over, so no
        // token is lost.
        leave();
        m_clock = std::move(other.m_clock);
        m_token = other.m_token;
        other.m_clock.reset();
    }
    return *this;
}

ClockParticipant::~ClockParticipant() {
    leave();
}

void ClockParticipant::bindToCurrentThread() {
    if (m_clock) {
        m_clock->bindParticipant(m_token);
    }
}

// Resetting m_clock makes a second call, as from the destructor after a move assignment, do
// nothing.
void ClockParticipant::leave() noexcept {
    if (m_clock) {
        m_clock->removeParticipant(m_token);
        m_clock.reset();
    }
}

ClockParticipant HostClock::participate() {
    // Enlisting and binding on the same thread counts the caller from the moment it asks.
    ClockParticipant participant = enlist();
    participant.bindToCurrentThread();
    return participant;
}

// Only registers the token; bindParticipant runs later, when the thread that will act calls
// bindToCurrentThread.
ClockParticipant HostClock::enlist() {
    return ClockParticipant(shared_from_this(), addParticipant());
}

// The mutex and condition are local and nothing notifies them, so every return of waitStep other
// than reaching the deadline is treated as spurious and the loop waits again.
void HostClock::sleepUntil(HostTime deadline) {
    std::mutex lock;
    std::condition_variable condition;
    std::unique_lock guard(lock);
    while (waitStep(guard, condition, deadline)) {
    }
}

std::shared_ptr<HostClock> monotonicHostClock() {
    // Stateless, so one instance serves every caller.
    static const std::shared_ptr<HostClock> clock = std::make_shared<MonotonicHostClock>();
    return clock;
}

std::thread startClockThread(const std::shared_ptr<HostClock>& clock, std::function<void()> body) {
    // The participant is enlisted here, on the starting thread before the new thread exists, and
    // moved into the lambda, which binds it as its first step.
    return std::thread([participant = clock->enlist(), body = std::move(body)]() mutable {
        participant.bindToCurrentThread();
        body();
        participant = ClockParticipant(); // leaves as soon as the body is done
    });
}
