#include "ZI3IPCResponse.h"

#include "ZI3TaggedUnionJSON.h"

#include <array>

namespace {

using namespace zi3::taggedunion;

enum ResponseCase : std::size_t { pong, state, preset, calibration, audioState, success, error };
constexpr std::array<std::string_view, 7> responseCaseNames = {
    "pong", "state", "preset", "calibration", "audioState", "success", "error"};
constexpr std::array<std::string_view, 2> messageCaseNames = {"response", "telemetry"};

JSON unlabelled(JSON payload) {
    return {{unlabelledKey, std::move(payload)}};
}

} // namespace

nlohmann::json ZI3IPCResponse::toJSON() const {
    return std::visit(
        Overloaded{
            [](const Pong&) { return writeCase(responseCaseNames[pong]); },
            [](const State& response) {
                return writeCase(responseCaseNames[state], unlabelled(response.state.toJSON()));
            },
            [](const Preset& response) {
                return writeCase(responseCaseNames[preset], unlabelled(response.preset.toJSON()));
            },
            [](const Calibration& response) {
                return writeCase(responseCaseNames[calibration], unlabelled(response.settings.toJSON()));
            },
            [](const AudioState& response) {
                return writeCase(responseCaseNames[audioState], unlabelled(response.status.toJSON()));
            },
            [](const Success&) { return writeCase(responseCaseNames[success]); },
            [](const Error& response) {
                return writeCase(responseCaseNames[ResponseCase::error], unlabelled(response.text));
            },
        },
        value);
}

ZI3IPCResponse ZI3IPCResponse::fromJSON(const nlohmann::json& json, std::string_view path) {
    const ReadCase read = readCase(json, responseCaseNames, "ZI3IPCResponse", path);
    const std::string payloadPath = childPath(read.path, unlabelledKey);
    switch (read.index) {
    case pong:
        return Pong{};
    case state:
        return State{
            ZI3ConnectionState::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case preset:
        return Preset{ZI3MIDIPreset::fromJSON(member(read.payload, unlabelledKey, read.path))};
    case calibration:
        return Calibration{
            ZI3CalibrationSettings::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case audioState:
        return AudioState{
            OstrelAudioStatus::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case success:
        return Success{};
    default:
        return Error{readString(read.payload, unlabelledKey, read.path)};
    }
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

ZI3ServerMessage ZI3ServerMessage::fromJSON(const nlohmann::json& json, std::string_view path) {
    const ReadCase read = readCase(json, messageCaseNames, "ZI3ServerMessage", path);
    const JSON& payload = member(read.payload, unlabelledKey, read.path);
    const std::string payloadPath = childPath(read.path, unlabelledKey);
    if (read.index == 0) {
        return Response{ZI3IPCResponse::fromJSON(payload, payloadPath)};
    }
    return Telemetry{ZI3TelemetryEvent::fromJSON(payload, payloadPath)};
}

std::string ZI3ServerMessage::encode() const {
    // Texts that are not well-formed UTF-8 get replacement characters instead of failing the frame.
    return toJSON().dump(-1, ' ', false, JSON::error_handler_t::replace);
}

ZI3ServerMessage ZI3ServerMessage::decode(std::string_view document) {
    return fromJSON(parse(document));
}
