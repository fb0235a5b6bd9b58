#pragma once

#include "Preset/ZI3PresetEnums.h"
#include "Text/ZI3UUID.h"

#include <optional>
#include <string>

// One line of the live MIDI monitor.
struct OstrelMonitorEvent {
    ZI3UUID id; // new for every line
    std::string text;
    // The colour of the switch or pedal whose mapping produced the message.
    std::optional<ZI3SwitchColor> color;

    friend bool operator==(const OstrelMonitorEvent&, const OstrelMonitorEvent&) = default;
};
