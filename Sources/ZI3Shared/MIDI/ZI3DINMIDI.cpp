/*
 * Wraps raw MIDI bytes in the controller's DIN MIDI OUT command: the command byte, a zero, the
 * byte count, and then the bytes themselves.
 */
#include "MIDI/ZI3DINMIDI.h"

#include "Preset/ZI3PresetError.h"
#include "Protocol/ZI3DeviceProtocol.h"

std::vector<std::uint8_t> ZI3DINMIDI::packet(std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > maximumMessageSize) {
        throw ZI3PresetError("MIDI OUT packet requires 1...61 bytes");
    }
    // The count fits in one byte because the check above keeps it at 61 or less.
    std::vector<std::uint8_t> command{zi3::rawValue(ZI3Command::midiWrite), 0x00,
                                      static_cast<std::uint8_t>(message.size())};
    command.insert(command.end(), message.begin(), message.end());
    return command;
}
