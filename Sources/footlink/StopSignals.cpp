/*
 * Runs a detached thread that waits with sigwait for SIGINT or SIGTERM, then calls the handler
 * once with that signal's number, after which the thread ends.
 */
#include "StopSignals.h"

#include <csignal>
#include <thread>

namespace zi3 {

namespace {

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

void startStopSignalThread(std::function<void(int signalNumber)> handler) {
    std::thread([handler = std::move(handler)] {
        const sigset_t signals = stopSignals();
        int received = 0;
        // Retries while sigwait reports an error, so the handler only ever sees a signal that was
        // actually taken.
        while (sigwait(&signals, &received) != 0) {
        }
        handler(received);
    }).detach();
}

} // namespace zi3
