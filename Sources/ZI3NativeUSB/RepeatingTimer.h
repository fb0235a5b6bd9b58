#pragma once

#include "HostClock.h"
#include "ThreadName.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Runs a handler every interval on a thread of its own, first at once, until cancelled. A late
// round does not bunch up the next ones: each is due one interval after the previous was due, or
// now when that has passed. The timer's queue has a label of any length, and its thread a name
// short enough for the kernel.
class RepeatingTimer final {
public:
    RepeatingTimer(std::shared_ptr<HostClock> clock, std::chrono::nanoseconds interval, std::string label,
                   ThreadName threadName, std::function<void()> handler);
    ~RepeatingTimer(); // cancels
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    const std::string& label() const noexcept { return m_label; }

    // Returns once the handler has run for the last time. Not from the handler.
    void cancel();

private:
    void run(ThreadName threadName);

    std::shared_ptr<HostClock> m_clock;
    std::string m_label;
    HostTime m_interval;
    std::function<void()> m_handler;
    std::mutex m_lock;
    ClockCondition m_changed; // under m_lock
    bool m_cancelled = false; // guarded by m_lock
    std::thread m_thread;
};
