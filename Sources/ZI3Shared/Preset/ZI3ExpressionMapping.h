#pragma once

#include "Preset/ZI3PresetEnums.h"

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

// The expression pedal's assignment: one continuous controller over a calibrated raw range.
struct ZI3ExpressionMapping {
    std::optional<ZI3MIDIOutput> output; // absent means mac
    std::int64_t channel = 1;            // 1 to 16
    std::int64_t controller = 11;        // 0 to 127
    std::int64_t rawMinimum = 40;        // raw pedal reading of the low end
    std::int64_t rawMaximum = 613;       // raw pedal reading of the high end
    bool inverted = false;

    ZI3ExpressionMapping() = default;
    // `output` starts absent.
    ZI3ExpressionMapping(std::int64_t channel, std::int64_t controller, std::int64_t rawMinimum,
                         std::int64_t rawMaximum, bool inverted);

    // The controller value 0 to 127 for a raw reading: clamped to the raw range, scaled, inverted
    // when asked, halves rounded away from zero; 0 when the range is empty or reversed.
    std::uint8_t calculateMidiValue(std::int64_t rawValue) const noexcept;
    // The same position 0 to 1, unscaled and unrounded.
    double calculatePosition(std::int64_t rawValue) const noexcept;

    // Reads an expression object strictly (unknown keys first, then the fields; "output" and
    // "inverted" optional). Not validated here; the preset does that.
    static ZI3ExpressionMapping fromJSON(const zi3::StrictJSONValue& value);
    // "channel", "controller", "rawMinimum", "rawMaximum", "inverted" always; "output" when present.
    nlohmann::json toJSON() const;

    friend bool operator==(const ZI3ExpressionMapping&, const ZI3ExpressionMapping&) = default;
};
