/*
 * Builds the central model from its platform services and options and keeps its published state,
 * each setter handing its field, new value and change signal to publish. The constructor restores
 * the reset trigger, library, preset lists, selection and calibration in that order, and only then
 * may connect. Live switch and pedal values go to the owned switch store and live state. Error
 * texts are joined for display, and the storage error shows only when no other is set.
 */
#include "Model/OstrinViewModel.h"

#include "Model/ModelText.h"

#include <utility>

// The switch store and live state are Qt children of the model, deleted with it; m_documentsRoot
// starts at the standard root and may be overridden below.
OstrinViewModel::OstrinViewModel(OstrinModelServices services, OstrinModelOptions options, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_preferences(m_services.preferences),
      m_documentsRoot(OstrelLibraryStore::standardDocumentsRoot(m_services.folders)),
      m_currentPreset(factoryPresets().front()), m_switchStateStore(new OstrelSwitchStateStore(this)),
      m_liveState(new OstrelLiveState(this)), m_ipcSocketPath(std::move(options.socketPath)),
      m_telemetryInterval(options.telemetryInterval) {
    // A stored trigger that fails validation is dropped silently, leaving the default.
    readStoredResetTrigger();

    // An explicit storage root wins; otherwise the standard one is used only when connecting on
    // start without a given library file, and in every other case m_snapshotRoot keeps its initial
    // value.
    if (options.storageRootURL) {
        m_snapshotRoot = *options.storageRootURL;
    } else if (options.connectOnInit && !options.libraryURL) {
        m_snapshotRoot = OstrelLibraryStore::standardStorageRoot(m_services.folders);
    }
    if (options.documentsRootURL) {
        m_documentsRoot = *options.documentsRootURL;
    }
    // Copies stay off unless both the newer storage setup and the user's copies setting are true.
    m_documentsCopiesEnabled = m_preferences.storageSetupV2() && m_preferences.documentsCopies();
    openLibraryStore(options);
    removeStaleTemporaryFiles();

    // With storage locked, user presets are not read, and the lists below are built from whatever
    // m_userPresets already holds.
    if (!m_storageLocked) {
        loadUserPresets();
    }
    // Built before the selection, since applyStoredSelection searches this list.
    setAvailablePresets(orderedPresets());
    // The user's own first preset, not the first of the ordered list, where a factory preset may lead.
    setCurrentPreset(m_userPresets.empty() ? factoryPresets().front() : m_userPresets.front());
    readStoredCalibration();
    applyStoredSelection();
    // Run after readStoredCalibration, so a valid stored calibration is already published when the
    // chosen preset passes through calibrated.
    setCurrentPreset(calibrated(m_currentPreset));
    // Each write signals the store's views, so nine signals go out here.
    for (std::int64_t index = 1; index <= 9; ++index) {
        m_switchStateStore->setState(index, OstrelSwitchState{});
    }

    if (options.connectOnInit) {
        setupIPC();
    }
}

OstrinViewModel::~OstrinViewModel() {
    // From here on, results that other threads hand back find the model gone and are dropped.
    m_lifetime.reset();
    // Destroying the timers stops them before the link closes, so no timer action runs against a
    // closing link.
    m_reconnectTimer.reset();
    m_displayResetTimer.reset();
    m_restartWatchdog.reset();
    if (m_linkInbox) {
        m_linkInbox->close();
    }
    if (m_ipcClient) {
        m_ipcClient->disconnect();
    }
}

// Built once on first use and kept for the program's life; its first entry is the model's fallback
// preset.
const std::vector<ZI3MIDIPreset>& OstrinViewModel::factoryPresets() {
    static const std::vector<ZI3MIDIPreset> presets{
        ZI3MIDIPreset::defaultDynamic(), ZI3MIDIPreset::defaultDynamic2(), ZI3MIDIPreset::defaultStatic(),
        ZI3MIDIPreset::defaultStatic2()};
    return presets;
}

// Any exception from validate leaves the current trigger in place and sets no error text.
void OstrinViewModel::readStoredResetTrigger() {
    const std::optional<ZI3ResetTrigger> stored = m_preferences.resetTrigger();
    if (!stored) {
        return;
    }
    try {
        stored->validate();
    } catch (const std::exception&) {
        return;
    }
    publish(m_resetTrigger, *stored, &OstrinViewModel::resetTriggerChanged);
}

// An invalid stored calibration is not applied; the current one stays and the app error asks for
// recalibration.
void OstrinViewModel::readStoredCalibration() {
    const std::optional<ZI3CalibrationSettings> stored = m_preferences.calibration();
    if (!stored) {
        return;
    }
    if (stored->isValid()) {
        publish(m_calibration, *stored, &OstrinViewModel::calibrationChanged);
    } else {
        setAppError(std::string(ModelText::invalidSavedCalibration));
    }
}

// The first available preset with an equal id text wins; no stored value or no match keeps the
// current preset.
void OstrinViewModel::applyStoredSelection() {
    const std::optional<std::string> stored = m_preferences.selectedPreset();
    if (!stored) {
        return;
    }
    for (const ZI3MIDIPreset& preset : m_availablePresets) {
        // Compared as text, exactly: a stored id in another case is another id.
        if (preset.id.string() == *stored) {
            setCurrentPreset(preset);
            return;
        }
    }
}

// The executor gets only a weak reference to m_lifetime, which the destructor resets first.
void OstrinViewModel::onMainThread(std::function<void()> task) {
    m_services.executor->post(std::weak_ptr<const void>(m_lifetime), std::move(task));
}

// Published state.

void OstrinViewModel::setEditing(bool editing) {
    // Like each setter below, hands the field, value and change signal to publish.
    publish(m_isEditing, editing, &OstrinViewModel::isEditingChanged);
}

void OstrinViewModel::setWizardInverted(bool inverted) {
    publish(m_wizardInverted, inverted, &OstrinViewModel::wizardInvertedChanged);
}

void OstrinViewModel::setAppError(std::optional<std::string> text) {
    publish(m_appError, std::move(text), &OstrinViewModel::appErrorChanged);
}

void OstrinViewModel::setServiceError(std::optional<std::string> text) {
    publish(m_serviceError, std::move(text), &OstrinViewModel::serviceErrorChanged);
}

void OstrinViewModel::setMidiOutputError(std::optional<std::string> text) {
    publish(m_midiOutputError, std::move(text), &OstrinViewModel::midiOutputErrorChanged);
}

void OstrinViewModel::setNavigationWarning(std::optional<std::string> text) {
    publish(m_navigationWarning, std::move(text), &OstrinViewModel::navigationWarningChanged);
}

void OstrinViewModel::setStorageError(std::optional<std::string> text) {
    publish(m_storageError, std::move(text), &OstrinViewModel::storageErrorChanged);
}

void OstrinViewModel::setStorageLocked(bool locked) {
    publish(m_storageLocked, locked, &OstrinViewModel::storageLockedChanged);
}

void OstrinViewModel::setSessionSuspended(bool suspended) {
    publish(m_sessionSuspended, suspended, &OstrinViewModel::sessionSuspendedChanged);
}

void OstrinViewModel::setConnecting(bool connecting) {
    publish(m_connecting, connecting, &OstrinViewModel::connectingChanged);
}

void OstrinViewModel::setRestartingMIDI(bool restarting) {
    publish(m_restartingMIDI, restarting, &OstrinViewModel::restartingMIDIChanged);
}

void OstrinViewModel::setMidiServiceNeedsUpdate(bool needsUpdate) {
    publish(m_midiServiceNeedsUpdate, needsUpdate, &OstrinViewModel::midiServiceNeedsUpdateChanged);
}

void OstrinViewModel::setResettingToggles(bool resetting) {
    publish(m_resettingToggles, resetting, &OstrinViewModel::resettingTogglesChanged);
}

void OstrinViewModel::setRecallingSaved(bool recalling) {
    publish(m_recallingSaved, recalling, &OstrinViewModel::recallingSavedChanged);
}

void OstrinViewModel::setServiceConnected(bool connected) {
    publish(m_serviceConnected, connected, &OstrinViewModel::serviceConnectedChanged);
}

void OstrinViewModel::setConnectionState(ZI3ConnectionState state) {
    publish(m_connectionState, std::move(state), &OstrinViewModel::connectionStateChanged);
}

void OstrinViewModel::setCurrentPreset(ZI3MIDIPreset preset) {
    publish(m_currentPreset, std::move(preset), &OstrinViewModel::currentPresetChanged);
}

void OstrinViewModel::setUserPresets(std::vector<ZI3MIDIPreset> presets) {
    publish(m_userPresets, std::move(presets), &OstrinViewModel::userPresetsChanged);
}

void OstrinViewModel::setAvailablePresets(std::vector<ZI3MIDIPreset> presets) {
    publish(m_availablePresets, std::move(presets), &OstrinViewModel::availablePresetsChanged);
}

void OstrinViewModel::setCalibrating(bool calibrating) {
    publish(m_isCalibrating, calibrating, &OstrinViewModel::isCalibratingChanged);
}

void OstrinViewModel::setCalibrationStep(std::int64_t step) {
    publish(m_calibrationStep, step, &OstrinViewModel::calibrationStepChanged);
}

void OstrinViewModel::setWizardMeasuredMin(std::optional<std::int64_t> reading) {
    publish(m_wizardMeasuredMin, reading, &OstrinViewModel::wizardMeasuredMinChanged);
}

void OstrinViewModel::setWizardMeasuredMax(std::optional<std::int64_t> reading) {
    publish(m_wizardMeasuredMax, reading, &OstrinViewModel::wizardMeasuredMaxChanged);
}

// There is no value to compare, so every call bumps the counter and signals.
void OstrinViewModel::incrementSwitchInteractionRevision() {
    ++m_switchInteractionRevision;
    emit switchInteractionRevisionChanged();
}

// Error texts.

std::optional<std::string> OstrinViewModel::operationError() const {
    // Joins the set texts in the order service, MIDI output, app, one per line: service "A" and
    // app "B" give "A\nB", and none set gives nullopt.
    std::optional<std::string> joined;
    for (const std::optional<std::string>* text : {&m_serviceError, &m_midiOutputError, &m_appError}) {
        if (!*text) {
            continue;
        }
        if (joined) {
            joined->append("\n");
            joined->append(**text);
        } else {
            joined = **text;
        }
    }
    return joined;
}

std::optional<std::string> OstrinViewModel::lastError() const {
    // The storage error surfaces only when no operation error is set.
    std::optional<std::string> operation = operationError();
    return operation ? operation : m_storageError;
}

// Writes only the app error; the service and MIDI output errors stay and still lead lastError.
void OstrinViewModel::setLastError(std::optional<std::string> text) {
    setAppError(std::move(text));
}

void OstrinViewModel::dismissNavigationWarning() {
    setNavigationWarning(std::nullopt);
}

// The storage error and navigation warning are left as they are.
void OstrinViewModel::dismissOperationErrors() {
    setServiceError(std::nullopt);
    setMidiOutputError(std::nullopt);
    setAppError(std::nullopt);
}

// The live state through the model.

void OstrinViewModel::setSwitchStates(SwitchStates states) {
    // Replaces the whole map; an index the new map lacks then reads up and unlit through a
    // feedback publisher.
    m_switchStateStore->setStates(std::move(states));
}

void OstrinViewModel::setPedalRaw(std::int64_t raw) {
    m_liveState->setRaw(raw);
}

void OstrinViewModel::setPedalPosition(double position) {
    m_liveState->setPosition(position);
}

void OstrinViewModel::setPedalMidiValue(std::uint8_t value) {
    m_liveState->setMidiValue(value);
}

// Texts only, newest first; ids and colours are dropped.
std::vector<std::string> OstrinViewModel::recentMidiEvents() const {
    std::vector<std::string> texts;
    texts.reserve(m_liveState->events().size());
    for (const OstrelMonitorEvent& event : m_liveState->events()) {
        texts.push_back(event.text);
    }
    return texts;
}

// Keeps at most monitorLineLimit texts from the front, each given an identifier from the source
// and no colour.
void OstrinViewModel::setRecentMidiEvents(const std::vector<std::string>& texts) {
    std::vector<OstrelMonitorEvent> events;
    for (const std::string& text : texts) {
        if (events.size() == monitorLineLimit) {
            break;
        }
        events.push_back(OstrelMonitorEvent{m_services.identifiers->next(), text, std::nullopt});
    }
    m_liveState->setEvents(std::move(events));
}

// nullopt removes the override.
void OstrinViewModel::setTemporaryDisplayOverride(std::optional<std::string> text) {
    m_liveState->setDisplayOverride(std::move(text));
}

void OstrinViewModel::persistPreference(const std::optional<QVariant>& value, std::string_view key) {
    m_preferences.persist(value, key);
}
