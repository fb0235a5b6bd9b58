/*
 * Holds posted tasks in one queue under a single mutex and runs them only when the owning thread
 * calls runPending or runUntil, so posts from any thread wait and then run in posting order.
 * runUntil repeatedly drains the queue, tests the condition, then sleeps on the condition variable
 * until a new post or the deadline.
 */
#include "Updates/ManualMainThreadExecutor.h"

void ManualMainThreadExecutor::post(Task task) {
    {
        const std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
        ++m_postedCount;
    }
    m_posted.notify_all();
}

int ManualMainThreadExecutor::runPending() {
    int count = 0;
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard guard(m_lock);
            if (m_tasks.empty()) {
                return count;
            }
            // Each task is taken out under the lock but run after the lock is released, so a task
            // may post further tasks; the same loop then picks them up.
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++count;
    }
}

bool ManualMainThreadExecutor::runUntil(const std::function<bool()>& condition,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runPending();
        if (condition()) {
            return true;
        }
        std::unique_lock guard(m_lock);
        // The predicate guards against spurious wakeups; on time-out, tasks are not run again and
        // the condition gets one last test with the lock released.
        if (!m_posted.wait_until(guard, deadline, [this] { return !m_tasks.empty(); })) {
            guard.unlock();
            return condition();
        }
    }
}

int ManualMainThreadExecutor::postedCount() const {
    const std::lock_guard guard(m_lock);
    return m_postedCount;
}
