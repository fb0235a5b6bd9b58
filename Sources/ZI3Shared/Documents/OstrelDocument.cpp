/*
 * Reads a document file into checked presets. The constructor refuses by size first, then parses
 * with a depth bound, checks each top-level field, the preset count, the nesting and the required
 * capabilities, and only then decodes the presets through decodePreset. decodePreset rebuilds the
 * flat switch and expression objects that the strict decoders read. The id, order and kind rules
 * follow. The parsed object is kept whole in raw only when every check has passed, and encoded and
 * presetObjects read from raw afterwards.
 */
#include "Documents/OstrelDocument.h"

#include "Documents/DocumentJSON.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace {

using nlohmann::json;

// One message stands for every failed top-level shape check in the constructor.
const char* const unsupportedDocument =
    "Not a supported Tambrook document. The original file was not changed.";
// Used by decodePreset for a bad id, name, mode or controls array.
const char* const invalidPreset = "Invalid preset identity, mode or controls.";
// Used for a control with no integer index, with an unknown function, or without exactly one
// action object.
const char* const unsupportedControl =
    "Unsupported control/action. Update Tambrook before importing this file.";

// The keys of a switch that a document keeps in its action object.
constexpr std::array<const char*, 9> actionKeys{"type",    "behavior", "output", "channel",  "number",
                                                "onValue", "offValue", "color",  "initialOn"};

// The pointer points into object, so it stays valid only while object lives unchanged; a value
// that is not an object also gives null, because nlohmann's find returns end there.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The foundation's integer rule, so that a document and a preset file agree on what an integer is: a
// JSON integer, or a number with a zero fraction, that fits in 64 bits.
std::optional<std::int64_t> integerValue(const json* value) {
    // Only numbers reach the strict value, so the string "3" never counts as an integer.
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    // The foundation throws for a number its rule refuses; that becomes an absent value, so each
    // caller chooses its own refusal message.
    try {
        return zi3::StrictJSONValue(*value).integer<std::int64_t>();
    } catch (const ZI3DecodingError&) {
        return std::nullopt;
    }
}

const std::string* stringValue(const json* value) {
    // The pointer points into the JSON value and is valid only as long as that value is.
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// test is a member predicate such as is_object; an empty array passes, while a missing value or a
// non-array does not.
bool isArrayOf(const json* value, bool (json::*test)() const noexcept) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(),
                       [test](const json& element) { return (element.*test)(); });
}

// Null for a missing key, for a value that is not a string, or for text that fromString does not
// accept.
std::optional<ZI3UUID> uuidValue(const json* value) {
    const std::string* text = stringValue(value);
    return text == nullptr ? std::nullopt : ZI3UUID::fromString(*text);
}

