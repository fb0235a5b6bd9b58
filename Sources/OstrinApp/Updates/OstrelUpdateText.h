/*
 * Holds every update text the controller and views show as fixed UTF-8 views, plus three builders
 * that join them with a support address, a version and a build number. The controller compares
 * status text by value, so each builder yields the same string for the same inputs.
 */
#pragma once

#include <string>
#include <string_view>

// What the update controller and its views show, exactly. "…" is U+2026.
namespace OstrelUpdateText {

inline constexpr std::string_view ready = "Ready to check for updates. Updates install only at your request.";
inline constexpr std::string_view checking = "Checking for updates\u2026";
inline constexpr std::string_view aborted =
    "Could not check or complete update. Check your connection, then retry. If MIDI was paused, use "
    "Resume MIDI.";
inline constexpr std::string_view postponedWithoutHook =
    "Update postponed: MIDI and library safety checks are unavailable.";
inline constexpr std::string_view postponedByHook =
    "Update postponed: MIDI could not be stopped or the library backup failed.";

inline constexpr std::string_view confirmMessage = "Stop MIDI and prepare the update?";
inline constexpr std::string_view confirmInformative =
    "Your preset library will be backed up. MIDI will stop before the update installer opens. Resume "
    "MIDI if you cancel the update.";
inline constexpr std::string_view confirmButton = "Stop MIDI and Continue";
inline constexpr std::string_view cancelButton = "Cancel";

// The views.
inline constexpr std::string_view checkForUpdatesCommand = "Check for Updates\u2026";
inline constexpr std::string_view checkForUpdatesButton = "Check for Updates";
inline constexpr std::string_view installButton = "Install Update\u2026";
inline constexpr std::string_view resumeButton = "Resume MIDI";
inline constexpr std::string_view automaticChecksSwitch = "Automatically check for updates daily";
inline constexpr std::string_view footnote =
    "Updates install only at your request. MIDI must stop before installation.";
inline constexpr std::string_view midiStopped = "MIDI stopped for update";
inline constexpr std::string_view updateAvailable = "Update available";

// "Updates are not configured for this release. Contact <address>.", without the second sentence in a
// build that names no support address.
inline std::string notConfigured(std::string_view supportAddress) {
    std::string text = "Updates are not configured for this release.";
    // An empty address gives only "Updates are not configured for this release."
    if (!supportAddress.empty()) {
        text += " Contact " + std::string(supportAddress) + ".";
    }
    return text;
}

// "<display version> (<build>)"
inline std::string versionAndBuild(std::string_view displayVersion, std::string_view build) {
    // "1.3.0" and "42" give "1.3.0 (42)".
    return std::string(displayVersion) + " (" + std::string(build) + ")";
}

// "Tambrook MIDI <display version> (<build>) is available."
inline std::string available(std::string_view versionAndBuild) {
    // Takes a versionAndBuild result: "1.3.0 (42)" gives "Tambrook MIDI 1.3.0 (42) is available."
    return "Tambrook MIDI " + std::string(versionAndBuild) + " is available.";
}

} // namespace OstrelUpdateText
