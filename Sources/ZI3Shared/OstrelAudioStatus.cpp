/*
 * Converts an audio status snapshot to and from JSON using the shared tagged-union helpers, which
 * read fields and report errors against a path. toJSON writes nine fixed keys and adds the two
 * pitch keys only when those values are present. fromJSON reads the same keys and treats the pitch
 * keys as optional. decode parses the text and hands it to fromJSON with that function's default
 * path.
 */
#include "OstrelAudioStatus.h"

#include "ZI3TaggedUnionJSON.h"

#include <limits>

using namespace zi3::taggedunion;

nlohmann::json OstrelAudioStatus::toJSON() const {
    // Each floating field goes through finite() together with its key name; flags and counters are
    // written as they are.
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
    // Absent pitch values are omitted rather than written as null, so the object has the key only
    // when a pitch is known.
    if (pitchHz) {
        value["pitchHz"] = finite(*pitchHz, "pitchHz");
    }
    if (pitchConfidence) {
        value["pitchConfidence"] = finite(*pitchConfidence, "pitchConfidence");
    }
    return value;
}

OstrelAudioStatus OstrelAudioStatus::fromJSON(const nlohmann::json& value, std::string_view path) {
    if (!value.is_object()) {
        // A non-object is reported through fail() with the caller's path, before any field is
        // read.
        fail(path, "Expected to decode OstrelAudioStatus from an object.");
    }
    OstrelAudioStatus status;
    status.ready = readBoolean(value, "ready", path);
    // The three 32-bit fields are read with their target type as the template argument; the 64-bit
    // counters use readUnsignedInteger.
    status.profileID = readNarrowUnsigned<std::uint32_t>(value, "profileID", path);
    status.sampleRate = readNarrowUnsigned<std::uint32_t>(value, "sampleRate", path);
    status.clients = readNarrowUnsigned<std::uint32_t>(value, "clients", path);
    status.inputPeak = readNumber(value, "inputPeak", path);
    status.outputPeak = readNumber(value, "outputPeak", path);
    status.inputMissing = readUnsignedInteger(value, "inputMissing", path);
    status.outputMissing = readUnsignedInteger(value, "outputMissing", path);
    status.usbErrors = readUnsignedInteger(value, "usbErrors", path);
    status.pitchHz = readOptionalNumber(value, "pitchHz", path);
    status.pitchConfidence = readOptionalNumber(value, "pitchConfidence", path);
    return status;
}

OstrelAudioStatus OstrelAudioStatus::decode(std::string_view document) {
    return fromJSON(parse(document));
}
