/*
 * Turns the update controller's and the central model's state into plain values for the Updates
 * window and the bottom strip, and passes the views' actions back to them. The constructor
 * forwards the relevant controller signals and the model's suspension signal to `changed()`, after
 * which the views reread `windowState()` or `stripContent()`. Both sources are held as QPointers,
 * so once either is destroyed, reads fall back to defaults and actions do nothing.
 */
#include "Updates/OstrelUpdatesPresenter.h"

#include "Model/OstrinViewModel.h"

OstrelUpdatesPresenter::OstrelUpdatesPresenter(OstrelUpdateController& updates, OstrinViewModel& model,
                                               const ApplicationInfo& info, QObject* parent)
    : QObject(parent), m_updates(&updates), m_model(&model), m_installed(installedText(info)) {
    // Each of these seven controller signals feeds `changed()`. A new property that the views show
    // needs its signal listed here, or the views will not refresh when it changes.
    for (auto signal :
         {&OstrelUpdateController::automaticChecksChanged, &OstrelUpdateController::statusChanged,
          &OstrelUpdateController::availableVersionChanged, &OstrelUpdateController::checkingChanged,
          &OstrelUpdateController::lastSuccessChanged, &OstrelUpdateController::preparingInstallationChanged,
          &OstrelUpdateController::engineChanged}) {
        connect(&updates, signal, this, &OstrelUpdatesPresenter::changed);
    }
    connect(&model, &OstrinViewModel::sessionSuspendedChanged, this, &OstrelUpdatesPresenter::changed);
}

std::string OstrelUpdatesPresenter::installedText(const ApplicationInfo& info) {
    // Example: short version "2.1" with no bundle version gives "Installed: 2.1 (0)"; with
    // neither, it gives "Installed: Development (0)".
    return "Installed: " + infoText(info, ApplicationInfoKeys::shortVersion).value_or("Development") + " (" +
           infoText(info, ApplicationInfoKeys::bundleVersion).value_or("0") + ")";
}

UpdatesWindowState OstrelUpdatesPresenter::windowState() const {
    UpdatesWindowState state;
    state.installed = m_installed;
    if (!m_updates) {
        return state;
    }
    const OstrelUpdateController& updates = *m_updates;
    state.status = updates.status();
    state.lastSuccess = updates.lastSuccess();
    state.automaticChecks = updates.automaticChecks();
    state.automaticChecksEnabled = updates.hasEngine();
    state.checkEnabled = updates.hasEngine() && !updates.checking();
    state.installShown = updates.availableVersion().has_value();
    // Install is shown whenever a version is available, but it is usable only while nothing is
    // checking or preparing. During a check it stays visible but disabled.
    state.installEnabled = state.installShown && !updates.preparingInstallation() && !updates.checking();
    state.resumeShown = m_model && m_model->sessionSuspended();
    state.progressShown = updates.checking();
    return state;
}

UpdateStripContent OstrelUpdatesPresenter::stripContent() const {
    // Suspension is tested first, so with MIDI suspended and an update available the strip shows
    // midiStopped.
    if (m_model && m_model->sessionSuspended()) {
        return UpdateStripContent::midiStopped;
    }
    if (m_updates && m_updates->availableVersion()) {
        return UpdateStripContent::updateAvailable;
    }
    return UpdateStripContent::none;
}

void OstrelUpdatesPresenter::checkForUpdates() {
    if (m_updates) {
        m_updates->check(true);
    }
}

void OstrelUpdatesPresenter::install() {
    if (m_updates) {
        m_updates->install();
    }
}

void OstrelUpdatesPresenter::resumeMIDI() {
    if (m_model) {
        m_model->resumeMIDI();
    }
}

void OstrelUpdatesPresenter::setAutomaticChecks(bool enabled) {
    if (m_updates) {
        m_updates->setAutomaticChecks(enabled);
    }
}
