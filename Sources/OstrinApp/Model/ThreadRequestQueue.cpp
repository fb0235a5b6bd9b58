#include "Model/ThreadRequestQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <utility>

// Lock: `lock` guards the fields marked so and is never held while a job runs or is destroyed.
struct ThreadRequestQueue::State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;  // guarded by lock
    bool stopping = false; // guarded by lock; the queue's owner is gone
};

ThreadRequestQueue::ThreadRequestQueue(std::string label)
    : m_label(std::move(label)), m_state(std::make_shared<State>()) {
    m_worker = std::thread(&ThreadRequestQueue::work, m_state);
    m_workerID = m_worker.get_id();
    const std::string threadName = m_label.substr(0, 15);
    pthread_setname_np(m_worker.native_handle(), threadName.c_str());
}

ThreadRequestQueue::~ThreadRequestQueue() {
    {
        const std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
    }
    m_state->changed.notify_one();
    // The thread holds the state itself and can end after this object is gone; joining from the
    // thread itself would wait forever.
    if (std::this_thread::get_id() == m_workerID) {
        m_worker.detach();
    } else {
        m_worker.join();
    }
}

void ThreadRequestQueue::async(Job job) {
    {
        const std::lock_guard guard(m_state->lock);
        if (m_state->stopping) {
            return;
        }
        m_state->jobs.push_back(std::move(job));
    }
    m_state->changed.notify_one();
}

void ThreadRequestQueue::work(const std::shared_ptr<State>& state) {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(state->lock);
            state->changed.wait(guard, [&] { return !state->jobs.empty() || state->stopping; });
            if (state->stopping) {
                break;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // A job reports its own outcome; one that throws has no one to report to and must not end
        // the thread that every later request needs.
        try {
            job();
        } catch (...) {
        }
        // Destroyed here, outside the lock: the last job may hold the queue, whose destructor takes it.
        job = nullptr;
    }
    // Jobs never started are dropped here, on this thread, outside the lock.
    std::deque<Job> dropped;
    {
        const std::lock_guard guard(state->lock);
        dropped.swap(state->jobs);
    }
}
