#include "ProcessExit.h"
#include "ServiceBackends.h"
#include "ZI3MIDI.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Line-buffered even into a pipe or a log file, so that a supervisor sees each status line
    // as it is written.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ServiceBackends backends = makeServiceBackends();
    zi3::endProcess(ZI3MIDI::main(argc > 0 ? argv[0] : "", arguments, backends));
}
