/*
 * Checks, encodes and decodes the combined-mode audio settings. fromJSON only checks the JSON
 * types and does no range checks, so validated is the step that enforces the profile ID, the route
 * names, the number of input gains and the gain ranges. toJSON only requires the gains to be
 * finite.
 */
#include "Audio/OstrelCombinedAudioSettings.h"

#include "Audio/OstrelAudioTiming.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <algorithm>
#include <array>

namespace {

// The allowed route names, matched exactly and case-sensitively by validated.
constexpr std::array<std::string_view, 4> inputRoutes{"stereo", "input1", "input2", "mono"};
constexpr std::array<std::string_view, 3> outputRoutes{"stereo", "mono", "swap"};

// Written so that a value that is not a number is outside every range.
bool within(double value, double lowest, double highest) noexcept {
    return value >= lowest && value <= highest;
}

template <std::size_t Count>
bool listed(const std::array<std::string_view, Count>& routes, const std::string& route) {
    return std::find(routes.begin(), routes.end(), route) != routes.end();
}

} // namespace

OstrelCombinedAudioSettings OstrelCombinedAudioSettings::validated() const {
    // Example: inputGainDB {0, 13} fails because 13 is above 12, a positive outputGainDB fails
    // because its ceiling is 0, a profileID other than 94 or 98 fails, and so does a list with one
    // or three gains.
    const bool valid = zi3::audiotiming::fromRawValue(profileID).has_value() &&
                       listed(inputRoutes, inputRoute) && listed(outputRoutes, outputRoute) &&
                       inputGainDB.size() == 2 && within(inputGainDB[0], -60.0, 12.0) &&
                       within(inputGainDB[1], -60.0, 12.0) && within(outputGainDB, -60.0, 0.0);
    if (!valid) {
        throw ZI3PresetError("Invalid combined Audio settings");
    }
    // On success the settings come back as an unchanged copy.
    return *this;
}

nlohmann::json OstrelCombinedAudioSettings::toJSON() const {
    using zi3::taggedunion::finite;
    nlohmann::json gains = nlohmann::json::array();
    for (const double gain : inputGainDB) {
        gains.push_back(finite(gain, "inputGainDB"));
    }
    return nlohmann::json{
        {"profileID", profileID},
        {"inputRoute", inputRoute},
        {"outputRoute", outputRoute},
        {"inputGainDB", std::move(gains)},
        {"outputGainDB", finite(outputGainDB, "outputGainDB")},
        {"outputMuted", outputMuted},
    };
}

OstrelCombinedAudioSettings OstrelCombinedAudioSettings::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    OstrelCombinedAudioSettings settings;
    settings.profileID = object.integer<std::uint32_t>("profileID");
    settings.inputRoute = object.string("inputRoute");
    settings.outputRoute = object.string("outputRoute");
    const zi3::StrictJSONArray gains = object.array("inputGainDB");
    // Clearing drops any default entries, so the list holds exactly the JSON array's entries, of
    // any length. The count of two is enforced only by validated.
    settings.inputGainDB.clear();
    settings.inputGainDB.reserve(gains.size());
    for (std::size_t index = 0; index < gains.size(); ++index) {
        // Each entry must be a JSON number.
        settings.inputGainDB.push_back(gains[index].number());
    }
    settings.outputGainDB = object.number("outputGainDB");
    settings.outputMuted = object.boolean("outputMuted");
    return settings;
}

// Wrapping applies the strict reading and its decoding errors to a raw nlohmann value.
OstrelCombinedAudioSettings OstrelCombinedAudioSettings::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}
