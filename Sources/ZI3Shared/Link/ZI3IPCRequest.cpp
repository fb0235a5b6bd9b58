/*
 * Turns ZI3IPCRequest into the tagged-union JSON form and back. A case's name is the entry of
 * caseNames at the alternative's index in the variant, so the array's order must follow the
 * variant's. toJSON visits the held case and writes its values under named keys or the unlabelled
 * key. fromJSON gets the case index from readCase and builds the alternative at that index through
 * readValues. encode and decode add the text form on top of these two.
 */
#include "Link/ZI3IPCRequest.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <array>
#include <optional>
#include <utility>

namespace {

using namespace zi3::taggedunion;
using Request = ZI3IPCRequest;

// Position n names variant alternative n: Ping sits at index 11 and is written as "ping".
// Reordering one list without the other swaps cases on the wire.
constexpr std::array<std::string_view, 19> caseNames = {
    "setSwitch",
    "setExpression",
    "testLights",
    "setResetPresets",
    "configureResetTrigger",
    "updateToggleDefaults",
    "restoreToggleDefaults",
    "recallCurrentPreset",
    "resetCurrentToggles",
    "resetToggles",
    "restartService",
    "ping",
    "getState",
    "getPreset",
    "setPreset",
    "getCalibration",
    "getAudioState",
    "setCalibration",
    "setDisplay",
};

// Catches a case added without a name, or a name without a case, but not two names swapped.
static_assert(std::variant_size_v<Request::Case> == caseNames.size());

// The JSON name of a case is the name at its position in the variant.
template <typename Alternative>
constexpr std::string_view caseName() {
    // Runs at compile time. It folds over every index and records the one whose alternative is
    // this type; for Ping it finds 11. Each alternative type appears once in the variant, so
    // exactly one index matches.
    constexpr std::size_t index = []<std::size_t... indices>(std::index_sequence<indices...>) {
        std::size_t found = 0;
        ((std::is_same_v<Alternative, std::variant_alternative_t<indices, Request::Case>>
              ? (found = indices, 0)
              : 0),
         ...);
        return found;
    }
    (std::make_index_sequence<std::variant_size_v<Request::Case>>{});
    return caseNames[index];
}

// The values of one case from its payload object; a case without values looks at none of its members.
template <typename Alternative>
Alternative readValues(const zi3::StrictJSONObject& payload) {
    // Each branch reads the keys that toJSON writes for the same case, so the two must change
    // together.
    if constexpr (std::is_same_v<Alternative, Request::SetSwitch>) {
        return {payload.integer("index"), payload.boolean("pressed")};
    } else if constexpr (std::is_same_v<Alternative, Request::SetExpression>) {
        return {payload.number("position")};
    } else if constexpr (std::is_same_v<Alternative, Request::TestLights>) {
        return {payload.integer<std::uint16_t>("mask")};
    } else if constexpr (std::is_same_v<Alternative, Request::SetResetPresets>) {
        const zi3::StrictJSONArray list = payload.array(unlabelledKey);
        Request::SetResetPresets request;
        request.presets.reserve(list.size());
        // Presets are read in list order; one that fails to read throws, and the whole request is
        // lost.
        for (std::size_t position = 0; position < list.size(); ++position) {
            request.presets.push_back(ZI3MIDIPreset::fromJSON(list[position]));
        }
        return request;
    } else if constexpr (std::is_same_v<Alternative, Request::ConfigureResetTrigger>) {
        return {ZI3ResetTrigger::fromJSON(payload.value(unlabelledKey))};
    } else if constexpr (std::is_same_v<Alternative, Request::UpdateToggleDefaults>) {
        ZI3MIDIPreset preset = ZI3MIDIPreset::fromJSON(payload.value(unlabelledKey));
        return {std::move(preset), payload.boolean("active")};
    } else if constexpr (std::is_same_v<Alternative, Request::SetPreset>) {
        return {ZI3MIDIPreset::fromJSON(payload.value(unlabelledKey))};
    } else if constexpr (std::is_same_v<Alternative, Request::SetCalibration>) {
        return {ZI3CalibrationSettings::fromJSON(payload.value(unlabelledKey))};
    } else if constexpr (std::is_same_v<Alternative, Request::SetDisplay>) {
        return {payload.string(unlabelledKey)};
    } else {
        // Cases without values are empty structs. A new case with members but no branch here fails
        // to compile.
        static_assert(std::is_empty_v<Alternative>, "a case with values needs its payload read");
        return {};
    }
}

} // namespace

