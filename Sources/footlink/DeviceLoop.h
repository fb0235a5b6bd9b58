#pragma once

#include "BridgeOutput.h"
#include "LampWriter.h"
#include "LineSink.h"
#include "Protocol/ZI3Event.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// What the device loop hands one controller session.
struct ControllerSessionHandlers {
    std::function<void(const std::string& line)> log; // a diagnostic line of the session
    std::function<void(LampWriter lampWriter)> ready; // the controller answered its handshake
    std::function<void(const ZI3Event& event)> event; // one controller event
};

// One opened controller connection. run() reads the controller until the connection fails and
// returns only by throwing that failure.
class ControllerSession {
public:
    virtual ~ControllerSession() = default;
    virtual void run(const ControllerSessionHandlers& handlers) = 0;
};

// Opens the controller, throwing when it is absent or cannot be opened.
using ControllerSessionOpener = std::function<std::unique_ptr<ControllerSession>()>;

namespace zi3 {

// The service's device loop: opens one controller session at a time, runs it, resets the bridge
// when it ends and tries again after the retry delay, printing a failure only when its text
// changes. Its lines, and the session's own, go to the log. Runs until `keepRunning` says no (the
// service never does; tests do).
void runDeviceLoop(BridgeOutput& bridge, const ControllerSessionOpener& open, LineSink& log,
                   std::chrono::milliseconds retryDelay, const std::function<bool()>& keepRunning);

// The line printed when the controller is ready.
inline constexpr const char* controllerReadyLine =
    "Rig Kontrol 3 connected; MIDI bridge and local LED feedback ready.";

} // namespace zi3
