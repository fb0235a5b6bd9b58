/*
 * Simulated time for tests. Each started timer is an Entry shared by the clock's list and the
 * returned ModelTimer, whose stop or destruction only clears the entry's active flag. advance
 * keeps picking the earliest active entry due within the target, sets both clocks to its due time,
 * reschedules or deactivates it, and runs its action. Inactive entries are erased at the start of
 * each round.
 */
#include "Model/ManualClock.h"

#include <algorithm>
#include <utility>

struct ManualClock::Entry {
    std::chrono::steady_clock::time_point due;
    std::chrono::milliseconds interval;
    TimerRepeat repeat;
    TimerScheduler::Action action;
    std::uint64_t sequence; // timers due at the same time fire in the order they were started
    bool active = true;
};

namespace {

class ManualTimer final : public ModelTimer {
public:
    explicit ManualTimer(std::shared_ptr<ManualClock::Entry> entry) : m_entry(std::move(entry)) {}
    // The entry stays in the clock's list until the next round of advance erases it.
    ~ManualTimer() override { m_entry->active = false; }

    void stop() override { m_entry->active = false; }
    bool isActive() const override { return m_entry->active; }

private:
    std::shared_ptr<ManualClock::Entry> m_entry;
};

// A fixed start, far from both clocks' epochs, so that no test sees a time of zero.
constexpr auto startOffset = std::chrono::hours(1000);
constexpr auto wallStart = std::chrono::sys_days(std::chrono::year(2024) / 3 / 15) + std::chrono::hours(14);

} // namespace

ManualClock::ManualClock()
    : m_monotonic(std::chrono::steady_clock::time_point() + startOffset),
      m_wall(std::chrono::time_point_cast<std::chrono::system_clock::duration>(wallStart)) {}

std::unique_ptr<ModelTimer> ManualClock::start(std::chrono::milliseconds interval, TimerRepeat repeat,
                                               Action action) {
    auto entry = std::make_shared<Entry>(
        Entry{m_monotonic + interval, interval, repeat, std::move(action), m_nextSequence++, true});
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(std::move(entry));
}

void ManualClock::advance(std::chrono::milliseconds duration) {
    const auto end = m_monotonic + duration;
    for (;;) {
        std::erase_if(m_entries, [](const auto& entry) { return !entry->active; });
        const auto next =
            std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
                return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
            });
        if (next == m_entries.end() || (*next)->due > end) {
            break;
        }
        const std::shared_ptr<Entry> entry = *next;
        const auto step = entry->due - m_monotonic;
        m_monotonic = entry->due;
        m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
        // A repeating timer gets a fresh sequence, so it runs after the others already due at its
        // next time. Example: with an interval of 10 started at 0, advance(25) fires at 10 and at
        // 20, then ends both clocks at 25.
        if (entry->repeat == TimerRepeat::repeating) {
            entry->due += entry->interval;
            entry->sequence = m_nextSequence++;
        } else {
            entry->active = false;
        }
        // From a copy: the action may destroy the timer and its entry.
        const Action action = entry->action;
        action();
    }
    // Once no timer is due within the target, the rest of the duration moves both clocks to the
    // end.
    m_wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(end - m_monotonic);
    m_monotonic = end;
}

std::size_t ManualClock::activeTimerCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto& entry) { return entry->active; }));
}
