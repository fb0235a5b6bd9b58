/*
 * Runs a task once, on a detached thread that sleeps until a steady-clock deadline.
 */
#include "DelayedTask.h"

#include <thread>

namespace zi3 {

void runAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::thread([deadline, task = std::move(task)] {
        std::this_thread::sleep_until(deadline);
        task();
    }).detach();
}

} // namespace zi3
