/*
 * Reads a preset from strict JSON, writes it back, and defines preset equality. fromJSON rejects
 * unknown keys, reads the scalar fields, decodes each switch and the optional pedal through their
 * own fromJSON, and calls validate() last, so every preset it returns has passed validation.
 * toJSON does the reverse without validating and omits the optional indices and the pedal when
 * they are absent. Equality compares every field except id.
 */
#include "Preset/ZI3MIDIPreset.h"

#include "Preset/ZI3PresetJSONKeys.h"

#include <array>

namespace {

// These are the nine top-level keys fromJSON accepts. Every key toJSON writes is among them; a new
// key must be added here, or files that contain it stop loading.
constexpr std::array<std::string_view, 9> declaredKeys{
    "version",          "id",       "name",       "defaultChannel", "prevSwitchIndex", "nextSwitchIndex",
    "resetSwitchIndex", "switches", "expression",
};

} // namespace

ZI3MIDIPreset::ZI3MIDIPreset(std::int64_t version, ZI3UUID id, std::string name,
                             std::vector<ZI3SwitchMapping> switches,
                             std::optional<ZI3ExpressionMapping> expression, std::int64_t defaultChannel,
                             std::optional<std::int64_t> prevSwitchIndex,
                             std::optional<std::int64_t> nextSwitchIndex,
                             std::optional<std::int64_t> resetSwitchIndex)
    : version(version), id(id), name(std::move(name)), defaultChannel(defaultChannel),
      prevSwitchIndex(prevSwitchIndex), nextSwitchIndex(nextSwitchIndex), resetSwitchIndex(resetSwitchIndex),
      switches(std::move(switches)), expression(expression) {}

// id is left out, so a preset read again without an id, which then gets a fresh random one, still
// compares equal; switch vectors compare element by element in order.
bool operator==(const ZI3MIDIPreset& left, const ZI3MIDIPreset& right) {
    return left.version == right.version && left.name == right.name &&
           left.defaultChannel == right.defaultChannel && left.prevSwitchIndex == right.prevSwitchIndex &&
           left.nextSwitchIndex == right.nextSwitchIndex && left.resetSwitchIndex == right.resetSwitchIndex &&
           left.switches == right.switches && left.expression == right.expression;
}

ZI3MIDIPreset ZI3MIDIPreset::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    zi3::refuseUnknownPresetFields(object, declaredKeys);
    ZI3MIDIPreset preset;
    preset.version = object.integer("version");
    // Reading the same id-less text twice therefore gives two presets whose ids differ but which
    // compare equal.
    preset.id = object.optionalUUID("id").value_or(ZI3UUID::random());
    preset.name = object.string("name");
    // A missing defaultChannel becomes 1, matching the member default; the three index fields stay
    // absent when missing.
    preset.defaultChannel = object.optionalInteger("defaultChannel").value_or(1);
    preset.prevSwitchIndex = object.optionalInteger("prevSwitchIndex");
    preset.nextSwitchIndex = object.optionalInteger("nextSwitchIndex");
    preset.resetSwitchIndex = object.optionalInteger("resetSwitchIndex");
    const zi3::StrictJSONArray switches = object.array("switches");
    // Switches keep their array order, and equality depends on that order even though no order is
    // required.
    preset.switches.reserve(switches.size());
    for (std::size_t position = 0; position < switches.size(); ++position) {
        preset.switches.push_back(ZI3SwitchMapping::fromJSON(switches[position]));
    }
    if (const auto expression = object.optionalValue("expression")) {
        preset.expression = ZI3ExpressionMapping::fromJSON(*expression);
    }
    // Validation runs only after every field has been read, so a decoding error is reported before
    // any preset rule is checked.
    preset.validate();
    return preset;
}

ZI3MIDIPreset ZI3MIDIPreset::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

ZI3MIDIPreset ZI3MIDIPreset::fromJSONText(std::string_view text) {
    return fromJSON(zi3::parseJSON(text));
}

nlohmann::json ZI3MIDIPreset::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["version"] = version;
    // The id is always written, so a saved preset keeps its identity when read back.
    object["id"] = id.string();
    object["name"] = name;
    object["defaultChannel"] = defaultChannel;
    nlohmann::json switchArray = nlohmann::json::array();
    for (const ZI3SwitchMapping& mapping : switches) {
        switchArray.push_back(mapping.toJSON());
    }
    object["switches"] = std::move(switchArray);
    // Absent indices are left out rather than written, so fromJSON's optional reads return them as
    // absent.
    if (prevSwitchIndex) {
        object["prevSwitchIndex"] = *prevSwitchIndex;
    }
    if (nextSwitchIndex) {
        object["nextSwitchIndex"] = *nextSwitchIndex;
    }
    if (resetSwitchIndex) {
        object["resetSwitchIndex"] = *resetSwitchIndex;
    }
    if (expression) {
        object["expression"] = expression->toJSON();
    }
    return object;
}
