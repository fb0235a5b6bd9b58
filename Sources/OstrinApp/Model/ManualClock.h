#pragma once

#include "Model/ModelClock.h"
#include "Model/ModelTimers.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Time that stands still until the test moves it: both clocks and the timers that they drive. Moving
// it fires each timer that falls due, in order of due time, with the clocks set to that time while it
// runs. Used on the test's main thread only.
class ManualClock final : public ModelClock, public TimerScheduler {
public:
    ManualClock();

    std::chrono::steady_clock::time_point monotonicNow() const override { return m_monotonic; }
    std::chrono::system_clock::time_point wallNow() const override { return m_wall; }

    std::unique_ptr<ModelTimer> start(std::chrono::milliseconds interval, TimerRepeat repeat,
                                      Action action) override;

    // Moves both clocks forward, firing the timers that fall due on the way.
    void advance(std::chrono::milliseconds duration);
    // Moves the wall clock alone, as a change of the system's time does.
    void setWallTime(std::chrono::system_clock::time_point time) { m_wall = time; }

    // Timers started and not yet stopped, fired once or destroyed.
    std::size_t activeTimerCount() const;

    struct Entry;

private:
    std::chrono::steady_clock::time_point m_monotonic;
    std::chrono::system_clock::time_point m_wall;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_nextSequence = 0;
};
