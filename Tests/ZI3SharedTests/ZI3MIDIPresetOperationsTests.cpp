/*
 * Checks the built-in presets and the operations a preset offers. These are finding control
 * switches, deciding whether a switch restores its on state, scaling expression pedal readings,
 * editing channels and switches, and choosing where a MIDI message is routed. A table describes
 * each built-in preset by factory function, fixed id, name, switch count and whether it navigates.
 * One test checks every row against shared invariants and a JSON round trip. The other tests are
 * table-driven too, with each row labelled by SCOPED_TRACE.
 */
#include "Preset/ZI3MIDIPreset.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// One row of expectations for a built-in preset. make is the static factory that builds it, and
// navigates is what hasPresetNavigation must report.
struct BuiltIn {
    const char* what;
    ZI3MIDIPreset (*make)();
    const char* id;
    const char* name;
    std::size_t switchCount;
    bool navigates;
};

// Every row has a distinct fixed id, and only the blank preset has no switches.
const BuiltIn builtIns[] = {
    {"zi3FactoryDefault", ZI3MIDIPreset::zi3FactoryDefault, "00000000-0000-0000-0000-000000000001",
     "ZI3 Factory Default", 9, false},
    {"defaultStatic", ZI3MIDIPreset::defaultStatic, "00000000-0000-0000-0000-00000000000D", "Default Static",
     9, false},
    {"defaultDynamic", ZI3MIDIPreset::defaultDynamic, "00000000-0000-0000-0000-00000000000C",
     "Default Dynamic", 9, true},
    {"defaultDynamic2", ZI3MIDIPreset::defaultDynamic2, "00000000-0000-0000-0000-00000000000E",
     "Default Dynamic 2", 9, true},
    {"defaultStatic2", ZI3MIDIPreset::defaultStatic2, "00000000-0000-0000-0000-00000000000F",
     "Default Static 2", 9, false},
    {"customDefault", ZI3MIDIPreset::customDefault, "00000000-0000-0000-0000-000000000006", "Custom Mode", 9,
     true},
    {"loopyProDefault", ZI3MIDIPreset::loopyProDefault, "00000000-0000-0000-0000-000000000007",
     "Loopy Pro - 8 Loops", 8, false},
    {"sooperlooperDefault", ZI3MIDIPreset::sooperlooperDefault, "00000000-0000-0000-0000-000000000003",
     "SooperLooper - Selected Loop", 8, false},
    {"genericMomentaryCC", ZI3MIDIPreset::genericMomentaryCC, "00000000-0000-0000-0000-000000000008",
     "Generic Momentary CC", 8, false},
    {"genericToggleCC", ZI3MIDIPreset::genericToggleCC, "00000000-0000-0000-0000-000000000009",
     "Generic Toggle CC", 8, false},
    {"genericProgramChange", ZI3MIDIPreset::genericProgramChange, "00000000-0000-0000-0000-00000000000A",
     "Generic Program Change 1-8", 8, false},
    {"blankDefault", ZI3MIDIPreset::blankDefault, "00000000-0000-0000-0000-00000000000B", "Blank Custom", 0,
     false},
};

// Lists each switch's optional name in switch order, so unnamed switches appear as nullopt.
std::vector<std::optional<std::string>> switchNames(const ZI3MIDIPreset& preset) {
    std::vector<std::optional<std::string>> names;
    for (const ZI3SwitchMapping& mapping : preset.switches) {
        names.push_back(mapping.name);
    }
    return names;
}

std::vector<ZI3SwitchBehavior> behaviors(const ZI3MIDIPreset& preset) {
    std::vector<ZI3SwitchBehavior> result;
    for (const ZI3SwitchMapping& mapping : preset.switches) {
        result.push_back(mapping.behavior);
    }
    return result;
}

} // namespace

