/*
 * Declares the request a client sends to the service as a variant with one struct per case, each
 * with value equality. The structs with no fields carry only their case name; the others hold the
 * few values their case needs. A ZI3IPCRequest converts implicitly from any alternative. Its JSON
 * and text forms are produced and read by the functions declared at the end.
 */
#pragma once

#include "ZI3CalibrationSettings.h"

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
        // Must be finite for toJSON and encode to succeed.
        double position = 0.0;
        friend bool operator==(const SetExpression&, const SetExpression&) = default;
    };
    struct TestLights {
        // Encoded under the key mask of the testLights case.
        std::uint16_t mask = 0;
        friend bool operator==(const TestLights&, const TestLights&) = default;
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
    struct GetCalibration {
        friend bool operator==(const GetCalibration&, const GetCalibration&) = default;
    };
    struct GetAudioState {
        friend bool operator==(const GetAudioState&, const GetAudioState&) = default;
    };
    struct SetCalibration {
        // Written as the case's single unlabelled payload, an object of its own.
        ZI3CalibrationSettings settings;
        friend bool operator==(const SetCalibration&, const SetCalibration&) = default;
    };
    struct SetDisplay {
        // Written as a single unlabelled string; encode replaces ill-formed UTF-8 in it with
        // U+FFFD.
        std::string text;
        friend bool operator==(const SetDisplay&, const SetDisplay&) = default;
    };
    using Case = std::variant<SetSwitch, SetExpression, TestLights, RestoreToggleDefaults,
                              RecallCurrentPreset, ResetCurrentToggles, ResetToggles, RestartService, Ping,
                              GetState, GetPreset, GetCalibration, GetAudioState, SetCalibration, SetDisplay>;

    // The alternative held here decides the case name that toJSON writes.
    Case value;

    // The constraint admits only types the variant itself accepts. That also keeps this template
    // from taking a non-const ZI3IPCRequest and shadowing the copy constructor. For example,
    // ZI3IPCRequest request = ZI3IPCRequest::Ping{} is accepted.
    template <typename Alternative>
    requires std::is_constructible_v<Case, Alternative&&> ZI3IPCRequest(Alternative&& alternative)
        : value(std::forward<Alternative>(alternative)) {}

    // Throws ZI3EncodingError for a position that is not finite.
    nlohmann::json toJSON() const;
    // Throws ZI3DecodingError (or the preset's own reading error).
    static ZI3IPCRequest fromJSON(const nlohmann::json& value, std::string_view path = "");

    // The compact JSON text of one frame. Throws ZI3EncodingError.
    std::string encode() const;
    // Parses and reads one frame's payload.
    static ZI3IPCRequest decode(std::string_view document);

    // Compares the variants: they must hold the same alternative with equal fields, so a
    // SetExpression holding NaN equals nothing.
    friend bool operator==(const ZI3IPCRequest&, const ZI3IPCRequest&) = default;
};
