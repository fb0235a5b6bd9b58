/*
 * Exercises the view model's edits to single switches, the clipboard, channels, roles and the
 * pedal mapping through the EditingModel fixture. Each test starts the model with given user
 * presets through startWith, makes an edit, and compares the current preset, the presets written
 * to preferences and the requests sent to the service. requests() gives the names of requests sent
 * since its last call, so a bare call drains them before a later check. Table tests remove the
 * stored user presets before each startWith so every case begins from its own list.
 */
#include "EditingTestSupport.h"

#include <functional>

using namespace modeltest;

using ModelSwitchEdits = EditingModel;

namespace {

// A dynamic preset with names and a reset switch: 1 "Loop", 2 "  " (blank), 5 PREV named "Back",
// 6 NEXT, 9 RESET; switch 7 has no mapping.
ZI3MIDIPreset labelled(std::uint64_t number = 1) {
    // switches[n] holds switch n + 1, so index 0 names switch 1 and index 4 names switch 5.
    // Erasing index 7 leaves that switch with no mapping.
    ZI3MIDIPreset preset = dynamicPreset("Labelled", number);
    preset.switches[0].name = "Loop";
    preset.switches[1].name = "  ";
    preset.switches[4].name = "Back";
    preset.resetSwitchIndex = 9;
    std::erase_if(preset.switches, [](const ZI3SwitchMapping& mapping) { return mapping.index == 7; });
    return preset;
}

// Joins count copies of the unit; a count of zero or less gives an empty text.
std::string repeated(const std::string& unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

} // namespace

// Labels.

TEST_F(ModelSwitchEdits, SwitchNamesFallBackToRolesThenTheButtonNumber) {
    // A blank name falls back like a missing one (switch 2 shows "Button 2"). A role is named only
    // where there is no name: switch 5 keeps "Back", 6 shows NEXT and 9 shows RECALL SAVED. Index
    // 0, outside the switches, still gets "Button 0".
    startWith({labelled()});
    const struct {
        std::int64_t index;
        const char* name;
    } cases[] = {
        {1, "Loop"}, {2, "Button 2"}, {3, "Button 3"},     {5, "Back"},
        {6, "NEXT"}, {7, "Button 7"}, {9, "RECALL SAVED"}, {0, "Button 0"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.index);
        EXPECT_EQ(model().switchName(testCase.index), testCase.name);
    }
    // A name with spaces around it is shown as stored.
    model().selectPreset([] {
        ZI3MIDIPreset preset = labelled();
        preset.switches[0].name = " Loop ";
        preset.prevSwitchIndex.reset();
        return preset;
    }());
    EXPECT_EQ(model().switchName(1), " Loop ");
    EXPECT_EQ(model().switchName(5), "Back");
}

// For a copy destination, a role's label replaces the switch's own name (switch 5 shows PREV, not
// "Back"). Otherwise the name is shown as stored, a blank one included, or "Button n" when there
// is none. Switch 9 always carries "/ TOE" after its number, as the factory static preset shows
// even without a reset role.
TEST_F(ModelSwitchEdits, CopyDestinationsNameTheRoleBeforeTheName) {
    startWith({});
    const ZI3MIDIPreset preset = labelled();
    const struct {
        std::int64_t index;
        const char* label;
    } cases[] = {
        {1, "1 \u00B7 Loop"}, {2, "2 \u00B7   "},       {3, "3 \u00B7 Button 3"},    {5, "5 \u00B7 PREV"},
        {6, "6 \u00B7 NEXT"}, {7, "7 \u00B7 Button 7"}, {9, "9 / TOE \u00B7 RESET"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.index);
        EXPECT_EQ(model().copyDestinationLabel(preset, testCase.index), testCase.label);
    }
    EXPECT_EQ(model().copyDestinationLabel(ZI3MIDIPreset::defaultStatic(), 9), "9 / TOE \u00B7 Button 9");
}

// The clipboard.

TEST_F(ModelSwitchEdits, CopyingARoleKeepsTheClipboardAndCopyingNoMappingEmptiesIt) {
    // Copying a role switch (5, 6 or 9) leaves the clipboard holding switch 1's mapping. Copying
    // switch 7, which has no mapping, empties it. Copying never sends anything to the service.
    startWith({labelled()});
    model().copySwitch(1);
    ASSERT_EQ(model().copiedSwitch(), model().currentPreset().switches[0]);
    for (const std::int64_t role : {5, 6, 9}) {
        model().copySwitch(role);
        EXPECT_EQ(model().copiedSwitch(), model().currentPreset().switches[0]) << role;
    }
    model().copySwitch(7);
    EXPECT_FALSE(model().copiedSwitch());
    EXPECT_TRUE(requests().empty());
}

// Pasting takes every field from the clipboard except the index and the name. The target keeps its
// own name, a blank or missing one included, unless includeName is set. The result is saved and
// sent as setPreset followed by setDisplay D01.
TEST_F(ModelSwitchEdits, PastingKeepsTheTargetsNameUnlessAsked) {
    ZI3MIDIPreset source = labelled();
    source.switches[0].color = ZI3SwitchColor::red;
    source.switches[0].behavior = ZI3SwitchBehavior::toggle;
    source.switches[0].initialOn = true;
    source.switches[2].name = "Delay";

    const struct {
        const char* what;
        std::int64_t target;
        bool includeName;
        std::optional<std::string> name;
    } cases[] = {
        {"onto a named switch", 3, false, "Delay"},
        {"onto a switch without a mapping", 7, false, std::nullopt},
        {"onto a blank-named switch", 2, false, "  "},
        {"with the clipboard's name", 3, true, "Loop"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({source});
        model().copySwitch(1);
        model().pasteSwitch(testCase.target, testCase.includeName);

        const ZI3SwitchMapping* pasted = mappingAt(model().currentPreset(), testCase.target);
        ASSERT_NE(pasted, nullptr);
        ZI3SwitchMapping expected = source.switches[0];
        expected.index = testCase.target;
        expected.name = testCase.name;
        EXPECT_EQ(*pasted, expected);
        EXPECT_EQ(*mappingAt(storedUserPresets().front(), testCase.target), expected);
        EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay D01"}));
    }
}

// A paste before any copy, and pastes to indexes 0, 10 and -1, leave the stored preset unchanged
// and send nothing.
TEST_F(ModelSwitchEdits, PastingWithoutAClipboardOrOutsideTheSwitchesDoesNothing) {
    startWith({labelled()});
    model().pasteSwitch(3, true);
    model().copySwitch(1);
    for (const std::int64_t index : {0, 10, -1}) {
        model().pasteSwitch(index, true);
    }
    EXPECT_EQ(model().userPresets().front(), labelled());
    EXPECT_TRUE(requests().empty());
}

// Copying into another user preset keeps that preset's name on the target switch ("Reverb") and
// leaves the current preset selected. The service gets updateToggleDefaults for the target preset
// with active false, not setPreset.
TEST_F(ModelSwitchEdits, CopyToAnotherPresetKeepsTheSelectionAndItsName) {
    ZI3MIDIPreset source = labelled(1);
    source.switches[0].number = 90;
    ZI3MIDIPreset other = staticPreset("Other", 2);
    other.switches[3].name = "Reverb";
    startWith({source, other});
    const ZI3UUID currentID = model().currentPreset().id;

    model().copySwitchTo(1, presetID(2), 4);

    const ZI3SwitchMapping* copied = mappingAt(named("Other"), 4);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->number, 90);
    EXPECT_EQ(copied->name, "Reverb");
    EXPECT_EQ(model().currentPreset().id, currentID);
    EXPECT_EQ(mappingAt(storedUserPresets()[1], 4)->number, 90);
    const std::vector<ZI3IPCRequest> sent = fullRequests();
    ASSERT_EQ(describe(sent), (std::vector<std::string>{"updateToggleDefaults", "setDisplay D01"}));
    const auto& defaults = std::get<ZI3IPCRequest::UpdateToggleDefaults>(sent[0].value);
    EXPECT_FALSE(defaults.active);
    EXPECT_EQ(defaults.preset.id, presetID(2));
    EXPECT_EQ(mappingAt(defaults.preset, 4)->number, 90);
}

// A factory preset is never changed in place. A user copy named "Default Static Copy" with a new
// id is added at the end, and switch 9 takes the copied mapping without a name. The current preset
// and the stored selection are left as they were.
TEST_F(ModelSwitchEdits, CopyToABuiltInPresetMakesAnUnselectedCopy) {
    startWith({labelled()});
    const ZI3UUID currentID = model().currentPreset().id;

    model().copySwitchTo(1, ZI3MIDIPreset::defaultStatic().id, 9);

    ASSERT_EQ(names(model().userPresets()), (std::vector<std::string>{"Labelled", "Default Static Copy"}));
    const ZI3MIDIPreset& copy = model().userPresets().back();
    EXPECT_NE(copy.id, ZI3MIDIPreset::defaultStatic().id);
    EXPECT_EQ(mappingAt(copy, 9)->name, std::nullopt);
    EXPECT_EQ(mappingAt(copy, 9)->number, 20);
    EXPECT_EQ(model().currentPreset().id, currentID);
    EXPECT_EQ(storedText("Ostrin_SelectedPreset"), std::nullopt);
    EXPECT_EQ(named("Default Static"), ZI3MIDIPreset::defaultStatic());
    const std::vector<ZI3IPCRequest> sent = fullRequests();
    ASSERT_EQ(describe(sent), (std::vector<std::string>{"updateToggleDefaults", "setDisplay D01"}));
    EXPECT_FALSE(std::get<ZI3IPCRequest::UpdateToggleDefaults>(sent[0].value).active);
}

// A copy is refused when it comes from the reset, PREV or NEXT switch or from an unmapped switch.
// It is also refused onto the same switch, into an unlisted preset, or onto an index outside 1 to
// 9. It is allowed onto the reset switch of another preset, which then loses that role.
TEST_F(ModelSwitchEdits, CopyToChecksItsSourceTargetAndPreset) {
    const struct {
        const char* what;
        std::int64_t source;
        std::uint64_t preset; // 1 is the current preset, 9 is not listed
        std::int64_t target;
        bool copied;
    } cases[] = {
        {"to the same switch of the same preset", 2, 1, 2, false},
        {"to another switch of the same preset", 2, 1, 3, true},
        {"from the reset switch", 9, 2, 3, false},
        {"from PREV", 5, 2, 3, false},
        {"from NEXT", 6, 2, 3, false},
        {"from a switch without a mapping", 7, 2, 3, false},
        {"to a preset that is not listed", 2, 9, 3, false},
        {"to switch 0", 2, 2, 0, false},
        {"to switch 10", 2, 2, 10, false},
        {"onto the reset switch of another preset", 2, 2, 9, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        ZI3MIDIPreset other = staticPreset("Other", 2);
        other.resetSwitchIndex = 9;
        startWith({labelled(1), other});
        const std::vector<ZI3MIDIPreset> before = model().userPresets();

        model().copySwitchTo(testCase.source, presetID(testCase.preset), testCase.target);

        EXPECT_EQ(!ostrin_detail::identical(model().userPresets(), before), testCase.copied);
        EXPECT_EQ(requests().empty(), !testCase.copied);
        if (testCase.copied) {
            // Presets 1 and 2 sit at list positions 0 and 1, so preset - 1 finds the target. Its
            // switch now holds switch 2's number, 21.
            const ZI3MIDIPreset& target = model().userPresets()[testCase.preset - 1];
            EXPECT_EQ(mappingAt(target, testCase.target)->number, 21);
            EXPECT_FALSE(target.isControlSwitch(testCase.target));
        }
    }
}

// One switch.

TEST_F(ModelSwitchEdits, ResettingASwitchWritesItsDefaultAndFreesItsRole) {
    // Resetting writes the switch's default mapping on the preset's channel (4), a momentary CC
    // with 127 and 0, and frees switch 9 from the reset role. Switch 7, which has no mapping, gets
    // one appended at the end of the list. Indexes 0 and 10 are ignored and send nothing.
    ZI3MIDIPreset preset = labelled();
    preset.defaultChannel = 4;
    preset.switches.back().type = ZI3MIDIAction::note; // switch 9
    preset.switches.back().number = 60;
    preset.switches.back().color = ZI3SwitchColor::cyan;
    startWith({preset});

    model().resetSwitch(9);

    const ZI3SwitchMapping expected(9, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 4, 28, 127, 0);
    EXPECT_EQ(*mappingAt(model().currentPreset(), 9), expected);
    EXPECT_FALSE(model().currentPreset().resetSwitchIndex);
    model().resetSwitch(7);
    EXPECT_EQ(mappingAt(model().currentPreset(), 7)->number, 26);
    EXPECT_EQ(model().currentPreset().switches.back().index, 7);
    EXPECT_EQ(storedUserPresets().front(), model().currentPreset());

    requests();
    model().resetSwitch(0);
    model().resetSwitch(10);
    EXPECT_TRUE(requests().empty());
}

// A name is trimmed of spaces, tabs and line breaks first, then cut to 32 user-visible characters,
// not bytes or code points. So 40 accented e's keep 32, and 33 family emoji keep 32. An empty
// result removes the name. Because the cut follows the trim, a space inside the text can end the
// result ("c" × 31 + " "). Renaming sends only setDisplay D01.
TEST_F(ModelSwitchEdits, SwitchNamesAreTrimmedAndCutTo32Characters) {
    const std::string combining = "e\u0301"; // one character, two code points
    const std::string family =
        "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, five code points
    const struct {
        const char* what;
        std::string name;
        std::optional<std::string> stored;
    } cases[] = {
        {"40 letters", repeated("a", 40), repeated("a", 32)},
        {"32 letters", repeated("b", 32), repeated("b", 32)},
        {"spaces and line breaks around", "  Loop \n\t", "Loop"},
        {"spaces only", "   ", std::nullopt},
        {"nothing", "", std::nullopt},
        {"combining marks", repeated(combining, 40), repeated(combining, 32)},
        {"emoji of several code points", repeated(family, 33), repeated(family, 32)},
        {"cut after trimming", "   " + repeated("c", 31) + " d e", repeated("c", 31) + " "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({labelled()});
        model().renameSwitch(3, testCase.name);
        EXPECT_EQ(mappingAt(model().currentPreset(), 3)->name, testCase.stored);
        EXPECT_EQ(mappingAt(storedUserPresets().front(), 3)->name, testCase.stored);
        EXPECT_EQ(model().switchName(3), testCase.stored.value_or("Button 3"));
        EXPECT_EQ(requests(), std::vector<std::string>{"setDisplay D01"});
    }
}

// With the blank name, switch 5 loses its name "Back" and shows its role, PREV.
TEST_F(ModelSwitchEdits, ClearingANameShowsTheRoleLabel) {
    startWith({labelled()});
    model().renameSwitch(5, " ");
    EXPECT_EQ(model().switchName(5), "PREV");
}

// The edit runs even where there is no mapping to name: it saves, and a built-in preset becomes a copy.
TEST_F(ModelSwitchEdits, NamingASwitchWithoutAMappingStillRunsTheEdit) {
    // The preset compares equal afterwards, yet setDisplay is still sent.
    startWith({labelled()});
    const ZI3MIDIPreset before = model().currentPreset();
    model().renameSwitch(7, "Nothing here");
    EXPECT_EQ(model().currentPreset(), before);
    EXPECT_EQ(requests(), std::vector<std::string>{"setDisplay D01"});

    // On a factory preset, even index 12, outside the switches, makes a user copy whose switches
    // match the original.
    ZI3MIDIPreset builtIn = ZI3MIDIPreset::defaultStatic();
    model().selectPreset(builtIn);
    requests();
    model().renameSwitch(12, "Nowhere");
    EXPECT_EQ(names(model().userPresets()), (std::vector<std::string>{"Labelled", "Default Static Copy"}));
    EXPECT_EQ(model().currentPreset().switches, builtIn.switches);
}

// A colour is refused outside 1 to 9, on PREV or NEXT, as yellow on a dynamic preset, and when it
// matches what the switch already has, unmapped switches included. A new colour, no colour in
// place of one, the reset switch, and yellow on a static preset are accepted.
TEST_F(ModelSwitchEdits, ColourChecksComeInOrder) {
    ZI3MIDIPreset coloured = labelled();
    coloured.switches[2].color = ZI3SwitchColor::green; // switch 3
    ZI3MIDIPreset plain = staticPreset("Plain", 2);
    std::erase_if(plain.switches, [](const ZI3SwitchMapping& mapping) { return mapping.index == 7; });

    const struct {
        const char* what;
        std::uint64_t preset; // 1 dynamic, 2 static
        std::int64_t index;
        std::optional<ZI3SwitchColor> color;
        bool changed;
    } cases[] = {
        {"switch 0", 1, 0, ZI3SwitchColor::red, false},
        {"switch 10", 1, 10, ZI3SwitchColor::red, false},
        {"the PREV switch", 1, 5, ZI3SwitchColor::red, false},
        {"the NEXT switch", 1, 6, std::nullopt, false},
        {"yellow on a dynamic preset", 1, 3, ZI3SwitchColor::yellow, false},
        {"the colour it has", 1, 3, ZI3SwitchColor::green, false},
        {"no colour where it has none", 1, 4, std::nullopt, false},
        {"no colour on a switch without a mapping", 1, 7, std::nullopt, false},
        {"another colour", 1, 3, ZI3SwitchColor::purple, true},
        {"no colour instead of one", 1, 3, std::nullopt, true},
        {"the reset switch", 1, 9, ZI3SwitchColor::orange, true},
        {"yellow on a static preset", 2, 3, ZI3SwitchColor::yellow, true},
        {"a switch without a mapping", 2, 7, ZI3SwitchColor::cyan, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({coloured, plain});
        select(testCase.preset == 1 ? "Labelled" : "Plain");
        const ZI3MIDIPreset before = model().currentPreset();

        model().updateSwitchColor(testCase.index, testCase.color);

        EXPECT_EQ(model().currentPreset() != before, testCase.changed);
        EXPECT_EQ(requests().empty(), !testCase.changed);
        if (testCase.changed) {
            const ZI3SwitchMapping* mapping = mappingAt(model().currentPreset(), testCase.index);
            ASSERT_NE(mapping, nullptr);
            EXPECT_EQ(mapping->color, testCase.color);
        }
    }
    // A new mapping for the colour is the switch's default.
    ASSERT_EQ(model().currentPreset().switches.back().index, 7);
    ZI3SwitchMapping expected(7, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 1, 26, 127, 0, std::nullopt,
                              ZI3SwitchColor::cyan);
    EXPECT_EQ(model().currentPreset().switches.back(), expected);
}

// A program change forces momentary behaviour and the values 127 and 0, while the number and name
// given or kept still apply. A Mac output is stored as no output, and both is kept as both.
// updateCurrentSwitch edits the selected switch, here 4.
TEST_F(ModelSwitchEdits, SwitchSettingsForceProgramChangesAndStoreMacAsNoOutput) {
    ZI3MIDIPreset preset = labelled();
    preset.defaultChannel = 3;
    preset.switches[0].behavior = ZI3SwitchBehavior::toggle;
    preset.switches[0].onValue = 100;
    preset.switches[0].offValue = 10;
    preset.switches[1].output = ZI3MIDIOutput::din;
    startWith({preset});
    const auto current = [this](std::int64_t index) { return *mappingAt(model().currentPreset(), index); };

    model().updateSwitch(1, {.type = ZI3MIDIAction::programChange, .number = 5});
    EXPECT_EQ(current(1).type, ZI3MIDIAction::programChange);
    EXPECT_EQ(current(1).behavior, ZI3SwitchBehavior::momentary);
    EXPECT_EQ(current(1).onValue, 127);
    EXPECT_EQ(current(1).offValue, 0);
    EXPECT_EQ(current(1).number, 5);
    EXPECT_EQ(current(1).name, "Loop");
    EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay D01"}));

    model().updateSwitch(2, {}, ZI3MIDIOutput::mac);
    EXPECT_EQ(current(2).output, std::nullopt);
    model().updateSwitch(3, {}, ZI3MIDIOutput::both);
    EXPECT_EQ(current(3).output, ZI3MIDIOutput::both);

    // A switch without a mapping takes the default on the preset's channel, then the new fields.
    model().updateSwitch(7, {.behavior = ZI3SwitchBehavior::toggle, .onValue = 90});
    ZI3SwitchMapping expected(7, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 3, 26, 90, 0);
    EXPECT_EQ(current(7), expected);

    model().setSelectedSwitchIndex(4);
    model().updateCurrentSwitch({.channel = 12, .offValue = 7});
    EXPECT_EQ(current(4).channel, 12);
    EXPECT_EQ(current(4).offValue, 7);
    model().updateCustomSwitch(8, ZI3MIDIAction::note, std::nullopt, std::nullopt, 64);
    EXPECT_EQ(current(8).type, ZI3MIDIAction::note);
    EXPECT_EQ(current(8).number, 64);
    EXPECT_EQ(storedUserPresets().front(), model().currentPreset());
}

// Channels and roles.

TEST_F(ModelSwitchEdits, ChannelsChangeTheDefaultAloneOrEverything) {
    // setDefaultChannel changes only the preset's default. applyChannelToAllSwitches sets the
    // default, every switch mapping and the pedal mapping to the same channel.
    startWith({labelled()});
    model().setDefaultChannel(3);
    EXPECT_EQ(model().currentPreset().defaultChannel, 3);
    EXPECT_EQ(mappingAt(model().currentPreset(), 1)->channel, 1);
    EXPECT_EQ(model().currentPreset().expression->channel, 1);

    model().applyChannelToAllSwitches(16);
    EXPECT_EQ(model().currentPreset().defaultChannel, 16);
    for (const ZI3SwitchMapping& mapping : model().currentPreset().switches) {
        EXPECT_EQ(mapping.channel, 16) << mapping.index;
    }
    EXPECT_EQ(model().currentPreset().expression->channel, 16);
    EXPECT_EQ(storedUserPresets().front(), model().currentPreset());
}

// Setting the toe reset role to the value it already has neither signals nor sends anything.
// setNavigationSwitches(5, 6) matches the current PREV and NEXT, so the requests left at the end
// are those of the last real change.
TEST_F(ModelSwitchEdits, TheToeSwitchResetRoleChangesOnlyWhenAsked) {
    startWith({dynamicPreset("Mine", 1)});
    SignalCounter changes(&model(), &OstrinViewModel::userPresetsChanged);
    model().setResetOnToeSwitch(true);
    model().setResetOnToeSwitch(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model().currentPreset().resetSwitchIndex, 9);
    EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay D01"}));

    model().setResetOnToeSwitch(false);
    model().setResetOnToeSwitch(false);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(model().currentPreset().resetSwitchIndex);

    // Unchanged navigation switches are no edit either.
    model().setNavigationSwitches(5, 6);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay D01"}));
}

// The pedal.

TEST_F(ModelSwitchEdits, InvertingCreatesThePedalMappingAndStoresTheCalibration) {
    // On a preset without a pedal mapping, inverting creates one on the preset's default channel 5
    // with controller 11 and the standard range, now inverted. The calibration is stored as JSON
    // with keys in sorted order; this static preset's display text is S01. A Mac output is again
    // stored as no output.
    ZI3MIDIPreset noPedal = staticPreset("No pedal", 1);
    noPedal.expression.reset();
    noPedal.defaultChannel = 5;
    startWith({noPedal});
    SignalCounter calibrationChanges(&model(), &OstrinViewModel::calibrationChanged);

    model().updateExpression({.inverted = true});

    EXPECT_EQ(model().calibration(), (ZI3CalibrationSettings{40, 613, true}));
    EXPECT_EQ(calibrationChanges.count(), 1);
    EXPECT_EQ(model().currentPreset().expression, ZI3ExpressionMapping(5, 11, 40, 613, true));
    EXPECT_EQ(storedUserPresets().front().expression, ZI3ExpressionMapping(5, 11, 40, 613, true));
    EXPECT_EQ(harness.preferences->value("Ostrin_Calibration").toByteArray(),
              QByteArray(R"({"inverted":true,"rawMaximum":613,"rawMinimum":40})"));
    EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay S01"}));

    model().updateExpression({.channel = 2, .controller = 7, .output = ZI3MIDIOutput::din});
    ZI3ExpressionMapping expected(2, 7, 40, 613, true);
    expected.output = ZI3MIDIOutput::din;
    EXPECT_EQ(model().currentPreset().expression, expected);
    model().updateExpression({.output = ZI3MIDIOutput::mac});
    EXPECT_EQ(model().currentPreset().expression->output, std::nullopt);
}

// Controller 128 is refused with the app error. The inversion that was set first is put back:
// calibration standard, nothing stored, the preset unchanged and no requests sent.
TEST_F(ModelSwitchEdits, ARefusedPedalEditPutsTheInversionBack) {
    startWith({dynamicPreset("Mine", 1)});
    SignalCounter calibrationChanges(&model(), &OstrinViewModel::calibrationChanged);

    model().updateExpression({.controller = 128, .inverted = true});

    EXPECT_EQ(model().appError(), "Expression channel must be 1...16 and controller must be 0...127");
    EXPECT_EQ(model().calibration(), ZI3CalibrationSettings::standard());
    EXPECT_FALSE(harness.preferences->contains("Ostrin_Calibration"));
    EXPECT_EQ(model().currentPreset().expression->controller, 11);
    EXPECT_FALSE(model().currentPreset().expression->inverted);
    EXPECT_TRUE(requests().empty());
    // Set and put back: the views saw both.
    EXPECT_EQ(calibrationChanges.count(), 2);
}
