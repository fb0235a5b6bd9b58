/*
 * Flushes both C++ streams and every C stdio stream, then ends the process at once through _exit.
 */
#include "ProcessExit.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace zi3 {

void endProcess(int status) noexcept {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(status);
}

} // namespace zi3
