/*
 * Guards the window's two buttons by the current phase before calling the engine's actions, and
 * reports each engine-side change of phase or progress to the one observer the window sets.
 */
#include "Updates/UpdateInstallSession.h"

UpdateInstallSession::UpdateInstallSession(std::string displayVersion, std::string build, Actions actions)
    : m_displayVersion(std::move(displayVersion)), m_build(std::move(build)), m_actions(std::move(actions)) {}

void UpdateInstallSession::downloadAndInstall() {
    // An unset action leaves the button inert even in a phase that allows it.
    if (canDownloadAndInstall() && m_actions.downloadAndInstall) {
        m_actions.downloadAndInstall();
    }
}

void UpdateInstallSession::cancel() {
    if (canCancel() && m_actions.cancel) {
        m_actions.cancel();
    }
}

void UpdateInstallSession::setObserver(std::function<void()> observer) {
    m_observer = std::move(observer);
}

void UpdateInstallSession::setPhase(Phase phase, std::string message) {
    m_phase = phase;
    // A phase set without a message clears the earlier one.
    m_message = std::move(message);
    changed();
}

void UpdateInstallSession::setProgress(std::uint64_t receivedBytes, std::uint64_t totalBytes) {
    m_receivedBytes = receivedBytes;
    m_totalBytes = totalBytes;
    changed();
}

void UpdateInstallSession::changed() const {
    if (m_observer) {
        m_observer();
    }
}
