#pragma once

#include "Protocol/ZI3DeviceInfo.h"

#include <cstdint>
#include <variant>
#include <vector>

// One event of a parsed controller report; one report yields zero or more events.
struct ZI3SwitchPressed {
    std::int64_t index = 0; // 1 to 8 footswitches, 9 the toe switch
    friend bool operator==(const ZI3SwitchPressed&, const ZI3SwitchPressed&) = default;
};

struct ZI3SwitchReleased {
    std::int64_t index = 0;
    friend bool operator==(const ZI3SwitchReleased&, const ZI3SwitchReleased&) = default;
};

struct ZI3AnalogChanged {
    std::int64_t channel = 0; // 1 to 3; the pedal is channel 3
    std::uint16_t rawValue = 0;
    double normalized = 0.0; // 0.0 to 1.0
    friend bool operator==(const ZI3AnalogChanged&, const ZI3AnalogChanged&) = default;
};

struct ZI3MIDIReceived {
    std::uint8_t port = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const ZI3MIDIReceived&, const ZI3MIDIReceived&) = default;
};

struct ZI3DeviceInfoReceived {
    ZI3DeviceInfo info;
    friend bool operator==(const ZI3DeviceInfoReceived&, const ZI3DeviceInfoReceived&) = default;
};

struct ZI3UnknownPacket {
    std::vector<std::uint8_t> bytes; // the whole report, command byte included
    friend bool operator==(const ZI3UnknownPacket&, const ZI3UnknownPacket&) = default;
};

// Cases in declaration order: switchPressed, switchReleased, analogChanged, midi, deviceInfo, unknownPacket.
using ZI3Event = std::variant<ZI3SwitchPressed, ZI3SwitchReleased, ZI3AnalogChanged, ZI3MIDIReceived,
                              ZI3DeviceInfoReceived, ZI3UnknownPacket>;
