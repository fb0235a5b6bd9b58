/*
 * Builds a document from presets and proves it by reading it back. make starts from an earlier
 * top-level object and from earlier preset objects, so unknown keys survive. It overwrites the
 * fields this version owns, derives the required capabilities, and encodes each preset through
 * encodePreset. encodePreset merges each switch into the earlier control with the same index, and
 * generates a control-change mapping for any role switch that has none. The finished tree is
 * written and handed to the reader's constructor, so every reader rule also binds what make
 * returns.
 */
#include "Documents/DocumentJSON.h"
#include "Documents/OstrelDocument.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

using nlohmann::json;

// Written into every document, replacing whatever createdBy the base held.
const char* const createdBy = "Tambrook 1.0";

// An empty array passes.
bool isArrayOfObjects(const json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const json& element) { return element.is_object(); });
}

// The reader's integer rule: a JSON integer, or a number with a zero fraction, that fits in 64 bits.
std::optional<std::int64_t> integerValue(const json& value) {
    // The same rule as the reader's, so make reads schemaMinor and control indices as the reader
    // will.
    if (!value.is_number()) {
        return std::nullopt;
    }
    try {
        return zi3::StrictJSONValue(value).integer<std::int64_t>();
    } catch (const ZI3DecodingError&) {
        return std::nullopt;
    }
}

// A caller's object that is nested beyond what the parser would ever build is refused before anything
// copies or writes it recursively.
void requireBoundedNesting(const json& value) {
    // The bound here is the parser's, not the documents' 32; a base nested deeper than 32 but
    // within the parser's bound passes here and is refused by the read-back with the same message.
    if (zi3::nestingExceeds(value, zi3::documentParseDepthLimit)) {
        throw ZI3PresetError("Document nesting is too deep.");
    }
}

// True only for a control-change mapping on exactly this channel and this number.
bool sendsControlChange(const ZI3SwitchMapping& mapping, std::int64_t channel, std::int64_t number) {
    return mapping.type == ZI3MIDIAction::cc && mapping.channel == channel && mapping.number == number;
}

// The number of the stand-in control change of a PREV, NEXT or RESET switch that has no mapping of its
// own. It is index + 19 unless that control change would make the preset invalid: a switch already
// sends it to another destination than the stand-in's (the Mac), or the pedal sends it. Then the
// stand-in takes the nearest number above it, wrapping at 127, that no control change of the channel and
// not the pedal uses, so a preset that passed validation stays writable. There are at most 13 such
// senders, so a free number always exists.
std::int64_t standInNumber(const ZI3MIDIPreset& preset, const std::vector<ZI3SwitchMapping>& switches,
                           std::int64_t index) {
    // Only the preset's default channel is considered, because the generated mapping sends on that
    // channel.
    const std::int64_t channel = preset.defaultChannel;
    const auto pedalSends = [&](std::int64_t number) {
        return preset.expression && preset.expression->channel == channel &&
               preset.expression->controller == number;
    };
    // collides decides whether the first choice has to move. Only switches sending to an output
    // other than mac count, with an unset output taken as mac, plus the pedal.
    const auto collides = [&](std::int64_t number) {
        return pedalSends(number) ||
               std::any_of(switches.begin(), switches.end(), [&](const ZI3SwitchMapping& mapping) {
                   return sendsControlChange(mapping, channel, number) &&
                          mapping.output.value_or(ZI3MIDIOutput::mac) != ZI3MIDIOutput::mac;
               });
    };
    // used is stricter: once the number has to move, any control change on the channel rules a
    // number out, whatever its output.
    const auto used = [&](std::int64_t number) {
        return pedalSends(number) ||
               std::any_of(switches.begin(), switches.end(), [&](const ZI3SwitchMapping& mapping) {
                   return sendsControlChange(mapping, channel, number);
               });
    };
    // Index 3 gives 22; if a switch sends CC 22 on this channel to a non-mac output, 23 is tried
    // next, then 24, skipping any number in use.
    const std::int64_t number = index + 19;
    if (!collides(number)) {
        return number;
    }
    for (std::int64_t step = 1; step < 128; ++step) {
        // (127 + 1) % 128 is 0, so the search continues from 0.
        const std::int64_t candidate = (number + step) % 128;
        if (!used(candidate)) {
            return candidate;
        }
    }
    return number;
}

