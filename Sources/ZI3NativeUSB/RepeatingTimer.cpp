/*
 * Runs the handler on a thread started with the shared clock. The thread calls the handler outside
 * the lock, then waits on the clock condition until the next due time or until cancellation.
 * Cancel sets the flag under the lock, wakes the waiter and joins, so the handler has finished
 * when cancel returns. The interval is clamped to at least one tick so that due times always
 * advance.
 */
#include "RepeatingTimer.h"

#include <pthread.h>

RepeatingTimer::RepeatingTimer(std::shared_ptr<HostClock> clock, std::chrono::nanoseconds interval,
                               std::string label, ThreadName threadName, std::function<void()> handler)
    : m_clock(std::move(clock)), m_label(std::move(label)),
      m_interval(std::max<HostTime>(hostTicks(interval), 1)), m_handler(std::move(handler)),
      m_changed(m_clock) {
    m_thread = startClockThread(m_clock, [this, threadName] { run(threadName); });
}

RepeatingTimer::~RepeatingTimer() {
    cancel();
}

void RepeatingTimer::cancel() {
    {
        const std::lock_guard guard(m_lock);
        m_cancelled = true;
    }
    m_changed.notifyAll();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void RepeatingTimer::run(ThreadName threadName) {
    // The name only helps diagnostics, and it fits, so a failure is no reason to stop.
    pthread_setname_np(pthread_self(), threadName.text());
    HostTime due = m_clock->now();
    std::unique_lock guard(m_lock);
    while (!m_cancelled) {
        guard.unlock();
        m_handler();
        guard.lock();
        // For example, with interval 500 and due 1,000: a round ending at 1,200 is next due at
        // 1,500, and one ending at 1,700 at 1,700. Missed rounds are dropped, not replayed.
        due = std::max(due + m_interval, m_clock->now());
        m_changed.waitUntil(guard, due, [&] { return m_cancelled; });
    }
}
