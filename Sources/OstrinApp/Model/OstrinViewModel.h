#pragma once

// The shared module's headers hold C++20 that the meta-object compiler cannot parse, and it needs
// none of them.
#ifndef Q_MOC_RUN
#include "Link/ZI3CalibrationSettings.h"
#include "Link/ZI3ConnectionState.h"
#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCRequest.h"
#include "Link/ZI3IPCResponse.h"
#include "Link/ZI3TelemetryEvent.h"
#include "MIDI/ZI3ResetTrigger.h"
#include "Model/LibraryWrite.h"
#include "Model/LinkInbox.h"
#include "Model/ModelPreferences.h"
#include "Model/OstrelLiveState.h"
#include "Model/OstrelSwitchStateStore.h"
#include "Model/OstrinModelServices.h"
#include "Model/ZI3PresetGroup.h"
#include "Preset/ZI3MIDIPreset.h"
#include "Storage/OstrelLibraryFiles.h"
#include "Storage/OstrelLibraryStore.h"
#include "Storage/OstrelPersistenceQueue.h"

#include <nlohmann/json.hpp>
#endif

#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

// How the central model starts: whether it connects to the MIDI service and keeps its library under
// the standard storage root, and where its library, socket and Documents copies are.
struct OstrinModelOptions {
    // Derive the standard storage root and connect to the service; false leaves both out.
    bool connectOnInit = true;
    // The library file to use instead of the one under the storage root.
    std::optional<std::filesystem::path> libraryURL;
    std::string socketPath = std::string(ZI3DefaultSocketPath);
    // The storage root to use instead of the standard one.
    std::optional<std::filesystem::path> storageRootURL;
    // The root of the Documents copies to use instead of Documents + "Ostrel".
    std::optional<std::filesystem::path> documentsRootURL;
    // The file operations of the library store.
    OstrelLibraryFiles libraryFiles = OstrelLibraryFiles::standard();
    // How often the service's telemetry is handed to the main thread while it streams: a frame of the
    // display. Zero hands each event over as soon as the ones before it are taken.
    std::chrono::milliseconds telemetryInterval = LinkInbox::defaultInterval;
};

// Whether a save waits for its write.
enum class SaveMode { background, waiting };

// The application's one central model: the presets as the user sees them, the link to the MIDI
// service with what it pushes, the live switch and pedal state, the calibration wizard and every
// user-facing error text. Every window binds to it: views read its state on its change signals and
// call its operations; nothing here waits for a view. Each change signal follows a change of its
// value; storing an equal value signals nothing.
//
// Threads: the model, its live state and its switch states live on the main thread, where every
// operation runs. Blocking socket calls run as jobs on the request queue; the jobs hold the client and
// the queue by shared_ptr and never the model, and hand their results to the main-thread executor with
// the model's lifetime token, which is checked on the main thread before a result is applied. So
// releasing the model never waits for a request, and a result that comes after it is dropped.
// Callbacks of the socket client reach the model the same way. Timers are owned by the model and end
// with it.
class OstrinViewModel final : public QObject {
    Q_OBJECT

public:
    using SwitchStates = OstrelSwitchStateStore::States;
    using ResponseHandler = std::function<void(const std::optional<ZI3IPCResponse>&)>;

    static constexpr std::chrono::milliseconds reconnectInterval{2000};
    static constexpr double requestTimeoutSeconds = 2.0;
    static constexpr std::int64_t connectAttempts = 2;
    static constexpr double connectPauseSeconds = 0.05;
    static constexpr std::chrono::milliseconds restartWatchdogDelay{8000};
    static constexpr std::chrono::milliseconds displayOverrideDuration{1200};
    static constexpr std::chrono::milliseconds virtualPedalWindow{200};
    static constexpr std::size_t monitorLineLimit = 25;

    // Makes the model and runs its start-up: preferences, library, active preset, calibration, switch
    // states and, when the options say so, the link to the service. Never fails; problems show in
    // storageLocked, storageError and appError.
    OstrinViewModel(OstrinModelServices services, OstrinModelOptions options, QObject* parent = nullptr);
    // Stops the timers and disconnects the client; requests still waiting finish on their own and
    // their results are dropped.
    ~OstrinViewModel() override;

