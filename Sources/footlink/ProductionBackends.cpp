/*
 * Builds the installed service's backends: the default link socket, a fixed lock file, the ALSA
 * MIDI endpoint and a new libusb host on each call.
 */
#include "AlsaMIDIEndpoint.h"
#include "LibusbHost.h"
#include "Link/ZI3IPCFraming.h"
#include "ServiceBackends.h"

ServiceBackends makeServiceBackends() {
    return ServiceBackends{
        .socketPath = std::string(ZI3DefaultSocketPath),
        .lockPath = "/var/run/org.pedalforge.quenvale.midi.lock",
        .makeMIDIEndpoint = zi3::makeAlsaMIDIEndpoint,
        .makeUSBHost = [] { return std::make_shared<LibusbHost>(); },
    };
}
