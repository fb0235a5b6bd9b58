#pragma once

#include "Preset/ZI3PresetEnums.h"

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// One switch's assignment: at most one per switch position of a preset.
struct ZI3SwitchMapping {
    std::int64_t index = 1; // 1 to 8 footswitches, 9 the pedal's toe switch
    std::optional<std::string> name;
    ZI3MIDIAction type = ZI3MIDIAction::cc;
    ZI3SwitchBehavior behavior = ZI3SwitchBehavior::momentary;
    std::optional<ZI3SwitchColor> color;
    std::optional<ZI3MIDIOutput> output; // absent means mac
    std::int64_t channel = 1;            // 1 to 16
    std::int64_t number = 0;             // controller, program or note number, 0 to 127
    std::int64_t onValue = 127;          // controller value or Note On velocity of the on state
    std::int64_t offValue = 0;           // controller value or Note Off velocity of the off state
    std::optional<bool> initialOn;       // a toggle's saved default is on; stored as true or absent

    ZI3SwitchMapping() = default;
    // Stores the values; an `initialOn` of false is stored as absent, and `output` starts absent.
    ZI3SwitchMapping(std::int64_t index, ZI3MIDIAction type, ZI3SwitchBehavior behavior, std::int64_t channel,
                     std::int64_t number, std::int64_t onValue, std::int64_t offValue,
                     std::optional<std::string> name = std::nullopt,
                     std::optional<ZI3SwitchColor> color = std::nullopt,
                     std::optional<bool> initialOn = std::nullopt);

    // The saved default state of a toggle: behaviour toggle, not a program change, initialOn true.
    bool restoresOn() const noexcept;

    // Reads a switch object strictly: unknown keys first ("Unknown preset field(s): ..."), then
    // the fields with their defaults. The values are not validated here; the preset does that.
    static ZI3SwitchMapping fromJSON(const zi3::StrictJSONValue& value);
    // "index", "type", "behavior", "channel", "number", "onValue", "offValue" always; "name",
    // "color", "output" and "initialOn" only when present ("initialOn" only as true).
    nlohmann::json toJSON() const;

    friend bool operator==(const ZI3SwitchMapping&, const ZI3SwitchMapping&) = default;
};
