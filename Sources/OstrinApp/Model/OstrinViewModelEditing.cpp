#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"

#include <algorithm>
#include <utility>

// The one road of every change to a stored preset's content. Its order matters: the refusals come
// before anything is touched, so that a refused edit leaves the model and the service as they were;
// the library is saved before the lists and the service follow, so that a failed save can put the
// user presets back and nothing else has moved.
bool OstrinViewModel::editPreset(const std::optional<ZI3MIDIPreset>& target, EditSync sync, SaveMode saveMode,
                                 const std::function<void(ZI3MIDIPreset&)>& change) {
    if (m_storageLocked) {
        setStorageError(std::string(ModelText::editInRecoveryMode));
        return false;
    }
    const ZI3MIDIPreset base = target.value_or(m_currentPreset);
    const bool baseIsCurrent = base.id == m_currentPreset.id;

    ZI3MIDIPreset edited = base;
    change(edited);

    // The group is the base's: a dynamic preset keeps a NEXT switch, a static one never gains PREV or
    // NEXT. A dynamic preset with NEXT alone stays dynamic, so removing only PREV is allowed.
    if (base.hasPresetNavigation()) {
        if (!edited.nextSwitchIndex) {
            setNavigationWarning(std::string(ModelText::dynamicPresetNeedsNext));
            return false;
        }
    } else if (edited.hasPresetNavigation()) {
        setNavigationWarning(std::string(ModelText::staticPresetWithoutNavigation));
        return false;
    }

    try {
        edited.validate();
    } catch (const std::exception& error) {
        setAppError(ModelText::errorText(error));
        return false;
    }

    const bool baseIsUserPreset =
        std::any_of(m_userPresets.begin(), m_userPresets.end(),
                    [&](const ZI3MIDIPreset& preset) { return preset.id == base.id; });
    if (!baseIsUserPreset) {
        // A built-in preset is never changed: the edit becomes the user's own copy. A rename keeps the
        // new name as it is.
        edited.id = m_services.identifiers->next();
        if (edited.name == base.name) {
            edited.name += ModelText::builtInCopySuffix;
        }
    }

    std::vector<ZI3MIDIPreset> previousUserPresets = m_userPresets;
    edited = calibrated(edited);
    std::vector<ZI3MIDIPreset> userPresets = m_userPresets;
    const auto stored = std::find_if(userPresets.begin(), userPresets.end(),
                                     [&](const ZI3MIDIPreset& preset) { return preset.id == edited.id; });
    if (stored != userPresets.end()) {
        *stored = edited;
    } else {
        userPresets.push_back(edited);
    }
    setUserPresets(std::move(userPresets));
    if (!saveUserPresets(saveMode)) {
        // The save has said why; the current preset, the lists and the service never moved.
        setUserPresets(std::move(previousUserPresets));
        return false;
    }
    setAvailablePresets(orderedPresets());

    if (!baseIsCurrent) {
        // The service keeps its active preset and only learns the other preset's saved toggle states.
        send(ZI3IPCRequest::UpdateToggleDefaults{edited, false});
        updateHardwareDisplay();
    } else if (sync == EditSync::resendPreset) {
        selectPreset(edited);
    } else {
        // Names, colours and saved toggle states: the live switch states stay as they are.
        setCurrentPreset(edited);
        m_preferences.setSelectedPreset(edited.id);
        updateHardwareDisplay();
    }
    return true;
}

void OstrinViewModel::setCopiedSwitch(std::optional<ZI3SwitchMapping> mapping) {
    publish(m_copiedSwitch, std::move(mapping), &OstrinViewModel::copiedSwitchChanged);
}
