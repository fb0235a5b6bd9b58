/*
 * Drives every file command through modal dialogs and hands the actual library work to the model.
 * Each public operation opens a BusyScope, runs its panels and alerts through the Dialogs object,
 * checks the weakly held model again after every modal step, and turns any std::exception from
 * reading, importing, exporting or restoring into the one error alert. Two maps carry state
 * between commands: m_documents keeps the last document seen for each file as the base of later
 * exports, and m_presetURLs ties a preset id to its file so that Save Preset can write back
 * without a panel.
 */
#include "Shell/OstrelFileController.h"

#include "Files/RegularFile.h"
#include "Model/ModelPreferences.h"
#include "Model/OstrinViewModel.h"
#include "Storage/OstrelLibraryFiles.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <utility>

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QStringList presetNames(const OstrelDocument& document) {
    QStringList names;
    for (const ZI3MIDIPreset& preset : document.presets()) {
        names.append(text(preset.name));
    }
    return names;
}

// Linear search by id; the result points into the given vector and is valid only until that vector
// changes.
const ZI3MIDIPreset* findPreset(const std::vector<ZI3MIDIPreset>& presets, const ZI3UUID& id) {
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&id](const ZI3MIDIPreset& preset) { return preset.id == id; });
    return found == presets.end() ? nullptr : &*found;
}

// A document file, read through the bounded read: a FIFO, a device or a folder is refused before it is
// opened, and a file past the size limit before it is read, so no choice in a panel can hang the
// application.
OstrelDocument readDocument(const std::filesystem::path& path) {
    return OstrelDocument(zi3::readRegularFile(path));
}

// Converts the last path component with QFile::decodeName, the local file-name encoding, for
// display in the restore text.
QString fileName(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
}

} // namespace

