#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

// Whether a synchronous body that succeeds counts as a successful write.
enum class RecordWrite { no, yes };

// The one background writer of the library: writes run one at a time on a thread of their own, and
// of the writes still waiting only the newest is kept, so a burst of edits costs one write of the
// last state and editing never waits for the disk. It remembers whether the last write succeeded,
// so that quitting can refuse to go on after a failed save, and it runs synchronous library work in
// order with the writes.
//
// Any thread may call enqueue() and finish(). The blocking calls (lastWriteSucceeded(), checkpoint(),
// sync()) wait for the queue's thread and must not be made from a write or body running on it, which
// would wait for itself.
//
// Destroying the queue lets every write and body already handed to it run; it waits for them, except
// when it is destroyed on its own thread (by the last owner going away inside a write), where it
// leaves the thread to finish them alone.
class OstrelPersistenceQueue final {
public:
    // Performs one write; true when it succeeded.
    using Write = std::function<bool()>;

    static constexpr std::string_view standardLabel = "org.kestrova.ostrel.library-writes";

    explicit OstrelPersistenceQueue(std::string label = std::string(standardLabel));
    ~OstrelPersistenceQueue();
    OstrelPersistenceQueue(const OstrelPersistenceQueue&) = delete;
    OstrelPersistenceQueue& operator=(const OstrelPersistenceQueue&) = delete;

    // The queue's name; its thread carries the first 15 bytes of it, the most a thread name holds.
    const std::string& label() const noexcept { return m_label; }

    // Hands over a write and returns at once. A write still waiting from an earlier call is dropped
    // and never runs. A write that throws counts as failed.
    void enqueue(Write write);

    // Returns at once; on the queue's thread, after every write enqueued before this call, calls the
    // completion with the last write's result (true when none ever ran).
    void finish(std::function<void(bool)> completion);

    // Returns at once; on the queue's thread, after every write enqueued before this call, runs the
    // task. Unlike a write it is never dropped, and it changes no write's result; it reports its own
    // failures (one that escapes is ignored).
    void post(std::function<void()> task);

    // Waits for the writes enqueued before this call and gives the last one's result.
    bool lastWriteSucceeded();

    // Waits for the writes enqueued before this call; then, when the last one succeeded, runs the body
    // on the queue's thread and passes on its failure; after a failed write it fails with the
    // FileError writeUnknown without running the body.
    void checkpoint(const std::function<void()>& body);

    // Waits for the writes enqueued before this call, then runs the body on the queue's thread and gives
    // its value; its failure is thrown here. A body that succeeds under RecordWrite::yes counts as a
    // successful write; a failing one changes nothing.
    template <typename Body>
    std::invoke_result_t<Body&> sync(RecordWrite recordWrite, Body&& body);

private:
    struct State;

    static void work(const std::shared_ptr<State>& state);
    static void drain(State& state);
    void submit(std::function<void()> task);
    // Runs the body on the queue's thread and waits for it; its failure is thrown here.
    void runBlocking(const std::function<void(State&)>& body);
    void runSync(RecordWrite recordWrite, const std::function<void()>& body);
    void assertNotOnQueue() const;

    std::string m_label;
    std::shared_ptr<State> m_state;
    std::thread m_worker;
    std::thread::id m_workerID;
};

template <typename Body>
std::invoke_result_t<Body&> OstrelPersistenceQueue::sync(RecordWrite recordWrite, Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    static_assert(!std::is_reference_v<Result>, "a synchronous body gives a value");
    if constexpr (std::is_void_v<Result>) {
        runSync(recordWrite, [&body] { body(); });
    } else {
        std::optional<Result> result;
        runSync(recordWrite, [&body, &result] { result.emplace(body()); });
        return std::move(*result);
    }
}
