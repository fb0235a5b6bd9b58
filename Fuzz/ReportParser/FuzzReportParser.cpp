// The parser of one connection fed its reports in turn. The input is a run of reports, each a length
// byte followed by that many bytes (the last one cut short where the input ends). The session's form,
// which fills one kept event list, must give what the returning form gives; a report that fails leaves
// the parser as it was and the list empty; every event stays inside the controller's ranges.

#include "Protocol/ZI3PacketError.h"
#include "Protocol/ZI3PacketParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

bool sameState(const ZI3PacketParser& left, const ZI3PacketParser& right) {
    return left.digitalState() == right.digitalState() && left.analogState() == right.analogState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ZI3PacketParser sessionParser;
    ZI3PacketParser returningParser;
    std::vector<ZI3Event> keptEvents;
    std::size_t position = 0;
    while (position < size) {
        const std::size_t length = std::min<std::size_t>(data[position], size - position - 1);
        // A copy of exactly the report's size, so that the sanitizer sees any read past its end.
        const std::vector<std::uint8_t> report(data + position + 1, data + position + 1 + length);
        position += 1 + length;
        const ZI3PacketParser before = sessionParser;
        bool sessionFailed = false;
        try {
            sessionParser.parse(report, keptEvents);
        } catch (const ZI3PacketError&) {
            sessionFailed = true;
            if (!sameState(sessionParser, before) || !keptEvents.empty()) {
                std::abort();
            }
        }
        std::optional<std::vector<ZI3Event>> returned;
        try {
            returned = returningParser.parse(report);
        } catch (const ZI3PacketError&) {
        }
        if (sessionFailed == returned.has_value() || !sameState(sessionParser, returningParser) ||
            (returned && *returned != keptEvents) ||
            !std::all_of(keptEvents.begin(), keptEvents.end(), isWithinRange)) {
            std::abort();
        }
    }
    return 0;
}
