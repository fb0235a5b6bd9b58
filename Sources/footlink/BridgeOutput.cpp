/*
 * Turns controller events into MIDI output, lamp images and telemetry. create() builds the bridge
 * and an IPC server whose handler reaches it through a weak pointer. handle() takes the bridge
 * lock and sends each switch press or release down the reset, navigation or ordinary path. It
 * reports the expression pedal and publishes whatever the mapping engine yields. publish() picks a
 * destination and sends to the computer, the controller's MIDI OUT or both, reporting failures as
 * telemetry. sessionReady() installs the lamp writer; reset() silences outputs and clears held
 * state, and after a stopping reset handle(), reset() and sessionReady() do nothing.
 */
#include "BridgeOutput.h"

#include "MIDI/ZI3MIDIEncoding.h"
#include "MIDIError.h"
#include "ProcessExit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

// Switches are numbered 1 to 9; the held bitsets have 10 bits, so each index is its own bit and
// bit 0 is never used.
constexpr std::int64_t firstSwitch = 1;
constexpr std::int64_t lastSwitch = 9;
// Only analog changes on this channel are reported as the pedal.
constexpr std::int64_t pedalChannel = 3;
// Without an expression mapping the pedal is still reported, over the raw range of its sensor.
constexpr double unmappedPedalRange = 1024.0;

bool isSwitchIndex(std::int64_t index) noexcept {
    return index >= firstSwitch && index <= lastSwitch;
}

// The range check comes first: bitset::test throws std::out_of_range for 10 or more, and a
// negative index would be cast to a huge position.
bool contains(const std::bitset<10>& set, std::int64_t index) noexcept {
    return isSwitchIndex(index) && set.test(static_cast<std::size_t>(index));
}

// Printed before a dispatched message's description; a value outside the three cases gets an empty
// prefix.
std::string_view destinationPrefix(ZI3MIDIOutput output) noexcept {
    switch (output) {
    case ZI3MIDIOutput::mac:
        return "[Mac] ";
    case ZI3MIDIOutput::din:
        return "[MIDI OUT] ";
    case ZI3MIDIOutput::both:
        return "[Both] ";
    }
    return {};
}

} // namespace

std::shared_ptr<BridgeOutput> BridgeOutput::create(Settings settings, Environment environment) {
    // Copied because settings is moved into the bridge on the next lines.
    const std::string socketPath = settings.socketPath;
    auto consoleUser = environment.consoleUser ? environment.consoleUser : makeLogindConsoleUser();
    auto bridge = std::make_shared<BridgeOutput>(PrivateTag{}, std::move(settings), std::move(environment));

    // The server holds the bridge weakly, so that a client thread never keeps it alive on its own.
    std::weak_ptr<BridgeOutput> weakBridge = bridge;
    bridge->m_ipcServer = std::make_shared<ZI3IPCServer>(
        socketPath,
        [weakBridge](const ZI3IPCRequest& request, const ZI3UUID& client) {
            // This lock fails once the last outside owner has released the bridge, and the request
            // then gets an error response.
            const auto strongBridge = weakBridge.lock();
            if (!strongBridge) {
                return ZI3IPCResponse::error("Service unavailable");
            }
            return strongBridge->handleRequest(request, client);
        },
        [](ZI3UUID) {}, std::move(consoleUser));
    bridge->m_ipcServer->start();
    return bridge;
}

BridgeOutput::BridgeOutput(PrivateTag, Settings settings, Environment environment)
    : m_environment(std::move(environment)), m_quiet(settings.quiet), m_managed(settings.managed),
      m_mapping(std::move(settings.preset)) {}

// A stopping reset may already have stopped the server.
BridgeOutput::~BridgeOutput() {
    if (m_ipcServer) {
        m_ipcServer->stop();
    }
}

void BridgeOutput::printLine(OutputStream stream, std::string line) {
    // Only queued here: the bridge lock is held, and a foot press must never wait for whoever reads the
    // service's output.
    if (m_environment.log) {
        m_environment.log->writeLine(stream, std::move(line));
    }
}

void BridgeOutput::broadcast(const ZI3TelemetryEvent& event) {
    if (m_environment.observeTelemetry) {
        m_environment.observeTelemetry(event);
    }
    if (m_ipcServer) {
        m_ipcServer->broadcast(event);
    }
}

// Does nothing before sessionReady() and after a disconnecting reset; errors from the writer reach
// the caller.
void BridgeOutput::writeLights(const ZI3LightState& state) {
    if (m_lightController) {
        m_lightController->write(state);
    }
}