// Counts the operations that run, so that files handed to the application wait until no panel or alert
// of this controller is up; the last one to end says so.
class OstrelFileController::BusyScope {
public:
    // Every public operation makes one; nested ones, as when savePreset calls save, raise the
    // count further.
    explicit BusyScope(OstrelFileController& controller) : m_controller(controller) { ++m_controller.m_busy; }
    ~BusyScope() {
        // Example: savePreset raises m_busy to 1 and save raises it to 2; when save ends it drops
        // to 1 with no signal, and idle fires once, when savePreset's scope drops it to 0.
        if (--m_controller.m_busy == 0) {
            emit m_controller.idle();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    OstrelFileController& m_controller;
};

// The model is held by QPointer, so every method can test whether it was destroyed; the Dialogs
// object is only referenced and must outlive the controller.
OstrelFileController::OstrelFileController(OstrinViewModel& model, std::shared_ptr<Preferences> preferences,
                                           Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_model(&model), m_preferences(std::move(preferences)), m_dialogs(dialogs) {}

OstrelContentType OstrelFileController::type(OstrelFileKind kind) {
    return OstrelContentType::forKind(kind);
}

bool OstrelFileController::storageQuestionMayBeCancelled() const {
    return !m_model || !m_model->snapshotRoot() || ModelPreferences(m_preferences).storageSetupV2();
}

void OstrelFileController::offerStorageSetupIfNeeded() {
    if (!m_model || !m_model->snapshotRoot() || ModelPreferences(m_preferences).storageSetupV2() ||
        m_model->storageLocked()) {
        return;
    }
    configureStorage();
}

void OstrelFileController::configureStorage() {
    // Re-entry while the question is already up returns at once, as does a missing model.
    if (m_showingStorageSetup || !m_model) {
        return;
    }
    const BusyScope busy(*this);
    m_showingStorageSetup = true;
    // One checkbox for every showing of this question: an answer that shows it again keeps its state.
    bool documentsCopies = m_model->documentsCopiesEnabled();
    // Only the import button repeats the question; Continue, Cancel or any other answer ends the
    // loop, as does losing the model.
    while (m_model) {
        AlertRequest question{
            .style = AlertStyle::informational,
            .message = OstrelFileText::storageQuestion,
            .informativeText = OstrelFileText::storageDetails(),
            .buttons = {OstrelFileText::storageContinue, OstrelFileText::storageImportExisting},
            .checkbox = AlertCheckbox{OstrelFileText::storageCheckbox, documentsCopies}};
        // Cancel is appended last, so Continue stays at firstAlertButton and the import at
        // firstAlertButton + 1 whether or not Cancel is present.
        if (storageQuestionMayBeCancelled()) {
            question.buttons.append(OstrelFileText::cancel);
        }
        const AlertAnswer answer = m_dialogs.runAlert(question);
        documentsCopies = answer.checkboxChecked;
        if (answer.button == firstAlertButton + 1) {
            // After a recorded choice the earlier library is no longer adopted; it can be imported as a
            // document like any other.
            if (storageQuestionMayBeCancelled()) {
                open();
            } else {
                importEarlierLibrary();
            }
            // Whatever the import did, the question comes back, so the storage choice is still
            // asked for.
            continue;
        }
        // Only Continue records a choice; the model is checked again because it may have been
        // destroyed while the alert was up.
        if (answer.button == firstAlertButton && m_model) {
            m_model->configurePresetStorage(documentsCopies);
        }
        break;
    }
    // Cleared before busy is destroyed, so anything reacting to idle already sees
    // showingStorageSetup as false.
    m_showingStorageSetup = false;
}

void OstrelFileController::importEarlierLibrary() {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    // The panel starts in the Library folder under the model's documents root and accepts library
    // files only.
    const std::optional<std::filesystem::path> chosen =
        m_dialogs.runOpenPanel({.title = OstrelFileText::earlierLibraryPanelTitle,
                                .message = OstrelFileText::earlierLibraryPanelMessage,
                                .allowedTypes = {type(OstrelFileKind::library)},
                                .startFolder = m_model->documentsRoot() / "Library",
                                .proposedName = {}});
    // A cancelled panel or a model destroyed meanwhile ends here; an import failure is reported
    // through the error alert.
    if (!chosen || !m_model) {
        return;
    }
    try {
        m_model->importEarlierLibrary(*chosen);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void OstrelFileController::open() {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    std::vector<OstrelContentType> types;
    types.reserve(zi3::allFileKinds.size());
    for (const OstrelFileKind kind : zi3::allFileKinds) {
        types.push_back(type(kind));
    }
    const std::optional<std::filesystem::path> chosen =
        m_dialogs.runOpenPanel({.title = OstrelFileText::openPanelTitle,
                                .message = {},
                                .allowedTypes = types,
                                .startFolder = {},
                                .proposedName = {}});
    if (chosen) {
        open(*chosen);
    }
}

void OstrelFileController::open(const std::filesystem::path& path) {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    // The optional lets the read happen inside the try while the document is used after it; a read
    // failure is reported and nothing is asked.
    std::optional<OstrelDocument> read;
    try {
        read.emplace(readDocument(path));
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const OstrelDocument& document = *read;

    // A conflict is a file preset whose id is already in the library with different settings.
    // Example: presets A (new id), B (same id, same settings) and C (same id, changed settings)
    // give one conflict.
    std::size_t conflicts = 0;
    for (const ZI3MIDIPreset& preset : document.presets()) {
        const ZI3MIDIPreset* existing = findPreset(m_model->availablePresets(), preset.id);
        if (existing && !OstrelDocument::sameSettings(preset, *existing)) {
            ++conflicts;
        }
    }
    AlertRequest question{.style = AlertStyle::informational,
                          .message = OstrelFileText::importQuestion(document.presets().size()),
                          .informativeText = OstrelFileText::importDetails(presetNames(document), conflicts),
                          .buttons = {OstrelFileText::importAsCopies},
                          .checkbox = std::nullopt};
    // Replace Matching is offered only when there is something to replace.
    if (conflicts > 0) {
        question.buttons.append(OstrelFileText::replaceMatching);
    }
    question.buttons.append(OstrelFileText::cancel);
    const int answer = m_dialogs.runAlert(question).button;
    // The answer is mapped back to its button's text because the index depends on which buttons
    // were added: with no conflicts firstAlertButton + 1 is Cancel, with conflicts it is Replace
    // Matching. An index outside the list gives an empty text and ends the import.
    const QString chosen = answer >= firstAlertButton && answer - firstAlertButton < question.buttons.size()
                               ? question.buttons[answer - firstAlertButton]
                               : QString();
    if ((chosen != OstrelFileText::importAsCopies && chosen != OstrelFileText::replaceMatching) || !m_model) {
        return;
    }

    std::vector<ZI3UUID> imported;
    try {
        // The second argument is true only for Replace Matching; the returned ids are the ones the
        // model reports as imported.
        imported = m_model->importDocument(document, chosen == OstrelFileText::replaceMatching);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // For a preset document the first imported id is selected, looked up again after the import so
    // that it reflects the library as it now is.
    if (document.kind() == OstrelFileKind::preset && !imported.empty()) {
        if (const ZI3MIDIPreset* selected = findPreset(m_model->availablePresets(), imported.front())) {
            // A copy, since selecting replaces the list that the pointer points into.
            m_model->selectPreset(ZI3MIDIPreset(*selected));
        }
    }
    // Stored whichever import button was chosen, as the base for a later export to this path.
    m_documents.insert_or_assign(path, document);
    // Only a preset that now is exactly the file's is saved back to it; a copy has an id of its own.
    if (document.kind() == OstrelFileKind::preset && !document.presets().empty()) {
        const ZI3MIDIPreset& first = document.presets().front();
        const ZI3MIDIPreset* inLibrary = findPreset(m_model->availablePresets(), first.id);
        if (inLibrary && OstrelDocument::sameSettings(first, *inLibrary)) {
            m_presetURLs.insert_or_assign(first.id, path);
        }
    }
}

void OstrelFileController::save(OstrelFileKind kind, const std::optional<std::filesystem::path>& existing,
                                const std::function<void(const std::filesystem::path&)>& completed) {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    std::optional<std::filesystem::path> target = existing;
    if (!target) {
        // The panel starts in the model's preset folder and proposes a name from the current
        // preset, with only this kind's type allowed.
        target = m_dialogs.runSavePanel(
            {.title = OstrelFileText::savePanelTitle(kind),
             .message = {},
             .allowedTypes = {type(kind)},
             .startFolder = m_model->presetFolder(),
             .proposedName = OstrelFileText::proposedFileName(kind, text(m_model->currentPreset().name))});
        if (!target || !m_model) {
            return;
        }
    }
    // For a preset the library copy is saved first; if that fails, no file is read or written.
    if (kind == OstrelFileKind::preset && !m_model->saveCurrentPreset()) {
        return;
    }

    std::optional<nlohmann::json> base;
    try {
        // Only a missing file means there is nothing to keep; any other failure is reported, so that a
        // file that cannot be read is never replaced without its keys.
        if (const std::optional<std::string> bytes = OstrelLibraryFiles::readFile(*target)) {
            const OstrelDocument onDisk(*bytes);
            // A file of another kind is refused rather than overwritten.
            if (onDisk.kind() != kind) {
                showError(OstrelFileText::differentDocumentType);
                return;
            }
            // The file's raw JSON becomes the export's base; when the file is missing, the
            // document last read from or written to that path is used instead, and with neither
            // the export has no base.
            base = onDisk.raw;
        } else if (const auto remembered = m_documents.find(*target); remembered != m_documents.end()) {
            base = remembered->second.raw;
        }
    } catch (const std::exception& error) {
        showError(error);
        return;
    }

    std::optional<OstrelDocument> exported;
    try {
        // Export and write share one try, so a failure in either is reported, leaves m_documents
        // as it was and skips completed.
        exported.emplace(m_model->exportDocument(kind, base));
        OstrelLibraryFiles::writeAtomically(exported->encoded(), *target);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // The written document becomes the new base for this path; completed runs only after it is
    // recorded.
    m_documents.insert_or_assign(*target, std::move(*exported));
    if (completed) {
        completed(*target);
    }
}

void OstrelFileController::savePreset(bool asNew) {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    if (asNew) {
        // The callback ties the current preset's id to the chosen file, so a later Save Preset
        // writes there without a panel; save itself saves the preset into the library first.
        save(OstrelFileKind::preset, std::nullopt, [this](const std::filesystem::path& chosen) {
            if (m_model) {
                m_presetURLs.insert_or_assign(m_model->currentPreset().id, chosen);
            }
        });
        return;
    }
    // Without a remembered file, Save Preset only stores the preset in the library; no panel is
    // shown.
    if (!m_model->saveCurrentPreset()) {
        return;
    }
    if (const auto file = m_presetURLs.find(m_model->currentPreset().id); file != m_presetURLs.end()) {
        // Given the path, save saves the current preset into the library again before exporting.
        save(OstrelFileKind::preset, file->second);
    }
}

void OstrelFileController::restoreLibrary() {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    const std::optional<std::filesystem::path> chosen =
        m_dialogs.runOpenPanel({.title = OstrelFileText::restorePanelTitle,
                                .message = {},
                                .allowedTypes = {type(OstrelFileKind::library)},
                                .startFolder = {},
                                .proposedName = {}});
    if (!chosen || !m_model) {
        return;
    }
    std::optional<OstrelDocument> backup;
    std::optional<std::string> expected;
    try {
        backup.emplace(readDocument(*chosen));
        // A file of any other kind is refused before the confirmation.
        if (backup->kind() != OstrelFileKind::library) {
            showError(OstrelFileText::chooseLibraryBackup);
            return;
        }
        // The model's recovery original is read before the alert and passed unchanged with the
        // backup to the restore; a throw here ends the command before the user is asked.
        expected = m_model->recoveryOriginal();
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    const AlertAnswer answer = m_dialogs.runAlert(
        {.style = AlertStyle::informational,
         .message = OstrelFileText::restoreQuestion,
         .informativeText = OstrelFileText::restoreDetails(fileName(*chosen), presetNames(*backup)),
         .buttons = {OstrelFileText::cancel, OstrelFileText::restoreButton},
         .checkbox = std::nullopt});
    // Cancel is the first button here, so only the second, Restore Library, goes on; the model is
    // checked again after the alert.
    if (answer.button != firstAlertButton + 1 || !m_model) {
        return;
    }
    try {
        m_model->restoreLibrary(*backup, expected);
    } catch (const std::exception& error) {
        showError(error);
    }
}

void OstrelFileController::openFolder() {
    if (!m_model) {
        return;
    }
    const BusyScope busy(*this);
    const std::filesystem::path folder = m_model->presetFolder();
    try {
        // The folder is created first so that it exists when it is shown; a creation failure is
        // reported and nothing is shown.
        OstrelLibraryFiles::makeDirectories(folder);
    } catch (const std::exception& error) {
        showError(error);
        return;
    }
    // A false result from showFolder is reported with the folder's path in the local file-name
    // encoding.
    if (!m_dialogs.showFolder(folder)) {
        showError(
            OstrelFileText::folderNotShown(QFile::decodeName(QByteArray::fromStdString(folder.string()))));
    }
}

// Every file failure goes through one alert built by fileErrorAlert; its answer is ignored.
void OstrelFileController::showError(const QString& message) {
    m_dialogs.runAlert(fileErrorAlert(message));
}

void OstrelFileController::showError(const std::exception& error) {
    showError(QString::fromStdString(error.what()));
}
