/*
 * Drives ZI3MIDIMappingEngine with scripted switch, pedal and feedback events, then checks the
 * MIDI bytes it returns and the lamps it reports. The engine tracks pressed switches and a memory
 * of addresses that toggles made known; each entry belongs to a preset id and holds that preset's
 * saved defaults. Preset replacement, resets, restores and default updates read and rewrite that
 * memory, and a copy of the engine carries it as a snapshot. Helpers build presets from compact
 * switch specs and render messages as hex and lamps as a nine-character line, so expectations read
 * as text.
 */
#include "Engine/ZI3MIDIMappingEngine.h"
#include "Preset/ZI3PresetError.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// value() throws std::bad_optional_access on malformed text, so a bad id literal fails before any
// test runs.
ZI3UUID uuid(const char* text) {
    return ZI3UUID::fromString(text).value();
}

// Two ids let tests tell the active preset apart from another one whose addresses stay remembered.
const ZI3UUID stageID = uuid("00000000-0000-0000-0000-0000000000A1");
const ZI3UUID otherID = uuid("00000000-0000-0000-0000-0000000000B2");

// Compact description of one switch. For notes, onValue and offValue are the note-on velocity and
// the release velocity; program changes send only their number.
struct SwitchSpec {
    std::int64_t index;
    ZI3MIDIAction type;
    ZI3SwitchBehavior behavior;
    std::int64_t channel;
    std::int64_t number;
    std::int64_t onValue = 127;
    std::int64_t offValue = 0;
    std::optional<ZI3MIDIOutput> output = std::nullopt;
    bool initialOn = false;
};

ZI3SwitchMapping makeSwitch(const SwitchSpec& spec) {
    ZI3SwitchMapping mapping;
    mapping.index = spec.index;
    mapping.type = spec.type;
    mapping.behavior = spec.behavior;
    mapping.channel = spec.channel;
    mapping.number = spec.number;
    mapping.onValue = spec.onValue;
    mapping.offValue = spec.offValue;
    mapping.output = spec.output;
    // initialOn is assigned only when true, leaving the mapping's own default otherwise.
    if (spec.initialOn) {
        mapping.initialOn = true;
    }
    return mapping;
}

SwitchSpec toggleCC(std::int64_t index, std::int64_t channel, std::int64_t number, std::int64_t onValue = 127,
                    std::int64_t offValue = 0, std::optional<ZI3MIDIOutput> output = std::nullopt,
                    bool initialOn = false) {
    return {index,  ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, channel, number, onValue, offValue,
            output, initialOn};
}

SwitchSpec momentaryCC(std::int64_t index, std::int64_t channel, std::int64_t number,
                       std::int64_t onValue = 127, std::int64_t offValue = 0,
                       std::optional<ZI3MIDIOutput> output = std::nullopt) {
    return {index, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, channel, number, onValue, offValue,
            output};
}

// The velocity goes into the spec's on value and the release velocity into its off value, which
// travels in the note off.
SwitchSpec note(std::int64_t index, ZI3SwitchBehavior behavior, std::int64_t channel, std::int64_t number,
                std::int64_t velocity, std::int64_t releaseVelocity,
                std::optional<ZI3MIDIOutput> output = std::nullopt, bool initialOn = false) {
    return {index,    ZI3MIDIAction::note, behavior, channel,  number,
            velocity, releaseVelocity,     output,   initialOn};
}

// Program changes always use momentary behaviour and the spec's default values.
SwitchSpec programChange(std::int64_t index, std::int64_t channel, std::int64_t number) {
    return {index, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, channel, number};
}

// Raw readings from 40 to 613 span the MIDI range; readings below and above clamp to 0 and 127, as
// the pedal test shows.
ZI3ExpressionMapping standardPedal(std::int64_t channel = 1, std::int64_t controller = 11) {
    ZI3ExpressionMapping pedal;
    pedal.channel = channel;
    pedal.controller = controller;
    pedal.rawMinimum = 40;
    pedal.rawMaximum = 613;
    pedal.inverted = false;
    return pedal;
}

// Every preset is version 1, named "Stage", on default channel 1, so it passes validation unless a
// test changes a field.
ZI3MIDIPreset makePreset(const std::vector<SwitchSpec>& switches, ZI3UUID id = stageID,
                         std::optional<ZI3ExpressionMapping> expression = std::nullopt) {
    ZI3MIDIPreset preset;
    preset.version = 1;
    preset.id = id;
    preset.name = "Stage";
    preset.defaultChannel = 1;
    for (const SwitchSpec& spec : switches) {
        preset.switches.push_back(makeSwitch(spec));
    }
    preset.expression = expression;
    return preset;
}

// Writes each byte as two upper-case hex digits separated by single spaces; for example, {0xB0,
// 0x14, 0x7F} becomes "B0 14 7F" and an empty message becomes "".
std::string hex(const ZI3MIDIMessage& message) {
    std::string text;
    for (const std::uint8_t byte : message) {
        // Two digits and the terminator need three bytes; the fourth is spare.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += text.empty() ? "" : " ";
        text += digits;
    }
    return text;
}

// No message renders as "", the same text as an empty message, so steps cannot tell the two apart.
std::string hex(const std::optional<ZI3MIDIMessage>& message) {
    return message ? hex(*message) : "";
}

const char* outputName(ZI3MIDIOutput output) {
    switch (output) {
    case ZI3MIDIOutput::mac:
        return "mac";
    case ZI3MIDIOutput::din:
        return "din";
    case ZI3MIDIOutput::both:
        return "both";
    }
    // Reached only for a value outside the three named outputs.
    return "?";
}

// One line per reset message: its bytes followed by the output it is routed to.
Lines routed(const std::vector<ZI3MIDIMappingEngine::ResetMessage>& messages) {
    Lines lines;
    for (const auto& message : messages) {
        lines.push_back(hex(message.bytes) + " " + outputName(message.output));
    }
    return lines;
}

