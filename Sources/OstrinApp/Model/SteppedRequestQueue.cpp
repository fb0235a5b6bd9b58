/*
 * Jobs wait in a deque under a mutex until the test drains them; a job is taken out under the lock
 * and run after leaving it, so it may queue further jobs.
 */
#include "Model/SteppedRequestQueue.h"

#include <utility>

void SteppedRequestQueue::async(Job job) {
    const std::lock_guard guard(m_lock);
    m_jobs.push_back(std::move(job));
}

std::size_t SteppedRequestQueue::pendingCount() const {
    const std::lock_guard guard(m_lock);
    return m_jobs.size();
}

bool SteppedRequestQueue::runNext() {
    Job job;
    {
        const std::lock_guard guard(m_lock);
        if (m_jobs.empty()) {
            return false;
        }
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
    }
    job();
    return true;
}

std::size_t SteppedRequestQueue::runAll() {
    std::size_t count = 0;
    while (runNext()) {
        ++count;
    }
    return count;
}

void SteppedRequestQueue::discardAll() {
    // Declared before the guard, so the jobs swapped into it are destroyed after the lock is
    // released.
    std::deque<Job> dropped;
    const std::lock_guard guard(m_lock);
    dropped.swap(m_jobs);
}