void BridgeOutput::handle(const ZI3Event& event) {
    std::lock_guard guard(m_lock);
    handleLocked(event);
}

void BridgeOutput::handleLocked(const ZI3Event& event) {
    if (m_stopped) {
        return;
    }
    if (const auto* pressed = std::get_if<ZI3SwitchPressed>(&event)) {
        const std::int64_t index = pressed->index;
        const ZI3MIDIPreset& preset = m_mapping.preset();
        // RESET is tested before PREV and NEXT, so a preset that names one switch for both treats
        // it as RESET.
        if (contains(m_resetHeld, index) || preset.resetSwitchIndex == index) {
            handleResetSwitch(index, true);
        } else if (contains(m_navigationHeld, index) || preset.prevSwitchIndex == index ||
                   preset.nextSwitchIndex == index) {
            handleNavigationSwitch(index, true);
        } else {
            handleOrdinarySwitch(index, true);
        }
        return;
    }
    if (const auto* released = std::get_if<ZI3SwitchReleased>(&event)) {
        // The held sets decide first, so that a switch pressed as RESET, PREV or NEXT is released on
        // the same path even when the preset has changed while it was down.
        const std::int64_t index = released->index;
        const ZI3MIDIPreset& preset = m_mapping.preset();
        if (contains(m_resetHeld, index) || preset.resetSwitchIndex == index) {
            handleResetSwitch(index, false);
        } else if (contains(m_navigationHeld, index) || preset.prevSwitchIndex == index ||
                   preset.nextSwitchIndex == index) {
            handleNavigationSwitch(index, false);
        } else {
            handleOrdinarySwitch(index, false);
        }
        return;
    }
    // After the pedal telemetry the event falls through, so the mapping engine can also turn the
    // same change into MIDI.
    if (const auto* analog = std::get_if<ZI3AnalogChanged>(&event);
        analog && analog->channel == pedalChannel) {
        const std::int64_t raw = analog->rawValue;
        double position = 0.0;
        std::uint8_t midiValue = 0;
        if (const auto& expression = m_mapping.preset().expression) {
            position = expression->calculatePosition(raw);
            midiValue = expression->calculateMidiValue(raw);
        } else {
            // Example: raw 512 gives position 0.5 and MIDI value lround(63.5) = 64; raw 1024 or
            // more is clamped to 1.0, giving 127.
            position = std::min(static_cast<double>(raw) / unmappedPedalRange, 1.0);
            midiValue = static_cast<std::uint8_t>(std::lround(position * 127.0));
        }
        broadcast(ZI3TelemetryEvent::PedalEvent{raw, position, midiValue});
    }
    // Reached only for events that are not switch presses or releases; those get their MIDI in
    // handleOrdinarySwitch.
    if (const auto message = m_mapping.message(event)) {
        publish(message->bytes(), !m_quiet, nullptr, 0, std::nullopt);
    }
}

void BridgeOutput::handleResetSwitch(std::int64_t index, bool pressed) {
    if (!isSwitchIndex(index)) {
        return;
    }
    const auto bit = static_cast<std::size_t>(index);
    if (pressed) {
        // A repeated press while the switch is held is ignored, so one foot-down triggers one
        // reset.
        if (m_resetHeld.test(bit)) {
            return;
        }
        m_resetHeld.set(bit);
        try {
            // A failed reset is reported as telemetry, and the lamp and switch event still follow.
            resetToggleState(std::nullopt, true);
        } catch (const std::exception& error) {
            broadcast(ZI3TelemetryEvent::OperationFailed{error.what()});
        }
    } else {
        m_resetHeld.reset(bit);
    }
    try {
        m_lights.setPhysicalLight(index, pressed);
        writeLights(m_lights);
    } catch (const std::exception&) {
        // The RESET lamp only mirrors the foot; the reset itself has already been reported.
    }
    // Both state flags follow the foot: the RESET lamp is lit exactly while the switch is down.
    broadcast(ZI3TelemetryEvent::SwitchEvent{index, pressed, pressed});
}

