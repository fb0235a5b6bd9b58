/*
 * Builds the menu label for a MIDI controller number by a linear lookup in a fixed table of names.
 * Numbers 32 to 63 reuse the name of the controller 32 below them, with " (LSB)" appended. Numbers
 * that have no table entry are named "Undefined".
 */
#include "MIDI/ZI3CCNames.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

struct ControllerName {
    std::int64_t controller;
    std::string_view name;
};

// Only named controllers are listed. Gaps such as 3, 9 and 14 fall through to Undefined. The
// linear search does not need the entries sorted.
constexpr ControllerName controllerNames[] = {
    {0, "Bank Select"},
    {1, "Modulation"},
    {2, "Breath"},
    {4, "Foot Controller"},
    {5, "Portamento Time"},
    {6, "Data Entry"},
    {7, "Channel Volume"},
    {8, "Balance"},
    {10, "Pan"},
    {11, "Expression"},
    {12, "Effect Control 1"},
    {13, "Effect Control 2"},
    {16, "General Purpose 1"},
    {17, "General Purpose 2"},
    {18, "General Purpose 3"},
    {19, "General Purpose 4"},
    {64, "Sustain Pedal"},
    {65, "Portamento Switch"},
    {66, "Sostenuto"},
    {67, "Soft Pedal"},
    {68, "Legato Switch"},
    {69, "Hold 2"},
    {70, "Sound Variation"},
    {71, "Timbre / Harmonic Intensity"},
    {72, "Release Time"},
    {73, "Attack Time"},
    {74, "Brightness"},
    {75, "Decay Time"},
    {76, "Vibrato Rate"},
    {77, "Vibrato Depth"},
    {78, "Vibrato Delay"},
    {79, "Sound Controller 10"},
    {80, "General Purpose 5"},
    {81, "General Purpose 6"},
    {82, "General Purpose 7"},
    {83, "General Purpose 8"},
    {84, "Portamento Control"},
    {88, "High Resolution Velocity Prefix"},
    {91, "Effects 1 Depth / Reverb"},
    {92, "Effects 2 Depth / Tremolo"},
    {93, "Effects 3 Depth / Chorus"},
    {94, "Effects 4 Depth / Celeste"},
    {95, "Effects 5 Depth / Phaser"},
    {96, "Data Increment"},
    {97, "Data Decrement"},
    {98, "NRPN LSB"},
    {99, "NRPN MSB"},
    {100, "RPN LSB"},
    {101, "RPN MSB"},
    {120, "All Sound Off"},
    {121, "Reset All Controllers"},
    {122, "Local Control"},
    {123, "All Notes Off"},
    {124, "Omni Off"},
    {125, "Omni On"},
    {126, "Mono Mode"},
    {127, "Poly Mode"},
};

std::string_view nameOf(std::int64_t controller) noexcept {
    const auto* entry =
        std::find_if(std::begin(controllerNames), std::end(controllerNames),
                     [&](const ControllerName& candidate) { return candidate.controller == controller; });
    // The first matching entry wins. Negative numbers and numbers above 127 find nothing and get
    // "Undefined".
    return entry == std::end(controllerNames) ? std::string_view("Undefined") : entry->name;
}

} // namespace

std::string ZI3CCNames::label(std::int64_t controller) {
    std::string name;
    // Example: 39 looks up 7 and gives "39 · Channel Volume (LSB)". 35 looks up 3, which has no
    // entry, and gives "35 · Undefined (LSB)".
    if (controller >= 32 && controller <= 63) {
        name = std::string(nameOf(controller - 32)) + " (LSB)";
    } else {
        name = std::string(nameOf(controller));
    }
    // The escaped byte pair is the UTF-8 middle dot that separates the number from the name.
    return std::to_string(controller) + " \xC2\xB7 " + name;
}
