#pragma once

#include "HostClock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs a handler every interval on a thread of its own, first at once, until cancelled. A late
// round does not bunch up the next ones: each is due one interval after the previous was due, or
// now when that has passed.
class RepeatingTimer final {
public:
    RepeatingTimer(std::shared_ptr<HostClock> clock, std::chrono::nanoseconds interval,
                   const char* threadName, std::function<void()> handler);
    ~RepeatingTimer(); // cancels
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Returns once the handler has run for the last time. Not from the handler.
    void cancel();

private:
    void run(const char* threadName);

    std::shared_ptr<HostClock> m_clock;
    HostTime m_interval;
    std::function<void()> m_handler;
    std::mutex m_lock;
    ClockCondition m_changed; // under m_lock
    bool m_cancelled = false; // guarded by m_lock
    std::thread m_thread;
};