    OstrinViewModel(const OstrinViewModel&) = delete;
    OstrinViewModel& operator=(const OstrinViewModel&) = delete;

    // The four built-in presets: Default Dynamic, Default Dynamic 2, Default Static, Default Static 2.
    static const std::vector<ZI3MIDIPreset>& factoryPresets();

    // State.
    bool isEditing() const noexcept { return m_isEditing; }
    void setEditing(bool editing);
    const std::optional<std::string>& appError() const noexcept { return m_appError; }
    const std::optional<std::string>& serviceError() const noexcept { return m_serviceError; }
    const std::optional<std::string>& midiOutputError() const noexcept { return m_midiOutputError; }
    const std::optional<std::string>& navigationWarning() const noexcept { return m_navigationWarning; }
    const std::optional<std::string>& storageError() const noexcept { return m_storageError; }
    const std::optional<std::string>& documentsWarning() const noexcept { return m_documentsWarning; }
    bool documentsCopiesEnabled() const noexcept { return m_documentsCopiesEnabled; }
    const std::optional<std::filesystem::path>& snapshotRoot() const noexcept { return m_snapshotRoot; }
    const std::filesystem::path& documentsRoot() const noexcept { return m_documentsRoot; }
    const std::optional<ZI3SwitchMapping>& copiedSwitch() const noexcept { return m_copiedSwitch; }
    bool storageLocked() const noexcept { return m_storageLocked; }
    bool sessionSuspended() const noexcept { return m_sessionSuspended; }
    bool connecting() const noexcept { return m_connecting; }
    bool restartingMIDI() const noexcept { return m_restartingMIDI; }
    bool midiServiceNeedsUpdate() const noexcept { return m_midiServiceNeedsUpdate; }
    bool resettingToggles() const noexcept { return m_resettingToggles; }
    bool recallingSaved() const noexcept { return m_recallingSaved; }
    std::int64_t switchInteractionRevision() const noexcept { return m_switchInteractionRevision; }
    const ZI3ResetTrigger& resetTrigger() const noexcept { return m_resetTrigger; }
    bool serviceConnected() const noexcept { return m_serviceConnected; }
    const ZI3ConnectionState& connectionState() const noexcept { return m_connectionState; }
    const ZI3MIDIPreset& currentPreset() const noexcept { return m_currentPreset; }
    const std::vector<ZI3MIDIPreset>& userPresets() const noexcept { return m_userPresets; }
    const std::vector<ZI3MIDIPreset>& availablePresets() const noexcept { return m_availablePresets; }
    std::int64_t selectedSwitchIndex() const noexcept { return m_selectedSwitchIndex; }
    void setSelectedSwitchIndex(std::int64_t index) { m_selectedSwitchIndex = index; }
    const ZI3CalibrationSettings& calibration() const noexcept { return m_calibration; }
    const std::map<std::int64_t, bool>& savableToggleStates() const noexcept { return m_savableToggleStates; }
    bool isCalibrating() const noexcept { return m_isCalibrating; }
    std::int64_t calibrationStep() const noexcept { return m_calibrationStep; }
    const std::optional<std::int64_t>& wizardMeasuredMin() const noexcept { return m_wizardMeasuredMin; }
    const std::optional<std::int64_t>& wizardMeasuredMax() const noexcept { return m_wizardMeasuredMax; }
    bool wizardInverted() const noexcept { return m_wizardInverted; }
    void setWizardInverted(bool inverted);
    const std::string& ipcSocketPath() const noexcept { return m_ipcSocketPath; }

    OstrelLiveState& liveState() noexcept { return *m_liveState; }
    OstrelSwitchStateStore& switchStateStore() noexcept { return *m_switchStateStore; }
    // The library writer; quitting waits for it.
    OstrelPersistenceQueue& persistence() noexcept { return *m_persistence; }

    // Error texts. The operation error joins the service, MIDI output and application texts that are
    // present, in that order, one per line. The last error reads the operation error, else the storage
    // error; writing it sets the application text.
    std::optional<std::string> operationError() const;
    std::optional<std::string> lastError() const;
    void setLastError(std::optional<std::string> text);
    // Clears the service, MIDI output and application texts; the others stay.
    void dismissOperationErrors();
    // The navigation warning is shown once: closing its alert in any way clears it.
    void dismissNavigationWarning();

