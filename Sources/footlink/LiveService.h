#pragma once

#include "BridgeOutput.h"
#include "DeviceLoop.h"
#include "Preset/ZI3MIDIPreset.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zi3 {

// The start-up banner, one line each, printed also with --quiet.
std::string startupBanner(const ZI3MIDIPreset& preset);

// The live service from the virtual source on: creates the bridge (engine and socket server), prints
// the banner, takes SIGINT and SIGTERM on a thread of their own (all-off MIDI, lamps off, server
// stopped, status 0) and runs the device loop for the life of the process. The caller has blocked the
// stop signals before starting any thread, taken the instance lock and created the virtual source.
// A bridge that cannot be created ends the process with "error: <text>" and status 1.
[[noreturn]] void runLiveService(BridgeOutput::Settings settings,
                                 std::function<void(std::span<const std::uint8_t>)> sendToComputer,
                                 const ControllerSessionOpener& openController);

} // namespace zi3
