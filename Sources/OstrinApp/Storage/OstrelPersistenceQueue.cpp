#include "Storage/OstrelPersistenceQueue.h"

#include "Storage/FileError.h"

#include <cassert>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <utility>

// Lock: `lock` guards the fields marked so and is never held while a task, write, body or completion
// runs. `lastResult` is touched only on the queue's thread.
struct OstrelPersistenceQueue::State {
    std::mutex lock;
    std::condition_variable tasksQueued;
    std::deque<std::function<void()>> tasks; // guarded by lock; run in order on the queue's thread
    bool stopping = false;                   // guarded by lock; the owner is gone
    Write pending;                           // guarded by lock; the newest write not yet started
    bool scheduled = false;                  // guarded by lock; a drain is queued or running
    bool lastResult = true;                  // queue's thread only
};

namespace {

// The outcome of one blocking call, handed from the queue's thread to the caller waiting for it.
class Outcome {
public:
    void deliver(std::exception_ptr failure) {
        const std::lock_guard guard(m_lock);
        // Moved, not copied: the caller ends up holding the only reference to the exception.
        m_failure = std::move(failure);
        m_delivered = true;
        // Notified under the lock: once the caller can take it, this object is no longer touched here,
        // and the caller may destroy it.
        m_deliveredCondition.notify_one();
    }

    // Waits for the outcome; a failure is thrown here.
    void wait() {
        std::unique_lock guard(m_lock);
        m_deliveredCondition.wait(guard, [this] { return m_delivered; });
        if (m_failure) {
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_deliveredCondition;
    std::exception_ptr m_failure; // guarded by m_lock
    bool m_delivered = false;     // guarded by m_lock
};

} // namespace

OstrelPersistenceQueue::OstrelPersistenceQueue(std::string label)
    : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_worker = std::thread(&OstrelPersistenceQueue::work, m_state);
    m_workerID = m_worker.get_id();
    const std::string threadName = m_label.substr(0, 15);
    pthread_setname_np(m_worker.native_handle(), threadName.c_str());
}

OstrelPersistenceQueue::~OstrelPersistenceQueue() {
    {
        const std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->tasksQueued.notify_one();
    // The thread holds the state itself, so it can finish what was handed to it after this object is
    // gone; joining from the thread itself would wait forever.
    if (std::this_thread::get_id() == m_workerID) {
        m_worker.detach();
    } else {
        m_worker.join();
    }
}

void OstrelPersistenceQueue::work(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock guard(state->lock);
            state->tasksQueued.wait(guard, [&] { return !state->tasks.empty() || state->stopping; });
            if (state->tasks.empty()) {
                return;
            }
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
        // The tasks of this queue report their own failures; a completion that throws has no one to
        // report to, and must not end the thread that every later write needs.
        try {
            task();
        } catch (...) {
        }
    }
}

void OstrelPersistenceQueue::drain(State& state) {
    for (;;) {
        Write write;
        {
            const std::lock_guard guard(state.lock);
            if (!state.pending) {
                state.scheduled = false;
                return;
            }
            write = std::move(state.pending);
            state.pending = nullptr;
        }
        bool succeeded = false;
        try {
            succeeded = write();
        } catch (...) {
            succeeded = false;
        }
        state.lastResult = succeeded;
    }
}

void OstrelPersistenceQueue::submit(std::function<void()> task) {
    {
        const std::lock_guard guard(m_state->lock);
        m_state->tasks.push_back(std::move(task));
    }
    m_state->tasksQueued.notify_one();
}

void OstrelPersistenceQueue::enqueue(Write write) {
    bool startDrain = false;
    {
        const std::lock_guard guard(m_state->lock);
        m_state->pending = std::move(write);
        if (!m_state->scheduled) {
            m_state->scheduled = true;
            startDrain = true;
        }
    }
    // The drain holds the state, not this object, so a waiting write runs even when the queue's owner
    // goes away first.
    if (startDrain) {
        submit([state = m_state] { drain(*state); });
    }
}

void OstrelPersistenceQueue::finish(std::function<void(bool)> completion) {
    submit([state = m_state, completion = std::move(completion)] {
        drain(*state);
        completion(state->lastResult);
    });
}

void OstrelPersistenceQueue::post(std::function<void()> task) {
    submit([state = m_state, task = std::move(task)] {
        drain(*state);
        task();
    });
}

void OstrelPersistenceQueue::assertNotOnQueue() const {
    assert(std::this_thread::get_id() != m_workerID && "a blocking call on the queue's own thread");
}

void OstrelPersistenceQueue::runBlocking(const std::function<void(State&)>& body) {
    assertNotOnQueue();
    Outcome outcome;
    submit([state = m_state.get(), &body, &outcome] {
        std::exception_ptr failure;
        try {
            body(*state);
        } catch (...) {
            failure = std::current_exception();
        }
        outcome.deliver(std::move(failure));
    });
    outcome.wait();
}

bool OstrelPersistenceQueue::lastWriteSucceeded() {
    bool result = true;
    runBlocking([&result](State& state) { result = state.lastResult; });
    return result;
}

void OstrelPersistenceQueue::checkpoint(const std::function<void()>& body) {
    runBlocking([&body](State& state) {
        drain(state);
        if (!state.lastResult) {
            throw FileError(FileErrorKind::writeUnknown);
        }
        body();
    });
}

void OstrelPersistenceQueue::runSync(RecordWrite recordWrite, const std::function<void()>& body) {
    runBlocking([recordWrite, &body](State& state) {
        drain(state);
        body();
        if (recordWrite == RecordWrite::yes) {
            state.lastResult = true;
        }
    });
}
