#pragma once

#include <chrono>

// The central model's two clocks: the monotonic one for every interval it measures, and the wall
// clock for the times it shows. Read on the main thread.
class ModelClock {
public:
    virtual ~ModelClock() = default;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
};

// The clocks of the system.
class SystemModelClock final : public ModelClock {
public:
    std::chrono::steady_clock::time_point monotonicNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
};
