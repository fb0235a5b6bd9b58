#include "Link/IPCWorkerGroup.h"

#include <system_error>
#include <thread>
#include <utility>

namespace zi3 {
namespace {

// The group whose work the current thread is doing, so that a worker that releases its own owner
// does not wait for itself.
thread_local const IPCWorkerGroup* currentGroup = nullptr;

} // namespace

bool IPCWorkerGroup::spawn(std::function<void()> work) {
    {
        std::lock_guard guard(m_lock);
        ++m_running;
    }
    try {
        std::thread([group = shared_from_this(), work = std::move(work)]() mutable {
            currentGroup = group.get();
            work();
            // Release what the work captured before the count drops, so that an owner waiting for
            // idleness finds everything of the work gone.
            work = nullptr;
            currentGroup = nullptr;
            std::lock_guard guard(group->m_lock);
            --group->m_running;
            group->m_idle.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard guard(m_lock);
        --m_running;
        m_idle.notify_all();
        return false;
    }
}

bool IPCWorkerGroup::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
    const std::size_t selfCount = currentGroup == this ? 1 : 0;
    std::unique_lock guard(m_lock);
    return m_idle.wait_until(guard, deadline, [&] { return m_running <= selfCount; });
}

void IPCSerialQueue::async(std::shared_ptr<void> keepAlive, std::function<void()> task) {
    {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
        m_releaseIdleWorker = false;
        if (m_draining) {
            m_tasksQueued.notify_one();
            return;
        }
        m_draining = true;
    }
    if (!m_group.spawn([this, keepAlive = std::move(keepAlive)] { drain(true); })) {
        drain(false);
    }
}

void IPCSerialQueue::releaseIdleWorker() {
    std::lock_guard guard(m_lock);
    m_releaseIdleWorker = true;
    m_tasksQueued.notify_all();
}

void IPCSerialQueue::drain(bool lingerWhenEmpty) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(m_lock);
            if (m_tasks.empty() && lingerWhenEmpty) {
                m_tasksQueued.wait_for(guard, idleWorkerLifetime,
                                       [this] { return !m_tasks.empty() || m_releaseIdleWorker; });
            }
            if (m_tasks.empty()) {
                m_draining = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

} // namespace zi3
