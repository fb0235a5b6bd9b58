/*
 * Answers client requests for the bridge. handleRequest takes the bridge lock and sends every
 * request to handleRequestLocked, except the audio-state query, which it answers after releasing
 * the lock. handleRequestLocked picks one branch per request alternative: some branches answer
 * from engine or lamp state, others feed synthetic controller events into handleLocked, and the
 * rest call the helpers below. The lamp test and the restart are carried out later through
 * runAfter: a generation counter lets only the newest lamp test restore the lamps, and a flag
 * schedules the restart only once.
 */
#include "BridgeOutput.h"
#include "DelayedTask.h"
#include "ZI3SharedAudioStatus.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

namespace {

using Request = ZI3IPCRequest;
using Response = ZI3IPCResponse;

// Channel of the analog change that setExpression feeds to handleLocked, as if the pedal itself
// had moved.
constexpr std::int64_t pedalChannel = 3;
// Top of the clamp in setExpression, so that the later cast to std::uint16_t cannot wrap.
constexpr std::int64_t largestRawValue = 65535;

Response error(std::string text) {
    return Response::error(std::move(text));
}

} // namespace

// The client id is not used; every client is served the same way.
ZI3IPCResponse BridgeOutput::handleRequest(const ZI3IPCRequest& request, const ZI3UUID&) {
    std::unique_lock guard(m_lock);
    if (std::holds_alternative<Request::GetAudioState>(request.value)) {
        // Asking a shared session waits for its peer, up to the reply time-out; foot presses must not
        // wait behind that, so the bridge lock is let go first.
        std::shared_ptr<ZI3SharedUSBSession> session = m_sharedAudioSession;
        // The copied shared_ptr keeps the session alive after unlocking, even if
        // setSharedAudioSession replaces it meanwhile.
        guard.unlock();
        return audioState(session);
    }
    return handleRequestLocked(request);
}

void BridgeOutput::setSharedAudioSession(std::shared_ptr<ZI3SharedUSBSession> session) {
    std::lock_guard guard(m_lock);
    m_sharedAudioSession = std::move(session);
}

ZI3IPCResponse BridgeOutput::audioState(const std::shared_ptr<ZI3SharedUSBSession>& session) {
    if (!session) {
        return error("Combined MIDI and Audio is not running.");
    }
    try {
        return Response::AudioState{zi3::sharedAudioStatus(*session)};
    } catch (const std::exception& failure) {
        // "Audio status is unavailable: " and what failed.
        return error(failure.what());
    }
}