void BridgeOutput::handleNavigationSwitch(std::int64_t index, bool pressed) {
    if (!isSwitchIndex(index)) {
        return;
    }
    const auto bit = static_cast<std::size_t>(index);
    if (pressed) {
        if (m_navigationHeld.test(bit)) {
            return;
        }
        // A repeated press while held produces no second lamp write or telemetry event.
        m_navigationHeld.set(bit);
    } else {
        m_navigationHeld.reset(bit);
    }
    try {
        m_lights.setPhysicalLight(index, pressed);
        writeLights(m_lights);
    } catch (const std::exception&) {
        // The application moves between presets on the telemetry below, whatever the lamp did.
    }
    broadcast(ZI3TelemetryEvent::SwitchEvent{index, pressed, pressed});
}

void BridgeOutput::handleOrdinarySwitch(std::int64_t index, bool pressed) {
    const ZI3Event event = pressed ? ZI3Event{ZI3SwitchPressed{index}} : ZI3Event{ZI3SwitchReleased{index}};
    if (const auto message = m_mapping.message(event)) {
        // The index travels as the source, so the preset can route by switch and the telemetry can
        // name it.
        publish(message->bytes(), !m_quiet, nullptr, index, std::nullopt);
    }

    // Another switch's lamp can change with this one: switches that share a controller address share
    // its state.
    const ZI3MIDIPreset& preset = m_mapping.preset();
    for (std::int64_t other = firstSwitch; other <= lastSwitch; ++other) {
        // Switches the preset marks as control switches are skipped; their handlers drive those
        // lamps from the foot.
        if (other == index || preset.isControlSwitch(other)) {
            continue;
        }
        // A switch with no lamp state in the mapping counts as off.
        const bool on = m_mapping.lightIsOn(other).value_or(false);
        bool unchanged = false;
        try {
            // A lamp whose state cannot be read counts as changed, so it is set and reported.
            unchanged = m_lights.isPhysicalLightOn(other) == on;
        } catch (const std::exception&) {
            unchanged = false;
        }
        if (unchanged) {
            continue;
        }
        try {
            // Only the image changes here; it is written once, together with this switch's lamp,
            // below.
            m_lights.setPhysicalLight(other, on);
        } catch (const std::exception&) {
        }
        // pressed is false because this switch changed only through sharing an address with the
        // one pressed.
        broadcast(ZI3TelemetryEvent::SwitchEvent{other, false, on});
    }

    const bool on = m_mapping.lightIsOn(index).value_or(false);
    try {
        m_lights.setPhysicalLight(index, on);
        writeLights(m_lights);
    } catch (const std::exception& error) {
        printLine(OutputStream::standardError, std::string("Hardware light output failed: ") + error.what());
        // When the lamp fails, the switch's telemetry and log line are skipped; its MIDI has
        // already gone out.
        return;
    }
    broadcast(ZI3TelemetryEvent::SwitchEvent{index, pressed, on});
    if (!m_quiet) {
        printLine(OutputStream::standardOutput, "LED " + std::to_string(index) + (on ? " -> ON" : " -> OFF"));
    }
}

bool BridgeOutput::publish(std::span<const std::uint8_t> bytes, bool log, const ZI3MIDIPreset* routingPreset,
                           std::optional<std::int64_t> sourceIndex,
                           std::optional<ZI3MIDIOutput> outputOverride) {
    const ZI3MIDIOutput destination =
        outputOverride ? *outputOverride
                       : (routingPreset ? *routingPreset : m_mapping.preset()).output(bytes, sourceIndex);
    try {
        if (destination == ZI3MIDIOutput::mac || destination == ZI3MIDIOutput::both) {
            // The computer is served first; if that throws, a both destination never reaches MIDI
            // OUT.
            m_environment.sendToComputer(bytes);
        }
        if (destination == ZI3MIDIOutput::din || destination == ZI3MIDIOutput::both) {
            if (!m_lightController) {
                throw MIDIError::message("MIDI OUT requires a connected pedal");
            }
            m_lightController->writeMIDI(bytes);
        }
    } catch (const std::exception& error) {
        const std::string text = std::string("MIDI output failed: ") + error.what();
        printLine(OutputStream::standardError, text);
        broadcast(ZI3TelemetryEvent::OperationFailed{text});
        // Returns false instead of throwing, so a caller sending several messages can go on and
        // judge the whole batch.
        return false;
    }
    std::string text(destinationPrefix(destination));
    text += ZI3MIDIEncoding::description(bytes);
    if (log) {
        printLine(OutputStream::standardOutput, text);
    }
    // The telemetry text carries the destination prefix even when log is false.
    broadcast(ZI3TelemetryEvent::MIDIDispatched{{bytes.begin(), bytes.end()}, std::move(text), sourceIndex});
    return true;
}

