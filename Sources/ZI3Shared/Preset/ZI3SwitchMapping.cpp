/*
 * Builds a switch mapping in code, reads one from a strict JSON object, and writes one back to
 * JSON. fromJSON fills in defaults and leaves range checks to the preset's validate. For a mapping
 * whose initialOn is true or absent, toJSON writes every stored field, so reading its output back
 * gives an equal mapping.
 */
#include "Preset/ZI3SwitchMapping.h"

#include "Preset/ZI3PresetJSONKeys.h"

#include <array>

namespace {

// Every key fromJSON reads. A new field must be listed here, or reading a switch that has it fails
// as an unknown field.
constexpr std::array<std::string_view, 11> declaredKeys{
    "name",    "index",  "type",    "behavior", "color",     "output",
    "channel", "number", "onValue", "offValue", "initialOn",
};

} // namespace

// An initialOn of false is stored as absent, so a constructed mapping compares equal to one
// decoded from JSON.
ZI3SwitchMapping::ZI3SwitchMapping(std::int64_t index, ZI3MIDIAction type, ZI3SwitchBehavior behavior,
                                   std::int64_t channel, std::int64_t number, std::int64_t onValue,
                                   std::int64_t offValue, std::optional<std::string> name,
                                   std::optional<ZI3SwitchColor> color, std::optional<bool> initialOn)
    : index(index), name(std::move(name)), type(type), behavior(behavior), color(color), channel(channel),
      number(number), onValue(onValue), offValue(offValue),
      initialOn(initialOn == true ? std::optional<bool>(true) : std::nullopt) {}

// A program change never restores on, even when its stored behaviour is toggle.
bool ZI3SwitchMapping::restoresOn() const noexcept {
    return behavior == ZI3SwitchBehavior::toggle && type != ZI3MIDIAction::programChange && initialOn == true;
}

// Missing optional keys give behavior momentary, onValue 127 and offValue 0. A missing output
// stays absent instead of becoming mac.
ZI3SwitchMapping ZI3SwitchMapping::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    zi3::refuseUnknownPresetFields(object, declaredKeys);
    ZI3SwitchMapping mapping;
    mapping.name = object.optionalString("name");
    mapping.index = object.integer("index");
    mapping.type = object.enumeration<ZI3MIDIAction>("type");
    mapping.behavior =
        object.optionalEnumeration<ZI3SwitchBehavior>("behavior").value_or(ZI3SwitchBehavior::momentary);
    mapping.color = object.optionalEnumeration<ZI3SwitchColor>("color");
    mapping.output = object.optionalEnumeration<ZI3MIDIOutput>("output");
    mapping.channel = object.integer("channel");
    mapping.number = object.integer("number");
    mapping.onValue = object.optionalInteger("onValue").value_or(127);
    mapping.offValue = object.optionalInteger("offValue").value_or(0);
    // false and absent mean the same, and only true is ever stored.
    if (object.optionalBoolean("initialOn") == true) {
        mapping.initialOn = true;
    }
    return mapping;
}

// behavior, onValue and offValue are written even at their defaults, while output is written only
// when set, so an absent output stays distinct from an explicit mac.
nlohmann::json ZI3SwitchMapping::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["index"] = index;
    object["type"] = zi3::jsonText(type);
    object["behavior"] = zi3::jsonText(behavior);
    object["channel"] = channel;
    object["number"] = number;
    object["onValue"] = onValue;
    object["offValue"] = offValue;
    if (name) {
        object["name"] = *name;
    }
    if (color) {
        object["color"] = zi3::jsonText(*color);
    }
    if (output) {
        object["output"] = zi3::jsonText(*output);
    }
    if (initialOn == true) {
        object["initialOn"] = true;
    }
    return object;
}
