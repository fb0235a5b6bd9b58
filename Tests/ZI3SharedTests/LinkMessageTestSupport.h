#pragma once

#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace linkmessages {

// What a read that should fail said: the decoding error's description or the preset error's text;
// nothing when the read succeeded.
inline std::optional<std::string> failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const ZI3DecodingError& error) {
        return error.debugDescription();
    } catch (const ZI3PresetError& error) {
        return error.description();
    }
    return std::nullopt;
}

inline const std::string keyCount = "Invalid number of keys found, expected one.";

// Equal JSON values, whatever the order of members.
inline bool sameJSON(const std::string& left, const std::string& right) {
    return nlohmann::json::parse(left) == nlohmann::json::parse(right);
}

} // namespace linkmessages
