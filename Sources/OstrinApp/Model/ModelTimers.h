#pragma once

#include <chrono>
#include <functional>
#include <memory>

enum class TimerRepeat { once, repeating };

// One scheduled timer. Destroying it stops it; a stopped timer never calls its action again.
class ModelTimer {
public:
    virtual ~ModelTimer() = default;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Timers whose actions run on the main thread. Created, stopped and destroyed on the main thread; an
// action may start and stop timers, its own included, but must not destroy its own.
class TimerScheduler {
public:
    using Action = std::function<void()>;

    virtual ~TimerScheduler() = default;

    // Calls the action once the interval has passed, and again after each further interval when
    // repeating, until the timer is stopped or destroyed.
    virtual std::unique_ptr<ModelTimer> start(std::chrono::milliseconds interval, TimerRepeat repeat,
                                              Action action) = 0;
};
