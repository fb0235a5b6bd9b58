/*
 * Post appends a task under the lock and counts it, and the thread pops tasks in order and runs
 * each with the lock released. After each task the thread counts it finished and wakes waiters.
 * Drain compares the finished count with the posted count it saw on entry. Stop sets the flag, and
 * the thread keeps running until the queue is empty before it returns and is joined.
 */
#include "SerialQueue.h"

#include <pthread.h>

SerialQueue::SerialQueue(std::shared_ptr<HostClock> clock, std::string label, ThreadName threadName)
    : m_clock(std::move(clock)), m_label(std::move(label)), m_changed(m_clock) {
    m_thread = startClockThread(m_clock, [this, threadName] { run(threadName); });
}

SerialQueue::~SerialQueue() {
    stop();
}

void SerialQueue::post(std::function<void()> task) {
    {
        const std::lock_guard guard(m_lock);
        if (m_stopping) {
            return;
        }
        m_tasks.push_back(std::move(task));
        ++m_posted;
    }
    m_changed.notifyAll();
}

void SerialQueue::drain() {
    std::unique_lock guard(m_lock);
    // Snapshot of the posted count, so tasks posted after drain starts are not waited for.
    const std::uint64_t posted = m_posted;
    // Once the queue is stopping and empty, no counted task is left to wait for.
    m_changed.wait(guard, [&] { return m_finished >= posted || (m_stopping && m_tasks.empty()); });
}

void SerialQueue::stop() {
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notifyAll();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void SerialQueue::run(ThreadName threadName) {
    // The name only helps diagnostics, and it fits, so a failure is no reason to stop.
    pthread_setname_np(pthread_self(), threadName.text());
    std::unique_lock guard(m_lock);
    while (true) {
        m_changed.wait(guard, [&] { return m_stopping || !m_tasks.empty(); });
        // The thread is woken either with a task or with the stop flag set. It returns only when
        // stopping and nothing is queued, so stop still runs every task already posted.
        if (m_tasks.empty()) {
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        guard.unlock();
        task();
        // The task's captures are destroyed here, outside the lock and before the task is counted
        // finished, so a drain that returns has seen them released.
        task = nullptr;
        guard.lock();
        ++m_finished;
        m_changed.notifyAll();
    }
}
