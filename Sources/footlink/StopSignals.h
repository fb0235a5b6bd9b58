#pragma once

#include <functional>

namespace zi3 {

// Blocks SIGINT and SIGTERM in the calling thread and so in every thread it starts afterwards. The
// service calls it first in main, before any thread exists, so that a stop signal is only ever taken
// by the one thread that waits for it and never interrupts a thread holding a lock.
void blockStopSignals();

// Starts the thread that waits for SIGINT or SIGTERM and then runs the handler with the signal number.
// A signal that arrived since blockStopSignals() is pending and is taken at once.
void startStopSignalThread(std::function<void(int signalNumber)> handler);

} // namespace zi3
