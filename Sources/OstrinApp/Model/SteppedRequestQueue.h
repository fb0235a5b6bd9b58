#pragma once

#include "Model/RequestQueue.h"

#include <cstddef>
#include <deque>
#include <mutex>

// The request queue of a test: jobs wait until the test runs them, on the test's own thread, one at a
// time and in order, so a test can look at the model between a request and its answer.
class SteppedRequestQueue final : public RequestQueue {
public:
    void async(Job job) override;

    std::size_t pendingCount() const;
    // Runs the oldest waiting job; false when none waits.
    bool runNext();
    // Runs jobs, those queued meanwhile included, until none waits; gives how many ran.
    std::size_t runAll();
    // Drops every waiting job without running it.
    void discardAll();

private:
    mutable std::mutex m_lock;
    std::deque<Job> m_jobs; // guarded by m_lock
};