    // The live state through the model. The pedal values and the display override are stored only
    // when they differ; the switch states always.
    const SwitchStates& switchStates() const noexcept { return m_switchStateStore->states(); }
    void setSwitchStates(SwitchStates states);
    std::int64_t pedalRaw() const noexcept { return m_liveState->raw(); }
    void setPedalRaw(std::int64_t raw);
    double pedalPosition() const noexcept { return m_liveState->position(); }
    void setPedalPosition(double position);
    std::uint8_t pedalMidiValue() const noexcept { return m_liveState->midiValue(); }
    void setPedalMidiValue(std::uint8_t value);
    // The monitor lines' texts; writing replaces the lines with new ones without colour, the first 25.
    std::vector<std::string> recentMidiEvents() const;
    void setRecentMidiEvents(const std::vector<std::string>& texts);
    const std::optional<std::string>& temporaryDisplayOverride() const noexcept {
        return m_liveState->displayOverride();
    }
    void setTemporaryDisplayOverride(std::optional<std::string> text);

    // Stores a preference, or removes it when there is no value.
    void persistPreference(const std::optional<QVariant>& value, std::string_view key);

    // Presets, groups and the display.
    // The preset with the global calibration in its expression mapping.
    ZI3MIDIPreset calibrated(const ZI3MIDIPreset& preset) const;
    bool isCustomPreset() const;
    bool canDeleteCurrentPreset() const;
    std::vector<ZI3MIDIPreset> navigationPresets() const;
    std::vector<ZI3MIDIPreset> fullPresets() const;
    ZI3PresetGroup currentPresetGroup() const;
    std::vector<ZI3MIDIPreset> presetsInCurrentGroup() const;
    bool canNavigatePresets() const;
    // Selects the first preset of the other group, when it has one.
    void selectPresetGroup(ZI3PresetGroup group);
    // The 1-based place of the preset in its group's list; 1 when it is not listed.
    std::int64_t presetNumber(const ZI3MIDIPreset& preset) const;
    std::int64_t currentPresetNumber() const;
    // "S" or "D" and the place, at least two digits: D01, S12, D103.
    std::string displayCode(const ZI3MIDIPreset& preset) const;
    std::string presetDisplayString() const;
    // What the device display shows: "----" unless the controller is connected, else the display
    // override, else the current preset's code.
    std::string displayString() const;

    // The service link.
    void setupIPC();
    void tryConnect();
    void reconnect();
    std::string midiConnectionMenuTitle() const;
    void updateHardwareDisplay();
    void restartMIDIService();

    // Telemetry and the on-screen controls.
    void handleTelemetry(const ZI3TelemetryEvent& event);
    std::optional<ZI3SwitchColor> monitorColor(std::span<const std::uint8_t> bytes,
                                               std::optional<std::int64_t> sourceIndex) const;
    // The lamp colour of a switch of the current preset: PREV and NEXT yellow; yellow on another
    // switch of a dynamic preset shows as no colour.
    std::optional<ZI3SwitchColor> resolvedSwitchColor(std::int64_t index) const;
    void setVirtualSwitch(std::int64_t index, bool pressed);
    void setVirtualExpression(double value);
    void previousPreset();
    void nextPreset();

    // Selection and navigation.
    // Makes the preset current: the live switch state starts afresh, the selection is stored, and the
    // service gets the preset and the display.
    void selectPreset(const ZI3MIDIPreset& preset);
    bool canNavigateManually() const;
    // The preset `offset` places away from the current one in its group's list, wrapping around; none
    // when the list has fewer than two presets or lacks the current one.
    std::optional<ZI3MIDIPreset> manualNavigationTarget(std::int64_t offset) const;
    void navigateManually(std::int64_t offset);
    std::optional<ZI3MIDIPreset> previousPresetPreview() const;
    std::optional<ZI3MIDIPreset> nextPresetPreview() const;
    void resetToggles();
    void recallSaved();

