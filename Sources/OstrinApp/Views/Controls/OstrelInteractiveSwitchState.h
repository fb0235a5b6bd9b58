#pragma once

#include <functional>
#include <memory>
#include <optional>

// The press state of an on-screen footswitch, apart from its drawing. The owner passes in what the
// device reports (held, lamp lit); a press through the screen shows the lamp it will produce at once,
// ahead of the device, and that optimistic lamp is dropped as soon as the device agrees with it. Each
// press and each release is handed to the owner once, in order, whatever path reports it.
//
// At rest (not held, no optimistic lamp) the lamp follows the device. Main thread only.
class OstrelInteractiveSwitchState final {
public:
    using Callback = std::function<void(bool)>;

    struct Callbacks {
        // Told the lamp state shown: on every press and release, and whenever it changes otherwise.
        Callback visualActiveChanged;
        // A press (true) or release (false) to carry out.
        Callback action;
    };

    OstrelInteractiveSwitchState(bool toggleMode, bool remotePressed, bool active, Callbacks callbacks);

    bool toggleMode() const noexcept { return m_toggleMode; }
    bool remotePressed() const noexcept { return m_remotePressed; }
    bool active() const noexcept { return m_active; }
    bool locallyHeld() const noexcept { return m_locallyHeld; }
    const std::optional<bool>& optimisticActive() const noexcept { return m_optimisticActive; }

    // The lamp shown: the optimistic lamp when there is one; else, while held, the lamp a press
    // produces (the opposite of the device's for a toggle, lit for a momentary switch); else the
    // device's lamp, or its hold for a momentary switch.
    bool visualActive() const noexcept;
    // The cap is drawn down while held here, or while the device reports it held and nothing is
    // shown ahead of the device.
    bool capPressed() const noexcept;

    // A press (true) or release (false) from the press surface or the accessibility action; a repeat
    // of the current hold does nothing.
    void handlePress(bool pressed);
    // A whole press and release, as the accessibility action gives it.
    void pressAndRelease();
    // What the device reports now. A change drops an optimistic lamp the device agrees with.
    void setDeviceState(bool remotePressed, bool active);
    void setToggleMode(bool toggleMode);
    void setCallbacks(Callbacks callbacks);
    // Tells the owner the lamp shown now, as when the switch comes on screen.
    void announceVisualActive() { reportVisualActive(true); }

private:
    void reconcileOptimisticState();
    // Tells the owner the lamp shown, always or only when it differs from the last one told. Returns
    // false when the owner destroyed this state from inside the callback.
    bool reportVisualActive(bool always);

    bool m_toggleMode;
    bool m_remotePressed;
    bool m_active;
    bool m_locallyHeld = false;
    std::optional<bool> m_optimisticActive;
    std::optional<bool> m_reportedVisualActive;
    Callbacks m_callbacks;
    // Expires with this object, so that a callback that destroys the switch ends the press handling
    // that called it.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};
