/*
 * Converts each telemetry event to and from a JSON object tagged with one of six case names, with
 * the event's fields in the payload. toJSON dispatches on whichever variant alternative is active.
 * fromJSON dispatches on the case index that readCase reports. Both therefore depend on caseNames
 * listing the cases in the same order as the variant declares them. The nlohmann overload wraps
 * its input in a strict value and hands it to the strict decoder.
 */
#include "Link/ZI3TelemetryEvent.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <array>

namespace {

using namespace zi3::taggedunion;
using Event = ZI3TelemetryEvent;

// Entry i names variant alternative i and switch label i below. Reordering this array without also
// reordering the variant and the switch makes encoding and decoding disagree on which case a name
// means.
constexpr std::array<std::string_view, 6> caseNames = {"switchEvent",    "pedalEvent",   "stateChanged",
                                                       "midiDispatched", "togglesReset", "operationFailed"};

} // namespace

nlohmann::json ZI3TelemetryEvent::toJSON() const {
    return std::visit(
        Overloaded{
            [](const SwitchEvent& event) {
                return writeCase(
                    caseNames[0],
                    {{"index", event.index}, {"pressed", event.pressed}, {"lightOn", event.lightOn}});
            },
            [](const PedalEvent& event) {
                // The position goes through finite along with its field name; the header states
                // that a position that is not finite throws ZI3EncodingError.
                return writeCase(caseNames[1], {{"raw", event.raw},
                                                {"position", finite(event.position, "position")},
                                                {"midiValue", event.midiValue}});
            },
            [](const StateChanged& event) {
                return writeCase(caseNames[2], unlabelled(event.state.toJSON()));
            },
            [](const MIDIDispatched& event) {
                nlohmann::json payload = {{"bytes", event.bytes}, {"description", event.description}};
                // sourceIndex is written only when present, so an absent index leaves no key at
                // all; decoding reads it back with optionalInteger.
                if (event.sourceIndex) {
                    payload["sourceIndex"] = *event.sourceIndex;
                }
                return writeCase(caseNames[3], std::move(payload));
            },
            [](const TogglesReset&) { return writeCase(caseNames[4]); },
            [](const OperationFailed& event) {
                return writeCase(caseNames[5], {{unlabelledKey, event.text}});
            },
        },
        value);
}

ZI3TelemetryEvent ZI3TelemetryEvent::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::TaggedUnionCase read = readCase(value, "ZI3TelemetryEvent", caseNames);
    const zi3::StrictJSONObject& payload = read.payload;
    // The default branch decodes operationFailed, which is index 5, so any new case needs its own
    // label placed before default.
    switch (read.caseIndex) {
    case 0: {
        SwitchEvent event;
        event.index = payload.integer("index");
        event.pressed = payload.boolean("pressed");
        event.lightOn = payload.boolean("lightOn");
        return event;
    }
    case 1: {
        PedalEvent event;
        event.raw = payload.integer("raw");
        event.position = payload.number("position");
        event.midiValue = payload.integer<std::uint8_t>("midiValue");
        return event;
    }
    case 2:
        return StateChanged{ZI3ConnectionState::fromJSON(payload.value(unlabelledKey))};
    case 3: {
        MIDIDispatched event;
        const zi3::StrictJSONArray bytes = payload.array("bytes");
        // Reserving once from the array length avoids regrowing the vector while the bytes are
        // appended one by one.
        event.bytes.reserve(bytes.size());
        for (std::size_t position = 0; position < bytes.size(); ++position) {
            event.bytes.push_back(bytes[position].integer<std::uint8_t>());
        }
        event.description = payload.string("description");
        event.sourceIndex = payload.optionalInteger("sourceIndex");
        return event;
    }
    case 4:
        return TogglesReset{};
    default:
        return OperationFailed{payload.string(unlabelledKey)};
    }
}

ZI3TelemetryEvent ZI3TelemetryEvent::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}
