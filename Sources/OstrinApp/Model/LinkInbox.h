#pragma once

#include "Model/MainThreadExecutor.h"
#include "Model/ModelTimers.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

// What the link's reader hands to the main thread (telemetry, the link's end), in the order it came.
// The main thread takes what has arrived at most once per interval, a frame of the display: a moving
// pedal reports up to a thousand moves a second, and the window shows at most one picture a frame.
// The first delivery after a pause is handed over at once; while more keeps coming, the main thread
// comes back for it each interval on a timer of its own, not woken by the reader, and the stream's
// tail goes over at the next of those. The reader only queues and never waits, so the socket never
// backs up behind the main thread.
class LinkInbox final : public std::enable_shared_from_this<LinkInbox> {
public:
    // A frame of a 60 Hz display, rounded up to whole milliseconds as the windows' frame clock has it.
    static constexpr std::chrono::milliseconds defaultInterval{17};

    // Runs the batches on `executor`'s main thread, with `timers` of that thread, while `lifetime`'s
    // object exists. An interval of zero hands each delivery over as soon as the main thread has taken
    // the ones before.
    static std::shared_ptr<LinkInbox> make(std::shared_ptr<MainThreadExecutor> executor,
                                           std::shared_ptr<TimerScheduler> timers,
                                           std::weak_ptr<const void> lifetime,
                                           std::chrono::milliseconds interval = defaultInterval);

    // Called on the link's reader (never on the main thread): queues `task`, and asks the main thread
    // for it when it is not coming back for the queue anyway.
    void deliver(MainThreadExecutor::Task task);

    // Main thread, once the owner is going: the timer stops and goes; what comes later is dropped.
    void close();

private:
    LinkInbox(std::shared_ptr<MainThreadExecutor> executor, std::shared_ptr<TimerScheduler> timers,
              std::weak_ptr<const void> lifetime, std::chrono::milliseconds interval);
    // Main thread: runs what has arrived. `onTimer` when the interval's timer calls it.
    void take(bool onTimer);

    const std::shared_ptr<MainThreadExecutor> m_executor;
    const std::shared_ptr<TimerScheduler> m_timers;
    const std::weak_ptr<const void> m_lifetime;
    const std::chrono::milliseconds m_interval;
    std::mutex m_lock;
    std::vector<MainThreadExecutor::Task> m_tasks; // guarded by m_lock
    // Guarded by m_lock: the main thread comes for the queue without being asked (a task is posted for
    // it, or the interval's timer runs).
    bool m_expected = false;
    bool m_closed = false;               // guarded by m_lock
    std::unique_ptr<ModelTimer> m_timer; // main thread only
};
