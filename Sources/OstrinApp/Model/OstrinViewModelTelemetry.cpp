#include "Model/OstrinViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The pedal's MIDI value as the display shows it for a while: right-aligned in three characters.
std::string overrideText(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", static_cast<int>(value));
    return text;
}

} // namespace

void OstrinViewModel::handleTelemetry(const ZI3TelemetryEvent& event) {
    std::visit(
        Overloaded{
            [this](const ZI3TelemetryEvent::SwitchEvent& switchEvent) { handleSwitchEvent(switchEvent); },
            [this](const ZI3TelemetryEvent::PedalEvent& pedalEvent) { handlePedalEvent(pedalEvent); },
            [this](const ZI3TelemetryEvent::StateChanged& changed) {
                setConnectionState(changed.state);
                if (changed.state.isConnected()) {
                    updateHardwareDisplay();
                } else {
                    clearLiveHardwareState();
                }
            },
            [this](const ZI3TelemetryEvent::MIDIDispatched& dispatched) { handleMIDIDispatched(dispatched); },
            [this](const ZI3TelemetryEvent::OperationFailed& failed) { setMidiOutputError(failed.text); },
            [this](const ZI3TelemetryEvent::TogglesReset&) { incrementSwitchInteractionRevision(); },
        },
        event.value);
}

void OstrinViewModel::handleSwitchEvent(const ZI3TelemetryEvent::SwitchEvent& event) {
    const bool knownSwitch = event.index >= 1 && event.index <= 9;
    if (knownSwitch) {
        m_savableToggleStates[event.index] = event.lightOn;
    }
    m_switchStateStore->setState(event.index, OstrelSwitchState{event.pressed, event.lightOn});
    // A switch the controller does not have is shown as reported, and selects and steps nothing.
    if (!event.pressed || !knownSwitch) {
        return;
    }
    if (!m_isEditing) {
        m_selectedSwitchIndex = event.index;
    }
    // The service sends no MIDI for PREV and NEXT; stepping through the presets is done here.
    if (m_currentPreset.prevSwitchIndex == event.index) {
        previousPreset();
    } else if (m_currentPreset.nextSwitchIndex == event.index) {
        nextPreset();
    }
}

void OstrinViewModel::handlePedalEvent(const ZI3TelemetryEvent::PedalEvent& event) {
    // The on-screen pedal has the say for a moment after each of its moves.
    if (m_lastVirtualExpressionTime &&
        m_services.clock->monotonicNow() - *m_lastVirtualExpressionTime < virtualPedalWindow) {
        return;
    }
    m_liveState->setRaw(event.raw);

    const std::optional<ZI3CalibrationSettings> wizard = m_isCalibrating && m_calibrationStep == 3
                                                             ? wizardCalibration()
                                                             : std::optional<ZI3CalibrationSettings>();
    if (wizard) {
        const ZI3ExpressionMapping range(1, 0, wizard->rawMinimum, wizard->rawMaximum, wizard->inverted);
        m_liveState->setPosition(range.calculatePosition(event.raw));
        m_liveState->setMidiValue(range.calculateMidiValue(event.raw));
    } else if (!m_currentPreset.expression) {
        m_liveState->setPosition(event.position);
        m_liveState->setMidiValue(event.midiValue);
    } else {
        m_liveState->setPosition(m_currentPreset.expression->calculatePosition(event.raw));
        m_liveState->setMidiValue(m_currentPreset.expression->calculateMidiValue(event.raw));
    }

    if (m_isCalibrating) {
        if (m_calibrationStep == 1) {
            setWizardMeasuredMin(event.raw);
        } else if (m_calibrationStep == 2) {
            setWizardMeasuredMax(event.raw);
        }
    }

    // A repeat of the shown value neither extends the override nor pushes the display again.
    std::string text = overrideText(m_liveState->midiValue());
    if (m_liveState->displayOverride() == text) {
        return;
    }
    m_liveState->setDisplayOverride(std::move(text));
    m_displayResetTimer = m_services.timers->start(displayOverrideDuration, TimerRepeat::once,
                                                   [this] { displayOverrideEnded(); });
    updateHardwareDisplay();
}

void OstrinViewModel::displayOverrideEnded() {
    if (m_liveState->displayOverride()) {
        m_liveState->setDisplayOverride(std::nullopt);
    }
    updateHardwareDisplay();
}

void OstrinViewModel::handleMIDIDispatched(const ZI3TelemetryEvent::MIDIDispatched& event) {
    // GCC 12 at -O2 and above reports a possible overlap of more than 2^63 bytes in the "[" + time
    // below: its known false positive for a string literal inserted into a std::string. The literal
    // never lies inside the string's own buffer, and the lengths are checked before any copy.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    OstrelMonitorEvent line{m_services.identifiers->next(),
                            "[" + m_services.monitorTime->text(m_services.clock->wallNow()) + "] " +
                                event.description,
                            monitorColor(event.bytes, event.sourceIndex)};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    m_liveState->addEvent(std::move(line), monitorLineLimit);
}