void BridgeOutput::resetToggleState(const std::optional<ZI3MIDIPreset>& target, bool restoreSaved) {
    // The engine is a value: this copy is what is put back when an output could not be reset, so
    // that the toggle memory keeps describing what the outputs really received.
    const ZI3MIDIMappingEngine snapshot = m_mapping;
    std::vector<ZI3MIDIMappingEngine::ResetMessage> messages;
    if (restoreSaved) {
        messages = m_mapping.restoreDefaultsRouted(target);
    } else {
        // The scope keeps only toggle mappings that are not program changes before resetRouted
        // sees it.
        ZI3MIDIPreset scope = target ? *target : m_mapping.preset();
        std::erase_if(scope.switches, [](const ZI3SwitchMapping& mapping) {
            return mapping.behavior != ZI3SwitchBehavior::toggle ||
                   mapping.type == ZI3MIDIAction::programChange;
        });
        messages = m_mapping.resetRouted(scope);
    }

    bool everyMessageSent = true;
    for (const auto& message : messages) {
        // Each message is tried even after a failure, so as many outputs as possible are reset.
        if (!publish(message.bytes.bytes(), !m_quiet, nullptr, std::nullopt, message.output)) {
            everyMessageSent = false;
        }
    }
    if (!everyMessageSent) {
        m_mapping = snapshot;
        throw MIDIError::message(
            "Some MIDI outputs could not be reset. Reconnect the destination and retry Reset Toggles.");
    }

    // A lamp failure is held back until TogglesReset has been broadcast, because the toggle memory
    // has already been reset.
    std::exception_ptr refreshError;
    try {
        refreshSwitchLights();
    } catch (...) {
        refreshError = std::current_exception();
    }
    broadcast(ZI3TelemetryEvent::TogglesReset{});
    if (refreshError) {
        std::rethrow_exception(refreshError);
    }
}

void BridgeOutput::refreshSwitchLights() {
    // All nine lamps are set and reported before a single write; a throw from setPhysicalLight
    // stops the loop before that write.
    for (std::int64_t index = firstSwitch; index <= lastSwitch; ++index) {
        const bool on = m_mapping.lightIsOn(index).value_or(false);
        m_lights.setPhysicalLight(index, on);
        broadcast(ZI3TelemetryEvent::SwitchEvent{index, false, on});
    }
    writeLights(m_lights);
}

void BridgeOutput::reset(bool stopping, bool disconnected) {
    std::lock_guard guard(m_lock);
    if (m_stopped) {
        return;
    }
    // Every latched control change and every held note goes off first, so that nothing keeps sounding
    // whatever happens to the controller or the process next.
    for (const auto& message : m_mapping.resetRouted()) {
        // Failures are already logged and broadcast by publish() and do not stop the reset.
        publish(message.bytes.bytes(), false, nullptr, std::nullopt, message.output);
    }
    m_navigationHeld.reset();
    m_resetHeld.reset();
    m_lights = ZI3LightState();
    if (disconnected) {
        m_isHardwareConnected = false;
        // Without a lamp writer, later lamp writes do nothing and MIDI OUT fails until the next
        // sessionReady().
        m_lightController.reset();
        broadcast(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::disconnected()});
    } else {
        try {
            writeLights(m_lights);
        } catch (const std::exception&) {
            // A controller that cannot take the blank image is going away; its session ends on its own.
        }
    }
    if (stopping && m_ipcServer) {
        m_ipcServer->stop();
    }
    // Only a stopping reset sets this; a non-stopping one leaves the bridge handling events.
    m_stopped = stopping;
}

void BridgeOutput::sessionReady(LampWriter lampWriter) {
    std::lock_guard guard(m_lock);
    if (m_stopped) {
        return;
    }
    m_isHardwareConnected = true;
    m_lightController = std::move(lampWriter);
    broadcast(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(reportedFirmware)});
    try {
        // The image is blank after a reset, or whatever earlier events built before the session
        // was ready.
        m_lightController->write(m_lights);
    } catch (const std::exception& error) {
        printLine(OutputStream::standardError,
                  std::string("Hardware light initialization failed: ") + error.what());
    }
}

void BridgeOutput::stopAndExit(int status) {
    // Silences outputs, blanks the lamps and stops the server before the process ends.
    reset(true, false);
    if (m_environment.endProcess) {
        m_environment.endProcess(status);
    } else {
        zi3::endProcess(status);
    }
}
