#include "Model/LinkInbox.h"

#include <thread>
#include <utility>

std::shared_ptr<LinkInbox> LinkInbox::make(std::shared_ptr<MainThreadExecutor> executor,
                                           std::weak_ptr<const void> lifetime,
                                           std::chrono::milliseconds batchInterval) {
    return std::shared_ptr<LinkInbox>(new LinkInbox(std::move(executor), std::move(lifetime), batchInterval));
}

LinkInbox::LinkInbox(std::shared_ptr<MainThreadExecutor> executor, std::weak_ptr<const void> lifetime,
                     std::chrono::milliseconds batchInterval)
    : m_executor(std::move(executor)), m_lifetime(std::move(lifetime)), m_batchInterval(batchInterval) {}

void LinkInbox::deliver(MainThreadExecutor::Task task) {
    std::unique_lock lock(m_lock);
    m_tasks.push_back(std::move(task));
    if (m_handedOver) {
        // A batch waits for the main thread, or for its interval: this joins it.
        return;
    }
    m_handedOver = true;
    if (m_lastHandover) {
        const auto due = *m_lastHandover + m_batchInterval;
        if (std::chrono::steady_clock::now() < due) {
            lock.unlock();
            std::this_thread::sleep_until(due);
            lock.lock();
        }
    }
    m_lastHandover = std::chrono::steady_clock::now();
    lock.unlock();
    m_executor->post(m_lifetime, [self = shared_from_this()] { self->runBatch(); });
}

void LinkInbox::runBatch() {
    std::vector<MainThreadExecutor::Task> batch;
    {
        const std::lock_guard guard(m_lock);
        batch.swap(m_tasks);
        m_handedOver = false;
    }
    for (const MainThreadExecutor::Task& task : batch) {
        // Checked before each, as the executor checks each task it runs.
        if (m_lifetime.expired()) {
            return;
        }
        task();
    }
}
