#pragma once

#include "Model/Preferences.h"
#include "Shell/Dialogs.h"
#include "Shell/OstrelContentType.h"

#ifndef Q_MOC_RUN
#include "Documents/OstrelDocument.h"
#include "Documents/OstrelFileKind.h"
#include "Text/ZI3UUID.h"
#endif

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

class OstrinViewModel;

// The application's document front end: the first-run storage question, the open, save and restore
// panels, the import question, and one error alert for every file failure. It holds no library logic:
// reading, importing, exporting and restoring are the central model's operations; the controller
// supplies the chosen files, the user's answers and the messages.
//
// Main thread only. Panels and alerts are modal and block until answered.
class OstrelFileController final : public QObject {
    Q_OBJECT

public:
    // `preferences` are the model's own, where the storage choice is recorded.
    OstrelFileController(OstrinViewModel& model, std::shared_ptr<Preferences> preferences, Dialogs& dialogs,
                         QObject* parent = nullptr);

    // The content type of a document kind.
    static OstrelContentType type(OstrelFileKind kind);

    // Shows the storage question when it is due: with an app storage, no recorded choice and the
    // library not in recovery.
    void offerStorageSetupIfNeeded();
    // Shows the storage question ("Preset Storage…"); ignored while it is already showing.
    void configureStorage();
    // The open panel for any document, then open(path).
    void open();
    // Reads a document and imports it after the import question.
    void open(const std::filesystem::path& path);
    // "Save Preset" (asNew false) and "Save Preset As…" (asNew true).
    void savePreset(bool asNew);
    // Exports a document of the kind to the given file, or to one chosen in a save panel; calls
    // `completed` with the file after a successful write.
    void save(OstrelFileKind kind, const std::optional<std::filesystem::path>& existing = std::nullopt,
              const std::function<void(const std::filesystem::path&)>& completed = {});
    // The restore panel and confirmation, then the model's restore.
    void restoreLibrary();
    // Creates the preset folder when needed and shows it in the file manager.
    void openFolder();

    bool showingStorageSetup() const noexcept { return m_showingStorageSetup; }
    // True while an operation of this controller runs (a panel or alert may be up).
    bool isBusy() const noexcept { return m_busy > 0; }

signals:
    // An operation ended and no other runs.
    void idle();

private:
    class BusyScope;

    void importEarlierLibrary();
    void showError(const QString& text);
    void showError(const std::exception& error);
    // True when the storage question may be dismissed: there is no app storage, or the choice is made.
    bool storageQuestionMayBeCancelled() const;

    QPointer<OstrinViewModel> m_model;
    std::shared_ptr<Preferences> m_preferences;
    Dialogs& m_dialogs;
    // The preset file each preset was last saved to or opened from; "Save Preset" re-exports to it.
    std::map<ZI3UUID, std::filesystem::path> m_presetURLs;
    // The document last read from or written to each file: the base of the next export to that file
    // when the file itself is gone.
    std::map<std::filesystem::path, OstrelDocument> m_documents;
    bool m_showingStorageSetup = false;
    int m_busy = 0;
};
