#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Preset/ZI3PresetError.h"
#include "Storage/OstrelImportHistory.h"

#include <exception>
#include <set>
#include <utility>

// Start-up.

void OstrinViewModel::openLibraryStore(const OstrinModelOptions& options) {
    if (options.libraryURL) {
        m_libraryStore.emplace(*options.libraryURL, options.libraryFiles);
    } else if (m_snapshotRoot) {
        m_libraryStore.emplace(OstrelLibraryStore::libraryURL(*m_snapshotRoot), options.libraryFiles);
    } else {
        return;
    }
    // Only the library at the standard place takes over a library of the earlier layout: a library
    // given elsewhere belongs to someone who chose it.
    if (m_libraryStore->url() != OstrelLibraryStore::standardURL(m_services.folders)) {
        return;
    }
    try {
        m_libraryStore->migrateIfNeeded(OstrelLibraryStore::earlierURL(m_services.folders));
    } catch (const std::exception& error) {
        enterRecovery(std::string(ModelText::earlierLibraryNotCopied) + ModelText::errorText(error));
    }
}

// What writes of earlier runs left behind when the application ended in the middle of them (a crash,
// a power loss). Queued before the first write of this run, in the folders the store writes; the
// Documents copies only while they are kept, and never a folder the user exported to.
void OstrinViewModel::removeStaleTemporaryFiles() {
    if (!m_libraryStore) {
        return;
    }
    std::vector<std::filesystem::path> roots;
    if (m_snapshotRoot) {
        roots.push_back(*m_snapshotRoot);
        if (m_documentsCopiesEnabled) {
            roots.push_back(m_documentsRoot);
        }
    }
    m_persistence->post([folders = m_libraryStore->temporaryFileFolders(roots)] {
        for (const std::filesystem::path& folder : folders) {
            OstrelLibraryStore::removeStaleTemporaryFiles(folder);
        }
    });
}

// Loading.

void OstrinViewModel::enterRecovery(std::string text) {
    setStorageLocked(true);
    setStorageError(std::move(text));
}

void OstrinViewModel::loadUserPresets() {
    if (!m_libraryStore) {
        loadPresetsFromPreferences();
        return;
    }
    std::optional<std::string> bytes;
    try {
        bytes = m_libraryStore->files().read(m_libraryStore->url());
        if (bytes) {
            const OstrelDocument document(*bytes);
            if (document.kind() != OstrelFileKind::library) {
                throw ZI3PresetError(std::string(ModelText::expectedLibraryDocument));
            }
            adoptLibrary(document);
        }
    } catch (const std::exception& error) {
        // Nothing is written from here on, so the file stays as it is for a retry or a restore.
        enterRecovery(std::string(ModelText::libraryNotLoaded) + ModelText::errorText(error));
        return;
    }
    if (!bytes) {
        loadPresetsFromPreferences();
    }
}

void OstrinViewModel::adoptLibrary(const OstrelDocument& document) {
    std::set<ZI3UUID> ids;
    for (const ZI3MIDIPreset& preset : document.presets()) {
        ids.insert(preset.id);
    }
    m_libraryBase = OstrelImportHistory::normalize(document.raw, ids, std::nullopt, {});
    const std::vector<nlohmann::json> objects = document.presetObjects();
    m_portablePresets.clear();
    for (std::size_t index = 0; index < document.presets().size() && index < objects.size(); ++index) {
        m_portablePresets[document.presets()[index].id] = objects[index];
    }
    setUserPresets(document.presets());

    // The application's order, which lists factory presets too, when the library carries one;
    // otherwise the document's own order of its presets.
    std::vector<std::string> order;
    const nlohmann::json& data = (*m_libraryBase)["data"];
    const auto appOrder = data.find("appOrder");
    bool usable = appOrder != data.end() && appOrder->is_array();
    if (usable) {
        for (const nlohmann::json& entry : *appOrder) {
            if (!entry.is_string()) {
                usable = false;
                break;
            }
            order.push_back(entry.get<std::string>());
        }
    }
    if (!usable) {
        order.clear();
        for (const ZI3UUID& id : document.order()) {
            order.push_back(id.string());
        }
    }
    m_preferences.setPresetOrder(order);
}

void OstrinViewModel::loadPresetsFromPreferences() {
    // The presets of earlier versions, which are moved into the library once, or those of this
    // application without a library store. The bytes found are what the backup keeps.
    std::vector<ZI3MIDIPreset> presets;
    std::optional<QByteArray> found;
    try {
        if (const std::optional<QByteArray> stored = m_preferences.userPresets()) {
            found = stored;
            presets = ModelPreferences::decodePresets(std::string_view(stored->constData(), stored->size()));
            for (ZI3MIDIPreset& preset : presets) {
                preset = repairLegacyNavigation(std::move(preset));
            }
        } else if (const std::optional<QByteArray> custom = m_preferences.customPreset()) {
            found = custom;
            presets.push_back(repairLegacyNavigation(
                ZI3MIDIPreset::fromJSONText(std::string_view(custom->constData(), custom->size()))));
        } else {
            presets.push_back(ZI3MIDIPreset::defaultDynamic());
        }
        // Kept beside the new library before anything is written there, so that the move can be
        // undone by hand. The preferences themselves are never cleared.
        if (m_libraryStore && found) {
            OstrelLibraryFiles::makeDirectories(m_libraryStore->libraryFolder());
            OstrelLibraryFiles::writeAtomically(std::string_view(found->constData(), found->size()),
                                                m_libraryStore->legacyUserDefaultsURL());
        }
    } catch (const std::exception& error) {
        // The stored data stays as it is, so that nothing the user had is overwritten.
        enterRecovery(std::string(ModelText::savedPresetsUnreadable) + ModelText::errorText(error));
        return;
    }
    setUserPresets(std::move(presets));
    saveUserPresets(SaveMode::waiting);
}