nlohmann::json ZI3IPCRequest::toJSON() const {
    return std::visit(
        [](const auto& request) -> nlohmann::json {
            using Alternative = std::decay_t<decltype(request)>;
            constexpr std::string_view name = caseName<Alternative>();
            if constexpr (std::is_same_v<Alternative, SetSwitch>) {
                return writeCase(name, {{"index", request.index}, {"pressed", request.pressed}});
            } else if constexpr (std::is_same_v<Alternative, SetExpression>) {
                // A non-finite position throws through finite instead of writing a number JSON
                // cannot hold.
                return writeCase(name, {{"position", finite(request.position, "position")}});
            } else if constexpr (std::is_same_v<Alternative, TestLights>) {
                return writeCase(name, {{"mask", request.mask}});
            } else if constexpr (std::is_same_v<Alternative, SetResetPresets>) {
                nlohmann::json presets = nlohmann::json::array();
                for (const ZI3MIDIPreset& preset : request.presets) {
                    presets.push_back(preset.toJSON());
                }
                return writeCase(name, unlabelled(std::move(presets)));
            } else if constexpr (std::is_same_v<Alternative, ConfigureResetTrigger>) {
                return writeCase(name, unlabelled(request.trigger.toJSON()));
            } else if constexpr (std::is_same_v<Alternative, UpdateToggleDefaults>) {
                // The preset goes under the unlabelled key and "active" beside it in the same
                // payload object, where readValues looks for both.
                nlohmann::json payload = unlabelled(request.preset.toJSON());
                payload["active"] = request.active;
                return writeCase(name, std::move(payload));
            } else if constexpr (std::is_same_v<Alternative, SetPreset>) {
                return writeCase(name, unlabelled(request.preset.toJSON()));
            } else if constexpr (std::is_same_v<Alternative, SetCalibration>) {
                return writeCase(name, unlabelled(request.settings.toJSON()));
            } else if constexpr (std::is_same_v<Alternative, SetDisplay>) {
                return writeCase(name, unlabelled(request.text));
            } else {
                static_assert(std::is_empty_v<Alternative>, "a case with values needs its payload written");
                return writeCase(name);
            }
        },
        value);
}

ZI3IPCRequest ZI3IPCRequest::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::TaggedUnionCase read = readCase(value, "ZI3IPCRequest", caseNames);
    // The || fold tests each index in order and stops at the first one equal to caseIndex,
    // emplacing that alternative. The dereference below needs one index to have matched.
    return [&]<std::size_t... indices>(std::index_sequence<indices...>) {
        std::optional<Request> request;
        static_cast<void>(
            ((read.caseIndex == indices
                  ? (request.emplace(readValues<std::variant_alternative_t<indices, Case>>(read.payload)),
                     true)
                  : false) ||
             ...));
        return std::move(*request);
    }
    (std::make_index_sequence<std::variant_size_v<Case>>{});
}

ZI3IPCRequest ZI3IPCRequest::fromJSON(const nlohmann::json& value) {
    // Wraps the plain JSON in the strict reader, so both overloads apply the same checks.
    return fromJSON(zi3::StrictJSONValue(value));
}

std::string ZI3IPCRequest::encode() const {
    return zi3::taggedunion::encode(toJSON());
}

ZI3IPCRequest ZI3IPCRequest::decode(std::string_view document) {
    // A parse or reading failure throws; no request is returned from a partly read document.
    return fromJSON(parse(document));
}
