#pragma once

#include <exception>
#include <string>
#include <string_view>

// The central model's user-facing texts, exactly as shown. "…" is U+2026 and "·" U+00B7.
namespace ModelText {

inline constexpr std::string_view invalidSavedCalibration =
    "Saved pedal calibration is invalid. Default calibration is in use; recalibrate the pedal.";

// The service link.
inline constexpr std::string_view invalidRequestPayload = "Invalid request payload"; // the service's own text
inline constexpr std::string_view serviceNeedsUpdate =
    "The MIDI service needs an update to use Reset Toggles. Click Update MIDI.";
inline constexpr std::string_view serviceDidNotRespond =
    "The MIDI service did not respond. Reconnecting\u2026";
inline constexpr std::string_view presetNotLoaded =
    "Could not load the preset into the MIDI service. Reconnect and retry.";
inline constexpr std::string_view startupToggleResetFailed =
    "Startup toggle reset failed. Reconnect and use Reset Toggles.";
inline constexpr std::string_view serviceNotConnected = "The MIDI service is not connected.";
inline constexpr std::string_view serviceDidNotReturn = "The MIDI service did not return after restarting.";
inline constexpr std::string_view menuTitleConnecting = "MIDI \u00B7 ZI3 Connecting\u2026";
inline constexpr std::string_view menuTitleConnected = "MIDI \u00B7 ZI3 Connected";
inline constexpr std::string_view menuTitleDisconnected = "MIDI \u00B7 ZI3 Disconnected";

// Reset Toggles and Recall Saved.
inline constexpr std::string_view toggleActionUnanswered =
    "The MIDI service did not respond. Reconnect and retry.";

// Preset editing.
inline constexpr std::string_view editInRecoveryMode =
    "Library is in recovery mode. The original data has been preserved.";
inline constexpr std::string_view dynamicPresetNeedsNext =
    "Dynamic presets need a NEXT button. Assign NEXT to another button before removing it here.";
inline constexpr std::string_view staticPresetWithoutNavigation =
    "Static presets use all buttons for MIDI. Create a Dynamic preset to use PREV/NEXT.";
inline constexpr std::string_view builtInCopySuffix = " Copy";
inline constexpr std::string_view duplicatePrefix = "Copy of ";
inline constexpr std::string_view newDynamicPreset = "Dynamic Preset "; // + the number
inline constexpr std::string_view newStaticPreset = "Static Preset ";   // + the number
inline constexpr std::string_view calibrationNeedsTwoReadings =
    "Capture two different pedal positions before saving calibration.";

// Switch labels.
inline constexpr std::string_view buttonLabel = "Button "; // + the index
inline constexpr std::string_view resetSwitchName = "RECALL SAVED";
inline constexpr std::string_view resetSwitchDestination = "RESET";
inline constexpr std::string_view prevSwitchName = "PREV";
inline constexpr std::string_view nextSwitchName = "NEXT";
inline constexpr std::string_view toeSwitchNumber = "9 / TOE";
inline constexpr std::string_view destinationSeparator = " \u00B7 ";

// The device display while the controller is not connected.
inline constexpr std::string_view displayPlaceholder = "----";

// The library.
inline constexpr std::string_view savedPresetsUnreadable =
    "Saved presets could not be read. They have not been replaced: ";           // + the error's text
inline constexpr std::string_view presetsNotSaved = "Could not save presets: "; // + the error's text
// + the switch number and "."
inline constexpr std::string_view nextAssigned =
    "A saved Dynamic preset had no NEXT button. NEXT was assigned to button ";

// The pause for a software update.
inline constexpr std::string_view updatePostponed =
    "Update postponed: unsaved changes remain. Retry Save before updating.";

// An error's text inside a message: the preset error's own message, or any other error's description.
inline std::string errorText(const std::exception& error) {
    return error.what();
}

} // namespace ModelText
