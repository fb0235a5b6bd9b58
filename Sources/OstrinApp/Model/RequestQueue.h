#pragma once

#include <functional>
#include <string_view>

// The one serial queue on which the central model's blocking socket calls run, one after another in
// the order queued, so that the main thread never waits on the socket.
//
// Jobs that the model queues hold the queue itself by shared_ptr: when the model goes while jobs
// wait, the queue goes with the last of them, on its own thread.
class RequestQueue {
public:
    using Job = std::function<void()>;

    static constexpr std::string_view standardLabel = "org.pedalforge.app.requests";

    virtual ~RequestQueue() = default;

    // Hands over a job and returns at once. Any thread.
    virtual void async(Job job) = 0;
};
