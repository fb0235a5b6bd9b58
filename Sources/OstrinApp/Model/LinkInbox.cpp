#include "Model/LinkInbox.h"

#include <utility>

std::shared_ptr<LinkInbox> LinkInbox::make(std::shared_ptr<MainThreadExecutor> executor,
                                           std::shared_ptr<TimerScheduler> timers,
                                           std::weak_ptr<const void> lifetime,
                                           std::chrono::milliseconds interval) {
    return std::shared_ptr<LinkInbox>(
        new LinkInbox(std::move(executor), std::move(timers), std::move(lifetime), interval));
}

LinkInbox::LinkInbox(std::shared_ptr<MainThreadExecutor> executor, std::shared_ptr<TimerScheduler> timers,
                     std::weak_ptr<const void> lifetime, std::chrono::milliseconds interval)
    : m_executor(std::move(executor)), m_timers(std::move(timers)), m_lifetime(std::move(lifetime)),
      m_interval(interval) {}

void LinkInbox::deliver(MainThreadExecutor::Task task) {
    {
        const std::lock_guard guard(m_lock);
        if (m_closed) {
            return;
        }
        m_tasks.push_back(std::move(task));
        if (m_expected) {
            return;
        }
        m_expected = true;
    }
    m_executor->post(m_lifetime, [self = shared_from_this()] { self->take(false); });
}

void LinkInbox::close() {
    m_timer.reset();
    std::vector<MainThreadExecutor::Task> dropped;
    const std::lock_guard guard(m_lock);
    m_closed = true;
    dropped.swap(m_tasks);
}

void LinkInbox::take(bool onTimer) {
    std::vector<MainThreadExecutor::Task> batch;
    {
        const std::lock_guard guard(m_lock);
        batch.swap(m_tasks);
        // Nothing came within the interval, or every delivery is asked for: the next one asks.
        if (batch.empty() || m_interval.count() <= 0) {
            m_expected = false;
        }
    }
    if (batch.empty() || m_lifetime.expired()) {
        // A timer may stop itself, but only something else may destroy it.
        if (m_timer) {
            m_timer->stop();
        }
        return;
    }
    if (!onTimer && m_interval.count() > 0) {
        // The stream begins: from now on the main thread comes back each interval while it lasts. No
        // timer runs here: the last one found the queue empty and stopped.
        m_timer = m_timers->start(m_interval, TimerRepeat::repeating, [weak = weak_from_this()] {
            if (const std::shared_ptr<LinkInbox> self = weak.lock()) {
                self->take(true);
            }
        });
    }
    for (const MainThreadExecutor::Task& task : batch) {
        // Checked before each, as the executor checks each task it runs.
        if (m_lifetime.expired()) {
            return;
        }
        task();
    }
}
