#pragma once

#include "Link/ZI3ConnectionState.h"

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// What the service has just done, pushed to every connected client without being asked.
struct ZI3TelemetryEvent {
    struct SwitchEvent {
        std::int64_t index = 0; // 1 to 9
        bool pressed = false;   // held down after this event
        bool lightOn = false;   // the switch's lamp after this event
        friend bool operator==(const SwitchEvent&, const SwitchEvent&) = default;
    };
    struct PedalEvent {
        std::int64_t raw = 0;
        double position = 0.0; // 0.0 to 1.0 after calibration and inversion
        std::uint8_t midiValue = 0;
        friend bool operator==(const PedalEvent&, const PedalEvent&) = default;
    };
    struct StateChanged {
        ZI3ConnectionState state;
        friend bool operator==(const StateChanged&, const StateChanged&) = default;
    };
    struct MIDIDispatched {
        std::vector<std::uint8_t> bytes;
        std::string description;
        std::optional<std::int64_t> sourceIndex; // switch 1 to 9, 0 for the pedal
        friend bool operator==(const MIDIDispatched&, const MIDIDispatched&) = default;
    };
    struct TogglesReset {
        friend bool operator==(const TogglesReset&, const TogglesReset&) = default;
    };
    struct OperationFailed {
        std::string text;
        friend bool operator==(const OperationFailed&, const OperationFailed&) = default;
    };
    // Cases in declaration order: switchEvent, pedalEvent, stateChanged, midiDispatched, togglesReset,
    // operationFailed.
    using Case =
        std::variant<SwitchEvent, PedalEvent, StateChanged, MIDIDispatched, TogglesReset, OperationFailed>;

    Case value;

    // The constraint leaves copies and moves to the implicit constructors: no alternative is built from
    // a ZI3TelemetryEvent.
    template <typename Alternative>
    requires std::is_constructible_v<Case, Alternative&&>
    ZI3TelemetryEvent(Alternative&& alternative) // NOLINT(bugprone-forwarding-reference-overload)
        : value(std::forward<Alternative>(alternative)) {}

    // Throws ZI3EncodingError for a position that is not finite.
    nlohmann::json toJSON() const;
    // Throws ZI3DecodingError.
    static ZI3TelemetryEvent fromJSON(const zi3::StrictJSONValue& value);
    static ZI3TelemetryEvent fromJSON(const nlohmann::json& value);

    friend bool operator==(const ZI3TelemetryEvent&, const ZI3TelemetryEvent&) = default;
};
