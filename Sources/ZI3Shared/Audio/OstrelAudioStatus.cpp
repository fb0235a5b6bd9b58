/*
 * Converts the audio status record to and from JSON. toJSON builds an object with the nine fixed
 * fields and adds the two pitch fields only when they hold a value, passing every double through
 * finite. The nlohmann overload of fromJSON and decode both feed the StrictJSONValue overload,
 * which reads each key through the strict object accessors.
 */
#include "Audio/OstrelAudioStatus.h"

#include "JSON/ZI3TaggedUnionJSON.h"
#include <limits>

using zi3::taggedunion::finite;

nlohmann::json OstrelAudioStatus::toJSON() const {
    nlohmann::json value = {
        {"ready", ready},
        {"profileID", profileID},
        {"sampleRate", sampleRate},
        {"clients", clients},
        {"inputPeak", finite(inputPeak, "inputPeak")},
        {"outputPeak", finite(outputPeak, "outputPeak")},
        {"inputMissing", inputMissing},
        {"outputMissing", outputMissing},
        {"usbErrors", usbErrors},
    };
    // An empty pitch leaves the key out, and optionalNumber reads a missing key back as empty, so
    // encoding then decoding gives a record that compares equal.
    if (pitchHz) {
        value["pitchHz"] = finite(*pitchHz, "pitchHz");
    }
    if (pitchConfidence) {
        value["pitchConfidence"] = finite(*pitchConfidence, "pitchConfidence");
    }
    return value;
}

OstrelAudioStatus OstrelAudioStatus::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    OstrelAudioStatus status;
    status.ready = object.boolean("ready");
    status.profileID = object.integer<std::uint32_t>("profileID");
    status.sampleRate = object.integer<std::uint32_t>("sampleRate");
    status.clients = object.integer<std::uint32_t>("clients");
    status.inputPeak = object.number("inputPeak");
    status.outputPeak = object.number("outputPeak");
    status.inputMissing = object.integer<std::uint64_t>("inputMissing");
    status.outputMissing = object.integer<std::uint64_t>("outputMissing");
    status.usbErrors = object.integer<std::uint64_t>("usbErrors");
    status.pitchHz = object.optionalNumber("pitchHz");
    status.pitchConfidence = object.optionalNumber("pitchConfidence");
    return status;
}

// Wrapping the raw value applies the same strict checks and errors as the StrictJSONValue
// overload.
OstrelAudioStatus OstrelAudioStatus::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}

// The parse step comes first, so malformed bytes fail before any key is read.
OstrelAudioStatus OstrelAudioStatus::decode(std::string_view document) {
    return fromJSON(zi3::taggedunion::parse(document));
}
