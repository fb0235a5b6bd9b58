#pragma once

#include "MIDIEndpoint.h"
#include "USBHost.h"

#include <functional>
#include <memory>
#include <string>

// What differs between the installed service and its simulated test build: where its fixed
// files are and which platform backends it talks to. Each executable has one small file that
// builds this; the code of the service never asks which one it is.
struct ServiceBackends {
    // The link socket that the service listens on and that the health probe connects to.
    std::string socketPath;
    // The single-instance lock file.
    std::string lockPath;
    MIDIEndpointFactory makeMIDIEndpoint;
    // The USB host that the device loop finds the controller on; asked for once, by the live
    // service only.
    std::function<std::shared_ptr<USBHost>()> makeUSBHost;
};

// Defined once per executable, next to the backends it links.
ServiceBackends makeServiceBackends();