Lines plain(const std::vector<ZI3MIDIMessage>& messages) {
    Lines lines;
    for (const auto& message : messages) {
        lines.push_back(hex(message));
    }
    return lines;
}

// Lamps 1 to 9 in one line: '+' lit, '-' dark, '.' no lamp state.
std::string lamps(const ZI3MIDIMappingEngine& engine) {
    std::string line;
    for (std::int64_t index = 1; index <= 9; ++index) {
        const std::optional<bool> lit = engine.lightIsOn(index);
        line += !lit ? '.' : (*lit ? '+' : '-');
    }
    return line;
}

ZI3Event press(std::int64_t index) {
    return ZI3SwitchPressed{index};
}
ZI3Event release(std::int64_t index) {
    return ZI3SwitchReleased{index};
}
ZI3Event pedal(std::uint16_t raw, std::int64_t channel = 3) {
    // Analog channel 3 is the default because only that channel drives the expression mapping in
    // these tests. The position is raw over 1024, capped at 1.
    return ZI3AnalogChanged{channel, raw, std::min(raw / 1024.0, 1.0)};
}

// One step of a scripted performance: the event, the bytes it must send ("" for nothing) and the
// lamps afterwards.
struct Step {
    const char* what;
    ZI3Event event;
    std::string sends;
    std::string lampsAfter;
};

// Each step checks its bytes and then the whole lamp line, so a wrong lamp fails at the step that
// caused it, named by SCOPED_TRACE.
void play(ZI3MIDIMappingEngine& engine, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(hex(engine.message(step.event)), step.sends);
        EXPECT_EQ(lamps(engine), step.lampsAfter);
    }
}

} // namespace

// Events to MIDI and lamps.

TEST(MIDIMappingEngine, MomentaryControlChangeSendsOnWhileHeldAndIgnoresRepeats) {
    // Channel 1, controller 20, on 127 and off 0 give B0 14 7F on press and B0 14 00 on release.
    // The status byte is 0xB0 plus the channel minus 1, and 20 is 0x14. A second press while held
    // and a release without a press send nothing.
    ZI3MIDIMappingEngine engine(makePreset({momentaryCC(1, 1, 20)}));
    play(engine, {
                     {"press", press(1), "B0 14 7F", "+........"},
                     {"second press while held", press(1), "", "+........"},
                     {"release", release(1), "B0 14 00", "-........"},
                     {"release without press", release(1), "", "-........"},
                     {"press again after release", press(1), "B0 14 7F", "+........"},
                 });
}

// Channel 2, note 60, velocity 100 gives 91 3C 64, and the note off carries the release velocity,
// here 64 as 80 3E 40. A toggle note sends its note off on the next press, not on its release.
TEST(MIDIMappingEngine, NotesCarryTheirVelocitiesAndOffVelocity) {
    ZI3MIDIMappingEngine engine(makePreset({note(1, ZI3SwitchBehavior::momentary, 2, 60, 100, 0),
                                            note(2, ZI3SwitchBehavior::momentary, 1, 62, 90, 64),
                                            note(3, ZI3SwitchBehavior::toggle, 10, 36, 127, 5)}));
    play(engine, {
                     {"momentary note on", press(1), "91 3C 64", "+--......"},
                     {"momentary note off", release(1), "81 3C 00", "---......"},
                     {"release velocity travels in the note off", press(2), "90 3E 5A", "-+-......"},
                     {"note off with velocity 64", release(2), "80 3E 40", "---......"},
                     {"toggle note on", press(3), "99 24 7F", "--+......"},
                     {"toggle note ignores its release", release(3), "", "--+......"},
                     {"toggle note off on the next press", press(3), "89 24 05", "---......"},
                     {"toggle release again nothing", release(3), "", "---......"},
                 });
}

// A toggle sends its on value on the first press and its off value on the next, here 100 and 10 on
// channel 3 controller 80 as B2 50 64 and B2 50 0A. Releases send nothing.
TEST(MIDIMappingEngine, ToggleControlChangeFlipsOnPressOnly) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(4, 3, 80, 100, 10)}));
    play(engine, {
                     {"first press sends on", press(4), "B2 50 64", "...+....."},
                     {"release sends nothing", release(4), "", "...+....."},
                     {"second press sends off", press(4), "B2 50 0A", "...-....."},
                     {"release sends nothing", release(4), "", "...-....."},
                 });
}

// Two toggles on one channel and controller share one remembered value. Switch A's press lights
// both lamps, then switch B reads that state as on and sends its own off value 5.
TEST(MIDIMappingEngine, TogglesOnOneAddressShareTheirState) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(1, 1, 20, 127, 0), toggleCC(2, 1, 20, 127, 5)}));
    play(engine, {
                     {"A on lights both", press(1), "B0 14 7F", "++......."},
                     {"A release", release(1), "", "++......."},
                     {"B reads on and sends its off value", press(2), "B0 14 05", "--......."},
                     {"B release", release(2), "", "--......."},
                     {"A reads off again", press(1), "B0 14 7F", "++......."},
                 });
}

// A momentary press creates no remembered entry, so its release darkens its lamp while the toggle
// still reads off. Once the toggle has made the address known, the momentary's release sets it off
// for both, and the toggle then sends on again.
TEST(MIDIMappingEngine, MomentaryFollowsOnlyAddressesAToggleRemembered) {
    ZI3MIDIMappingEngine engine(makePreset({momentaryCC(1, 1, 20), toggleCC(2, 1, 20)}));
    play(engine, {
                     {"momentary before any toggle creates nothing", press(1), "B0 14 7F", "+-......."},
                     {"momentary release", release(1), "B0 14 00", "--......."},
                     {"toggle remembers the address", press(2), "B0 14 7F", "-+......."},
                     {"toggle release", release(2), "", "-+......."},
                     {"momentary press keeps the value on", press(1), "B0 14 7F", "++......."},
                     {"momentary release puts the address off", release(1), "B0 14 00", "--......."},
                     {"toggle reads off and sends on", press(2), "B0 14 7F", "-+......."},
                 });
}