// Checks identity, mode and controls, copies each control's single action into the flat switch
// object, and records which indices hold the PREV, NEXT and RESET roles. It then applies the mode
// rules, adds the fixed calibration keys and validates the assembled preset.
ZI3MIDIPreset decodePreset(const json& object, const zi3::CodingPath& path) {
    const std::optional<ZI3UUID> id = uuidValue(member(object, "id"));
    if (!id) {
        throw ZI3PresetError(invalidPreset);
    }
    const std::string* name = stringValue(member(object, "name"));
    if (name == nullptr) {
        throw ZI3PresetError(invalidPreset);
    }
    const std::string* mode = stringValue(member(object, "mode"));
    if (mode == nullptr || (*mode != "static" && *mode != "dynamic")) {
        throw ZI3PresetError(invalidPreset);
    }
    const json* controls = member(object, "controls");
    // At most nine controls are allowed, and an empty controls array passes this check.
    if (!isArrayOf(controls, &json::is_object) || controls->size() > 9) {
        throw ZI3PresetError(invalidPreset);
    }

    // Each role may belong to one control only; these hold the first holder's index so that a
    // second holder is refused.
    std::optional<std::int64_t> prevIndex;
    std::optional<std::int64_t> nextIndex;
    std::optional<std::int64_t> resetIndex;
    std::vector<ZI3SwitchMapping> switches;
    for (std::size_t position = 0; position < controls->size(); ++position) {
        const json& control = (*controls)[position];
        const std::optional<std::int64_t> index = integerValue(member(control, "index"));
        // An empty control, or one whose index is not an integer, is refused before its other
        // fields are read.
        if (control.empty() || !index) {
            throw ZI3PresetError(unsupportedControl);
        }
        const std::string* function = stringValue(member(control, "function"));
        if (function == nullptr || (*function != "midi" && *function != "prev" && *function != "next" &&
                                    *function != "resetToggles")) {
            throw ZI3PresetError(unsupportedControl);
        }
        const json* actions = member(control, "actions");
        // Each control carries exactly one action object; zero actions or two actions are refused.
        if (!isArrayOf(actions, &json::is_object) || actions->size() != 1) {
            throw ZI3PresetError(unsupportedControl);
        }
        // Role controls still yield a switch mapping below, so a PREV control at index 2 gives
        // prevIndex 2 and also a switch with index 2.
        if (*function == "prev") {
            if (prevIndex) {
                throw ZI3PresetError("Multiple PREV assignments are not supported.");
            }
            prevIndex = index;
        } else if (*function == "next") {
            if (nextIndex) {
                throw ZI3PresetError("Multiple NEXT assignments are not supported.");
            }
            nextIndex = index;
        } else if (*function == "resetToggles") {
            if (resetIndex) {
                throw ZI3PresetError("Multiple RESET assignments are not supported.");
            }
            resetIndex = index;
        }
        // The strict switch decoder refuses keys it does not know, so only the nine action keys reach
        // it; the index and name come from the control, never from the action.
        const json& action = actions->front();
        json switchObject = json::object();
        for (const char* key : actionKeys) {
            if (const json* value = member(action, key)) {
                switchObject[key] = *value;
            }
        }
        switchObject["index"] = *index;
        if (const json* switchName = member(control, "name")) {
            switchObject["name"] = *switchName;
        }
        // The path leads to this control's first action inside this preset, so a decoding error
        // names where in the file the bad action sits.
        const zi3::CodingPath actionPath =
            path.appending("controls").appending(position).appending("actions").appending(std::size_t{0});
        switches.push_back(ZI3SwitchMapping::fromJSON(zi3::StrictJSONValue(switchObject, actionPath)));
    }

    // Checked after the loop because it needs every role: dynamic needs a NEXT control, and static
    // allows neither PREV nor NEXT, so a dynamic preset with only PREV is refused.
    if ((*mode == "dynamic" && !nextIndex) || (*mode == "static" && (prevIndex || nextIndex))) {
        throw ZI3PresetError("Dynamic presets require NEXT; Static presets cannot use PREV/NEXT.");
    }

    std::optional<ZI3ExpressionMapping> expression;
    // A missing expression key and an explicit null both mean no pedal; any other value that is
    // not an object is refused.
    if (const json* expressionValue = member(object, "expression")) {
        if (expressionValue->is_object()) {
            // The pedal calibration belongs to one machine; a document never carries it.
            json expressionObject = json::object();
            for (const char* key : {"channel", "controller", "output"}) {
                if (const json* value = member(*expressionValue, key)) {
                    expressionObject[key] = *value;
                }
            }
            // The calibration keys are set to fixed values and never taken from the file, so any
            // calibration a file does hold is ignored.
            expressionObject["rawMinimum"] = 40;
            expressionObject["rawMaximum"] = 613;
            expression = ZI3ExpressionMapping::fromJSON(
                zi3::StrictJSONValue(expressionObject, path.appending("expression")));
        } else if (!expressionValue->is_null()) {
            throw ZI3PresetError("Invalid expression mapping.");
        }
    }

    // A default channel that is missing or not an integer becomes 1.
    const std::int64_t defaultChannel = integerValue(member(object, "defaultChannel")).value_or(1);

    ZI3MIDIPreset preset(1, *id, *name, switches, expression, defaultChannel, prevIndex, nextIndex,
                         resetIndex);
    preset.validate();
    return preset;
}

} // namespace

