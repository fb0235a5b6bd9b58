#pragma once

#include "JSON/StrictJSON.h"
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The choice between the two fixed timing profiles of the combined MIDI and audio mode. The raw
// value is the case's identity and its JSON form.
enum class OstrelAudioTiming : std::uint32_t {
    balanced = 94,
    lowLatency = 98,
};

namespace zi3::audiotiming {

inline constexpr std::array<OstrelAudioTiming, 2> allCases{OstrelAudioTiming::balanced,
                                                           OstrelAudioTiming::lowLatency};

constexpr std::uint32_t id(OstrelAudioTiming timing) noexcept {
    return static_cast<std::uint32_t>(timing);
}

// The case of a raw value; none for anything but 94 and 98.
std::optional<OstrelAudioTiming> fromRawValue(std::uint32_t rawValue) noexcept;

// "Balanced", "Low latency".
std::string_view title(OstrelAudioTiming timing) noexcept;
// 14.51, 11.84 milliseconds.
double referenceMS(OstrelAudioTiming timing) noexcept;
// The fixed profile behind the case.
std::string_view profileName(OstrelAudioTiming timing) noexcept;

nlohmann::json toJSON(OstrelAudioTiming timing);
// A JSON number that is the raw value of a case. Throws ZI3DecodingError.
OstrelAudioTiming fromJSON(const StrictJSONValue& value);

} // namespace zi3::audiotiming
