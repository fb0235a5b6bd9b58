#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit universally unique identifier, written as 36 upper-case characters
// ("00000000-0000-0000-0000-00000000000D").
struct ZI3UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) identifier.
    static ZI3UUID random();

    // Reads exactly 36 characters with hyphens at offsets 8, 13, 18 and 23 and hexadecimal digits
    // of either case everywhere else; anything else is no identifier.
    static std::optional<ZI3UUID> fromString(std::string_view text) noexcept;

    // The upper-case form.
    std::string string() const;

    friend auto operator<=>(const ZI3UUID&, const ZI3UUID&) = default;
};
