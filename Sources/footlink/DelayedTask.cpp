#include "DelayedTask.h"

#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace zi3 {

void runAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto deadline = std::chrono::steady_clock::now() + delay;
    std::thread([deadline, task = std::move(task)] {
        std::this_thread::sleep_until(deadline);
        task();
    }).detach();
}

void endProcess(int status) noexcept {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace zi3
