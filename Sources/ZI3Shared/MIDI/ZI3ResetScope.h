#pragma once

#include "MIDI/ZI3ToggleResetTarget.h"
#include "Preset/ZI3MIDIPreset.h"

#include <optional>
#include <span>
#include <variant>

// A reset applies to this one preset.
struct ZI3ResetScopePreset {
    ZI3MIDIPreset preset;
    friend bool operator==(const ZI3ResetScopePreset&, const ZI3ResetScopePreset&) = default;
};

// A reset applies to all presets.
struct ZI3ResetScopeAll {
    friend bool operator==(const ZI3ResetScopeAll&, const ZI3ResetScopeAll&) = default;
};

// Where a toggle reset applies.
using ZI3ResetScope = std::variant<ZI3ResetScopePreset, ZI3ResetScopeAll>;

namespace zi3 {

// The presets a reset target reaches from the current preset. A Dynamic preset (one with PREV or NEXT)
// takes part in a set list, so "all" resets all of them and a number picks one of `dynamicPresets` by
// its 1-based position; a Static preset stands alone, so "all" means itself and a number means
// nothing. Absent when the target reaches no preset.
std::optional<ZI3ResetScope> resolveResetScope(const ZI3ToggleResetTarget& target,
                                               const ZI3MIDIPreset& current,
                                               std::span<const ZI3MIDIPreset> dynamicPresets);

} // namespace zi3