// With output both, the lamp is lit only while both sides hold the on value. Feedback from the Mac
// side alone setting 0 darkens it and makes the next press send on.
TEST(MIDIMappingEngine, ToggleOnBothOutputsIsLitOnlyWhileBothSidesHoldItsOnValue) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(1, 1, 20, 127, 0, ZI3MIDIOutput::both)}));
    play(engine, {{"on to both sides", press(1), "B0 14 7F", "+........"}});
    // The Mac side alone goes off.
    EXPECT_EQ(engine.receiveCCFeedback(0x20B01400u), (std::vector<std::int64_t>{1}));
    play(engine, {
                     {"release", release(1), "", "-........"},
                     {"lamp off, so the next press sends on", press(1), "B0 14 7F", "+........"},
                 });
}

// A program change on channel 16 sends CF 05 on press only, never has a lamp and ignores a second
// press while held. The switch still counts as pressed after the final press.
TEST(MIDIMappingEngine, ProgramChangeSendsOnPressOnlyAndHasNoLamp) {
    ZI3MIDIMappingEngine engine(makePreset({programChange(2, 16, 5)}));
    play(engine, {
                     {"press", press(2), "CF 05", "........."},
                     {"second press while held", press(2), "", "........."},
                     {"release", release(2), "", "........."},
                     {"press after release", press(2), "CF 05", "........."},
                 });
    EXPECT_TRUE(engine.isPressed(2));
}

// Switches named as prev, next or reset send nothing, have no lamp and are never tracked as
// pressed, even though they also have mappings. Unmapped switches and indices outside 1 to 9
// behave the same.
TEST(MIDIMappingEngine, ControlSwitchesAndUnmappedSwitchesNeverSend) {
    ZI3MIDIPreset preset =
        makePreset({momentaryCC(5, 1, 24), momentaryCC(6, 1, 25), toggleCC(9, 1, 28), momentaryCC(1, 1, 20)});
    preset.prevSwitchIndex = 5;
    preset.nextSwitchIndex = 6;
    preset.resetSwitchIndex = 9;
    ZI3MIDIMappingEngine engine(preset);
    play(engine, {
                     {"PREV press", press(5), "", "-........"},
                     {"NEXT press", press(6), "", "-........"},
                     {"RESET press", press(9), "", "-........"},
                     {"switch without mapping", press(3), "", "-........"},
                     {"PREV release", release(5), "", "-........"},
                     {"RESET release", release(9), "", "-........"},
                     {"unmapped release", release(3), "", "-........"},
                     {"outside the controller", press(12), "", "-........"},
                 });
    for (const std::int64_t index : {5, 6, 9, 3, 12, 0, -1}) {
        EXPECT_FALSE(engine.isPressed(index)) << index;
    }
}

// With the raw range 40 to 613, reading 326 lands on 63 (0x3F) and 327 on 64, while 329 stays at
// 64 and sends nothing. Readings clamp to 0 and 127, and repeating 127 sends nothing. Analog
// channels 1 and 2, incoming MIDI, device information and unknown packets produce no output.
TEST(MIDIMappingEngine, PedalSendsOnlyWhenItsMIDIValueChanges) {
    ZI3MIDIMappingEngine engine(makePreset({}, stageID, standardPedal(2, 7)));
    play(engine, {
                     {"first reading", pedal(326), "B1 07 3F", "........."},
                     {"next MIDI value", pedal(327), "B1 07 40", "........."},
                     {"another raw value, same MIDI value", pedal(329), "", "........."},
                     {"below the range", pedal(0), "B1 07 00", "........."},
                     {"far above the range", pedal(65535), "B1 07 7F", "........."},
                     {"the top again", pedal(613), "", "........."},
                     {"analog channel 1", pedal(40, 1), "", "........."},
                     {"analog channel 2", pedal(40, 2), "", "........."},
                     {"incoming MIDI", ZI3MIDIReceived{0, {0x90, 0x3C, 0x64}}, "", "........."},
                     {"device information", ZI3DeviceInfoReceived{}, "", "........."},
                     {"unknown report", ZI3UnknownPacket{{0x08, 0x01}}, "", "........."},
                 });
}

// Without an expression mapping a pedal reading sends nothing and leaves the switch lamp as it
// was.
TEST(MIDIMappingEngine, PedalWithoutExpressionMappingSendsNothing) {
    ZI3MIDIMappingEngine engine(makePreset({momentaryCC(1, 1, 20)}));
    play(engine, {{"pedal", pedal(500), "", "-........"}});
}

// The pedal sends its value but adds no remembered entry, so a reset after it sends nothing. Over
// an entry that a toggle of another preset latched at 127, the pedal's 64 replaces the stored
// value. That toggle's lamp is then dark when its preset returns, while the untouched copy still
// shows it lit.
TEST(MIDIMappingEngine, PedalUpdatesARememberedAddressButNeverCreatesOne) {
    const ZI3MIDIPreset latching = makePreset({toggleCC(1, 1, 11)}, otherID);
    const ZI3MIDIPreset pedalOnly = makePreset({}, stageID, standardPedal(1, 11));

    // Without a remembered entry the pedal leaves nothing behind for a reset to switch off.
    ZI3MIDIMappingEngine fresh(pedalOnly);
    EXPECT_EQ(hex(fresh.message(pedal(327))), "B0 0B 40");
    EXPECT_EQ(routed(fresh.resetRouted()), Lines{});

    // Over a latched toggle of another preset the pedal's value becomes the address's value.
    ZI3MIDIMappingEngine engine(latching);
    EXPECT_EQ(hex(engine.message(press(1))), "B0 0B 7F");
    engine.replacePreset(pedalOnly);
    // Copy taken before the pedal reading, for comparison with the engine afterwards.
    ZI3MIDIMappingEngine untouched = engine;
    EXPECT_EQ(hex(engine.message(pedal(327))), "B0 0B 40");
    engine.replacePreset(latching);
    untouched.replacePreset(latching);
    EXPECT_EQ(lamps(engine), "-........");
    EXPECT_EQ(lamps(untouched), "+........");
}

