#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <variant>

// Reset the toggles of the preset at this 1-based position among the Dynamic presets.
struct ZI3ToggleResetPreset {
    std::int64_t number = 0;
    friend auto operator<=>(const ZI3ToggleResetPreset&, const ZI3ToggleResetPreset&) = default;
};

// Reset every toggle.
struct ZI3ToggleResetAll {
    friend auto operator<=>(const ZI3ToggleResetAll&, const ZI3ToggleResetAll&) = default;
};

// What an incoming reset message asks for. Ordered and hashable, so that it can key a map or a set.
using ZI3ToggleResetTarget = std::variant<ZI3ToggleResetPreset, ZI3ToggleResetAll>;

template <>
struct std::hash<ZI3ToggleResetPreset> {
    std::size_t operator()(const ZI3ToggleResetPreset& target) const noexcept {
        return std::hash<std::int64_t>{}(target.number);
    }
};

template <>
struct std::hash<ZI3ToggleResetAll> {
    std::size_t operator()(const ZI3ToggleResetAll&) const noexcept { return 0; }
};
