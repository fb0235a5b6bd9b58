/*
 * Queues posted tasks under a lock and runs them first in, first out on the calling test thread.
 * The condition variable lets runUntil sleep until another thread posts.
 */
#include "Model/ManualExecutor.h"

#include <utility>

void ManualExecutor::post(Task task) {
    {
        const std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_posted.notify_all();
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        Task task;
        {
            const std::lock_guard guard(m_lock);
            if (m_tasks.empty()) {
                return count;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run without the lock: a task may post more.
        task();
        ++count;
    }
}

bool ManualExecutor::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (condition()) {
            return true;
        }
        std::unique_lock guard(m_lock);
        // Waits against real steady time, not a manual clock. On a timeout with the queue still
        // empty, the condition is checked one last time.
        if (!m_posted.wait_until(guard, deadline, [this] { return !m_tasks.empty(); })) {
            guard.unlock();
            return condition();
        }
    }
}

std::size_t ManualExecutor::pendingCount() const {
    const std::lock_guard guard(m_lock);
    return m_tasks.size();
}
