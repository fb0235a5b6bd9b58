#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The controller's DIN MIDI OUT command: 0x07, 0x00, the byte count, then the MIDI bytes unchanged.
namespace ZI3DINMIDI {

// The most MIDI bytes one 64-byte command buffer carries after its three header bytes.
inline constexpr std::size_t maximumMessageSize = 61;

// Throws ZI3PresetError for 0 bytes or more than 61; the bytes themselves are not checked.
std::vector<std::uint8_t> packet(std::span<const std::uint8_t> message);

} // namespace ZI3DINMIDI
