/*
 * Linear searches of a preset list by id, telling whether a preset is present and where the first
 * match sits.
 */
#pragma once

#include "Preset/ZI3MIDIPreset.h"

#include <algorithm>
#include <optional>
#include <vector>

// Finding presets by id in the model's lists.

inline bool containsID(const std::vector<ZI3MIDIPreset>& presets, const ZI3UUID& id) {
    return std::any_of(presets.begin(), presets.end(),
                       [&](const ZI3MIDIPreset& preset) { return preset.id == id; });
}

inline std::optional<std::size_t> positionOf(const std::vector<ZI3MIDIPreset>& presets, const ZI3UUID& id) {
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const ZI3MIDIPreset& preset) { return preset.id == id; });
    if (found == presets.end()) {
        return std::nullopt;
    }
    // Example: a match in the third entry gives 2.
    return static_cast<std::size_t>(found - presets.begin());
}
