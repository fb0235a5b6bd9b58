/*
 * Assembles the build-information line from compile-time values: the channel and the source
 * fingerprint come from macros the build supplies, and they are joined with the identity constants
 * and the feature flags into one JSON object.
 */
#include "Build/OstrelBuild.h"

#include "SourceFingerprint.h"

#include "JSON/JSONWriting.h"
#include <nlohmann/json.hpp>

#ifndef OSTREL_BUILD_CHANNEL
#error "OSTREL_BUILD_CHANNEL must be defined by the build"
#endif

std::string_view OstrelBuild::channel() noexcept {
    return OSTREL_BUILD_CHANNEL;
}

std::string OstrelBuild::informationJSON() {
    const nlohmann::json information = {
        {"build", OstrelBuildIdentity::build},
        {"channel", channel()},
        {"combinedAudioDevelopment", includesCombinedAudio},
        {"midiInput", includesMIDIInput},
        {"protocolVersion", OstrelBuildIdentity::protocolVersion},
        {"sourceFingerprint", OstrelBuildIdentity::sourceFingerprint()},
        {"version", OstrelBuildIdentity::version},
    };
    // nlohmann's default object keeps its keys sorted, and the compact layout keeps the whole
    // object on one line.
    return zi3::writeJSON(information,
                          {.layout = zi3::JSONLayout::compact, .slashes = zi3::SlashEscaping::escaped});
}

std::string_view OstrelBuildIdentity::sourceFingerprint() noexcept {
    return ZI3_SOURCE_FINGERPRINT;
}
