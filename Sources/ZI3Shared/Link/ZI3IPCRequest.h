#pragma once

#include "Link/ZI3CalibrationSettings.h"
#include "MIDI/ZI3ResetTrigger.h"
#include "Preset/ZI3MIDIPreset.h"

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// What a client of the service's socket asks for; answered by exactly one ZI3IPCResponse, matched by
// order on the connection.
struct ZI3IPCRequest {
    struct SetSwitch {
        std::int64_t index = 0;
        bool pressed = false;
        friend bool operator==(const SetSwitch&, const SetSwitch&) = default;
    };
    struct SetExpression {
        double position = 0.0;
        friend bool operator==(const SetExpression&, const SetExpression&) = default;
    };
    struct TestLights {
        std::uint16_t mask = 0;
        friend bool operator==(const TestLights&, const TestLights&) = default;
    };
    struct SetResetPresets {
        std::vector<ZI3MIDIPreset> presets;
        friend bool operator==(const SetResetPresets&, const SetResetPresets&) = default;
    };
    struct ConfigureResetTrigger {
        ZI3ResetTrigger trigger;
        friend bool operator==(const ConfigureResetTrigger&, const ConfigureResetTrigger&) = default;
    };
    struct UpdateToggleDefaults {
        ZI3MIDIPreset preset;
        bool active = false; // the active preset's defaults, else those remembered for that preset
        friend bool operator==(const UpdateToggleDefaults&, const UpdateToggleDefaults&) = default;
    };
    struct RestoreToggleDefaults {
        friend bool operator==(const RestoreToggleDefaults&, const RestoreToggleDefaults&) = default;
    };
    struct RecallCurrentPreset {
        friend bool operator==(const RecallCurrentPreset&, const RecallCurrentPreset&) = default;
    };
    struct ResetCurrentToggles {
        friend bool operator==(const ResetCurrentToggles&, const ResetCurrentToggles&) = default;
    };
    struct ResetToggles {
        friend bool operator==(const ResetToggles&, const ResetToggles&) = default;
    };
    struct RestartService {
        friend bool operator==(const RestartService&, const RestartService&) = default;
    };
    struct Ping {
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct GetState {
        friend bool operator==(const GetState&, const GetState&) = default;
    };
    struct GetPreset {
        friend bool operator==(const GetPreset&, const GetPreset&) = default;
    };
    struct SetPreset {
        ZI3MIDIPreset preset;
        friend bool operator==(const SetPreset&, const SetPreset&) = default;
    };
    struct GetCalibration {
        friend bool operator==(const GetCalibration&, const GetCalibration&) = default;
    };
    struct GetAudioState {
        friend bool operator==(const GetAudioState&, const GetAudioState&) = default;
    };
    struct SetCalibration {
        ZI3CalibrationSettings settings;
        friend bool operator==(const SetCalibration&, const SetCalibration&) = default;
    };
    struct SetDisplay {
        std::string text;
        friend bool operator==(const SetDisplay&, const SetDisplay&) = default;
    };
    // Cases in declaration order, which is also the order of the JSON case names.
    using Case = std::variant<SetSwitch, SetExpression, TestLights, SetResetPresets, ConfigureResetTrigger,
                              UpdateToggleDefaults, RestoreToggleDefaults, RecallCurrentPreset,
                              ResetCurrentToggles, ResetToggles, RestartService, Ping, GetState, GetPreset,
                              SetPreset, GetCalibration, GetAudioState, SetCalibration, SetDisplay>;

    Case value;

    // The constraint leaves copies and moves to the implicit constructors: no alternative is built from
    // a ZI3IPCRequest.
    template <typename Alternative>
    requires std::is_constructible_v<Case, Alternative&&>
    ZI3IPCRequest(Alternative&& alternative) // NOLINT(bugprone-forwarding-reference-overload)
        : value(std::forward<Alternative>(alternative)) {}

    // Throws ZI3EncodingError for a position that is not finite.
    nlohmann::json toJSON() const;
    // Throws ZI3DecodingError, or ZI3PresetError when a preset inside is not valid.
    static ZI3IPCRequest fromJSON(const zi3::StrictJSONValue& value);
    static ZI3IPCRequest fromJSON(const nlohmann::json& value);

    // The compact JSON text of one frame. Throws ZI3EncodingError.
    std::string encode() const;
    // Parses and reads one frame's payload. Throws as fromJSON does.
    static ZI3IPCRequest decode(std::string_view document);

    friend bool operator==(const ZI3IPCRequest&, const ZI3IPCRequest&) = default;
};
