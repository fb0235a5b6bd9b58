#pragma once

#include "Preset/ZI3MIDIPreset.h"

// The two kinds of preset in the preset bar: dynamic presets step with PREV and NEXT, static ones
// use every switch for MIDI.
enum class ZI3PresetGroup { dynamic, staticGroup };

// Dynamic when PREV or NEXT is assigned, static when neither is.
inline ZI3PresetGroup presetGroup(const ZI3MIDIPreset& preset) noexcept {
    return preset.hasPresetNavigation() ? ZI3PresetGroup::dynamic : ZI3PresetGroup::staticGroup;
}
