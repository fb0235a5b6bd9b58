/*
 * Checks ZI3MIDIPreset::validate with tables. Each row starts from a valid empty preset, applies
 * one edit, and expects either no error or the exact ZI3PresetError text. The three tests follow
 * the order in which faults are reported: preset-level fields first, then the switch list in its
 * own order, then the expression pedal. Rows that combine two faults therefore pin down which
 * message wins. Every row also checks that validate leaves the preset equal to a copy taken just
 * before the call.
 */
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Builds a momentary CC switch that sends 127 on press and 0 on release. The output stays unset
// unless one is given. In the shared-number rows an unset output matches mac but not din.
ZI3SwitchMapping controlChange(std::int64_t index, std::int64_t channel, std::int64_t number,
                               std::optional<ZI3MIDIOutput> output = std::nullopt) {
    ZI3SwitchMapping mapping(index, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, channel, number, 127, 0);
    mapping.output = output;
    return mapping;
}

// Builds a note switch whose press velocity defaults to 100. An onValue of 0 fails validation, so
// a valid note needs 1 or more.
ZI3SwitchMapping note(std::int64_t index, std::int64_t channel, std::int64_t number,
                      std::int64_t onValue = 100, std::int64_t offValue = 0) {
    return ZI3SwitchMapping(index, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, channel, number,
                            onValue, offValue);
}

// Builds a program-change switch on channel 1 with momentary behavior and 127/0 values, which
// validation accepts for program changes. Changing the behavior or the onValue makes it fail.
ZI3SwitchMapping programChange(std::int64_t index, std::int64_t number) {
    return ZI3SwitchMapping(index, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, 1, number, 127,
                            0);
}

// Version 1, a name, channel 1, nothing else: valid.
ZI3MIDIPreset emptyPreset() {
    return ZI3MIDIPreset(1, ZI3UUID::random(), "Empty", {});
}

// Turns validate's outcome into a value: nullopt when it returns, the error text when it throws
// ZI3PresetError. Any other exception escapes and fails the test.
std::optional<std::string> validationMessage(const ZI3MIDIPreset& preset) {
    try {
        preset.validate();
        return std::nullopt;
    } catch (const ZI3PresetError& error) {
        return std::string(error.what());
    }
}

// One table row: a label for SCOPED_TRACE, an edit applied to a fresh valid preset, and the
// expected outcome.
struct Case {
    const char* what;
    std::function<void(ZI3MIDIPreset&)> change;
    std::optional<std::string> message; // absent: the preset passes
};

// Runs one row. The copy is taken after the edit and before validation, so the last EXPECT_EQ
// shows that validate changed nothing, whether it passed or threw.
void check(const Case& testCase) {
    SCOPED_TRACE(testCase.what);
    ZI3MIDIPreset preset = emptyPreset();
    testCase.change(preset);
    const ZI3MIDIPreset before = preset;
    EXPECT_EQ(validationMessage(preset), testCase.message);
    EXPECT_EQ(preset, before);
}

} // namespace

