#pragma once

#include "Documents/OstrelDocument.h"
#include "Storage/OstrelLibraryFiles.h"
#include "Storage/StandardFolders.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The guardian of the user's library file. Every write is checked first and keeps the bytes it
// replaces; nothing that is not a library is ever overwritten; a restore goes ahead only while the
// library file still holds what the user reviewed. The store keeps no state between calls (everything
// it knows is on disk), so it may be copied freely; its callers make sure that no two calls overlap.
// Every operation runs on the caller's thread and ends at its first failure, leaving what earlier
// steps wrote on disk.
//
// Storage layout, under a storage root (by default standardStorageRoot()) and the library folder
// (the folder of the library file, by default root + "Library"):
//   root/Library/library.ostllib                      the library document
//   library folder/library.previous.ostllib           the bytes that the latest write replaced
//   library folder/Recovery/<prefix>-<UUID>.ostllib   recovery archives
//   library folder/before-import-<UUID>.ostllib       the library before an import or an update
//   library folder/.restore-<UUID>.tmp                a backup on its way into place (short-lived)
//   any of these folders/.write-<UUID>.tmp            a file on its way into place (short-lived)
//   library folder/legacy-userdefaults.json           presets moved out of the preferences
//   root/Presets/User, root/Presets/Factory           one preset document per preset
//   root/Backups/Tambrook-<yyyy-MM-dd>.ostllib        one backup of the library per day
// The Documents copies (documents root + "Presets/User", "Presets/Factory", "Backups") follow the same
// rules. UUIDs in file names are new random ones, upper-case.
class OstrelLibraryStore {
public:
    // The store of the library file at `url`, touching it through `files`.
    OstrelLibraryStore(std::filesystem::path url, OstrelLibraryFiles files);

    const std::filesystem::path& url() const noexcept { return m_url; }
    const OstrelLibraryFiles& files() const noexcept { return m_files; }
    // The folder of the library file, which holds its companion files.
    std::filesystem::path libraryFolder() const;

    // Layout.
    static std::filesystem::path standardStorageRoot(const StandardFolders& folders);   // + "Ostrel/Storage"
    static std::filesystem::path standardDocumentsRoot(const StandardFolders& folders); // + "Ostrel"
    // storage root + "Library/library.ostllib"
    static std::filesystem::path libraryURL(const std::filesystem::path& storageRoot);
    // The library file under the standard storage root.
    static std::filesystem::path standardURL(const StandardFolders& folders);
    // The library's earlier location (application data + "Ostrel/Library/library.ostllib"), read once
    // by the migration and never written.
    static std::filesystem::path earlierURL(const StandardFolders& folders);
    // An earlier library under the Documents folder ("Ostrel/Library/library.ostllib"); read only.
    static std::filesystem::path earlierDocumentsURL(const StandardFolders& folders);
    static std::filesystem::path userPresetsFolder(const std::filesystem::path& root); // + "Presets/User"
    static std::filesystem::path
    factoryPresetsFolder(const std::filesystem::path& root);                       // + "Presets/Factory"
    static std::filesystem::path backupsFolder(const std::filesystem::path& root); // + "Backups"
    // library folder + "legacy-userdefaults.json"
    std::filesystem::path legacyUserDefaultsURL() const;

    // When there is no library file yet, copies the library at `earlier` to it, bytes unchanged; the
    // earlier file stays. Nothing to do when the library file exists or `earlier` does not. An
    // earlier file that is another kind of document fails with the FileError corruptFile, one that
    // does not read with the reader's error; nothing is written then.
    void migrateIfNeeded(const std::filesystem::path& earlier) const;

    // Writes the library document, unless the file holds exactly its bytes already. The bytes it
    // replaces go to "library.previous.ostllib" first, and to a "before-history-migration" archive when
    // their import records were not yet in today's form. Refuses a document that is not a library
    // ("Expected a Tambrook library document.") and a stored file that does not read (the reader's
    // error) or is another kind ("The stored file is not a library. Use Restore Library; the original
    // was kept."), writing nothing.
    void write(const OstrelDocument& document) const;

