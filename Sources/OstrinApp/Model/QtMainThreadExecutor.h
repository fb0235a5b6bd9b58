#pragma once

#include "Model/MainThreadExecutor.h"

// Posts each task as a queued call to the application object, so that it runs in the main thread's
// event loop. Without an application object there is no loop to run it, and the task is dropped.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    using MainThreadExecutor::post;
    void post(Task task) override;
};