// Saving.

std::optional<LibraryCompanionFiles> OstrinViewModel::companionFiles(const OstrelDocument& library) const {
    if (!m_snapshotRoot) {
        return std::nullopt;
    }
    // The factory presets get a fresh envelope each time; their preset files keep their own.
    OstrelDocument factory =
        OstrelDocument::make(OstrelFileKind::library, std::string(ModelText::factoryDocumentName),
                             factoryPresets(), {}, std::nullopt);
    OstrelDocument backup = exportDocument(OstrelFileKind::library, std::nullopt);
    return LibraryCompanionFiles{library, std::move(factory), std::move(backup), *m_snapshotRoot,
                                 m_documentsCopiesEnabled ? std::optional(m_documentsRoot) : std::nullopt};
}

bool OstrinViewModel::saveUserPresets(SaveMode mode) {
    if (m_storageLocked) {
        return false;
    }
    try {
        if (!m_libraryStore) {
            // The preferences take the presets at once, whichever the mode.
            m_preferences.setUserPresets(m_userPresets);
            return true;
        }
        OstrelDocument library =
            OstrelDocument::make(OstrelFileKind::library, std::string(ModelText::libraryDocumentName),
                                 m_userPresets, m_portablePresets, m_libraryBase);
        nlohmann::json appOrder = nlohmann::json::array();
        for (const std::string& id : m_preferences.presetOrder().value_or(std::vector<std::string>())) {
            appOrder.push_back(id);
        }
        library.raw["data"]["appOrder"] = std::move(appOrder);
        nlohmann::json envelope = library.raw;

        // Everything the write needs is copied here: it runs on the library writer's thread and never
        // touches the model.
        std::optional<LibraryCompanionFiles> companions = companionFiles(library);
        LibraryWrite write{*m_libraryStore, std::move(library), std::move(companions)};
        const std::int64_t revision = ++m_persistenceRevision;

        if (mode == SaveMode::background) {
            m_persistence->enqueue([write = std::move(write), revision, executor = m_services.executor,
                                    lifetime = std::weak_ptr<const void>(m_lifetime), this] {
                LibraryWriteTexts texts;
                bool succeeded = true;
                try {
                    texts = write.write();
                } catch (const std::exception& error) {
                    succeeded = false;
                    texts = {std::string(ModelText::changesStillInMemory) + ModelText::errorText(error) +
                                 std::string(ModelText::unsavedChangesEnd),
                             std::nullopt};
                }
                // Only the newest save, with no replacement of the library since, may speak: an older
                // result would hide what the newer one says.
                executor->post(lifetime, [this, revision, texts = std::move(texts)] {
                    if (m_persistenceRevision != revision) {
                        return;
                    }
                    setStorageError(texts.storage);
                    setDocumentsWarning(texts.documents);
                });
                return succeeded;
            });
        } else {
            const LibraryWriteTexts texts =
                m_persistence->sync(RecordWrite::yes, [&write] { return write.write(); });
            setStorageError(texts.storage);
            setDocumentsWarning(texts.documents);
        }
        m_libraryBase = std::move(envelope);
    } catch (const std::exception& error) {
        setStorageError(std::string(ModelText::presetsNotSaved) + ModelText::errorText(error));
        return false;
    }
    return true;
}

void OstrinViewModel::configurePresetStorage(bool documentsCopies) {
    m_persistence->sync(RecordWrite::no, [] {});
    const bool previouslyEnabled = m_documentsCopiesEnabled;
    const std::optional<QVariant> previousCopies =
        m_preferences.stored(OstrinPreferenceKeys::documentsCopies);
    const std::optional<QVariant> previousSetup = m_preferences.stored(OstrinPreferenceKeys::storageSetupV2);
    const std::optional<std::string> previousWarning = m_documentsWarning;

    setDocumentsCopiesEnabled(documentsCopies);
    m_preferences.setDocumentsCopies(documentsCopies);
    m_preferences.setStorageSetupV2(true);
    setDocumentsWarning(std::nullopt);
    if (!saveUserPresets(SaveMode::waiting)) {
        // The answer counts only with a library written under it; until then the question stays open
        // and storageError says why.
        setDocumentsCopiesEnabled(previouslyEnabled);
        m_preferences.persist(previousCopies, OstrinPreferenceKeys::documentsCopies);
        m_preferences.persist(previousSetup, OstrinPreferenceKeys::storageSetupV2);
        setDocumentsWarning(previousWarning);
    }
}

std::filesystem::path OstrinViewModel::presetFolder() const {
    if (m_snapshotRoot) {
        return *m_snapshotRoot;
    }
    if (m_libraryStore) {
        return m_libraryStore->libraryFolder();
    }
    return OstrelLibraryStore::standardStorageRoot(m_services.folders);
}

void OstrinViewModel::setDocumentsWarning(std::optional<std::string> text) {
    publish(m_documentsWarning, std::move(text), &OstrinViewModel::documentsWarningChanged);
}

void OstrinViewModel::setDocumentsCopiesEnabled(bool enabled) {
    publish(m_documentsCopiesEnabled, enabled, &OstrinViewModel::documentsCopiesEnabledChanged);
}
