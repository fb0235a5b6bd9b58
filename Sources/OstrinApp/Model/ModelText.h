#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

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

// The library on disk: loading, saving, recovery, restore, import and export.
inline constexpr std::string_view libraryDocumentName = "Tambrook Library";
inline constexpr std::string_view factoryDocumentName = "Factory Presets";
// + "setlist" or "library": the name of an exported setlist or library.
inline constexpr std::string_view exportedDocumentNamePrefix = "Tambrook ";
inline constexpr std::string_view importedCopySuffix = " Imported";
inline constexpr std::string_view libraryNotLoaded =
    "Library could not be loaded. Original files are safe. Use Restore Library or Retry Access in File: ";
inline constexpr std::string_view expectedLibraryDocument = "Expected a library document.";
inline constexpr std::string_view earlierLibraryNotCopied =
    "Could not copy the earlier app library. Original data is safe: "; // + the error's text
// + the error's text + unsavedChangesEnd
inline constexpr std::string_view changesStillInMemory =
    "Changes are still in memory, but could not be saved: ";
inline constexpr std::string_view unsavedChangesEnd = ". Retry Save before quitting.";
inline constexpr std::string_view localCopiesNotUpdated =
    "Presets saved in app storage; local preset copies or backup could not be updated: ";
inline constexpr std::string_view documentsCopiesNotUpdated =
    "Presets are saved in app storage. Documents copies could not be updated. Check that the Documents "
    "folder is writable, then retry Save, or turn off copies in File > Preset Storage. ";
inline constexpr std::string_view noLibraryStorage = "No library storage is configured.";
inline constexpr std::string_view libraryMissing =
    "The library is missing. Choose Restore Library to recover a backup.";
inline constexpr std::string_view unsavedChangesRemain =
    "Unsaved changes remain. Retry Save or restore a backup; recovery will preserve those edits separately.";
inline constexpr std::string_view chooseLibraryBackup = "Choose a Tambrook library backup.";
inline constexpr std::string_view restoredCopiesNotUpdated =
    "Library restored in app storage; preset copies or backup could not be updated: ";
inline constexpr std::string_view earlierLibraryRefused = "Use File > Open to import an additional library.";
inline constexpr std::string_view chooseLibraryFile = "Choose a Tambrook library (.ostllib).";
inline constexpr std::string_view importInRecovery =
    "Library is in recovery mode. Restore a valid library before importing.";
// Prefixes of the recovery archives that a restore keeps.
inline constexpr std::string_view unsavedBeforeRestorePrefix = "unsaved-before-restore";
inline constexpr std::string_view restoredHistoryOriginalPrefix = "restored-history-original";

// An error's text inside a message: the preset error's own message, the file error's description, the
// operating system's description of its error code (without the path that the exception also
// carries), or any other error's own text.
inline std::string errorText(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().message();
    }
    return error.what();
}

} // namespace ModelText