TEST(BuiltInPresets, AreValidWithFixedIdsAndSurviveAJSONRoundTrip) {
    for (const BuiltIn& builtIn : builtIns) {
        SCOPED_TRACE(builtIn.what);
        const ZI3MIDIPreset preset = builtIn.make();
        // validate() throws on an invalid preset, so every built-in must pass validation as built.
        EXPECT_NO_THROW(preset.validate());
        EXPECT_EQ(preset.id.string(), builtIn.id);
        EXPECT_EQ(preset.name, builtIn.name);
        EXPECT_EQ(preset.version, 1);
        EXPECT_EQ(preset.defaultChannel, 1);
        EXPECT_EQ(preset.switches.size(), builtIn.switchCount);
        EXPECT_EQ(preset.hasPresetNavigation(), builtIn.navigates);
        EXPECT_EQ(preset.resetSwitchIndex, std::nullopt);
        if (builtIn.navigates) {
            // Navigating built-ins use switch 5 for PREV and switch 6 for NEXT.
            EXPECT_EQ(preset.prevSwitchIndex, 5);
            EXPECT_EQ(preset.nextSwitchIndex, 6);
        }
        for (std::size_t position = 0; position < preset.switches.size(); ++position) {
            const ZI3SwitchMapping& mapping = preset.switches[position];
            // Switches are numbered from 1 in list order, so position 0 holds index 1.
            const auto index = static_cast<std::int64_t>(position + 1);
            EXPECT_EQ(mapping.index, index);
            EXPECT_EQ(mapping.channel, 1);
            EXPECT_EQ(mapping.color, std::nullopt);
            EXPECT_EQ(mapping.output, std::nullopt);
            EXPECT_EQ(mapping.initialOn, std::nullopt);
            if (mapping.type == ZI3MIDIAction::cc) {
                // CC switches send controller index + 19, so switch 1 sends CC 20 and switch 9
                // sends CC 28.
                EXPECT_EQ(mapping.number, index + 19);
            }
        }
        if (preset.expression) {
            // Every built-in except the blank one carries the same pedal: channel 1, controller
            // 11, raw range 40 to 613, not inverted.
            EXPECT_EQ(*preset.expression, ZI3ExpressionMapping(1, 11, 40, 613, false));
            EXPECT_EQ(preset.expression->output, std::nullopt);
        } else {
            EXPECT_STREQ(builtIn.what, "blankDefault");
        }
        const ZI3MIDIPreset readBack = ZI3MIDIPreset::fromJSON(preset.toJSON());
        EXPECT_EQ(readBack, preset);
        EXPECT_EQ(readBack.id, preset.id);
        // Calling the factory again must give an equal preset, so each factory builds the same
        // content every time.
        EXPECT_EQ(builtIn.make(), preset);
    }
}

TEST(BuiltInPresets, CarryTheirOwnNamesAndBehaviours) {
    using enum ZI3SwitchBehavior;
    using Names = std::vector<std::optional<std::string>>;
    EXPECT_EQ(switchNames(ZI3MIDIPreset::zi3FactoryDefault()),
              (Names{"CC 20", "CC 21", "CC 22", "CC 23", "CC 24", "CC 25", "CC 26", "CC 27", "CC 28"}));
    // Names(9) is nine nullopt names, so these presets leave every switch unnamed.
    EXPECT_EQ(switchNames(ZI3MIDIPreset::defaultStatic()), Names(9));
    EXPECT_EQ(switchNames(ZI3MIDIPreset::customDefault()), Names(9));
    EXPECT_EQ(switchNames(ZI3MIDIPreset::loopyProDefault()),
              (Names{"Loop 1", "Loop 2", "Loop 3", "Loop 4", "Loop 5", "Loop 6", "Loop 7", "Loop 8"}));
    EXPECT_EQ(switchNames(ZI3MIDIPreset::sooperlooperDefault()),
              (Names{"Record", "Overdub", "Pause", "Undo", "Redo", "Reverse", "Prev Loop", "Next Loop"}));
    EXPECT_EQ(switchNames(ZI3MIDIPreset::genericToggleCC()),
              (Names{"CC 20", "CC 21", "CC 22", "CC 23", "CC 24", "CC 25", "CC 26", "CC 27"}));
    EXPECT_EQ(
        behaviors(ZI3MIDIPreset::defaultDynamic2()),
        (std::vector{toggle, toggle, toggle, toggle, momentary, momentary, momentary, momentary, momentary}));
    // Both presets use the same split: four toggles, then five momentary switches.
    EXPECT_EQ(behaviors(ZI3MIDIPreset::defaultStatic2()), behaviors(ZI3MIDIPreset::defaultDynamic2()));
    EXPECT_EQ(behaviors(ZI3MIDIPreset::genericToggleCC()), std::vector<ZI3SwitchBehavior>(8, toggle));
    EXPECT_EQ(behaviors(ZI3MIDIPreset::defaultDynamic()), std::vector<ZI3SwitchBehavior>(9, momentary));

    const ZI3MIDIPreset programs = ZI3MIDIPreset::genericProgramChange();
    for (const ZI3SwitchMapping& mapping : programs.switches) {
        EXPECT_EQ(mapping.type, ZI3MIDIAction::programChange);
        // Program numbers start at 0, so switch 1 sends program 0 but is named "Program 1".
        EXPECT_EQ(mapping.number, mapping.index - 1);
        EXPECT_EQ(mapping.name, "Program " + std::to_string(mapping.index));
    }
}

