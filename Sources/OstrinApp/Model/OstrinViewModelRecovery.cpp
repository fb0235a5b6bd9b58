#include "Files/RegularFile.h"
#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Preset/ZI3PresetError.h"
#include "Storage/OstrelImportHistory.h"

#include <algorithm>
#include <exception>
#include <set>

// Recovery mode is left only here: by a retry that reads the library file again, or by a restore of a
// backup. Both, like the earlier-library import, wait for the pending writes first, so the file they
// read or replace is never being written at the same time.

std::optional<std::string> OstrinViewModel::recoveryOriginal() {
    if (!m_libraryStore) {
        throw ZI3PresetError(std::string(ModelText::noLibraryStorage));
    }
    return m_persistence->sync(RecordWrite::no,
                               [store = *m_libraryStore] { return store.files().read(store.url()); });
}

void OstrinViewModel::retryLibraryAccess() {
    try {
        const std::optional<std::string> bytes = recoveryOriginal();
        if (!bytes) {
            throw ZI3PresetError(std::string(ModelText::libraryMissing));
        }
        const OstrelDocument document(*bytes);
        if (document.kind() != OstrelFileKind::library) {
            throw ZI3PresetError(std::string(ModelText::expectedLibraryDocument));
        }
        // Reading the file again would drop edits that never reached it.
        if (!m_persistence->lastWriteSucceeded()) {
            throw ZI3PresetError(std::string(ModelText::unsavedChangesRemain));
        }
        const std::string rememberedID = m_currentPreset.id.string();
        adoptLibrary(document);
        setStorageLocked(false);
        setAvailablePresets(orderedPresets());
        reselectAfterReplacement(rememberedID, ReselectFallback::firstUserPreset);
        setStorageError(std::nullopt);
    } catch (const std::exception& error) {
        setStorageError(ModelText::errorText(error));
    }
}

void OstrinViewModel::restoreLibrary(const OstrelDocument& backup,
                                     const std::optional<std::string>& expected) {
    if (!m_libraryStore || backup.kind() != OstrelFileKind::library) {
        throw ZI3PresetError(std::string(ModelText::chooseLibraryBackup));
    }
    const std::string rememberedID = m_currentPreset.id.string();

    std::set<ZI3UUID> ids;
    for (const ZI3MIDIPreset& preset : backup.presets()) {
        ids.insert(preset.id);
    }
    // What is restored is the backup with its import records in today's form, as the reader reads it.
    OstrelDocument normalized = backup;
    normalized.raw = OstrelImportHistory::normalize(backup.raw, ids, std::nullopt, {});
    const OstrelDocument restored(normalized.encoded());

    // Edits that never reached the disk are kept in an archive before the file is replaced.
    std::optional<std::string> unsaved;
    if (!m_persistence->lastWriteSucceeded()) {
        unsaved = exportDocument(OstrelFileKind::library, std::nullopt).encoded();
    }
    m_persistence->sync(RecordWrite::yes, [&, store = *m_libraryStore] {
        if (unsaved) {
            store.archive(*unsaved, ModelText::unsavedBeforeRestorePrefix);
        }
        if (OstrelImportHistory::needsMigration(backup)) {
            store.archive(backup.encoded(), ModelText::restoredHistoryOriginalPrefix);
        }
        store.restore(restored, expected);
    });

    // The library on disk is the backup now; results of saves asked for before it no longer apply.
    ++m_persistenceRevision;
    adoptLibrary(restored);
    setStorageLocked(false);
    setStorageError(std::nullopt);
    setAvailablePresets(orderedPresets());
    reselectAfterReplacement(rememberedID, ReselectFallback::firstUserOrListedPreset);
    setDocumentsWarning(std::nullopt);

    std::optional<LibraryCompanionFiles> companions;
    try {
        companions = companionFiles(restored);
    } catch (const std::exception& error) {
        setStorageError(std::string(ModelText::restoredCopiesNotUpdated) + ModelText::errorText(error));
        return;
    }
    if (!companions) {
        return;
    }
    const LibraryWriteTexts texts =
        m_persistence->sync(RecordWrite::no, [&companions] { return companions->write(); });
    setStorageError(texts.storage);
    setDocumentsWarning(texts.documents);
}

void OstrinViewModel::importEarlierLibrary(const std::filesystem::path& url) {
    // Only the first-run question offers it; any other library is merged through an ordinary import.
    if (!m_snapshotRoot || m_preferences.storageSetupV2() || m_storageLocked || !m_libraryStore) {
        throw ZI3PresetError(std::string(ModelText::earlierLibraryRefused));
    }
    // Bounded and for regular files only: the chosen file may be anything the panel lets through.
    const OstrelDocument document(zi3::readRegularFile(url));
    if (document.kind() != OstrelFileKind::library) {
        throw ZI3PresetError(std::string(ModelText::chooseLibraryFile));
    }
    m_persistence->sync(RecordWrite::yes, [&document, store = *m_libraryStore] {
        store.backupBeforeImport();
        store.write(document);
    });

    ++m_persistenceRevision;
    setStorageError(std::nullopt);
    loadUserPresets();
    setAvailablePresets(orderedPresets());
    reselectAfterReplacement(m_preferences.selectedPreset(), ReselectFallback::firstUserPreset);
}

void OstrinViewModel::reselectAfterReplacement(const std::optional<std::string>& rememberedID,
                                               ReselectFallback fallback) {
    if (rememberedID) {
        const auto found =
            std::find_if(m_availablePresets.begin(), m_availablePresets.end(),
                         [&](const ZI3MIDIPreset& preset) { return preset.id.string() == *rememberedID; });
        if (found != m_availablePresets.end()) {
            selectPreset(*found);
            return;
        }
    }
    if (!m_userPresets.empty()) {
        selectPreset(m_userPresets.front());
    } else if (fallback == ReselectFallback::firstUserOrListedPreset && !m_availablePresets.empty()) {
        selectPreset(m_availablePresets.front());
    }
}