// The constructor validates the preset and throws ZI3PresetError with the validation text, so no
// engine is built from version 2.
TEST(MIDIMappingEngine, RefusesAnInvalidPresetWithItsValidationMessage) {
    ZI3MIDIPreset preset = makePreset({momentaryCC(1, 1, 20)});
    preset.version = 2;
    try {
        ZI3MIDIMappingEngine engine(preset);
        FAIL() << "an engine exists";
    } catch (const ZI3PresetError& error) {
        EXPECT_STREQ(error.what(), "Unsupported preset version: 2; expected 1");
    }
}

// A copy captures pressed switches, lamps and remembered entries. Resetting the original leaves
// the snapshot lit, and after the snapshot is assigned back, the held momentary still releases and
// toggle 1 still reads on.
TEST(MIDIMappingEngine, CopyIsAnIndependentSnapshot) {
    ZI3MIDIMappingEngine engine(makePreset(
        {toggleCC(1, 1, 20), momentaryCC(2, 1, 21), note(3, ZI3SwitchBehavior::toggle, 1, 60, 100, 0)}));
    engine.message(press(1));
    engine.message(press(2));
    const ZI3MIDIMappingEngine snapshot = engine;

    // The reset sends the off value of every control-change address of the active preset, pressed
    // or not, in switch index order. The toggle note was never on, so it sends nothing.
    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 14 00 mac", "B0 15 00 mac"}));
    EXPECT_EQ(lamps(engine), "---......");
    EXPECT_EQ(lamps(snapshot), "++-......");

    engine = snapshot;
    EXPECT_TRUE(engine.isPressed(2));
    EXPECT_EQ(hex(engine.message(release(2))), "B0 15 00");
    // Switch 1 is still held in the snapshot, so this press is ignored like any second press while
    // held.
    EXPECT_EQ(hex(engine.message(press(1))), "");
    EXPECT_EQ(hex(engine.message(release(1))), "");
    EXPECT_EQ(hex(engine.message(press(1))), "B0 14 00");
}

// Toggle reset and restore.

TEST(MIDIMappingEngine, FullResetSwitchesEverythingOffOncePerAddressInOrder) {
    // Each case builds a fresh engine with switch 9 as the reset switch, plays the events before
    // and checks the routed reset. A control change on both outputs goes once per side, Mac first,
    // while a note off goes once to both. Addresses follow switch index, so channel 4 at switch 1
    // precedes channel 1 at switch 2. A shared address sends once at the lower index with the
    // latching toggle's remembered off value 10. Only a sounding note gets a note off.
    struct Case {
        const char* what;
        std::vector<SwitchSpec> switches;
        std::vector<ZI3Event> before;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {"latched toggle on both outputs goes off on each side, Mac first",
         {toggleCC(1, 1, 20, 127, 0, ZI3MIDIOutput::both)},
         {press(1)},
         {"B0 14 00 mac", "B0 14 00 din"}},
        {"control changes that were never pressed still go off",
         {toggleCC(2, 1, 21, 100, 3, ZI3MIDIOutput::din), momentaryCC(1, 4, 20, 127, 9)},
         {},
         {"B3 14 09 mac", "B0 15 03 din"}},
        {"two switches on one address: one message at the lower index, with the remembered off value",
         {toggleCC(3, 1, 20, 127, 10), momentaryCC(2, 1, 21), toggleCC(1, 1, 20, 127, 0)},
         {press(3)},
         {"B0 14 0A mac", "B0 15 00 mac"}},
        {"a held momentary note goes off, a silent note sends nothing",
         {note(1, ZI3SwitchBehavior::momentary, 1, 60, 100, 7, ZI3MIDIOutput::both),
          note(2, ZI3SwitchBehavior::toggle, 1, 61, 100, 0)},
         {press(1)},
         {"80 3C 07 both"}},
        {"program changes and control switches send nothing",
         {programChange(1, 1, 5), toggleCC(9, 1, 28)},
         {press(1)},
         {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ZI3MIDIPreset preset = makePreset(testCase.switches);
        preset.resetSwitchIndex = 9;
        ZI3MIDIMappingEngine engine(preset);
        for (const ZI3Event& event : testCase.before) {
            engine.message(event);
        }
        EXPECT_EQ(routed(engine.resetRouted()), testCase.expected);
        // Afterwards the engine is as if newly built: nothing held, on, or remembered.
        for (std::int64_t index = 1; index <= 9; ++index) {
            EXPECT_FALSE(engine.isPressed(index)) << index;
            // lightIsOn may report off or nothing here, but never lit.
            EXPECT_NE(engine.lightIsOn(index), std::optional<bool>(true)) << index;
        }
    }
}

// Entries latched by another preset go off after the active preset's own addresses, in channel
// then controller order (channel 1 controller 30 before channel 2 controller 7), each with its
// owner's off value. A reset empties the memory, so a second one sends nothing and the same pedal
// reading is sent again.
TEST(MIDIMappingEngine, FullResetSwitchesOffWhatOtherPresetsLeftLatchedInAddressOrder) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 2, 7, 127, 2), toggleCC(2, 1, 30, 127, 1, ZI3MIDIOutput::both)}, otherID));
    engine.message(press(1));
    engine.message(press(2));
    // The other preset's two entries stay remembered after the replacement, and the pedal reading
    // that follows adds none.
    engine.replacePreset(makePreset({}, stageID, standardPedal()));
    engine.message(pedal(500));

    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 1E 01 mac", "B0 1E 01 din", "B1 07 02 mac"}));
    EXPECT_EQ(routed(engine.resetRouted()), Lines{}) << "the memory is empty";
    EXPECT_EQ(hex(engine.message(pedal(500))), "B0 0B 66") << "the last pedal value is forgotten";
}