TEST(PresetNavigation, KnowsItsControlSwitches) {
    const ZI3MIDIPreset dynamic = ZI3MIDIPreset::defaultDynamic();
    // In this preset, switches 5 and 6 are control switches and switch 9 is an ordinary one.
    EXPECT_TRUE(dynamic.isControlSwitch(5));
    EXPECT_TRUE(dynamic.isControlSwitch(6));
    EXPECT_FALSE(dynamic.isControlSwitch(9));
    EXPECT_FALSE(ZI3MIDIPreset::defaultStatic().hasPresetNavigation());

    ZI3MIDIPreset onlyReset = ZI3MIDIPreset::defaultStatic();
    onlyReset.resetSwitchIndex = 9;
    // A reset switch alone counts as a control switch but not as preset navigation, while a NEXT
    // switch alone is enough for navigation.
    EXPECT_FALSE(onlyReset.hasPresetNavigation());
    EXPECT_TRUE(onlyReset.isControlSwitch(9));

    ZI3MIDIPreset onlyNext = ZI3MIDIPreset::defaultStatic();
    onlyNext.nextSwitchIndex = 8;
    EXPECT_TRUE(onlyNext.hasPresetNavigation());
}

TEST(SwitchMapping, RestoresOnOnlyForAToggleThatStartsOn) {
    struct Case {
        const char* what;
        ZI3MIDIAction type;
        ZI3SwitchBehavior behavior;
        std::optional<bool> initialOn;
        bool restoresOn;
    };
    // Only a cc or note toggle whose initialOn is true restores its on state. A momentary switch,
    // a program change and an unset initial state all give false.
    const Case cases[] = {
        {"toggle cc starting on", ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, true, true},
        {"toggle note starting on", ZI3MIDIAction::note, ZI3SwitchBehavior::toggle, true, true},
        {"momentary", ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, true, false},
        {"program change", ZI3MIDIAction::programChange, ZI3SwitchBehavior::toggle, true, false},
        {"no initial state", ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The seven-argument constructor leaves initialOn unset, so each case sets it afterwards.
        ZI3SwitchMapping mapping(1, testCase.type, testCase.behavior, 1, 20, 127, 0);
        mapping.initialOn = testCase.initialOn;
        EXPECT_EQ(mapping.restoresOn(), testCase.restoresOn);
    }
}

TEST(ExpressionMapping, ScalesRawReadingsWithHalvesRoundedAwayFromZero) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        ZI3ExpressionMapping pedal;
        std::int64_t raw;
        int midiValue;
        double position;
    };
    // The standard range 40..613 spans 573 raw steps. Raw 326 gives 286 × 127 / 573 ≈ 63.39, which
    // becomes 63. Raw 327 gives 287 × 127 / 573 ≈ 63.61, which becomes 64. An exact half rounds
    // away from zero: range 0..2 at raw 1 gives 63.5, which becomes 64, and range 0..254 at raw 1
    // gives 0.5, which becomes 1.
    const ZI3ExpressionMapping standard(1, 11, 40, 613, false);
    const ZI3ExpressionMapping inverted(1, 11, 40, 613, true);
    // Readings outside the range clamp to 0 or 127, and inverted turns the low end into 127. A
    // reversed or empty range gives 0 and position 0 whether inverted or not. The range from
    // lowest to highest spans more than an int64 can hold, so the span must be worked out without
    // overflowing.
    const Case cases[] = {
        {"below the range", standard, 0, 0, 0.0},
        {"low end", standard, 40, 0, 0.0},
        {"just below half", standard, 326, 63, 286.0 / 573.0},
        {"just above half", standard, 327, 64, 287.0 / 573.0},
        {"high end", standard, 613, 127, 1.0},
        {"above the range", standard, 700, 127, 1.0},
        {"inverted low end", inverted, 40, 127, 1.0},
        {"inverted high end", inverted, 613, 0, 0.0},
        {"exact half rounds up", ZI3ExpressionMapping(1, 11, 0, 2, false), 1, 64, 0.5},
        {"0.5 rounds up to 1", ZI3ExpressionMapping(1, 11, 0, 254, false), 1, 1, 1.0 / 254.0},
        {"reversed range", ZI3ExpressionMapping(1, 11, 500, 400, false), 450, 0, 0.0},
        {"reversed range inverted", ZI3ExpressionMapping(1, 11, 500, 400, true), 450, 0, 0.0},
        {"empty range", ZI3ExpressionMapping(1, 11, 40, 40, true), 40, 0, 0.0},
        {"extreme range without overflow", ZI3ExpressionMapping(1, 11, lowest, highest, false), highest, 127,
         1.0},
        {"extreme raw value", standard, lowest, 0, 0.0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // calculateMidiValue gives the 0 to 127 value, and calculatePosition gives the fraction of
        // the range, compared within a few ULPs.
        EXPECT_EQ(testCase.pedal.calculateMidiValue(testCase.raw), testCase.midiValue);
        EXPECT_DOUBLE_EQ(testCase.pedal.calculatePosition(testCase.raw), testCase.position);
    }
}

