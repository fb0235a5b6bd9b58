#pragma once

#include "MIDI/ZI3ToggleResetTarget.h"
#include "Preset/ZI3PresetEnums.h"

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// The MIDI message that, received from outside, resets toggle states as the RESET footswitch does.
struct ZI3ResetTrigger {
    bool enabled;
    ZI3MIDIAction type;
    std::int64_t channel; // 1 to 16
    std::int64_t number;  // controller, program or note number, 0 to 127

    // All four fields are given: a trigger has no defaults.
    ZI3ResetTrigger(bool enabled, ZI3MIDIAction type, std::int64_t channel, std::int64_t number) noexcept
        : enabled(enabled), type(type), channel(channel), number(number) {}

    // Reads {"enabled": bool, "type": "cc" | "programChange" | "note", "channel": int, "number": int}.
    // All four keys are required and typed; other keys are ignored; ranges are not checked here
    // (validate() does). Throws ZI3DecodingError.
    static ZI3ResetTrigger fromJSON(const zi3::StrictJSONValue& value);
    static ZI3ResetTrigger fromJSON(const nlohmann::json& value);
    // The four keys, always.
    nlohmann::json toJSON() const;

    // Throws ZI3PresetError unless the channel is 1 to 16 and the number 0 to 127.
    void validate() const;

    // What a MIDI 1.0 universal packet word asks for under this trigger, or absent when it is not the
    // trigger's message (or the trigger is off or out of range).
    std::optional<ZI3ToggleResetTarget> target(std::uint32_t ump) const noexcept;
    bool matches(std::uint32_t ump) const noexcept { return target(ump).has_value(); }

    friend bool operator==(const ZI3ResetTrigger&, const ZI3ResetTrigger&) = default;
};