// Checks run cheapest first: size, parsing, top-level shape, preset count, nesting and
// capabilities all come before any preset is decoded. The members are assigned only at the end, so
// nothing of a refused file is kept.
OstrelDocument::OstrelDocument(std::string_view bytes) {
    // The size is judged before a byte is parsed, so an oversized file costs nothing more.
    if (bytes.size() > maximumBytes) {
        throw ZI3PresetError("File exceeds the 10 MB limit.");
    }
    json parsed = zi3::parseDocumentJSON(bytes);
    // parseDocumentJSON also accepts an array at the top level, but a document must be an object.
    if (!parsed.is_object()) {
        throw ZI3PresetError(unsupportedDocument);
    }
    const std::string* format = stringValue(member(parsed, "format"));
    if (format == nullptr || *format != "org.kestrova.ostrel") {
        throw ZI3PresetError(unsupportedDocument);
    }
    // Comparing the optional with 1 refuses a missing, fractional or different major version in
    // one step; 1.0 passes, while 2 and "1" do not.
    if (integerValue(member(parsed, "schemaMajor")) != 1) {
        throw ZI3PresetError(unsupportedDocument);
    }
    // Any minor version of 0 or more is accepted, so files from later minor versions still read.
    const std::optional<std::int64_t> schemaMinor = integerValue(member(parsed, "schemaMinor"));
    if (!schemaMinor || *schemaMinor < 0) {
        throw ZI3PresetError(unsupportedDocument);
    }
    const std::string* kindText = stringValue(member(parsed, "kind"));
    // Kind text that fileKind does not know gives none and is refused.
    const std::optional<OstrelFileKind> kind = kindText == nullptr ? std::nullopt : zi3::fileKind(*kindText);
    if (!kind) {
        throw ZI3PresetError(unsupportedDocument);
    }
    // The document id must be UUID text; it is not kept as a member, and raw carries it.
    if (!uuidValue(member(parsed, "documentId"))) {
        throw ZI3PresetError(unsupportedDocument);
    }
    if (stringValue(member(parsed, "createdBy")) == nullptr) {
        throw ZI3PresetError(unsupportedDocument);
    }
    const json* required = member(parsed, "requiredCapabilities");
    if (!isArrayOf(required, &json::is_string)) {
        throw ZI3PresetError(unsupportedDocument);
    }
    const json* data = member(parsed, "data");
    if (data == nullptr || !data->is_object()) {
        throw ZI3PresetError(unsupportedDocument);
    }
    const json* presetObjects = member(*data, "presets");
    if (!isArrayOf(presetObjects, &json::is_object)) {
        throw ZI3PresetError(unsupportedDocument);
    }
    // Counted before any preset is decoded, so a huge library costs no decoding.
    if (presetObjects->size() > maximumPresets) {
        throw ZI3PresetError(unsupportedDocument);
    }
    // The limit of 32 applies to the whole tree, keys this version ignores included; arrays nested
    // 33 levels deep under an unknown key are refused.
    if (zi3::nestingExceeds(parsed, maximumDepth)) {
        throw ZI3PresetError("Document nesting is too deep.");
    }

    // Every unknown capability is collected in file order, so the message lists all of them, as in
    // "a, b".
    std::string unknownCapabilities;
    for (const json& capability : *required) {
        const std::string& text = capability.get_ref<const std::string&>();
        if (std::find(capabilities.begin(), capabilities.end(), text) == capabilities.end()) {
            unknownCapabilities += unknownCapabilities.empty() ? text : ", " + text;
        }
    }
    if (!unknownCapabilities.empty()) {
        throw ZI3PresetError("This file requires a newer Tambrook version: " + unknownCapabilities + ".");
    }

    std::vector<ZI3MIDIPreset> presets;
    // The ids seen so far; the second field of insert's result is false for a repeated id.
    std::set<ZI3UUID> presetIds;
    const zi3::CodingPath presetsPath = zi3::CodingPath().appending("data").appending("presets");
    for (std::size_t position = 0; position < presetObjects->size(); ++position) {
        presets.push_back(decodePreset((*presetObjects)[position], presetsPath.appending(position)));
        // Judged after each preset, so a fault in a preset object is told before a later repeated id.
        if (!presetIds.insert(presets.back().id).second) {
            throw ZI3PresetError("Duplicate preset ID in file.");
        }
    }
    // Counted after decoding, so both presets of a two-preset file are checked before this
    // message.
    if (*kind == OstrelFileKind::preset && presets.size() != 1) {
        throw ZI3PresetError("A preset file must contain exactly one preset.");
    }

    // The order must name each preset exactly once. Text that is no UUID, a repeated id, an id
    // that no preset has, or a preset left out all fail with the same message.
    const json* orderTexts = member(*data, "order");
    if (!isArrayOf(orderTexts, &json::is_string)) {
        throw ZI3PresetError("Invalid preset order.");
    }
    std::vector<ZI3UUID> order;
    std::set<ZI3UUID> orderIds;
    bool repeats = false;
    for (const json& text : *orderTexts) {
        // Text that does not parse is skipped here and is caught by the size comparison after the
        // loop.
        if (const std::optional<ZI3UUID> id = ZI3UUID::fromString(text.get_ref<const std::string&>())) {
            order.push_back(*id);
            // Once repeats is true it stays true.
            repeats = !orderIds.insert(*id).second || repeats;
        }
    }
    // For presets A and B, the order [A, A] fails through repeats and again through the set
    // comparison, because B is missing.
    if (order.size() != orderTexts->size() || repeats || orderIds != presetIds) {
        throw ZI3PresetError("Preset order contains missing or duplicate references.");
    }

    // decodePreset already requires NEXT for dynamic presets and forbids PREV and NEXT for static
    // ones, so this means a non-empty setlist of dynamic presets only.
    if (*kind == OstrelFileKind::setlist &&
        (presets.empty() || std::any_of(presets.begin(), presets.end(), [](const ZI3MIDIPreset& preset) {
             return !preset.prevSwitchIndex && !preset.nextSwitchIndex;
         }))) {
        throw ZI3PresetError("A setlist must contain Dynamic presets with NEXT assigned.");
    }

    // raw keeps the parsed tree whole, keys unknown to this version included.
    raw = std::move(parsed);
    m_kind = *kind;
    m_presets = std::move(presets);
    m_order = std::move(order);
}

std::string OstrelDocument::encoded() const {
    // Writes raw as it is now, including any changes a caller made to it.
    return zi3::documentJSONText(raw);
}

std::vector<json> OstrelDocument::presetObjects() const {
    // raw is public and may have been changed since reading, so its shape is checked again here
    // rather than assumed.
    if (!raw.is_object()) {
        return {};
    }
    const json* data = member(raw, "data");
    if (data == nullptr || !data->is_object()) {
        return {};
    }
    const json* objects = member(*data, "presets");
    if (!isArrayOf(objects, &json::is_object)) {
        return {};
    }
    // The objects are copied, so changing the result leaves raw as it is.
    return std::vector<json>(objects->begin(), objects->end());
}