TEST(PresetEditing, AppliesOneChannelEverywhere) {
    ZI3MIDIPreset blank = ZI3MIDIPreset::blankDefault();
    // On the blank preset only defaultChannel changes. There are no switches, and the absent
    // expression is not created.
    blank.applyChannelToAllSwitches(3);
    EXPECT_EQ(blank.defaultChannel, 3);
    EXPECT_EQ(blank.expression, std::nullopt);

    ZI3MIDIPreset factory = ZI3MIDIPreset::zi3FactoryDefault();
    factory.applyChannelToAllSwitches(3);
    EXPECT_EQ(factory.defaultChannel, 3);
    for (const ZI3SwitchMapping& mapping : factory.switches) {
        EXPECT_EQ(mapping.channel, 3);
    }
    // When an expression is present, its channel follows as well.
    EXPECT_EQ(factory.expression->channel, 3);

    factory.applyChannelToAllSwitches(99); // taken as it comes; validation judges it
    EXPECT_EQ(factory.defaultChannel, 99);
}

TEST(PresetEditing, UpdatesTheFirstMatchingSwitchOnly) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::blankDefault();
    ZI3SwitchMapping toggle(2, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 1, 20, 100, 0, "Name",
                            ZI3SwitchColor::red, true);
    toggle.output = ZI3MIDIOutput::din;
    // Two switches share index 2, so the test can show that only the first one is changed.
    preset.switches = {toggle, toggle};

    // updateSwitch takes the target index and a set of designated fields, and fields left out keep
    // their current values.
    preset.updateSwitch(2, {.type = ZI3MIDIAction::programChange});
    const ZI3SwitchMapping& first = preset.switches[0];
    EXPECT_EQ(first.type, ZI3MIDIAction::programChange);
    // Turning a switch into a program change forces momentary behaviour and on/off values of 127
    // and 0. Name, colour, output and initialOn are kept.
    EXPECT_EQ(first.behavior, ZI3SwitchBehavior::momentary);
    EXPECT_EQ(first.onValue, 127);
    EXPECT_EQ(first.offValue, 0);
    EXPECT_EQ(first.name, "Name");
    EXPECT_EQ(first.color, ZI3SwitchColor::red);
    EXPECT_EQ(first.output, ZI3MIDIOutput::din);
    EXPECT_EQ(first.initialOn, true);
    EXPECT_EQ(preset.switches[1], toggle);

    // A program change stays on press only whatever the arguments say.
    preset.updateSwitch(2,
                        {.behavior = ZI3SwitchBehavior::toggle, .channel = 4, .onValue = 5, .offValue = 6});
    EXPECT_EQ(preset.switches[0].behavior, ZI3SwitchBehavior::momentary);
    EXPECT_EQ(preset.switches[0].channel, 4);
    EXPECT_EQ(preset.switches[0].onValue, 127);
    EXPECT_EQ(preset.switches[0].offValue, 0);

    // Once the switch is no longer a program change, the given onValue is taken, and the channel
    // set earlier stays.
    preset.updateSwitch(2, {.type = ZI3MIDIAction::note, .number = 60, .onValue = 90});
    EXPECT_EQ(preset.switches[0].type, ZI3MIDIAction::note);
    EXPECT_EQ(preset.switches[0].number, 60);
    EXPECT_EQ(preset.switches[0].onValue, 90);
    EXPECT_EQ(preset.switches[0].channel, 4);

    const ZI3MIDIPreset before = preset;
    // No switch has index 10, so the call changes nothing.
    preset.updateSwitch(10, {.channel = 2});
    EXPECT_EQ(preset, before);
}

