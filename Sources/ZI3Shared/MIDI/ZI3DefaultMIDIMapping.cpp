/*
 * Turns controller events into control-change messages on one fixed channel. Switch presses and
 * releases become controllers 20 to 28, and readings from analog channel 3 are scaled to
 * controller 11. The constructor aborts on a bad channel or range. message() remembers the last
 * expression value, so a pedal reading that scales to the same value produces nothing.
 */
#include "MIDI/ZI3DefaultMIDIMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint8_t controlChange = 0xB0;
constexpr std::int64_t firstSwitchController = 19; // switch i sends controller 19 + i
constexpr std::uint8_t expressionController = 11;
constexpr std::int64_t pedalChannel = 3;
constexpr std::uint8_t pressedValue = 127;

// Checked in every build, not only with assertions on: a mapping with these values would send
// messages on another channel's status or divide by zero.
void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ZI3DefaultMIDIMapping: precondition failed: %s\n", what);
        std::abort();
    }
}

} // namespace

ZI3DefaultMIDIMapping::ZI3DefaultMIDIMapping(std::uint8_t channel, std::uint16_t expressionMinimum,
                                             std::uint16_t expressionMaximum)
    : m_channel(channel), m_expressionMinimum(expressionMinimum), m_expressionMaximum(expressionMaximum) {
    require(channel <= 15, "channel must be 0 to 15");
    require(expressionMinimum < expressionMaximum, "expressionMinimum must be below expressionMaximum");
}

std::optional<ZI3MIDIMessage> ZI3DefaultMIDIMapping::message(const ZI3Event& event) {
    // The control-change status takes the channel in its low nibble; channel 2 gives 0xB2.
    const auto status = static_cast<std::uint8_t>(controlChange | m_channel);
    const auto switchMessage = [&](std::int64_t index, std::uint8_t value) -> std::optional<ZI3MIDIMessage> {
        // Indices outside 1 to 9 yield no message, which keeps the controller numbers within 20 to
        // 28.
        if (index < 1 || index > 9) {
            return std::nullopt;
        }
        return ZI3MIDIMessage{status, static_cast<std::uint8_t>(firstSwitchController + index), value};
    };
    if (const auto* pressed = std::get_if<ZI3SwitchPressed>(&event)) {
        return switchMessage(pressed->index, pressedValue);
    }
    if (const auto* released = std::get_if<ZI3SwitchReleased>(&event)) {
        return switchMessage(released->index, 0);
    }
    if (const auto* analog = std::get_if<ZI3AnalogChanged>(&event);
        analog && analog->channel == pedalChannel) {
        const std::uint8_t value = expressionMIDIValue(analog->rawValue);
        // The comparison happens after scaling, so raw changes that map to the same 0 to 127 value
        // are dropped. The first pedal reading is always sent because nothing has been stored yet.
        if (m_lastExpressionValue == value) {
            return std::nullopt;
        }
        m_lastExpressionValue = value;
        return ZI3MIDIMessage{status, expressionController, value};
    }
    return std::nullopt;
}

std::uint8_t ZI3DefaultMIDIMapping::expressionMIDIValue(std::uint16_t rawValue) const noexcept {
    const std::uint16_t clamped = std::clamp(rawValue, m_expressionMinimum, m_expressionMaximum);
    // The subtraction cannot wrap because clamped is never below the minimum. Example: minimum
    // 100, maximum 900, raw 500 gives 400/800 = 0.5, and 63.5 rounds to 64. A raw value of 50
    // clamps to 100 and gives 0.
    const double fraction = static_cast<double>(clamped - m_expressionMinimum) /
                            static_cast<double>(m_expressionMaximum - m_expressionMinimum);
    // std::round rounds halves away from zero; the fraction lies in 0 to 1, so the result in 0 to 127.
    return static_cast<std::uint8_t>(std::round(fraction * 127.0));
}