ZI3IPCResponse BridgeOutput::handleRequestLocked(const ZI3IPCRequest& request) {
    return std::visit(
        [this](const auto& value) -> Response {
            using Case = std::decay_t<decltype(value)>;
            // Only switches 1 to 9 are accepted. A valid press or release goes through the same
            // handleLocked path as a real controller event.
            if constexpr (std::is_same_v<Case, Request::SetSwitch>) {
                if (value.index < 1 || value.index > 9) {
                    return error("Invalid switch");
                }
                handleLocked(value.pressed ? ZI3Event{ZI3SwitchPressed{value.index}}
                                           : ZI3Event{ZI3SwitchReleased{value.index}});
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::SetExpression>) {
                return setExpression(value.position);
            } else if constexpr (std::is_same_v<Case, Request::TestLights>) {
                return testLights(value.mask);
            } else if constexpr (std::is_same_v<Case, Request::SetCalibration>) {
                return setCalibration(value.settings);
            } else if constexpr (std::is_same_v<Case, Request::SetDisplay>) {
                // The text is stored in the bridge's image before the write. If the write fails,
                // the text stays in m_lights and appears with the next successful write.
                m_lights.setDisplay(value.text);
                try {
                    writeLights(m_lights);
                } catch (const std::exception& failure) {
                    return error(std::string("Failed to write display: ") + failure.what());
                }
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::RestoreToggleDefaults> ||
                                 std::is_same_v<Case, Request::ResetToggles>) {
                try {
                    // Both request kinds take the same path: no target preset, and restoreSaved
                    // set.
                    resetToggleState(std::nullopt, true);
                } catch (const std::exception& failure) {
                    return error(failure.what());
                }
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::RecallCurrentPreset> ||
                                 std::is_same_v<Case, Request::ResetCurrentToggles>) {
                try {
                    // Both kinds target the current preset. Only RecallCurrentPreset passes true
                    // for restoreSaved.
                    resetToggleState(m_mapping.preset(), std::is_same_v<Case, Request::RecallCurrentPreset>);
                } catch (const std::exception& failure) {
                    return error(failure.what());
                }
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::RestartService>) {
                return restartService();
            } else if constexpr (std::is_same_v<Case, Request::Ping>) {
                return Response::Pong{};
            } else if constexpr (std::is_same_v<Case, Request::GetState>) {
                // The firmware reported is always the constant reportedFirmware, not a value read
                // from the controller.
                return Response::State{m_isHardwareConnected ? ZI3ConnectionState::connected(reportedFirmware)
                                                             : ZI3ConnectionState::disconnected()};
            } else if constexpr (std::is_same_v<Case, Request::GetCalibration>) {
                // Reports the active preset's calibration, or the standard settings when the
                // preset has no expression pedal.
                if (const auto& expression = m_mapping.preset().expression) {
                    return Response::Calibration{
                        {expression->rawMinimum, expression->rawMaximum, expression->inverted}};
                }
                return Response::Calibration{ZI3CalibrationSettings::standard()};
            } else if constexpr (std::is_same_v<Case, Request::GetAudioState>) {
                // handleRequest() answers this one without the lock; this is that answer all the same.
                return audioState(m_sharedAudioSession);
            } else if constexpr (std::is_same_v<Case, Request::GetPreset>) {
                return Response::Preset{m_mapping.preset()};
            } else if constexpr (std::is_same_v<Case, Request::SetPreset>) {
                try {
                    replacePreset(value.preset);
                } catch (const std::exception& failure) {
                    return error(std::string("Invalid preset: ") + failure.what());
                }
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::UpdateToggleDefaults>) {
                try {
                    // Validation runs before either update, so an invalid preset is refused before
                    // the engine is touched.
                    value.preset.validate();
                    if (value.active) {
                        m_mapping.updateActiveDefaults(value.preset);
                    } else {
                        // A one-element span over the request's preset.
                        m_mapping.updateRememberedDefaults(std::span(&value.preset, 1));
                    }
                } catch (const std::exception& failure) {
                    return error(failure.what());
                }
                return Response::Success{};
            } else if constexpr (std::is_same_v<Case, Request::SetResetPresets> ||
                                 std::is_same_v<Case, Request::ConfigureResetTrigger>) {
                return error("MIDI input is not included in this edition.");
            } else {
                // Dependent-false assertion: adding a request alternative without a branch here
                // fails to compile.
                static_assert(!sizeof(Case), "every request case needs an answer");
            }
        },
        request.value);
}

ZI3IPCResponse BridgeOutput::setExpression(double position) {
    const auto& expression = m_mapping.preset().expression;
    // isfinite also rejects NaN, which would otherwise pass both range comparisons.
    if (!std::isfinite(position) || position < 0.0 || position > 1.0 || !expression) {
        return error("Invalid expression position or expression disabled");
    }
    // Example: rawMinimum 1000, rawMaximum 5000, position 0.25. Not inverted, travel is 0.25, span
    // is 4000 and raw is 2000. Inverted, travel is 0.75 and raw is 4000.
    const double travel = expression->inverted ? 1.0 - position : position;
    const double span = static_cast<double>(expression->rawMaximum - expression->rawMinimum);
    const std::int64_t raw =
        std::clamp<std::int64_t>(expression->rawMinimum + std::llround(travel * span), 0, largestRawValue);
    handleLocked(ZI3AnalogChanged{pedalChannel, static_cast<std::uint16_t>(raw), travel});
    return Response::Success{};
}