ZI3SwitchMapping standInMapping(const ZI3MIDIPreset& preset, const std::vector<ZI3SwitchMapping>& switches,
                                std::int64_t index) {
    // The generated mapping is a momentary control change on the preset's default channel.
    return ZI3SwitchMapping(index, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, preset.defaultChannel,
                            standInNumber(preset, switches, index), 127, 0, std::nullopt, std::nullopt,
                            std::nullopt);
}

const char* controlFunction(const ZI3MIDIPreset& preset, std::int64_t index) {
    // NEXT is checked before PREV and RESET, so an index that holds several roles is written as
    // next.
    if (preset.nextSwitchIndex == index) {
        return "next";
    }
    if (preset.prevSwitchIndex == index) {
        return "prev";
    }
    if (preset.resetSwitchIndex == index) {
        return "resetToggles";
    }
    return "midi";
}

// Starts from the earlier control with the same index, so its unknown keys survive, then
// overwrites the index, name, function and the single action.
json encodeControl(const ZI3MIDIPreset& preset, const ZI3SwitchMapping& mapping, const json& sourceControls) {
    json control = json::object();
    for (const json& source : sourceControls) {
        const auto index = source.find("index");
        // The first earlier control whose index equals the mapping's index is used; a control
        // whose index is not an integer never matches.
        if (index != source.end() && integerValue(*index) == mapping.index) {
            control = source;
            break;
        }
    }
    control["index"] = mapping.index;
    if (mapping.name) {
        control["name"] = *mapping.name;
    } else {
        // Erasing the key keeps an earlier name from surviving when the mapping has none.
        control.erase("name");
    }
    control["function"] = controlFunction(preset, mapping.index);

    json action = json::object();
    const auto sourceActions = control.find("actions");
    // Only the first earlier action serves as the base; any others are dropped, because a document
    // control carries exactly one action.
    if (sourceActions != control.end() && isArrayOfObjects(*sourceActions) && !sourceActions->empty()) {
        action = sourceActions->front();
    }
    for (const char* key :
         {"type", "behavior", "output", "channel", "number", "onValue", "offValue", "color", "initialOn"}) {
        // Known keys are erased first, so a known key absent from the mapping's JSON does not
        // survive from the earlier file.
        action.erase(key);
    }
    json switchObject = mapping.toJSON();
    // Index and name belong to the control, not to the action, as the reader expects.
    switchObject.erase("index");
    switchObject.erase("name");
    action.update(switchObject);
    control["actions"] = json::array({std::move(action)});
    return control;
}

json encodePreset(const ZI3MIDIPreset& preset, const json* original) {
    // An original that is not an object is ignored.
    json object = original != nullptr && original->is_object() ? *original : json::object();
    object["id"] = preset.id.string();
    object["name"] = preset.name;
    // Any PREV or NEXT role makes the preset dynamic, which matches the reader's mode rule.
    object["mode"] = preset.prevSwitchIndex || preset.nextSwitchIndex ? "dynamic" : "static";
    object["defaultChannel"] = preset.defaultChannel;

    json sourceControls = json::array();
    if (const auto controls = object.find("controls");
        controls != object.end() && isArrayOfObjects(*controls)) {
        sourceControls = *controls;
    }

    // Each role whose index has no switch gets a generated mapping, appended in PREV, NEXT, RESET
    // order. Each role is checked against the list as it grows, so two roles on the same missing
    // index add only one mapping.
    std::vector<ZI3SwitchMapping> switches = preset.switches;
    for (const std::optional<std::int64_t>& index :
         {preset.prevSwitchIndex, preset.nextSwitchIndex, preset.resetSwitchIndex}) {
        if (index && std::none_of(switches.begin(), switches.end(),
                                  [&](const ZI3SwitchMapping& mapping) { return mapping.index == *index; })) {
            switches.push_back(standInMapping(preset, switches, *index));
        }
    }
    json controls = json::array();
    for (const ZI3SwitchMapping& mapping : switches) {
        controls.push_back(encodeControl(preset, mapping, sourceControls));
    }
    object["controls"] = std::move(controls);

    if (!preset.expression) {
        // The explicit null records that there is no pedal, and the reader treats null like a
        // missing key.
        object["expression"] = nullptr;
    } else {
        json expression = json::object();
        if (const auto source = object.find("expression"); source != object.end() && source->is_object()) {
            expression = *source;
        }
        // Calibration and inversion are removed from the earlier object and from the new mapping
        // alike, so a written document never carries them.
        for (const char* key : {"channel", "controller", "output", "rawMinimum", "rawMaximum", "inverted"}) {
            expression.erase(key);
        }
        json mapping = preset.expression->toJSON();
        for (const char* key : {"rawMinimum", "rawMaximum", "inverted"}) {
            mapping.erase(key);
        }
        expression.update(mapping);
        object["expression"] = std::move(expression);
    }
    return object;
}

} // namespace

