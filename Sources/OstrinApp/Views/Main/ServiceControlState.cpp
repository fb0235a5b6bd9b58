/*
 * Maps the inputs to one control state by fixed precedence: busy first, then a needed update, then
 * the service status. A missing service falls through to the label.
 */
#include "Main/ServiceControlState.h"

#include "Main/MainWindowText.h"

ServiceControlState ServiceControlState::decide(const Inputs& inputs) {
    using namespace MainWindowText;
    // A running install or repair hides every other choice: acting again would start a second one.
    if (inputs.busy) {
        return {Kind::spinner, {}, {}, true, Action::none};
    }
    if (inputs.needsUpdate) {
        return {Kind::button, updateMIDI, updateNeededHelp, true, Action::enable};
    }
    switch (inputs.status) {
    case MIDIServiceStatus::disabled:
        return {Kind::button, enableMIDI, {}, true, Action::enable};
    case MIDIServiceStatus::enabled:
        // During a restart the button stays but is disabled and shows the resetting text, so a
        // second restart cannot be asked for while one runs.
        return {Kind::button, inputs.restarting ? resettingMIDI : resetMIDI, resetHelp, !inputs.restarting,
                Action::restart};
    case MIDIServiceStatus::updateAvailable:
        return {Kind::button, updateMIDI, updateAvailableHelp, true, Action::enable};
    case MIDIServiceStatus::unavailable:
        return {Kind::button, repairMIDIEllipsis, {}, true, Action::showRepair};
    case MIDIServiceStatus::missing:
        break;
    }
    return {Kind::label, inputs.compact ? noMIDI : midiUnavailable, midiUnavailable, true, Action::none};
}
