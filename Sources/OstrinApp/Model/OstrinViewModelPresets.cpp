/*
 * Builds every preset list, number and display code from the available presets, splitting them
 * into the navigation group (presets with preset navigation, the dynamic group) and the full group
 * (the static group). Both lists keep the available order, and each preset falls into exactly one
 * of them. Selecting a preset, by choice, group change or stepping with wraparound, always ends in
 * selectPreset. selectPreset stores a calibrated copy, clears live toggle and switch state, then
 * tells the service and the hardware display. Reset Toggles and Recall Saved set a busy flag
 * before asking the service, and the reply handler clears it whatever comes back.
 */
#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Model/PresetLookup.h"

#include <algorithm>
#include <cstdio>

// Every list and code below is computed afresh from the available presets on each read, so it always
// reflects the latest list.

ZI3MIDIPreset OstrinViewModel::calibrated(const ZI3MIDIPreset& preset) const {
    // The stored preset is left untouched; only the copy takes the model's expression calibration.
    // A preset without an expression pedal comes back unchanged.
    ZI3MIDIPreset copy = preset;
    if (copy.expression) {
        copy.expression->rawMinimum = m_calibration.rawMinimum;
        copy.expression->rawMaximum = m_calibration.rawMaximum;
        copy.expression->inverted = m_calibration.inverted;
    }
    return copy;
}

namespace {

// The entry `offset` places from `position`, wrapping at both ends for any offset.
const ZI3MIDIPreset& wrapped(const std::vector<ZI3MIDIPreset>& presets, std::size_t position,
                             std::int64_t offset) {
    // Callers pass only lists of two or more entries, so count is never zero here.
    const auto count = static_cast<std::int64_t>(presets.size());
    const std::int64_t step = offset % count;
    // Example with 3 entries, position 0 and offset -1: step is -1, (0 - 1) % 3 is -1, adding 3
    // gives 2, so the last entry. An offset of 7 reduces to a step of 1.
    const std::int64_t target = ((static_cast<std::int64_t>(position) + step) % count + count) % count;
    return presets[static_cast<std::size_t>(target)];
}

} // namespace

bool OstrinViewModel::isCustomPreset() const {
    return containsID(m_userPresets, m_currentPreset.id);
}

bool OstrinViewModel::canDeleteCurrentPreset() const {
    // A user preset carrying a factory preset's id stands in for it; deletePreset refuses those
    // too.
    return isCustomPreset() && !containsID(factoryPresets(), m_currentPreset.id);
}

std::vector<ZI3MIDIPreset> OstrinViewModel::navigationPresets() const {
    std::vector<ZI3MIDIPreset> presets;
    std::copy_if(m_availablePresets.begin(), m_availablePresets.end(), std::back_inserter(presets),
                 [](const ZI3MIDIPreset& preset) { return preset.hasPresetNavigation(); });
    return presets;
}

std::vector<ZI3MIDIPreset> OstrinViewModel::fullPresets() const {
    std::vector<ZI3MIDIPreset> presets;
    std::copy_if(m_availablePresets.begin(), m_availablePresets.end(), std::back_inserter(presets),
                 [](const ZI3MIDIPreset& preset) { return !preset.hasPresetNavigation(); });
    return presets;
}

ZI3PresetGroup OstrinViewModel::currentPresetGroup() const {
    return presetGroup(m_currentPreset);
}

std::vector<ZI3MIDIPreset> OstrinViewModel::presetsInCurrentGroup() const {
    return currentPresetGroup() == ZI3PresetGroup::staticGroup ? fullPresets() : navigationPresets();
}

bool OstrinViewModel::canNavigatePresets() const {
    // The hardware PREV and NEXT switches step only within the dynamic group, and only when there
    // is somewhere else to go.
    return currentPresetGroup() == ZI3PresetGroup::dynamic && navigationPresets().size() >= 2;
}

void OstrinViewModel::selectPresetGroup(ZI3PresetGroup group) {
    if (group == currentPresetGroup()) {
        return;
    }
    const std::vector<ZI3MIDIPreset> presets =
        group == ZI3PresetGroup::staticGroup ? fullPresets() : navigationPresets();
    // An empty target group leaves the current selection and its group as they are.
    if (!presets.empty()) {
        selectPreset(presets.front());
    }
}

std::int64_t OstrinViewModel::presetNumber(const ZI3MIDIPreset& preset) const {
    const std::vector<ZI3MIDIPreset> presets =
        preset.hasPresetNavigation() ? navigationPresets() : fullPresets();
    const std::optional<std::size_t> position = positionOf(presets, preset.id);
    // The number is the 1-based place within the preset's own group. A preset not in the available
    // list counts as 1.
    return position ? static_cast<std::int64_t>(*position) + 1 : 1;
}

std::int64_t OstrinViewModel::currentPresetNumber() const {
    return presetNumber(m_currentPreset);
}

std::string OstrinViewModel::displayCode(const ZI3MIDIPreset& preset) const {
    char code[32];
    // Example: the third static preset gives "S03". Numbers above 99 simply use more digits, which
    // the 32-byte buffer holds.
    std::snprintf(code, sizeof code, "%s%02lld", preset.hasPresetNavigation() ? "D" : "S",
                  static_cast<long long>(presetNumber(preset)));
    return code;
}