OstrelDocument OstrelDocument::make(OstrelFileKind kind, const std::string& name,
                                    const std::vector<ZI3MIDIPreset>& presets,
                                    const std::map<ZI3UUID, nlohmann::json>& originals,
                                    const std::optional<nlohmann::json>& base) {
    if (base) {
        requireBoundedNesting(*base);
    }
    // A base that is not an object is ignored, after its nesting has already been checked.
    json document = base && base->is_object() ? *base : json::object();
    document["format"] = "org.kestrova.ostrel";
    document["schemaMajor"] = 1;
    std::int64_t schemaMinor = 0;
    // An integer minor version from the base is kept but raised to at least 0, and any other value
    // gives 0: 3 stays 3, -2 becomes 0, 1.5 becomes 0.
    if (const auto minor = document.find("schemaMinor"); minor != document.end()) {
        schemaMinor = std::max<std::int64_t>(integerValue(*minor).value_or(0), 0);
    }
    document["schemaMinor"] = schemaMinor;
    document["kind"] = zi3::rawValue(kind);
    // A rewrite keeps the document's identity, whatever the earlier file held there; the read-back
    // refuses an identity that is no UUID text.
    if (!document.contains("documentId")) {
        document["documentId"] = ZI3UUID::random().string();
    }
    document["createdBy"] = createdBy;

    const bool hasReset = std::any_of(presets.begin(), presets.end(), [](const ZI3MIDIPreset& preset) {
        return preset.resetSwitchIndex.has_value();
    });
    const bool hasInitialState = std::any_of(presets.begin(), presets.end(), [](const ZI3MIDIPreset& preset) {
        return std::any_of(preset.switches.begin(), preset.switches.end(),
                           [](const ZI3SwitchMapping& mapping) { return mapping.initialOn == true; });
    });
    // The first three capabilities are always declared; reset and initial state are declared only
    // when a preset uses them, because the reader refuses any required capability it does not
    // know.
    json required = json::array({capabilities[0], capabilities[1], capabilities[2]});
    if (hasReset) {
        required.push_back(capabilities[3]);
    }
    if (hasInitialState) {
        required.push_back(capabilities[4]);
    }
    document["requiredCapabilities"] = std::move(required);

    json data = json::object();
    // The base's data object is moved out, so its unknown keys carry over, and then name, presets
    // and order are replaced.
    if (const auto baseData = document.find("data"); baseData != document.end() && baseData->is_object()) {
        data = std::move(*baseData);
    }
    data["name"] = name;
    json presetArray = json::array();
    json order = json::array();
    for (const ZI3MIDIPreset& preset : presets) {
        const auto original = originals.find(preset.id);
        if (original != originals.end()) {
            // Each original's nesting is checked before encodePreset copies it.
            requireBoundedNesting(original->second);
        }
        presetArray.push_back(
            encodePreset(preset, original == originals.end() ? nullptr : &original->second));
        // The order follows the presets argument, so the read-back's order matches it.
        order.push_back(preset.id.string());
    }
    data["presets"] = std::move(presetArray);
    data["order"] = std::move(order);
    document["data"] = std::move(data);

    // The writer proves its output: what it returns is what the reader makes of the bytes.
    return OstrelDocument(zi3::documentJSONText(document));
}

bool OstrelDocument::sameSettings(const ZI3MIDIPreset& left, const ZI3MIDIPreset& right) {
    try {
        // Encoding both presets without originals compares only what this version writes; an
        // exception from either encoding gives false.
        return encodePreset(left, nullptr) == encodePreset(right, nullptr);
    } catch (...) {
        return false;
    }
}