    // Keeps the bytes as library folder + "Recovery/<prefix>-<UUID>.ostllib", reads them back and gives
    // the archive's location. A read-back that is missing or differs fails with the FileError
    // writeUnknown; the archive then stays.
    std::filesystem::path archive(std::string_view bytes, std::string_view prefix) const;

    // Copies the library file, when there is one, to library folder + "before-import-<UUID>.ostllib".
    void backupBeforeImport() const;

    // Puts the backup in the library file's place, in one step, provided the library file still holds
    // `expected` (the bytes the user reviewed; nothing when there was no library file), before and
    // after the backup was staged; the bytes it replaces are archived as "before-restore" first. The
    // staging file is removed on every way out. Fails with:
    // - "Choose a Tambrook library backup." for a backup that is not a library;
    // - "The library changed. Review the backup again before restoring." when the file does not hold
    //   `expected`, having written nothing;
    // - the FileError noSuchFile when the staged file is gone when read back, and "The recovery file
    //   changed before replacement. Original data was kept." when it differs or is no library;
    // - "The library changed during recovery. Original data was kept." when the library file changed
    //   while the backup was staged.
    void restore(const OstrelDocument& backup, const std::optional<std::string>& expected) const;

    // A file-name stem for a preset name: every control character, "/" and ":" becomes "-"; white
    // space, line breaks and "." are trimmed from both ends; whole characters are dropped from the
    // end until it fits in 160 bytes of UTF-8; an empty result is "Preset". Never fails.
    static std::string presetFilenameStem(std::string_view name);

    // Mirrors every preset of the document as a preset document of its own in the folder (created
    // with its parents): "<stem>.ostlpres", or "<stem> (n).ostlpres" when a name is taken, names
    // compared without regard to case and diacritics. A preset keeps the file it had (found by its
    // id) and that file's other keys and document identity; a renamed preset moves to its new name
    // and its old file goes, unless it changed meanwhile. A file is written only when its bytes
    // change. Nothing else in the folder is written or removed, and only regular files are read.
    // A preset's own file that changed after the folder was listed, or anything that appeared at a
    // new name, fails with the FileError fileExists; files written for earlier presets stay.
    // `afterListing`, for tests, runs once the folder has been listed and its preset files read.
    static void writePresetFiles(const OstrelDocument& document, const std::filesystem::path& folder,
                                 const std::function<void()>& afterListing = {});

    // Writes the document to root + "Backups/Tambrook-<date>.ostllib", the date of `now` in local
    // time as "yyyy-MM-dd", unless anything is at that name already: one backup per day and root.
    static void dailyBackup(const OstrelDocument& document, const std::filesystem::path& root,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    // The folders this store's writes and its companion writes put temporary files into: the library
    // folder and its "Recovery" folder, then, under each root given, the two preset folders and the
    // backups.
    std::vector<std::filesystem::path>
    temporaryFileFolders(const std::vector<std::filesystem::path>& roots) const;

    // Removes from the folder what an atomic write or a restore left behind when the process ended
    // before it could: regular files named ".write-<UUID>.tmp" or ".restore-<UUID>.tmp", the UUID in
    // the writer's upper-case form of 36 characters, last modified more than staleTemporaryFileAge
    // before `now` (a younger one may belong to a write still running). Entries are judged without
    // following links and removed relative to the opened folder; links, folders and whatever lies in
    // subfolders stay. A folder that cannot be opened or listed is skipped and a file that cannot be
    // removed stays, silently: nothing the user has is at stake.
    static void
    removeStaleTemporaryFiles(const std::filesystem::path& folder,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
    static constexpr std::chrono::seconds staleTemporaryFileAge{60};

private:
    std::filesystem::path m_url;
    OstrelLibraryFiles m_files;
};