    // The library.
    // Factory and user presets in the user's order; a user preset with a factory id replaces it.
    std::vector<ZI3MIDIPreset> orderedPresets() const;
    // Calls the completion on the main thread with the last write's result once the pending writes
    // are done.
    void finishPendingSaves(std::function<void(bool)> completion);

    // ---- Library persistence: the library file and its companions, recovery, restore, import, export.
    // Writes the user presets: with a library store, the library document (waiting for the write, or
    // handing it to the library writer) and its preset files and backups; without one, the
    // preferences. False in recovery mode (silently), or when the document cannot be made or a waiting
    // write fails (storageError says why); the presets in memory stay as they are either way.
    bool saveUserPresets(SaveMode mode);
    // The answer to the question whether copies are kept under the Documents folder: stored, then the
    // library saved with or without them.
    void configurePresetStorage(bool documentsCopies);
    // Where the save panels start: the storage root, else the library file's folder, else the standard
    // storage root.
    std::filesystem::path presetFolder() const;
    // The library file's bytes now, after the pending writes; nothing when there is no file. Throws
    // without a library store and when the file cannot be read.
    std::optional<std::string> recoveryOriginal();
    // Reads the library file again and adopts it, leaving recovery mode; a failure shows in
    // storageError and changes nothing else.
    void retryLibraryAccess();
    // Puts the backup in the library's place, provided the library file still holds `expected` (the
    // bytes the user reviewed; nothing when there was no file), and adopts it, leaving recovery mode.
    // Throws, changing nothing in the model, when the library cannot be replaced.
    void restoreLibrary(const OstrelDocument& backup, const std::optional<std::string>& expected);
    // On first run only: adopts the library file of an earlier installation as the library. Throws,
    // changing nothing, when refused or when the file cannot be read or written.
    void importEarlierLibrary(const std::filesystem::path& url);
    // The current preset, the Dynamic presets or all presets as a document, keeping the keys of `base`
    // (the file it will replace), else of the imported document they came from.
    OstrelDocument exportDocument(OstrelFileKind kind, const std::optional<nlohmann::json>& base) const;
    // Merges the document's presets into the user presets and writes the library; gives the library ids
    // of the document's presets in the document's order. Throws, changing nothing, in recovery mode and
    // when the merged library cannot be made or written.
    std::vector<ZI3UUID> importDocument(const OstrelDocument& document, bool replaceExisting);
    const std::optional<OstrelLibraryStore>& libraryStore() const noexcept { return m_libraryStore; }
    // ---- End of library persistence.

    // The calibration wizard.
    void startCalibration();
    void captureHeel();
    void captureToe();
    // The calibration that the two readings describe, when they are two different readings in range.
    std::optional<ZI3CalibrationSettings> wizardCalibration() const;
    void cancelCalibration();

    // ---- Editing: switches, channels, the pedal, preset management, order and calibration ----
    //
    // Every change to a stored preset's content goes through editPreset(), which refuses it in
    // recovery mode, by the PREV/NEXT group rules or by the preset's validation, each with its text,
    // and sends nothing then; otherwise it turns a built-in preset into a user copy, saves and makes
    // the service follow. The operations answer nothing: their outcome shows in the published state.

    // The fields of updateExpression(); an absent field is left as it is.
    struct ExpressionUpdate {
        std::optional<std::int64_t> channel = std::nullopt;
        std::optional<std::int64_t> controller = std::nullopt;
        // The global calibration's inversion, not the preset's.
        std::optional<bool> inverted = std::nullopt;
        // mac is stored as absent.
        std::optional<ZI3MIDIOutput> output = std::nullopt;
    };

    // Labels of a switch of the current preset: its name, else its role, else "Button <n>".
    std::string switchName(std::int64_t index) const;
    // "<n> · <label>" ("9 / TOE" for the toe switch); the role comes before the name here.
    std::string copyDestinationLabel(const ZI3MIDIPreset& preset, std::int64_t index) const;

    // The switch clipboard.
    void copySwitch(std::int64_t index);
    void pasteSwitch(std::int64_t index, bool includeName);
    void copySwitchTo(std::int64_t sourceIndex, const ZI3UUID& presetID, std::int64_t targetIndex);

