#pragma once

#include "Model/ModelTimers.h"

// Timers of the main thread's event loop.
class QtTimerScheduler final : public TimerScheduler {
public:
    std::unique_ptr<ModelTimer> start(std::chrono::milliseconds interval, TimerRepeat repeat,
                                      Action action) override;
};
