#include "MIDI/ZI3ResetTrigger.h"

#include "Preset/ZI3PresetError.h"

namespace {

bool isChannel(std::int64_t channel) noexcept {
    return channel >= 1 && channel <= 16;
}
bool isDataValue(std::int64_t value) noexcept {
    return value >= 0 && value <= 127;
}

// Message type 2 (MIDI 1.0 channel voice) with both data bytes below 0x80; the group is not compared.
constexpr std::uint32_t channelVoiceMask = 0xF0008080;
constexpr std::uint32_t channelVoiceBits = 0x20000000;

} // namespace

void ZI3ResetTrigger::validate() const {
    if (!isChannel(channel) || !isDataValue(number)) {
        throw ZI3PresetError("Reset MIDI channel must be 1–16; number must be 0–127.");
    }
}

std::optional<ZI3ToggleResetTarget> ZI3ResetTrigger::target(std::uint32_t ump) const noexcept {
    if (!enabled || !isChannel(channel) || !isDataValue(number) ||
        (ump & channelVoiceMask) != channelVoiceBits) {
        return std::nullopt;
    }
    const std::int64_t messageChannel = ((ump >> 16) & 0x0F) + 1;
    const std::int64_t firstData = (ump >> 8) & 0x7F;
    if (messageChannel != channel || firstData != number) {
        return std::nullopt;
    }
    const std::uint32_t status = (ump >> 16) & 0xF0;
    const std::int64_t secondData = ump & 0x7F;
    switch (type) {
    case ZI3MIDIAction::cc:
        if (status != 0xB0 || secondData == 0) {
            return std::nullopt;
        }
        // 127 resets everything; 1 to 126 name a Dynamic preset by position.
        if (secondData == 127) {
            return ZI3ToggleResetAll{};
        }
        return ZI3ToggleResetPreset{secondData};
    case ZI3MIDIAction::programChange:
        if (status != 0xC0) {
            return std::nullopt;
        }
        return ZI3ToggleResetAll{};
    case ZI3MIDIAction::note:
        // A note on with velocity 0 is a note off by MIDI convention.
        if (status != 0x90 || secondData == 0) {
            return std::nullopt;
        }
        return ZI3ToggleResetAll{};
    }
    return std::nullopt;
}

ZI3ResetTrigger ZI3ResetTrigger::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    // Unlike a preset, a trigger ignores keys it does not know.
    return ZI3ResetTrigger(object.boolean("enabled"), object.enumeration<ZI3MIDIAction>("type"),
                           object.integer("channel"), object.integer("number"));
}

ZI3ResetTrigger ZI3ResetTrigger::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

nlohmann::json ZI3ResetTrigger::toJSON() const {
    return nlohmann::json{{"enabled", enabled},
                          {"type", std::string(zi3::jsonText(type))},
                          {"channel", channel},
                          {"number", number}};
}