void OstrinViewModel::clearLiveHardwareState() {
    m_savableToggleStates.clear();
    m_switchStateStore->setStates(OstrelSwitchStateStore::allOff());
    incrementSwitchInteractionRevision();
    if (m_liveState->displayOverride()) {
        m_liveState->setDisplayOverride(std::nullopt);
    }
    if (m_displayResetTimer) {
        m_displayResetTimer->stop();
    }
    m_lastVirtualExpressionTime.reset();
    m_lastVirtualExpressionValue.reset();
    const std::int64_t raw = m_liveState->raw();
    if (m_currentPreset.expression) {
        m_liveState->setPosition(m_currentPreset.expression->calculatePosition(raw));
        m_liveState->setMidiValue(m_currentPreset.expression->calculateMidiValue(raw));
    } else {
        m_liveState->setPosition(0.0);
        m_liveState->setMidiValue(0);
    }
    if (m_isCalibrating) {
        cancelCalibration();
    }
}

std::optional<ZI3SwitchColor> OstrinViewModel::monitorColor(std::span<const std::uint8_t> bytes,
                                                            std::optional<std::int64_t> sourceIndex) const {
    if (sourceIndex) {
        // Source 0 is the pedal, whose lamp is the toe switch's.
        return resolvedSwitchColor(*sourceIndex == 0 ? 9 : *sourceIndex);
    }
    if (bytes.size() < 2) {
        return std::nullopt;
    }
    const std::uint8_t status = bytes[0];
    const std::uint8_t kind = status & 0xF0;
    const std::int64_t channel = (status & 0x0F) + 1;
    const std::int64_t number = bytes[1];
    std::set<std::int64_t> matches;
    for (const ZI3SwitchMapping& mapping : m_currentPreset.switches) {
        const bool kindMatches = (mapping.type == ZI3MIDIAction::cc && kind == 0xB0) ||
                                 (mapping.type == ZI3MIDIAction::note && (kind == 0x80 || kind == 0x90)) ||
                                 (mapping.type == ZI3MIDIAction::programChange && kind == 0xC0);
        if (kindMatches && mapping.channel == channel && mapping.number == number) {
            matches.insert(mapping.index);
        }
    }
    if (const auto& expression = m_currentPreset.expression;
        expression && kind == 0xB0 && expression->channel == channel && expression->controller == number) {
        matches.insert(9);
    }
    if (matches.size() != 1) {
        return std::nullopt;
    }
    return resolvedSwitchColor(*matches.begin());
}

std::optional<ZI3SwitchColor> OstrinViewModel::resolvedSwitchColor(std::int64_t index) const {
    if (m_currentPreset.prevSwitchIndex == index || m_currentPreset.nextSwitchIndex == index) {
        return ZI3SwitchColor::yellow;
    }
    const auto mapping =
        std::find_if(m_currentPreset.switches.begin(), m_currentPreset.switches.end(),
                     [&](const ZI3SwitchMapping& candidate) { return candidate.index == index; });
    const std::optional<ZI3SwitchColor> color =
        mapping == m_currentPreset.switches.end() ? std::nullopt : mapping->color;
    // Yellow marks PREV and NEXT in a dynamic preset, so no other switch of it shows yellow.
    if (m_currentPreset.hasPresetNavigation() && color == ZI3SwitchColor::yellow) {
        return std::nullopt;
    }
    return color;
}

void OstrinViewModel::setVirtualSwitch(std::int64_t index, bool pressed) {
    if (index < 1 || index > 9) {
        return;
    }
    // The live state follows when the service reports the switch event.
    send(ZI3IPCRequest::SetSwitch{index, pressed});
}

void OstrinViewModel::setVirtualExpression(double value) {
    if (!std::isfinite(value) || !m_currentPreset.expression) {
        return;
    }
    const double position = std::clamp(value, 0.0, 1.0);
    const auto midiValue = static_cast<std::uint8_t>(std::round(position * 127.0));
    const auto now = m_services.clock->monotonicNow();
    const bool recent =
        m_lastVirtualExpressionTime && now - *m_lastVirtualExpressionTime < virtualPedalWindow;
    m_lastVirtualExpressionTime = now;
    m_liveState->setPosition(position);
    m_liveState->setMidiValue(midiValue);
    // A new value goes out at once; the same value again only after a pause.
    if (!recent || !m_lastVirtualExpressionValue || midiValue != *m_lastVirtualExpressionValue) {
        m_lastVirtualExpressionValue = midiValue;
        send(ZI3IPCRequest::SetExpression{static_cast<double>(midiValue) / 127.0});
    }
}
