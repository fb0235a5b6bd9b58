#pragma once

#include "Model/MainThreadExecutor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// The main thread of a test: posted tasks wait until the test runs them on its own thread.
class ManualMainThreadExecutor final : public MainThreadExecutor {
public:
    using MainThreadExecutor::post;
    void post(Task task) override;

    // Runs the tasks posted so far and those they post; returns how many ran.
    int runPending();
    // Runs tasks as they come until the condition holds, at most until the time-out; returns the
    // condition.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    // How many tasks have been posted since the executor was made.
    int postedCount() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks; // guarded by m_lock
    int m_postedCount = 0;                     // guarded by m_lock
};
