#pragma once

#include "Protocol/ZI3LightState.h"

#include <cstdint>
#include <functional>
#include <span>

// The two writes the bridge makes to a ready controller connection: the whole lamp and display
// image, and one DIN MIDI OUT message. Both throw the transport's error. The device loop hands the
// bridge one of these, built over the connection's lamp writer, when the controller is ready; the
// bridge drops it when the connection ends. Keeping the bridge on this small shape lets the tests
// and the benchmark drive it without a USB stack.
struct LampWriter {
    std::function<void(const ZI3LightState& state)> write;
    std::function<void(std::span<const std::uint8_t> message)> writeMIDI;
};
