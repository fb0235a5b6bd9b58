#pragma once

#include <functional>

// Hands work to the main thread: worker threads post their outcomes here, and the task runs later on
// the main thread, in the order posted. Any thread may post.
class MainThreadExecutor {
public:
    virtual ~MainThreadExecutor() = default;
    virtual void post(std::function<void()> task) = 0;
};
