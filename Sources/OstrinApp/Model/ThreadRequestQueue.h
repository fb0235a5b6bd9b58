#pragma once

#include "Model/RequestQueue.h"

#include <memory>
#include <string>
#include <thread>

// The request queue on a thread of its own. Destroying it ends the thread after the job that runs,
// dropping jobs not yet started; destroyed on its own thread (by the last job that held it), it leaves
// the thread to end alone instead of waiting for itself.
class ThreadRequestQueue final : public RequestQueue {
public:
    explicit ThreadRequestQueue(std::string label = std::string(standardLabel));
    ~ThreadRequestQueue() override;
    ThreadRequestQueue(const ThreadRequestQueue&) = delete;
    ThreadRequestQueue& operator=(const ThreadRequestQueue&) = delete;

    void async(Job job) override;

    const std::string& label() const noexcept { return m_label; }

private:
    struct State;

    static void work(const std::shared_ptr<State>& state);

    std::string m_label;
    std::shared_ptr<State> m_state;
    std::thread m_worker;
    std::thread::id m_workerID;
};
