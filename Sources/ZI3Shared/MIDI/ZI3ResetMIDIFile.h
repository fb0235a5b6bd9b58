#pragma once

#include <cstdint>
#include <vector>

// A one-track Standard MIDI File that carries one toggle-reset message: a control change 111 on
// channel 16 with the reset value, in a track named after what it resets.
namespace ZI3ResetMIDIFile {

// Value 127 resets every toggle ("Tambrook Reset Toggles"); 1 to 126 reset one Dynamic preset
// ("Tambrook Reset Preset <value>"). Throws ZI3PresetError for values outside 1 to 127.
std::vector<std::uint8_t> make(std::int64_t value);

} // namespace ZI3ResetMIDIFile
