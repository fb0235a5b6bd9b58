#pragma once

#include <functional>

namespace zi3 {

// Starts the thread that waits for SIGINT or SIGTERM and then runs the handler with the signal number.
// The caller has blocked both signals before any thread of the process started, so no other thread
// ever takes them, and one that arrived since then is pending and is taken at once.
void startStopSignalThread(std::function<void(int signalNumber)> handler);

} // namespace zi3
