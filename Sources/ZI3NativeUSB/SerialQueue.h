#pragma once

#include "HostClock.h"
#include "ThreadName.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A serial queue on one thread of its own: tasks run one after another in the order posted. Its
// waits go through the clock, so a virtual clock counts the thread. The queue has a label of any
// length, and its thread a name short enough for the kernel.
class SerialQueue final {
public:
    SerialQueue(std::shared_ptr<HostClock> clock, std::string label, ThreadName threadName);
    ~SerialQueue(); // stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const noexcept { return m_label; }

    // Dropped once the queue has stopped.
    void post(std::function<void()> task);
    // Returns once every task posted before has run.
    void drain();
    // Runs the tasks already posted, then ends the thread; later posts are dropped. Not from a task.
    void stop();

private:
    void run(ThreadName threadName);

    std::shared_ptr<HostClock> m_clock;
    std::string m_label;
    std::mutex m_lock;
    ClockCondition m_changed;                  // under m_lock
    std::deque<std::function<void()>> m_tasks; // guarded by m_lock
    std::uint64_t m_posted = 0;                // guarded by m_lock
    std::uint64_t m_finished = 0;              // guarded by m_lock
    bool m_stopping = false;                   // guarded by m_lock
    std::thread m_thread;
};