TEST(PresetValidation, PresetFieldsAreTestedInOrder) {
    // Rules pinned here: a name made only of whitespace is blank, including non-ASCII spaces, line
    // and paragraph separators and tabs, while any letter makes it valid. defaultChannel is 1...16
    // inclusive. PREV and NEXT are each 1...8 and must differ. RESET accepts only switch 9.
    const Case cases[] = {
        {"empty preset", [](ZI3MIDIPreset&) {}, std::nullopt},
        {"version 2 with an empty name reports the version",
         [](ZI3MIDIPreset& preset) {
             // Two faults at once, and the version message wins, so the version is checked before
             // the name.
             preset.version = 2;
             preset.name = "";
         },
         "Unsupported preset version: 2; expected 1"},
        {"negative version", [](ZI3MIDIPreset& preset) { preset.version = -3; },
         "Unsupported preset version: -3; expected 1"},
        {"blanks and a line break", [](ZI3MIDIPreset& preset) { preset.name = "   \n"; },
         "Preset name must not be empty"},
        {"Unicode spaces and separators",
         [](ZI3MIDIPreset& preset) { preset.name = "\u00A0\u2003\u2028\u0085\t"; },
         "Preset name must not be empty"},
        {"letter between blanks", [](ZI3MIDIPreset& preset) { preset.name = " a "; }, std::nullopt},
        {"defaultChannel 0", [](ZI3MIDIPreset& preset) { preset.defaultChannel = 0; },
         "defaultChannel must be 1...16 (got 0)"},
        {"defaultChannel -1", [](ZI3MIDIPreset& preset) { preset.defaultChannel = -1; },
         "defaultChannel must be 1...16 (got -1)"},
        {"defaultChannel 17", [](ZI3MIDIPreset& preset) { preset.defaultChannel = 17; },
         "defaultChannel must be 1...16 (got 17)"},
        {"defaultChannel 16", [](ZI3MIDIPreset& preset) { preset.defaultChannel = 16; }, std::nullopt},
        {"PREV 9", [](ZI3MIDIPreset& preset) { preset.prevSwitchIndex = 9; },
         "prevSwitchIndex must be 1...8 (got 9)"},
        {"NEXT 0", [](ZI3MIDIPreset& preset) { preset.nextSwitchIndex = 0; },
         "nextSwitchIndex must be 1...8 (got 0)"},
        {"PREV equals NEXT",
         [](ZI3MIDIPreset& preset) {
             // Both values are in range but equal, which gets its own message apart from the range
             // check.
             preset.prevSwitchIndex = 5;
             preset.nextSwitchIndex = 5;
         },
         "PREV and NEXT must use different footswitches"},
        {"PREV 5 NEXT 6",
         [](ZI3MIDIPreset& preset) {
             preset.prevSwitchIndex = 5;
             preset.nextSwitchIndex = 6;
         },
         std::nullopt},
        {"RESET 8", [](ZI3MIDIPreset& preset) { preset.resetSwitchIndex = 8; },
         "RESET can only use toe switch 9."},
        {"RESET 9 on a mapped switch 9",
         [](ZI3MIDIPreset& preset) {
             // RESET on 9 stays valid when switch 9 also carries a CC mapping.
             preset.resetSwitchIndex = 9;
             preset.switches = {controlChange(9, 1, 30)};
         },
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        check(testCase);
    }
}

TEST(PresetValidation, SwitchesAreTestedInListOrder) {
    // Switch rules pinned here: indices are 1...9 and unique. Channel is 1...16, and number,
    // onValue and offValue are 0...127. A note needs onValue of at least 1. A CC needs onValue
    // different from offValue.
    const Case cases[] = {
        {"repeated index 3",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {controlChange(3, 1, 20), controlChange(3, 1, 21)};
         },
         "Switch indices must be unique and within 1...9 (got 3)"},
        {"index 0", [](ZI3MIDIPreset& preset) { preset.switches = {controlChange(0, 1, 20)}; },
         "Switch indices must be unique and within 1...9 (got 0)"},
        {"index 10", [](ZI3MIDIPreset& preset) { preset.switches = {controlChange(10, 1, 20)}; },
         "Switch indices must be unique and within 1...9 (got 10)"},
        {"repeated index beats channel 17",
         [](ZI3MIDIPreset& preset) {
             // The second switch breaks both the index rule and the channel rule, and only the
             // index message is reported.
             preset.switches = {controlChange(3, 1, 20), controlChange(3, 17, 21)};
         },
         "Switch indices must be unique and within 1...9 (got 3)"},
        {"channel 17", [](ZI3MIDIPreset& preset) { preset.switches = {controlChange(2, 17, 20)}; },
         "Switch 2: channel must be 1...16; number and values must be 0...127"},
        {"number 128", [](ZI3MIDIPreset& preset) { preset.switches = {controlChange(2, 1, 128)}; },
         "Switch 2: channel must be 1...16; number and values must be 0...127"},
        {"negative off value",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {controlChange(4, 1, 1)};
             // offValue is set after construction because the helper always uses 0; -1 reaches the
             // shared range message.
             preset.switches[0].offValue = -1;
         },
         "Switch 4: channel must be 1...16; number and values must be 0...127"},
        {"note velocity 0", [](ZI3MIDIPreset& preset) { preset.switches = {note(5, 1, 60, 0, 0)}; },
         "Switch 5: Note On velocity must be 1...127"},
        {"note velocity 1, release 0",
         [](ZI3MIDIPreset& preset) { preset.switches = {note(5, 1, 60, 1, 0)}; }, std::nullopt},
        {"cc with equal values",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {controlChange(6, 1, 1)};
             // The helper's onValue is 127, so setting offValue to 127 makes the pair equal.
             preset.switches[0].offValue = 127;
         },
         "Switch 6: CC onValue and offValue must differ"},
        {"program change toggle",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {programChange(7, 0)};
             // A program change rejects toggle behavior; the next row shows a non-default onValue
             // is rejected with the same text.
             preset.switches[0].behavior = ZI3SwitchBehavior::toggle;
         },
         "Switch 7: programChange sends on press only; omit behavior/onValue/offValue or keep their "
         "defaults"},
        {"program change on value 100",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {programChange(7, 0)};
             preset.switches[0].onValue = 100;
         },
         "Switch 7: programChange sends on press only; omit behavior/onValue/offValue or keep their "
         "defaults"},
        {"program changes shared between outputs",
         [](ZI3MIDIPreset& preset) {
             // Two program changes on number 5 with different outputs pass, so the
             // shared-destination rule covers only CC and note numbers.
             preset.switches = {programChange(1, 5), programChange(2, 5)};
             preset.switches[1].output = ZI3MIDIOutput::din;
         },
         std::nullopt},
        {"shared cc, absent and mac",
         [](ZI3MIDIPreset& preset) {
             // CC 20 on channel 1 appears twice, once with no output and once with mac, and
             // passes.
             preset.switches = {controlChange(1, 1, 20), controlChange(2, 1, 20, ZI3MIDIOutput::mac)};
         },
         std::nullopt},
        {"shared cc, din then absent: the later one fails",
         [](ZI3MIDIPreset& preset) {
             // The first switch uses din and the second is unset. The message names switch 8, the
             // later entry.
             preset.switches = {controlChange(1, 1, 20, ZI3MIDIOutput::din), controlChange(8, 1, 20)};
         },
         "Switch 8: shared CC/note numbers must use the same output destination"},
        {"shared note, mac then both",
         [](ZI3MIDIPreset& preset) {
             // The message names switch 1 although its index is lower, because it comes later in
             // list order.
             preset.switches = {note(2, 1, 60), note(1, 1, 60)};
             preset.switches[1].output = ZI3MIDIOutput::both;
         },
         "Switch 1: shared CC/note numbers must use the same output destination"},
        {"cc and note on the same number never meet",
         [](ZI3MIDIPreset& preset) {
             // CC 20 and note 20 share a number and channel but not a kind, so they do not
             // conflict even with different outputs.
             preset.switches = {controlChange(1, 1, 20, ZI3MIDIOutput::din), note(2, 1, 20)};
         },
         std::nullopt},
        {"same cc on another channel",
         [](ZI3MIDIPreset& preset) {
             // The same CC number on channel 2 passes, so a conflict needs the same channel as
             // well.
             preset.switches = {controlChange(1, 1, 20, ZI3MIDIOutput::din), controlChange(2, 2, 20)};
         },
         std::nullopt},
    };
    for (const Case& testCase : cases) {
        check(testCase);
    }
}

