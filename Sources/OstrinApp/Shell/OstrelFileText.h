#pragma once

#include "Documents/OstrelFileKind.h"

#include <QString>
#include <QStringList>
#include <cstddef>

// The file commands' texts, exactly as shown. "…" is U+2026.
namespace OstrelFileText {

inline const QString errorAlertMessage = QStringLiteral("Tambrook MIDI file operation failed");
inline const QString cancel = QStringLiteral("Cancel");

// The storage question.
inline const QString storageQuestion = QStringLiteral("Where would you like to keep your presets?");
inline const QString storageCheckbox = QStringLiteral("Also keep preset files and backups in Documents");
inline const QString storageContinue = QStringLiteral("Continue");
inline const QString storageImportExisting = QStringLiteral("Import Existing Library\u2026");
QString storageDetails();

// The panels.
inline const QString earlierLibraryPanelTitle = QStringLiteral("Import your earlier Tambrook library");
inline const QString earlierLibraryPanelMessage = QStringLiteral(
    "Choose Documents/Ostrel/Library/library.ostllib, or another library backup. This replaces "
    "the initial app library; a backup of it is kept. The selected file is not changed.");
inline const QString openPanelTitle = QStringLiteral("Open Tambrook MIDI Preset, Setlist or Library");
inline const QString restorePanelTitle = QStringLiteral("Restore Library");

// "Save Preset As", "Save Setlist As", "Save Library As".
QString savePanelTitle(OstrelFileKind kind);
// The proposed file name: the current preset's name for a preset, "Tambrook Setlist" or "Tambrook Library"
// otherwise, with every "/" made "-" and the kind's extension after a full stop.
QString proposedFileName(OstrelFileKind kind, const QString& currentPresetName);

// The import question.
inline const QString importAsCopies = QStringLiteral("Import as Copies");
inline const QString replaceMatching = QStringLiteral("Replace Matching Presets");
// "Import 1 preset?", "Import 9 presets?".
QString importQuestion(std::size_t presetCount);
// The first 8 names one per line, "…" on a line of its own when there are more, then the conflicts.
QString importDetails(const QStringList& presetNames, std::size_t conflictCount);

// Saving.
inline const QString differentDocumentType =
    QStringLiteral("The selected file contains a different document type.");

// Restoring.
inline const QString chooseLibraryBackup = QStringLiteral("Choose a Tambrook library backup.");
inline const QString restoreQuestion = QStringLiteral("Restore this library?");
inline const QString restoreButton = QStringLiteral("Restore Library");
// The source file's name, the number of presets and the first 8 names, then what a restore keeps.
QString restoreDetails(const QString& fileName, const QStringList& presetNames);

// The File menu.
inline const QString openItem = QStringLiteral("Open\u2026");
inline const QString savePresetItem = QStringLiteral("Save Preset");
inline const QString savePresetAsItem = QStringLiteral("Save Preset As\u2026");
inline const QString saveSetlistItem = QStringLiteral("Save Dynamic Setlist As\u2026");
inline const QString saveLibraryItem = QStringLiteral("Save Entire Library As\u2026");
inline const QString openFolderItem = QStringLiteral("Open Tambrook Folder");
inline const QString presetStorageItem = QStringLiteral("Preset Storage\u2026");
inline const QString restoreLibraryItem = QStringLiteral("Restore Library\u2026");
inline const QString retryLibraryAccessItem = QStringLiteral("Retry Library Access");

// Opening files handed to the application.
inline constexpr std::size_t maximumFilesAtOnce = 100;
// When more files come at once than are opened.
QString tooManyFiles(std::size_t received);
// A file the desktop could not show.
QString folderNotShown(const QString& folder);

} // namespace OstrelFileText
