#pragma once

#include "Model/MainThreadExecutor.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the link's reader hands to the main thread (telemetry, the link's end), in the order it came.
// A fast stream (a moving pedal reports up to a thousand moves a second) goes over in batches: the
// first delivery after a pause at once, then at most one batch every `batchInterval`. The reader waits
// out the rest of the interval before it hands over the next batch, the frames that come meanwhile
// waiting in the socket, so that the main thread wakes once a batch instead of once a frame.
class LinkInbox final : public std::enable_shared_from_this<LinkInbox> {
public:
    static constexpr std::chrono::milliseconds defaultBatchInterval{4};

    // Runs the batches on `executor`'s main thread while `lifetime`'s object exists.
    static std::shared_ptr<LinkInbox> make(std::shared_ptr<MainThreadExecutor> executor,
                                           std::weak_ptr<const void> lifetime,
                                           std::chrono::milliseconds batchInterval = defaultBatchInterval);

    // Called on the link's reader (never on the main thread): queues `task` and hands the queue over
    // when no batch waits for the main thread yet, after waiting for the interval if need be.
    void deliver(MainThreadExecutor::Task task);

private:
    LinkInbox(std::shared_ptr<MainThreadExecutor> executor, std::weak_ptr<const void> lifetime,
              std::chrono::milliseconds batchInterval);
    void runBatch();

    const std::shared_ptr<MainThreadExecutor> m_executor;
    const std::weak_ptr<const void> m_lifetime;
    const std::chrono::milliseconds m_batchInterval;
    std::mutex m_lock;
    std::vector<MainThreadExecutor::Task> m_tasks;                       // guarded by m_lock
    bool m_handedOver = false;                                           // guarded by m_lock
    std::optional<std::chrono::steady_clock::time_point> m_lastHandover; // guarded by m_lock
};