TEST(PresetValidation, ExpressionIsTestedLast) {
    // Returns an edit that installs a pedal with the given channel, controller and raw range. [=]
    // copies the four numbers, so the edit stays usable after withPedal returns.
    const auto withPedal = [](std::int64_t channel, std::int64_t controller, std::int64_t minimum,
                              std::int64_t maximum) {
        return [=](ZI3MIDIPreset& preset) {
            preset.expression = ZI3ExpressionMapping(channel, controller, minimum, maximum, false);
        };
    };
    // Pedal rules pinned here: channel is 1...16 and controller is 0...127. Both raw ends are
    // 0...65535 with minimum strictly below maximum: 40/40 and 613/40 fail, while 0/65535 passes.
    const Case cases[] = {
        {"standard pedal", withPedal(1, 11, 40, 613), std::nullopt},
        {"channel 0", withPedal(0, 11, 40, 613),
         "Expression channel must be 1...16 and controller must be 0...127"},
        {"controller 128", withPedal(1, 128, 40, 613),
         "Expression channel must be 1...16 and controller must be 0...127"},
        {"equal raw ends", withPedal(1, 11, 40, 40),
         "Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum"},
        {"full raw range", withPedal(1, 11, 0, 65535), std::nullopt},
        {"reversed raw ends", withPedal(1, 11, 613, 40),
         "Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum"},
        {"raw maximum 65536", withPedal(1, 11, 0, 65536),
         "Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum"},
        {"negative raw minimum", withPedal(1, 11, -1, 10),
         "Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum"},
        {"overlaps a switch cc",
         [](ZI3MIDIPreset& preset) {
             // Pedal CC 11 on channel 1 clashes with switch CC 11 on channel 1 even though their
             // outputs differ, din against both.
             preset.switches = {controlChange(1, 1, 11, ZI3MIDIOutput::din)};
             preset.expression = ZI3ExpressionMapping(1, 11, 40, 613, false);
             preset.expression->output = ZI3MIDIOutput::both;
         },
         "Expression CC overlaps a switch CC; use a different controller or channel"},
        {"beside a note 11",
         [](ZI3MIDIPreset& preset) {
             // A note numbered 11 on the pedal's channel does not count as an overlap.
             preset.switches = {note(1, 1, 11)};
             preset.expression = ZI3ExpressionMapping(1, 11, 40, 613, false);
         },
         std::nullopt},
        {"beside cc 11 on channel 2",
         [](ZI3MIDIPreset& preset) {
             preset.switches = {controlChange(1, 2, 11)};
             preset.expression = ZI3ExpressionMapping(1, 11, 40, 613, false);
         },
         std::nullopt},
        {"switch fault comes before the pedal's",
         [](ZI3MIDIPreset& preset) {
             // Switch index 12 and pedal channel 0 are both invalid; the switch message shows that
             // switches are checked before the pedal.
             preset.switches = {controlChange(12, 1, 1)};
             preset.expression = ZI3ExpressionMapping(0, 11, 40, 613, false);
         },
         "Switch indices must be unique and within 1...9 (got 12)"},
    };
    for (const Case& testCase : cases) {
        check(testCase);
    }
}
