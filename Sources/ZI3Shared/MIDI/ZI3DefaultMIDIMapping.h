#pragma once

#include "MIDI/ZI3MIDIMessage.h"
#include "Protocol/ZI3Event.h"

#include <cstdint>
#include <optional>

// A fixed mapping that needs no preset: switches 1 to 9 send controllers 20 to 28 (127 pressed, 0
// released) and the expression pedal on analog channel 3 sends controller 11, all on one channel. It
// keeps no toggle, lamp or held-switch state: a repeated press repeats its message, and a release is
// sent whether or not a press came before.
class ZI3DefaultMIDIMapping {
public:
    // The channel is the low nibble of the status byte, 0 to 15, and expressionMinimum must lie below
    // expressionMaximum. Other values are a programming error and end the program.
    ZI3DefaultMIDIMapping(std::uint8_t channel, std::uint16_t expressionMinimum,
                          std::uint16_t expressionMaximum);

    std::uint8_t channel() const noexcept { return m_channel; }
    std::uint16_t expressionMinimum() const noexcept { return m_expressionMinimum; }
    std::uint16_t expressionMaximum() const noexcept { return m_expressionMaximum; }

    // The control change for the event, or absent; a pedal value equal to the last one sent is absent.
    std::optional<ZI3MIDIMessage> message(const ZI3Event& event);

private:
    std::uint8_t expressionMIDIValue(std::uint16_t rawValue) const noexcept;

    std::uint8_t m_channel;
    std::uint16_t m_expressionMinimum;
    std::uint16_t m_expressionMaximum;
    std::optional<std::uint8_t> m_lastExpressionValue;
};