TEST(PresetRouting, ChoosesTheDestinationOfAMessage) {
    // Each preset sets one destination: factory switch 1 to din, a note switch to both, the pedal
    // to din, and program switch 3 to both. Everything else has no output.
    ZI3MIDIPreset routed = ZI3MIDIPreset::zi3FactoryDefault();
    routed.switches[0].output = ZI3MIDIOutput::din;
    ZI3MIDIPreset withNote = ZI3MIDIPreset::blankDefault();
    withNote.switches = {
        ZI3SwitchMapping(4, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 1, 60, 100, 0)};
    withNote.switches[0].output = ZI3MIDIOutput::both;
    ZI3MIDIPreset pedalOnDIN = ZI3MIDIPreset::blankDefault();
    pedalOnDIN.expression = ZI3ExpressionMapping(1, 11, 40, 613, false);
    pedalOnDIN.expression->output = ZI3MIDIOutput::din;
    ZI3MIDIPreset programs = ZI3MIDIPreset::genericProgramChange();
    programs.switches[2].output = ZI3MIDIOutput::both;

    struct Case {
        const char* what;
        const ZI3MIDIPreset& preset;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> sourceIndex;
        ZI3MIDIOutput output;
    };
    // Status 0xB0 is a control change on channel 1, 0x90 note on, 0x80 note off, 0xA0 poly
    // pressure and 0xC0 program change. The cases expect a match on channel, message kind and
    // number. {0xB0, 20, 127} hits factory switch 1 and goes to din, while 0xB1 on channel 2
    // matches nothing and gives mac. Note on and note off both hit the note switch, but poly
    // pressure does not. Program switch 3 sends program 2, so {0xC0, 2} goes to both.
    const Case cases[] = {
        {"factory default, no source",
         ZI3MIDIPreset::zi3FactoryDefault(),
         {0xB0, 20, 127},
         std::nullopt,
         ZI3MIDIOutput::mac},
        {"switch 1 on din", routed, {0xB0, 20, 127}, std::nullopt, ZI3MIDIOutput::din},
        {"other channel", routed, {0xB1, 20, 127}, std::nullopt, ZI3MIDIOutput::mac},
        {"source decides whatever the bytes", routed, {0x90, 99, 1}, 1, ZI3MIDIOutput::din},
        {"unknown source falls back to the bytes", routed, {0xB0, 20, 0}, 12, ZI3MIDIOutput::din},
        {"source without output", routed, {0xB0, 20, 0}, 2, ZI3MIDIOutput::mac},
        {"single byte", routed, {0xB0}, 1, ZI3MIDIOutput::mac},
        {"no bytes", routed, {}, std::nullopt, ZI3MIDIOutput::mac},
        {"note on", withNote, {0x90, 60, 100}, std::nullopt, ZI3MIDIOutput::both},
        {"note off", withNote, {0x80, 60, 0}, std::nullopt, ZI3MIDIOutput::both},
        {"poly pressure is no note", withNote, {0xA0, 60, 10}, std::nullopt, ZI3MIDIOutput::mac},
        {"cc on the note's number", withNote, {0xB0, 60, 10}, std::nullopt, ZI3MIDIOutput::mac},
        {"program change", programs, {0xC0, 2}, std::nullopt, ZI3MIDIOutput::both},
        {"pedal on din", pedalOnDIN, {0xB0, 11, 64}, std::nullopt, ZI3MIDIOutput::din},
        {"pedal other channel", pedalOnDIN, {0xB1, 11, 64}, std::nullopt, ZI3MIDIOutput::mac},
        {"pedal controller as note", pedalOnDIN, {0x90, 11, 64}, std::nullopt, ZI3MIDIOutput::mac},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // A known sourceIndex decides the output even when the bytes match nothing. An unknown
        // one, such as 12, falls back to matching the bytes. A message shorter than two bytes
        // gives mac even with a source.
        EXPECT_EQ(testCase.preset.output(testCase.bytes, testCase.sourceIndex), testCase.output);
    }
}
