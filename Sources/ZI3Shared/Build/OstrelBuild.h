#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What this build contains and where it comes from. Every deliverable prints the same
// build-information line for its `--build-info`.
namespace OstrelBuild {

// The combined MIDI and audio path of the USB audio engine is not part of this build.
inline constexpr bool includesCombinedAudio = false;
// The MIDI input that resets toggle states is not part of this build.
inline constexpr bool includesMIDIInput = false;

// The release channel, a short lower-case label fixed when the build is configured
// ("development" unless the build says otherwise; release builds say "release").
std::string_view channel() noexcept;

// One line of compact JSON with sorted keys: build, channel, combinedAudioDevelopment, midiInput,
// protocolVersion, sourceFingerprint, version.
std::string informationJSON();

} // namespace OstrelBuild

namespace OstrelBuildIdentity {

inline constexpr std::string_view version = "1.0.0";
inline constexpr std::int64_t build = 31;
inline constexpr std::int64_t protocolVersion = 1;

// The SHA-256 of the tracked source files, 64 lower-case hexadecimal digits, worked out when the
// build was made.
std::string_view sourceFingerprint() noexcept;

} // namespace OstrelBuildIdentity
