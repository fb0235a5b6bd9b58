#pragma once

#include "Audio/OstrelAudioStatus.h"
#include "Link/ZI3CalibrationSettings.h"
#include "Link/ZI3ConnectionState.h"
#include "Link/ZI3TelemetryEvent.h"
#include "Preset/ZI3MIDIPreset.h"

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

// The service's one answer to one request.
struct ZI3IPCResponse {
    struct Pong {};
    struct State {
        ZI3ConnectionState state;
    };
    struct Preset {
        ZI3MIDIPreset preset; // a whole copy of the running preset
    };
    struct Calibration {
        ZI3CalibrationSettings settings;
    };
    struct AudioState {
        OstrelAudioStatus status;
    };
    struct Success {};
    struct Error {
        std::string text; // a finished phrase for the user, shown unchanged; may be empty
    };
    // Cases in declaration order: pong, state, preset, calibration, audioState, success, error.
    using Case = std::variant<Pong, State, Preset, Calibration, AudioState, Success, Error>;

    Case value;

    // The constraint leaves copies and moves to the implicit constructors: no alternative is built from
    // a ZI3IPCResponse.
    template <typename Alternative>
    requires std::is_constructible_v<Case, Alternative&&>
    ZI3IPCResponse(Alternative&& alternative) // NOLINT(bugprone-forwarding-reference-overload)
        : value(std::forward<Alternative>(alternative)) {}

    static ZI3IPCResponse error(std::string text) { return Error{std::move(text)}; }

    // Throws ZI3EncodingError when a payload holds a non-finite number.
    nlohmann::json toJSON() const;
    // Throws ZI3DecodingError, or the preset's ZI3PresetError when its preset is not valid.
    static ZI3IPCResponse fromJSON(const zi3::StrictJSONValue& value);
    static ZI3IPCResponse fromJSON(const nlohmann::json& value);
};

// Everything the service writes on a connection: a response or a telemetry event.
struct ZI3ServerMessage {
    struct Response {
        ZI3IPCResponse response;
    };
    struct Telemetry {
        ZI3TelemetryEvent event;
    };
    using Case = std::variant<Response, Telemetry>;

    Case value;

    // The constraint leaves copies and moves to the implicit constructors: no alternative is built from
    // a ZI3ServerMessage.
    template <typename Alternative>
    requires std::is_constructible_v<Case, Alternative&&>
    ZI3ServerMessage(Alternative&& alternative) // NOLINT(bugprone-forwarding-reference-overload)
        : value(std::forward<Alternative>(alternative)) {}

    nlohmann::json toJSON() const;
    static ZI3ServerMessage fromJSON(const zi3::StrictJSONValue& value);
    static ZI3ServerMessage fromJSON(const nlohmann::json& value);

    // The compact JSON text of one frame. Throws ZI3EncodingError.
    std::string encode() const;
    // Parses and reads one frame's payload. Throws ZI3DecodingError (or the preset's reading error).
    static ZI3ServerMessage decode(std::string_view document);
};
