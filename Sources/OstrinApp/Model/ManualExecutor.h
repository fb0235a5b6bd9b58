#pragma once

#include "Model/MainThreadExecutor.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

// The main thread of a test: tasks posted from any thread wait here until the test runs them on its
// own thread, so a test decides exactly when results come back.
class ManualExecutor final : public MainThreadExecutor {
public:
    using MainThreadExecutor::post;
    void post(Task task) override;

    // Runs the waiting tasks, and those they post, until none is left; gives how many ran.
    std::size_t runUntilIdle();

    // Runs tasks as they come until the condition holds (checked after each round, on this thread) or
    // the time-out passes; gives the condition's last value. For tests whose tasks come from threads.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    std::size_t pendingCount() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<Task> m_tasks; // guarded by m_lock
};
