#pragma once

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The user-level settings of the combined MIDI and audio mode. Decoding does not validate:
// settings read from JSON must pass validated() before they are trusted.
struct OstrelCombinedAudioSettings {
    std::uint32_t profileID = 94;              // a raw value of OstrelAudioTiming
    std::string inputRoute = "stereo";         // "stereo", "input1", "input2" or "mono"
    std::string outputRoute = "stereo";        // "stereo", "mono" or "swap"
    std::vector<double> inputGainDB{0.0, 0.0}; // the two input channels
    double outputGainDB = -12.0;
    bool outputMuted = false;

    // An unchanged copy when every rule holds; throws ZI3PresetError "Invalid combined Audio
    // settings" at the first that does not. Nothing is clamped.
    OstrelCombinedAudioSettings validated() const;

    // Throws ZI3EncodingError for a gain that is not finite, which JSON cannot carry.
    nlohmann::json toJSON() const;
    // All six keys are required (the defaults never fill a gap) with values of their exact types;
    // other keys are ignored. Throws ZI3DecodingError.
    static OstrelCombinedAudioSettings fromJSON(const zi3::StrictJSONValue& value);
    static OstrelCombinedAudioSettings fromJSON(const nlohmann::json& value);

    friend bool operator==(const OstrelCombinedAudioSettings&, const OstrelCombinedAudioSettings&) = default;
};
