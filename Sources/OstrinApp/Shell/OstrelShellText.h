/*
 * Holds the shell's window titles and menu texts as inline QString constants, so every file that
 * includes it shares one object per text, grouped by where the text appears.
 */
#pragma once

#include <QString>

// The application's window titles and menu texts, exactly as shown. "…" is U+2026.
namespace OstrelShellText {

// The product name is spelled out again in the window titles and menu items below rather than
// taken from here, so a rename must change each of them.
inline const QString applicationName = QStringLiteral("Tambrook MIDI");

// Window titles; the main window shows its title in edit mode only.
inline const QString mainWindowTitle = QStringLiteral("Tambrook MIDI");
inline const QString aboutWindowTitle = QStringLiteral("About Tambrook MIDI");
inline const QString manualWindowTitle = QStringLiteral("Tambrook MIDI User Manual");
inline const QString problemReportWindowTitle = QStringLiteral("Report a Problem");
inline const QString updatesWindowTitle = QStringLiteral("Tambrook MIDI Updates");

// The status menu.
inline const QString reconnect = QStringLiteral("Reconnect");
// Texts ending in "…" use the single U+2026 character, not three full stops.
inline const QString reconnecting = QStringLiteral("Reconnecting\u2026");
inline const QString showApplication = QStringLiteral("Show Tambrook MIDI");
inline const QString editItem = QStringLiteral("Edit");
inline const QString liveItem = QStringLiteral("Live");
inline const QString quitApplication = QStringLiteral("Quit Tambrook MIDI");

// The menu bar.
inline const QString applicationMenu = QStringLiteral("Tambrook MIDI");
inline const QString aboutApplication = QStringLiteral("About Tambrook MIDI");
inline const QString fileMenu = QStringLiteral("File");
inline const QString rigMenu = QStringLiteral("Rig");
inline const QString editModeItem = QStringLiteral("Edit Mode");
inline const QString alwaysOnTopItem = QStringLiteral("Always on Top");
inline const QString helpMenu = QStringLiteral("Help");
inline const QString userManualItem = QStringLiteral("User Manual");
inline const QString reportProblemItem = QStringLiteral("Report a Problem\u2026");
inline const QString donationItem = QStringLiteral("Support Tambrook MIDI\u2026");

} // namespace OstrelShellText