std::string OstrinViewModel::presetDisplayString() const {
    return displayCode(m_currentPreset);
}

std::string OstrinViewModel::displayString() const {
    // Precedence: the placeholder while disconnected, then any temporary override, then the
    // preset's code.
    if (!m_connectionState.isConnected()) {
        return std::string(ModelText::displayPlaceholder);
    }
    if (m_liveState->displayOverride()) {
        return *m_liveState->displayOverride();
    }
    return displayCode(m_currentPreset);
}

// Selection and navigation.

void OstrinViewModel::selectPreset(const ZI3MIDIPreset& preset) {
    // Live toggle states belong to the previous preset and must not be saved into the new one by
    // saveCurrentPreset.
    m_savableToggleStates.clear();
    incrementSwitchInteractionRevision();
    setCurrentPreset(calibrated(preset));
    m_preferences.setSelectedPreset(m_currentPreset.id);
    if (m_liveState->displayOverride()) {
        m_liveState->setDisplayOverride(std::nullopt);
    }
    if (m_displayResetTimer) {
        m_displayResetTimer->stop();
    }
    // Switch lights are turned off before the service receives the new preset, so no light from
    // the old preset remains on.
    m_switchStateStore->setStates(OstrelSwitchStateStore::allOff());
    send(ZI3IPCRequest::SetPreset{m_currentPreset});
    updateHardwareDisplay();
}

bool OstrinViewModel::canNavigateManually() const {
    return presetsInCurrentGroup().size() > 1;
}

// Unlike navigationTarget, this works in the static group too.
std::optional<ZI3MIDIPreset> OstrinViewModel::manualNavigationTarget(std::int64_t offset) const {
    if (!canNavigateManually()) {
        return std::nullopt;
    }
    const std::vector<ZI3MIDIPreset> presets = presetsInCurrentGroup();
    const std::optional<std::size_t> position = positionOf(presets, m_currentPreset.id);
    // A current preset missing from its group's list gives no target rather than a guessed one.
    if (!position) {
        return std::nullopt;
    }
    return wrapped(presets, *position, offset);
}

void OstrinViewModel::navigateManually(std::int64_t offset) {
    if (const std::optional<ZI3MIDIPreset> target = manualNavigationTarget(offset)) {
        selectPreset(*target);
    }
}

std::optional<ZI3MIDIPreset> OstrinViewModel::previousPresetPreview() const {
    return manualNavigationTarget(-1);
}

std::optional<ZI3MIDIPreset> OstrinViewModel::nextPresetPreview() const {
    return manualNavigationTarget(1);
}

std::optional<ZI3MIDIPreset> OstrinViewModel::navigationTarget(std::int64_t offset) const {
    // Mirrors canNavigatePresets: static presets have no PREV and NEXT.
    if (currentPresetGroup() == ZI3PresetGroup::staticGroup) {
        return std::nullopt;
    }
    const std::vector<ZI3MIDIPreset> presets = navigationPresets();
    if (presets.size() < 2) {
        return std::nullopt;
    }
    const std::optional<std::size_t> position = positionOf(presets, m_currentPreset.id);
    if (!position) {
        return std::nullopt;
    }
    return wrapped(presets, *position, offset);
}

void OstrinViewModel::previousPreset() {
    if (const std::optional<ZI3MIDIPreset> target = navigationTarget(-1)) {
        selectPreset(*target);
    }
}

void OstrinViewModel::nextPreset() {
    if (const std::optional<ZI3MIDIPreset> target = navigationTarget(1)) {
        selectPreset(*target);
    }
}

// Reset Toggles and Recall Saved.

void OstrinViewModel::resetToggles() {
    performToggleAction(false);
}

void OstrinViewModel::recallSaved() {
    performToggleAction(true);
}

void OstrinViewModel::performToggleAction(bool recall) {
    // One action at a time.
    if (m_sessionSuspended || m_resettingToggles || m_recallingSaved) {
        return;
    }
    if (m_midiServiceNeedsUpdate) {
        setServiceError(std::string(ModelText::serviceNeedsUpdate));
        return;
    }
    if (recall) {
        setRecallingSaved(true);
    } else {
        setResettingToggles(true);
    }
    ZI3IPCRequest request = recall ? ZI3IPCRequest(ZI3IPCRequest::RecallCurrentPreset{})
                                   : ZI3IPCRequest(ZI3IPCRequest::ResetCurrentToggles{});
    // Each branch ends by clearing both busy flags, so a failed or unanswered request never blocks
    // the next action.
    serviceRequest(std::move(request), [this](const std::optional<ZI3IPCResponse>& response) {
        if (response && std::holds_alternative<ZI3IPCResponse::Success>(response->value)) {
            // The service's toggles now follow the saved states; the next connection need not restore them.
            m_needsStartupReset = false;
        } else if (const auto* error =
                       response ? std::get_if<ZI3IPCResponse::Error>(&response->value) : nullptr) {
            reportServiceError(error->text);
        } else {
            // Reached with no response at all, or with a response that is neither success nor
            // error.
            setServiceError(std::string(ModelText::toggleActionUnanswered));
        }
        setResettingToggles(false);
        setRecallingSaved(false);
    });
}
