#pragma once

#include <functional>
#include <memory>
#include <utility>

// Where work that another thread finished comes back to the application's main thread. It outlives
// every object that uses it (each holds it by shared_ptr), so a worker can always hand a result to
// it, even when the object that asked for the work is already gone.
//
// Any thread may post. Tasks run on the main thread, one at a time, in the order they were posted.
class MainThreadExecutor {
public:
    using Task = std::function<void()>;

    virtual ~MainThreadExecutor() = default;

    // Runs the task on the main thread later, never before this call returns.
    virtual void post(Task task) = 0;

    // Runs the task on the main thread later, only when the guard's object still exists then. The
    // check is made on the main thread, where the guarded object is also destroyed, so a task that
    // passes it may use that object for as long as it runs.
    void post(std::weak_ptr<const void> guard, Task task) {
        post([guard = std::move(guard), task = std::move(task)] {
            if (!guard.expired()) {
                task();
            }
        });
    }
};
