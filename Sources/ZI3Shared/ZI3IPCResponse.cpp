/*
 * Converts the service's replies, and the server messages that carry them, to and from the
 * tagged-union JSON form of ZI3TaggedUnionJSON. toJSON visits the variant and writes one case
 * member whose payload is either empty or holds the single value under the unlabelled key.
 * fromJSON asks readCase which case is present and rebuilds the value, handing nested values to
 * their own fromJSON with a longer path for error texts. ZI3ServerMessage wraps either a response
 * or a telemetry event the same way, and encode and decode join this to text.
 */
#include "ZI3IPCResponse.h"

#include "ZI3TaggedUnionJSON.h"

#include <array>

namespace {

using namespace zi3::taggedunion;

// The position of a name is its case index: toJSON writes responseCaseNames[n] and fromJSON
// switches on the same n, so reordering this list without changing both sides would mislabel
// cases.
constexpr std::array<std::string_view, 6> responseCaseNames = {"pong",       "state",   "calibration",
                                                               "audioState", "success", "error"};
constexpr std::array<std::string_view, 2> messageCaseNames = {"response", "telemetry"};

// Builds the payload object of a case with one unnamed value, {"_0": value}; for example
// Error{"x"} is written as {"error": {"_0": "x"}}.
JSON unlabelled(JSON payload) {
    return {{unlabelledKey, std::move(payload)}};
}

} // namespace

nlohmann::json ZI3IPCResponse::toJSON() const {
    return std::visit(
        Overloaded{
            [](const Pong&) { return writeCase(responseCaseNames[0]); },
            [](const State& response) {
                return writeCase(responseCaseNames[1], unlabelled(response.state.toJSON()));
            },
            [](const Calibration& response) {
                return writeCase(responseCaseNames[2], unlabelled(response.settings.toJSON()));
            },
            [](const AudioState& response) {
                return writeCase(responseCaseNames[3], unlabelled(response.status.toJSON()));
            },
            [](const Success&) { return writeCase(responseCaseNames[4]); },
            [](const Error& response) { return writeCase(responseCaseNames[5], unlabelled(response.text)); },
        },
        value);
}

// payloadPath is built before the switch, even for cases without a payload; with an empty path and
// the case "state", readCase gives "state" and payloadPath becomes "state._0".
ZI3IPCResponse ZI3IPCResponse::fromJSON(const nlohmann::json& json, std::string_view path) {
    const ReadCase read = readCase(json, responseCaseNames, "ZI3IPCResponse", path);
    const std::string payloadPath = childPath(read.path, unlabelledKey);
    switch (read.index) {
    case 0:
        return Pong{};
    case 1:
        return State{
            ZI3ConnectionState::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case 2:
        return Calibration{
            ZI3CalibrationSettings::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case 3:
        return AudioState{
            OstrelAudioStatus::fromJSON(member(read.payload, unlabelledKey, read.path), payloadPath)};
    case 4:
        return Success{};
    // Only index 5 reaches this branch, because readCase returns an index below the length of
    // responseCaseNames.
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
    // Unlike ZI3IPCResponse, both cases carry a payload, so the unlabelled member is required
    // before branching.
    const JSON& payload = member(read.payload, unlabelledKey, read.path);
    const std::string payloadPath = childPath(read.path, unlabelledKey);
    // Index 0 is the response case; the only other index readCase can return here is 1, telemetry.
    if (read.index == 0) {
        return Response{ZI3IPCResponse::fromJSON(payload, payloadPath)};
    }
    return Telemetry{ZI3TelemetryEvent::fromJSON(payload, payloadPath)};
}

std::string ZI3ServerMessage::encode() const {
    // Texts that are not well-formed UTF-8 get replacement characters instead of failing the frame.
    return toJSON().dump(-1, ' ', false, JSON::error_handler_t::replace);
}

// parse turns malformed text into ZI3DecodingError, and fromJSON reports a wrong shape with the
// same type, so a caller handles one exception for every decoding failure.
ZI3ServerMessage ZI3ServerMessage::decode(std::string_view document) {
    return fromJSON(parse(document));
}