ZI3IPCResponse BridgeOutput::testLights(std::uint16_t mask) {
    // Only the presence of a lamp writer is checked here; the mask is passed on as given.
    if (!m_lightController) {
        return error("Invalid LED mask or pedal disconnected");
    }
    // The test image is shown but never kept: the bridge's own image is what comes back afterwards.
    ZI3LightState testImage = m_lights;
    testImage.setDiagnosticLEDMask(mask);
    try {
        m_lightController->write(testImage);
    } catch (const std::exception& failure) {
        return error(std::string("LED test write failed: ") + failure.what());
    }
    // The generation is bumped only after a successful write. Any restore already pending from an
    // earlier test then finds a stale generation and does nothing.
    const std::int64_t generation = ++m_lightTestGeneration;
    // A weak reference keeps the pending restore from holding the bridge alive; if the bridge is
    // gone, the task does nothing.
    std::weak_ptr<BridgeOutput> weakBridge = weak_from_this();
    auto restore = [weakBridge, generation] {
        if (const auto bridge = weakBridge.lock()) {
            bridge->restoreLightsAfterTest(generation);
        }
    };
    // With no runAfter in the environment, a detached thread from zi3::runAfter is used instead.
    if (m_environment.runAfter) {
        m_environment.runAfter(lampTestDuration, std::move(restore));
    } else {
        zi3::runAfter(lampTestDuration, std::move(restore));
    }
    return Response::Success{};
}

void BridgeOutput::restoreLightsAfterTest(std::int64_t generation) {
    std::lock_guard guard(m_lock);
    // Only the latest lamp test restores; a stopped bridge has already blanked the lamps.
    if (generation != m_lightTestGeneration || m_stopped || !m_lightController) {
        return;
    }
    try {
        // A failed restore write is ignored, because no client is waiting for this answer.
        m_lightController->write(m_lights);
    } catch (const std::exception&) {
    }
}

ZI3IPCResponse BridgeOutput::setCalibration(const ZI3CalibrationSettings& settings) {
    // A copy is edited so that the new calibration goes through replacePreset, with the same
    // releases and lamp refresh as SetPreset.
    ZI3MIDIPreset preset = m_mapping.preset();
    if (!preset.expression) {
        return error("Expression pedal disabled in active preset");
    }
    preset.expression->rawMinimum = settings.rawMinimum;
    preset.expression->rawMaximum = settings.rawMaximum;
    preset.expression->inverted = settings.inverted;
    try {
        replacePreset(preset);
    } catch (const std::exception& failure) {
        return error(std::string("Failed to apply calibration: ") + failure.what());
    }
    return Response::Success{};
}

ZI3IPCResponse BridgeOutput::restartService() {
    if (!m_managed) {
        return error("Restart is available only for the installed MIDI service.");
    }
    // Repeated requests still get Success, but only the first one schedules anything; nothing here
    // clears the flag.
    if (!m_restartScheduled) {
        m_restartScheduled = true;
        // The answer reaches the client first; the service manager then starts a fresh service.
        auto restart = [bridge = shared_from_this()] { bridge->stopAndExit(1); };
        if (m_environment.runAfter) {
            m_environment.runAfter(restartDelay, std::move(restart));
        } else {
            zi3::runAfter(restartDelay, std::move(restart));
        }
    }
    return Response::Success{};
}

void BridgeOutput::replacePreset(const ZI3MIDIPreset& preset) {
    // Copied before the engine swaps presets, so that releases can be routed by the old preset's
    // outputs.
    const ZI3MIDIPreset previous = m_mapping.preset();
    const std::vector<ZI3MIDIMessage> releases = m_mapping.replacePreset(preset);
    // What the old preset still held goes off where the old preset sent it.
    for (const ZI3MIDIMessage& message : releases) {
        // Releases are published without logging, and publish's result is ignored.
        publish(message.bytes(), false, &previous, std::nullopt, std::nullopt);
    }
    // The switch lamps are refreshed only after every release has been published.
    refreshSwitchLights();
}