    // One switch of the current preset.
    void resetSwitch(std::int64_t index);
    void renameSwitch(std::int64_t index, const std::string& name);
    void updateSwitchColor(std::int64_t index, std::optional<ZI3SwitchColor> color);
    void updateSwitch(std::int64_t index, const ZI3SwitchUpdate& update,
                      std::optional<ZI3MIDIOutput> output = std::nullopt);
    // The switch selected in the editor; on and off values included, output left alone.
    void updateCurrentSwitch(const ZI3SwitchUpdate& update);
    void updateCustomSwitch(std::int64_t index, std::optional<ZI3MIDIAction> type,
                            std::optional<ZI3SwitchBehavior> behavior, std::optional<std::int64_t> channel,
                            std::optional<std::int64_t> number);

    // Channels, roles and the pedal of the current preset.
    void setDefaultChannel(std::int64_t channel);
    void applyChannelToAllSwitches(std::int64_t channel);
    void setResetOnToeSwitch(bool enabled);
    void setNavigationSwitches(std::optional<std::int64_t> prevIndex, std::optional<std::int64_t> nextIndex);
    void updateExpression(const ExpressionUpdate& update);

    // Preset management.
    // Without a name: "Dynamic Preset <n>" or "Static Preset <n>", n the number of user presets + 1.
    void createNewPreset(std::optional<std::string> name, ZI3PresetGroup group);
    void duplicateCurrentPreset();
    void copyCurrentPresetToCustom();
    void renameCurrentPreset(const std::string& name);
    void deleteCurrentPreset();
    void deletePreset(const ZI3UUID& id);

    // Stores changed live toggle states as the switches' saved states, else saves the library; true
    // when saved.
    bool saveCurrentPreset();
    // Swaps the preset with its neighbour `offset` places away in the current preset's group list.
    void movePreset(const ZI3UUID& id, std::int64_t offset);

    // Makes the wizard's readings the global calibration and rewrites the user presets' pedal range.
    void applyCalibration();

private:
    // What the service hears of an edit of the current preset: the whole preset again, or only the
    // display (names and colours, which the service never receives).
    enum class EditSync { resendPreset, displayOnly };

    // Applies the change to a copy of the target (absent: the current preset) and stores it; true
    // when stored.
    bool editPreset(const std::optional<ZI3MIDIPreset>& target, EditSync sync, SaveMode saveMode,
                    const std::function<void(ZI3MIDIPreset&)>& change);
    void setCopiedSwitch(std::optional<ZI3SwitchMapping> mapping);
    void setCalibration(ZI3CalibrationSettings settings);
    // Appends the preset as a new user preset, saves and selects it; nothing remains of it when the
    // save fails.
    void addUserPreset(const ZI3MIDIPreset& preset);

public:
    // ---- End of editing ----

    // The pause around a software update.
    // Waits for the library writes and copies the library, then holds the session with the service;
    // the completion gets true when the update may go ahead.
    void pauseForUpdate(std::function<void(bool)> completed);
    void resumeMIDI();

signals:
    void isEditingChanged();
    void appErrorChanged();
    void serviceErrorChanged();
    void midiOutputErrorChanged();
    void navigationWarningChanged();
    void storageErrorChanged();
    void documentsWarningChanged();
    void documentsCopiesEnabledChanged();
    void copiedSwitchChanged();
    void storageLockedChanged();
    void sessionSuspendedChanged();
    void connectingChanged();
    void restartingMIDIChanged();
    void midiServiceNeedsUpdateChanged();
    void resettingTogglesChanged();
    void recallingSavedChanged();
    void switchInteractionRevisionChanged();
    void resetTriggerChanged();
    void serviceConnectedChanged();
    void connectionStateChanged();
    void currentPresetChanged();
    void userPresetsChanged();
    void availablePresetsChanged();
    void calibrationChanged();
    void isCalibratingChanged();
    void calibrationStepChanged();
    void wizardMeasuredMinChanged();
    void wizardMeasuredMaxChanged();
    void wizardInvertedChanged();

private:
    // Stores the value and signals when it differs from the field's.
    template <typename T>
    void publish(T& field, std::type_identity_t<T> value, void (OstrinViewModel::*changed)());

