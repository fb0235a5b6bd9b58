#pragma once

#include <chrono>
#include <functional>

namespace zi3 {

// Runs a task once after the delay on a thread of its own, measured on the steady clock. The task
// keeps what it needs alive through its captures; the thread is detached, so a task still waiting
// when the process ends simply never runs.
void runAfter(std::chrono::milliseconds delay, std::function<void()> task);

// Writes out what the standard streams still hold and ends the process at once with the status,
// without running the destructors of objects that other threads may still be using.
[[noreturn]] void endProcess(int status) noexcept;

} // namespace zi3
