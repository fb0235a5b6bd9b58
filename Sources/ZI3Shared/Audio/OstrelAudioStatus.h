#pragma once

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The audio path's status record, as the shared audio-control peer sends it and as the `audioState`
// response carries it.
struct OstrelAudioStatus {
    bool ready = false;
    std::uint32_t profileID = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t clients = 0;
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    std::uint64_t inputMissing = 0;
    std::uint64_t outputMissing = 0;
    std::uint64_t usbErrors = 0;
    std::optional<double> pitchHz;
    std::optional<double> pitchConfidence;

    // Absent pitch values are left out. Throws ZI3EncodingError when a floating-point value is not
    // finite.
    nlohmann::json toJSON() const;
    // Requires every key but the two pitch keys (missing or null: absent), ignores other keys and
    // refuses a value that does not fit its type. Throws ZI3DecodingError.
    static OstrelAudioStatus fromJSON(const zi3::StrictJSONValue& value);
    static OstrelAudioStatus fromJSON(const nlohmann::json& value);
    // Parses the bytes as one JSON document first.
    static OstrelAudioStatus decode(std::string_view document);

    friend bool operator==(const OstrelAudioStatus&, const OstrelAudioStatus&) = default;
};
