/*
 * Decides which lamp and which cap the on-screen footswitch shows, from the device's report, the
 * local hold and an optimistic lamp, and reports presses and lamp changes to its callbacks.
 * handlePress is the single path for presses; setDeviceState and setToggleMode only recompute and
 * report. After each call into a callback, a weak pointer to m_lifetime is checked, so a callback
 * that destroys this object stops the work that called it.
 */
#include "Controls/OstrelInteractiveSwitchState.h"

#include <utility>

OstrelInteractiveSwitchState::OstrelInteractiveSwitchState(bool toggleMode, bool remotePressed, bool active,
                                                           Callbacks callbacks)
    : m_toggleMode(toggleMode), m_remotePressed(remotePressed), m_active(active),
      m_callbacks(std::move(callbacks)) {}

bool OstrelInteractiveSwitchState::visualActive() const noexcept {
    if (m_optimisticActive) {
        return *m_optimisticActive;
    }
    if (m_locallyHeld) {
        return m_toggleMode ? !m_active : true;
    }
    return m_active || (!m_toggleMode && m_remotePressed);
}

bool OstrelInteractiveSwitchState::capPressed() const noexcept {
    return m_locallyHeld || (!m_optimisticActive && m_remotePressed);
}

// Example, a toggle whose device is dark: the press holds and sets the optimistic lamp lit. The
// release keeps it lit until the device reports lit, and then reconcileOptimisticState drops it.
void OstrelInteractiveSwitchState::handlePress(bool pressed) {
    if (m_locallyHeld == pressed) {
        return;
    }
    m_locallyHeld = pressed;
    if (pressed) {
        // A second toggle press before the device answered inverts what the screen shows, not what
        // the device last said.
        m_optimisticActive = m_toggleMode ? !m_optimisticActive.value_or(m_active) : true;
    } else if (!m_toggleMode) {
        // A momentary lamp goes dark with the finger, even while the device still reports it lit.
        m_optimisticActive = false;
    }
    const std::weak_ptr<int> alive = m_lifetime;
    // The lamp is reported on every press and release, even when it is unchanged. A false return
    // means the callback destroyed this object.
    if (!reportVisualActive(true)) {
        return;
    }
    if (m_callbacks.action) {
        const Callback action = m_callbacks.action;
        action(pressed);
        if (alive.expired()) {
            return;
        }
    }
    // The device may already have answered while the switch was held. In that case the optimistic
    // lamp is dropped here, with a report only if the shown lamp changes.
    if (!pressed) {
        reconcileOptimisticState();
        reportVisualActive(false);
    }
}

void OstrelInteractiveSwitchState::pressAndRelease() {
    const std::weak_ptr<int> alive = m_lifetime;
    handlePress(true);
    // The release is skipped if the press's callbacks destroyed this object.
    if (!alive.expired()) {
        handlePress(false);
    }
}

void OstrelInteractiveSwitchState::setDeviceState(bool remotePressed, bool active) {
    if (remotePressed == m_remotePressed && active == m_active) {
        return;
    }
    m_remotePressed = remotePressed;
    m_active = active;
    reconcileOptimisticState();
    reportVisualActive(false);
}

void OstrelInteractiveSwitchState::setToggleMode(bool toggleMode) {
    if (toggleMode == m_toggleMode) {
        return;
    }
    m_toggleMode = toggleMode;
    reportVisualActive(false);
}

void OstrelInteractiveSwitchState::setCallbacks(Callbacks callbacks) {
    m_callbacks = std::move(callbacks);
}

void OstrelInteractiveSwitchState::reconcileOptimisticState() {
    // The optimistic lamp is never dropped while held, so the lamp shown stays the one the press
    // produced.
    if (!m_optimisticActive || m_locallyHeld) {
        return;
    }
    // A toggle's lamp holds until the device's lamp equals it. A momentary lamp, always dark after
    // a release, holds until the device shows neither a lamp nor a hold.
    const bool agrees = m_toggleMode ? m_active == *m_optimisticActive : !m_active && !m_remotePressed;
    if (agrees) {
        m_optimisticActive.reset();
    }
}

bool OstrelInteractiveSwitchState::reportVisualActive(bool always) {
    const bool visual = visualActive();
    // With always false, repeats of the last reported value are suppressed; the first report after
    // construction is always sent, because m_reportedVisualActive starts empty.
    if (!always && m_reportedVisualActive == visual) {
        return true;
    }
    m_reportedVisualActive = visual;
    if (!m_callbacks.visualActiveChanged) {
        return true;
    }
    const std::weak_ptr<int> alive = m_lifetime;
    const Callback changed = m_callbacks.visualActiveChanged;
    changed(visual);
    return !alive.expired();
}
