#pragma once

#include <chrono>
#include <functional>

namespace zi3 {

// Runs a task once after the delay on a thread of its own, measured on the steady clock. The task
// keeps what it needs alive through its captures; the thread is detached, so a task still waiting
// when the process ends simply never runs.
void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

} // namespace zi3