// reset() returns bare messages, and a both-output address that resetRouted would send once per
// side appears once, since the bytes are the same.
TEST(MIDIMappingEngine, PlainResetLeavesOutRepeatedBytes) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 1, 20, 127, 0, ZI3MIDIOutput::both), momentaryCC(2, 1, 21)}));
    engine.message(press(1));
    EXPECT_EQ(plain(engine.reset()), (Lines{"B0 14 00", "B0 15 00"}));
    EXPECT_EQ(lamps(engine), "--.......");
}

// The target holds only the toggles, so the reset sends off only for the latched toggle address
// and the sounding note, and forgets both. The next press of each therefore starts over. The held
// momentary on the reset address is let go, so its release sends nothing, while switch 4's address
// lies outside the target and stays latched.
TEST(MIDIMappingEngine, ResetOfTheActivePresetForgetsItsAddressesAndReleasesItsNotes) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 1, 20), momentaryCC(2, 1, 20),
                    note(3, ZI3SwitchBehavior::toggle, 1, 60, 100, 0, ZI3MIDIOutput::din), toggleCC(4, 1, 40),
                    momentaryCC(5, 1, 50)}));
    engine.message(press(1));
    engine.message(release(1));
    engine.message(press(3));
    engine.message(press(4));
    engine.message(release(4));
    engine.message(press(2)); // held while the reset comes

    // The service hands over the active preset reduced to its toggles.
    const ZI3MIDIPreset toggles = makePreset(
        {toggleCC(1, 1, 20), note(3, ZI3SwitchBehavior::toggle, 1, 60, 100, 0, ZI3MIDIOutput::din)});
    EXPECT_EQ(routed(engine.resetRouted(toggles)), (Lines{"B0 14 00 mac", "80 3C 00 din"}));
    EXPECT_EQ(lamps(engine), "---+-....") << "switch 4 was not in the target and stays latched";
    EXPECT_FALSE(engine.isPressed(2)) << "the held momentary on the reset address was let go";
    EXPECT_FALSE(engine.isPressed(3));
    play(engine, {
                     {"the held momentary's release sends nothing", release(2), "", "---+-...."},
                     {"a forgotten toggle sends its on value", press(1), "B0 14 7F", "+--+-...."},
                     {"the note starts over", press(3), "90 3C 64", "+-++-...."},
                 });
}

// With another preset as target, only the addresses it shares are forgotten and sent off. The off
// value is the remembered entry's 0, not the target's 4, and the active preset's toggle note is
// left sounding.
TEST(MIDIMappingEngine, ResetOfAnotherPresetLeavesNotesAloneButForgetsItsAddresses) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 1, 20), note(2, ZI3SwitchBehavior::toggle, 1, 60, 100, 0)}));
    engine.message(press(1));
    engine.message(press(2));
    const ZI3MIDIPreset other =
        makePreset({toggleCC(1, 1, 20, 127, 4), note(2, ZI3SwitchBehavior::toggle, 1, 60, 100, 0)}, otherID);
    EXPECT_EQ(routed(engine.resetRouted(other)), (Lines{"B0 14 00 mac"}))
        << "the remembered off value counts";
    EXPECT_EQ(lamps(engine), "-+.......");
    EXPECT_EQ(hex(engine.message(press(1))), "B0 14 7F");
}

// Restore sends each address of the active preset to its saved initial state, control changes
// first and then notes. Toggles with initialOn send their on value and others their off value, and
// a momentary address goes off even without a remembered entry. A note that is on and should be on
// gets a note off, then a note on. Every restored switch is let go afterwards, so the held note's
// release sends nothing.
TEST(MIDIMappingEngine, RestoreReturnsTogglesToTheirSavedDefaults) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(5, 1, 20, 64, 0), toggleCC(2, 1, 20, 127, 0, std::nullopt, true),
                    note(3, ZI3SwitchBehavior::toggle, 2, 60, 100, 0, ZI3MIDIOutput::both, true),
                    note(4, ZI3SwitchBehavior::toggle, 2, 62, 90, 3),
                    note(6, ZI3SwitchBehavior::momentary, 2, 64, 80, 0),
                    momentaryCC(7, 3, 1, 127, 0, ZI3MIDIOutput::din)}));
    engine.message(press(3)); // on, and restores on
    engine.message(press(4)); // on, restores off
    engine.message(press(6)); // held
    engine.message(press(7)); // held, no remembered entry
    EXPECT_EQ(routed(engine.restoreDefaultsRouted()),
              (Lines{
                  "B0 14 7F mac", // switch 2, the lower index, decides
                  "B2 01 00 din", // a momentary restores to its off value
                  "81 3C 00 both",
                  "91 3C 64 both",
                  "81 3E 03 mac",
                  "81 40 00 mac",
              }));
    EXPECT_EQ(lamps(engine), ".++----..");
    for (const std::int64_t index : {3, 4, 6, 7}) {
        EXPECT_FALSE(engine.isPressed(index)) << index;
    }
    EXPECT_EQ(hex(engine.message(release(6))), "") << "a restored note is not released twice";
    EXPECT_EQ(hex(engine.message(press(5))), "B0 14 40") << "switch 5 reads the restored value 127 as off";
}

