/*
 * Gives each timing case its display title, reference latency and profile name, and converts a
 * case to and from JSON as its bare raw number.
 */
#include "Audio/OstrelAudioTiming.h"

namespace zi3::audiotiming {

std::optional<OstrelAudioTiming> fromRawValue(std::uint32_t rawValue) noexcept {
    // A linear search of allCases, so only listed values map to a case: 98 gives lowLatency, 95
    // gives none.
    for (const OstrelAudioTiming timing : allCases) {
        if (id(timing) == rawValue) {
            return timing;
        }
    }
    return std::nullopt;
}

std::string_view title(OstrelAudioTiming timing) noexcept {
    // Anything but balanced takes the low-latency branch, here and in the two functions below.
    return timing == OstrelAudioTiming::balanced ? "Balanced" : "Low latency";
}

double referenceMS(OstrelAudioTiming timing) noexcept {
    return timing == OstrelAudioTiming::balanced ? 14.51 : 11.84;
}

std::string_view profileName(OstrelAudioTiming timing) noexcept {
    return timing == OstrelAudioTiming::balanced ? "fixed22-44k-6ms-in206-primary"
                                                 : "fixed22-44k-4ms-in176-out177";
}

nlohmann::json toJSON(OstrelAudioTiming timing) {
    return id(timing);
}

// The number is first read as a UInt32, then kept only if it names a case.
OstrelAudioTiming fromJSON(const StrictJSONValue& value) {
    const auto rawValue = value.integer<std::uint32_t>();
    if (const auto timing = fromRawValue(rawValue)) {
        return *timing;
    }
    // An unlisted number such as 95 is reported as dataCorrupted, with the number in the message.
    value.fail(ZI3DecodingErrorKind::dataCorrupted,
               "Cannot initialize OstrelAudioTiming from invalid UInt32 value " + std::to_string(rawValue));
}

} // namespace zi3::audiotiming
