/*
 * Writes ZI3IPCResponse and its wrapper ZI3ServerMessage in the tagged-union JSON form and reads
 * them back. Names are taken by fixed positions in two arrays that follow the variants'
 * declaration orders. Reading maps those same positions back to cases by number. A server message
 * nests either a response or a telemetry event as its unlabelled payload. decode parses text and
 * reads it as a server message.
 */
#include "Link/ZI3IPCResponse.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <array>

namespace {

using namespace zi3::taggedunion;

// Index n is both the name that toJSON writes and the case that fromJSON's switch builds for
// number n.
constexpr std::array<std::string_view, 7> responseCaseNames = {
    "pong", "state", "preset", "calibration", "audioState", "success", "error"};
constexpr std::array<std::string_view, 2> messageCaseNames = {"response", "telemetry"};

} // namespace

nlohmann::json ZI3IPCResponse::toJSON() const {
    // Overloaded has one lambda per alternative, so an alternative without a writer fails to
    // compile.
    return std::visit(
        Overloaded{
            [](const Pong&) { return writeCase(responseCaseNames[0]); },
            [](const State& response) {
                return writeCase(responseCaseNames[1], unlabelled(response.state.toJSON()));
            },
            [](const Preset& response) {
                return writeCase(responseCaseNames[2], unlabelled(response.preset.toJSON()));
            },
            [](const Calibration& response) {
                return writeCase(responseCaseNames[3], unlabelled(response.settings.toJSON()));
            },
            [](const AudioState& response) {
                return writeCase(responseCaseNames[4], unlabelled(response.status.toJSON()));
            },
            [](const Success&) { return writeCase(responseCaseNames[5]); },
            [](const Error& response) { return writeCase(responseCaseNames[6], unlabelled(response.text)); },
        },
        value);
}

ZI3IPCResponse ZI3IPCResponse::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::TaggedUnionCase read = readCase(value, "ZI3IPCResponse", responseCaseNames);
    switch (read.caseIndex) {
    case 0:
        return Pong{};
    case 1:
        return State{ZI3ConnectionState::fromJSON(read.payload.value(unlabelledKey))};
    case 2:
        return Preset{ZI3MIDIPreset::fromJSON(read.payload.value(unlabelledKey))};
    case 3:
        return Calibration{ZI3CalibrationSettings::fromJSON(read.payload.value(unlabelledKey))};
    case 4:
        return AudioState{OstrelAudioStatus::fromJSON(read.payload.value(unlabelledKey))};
    case 5:
        return Success{};
    // Index 6 is read here as the error case. Its text may be empty.
    default:
        return Error{read.payload.string(unlabelledKey)};
    }
}

ZI3IPCResponse ZI3IPCResponse::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

nlohmann::json ZI3ServerMessage::toJSON() const {
    return std::visit(Overloaded{
                          [](const Response& message) {
                              return writeCase(messageCaseNames[0], unlabelled(message.response.toJSON()));
                          },
                          [](const Telemetry& message) {
                              return writeCase(messageCaseNames[1], unlabelled(message.event.toJSON()));
                          },
                      },
                      value);
}

ZI3ServerMessage ZI3ServerMessage::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::TaggedUnionCase read = readCase(value, "ZI3ServerMessage", messageCaseNames);
    // Both message cases carry their content under the unlabelled key, so it is taken before the
    // case is checked.
    const zi3::StrictJSONValue payload = read.payload.value(unlabelledKey);
    if (read.caseIndex == 0) {
        return Response{ZI3IPCResponse::fromJSON(payload)};
    }
    return Telemetry{ZI3TelemetryEvent::fromJSON(payload)};
}

ZI3ServerMessage ZI3ServerMessage::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

std::string ZI3ServerMessage::encode() const {
    return zi3::taggedunion::encode(toJSON());
}

ZI3ServerMessage ZI3ServerMessage::decode(std::string_view document) {
    // The caller tells a response from a telemetry event by the variant in the result.
    return fromJSON(parse(document));
}
