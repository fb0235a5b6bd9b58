/*
 * Tracks which threads the clock counts and moves virtual time only when all of them are blocked
 * in waitStep. Participants enlist with a token, bind it to their thread and later remove it.
 * waitStep records each waiter and its deadline in the current epoch. When the blocked count
 * reaches the counted threads, now jumps to the earliest deadline and moveOnLocked opens a new
 * epoch that releases every waiter. A waiter that sees no wake-up for longer than the stall limit
 * in real time forces the same jump. All state changes happen under m_lock.
 */
#include "VirtualClock.h"

#include <cstdio>

namespace {

// How often a blocked waiter looks whether time is stuck.
constexpr auto stallCheckInterval = std::chrono::milliseconds(100);

} // namespace

// The constructor is private, so std::make_shared cannot reach it and the object is built with
// new.
std::shared_ptr<VirtualClock> VirtualClock::create(HostTime start, std::chrono::milliseconds stallLimit) {
    return std::shared_ptr<VirtualClock>(new VirtualClock(start, stallLimit));
}

VirtualClock::VirtualClock(HostTime start, std::chrono::milliseconds stallLimit)
    : m_stallLimit(stallLimit), m_now(start), m_lastWake(std::chrono::steady_clock::now()) {}

std::uint64_t VirtualClock::stallCount() const {
    const std::lock_guard guard(m_lock);
    return m_stalls;
}

// A new token counts in m_unbound at once, so its thread holds time still before it has started
// and bound.
std::uint64_t VirtualClock::addParticipant() {
    const std::lock_guard guard(m_lock);
    const std::uint64_t token = m_nextToken++;
    m_tokens.emplace(token, std::nullopt);
    ++m_unbound;
    return token;
}

void VirtualClock::bindParticipant(std::uint64_t token) {
    const std::lock_guard guard(m_lock);
    const auto entry = m_tokens.find(token);
    // An unknown or already bound token is ignored, so binding twice never counts a thread twice.
    if (entry == m_tokens.end() || entry->second) {
        return;
    }
    entry->second = std::this_thread::get_id();
    --m_unbound;
    // A thread holding several tokens appears once in m_threads and stays counted until its last
    // token is removed.
    ++m_threads[*entry->second];
}

void VirtualClock::removeParticipant(std::uint64_t token) noexcept {
    const std::lock_guard guard(m_lock);
    const auto entry = m_tokens.find(token);
    if (entry == m_tokens.end()) {
        return;
    }
    if (entry->second) {
        const auto thread = m_threads.find(*entry->second);
        if (thread != m_threads.end() && --thread->second == 0) {
            m_threads.erase(thread);
        }
    } else {
        --m_unbound;
    }
    m_tokens.erase(entry);
    // The leaving thread may have been the last one running.
    advanceIfAllWaitLocked();
}

// For example, 2 bound threads, 1 unbound token and 1 waiting visitor give 4.
std::size_t VirtualClock::countedThreadsLocked() const {
    return m_threads.size() + m_unbound + m_visitors;
}

// Waiters leave their loop because their saved epoch no longer matches; any that wait again
// register afresh in the empty epoch.
void VirtualClock::moveOnLocked() {
    ++m_epoch;
    m_blocked = 0;
    m_deadlines.clear();
    m_lastWake = std::chrono::steady_clock::now();
    m_wake.notify_all();
}

void VirtualClock::advanceIfAllWaitLocked() {
    // With 3 counted threads and 2 blocked this returns; once the third blocks, 3 >= 3 goes on.
    if (m_blocked == 0 || m_blocked < countedThreadsLocked()) {
        return;
    }
    // With no deadline time cannot move, and the waiters stay blocked; the message is printed at
    // most once per clock.
    if (m_deadlines.empty()) {
        if (!m_reportedDeadlock) {
            m_reportedDeadlock = true;
            std::fprintf(stderr, "virtual clock: every thread waits and none has a deadline\n");
        }
        return;
    }
    const HostTime next = *m_deadlines.begin();
    // Time never goes back: a deadline already passed starts a new epoch without changing now.
    if (next > now()) {
        m_now.store(next, std::memory_order_release);
    }
    moveOnLocked();
}

bool VirtualClock::waitStep(std::unique_lock<std::mutex>& lock, std::condition_variable& /*condition*/,
                            std::optional<HostTime> deadline) {
    // Taken before the caller's lock is released, so a change the caller's predicate has not seen
    // is always followed by a wake-up this waiter receives.
    std::unique_lock guard(m_lock);
    // A deadline already reached returns at once without registering, so this call neither holds
    // nor moves time.
    if (deadline && now() >= *deadline) {
        return false;
    }
    // A thread without a bound token raises both m_visitors and m_blocked, so it counts only while
    // this wait lasts.
    const bool visitor = !m_threads.contains(std::this_thread::get_id());
    if (visitor) {
        ++m_visitors;
    }
    const std::uint64_t epoch = m_epoch;
    ++m_blocked;
    if (deadline) {
        m_deadlines.insert(*deadline);
    }
    // The caller's lock is released only after registering, and then this waiter may be the last
    // one needed to advance.
    lock.unlock();
    advanceIfAllWaitLocked();
    while (m_epoch == epoch) {
        // wait_for wakes every 100 ms of real time to check for a stall; with the default limit,
        // about 10 s without any epoch change forces a jump.
        if (m_wake.wait_for(guard, stallCheckInterval) == std::cv_status::timeout && m_epoch == epoch &&
            !m_deadlines.empty() && std::chrono::steady_clock::now() - m_lastWake > m_stallLimit) {
            ++m_stalls;
            std::fprintf(stderr,
                         "virtual clock: %zu of %zu threads wait, the others have not waited for %lld ms; "
                         "moving on to the next deadline\n",
                         m_blocked, countedThreadsLocked(), static_cast<long long>(m_stallLimit.count()));
            const HostTime next = *m_deadlines.begin();
            if (next > now()) {
                m_now.store(next, std::memory_order_release);
            }
            moveOnLocked();
        }
    }
    if (visitor) {
        --m_visitors;
    }
    // If a jump to this waiter's own deadline woke it, the result is false; if wakeWaiters woke it
    // earlier, the result is true.
    const bool beforeDeadline = !deadline || now() < *deadline;
    // Releasing m_lock before relocking the caller's lock keeps the lock order of entry, where the
    // caller's lock is held first.
    guard.unlock();
    lock.lock();
    return beforeDeadline;
}

// A new epoch starts without moving time, so every waiter returns to recheck its predicate.
void VirtualClock::wakeWaiters(std::condition_variable& condition) {
    {
        const std::lock_guard guard(m_lock);
        moveOnLocked();
    }
    condition.notify_all();
}
