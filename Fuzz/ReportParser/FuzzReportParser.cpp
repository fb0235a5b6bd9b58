// One parser fed the reports of one connection in turn. The input is a run of reports, each a length
// byte followed by that many bytes (the last one cut short where the input ends). A report that fails
// leaves the parser as it was, and every event stays inside the controller's ranges.

#include "ZI3PacketError.h"
#include "ZI3PacketParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

namespace {

bool isWithinRange(const ZI3Event& event) {
    if (const auto* pressed = std::get_if<ZI3SwitchPressed>(&event)) {
        return pressed->index >= 1 && pressed->index <= 9;
    }
    if (const auto* released = std::get_if<ZI3SwitchReleased>(&event)) {
        return released->index >= 1 && released->index <= 9;
    }
    if (const auto* analog = std::get_if<ZI3AnalogChanged>(&event)) {
        return analog->channel >= 1 && analog->channel <= 3 && analog->normalized >= 0.0 &&
               analog->normalized <= 1.0;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZI3PacketParser parser;
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = std::min<std::size_t>(data[position], size - position - 1);
        // A copy of exactly the report's size, so that the sanitizer sees any read past its end.
        const std::vector<std::uint8_t> report(data + position + 1, data + position + 1 + length);
        position += 1 + length;
        const ZI3PacketParser before = parser;
        try {
            for (const ZI3Event& event : parser.parse(report)) {
                if (!isWithinRange(event)) {
                    std::abort();
                }
            }
        } catch (const ZI3PacketError&) {
            if (parser.digitalState() != before.digitalState() ||
                parser.analogState() != before.analogState()) {
                std::abort();
            }
        }
    }
    return 0;
}
