#pragma once

#include <cstdint>
#include <string>

// The names of the MIDI controller numbers, as the MIDI value menus show them.
namespace ZI3CCNames {

// "7 · Channel Volume", "39 · Channel Volume (LSB)", "3 · Undefined": the number, a middle dot and the
// name; 32 to 63 are the low bytes of 0 to 31.
std::string label(std::int64_t controller);

} // namespace ZI3CCNames