// Without a target, restore covers the active preset's addresses and then other presets'
// remembered entries, each set to its owner's initial state. The entries stay remembered, so the
// later reset sends channel 2 controller 7 its off value 0 now that it is at 127.
TEST(MIDIMappingEngine, RestoreWithoutTargetCoversAddressesOfEveryPreset) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 2, 7, 127, 0, std::nullopt, true), toggleCC(2, 2, 8, 100, 1)}, otherID));
    engine.message(press(2)); // ch 2 #8 on 100, restores to 1
    engine.message(press(1)); // ch 2 #7 on, restores on
    engine.message(press(1));
    engine.replacePreset(makePreset({toggleCC(1, 1, 20)}));

    EXPECT_EQ(routed(engine.restoreDefaultsRouted()),
              (Lines{"B0 14 00 mac", "B1 07 7F mac", "B1 08 01 mac"}));
    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 14 00 mac", "B1 07 00 mac", "B1 08 01 mac"}))
        << "the restored addresses stay remembered";
}

// With the active preset as target, only its addresses change: the toggle that was turned back off
// goes to its on value 100, and the initially-on note starts. The other preset's latched toggle on
// channel 2 controller 7 stays on, as its lamp shows once that preset is active again.
TEST(MIDIMappingEngine, RecallOfTheActivePresetLeavesWhatOtherPresetsLatched) {
    const ZI3MIDIPreset other = makePreset({toggleCC(1, 2, 7)}, otherID);
    const ZI3MIDIPreset active =
        makePreset({toggleCC(2, 1, 20, 100, 0, std::nullopt, true),
                    note(3, ZI3SwitchBehavior::toggle, 1, 60, 90, 0, std::nullopt, true)});
    ZI3MIDIMappingEngine engine(other);
    engine.message(press(1));
    engine.replacePreset(active);
    for (const ZI3Event& event : {press(2), release(2), press(2)}) {
        engine.message(event); // on, then off again before the recall
    }

    EXPECT_EQ(routed(engine.restoreDefaultsRouted(active)), (Lines{"B0 14 64 mac", "90 3C 5A mac"}));
    EXPECT_EQ(lamps(engine), ".++......");
    engine.replacePreset(other);
    EXPECT_EQ(lamps(engine), "+........") << "the other preset's toggle stays latched";
}

// With another preset as target, restore touches only that preset's control-change addresses and
// leaves notes alone. An active switch held on a restored address is let go, and one on an address
// outside the target stays held. Controller 22, unknown before, is remembered afterwards with the
// target's off value 6.
TEST(MIDIMappingEngine, RestoreOfAnotherPresetTouchesOnlyItsControlChanges) {
    ZI3MIDIMappingEngine engine(
        makePreset({toggleCC(1, 1, 20), toggleCC(2, 1, 21),
                    note(3, ZI3SwitchBehavior::toggle, 1, 60, 100, 0, std::nullopt, true)}));
    engine.message(press(1));
    engine.message(press(2));
    const ZI3MIDIPreset other =
        makePreset({toggleCC(4, 1, 21, 127, 0, std::nullopt, true), toggleCC(5, 1, 22, 90, 6),
                    note(3, ZI3SwitchBehavior::toggle, 1, 60, 100, 0, std::nullopt, true)},
                   otherID);
    EXPECT_EQ(routed(engine.restoreDefaultsRouted(other)), (Lines{"B0 15 7F mac", "B0 16 06 mac"}));
    EXPECT_EQ(lamps(engine), "++-......");
    EXPECT_FALSE(engine.isPressed(2)) << "a switch of the active preset on a restored address is let go";
    EXPECT_TRUE(engine.isPressed(1));
    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 14 00 mac", "B0 15 00 mac", "B0 16 06 mac"}));
}

// Preset replacement, saved defaults and feedback.

TEST(MIDIMappingEngine, ReplacementReleasesWhatTheOldPresetHeldAndKeepsLatchedToggles) {
    // Replacing the preset releases what the old one left sounding or held, in switch index order.
    // Both notes get their note off and the held momentary gets its off value 3, while the program
    // change sends nothing. Both toggles stay remembered, so the new toggle on controller 20 is
    // lit at once.
    const ZI3MIDIPreset first =
        makePreset({note(1, ZI3SwitchBehavior::momentary, 1, 60, 100, 0), toggleCC(2, 1, 20),
                    note(3, ZI3SwitchBehavior::toggle, 1, 62, 100, 9), momentaryCC(4, 1, 21, 127, 3),
                    programChange(5, 1, 7), toggleCC(6, 1, 22)},
                   otherID);
    ZI3MIDIMappingEngine engine(first);
    for (const std::int64_t index : {2, 3, 4, 1, 5}) {
        engine.message(press(index));
    }
    engine.message(press(6));
    engine.message(press(6)); // second press while held: still on
    const ZI3MIDIPreset second = makePreset(
        {toggleCC(7, 1, 20), toggleCC(8, 1, 21), note(1, ZI3SwitchBehavior::momentary, 1, 60, 100, 0)});

    // replacePreset returns the release messages without routing.
    EXPECT_EQ(plain(engine.replacePreset(second)), (Lines{"80 3C 00", "80 3E 09", "B0 15 03"}));
    EXPECT_EQ(engine.preset().id, stageID);
    EXPECT_EQ(lamps(engine), "-.....+-.") << "the latched control change shows on the new preset's switch";
    EXPECT_EQ(hex(engine.message(release(1))), "") << "the released note is not sent again";
    EXPECT_EQ(hex(engine.message(press(8))), "B0 15 7F") << "the momentary never made its address known";
}

// Validation comes before any change. A name of only white space counts as empty and is refused,
// and the held switch, the latched toggle and the last pedal value all survive.
TEST(MIDIMappingEngine, ReplacementByAnInvalidPresetChangesNothing) {
    ZI3MIDIMappingEngine engine(
        makePreset({momentaryCC(1, 1, 20), toggleCC(2, 1, 21)}, stageID, standardPedal()));
    engine.message(press(1));
    engine.message(press(2));
    engine.message(pedal(327));
    ZI3MIDIPreset invalid = makePreset({toggleCC(1, 1, 20)}, otherID);
    invalid.name = " \n ";
    try {
        engine.replacePreset(invalid);
        FAIL() << "replaced";
    } catch (const ZI3PresetError& error) {
        EXPECT_STREQ(error.what(), "Preset name must not be empty");
    }
    EXPECT_EQ(engine.preset().id, stageID);
    play(engine, {
                     {"same pedal value", pedal(327), "", "++......."},
                     {"held switch still releases", release(1), "B0 14 00", "-+......."},
                 });
}

