#pragma once

#include "Service/MIDIServiceStatus.h"

#include <QString>

// What the service control shows for the service manager's and the model's state: a spinner, a button
// with its action, or a label. Pure, so that every combination is checked without a window.
struct ServiceControlState {
    enum class Kind { spinner, button, label };
    enum class Action { none, enable, restart, showRepair };

    struct Inputs {
        bool busy = false;
        bool needsUpdate = false;
        MIDIServiceStatus status = MIDIServiceStatus::disabled;
        bool restarting = false;
        // The compact live toolbar: only the missing-service label is shorter there.
        bool compact = false;
    };

    Kind kind = Kind::spinner;
    QString text;
    QString toolTip;
    bool enabled = true;
    Action action = Action::none;

    static ServiceControlState decide(const Inputs& inputs);

    bool operator==(const ServiceControlState&) const = default;
};
