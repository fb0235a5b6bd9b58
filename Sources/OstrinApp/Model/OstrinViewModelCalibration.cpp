#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"

#include <algorithm>

void OstrinViewModel::startCalibration() {
    setCalibrating(true);
    setCalibrationStep(1);
    setWizardMeasuredMin(m_liveState->raw());
    setWizardMeasuredMax(std::nullopt);
    setWizardInverted(m_calibration.inverted);
}

void OstrinViewModel::captureHeel() {
    if (!m_isCalibrating) {
        return;
    }
    setWizardMeasuredMin(m_liveState->raw());
    setCalibrationStep(2);
}

void OstrinViewModel::captureToe() {
    if (!m_isCalibrating) {
        return;
    }
    setWizardMeasuredMax(m_liveState->raw());
    setCalibrationStep(3);
}

std::optional<ZI3CalibrationSettings> OstrinViewModel::wizardCalibration() const {
    if (!m_wizardMeasuredMin || !m_wizardMeasuredMax) {
        return std::nullopt;
    }
    // Heel above toe is taken as it comes: the range is ordered, and the invert option alone decides
    // the direction.
    const ZI3CalibrationSettings settings{std::min(*m_wizardMeasuredMin, *m_wizardMeasuredMax),
                                          std::max(*m_wizardMeasuredMin, *m_wizardMeasuredMax),
                                          m_wizardInverted};
    if (!settings.isValid()) {
        return std::nullopt;
    }
    return settings;
}

void OstrinViewModel::cancelCalibration() {
    setCalibrating(false);
    setCalibrationStep(1);
    setWizardMeasuredMin(std::nullopt);
    setWizardMeasuredMax(std::nullopt);
    setWizardInverted(m_calibration.inverted);
}

void OstrinViewModel::setCalibration(ZI3CalibrationSettings settings) {
    publish(m_calibration, settings, &OstrinViewModel::calibrationChanged);
}

void OstrinViewModel::applyCalibration() {
    // Nothing can be written in recovery mode; the wizard stays as it is.
    if (m_storageLocked) {
        return;
    }
    const std::optional<ZI3CalibrationSettings> settings = wizardCalibration();
    if (!settings) {
        setAppError(std::string(ModelText::calibrationNeedsTwoReadings));
        return;
    }
    const ZI3CalibrationSettings previousCalibration = m_calibration;
    const ZI3MIDIPreset previousCurrent = m_currentPreset;
    const std::vector<ZI3MIDIPreset> previousUserPresets = m_userPresets;

    setCalibration(*settings);
    setCurrentPreset(calibrated(m_currentPreset));
    // Built-in presets take the calibration when they become current; only the user's are rewritten.
    std::vector<ZI3MIDIPreset> userPresets = m_userPresets;
    for (ZI3MIDIPreset& preset : userPresets) {
        preset = calibrated(preset);
    }
    setUserPresets(std::move(userPresets));

    if (!saveUserPresets(SaveMode::waiting)) {
        // The save has said why; the wizard stays open for another try or a cancel.
        setCalibration(previousCalibration);
        setCurrentPreset(previousCurrent);
        setUserPresets(previousUserPresets);
        return;
    }
    m_preferences.setCalibration(*settings);
    setAvailablePresets(orderedPresets());
    send(ZI3IPCRequest::SetPreset{m_currentPreset});
    setCalibrating(false);
    setCalibrationStep(1);
}
