#pragma once

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

// Whether the service has the controller: the payload of the `state` response and of the
// `stateChanged` event.
struct ZI3ConnectionState {
    struct Disconnected {};
    struct Connecting {};
    struct Connected {
        std::int64_t firmware = 0;
    };
    struct Error {
        std::string text;
    };
    // Cases in declaration order: disconnected, connecting, connected, error.
    using Case = std::variant<Disconnected, Connecting, Connected, Error>;

    Case value;

    static ZI3ConnectionState disconnected() { return {Disconnected{}}; }
    static ZI3ConnectionState connecting() { return {Connecting{}}; }
    static ZI3ConnectionState connected(std::int64_t firmware) { return {Connected{firmware}}; }
    static ZI3ConnectionState error(std::string text) { return {Error{std::move(text)}}; }

    bool isConnected() const noexcept { return std::holds_alternative<Connected>(value); }
    // "Disconnected", "Connecting...", "Connected (Firmware v13)" or "Error: <text>".
    std::string statusDescription() const;

    nlohmann::json toJSON() const;
    // Throws ZI3DecodingError.
    static ZI3ConnectionState fromJSON(const zi3::StrictJSONValue& value);
    static ZI3ConnectionState fromJSON(const nlohmann::json& value);

    // Same case and same values; error texts compare under Unicode canonical equivalence.
    friend bool operator==(const ZI3ConnectionState& left, const ZI3ConnectionState& right);
};
