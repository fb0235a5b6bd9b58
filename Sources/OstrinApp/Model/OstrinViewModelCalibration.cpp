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
