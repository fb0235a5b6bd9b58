/*
 * Holds the main window's user-facing strings as inline constants, shared by the toolbars,
 * banners, menus and alerts, plus one helper that builds the delete-preset question around a
 * preset's name.
 */
#pragma once

#include <QString>

// The main window's own words.
namespace MainWindowText {

// Titles the live and edit error banners' update button, which runs the service's "enable"
// command.
inline const QString updateMIDI = QStringLiteral("Update MIDI");
inline const QString enableMIDI = QStringLiteral("Enable MIDI");
inline const QString resetMIDI = QStringLiteral("Reset MIDI");
inline const QString resettingMIDI = QStringLiteral("Resetting…");
// The plain form below, without the ellipsis, is the accept button of the repair confirmation.
inline const QString repairMIDIEllipsis = QStringLiteral("Repair MIDI…");
inline const QString repairMIDI = QStringLiteral("Repair MIDI");
inline const QString noMIDI = QStringLiteral("No MIDI");
inline const QString midiUnavailable = QStringLiteral("MIDI unavailable — reinstall Tambrook MIDI");
inline const QString updateNeededHelp =
    QStringLiteral("Install and restart the current MIDI background service.");
inline const QString resetHelp =
    QStringLiteral("Restart the MIDI background service and reconnect the pedal.");
inline const QString updateAvailableHelp =
    QStringLiteral("Install the bundled MIDI service update. Administrator authorization may be required.");
inline const QString showMIDIError = QStringLiteral("Show MIDI error");
// Window title of the alert that shows the service's error message.
inline const QString serviceErrorTitle = QStringLiteral("MIDI");
inline const QString repairTitle = QStringLiteral("Repair MIDI service?");
inline const QString repairMessage = QStringLiteral(
    "Tambrook MIDI will reinstall and start its MIDI service. MIDI may pause briefly. Your presets "
    "and calibration are kept. Your system may ask for administrator authorization.");
// The storage banner's buttons are told apart by comparing their titles with these four strings,
// so changing a string here also changes which click handler matches.
inline const QString restoreLibrary = QStringLiteral("Restore Library…");
inline const QString retryAccess = QStringLiteral("Retry Access");
inline const QString retrySave = QStringLiteral("Retry Save");
inline const QString openStorage = QStringLiteral("Open Storage");
inline const QString dismiss = QStringLiteral("Dismiss");
inline const QString alwaysOnTop = QStringLiteral("Always on Top");
// Replaces "Always on Top" on the toolbar switch when the row is too narrow; the switch's tooltip
// and accessible name keep the full title.
inline const QString top = QStringLiteral("Top");
inline const QString edit = QStringLiteral("Edit");
inline const QString editMode = QStringLiteral("Edit Mode");
// Title of the alert that shows the model's navigation warning.
inline const QString presetNavigation = QStringLiteral("Preset navigation");
inline const QString ok = QStringLiteral("OK");
inline const QString cancel = QStringLiteral("Cancel");
inline const QString renameTitle = QStringLiteral("Rename Preset");
inline const QString presetNamePlaceholder = QStringLiteral("Preset name");
inline const QString save = QStringLiteral("Save");
inline const QString deleteTitle = QStringLiteral("Delete preset?");
inline const QString deleteButton = QStringLiteral("Delete");
inline const QString orderHint = QStringLiteral("PREV / NEXT follows this order and wraps around.");

// The name is inserted as given, between typographic single quotes: "Verse" gives "Delete ‘Verse’?
// Existing backup files are kept."
inline QString deleteMessage(const QString& name) {
    return QStringLiteral("Delete \u2018") + name + QStringLiteral("\u2019? Existing backup files are kept.");
}

} // namespace MainWindowText