// Replacement keeps the value 127 on the wire, which no longer equals the new on value 100, so the
// lamp is dark. Restore uses the new preset in both cases. The reset's off value shows whose
// defaults the entry holds: 5 from the replacement when it has the owner's id, 0 from the original
// otherwise.
TEST(MIDIMappingEngine, ReplacementRefreshesTheSavedDefaultsOfItsOwnAddresses) {
    const ZI3MIDIPreset original = makePreset({toggleCC(1, 1, 20, 127, 0)});
    ZI3MIDIPreset edited = makePreset({toggleCC(1, 1, 20, 100, 5, std::nullopt, true)});
    ZI3MIDIPreset editedElsewhere = edited;
    editedElsewhere.id = otherID;

    struct Case {
        const char* what;
        const ZI3MIDIPreset& replacement;
        Lines restore;
        Lines reset;
    };
    for (const Case& testCase : {
             Case{"same id: new defaults at once", edited, {"B0 14 64 mac"}, {"B0 14 05 mac"}},
             Case{"other id: the entry keeps its owner's defaults",
                  editedElsewhere,
                  {"B0 14 64 mac"},
                  {"B0 14 00 mac"}},
         }) {
        SCOPED_TRACE(testCase.what);
        ZI3MIDIMappingEngine engine(original);
        engine.message(press(1));
        engine.replacePreset(testCase.replacement);
        EXPECT_EQ(lamps(engine), "-........") << "the value on the wire stays 127";
        // Restore runs on a copy so the reset below starts from the same state.
        ZI3MIDIMappingEngine restoring = engine;
        EXPECT_EQ(routed(restoring.restoreDefaultsRouted()), testCase.restore);
        EXPECT_EQ(routed(engine.resetRouted()), testCase.reset);
    }
}

// updateActiveDefaults accepts an edit of the active preset only when its MIDI configuration is
// unchanged. Names, colours, initial states and even the id may change. A different on value,
// switch order, added expression or output is refused with a fixed message. Either way, held
// switches and lamps stay as they were.
TEST(MIDIMappingEngine, ActiveDefaultsAcceptOnlyPresentationChanges) {
    const ZI3MIDIPreset active = makePreset({toggleCC(1, 1, 20), toggleCC(2, 1, 21)});
    struct Case {
        const char* what;
        // A plain function pointer holds each edit because none of the lambdas capture anything.
        void (*edit)(ZI3MIDIPreset&);
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"preset name", [](ZI3MIDIPreset& p) { p.name = "Encore"; }, true},
        {"switch name and colour",
         [](ZI3MIDIPreset& p) {
             p.switches[0].name = "Drive";
             p.switches[1].color = ZI3SwitchColor::cyan;
         },
         true},
        {"initial state", [](ZI3MIDIPreset& p) { p.switches[1].initialOn = true; }, true},
        {"new id", [](ZI3MIDIPreset& p) { p.id = otherID; }, true},
        {"on value", [](ZI3MIDIPreset& p) { p.switches[0].onValue = 100; }, false},
        {"switch order", [](ZI3MIDIPreset& p) { std::swap(p.switches[0], p.switches[1]); }, false},
        {"expression added", [](ZI3MIDIPreset& p) { p.expression = standardPedal(); }, false},
        {"output", [](ZI3MIDIPreset& p) { p.switches[0].output = ZI3MIDIOutput::both; }, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ZI3MIDIMappingEngine engine(active);
        engine.message(press(1));
        ZI3MIDIPreset edited = active;
        testCase.edit(edited);
        if (testCase.accepted) {
            EXPECT_NO_THROW(engine.updateActiveDefaults(edited));
            EXPECT_EQ(engine.preset().name, edited.name);
            EXPECT_EQ(engine.preset().id, edited.id);
        } else {
            try {
                engine.updateActiveDefaults(edited);
                ADD_FAILURE() << "accepted";
            } catch (const ZI3PresetError& error) {
                EXPECT_STREQ(
                    error.what(),
                    "MIDI configuration changed; select the preset again before editing its initial state.");
            }
            // The refused edit leaves the whole preset equal to the original.
            EXPECT_EQ(engine.preset(), active);
        }
        EXPECT_TRUE(engine.isPressed(1)) << "held switches stay";
        EXPECT_EQ(lamps(engine), "+-.......");
    }
}

// An invalid preset is refused with the validation text rather than the configuration message.
TEST(MIDIMappingEngine, ActiveDefaultsRejectAnInvalidPresetWithItsValidationMessage) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(1, 1, 20)}));
    ZI3MIDIPreset invalid = makePreset({toggleCC(1, 1, 20)});
    invalid.version = 3;
    try {
        engine.updateActiveDefaults(invalid);
        FAIL() << "accepted";
    } catch (const ZI3PresetError& error) {
        EXPECT_STREQ(error.what(), "Unsupported preset version: 3; expected 1");
    }
}

// After updateActiveDefaults with a new id, the remembered entries belong to that id. An edit
// under the old id leaves the reset's off value at 0, and one under the new id changes it to 4.
TEST(MIDIMappingEngine, ActiveDefaultsMoveOwnershipOfRememberedAddressesToTheNewId) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(1, 1, 20)}));
    engine.message(press(1));
    ZI3MIDIPreset renamed = makePreset({toggleCC(1, 1, 20, 127, 0, std::nullopt, true)}, otherID);
    engine.updateActiveDefaults(renamed);

    // The entries now belong to the new id: an edit under the old id no longer reaches them, one
    // under the new id does.
    ZI3MIDIPreset oldIdEdit = makePreset({toggleCC(1, 1, 20, 127, 9)});
    ZI3MIDIPreset newIdEdit = makePreset({toggleCC(1, 1, 20, 127, 4)}, otherID);
    engine.updateRememberedDefaults(std::vector<ZI3MIDIPreset>{oldIdEdit});
    // The copy holds the state before the new-id edit, so both outcomes can be reset.
    ZI3MIDIMappingEngine beforeNewIdEdit = engine;
    EXPECT_EQ(routed(beforeNewIdEdit.resetRouted()), Lines{"B0 14 00 mac"});
    engine.updateRememberedDefaults(std::vector<ZI3MIDIPreset>{newIdEdit});
    EXPECT_EQ(routed(engine.resetRouted()), Lines{"B0 14 04 mac"});
}