    void setAppError(std::optional<std::string> text);
    void setServiceError(std::optional<std::string> text);
    void setMidiOutputError(std::optional<std::string> text);
    void setNavigationWarning(std::optional<std::string> text);
    void setStorageError(std::optional<std::string> text);
    void setStorageLocked(bool locked);
    void setSessionSuspended(bool suspended);
    void setConnecting(bool connecting);
    void setRestartingMIDI(bool restarting);
    void setMidiServiceNeedsUpdate(bool needsUpdate);
    void setResettingToggles(bool resetting);
    void setRecallingSaved(bool recalling);
    void setServiceConnected(bool connected);
    void setConnectionState(ZI3ConnectionState state);
    void setCurrentPreset(ZI3MIDIPreset preset);
    void setUserPresets(std::vector<ZI3MIDIPreset> presets);
    void setAvailablePresets(std::vector<ZI3MIDIPreset> presets);
    void setCalibrating(bool calibrating);
    void setCalibrationStep(std::int64_t step);
    void setWizardMeasuredMin(std::optional<std::int64_t> reading);
    void setWizardMeasuredMax(std::optional<std::int64_t> reading);
    void incrementSwitchInteractionRevision();

    // Runs the task on the main thread later, while the model still exists.
    void onMainThread(std::function<void()> task);

    // Start-up.
    void readStoredResetTrigger();
    void readStoredCalibration();
    void applyStoredSelection();

    // The link.
    void applyConnectionAttempt(bool connected, const std::optional<ZI3IPCResponse>& answer);
    void linkEnded();
    // Sends without waiting; refused requests are dropped.
    void send(ZI3IPCRequest request);
    // Sends and hands the answer to the handler on the main thread; nothing when it is not sent,
    // unanswered or the link drops.
    void serviceRequest(ZI3IPCRequest request, ResponseHandler handler);
    bool acceptServiceResponse(const std::optional<ZI3IPCResponse>& response, const std::string& fallback);
    void reportServiceError(const std::string& text);
    void requestServiceSync();
    void continueServiceSync();
    void synchronizeHelperSession(std::function<void()> done);
    void finishHelperSession(const std::function<void()>& done);

    // Telemetry.
    void handleSwitchEvent(const ZI3TelemetryEvent::SwitchEvent& event);
    void handlePedalEvent(const ZI3TelemetryEvent::PedalEvent& event);
    void handleMIDIDispatched(const ZI3TelemetryEvent::MIDIDispatched& event);
    void displayOverrideEnded();
    void clearLiveHardwareState();

    // Navigation and the toggle actions.
    std::optional<ZI3MIDIPreset> navigationTarget(std::int64_t offset) const;
    void performToggleAction(bool recall);

    ZI3MIDIPreset repairLegacyNavigation(ZI3MIDIPreset preset);

    // ---- Library persistence.
    // Start-up: the library store, and the library's move from its earlier location.
    void openLibraryStore(const OstrinModelOptions& options);
    void removeStaleTemporaryFiles();
    // Reads the library file, or moves the presets of earlier versions out of the preferences.
    void loadUserPresets();
    void loadPresetsFromPreferences();
    // Takes the library document's presets, their objects, its envelope and its order.
    void adoptLibrary(const OstrelDocument& document);
    void enterRecovery(std::string text);
    // The preset files and backups that follow a write of the library; absent without a storage root.
    // Throws when the factory or backup document cannot be made.
    std::optional<LibraryCompanionFiles> companionFiles(const OstrelDocument& library) const;
    // Where the selection goes after the library was replaced, when the remembered preset is gone.
    enum class ReselectFallback { firstUserPreset, firstUserOrListedPreset };
    // After the library was replaced: the preset with the remembered id, else the fallback; with none of
    // these the selection stays.
    void reselectAfterReplacement(const std::optional<std::string>& rememberedID, ReselectFallback fallback);
    std::optional<nlohmann::json> importRecordBase(OstrelFileKind kind) const;
    void setDocumentsWarning(std::optional<std::string> text);
    void setDocumentsCopiesEnabled(bool enabled);
    // ---- End of library persistence.

    void prepareUpdateBackup();

