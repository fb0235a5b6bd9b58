#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zi3 {

// The threads that work for one socket server or client. The socket ends block in accept and read,
// so each of their workers is a thread of its own; the group counts them so that the owner, when it
// is released, can wait until none of them will call back into code that is going away.
// Always owned by a std::shared_ptr: each worker holds the group, so the group outlives the object
// that owns it when a worker releases that object last.
class IPCWorkerGroup : public std::enable_shared_from_this<IPCWorkerGroup> {
public:
    // Runs the work on a new thread counted in this group. False when no thread could be started;
    // the work is then not run. The caller keeps whatever the work uses alive through its captures.
    bool spawn(std::function<void()> work);

    // Waits until no worker runs except the calling thread itself (when it is one), at most until the
    // deadline. True when the group became idle.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::size_t m_running = 0; // guarded by m_lock
};

// A serial queue whose tasks run one at a time, in the order queued, on a worker of a group. The
// worker stays for a while after the queue runs dry, so that a performance's stream of telemetry
// does not start a thread per foot press (callers queue under the service's MIDI lock); an idle
// queue then lets its thread go.
class IPCSerialQueue {
public:
    static constexpr std::chrono::seconds idleWorkerLifetime{30};

    explicit IPCSerialQueue(IPCWorkerGroup& group) : m_group(group) {}

    // Queues the task. `keepAlive` owns this queue and is held by the worker while it drains. When no
    // worker can be started, the queue is drained on the calling thread instead, so no task is lost.
    void async(std::shared_ptr<void> keepAlive, std::function<void()> task);

    // Lets a worker that waits for more tasks end now, so that the owner's wait for an idle group
    // is not held up by it. Tasks queued later start a worker again.
    void releaseIdleWorker();

private:
    void drain(bool lingerWhenEmpty);

    IPCWorkerGroup& m_group;
    std::mutex m_lock;
    std::condition_variable m_tasksQueued;
    std::deque<std::function<void()>> m_tasks; // guarded by m_lock
    bool m_draining = false;                   // guarded by m_lock
    bool m_releaseIdleWorker = false;          // guarded by m_lock
};

} // namespace zi3