// Of two edits with the owner's id, the later one in the list supplies the defaults, even where it
// turns a toggle into a momentary: off values 9 and 6, not 8. The edit under a third id changes
// nothing.
TEST(MIDIMappingEngine, RememberedDefaultsTakeTheLaterOfTwoPresetsWithOneId) {
    ZI3MIDIMappingEngine engine(makePreset({toggleCC(1, 1, 20), toggleCC(2, 1, 21)}, otherID));
    engine.message(press(1));
    engine.message(press(2));
    // The active preset has no switches, so the reset below sends only the remembered entries.
    engine.replacePreset(makePreset({}));

    const std::vector<ZI3MIDIPreset> edits = {
        makePreset({toggleCC(1, 1, 20, 127, 8)}, otherID),
        makePreset({toggleCC(1, 1, 20, 127, 9), momentaryCC(2, 1, 21, 127, 6)}, otherID),
        makePreset({toggleCC(1, 1, 20, 127, 7), toggleCC(2, 1, 21, 127, 7)},
                   uuid("00000000-0000-0000-0000-0000000000C3")),
    };
    engine.updateRememberedDefaults(edits);
    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 14 09 mac", "B0 15 06 mac"}));
}

// None of the edit's off values of 9 reaches an entry, so every address still goes to 0.
TEST(MIDIMappingEngine, RememberedDefaultsSkipEntriesTheirOwnerNoLongerExplains) {
    ZI3MIDIPreset first =
        makePreset({toggleCC(1, 1, 20), toggleCC(2, 1, 21), toggleCC(3, 1, 22), toggleCC(4, 1, 23)}, otherID);
    ZI3MIDIMappingEngine engine(first);
    for (const std::int64_t index : {1, 2, 3, 4}) {
        engine.message(press(index));
    }
    engine.replacePreset(makePreset({}));

    ZI3MIDIPreset edit =
        makePreset({toggleCC(1, 1, 25, 127, 9), note(2, ZI3SwitchBehavior::toggle, 1, 21, 100, 9),
                    toggleCC(4, 1, 23, 127, 9)},
                   otherID);
    edit.nextSwitchIndex = 4;
    engine.updateRememberedDefaults(std::vector<ZI3MIDIPreset>{edit});
    // Switch 1 moved to another controller, switch 2 became a note, switch 3 is gone and switch 4
    // is now a control switch: every entry keeps its defaults.
    EXPECT_EQ(routed(engine.resetRouted()),
              (Lines{"B0 14 00 mac", "B0 15 00 mac", "B0 16 00 mac", "B0 17 00 mac"}));
}

// receiveCCFeedback matches Mac-side feedback against toggles of the active preset on the same
// channel and controller. It returns the indices whose lamp changed, in the preset's switch order.
// Value 64 lights switches 3 and 1, whose on value it is, and value 100 moves all three matching
// lamps.
TEST(MIDIMappingEngine, FeedbackSetsMatchingTogglesOnTheMacSide) {
    ZI3MIDIPreset preset = makePreset({toggleCC(3, 1, 20, 64, 0), toggleCC(1, 1, 20, 64, 1),
                                       toggleCC(2, 1, 20, 100, 0), momentaryCC(4, 1, 21),
                                       toggleCC(5, 1, 22, 127, 0, ZI3MIDIOutput::din), toggleCC(6, 1, 23)});
    preset.nextSwitchIndex = 6;
    struct Case {
        const char* what;
        std::uint32_t word;
        std::vector<std::int64_t> changed;
        std::string lampsAfter;
    };
    // The first word is channel 1, controller 20 (0x14), value 64 (0x40). The later rows change
    // one field at a time: group, status, data byte, type, channel or controller.
    const std::vector<Case> script = {
        {"value 64 lights the toggles whose on value it is", 0x20B01440u, {3, 1}, "+-+--...."},
        {"the same value again changes nothing", 0x20B01440u, {}, "+-+--...."},
        {"any group; another value moves every matching lamp", 0x2BB01464u, {3, 1, 2}, "-+---...."},
        {"note-on status is no control change", 0x20901400u, {}, "-+---...."},
        {"a data byte of 128 or more", 0x20B01480u, {}, "-+---...."},
        {"message type 4", 0x40B01400u, {}, "-+---...."},
        {"another channel without a match", 0x20B11400u, {}, "-+---...."},
        {"momentary switches never match", 0x20B0157Fu, {}, "-+---...."},
        {"DIN-only switches never match", 0x20B0167Fu, {}, "-+---...."},
        {"control switches never match", 0x20B0177Fu, {}, "-+---...."},
    };
    // Switch 3 comes first among the toggles on controller 20, so the entry made by the first
    // feedback takes its off value 0 rather than switch 1's 1.
    ZI3MIDIMappingEngine engine(preset);
    for (const Case& step : script) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(engine.receiveCCFeedback(step.word), step.changed);
        EXPECT_EQ(lamps(engine), step.lampsAfter);
    }
    // The entry was created from the first matching switch, and feedback without a match stored
    // nothing.
    EXPECT_EQ(routed(engine.resetRouted()), (Lines{"B0 14 00 mac", "B0 15 00 mac", "B0 16 00 din"}));
}