    OstrinModelServices m_services;
    ModelPreferences m_preferences;
    // The model's life, as results coming back from other threads see it: they run only while it lasts.
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);

    bool m_isEditing = true;
    std::optional<std::string> m_appError;
    std::optional<std::string> m_serviceError;
    std::optional<std::string> m_midiOutputError;
    std::optional<std::string> m_navigationWarning;
    std::optional<std::string> m_storageError;
    std::optional<std::string> m_documentsWarning;
    bool m_documentsCopiesEnabled = false;
    std::optional<std::filesystem::path> m_snapshotRoot;
    std::filesystem::path m_documentsRoot;
    std::optional<ZI3SwitchMapping> m_copiedSwitch;
    std::optional<OstrelLibraryStore> m_libraryStore;
    std::unique_ptr<OstrelPersistenceQueue> m_persistence = std::make_unique<OstrelPersistenceQueue>();
    std::int64_t m_persistenceRevision = 0;
    std::optional<nlohmann::json> m_libraryBase;
    std::map<ZI3UUID, nlohmann::json> m_portablePresets;
    bool m_storageLocked = false;
    bool m_sessionSuspended = false;
    bool m_connecting = false;
    bool m_restartingMIDI = false;
    bool m_midiServiceNeedsUpdate = false;
    bool m_resettingToggles = false;
    bool m_recallingSaved = false;
    std::int64_t m_switchInteractionRevision = 0;
    ZI3ResetTrigger m_resetTrigger{false, ZI3MIDIAction::cc, 16, 111};
    bool m_needsStartupReset = true;
    bool m_serviceConnected = false;
    std::int64_t m_restartGeneration = 0;
    bool m_serviceSyncRunning = false;
    bool m_serviceSyncPending = false;
    ZI3ConnectionState m_connectionState = ZI3ConnectionState::disconnected();
    ZI3MIDIPreset m_currentPreset;
    std::vector<ZI3MIDIPreset> m_userPresets;
    std::vector<ZI3MIDIPreset> m_availablePresets;
    std::int64_t m_selectedSwitchIndex = 1;
    ZI3CalibrationSettings m_calibration = ZI3CalibrationSettings::standard();
    std::map<std::int64_t, bool> m_savableToggleStates;
    OstrelSwitchStateStore* m_switchStateStore; // child of this object
    OstrelLiveState* m_liveState;               // child of this object
    std::unique_ptr<ModelTimer> m_displayResetTimer;
    bool m_isCalibrating = false;
    std::int64_t m_calibrationStep = 1;
    std::optional<std::int64_t> m_wizardMeasuredMin;
    std::optional<std::int64_t> m_wizardMeasuredMax;
    bool m_wizardInverted = false;
    std::string m_ipcSocketPath;
    std::chrono::milliseconds m_telemetryInterval;
    std::shared_ptr<ServiceLinkClient> m_ipcClient;
    std::shared_ptr<LinkInbox> m_linkInbox; // telemetry and the link's end, in batches
    std::unique_ptr<ModelTimer> m_reconnectTimer;
    std::unique_ptr<ModelTimer> m_restartWatchdog;
    std::optional<std::chrono::steady_clock::time_point> m_lastVirtualExpressionTime;
    std::optional<std::uint8_t> m_lastVirtualExpressionValue;
};

namespace ostrin_detail {

// Equal for the model's change signals: presets also by identity, which their own equality leaves out.
template <typename T>
bool identical(const T& left, const T& right) {
    return left == right;
}
inline bool identical(const ZI3MIDIPreset& left, const ZI3MIDIPreset& right) {
    return left.id == right.id && left == right;
}
inline bool identical(const std::vector<ZI3MIDIPreset>& left, const std::vector<ZI3MIDIPreset>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const ZI3MIDIPreset& a, const ZI3MIDIPreset& b) { return identical(a, b); });
}

} // namespace ostrin_detail

template <typename T>
void OstrinViewModel::publish(T& field, std::type_identity_t<T> value, void (OstrinViewModel::*changed)()) {
    if (ostrin_detail::identical(field, value)) {
        return;
    }
    field = std::move(value);
    emit(this->*changed)();
}
