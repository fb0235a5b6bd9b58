/*
 * Validates MIDI 1.0 channel-voice messages, packs them into a type-2 universal MIDI packet word,
 * and renders them as a short line of text. description calls umpWord only to validate, so both
 * functions accept exactly the same byte sequences.
 */
#include "MIDI/ZI3MIDIEncoding.h"

#include "Preset/ZI3PresetError.h"

namespace {

constexpr std::uint32_t midi1ChannelVoiceType = 0x20000000;

bool takesOneDataByte(std::uint8_t status) noexcept {
    // Status bytes 0xC0 to 0xDF are program change and channel pressure, which carry a single data
    // byte.
    return status >= 0xC0 && status <= 0xDF;
}

} // namespace

std::uint32_t ZI3MIDIEncoding::umpWord(std::span<const std::uint8_t> message) {
    if (message.empty() || message[0] < 0x80 || message[0] > 0xEF) {
        throw ZI3PresetError("Expected a MIDI channel-voice status (0x80...0xEF)");
    }
    const std::uint8_t status = message[0];
    const std::size_t expectedLength = takesOneDataByte(status) ? 2 : 3;
    if (message.size() != expectedLength) {
        throw ZI3PresetError("Invalid MIDI message length or data byte");
    }
    for (const std::uint8_t dataByte : message.subspan(1)) {
        if (dataByte >= 0x80) {
            throw ZI3PresetError("Invalid MIDI message length or data byte");
        }
    }
    // Example: 0xB0, 20, 127 gives 0x20000000 | 0xB00000 | 0x1400 | 0x7F = 0x20B0147F.
    const std::uint32_t secondData = expectedLength == 3 ? message[2] : 0;
    return midi1ChannelVoiceType | (std::uint32_t{status} << 16) | (std::uint32_t{message[1]} << 8) |
           secondData;
}

std::string ZI3MIDIEncoding::description(std::span<const std::uint8_t> message) {
    try {
        umpWord(message);
    } catch (const ZI3PresetError&) {
        return "Invalid MIDI message";
    }
    // Reading message[1], and message[2] for three-byte kinds, is within bounds here because
    // umpWord has already checked the length.
    const std::uint8_t status = message[0];
    // The low nibble is the zero-based channel and is shown one-based, so status 0x90 reads "ch1".
    std::string text = "MIDI ch" + std::to_string((status & 0x0F) + 1);
    const std::string first = std::to_string(message[1]);
    switch (status & 0xF0) {
    case 0x80:
        return text + " Note " + first + " OFF velocity " + std::to_string(message[2]);
    case 0x90:
        return text + " Note " + first + " ON velocity " + std::to_string(message[2]);
    case 0xB0:
        return text + " CC" + first + " = " + std::to_string(message[2]);
    case 0xC0:
        return text + " Program " + first + " (zero-based)";
    default:
        break;
    }
    // Aftertouch, channel pressure and pitch bend: the bytes as they are.
    text += " [";
    for (std::size_t position = 0; position < message.size(); ++position) {
        if (position > 0) {
            text += ", ";
        }
        text += std::to_string(message[position]);
    }
    return text + "]";
}
