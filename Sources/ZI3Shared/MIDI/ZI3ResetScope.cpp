/*
 * Maps a reset target to the presets it covers, with the result depending on whether the current
 * preset navigates between presets.
 */
#include "MIDI/ZI3ResetScope.h"

std::optional<ZI3ResetScope> zi3::resolveResetScope(const ZI3ToggleResetTarget& target,
                                                    const ZI3MIDIPreset& current,
                                                    std::span<const ZI3MIDIPreset> dynamicPresets) {
    const bool currentIsDynamic = current.hasPresetNavigation();
    if (std::holds_alternative<ZI3ToggleResetAll>(target)) {
        if (currentIsDynamic) {
            return ZI3ResetScopeAll{};
        }
        // For a static current preset, reset-all shrinks to a reset of that preset alone.
        return ZI3ResetScopePreset{current};
    }
    const std::int64_t number = std::get<ZI3ToggleResetPreset>(target).number;
    // 127 is the reset-all value of a control change and never a position.
    if (!currentIsDynamic || number < 1 || number > 126 ||
        static_cast<std::uint64_t>(number) > dynamicPresets.size()) {
        return std::nullopt;
    }
    // Position 1 is index 0. The size check above keeps this in bounds; for example, number 3
    // needs at least three presets.
    return ZI3ResetScopePreset{dynamicPresets[static_cast<std::size_t>(number - 1)]};
}
