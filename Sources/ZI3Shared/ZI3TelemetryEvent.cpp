/*
 * Encodes and decodes telemetry events as tagged-union JSON. Each variant alternative maps to one
 * case name by its position in caseNames; most cases store named members, while the state-change
 * and failure cases put their single value under the unlabelled key. Decoding checks each member's
 * type and range through the shared read helpers, so malformed input throws ZI3DecodingError with
 * the member's path instead of producing a partly filled event.
 */
#include "ZI3TelemetryEvent.h"

#include "ZI3TaggedUnionJSON.h"

#include <array>

namespace {

using namespace zi3::taggedunion;
using Event = ZI3TelemetryEvent;

// The index of each name is the case number used by both toJSON and the switch in fromJSON; the
// two must stay in this order.
constexpr std::array<std::string_view, 6> caseNames = {"switchEvent",    "pedalEvent",   "stateChanged",
                                                       "midiDispatched", "togglesReset", "operationFailed"};

} // namespace

nlohmann::json ZI3TelemetryEvent::toJSON() const {
    return std::visit(Overloaded{
                          [](const SwitchEvent& event) {
                              return writeCase(caseNames[0], {{"index", event.index},
                                                              {"pressed", event.pressed},
                                                              {"lightOn", event.lightOn}});
                          },
                          [](const PedalEvent& event) {
                              // finite throws ZI3EncodingError for a NaN or infinite position,
                              // because JSON has no form for it.
                              return writeCase(caseNames[1],
                                               {{"raw", event.raw},
                                                {"position", finite(event.position, "position")},
                                                {"midiValue", event.midiValue}});
                          },
                          [](const StateChanged& event) {
                              return writeCase(caseNames[2], {{unlabelledKey, event.state.toJSON()}});
                          },
                          [](const MIDIDispatched& event) {
                              JSON payload = {{"bytes", event.bytes}, {"description", event.description}};
                              // sourceIndex is written only when present; readOptionalInteger
                              // reads a missing or null member back as no value.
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

ZI3TelemetryEvent ZI3TelemetryEvent::fromJSON(const nlohmann::json& json, std::string_view path) {
    const ReadCase read = readCase(json, caseNames, "ZI3TelemetryEvent", path);
    switch (read.index) {
    case 0:
        return SwitchEvent{readInteger(read.payload, "index", read.path),
                           readBoolean(read.payload, "pressed", read.path),
                           readBoolean(read.payload, "lightOn", read.path)};
    case 1:
        return PedalEvent{readInteger(read.payload, "raw", read.path),
                          readNumber(read.payload, "position", read.path),
                          readNarrowUnsigned<std::uint8_t>(read.payload, "midiValue", read.path)};
    case 2:
        return StateChanged{ZI3ConnectionState::fromJSON(member(read.payload, unlabelledKey, read.path),
                                                         childPath(read.path, unlabelledKey))};
    case 3: {
        const JSON& list = member(read.payload, "bytes", read.path);
        const std::string listPath = childPath(read.path, "bytes");
        // The array check comes first, so an object or a string under "bytes" fails with its own
        // path instead of failing on an element.
        if (!list.is_array()) {
            fail(listPath, "Expected an array.");
        }
        MIDIDispatched event;
        event.bytes.reserve(list.size());
        // Each byte must be an integer from 0 to 255; with an empty root path the error names the
        // element, for example "midiDispatched.bytes.2" for the third.
        for (std::size_t position = 0; position < list.size(); ++position) {
            event.bytes.push_back(static_cast<std::uint8_t>(
                integerInRange(list[position], 255, childPath(listPath, std::to_string(position)))));
        }
        // Members are read in this order, so a document with several faults reports the bytes
        // before the description.
        event.description = readString(read.payload, "description", read.path);
        event.sourceIndex = readOptionalInteger(read.payload, "sourceIndex", read.path);
        return event;
    }
    case 4:
        return TogglesReset{};
    default:
        return OperationFailed{readString(read.payload, unlabelledKey, read.path)};
    }
}
