/*
 * Defines the built-in presets using two helpers. controlChangeSwitches makes numbered
 * control-change switches, and builtIn wraps them into a version-1 preset with a fixed id and,
 * unless told otherwise, the standard pedal. When builtIn is asked to navigate, it puts PREV on
 * switch 5 and NEXT on switch 6. The factories differ only in switch count, naming, how many
 * leading switches toggle, and navigation. genericProgramChange builds its own switch list, and
 * blankDefault has neither switches nor a pedal; none of them calls validate().
 */
#include "Preset/ZI3MIDIPreset.h"

#include <array>
#include <functional>

namespace {

// The id text is parsed again on every call of a factory, so each call returns an equal id.
ZI3UUID fixedIdentifier(std::string_view text) {
    // The texts below are constants of this file; a malformed one is a programming error.
    return ZI3UUID::fromString(text).value();
}

// Channel 1, controller 11, raw 40 to 613 and not inverted: the same values as a
// default-constructed ZI3ExpressionMapping, with output left absent.
ZI3ExpressionMapping standardPedal() {
    return ZI3ExpressionMapping(1, 11, 40, 613, false);
}

// `count` momentary control-change switches 1...count on channel 1, controller index + 19.
std::vector<ZI3SwitchMapping>
controlChangeSwitches(std::int64_t count,
                      const std::function<std::optional<std::string>(std::int64_t index)>& nameOf,
                      std::int64_t toggleCount = 0) {
    std::vector<ZI3SwitchMapping> switches;
    for (std::int64_t index = 1; index <= count; ++index) {
        // The first toggleCount switches toggle and the rest are momentary; with count 9 and
        // toggleCount 4, switches 1–4 toggle and 5–9 are momentary, and the default 0 makes every
        // switch momentary.
        const auto behavior = index <= toggleCount ? ZI3SwitchBehavior::toggle : ZI3SwitchBehavior::momentary;
        // The controller number is index + 19, so switch 1 sends controller 20 and switch 9 sends
        // controller 28.
        switches.emplace_back(index, ZI3MIDIAction::cc, behavior, 1, index + 19, 127, 0, nameOf(index));
    }
    return switches;
}

std::optional<std::string> noName(std::int64_t) {
    return std::nullopt;
}

std::optional<std::string> controllerName(std::int64_t index) {
    // Names follow the controller number, not the switch number, so switch 1 is named "CC 20".
    return "CC " + std::to_string(index + 19);
}

ZI3MIDIPreset builtIn(std::string_view id, std::string name, std::vector<ZI3SwitchMapping> switches,
                      bool navigates = false,
                      std::optional<ZI3ExpressionMapping> expression = standardPedal()) {
    // Version 1 is passed here; the default channel 1 and the absent RESET index come from the
    // constructor's defaults.
    ZI3MIDIPreset preset(1, fixedIdentifier(id), std::move(name), std::move(switches), expression);
    // Switches 5 and 6 become PREV and NEXT while also staying in the switch list as ordinary
    // control-change switches.
    if (navigates) {
        preset.prevSwitchIndex = 5;
        preset.nextSwitchIndex = 6;
    }
    return preset;
}

} // namespace

ZI3MIDIPreset ZI3MIDIPreset::zi3FactoryDefault() {
    return builtIn("00000000-0000-0000-0000-000000000001", "ZI3 Factory Default",
                   controlChangeSwitches(9, controllerName));
}

ZI3MIDIPreset ZI3MIDIPreset::defaultStatic() {
    return builtIn("00000000-0000-0000-0000-00000000000D", "Default Static",
                   controlChangeSwitches(9, noName));
}

// The switches are identical to defaultStatic; only the PREV and NEXT indices differ, and those
// indices are what hasPresetNavigation tests.
ZI3MIDIPreset ZI3MIDIPreset::defaultDynamic() {
    return builtIn("00000000-0000-0000-0000-00000000000C", "Default Dynamic",
                   controlChangeSwitches(9, noName), true);
}

ZI3MIDIPreset ZI3MIDIPreset::defaultDynamic2() {
    // Like defaultDynamic, except that switches 1–4 toggle.
    return builtIn("00000000-0000-0000-0000-00000000000E", "Default Dynamic 2",
                   controlChangeSwitches(9, noName, 4), true);
}

ZI3MIDIPreset ZI3MIDIPreset::defaultStatic2() {
    return builtIn("00000000-0000-0000-0000-00000000000F", "Default Static 2",
                   controlChangeSwitches(9, noName, 4));
}

ZI3MIDIPreset ZI3MIDIPreset::customDefault() {
    return builtIn("00000000-0000-0000-0000-000000000006", "Custom Mode", controlChangeSwitches(9, noName),
                   true);
}

ZI3MIDIPreset ZI3MIDIPreset::loopyProDefault() {
    // Only eight switches, so there is no toe switch 9; the names run from "Loop 1" to "Loop 8".
    return builtIn("00000000-0000-0000-0000-000000000007", "Loopy Pro - 8 Loops",
                   controlChangeSwitches(8, [](std::int64_t index) -> std::optional<std::string> {
                       return "Loop " + std::to_string(index);
                   }));
}

ZI3MIDIPreset ZI3MIDIPreset::sooperlooperDefault() {
    // The array is static, so the captureless lambda below can use it; index runs from 1 to 8, so
    // index − 1 always falls within the eight names.
    static constexpr std::array<std::string_view, 8> names{"Record", "Overdub", "Pause",     "Undo",
                                                           "Redo",   "Reverse", "Prev Loop", "Next Loop"};
    return builtIn("00000000-0000-0000-0000-000000000003", "SooperLooper - Selected Loop",
                   controlChangeSwitches(8, [](std::int64_t index) -> std::optional<std::string> {
                       return std::string(names[static_cast<std::size_t>(index - 1)]);
                   }));
}

ZI3MIDIPreset ZI3MIDIPreset::genericMomentaryCC() {
    return builtIn("00000000-0000-0000-0000-000000000008", "Generic Momentary CC",
                   controlChangeSwitches(8, controllerName));
}

ZI3MIDIPreset ZI3MIDIPreset::genericToggleCC() {
    // toggleCount equals count, so all eight switches toggle.
    return builtIn("00000000-0000-0000-0000-000000000009", "Generic Toggle CC",
                   controlChangeSwitches(8, controllerName, 8));
}

ZI3MIDIPreset ZI3MIDIPreset::genericProgramChange() {
    std::vector<ZI3SwitchMapping> switches;
    for (std::int64_t index = 1; index <= 8; ++index) {
        // Program numbers are zero-based: switch 1 sends program 0 and switch 8 sends program 7,
        // while the names count from 1.
        switches.emplace_back(index, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, 1, index - 1,
                              127, 0, "Program " + std::to_string(index));
    }
    return builtIn("00000000-0000-0000-0000-00000000000A", "Generic Program Change 1-8", std::move(switches));
}

ZI3MIDIPreset ZI3MIDIPreset::blankDefault() {
    // The explicit std::nullopt overrides the standard-pedal default, so this preset has no
    // expression mapping as well as no switches.
    return builtIn("00000000-0000-0000-0000-00000000000B", "Blank Custom", {}, false, std::nullopt);
}
