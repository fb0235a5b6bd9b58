#pragma once

#include <cstdint>
#include <span>
#include <string>

// MIDI 1.0 channel-voice messages as raw bytes: their check, their universal MIDI packet word and the
// one-line text the service prints for every message it sends.
namespace ZI3MIDIEncoding {

// The 32-bit word of message type 2 (MIDI 1.0 channel voice), group 0: status in bits 23 to 16, the
// data bytes below it, 0 in place of a missing second data byte. Throws ZI3PresetError for anything
// but a whole channel-voice message, before anything is encoded.
std::uint32_t umpWord(std::span<const std::uint8_t> message);

// "MIDI ch1 CC20 = 127" and the like; "Invalid MIDI message" for bytes umpWord refuses.
std::string description(std::span<const std::uint8_t> message);

} // namespace ZI3MIDIEncoding
