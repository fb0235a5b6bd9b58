/*
 * Maps a raw pedal reading onto a 0–1 position and a 0–127 controller value, and reads and writes
 * the mapping as JSON. calculateMidiValue is built on calculatePosition, so both share the
 * clamping, the empty-range rule and the inversion. fromJSON checks the object against the six
 * declared keys before it reads any field.
 */
#include "Preset/ZI3ExpressionMapping.h"

#include "Preset/ZI3PresetJSONKeys.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// These are exactly the keys that fromJSON reads and toJSON writes; any other key is passed to
// refuseUnknownPresetFields as unknown.
constexpr std::array<std::string_view, 6> declaredKeys{
    "output", "channel", "controller", "rawMinimum", "rawMaximum", "inverted",
};

} // namespace

ZI3ExpressionMapping::ZI3ExpressionMapping(std::int64_t channel, std::int64_t controller,
                                           std::int64_t rawMinimum, std::int64_t rawMaximum, bool inverted)
    : channel(channel), controller(controller), rawMinimum(rawMinimum), rawMaximum(rawMaximum),
      inverted(inverted) {}

double ZI3ExpressionMapping::calculatePosition(std::int64_t rawValue) const noexcept {
    // An empty or reversed range would give a zero or negative span, so it maps to 0 whatever
    // `inverted` says.
    if (rawMinimum >= rawMaximum) {
        return 0.0;
    }
    // The clamp keeps the offset below within the span; std::clamp requires rawMinimum <=
    // rawMaximum, which the check above guarantees.
    const std::int64_t clamped = std::clamp(rawValue, rawMinimum, rawMaximum);
    // Differences of two 64-bit values can exceed the signed range; as unsigned they are exact
    // because both are non-negative here.
    const std::uint64_t offset = static_cast<std::uint64_t>(clamped) - static_cast<std::uint64_t>(rawMinimum);
    // With the defaults 40 and 613 the span is 573; a reading of 326 gives an offset of 286 and a
    // position of about 0.499.
    const std::uint64_t span =
        static_cast<std::uint64_t>(rawMaximum) - static_cast<std::uint64_t>(rawMinimum);
    const double position = static_cast<double>(offset) / static_cast<double>(span);
    return inverted ? 1.0 - position : position;
}

// Continuing the example, 0.499 × 127 ≈ 63.39, which rounds to 63. A reading at or below 40 gives
// 0 and one at or above 613 gives 127; inversion swaps the two ends.
std::uint8_t ZI3ExpressionMapping::calculateMidiValue(std::int64_t rawValue) const noexcept {
    // std::round rounds halves away from zero.
    const double value = std::round(calculatePosition(rawValue) * 127.0);
    // A position in 0–1 already yields 0–127, so this clamp only guards the cast.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 127.0));
}

ZI3ExpressionMapping ZI3ExpressionMapping::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    // Unknown keys are checked first, so an object with a stray key fails on that key even when a
    // required field is also missing.
    zi3::refuseUnknownPresetFields(object, declaredKeys);
    ZI3ExpressionMapping mapping;
    mapping.output = object.optionalEnumeration<ZI3MIDIOutput>("output");
    mapping.channel = object.integer("channel");
    mapping.controller = object.integer("controller");
    mapping.rawMinimum = object.integer("rawMinimum");
    mapping.rawMaximum = object.integer("rawMaximum");
    // A missing "inverted" means false; toJSON always writes it, so a round trip makes the value
    // explicit.
    mapping.inverted = object.optionalBoolean("inverted").value_or(false);
    return mapping;
}

nlohmann::json ZI3ExpressionMapping::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["channel"] = channel;
    object["controller"] = controller;
    object["rawMinimum"] = rawMinimum;
    object["rawMaximum"] = rawMaximum;
    object["inverted"] = inverted;
    // "output" is written only when set, which matches its optional read in fromJSON.
    if (output) {
        object["output"] = zi3::jsonText(*output);
    }
    return object;
}
