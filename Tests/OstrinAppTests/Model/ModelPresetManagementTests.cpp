/*
 * Tests how the editing model creates, duplicates, renames, deletes, saves and reorders user
 * presets, and what each action stores and sends. Each test starts the fixture's model with a
 * given user library and acts on it. It then compares the model's lists with the stored
 * Ostrin_UserPresets and Ostrin_PresetOrder values and with the request names the harness client
 * received. Loops that restart the model remove Ostrin_UserPresets first, so each case begins from
 * its own library rather than the previous case's edits.
 */
#include "EditingTestSupport.h"

using namespace modeltest;

using ModelPresetManagement = EditingModel;

namespace {

std::vector<ZI3MIDIPreset> fourUserPresets() {
    // Ids 1 to 4 alternate groups: D1 and D2 are dynamic, S1 and S2 static, so presetID(2) is S1.
    return {dynamicPreset("D1", 1), staticPreset("S1", 2), dynamicPreset("D2", 3), staticPreset("S2", 4)};
}

} // namespace

TEST_F(ModelPresetManagement, NewPresetsAreNamedByGroupAndUserCount) {
    // With two user and two factory presets in each group, the new preset is the fifth of its
    // group, hence S05 or D05; a given name is kept exactly, surrounding spaces included, and only
    // dynamic presets get PREV 5 and NEXT 6.
    const struct {
        const char* what;
        std::optional<std::string> name;
        ZI3PresetGroup group;
        const char* expectedName;
        std::optional<std::int64_t> prev;
        std::optional<std::int64_t> next;
        const char* display;
    } cases[] = {
        {"static without a name", std::nullopt, ZI3PresetGroup::staticGroup, "Static Preset 5", std::nullopt,
         std::nullopt, "setDisplay S05"},
        {"dynamic without a name", std::nullopt, ZI3PresetGroup::dynamic, "Dynamic Preset 5", 5, 6,
         "setDisplay D05"},
        {"with a name", std::string("  My Set  "), ZI3PresetGroup::dynamic, "  My Set  ", 5, 6,
         "setDisplay D05"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        harness.preferences->setValue("Ostrin_Calibration",
                                      QByteArray(R"({"rawMinimum":100,"rawMaximum":200,"inverted":true})"));
        startWith(fourUserPresets());

        model().createNewPreset(testCase.name, testCase.group);

        ASSERT_EQ(model().userPresets().size(), 5u);
        const ZI3MIDIPreset& created = model().userPresets().back();
        EXPECT_EQ(created.name, testCase.expectedName);
        EXPECT_EQ(created.prevSwitchIndex, testCase.prev);
        EXPECT_EQ(created.nextSwitchIndex, testCase.next);
        EXPECT_EQ(created.switches, ZI3MIDIPreset::customDefault().switches);
        // The stored preset keeps the template's pedal range; only the active one is calibrated.
        EXPECT_EQ(created.expression, ZI3ExpressionMapping(1, 11, 40, 613, false));
        EXPECT_EQ(model().currentPreset().id, created.id);
        // The current preset carries the calibration written before start: 100, 200 and inverted.
        EXPECT_EQ(model().currentPreset().expression, ZI3ExpressionMapping(1, 11, 100, 200, true));
        EXPECT_EQ(storedText("Ostrin_SelectedPreset"), created.id.string());
        EXPECT_EQ(storedUserPresets().size(), 5u);
        EXPECT_EQ(model().availablePresets().back().id, created.id);
        EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", testCase.display}));
    }
}

TEST_F(ModelPresetManagement, DuplicatingMakesASelectedUserCopyOfAnyPreset) {
    startWith({dynamicPreset("Mine", 1)});
    select("Default Static");

    // The copy gets a new id and a "Copy of" name and is selected, while the factory preset it
    // came from stays unchanged.
    model().duplicateCurrentPreset();

    ASSERT_EQ(names(model().userPresets()), (std::vector<std::string>{"Mine", "Copy of Default Static"}));
    const ZI3MIDIPreset& copy = model().userPresets().back();
    EXPECT_NE(copy.id, ZI3MIDIPreset::defaultStatic().id);
    EXPECT_EQ(copy.switches, ZI3MIDIPreset::defaultStatic().switches);
    EXPECT_EQ(model().currentPreset().id, copy.id);
    EXPECT_EQ(named("Default Static"), ZI3MIDIPreset::defaultStatic());

    // Copying the copy prefixes the name again, and all three user presets are stored in order.
    model().copyCurrentPresetToCustom();
    EXPECT_EQ(model().userPresets().back().name, "Copy of Copy of Default Static");
    EXPECT_EQ(names(storedUserPresets()),
              (std::vector<std::string>{"Mine", "Copy of Default Static", "Copy of Copy of Default Static"}));
}

TEST_F(ModelPresetManagement, RenamingTrimsAndHasNoLengthLimit) {
    const std::string longName(100, 'n');
    // Names that are empty after trimming spaces, tabs and line or paragraph separators keep the
    // old name and send nothing; other names are trimmed and stored whole, with no length limit.
    const struct {
        const char* what;
        std::string name;
        std::optional<std::string> stored;
    } cases[] = {
        {"spaces only", "   ", std::nullopt},
        {"line breaks only", "\n\t\u2028", std::nullopt},
        {"spaces around", "  Live Set \n", "Live Set"},
        {"a long name", longName, longName},
        {"combining marks and emoji", "Cafe\u0301 \U0001F3B8", "Cafe\u0301 \U0001F3B8"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({dynamicPreset("Mine", 1)});
        model().renameCurrentPreset(testCase.name);
        EXPECT_EQ(model().currentPreset().name, testCase.stored.value_or("Mine"));
        EXPECT_EQ(storedUserPresets().front().name, testCase.stored.value_or("Mine"));
        EXPECT_EQ(model().currentPreset().id, presetID(1));
        // A request is sent exactly when the name changes.
        EXPECT_EQ(requests().empty(), !testCase.stored);
    }
}

TEST_F(ModelPresetManagement, DeletingTheCurrentPresetSelectsTheOneInItsPlace) {
    // The preset after the deleted one takes its place, except at the end where the one before
    // does: deleting D2 selects D3, D4 selects D3 and D1 selects D2.
    const struct {
        const char* what;
        const char* deleted;
        const char* selected;
    } cases[] = {
        {"the second of four", "D2", "D3"},
        {"the last of four", "D4", "D3"},
        {"the first of four", "D1", "D2"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        std::vector<ZI3MIDIPreset> presets{dynamicPreset("D1", 1), dynamicPreset("D2", 2),
                                           dynamicPreset("D3", 3), dynamicPreset("D4", 4)};
        // The built-in dynamic presets are held by static user presets, so that the dynamic group
        // holds only these four.
        std::vector<ZI3MIDIPreset> statics = factoryDynamicsMadeStatic();
        presets.insert(presets.end(), statics.begin(), statics.end());
        startWith(presets);
        model().selectPreset(named(testCase.deleted));
        // Draining the requests here leaves only those caused by the deletion for the check below.
        requests();
        const std::optional<std::string> order = storedText("Ostrin_PresetOrder");

        model().deleteCurrentPreset();

        EXPECT_EQ(model().currentPreset().name, testCase.selected);
        for (const ZI3MIDIPreset& preset : model().availablePresets()) {
            EXPECT_NE(preset.name, testCase.deleted);
        }
        for (const ZI3MIDIPreset& preset : storedUserPresets()) {
            EXPECT_NE(preset.name, testCase.deleted);
        }
        // The stored order keeps the deleted id.
        EXPECT_EQ(storedText("Ostrin_PresetOrder"), order);
        // The new selection is sent as a preset.
        EXPECT_EQ(requests().front(), "setPreset");
    }
}

TEST_F(ModelPresetManagement, DeletingTheLastPresetOfAGroupSelectsTheFirstListed) {
    std::vector<ZI3MIDIPreset> presets = factoryDynamicsMadeStatic();
    presets.push_back(dynamicPreset("Only", 1));
    startWith(presets);
    select("Only");
    // With the factory dynamic presets made static, Only is the whole dynamic group, so deleting
    // it leaves that group empty and the model falls back to the first available preset.
    model().deletePreset(presetID(1));
    EXPECT_EQ(model().navigationPresets().size(), 0u);
    EXPECT_EQ(model().currentPreset().id, model().availablePresets().front().id);
    EXPECT_EQ(model().currentPreset().name, "Default Dynamic");
}

TEST_F(ModelPresetManagement, DeletingChecksThePresetAndLeavesOtherSelectionsAlone) {
    ZI3MIDIPreset userStatic = ZI3MIDIPreset::defaultStatic();
    userStatic.name = "My Default Static";
    startWith({dynamicPreset("D1", 1), dynamicPreset("D2", 2), userStatic});

    model().deletePreset(presetID(2));
    EXPECT_EQ(model().currentPreset().name, "D1");
    EXPECT_EQ(names(model().userPresets()), (std::vector<std::string>{"D1", "My Default Static"}));
    // Deleting a preset other than the current one sends nothing, as the selection does not
    // change.
    EXPECT_EQ(requests(), std::vector<std::string>{});

    // A factory id, a preset that is only built in, and one that does not exist.
    for (const ZI3UUID& id : {userStatic.id, ZI3MIDIPreset::defaultDynamic2().id, presetID(77)}) {
        // None of these ids names a deletable preset: the user copy holds a factory id, Default
        // Dynamic 2 is only built in and id 77 is not in the library, so the library stays.
        model().deletePreset(id);
    }
    select("My Default Static");
    model().deleteCurrentPreset();
    EXPECT_EQ(names(model().userPresets()), (std::vector<std::string>{"D1", "My Default Static"}));
    EXPECT_EQ(model().currentPreset().name, "My Default Static");
    EXPECT_TRUE(requests().empty());
}

// Save Preset.

TEST_F(ModelPresetManagement, SavePresetStoresChangedToggleStatesAndTellsTheService) {
    // Switches 1 and 2 toggle, 2 saved on; 3 momentary; 9 toggles and is the reset switch.
    ZI3MIDIPreset toggles = dynamicPreset("Toggles", 1);
    toggles.switches[0].behavior = ZI3SwitchBehavior::toggle;
    toggles.switches[1].behavior = ZI3SwitchBehavior::toggle;
    toggles.switches[1].initialOn = true;
    toggles.switches[8].behavior = ZI3SwitchBehavior::toggle;
    toggles.resetSwitchIndex = 9;

    // Only toggles whose lit state differs from the saved one count as edits: lighting switch 1
    // sets its initialOn to true, while darkening switch 2 clears its initialOn rather than
    // setting false; momentary, PREV and reset switches are ignored.
    const struct {
        const char* what;
        std::vector<std::pair<std::int64_t, bool>> lamps;
        bool edited;
        std::optional<bool> switch1;
        std::optional<bool> switch2;
    } cases[] = {
        {"nothing pressed", {}, false, std::nullopt, true},
        {"live states equal to the saved ones", {{1, false}, {2, true}}, false, std::nullopt, true},
        {"a momentary switch, PREV and the reset switch lit",
         {{3, true}, {5, true}, {9, true}},
         false,
         std::nullopt,
         true},
        {"a toggle turned on", {{1, true}}, true, true, true},
        {"a saved toggle turned off", {{2, false}}, true, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({toggles});
        for (const auto& [index, lit] : testCase.lamps) {
            // Releases only: a press of PREV would step to another preset.
            deliver(switchEvent(index, false, lit));
        }
        // Removing the stored presets after the presses shows that saveCurrentPreset() itself
        // writes them, even when nothing was edited.
        harness.preferences->remove("Ostrin_UserPresets");
        requests();

        EXPECT_TRUE(model().saveCurrentPreset());

        const ZI3MIDIPreset& current = model().currentPreset();
        EXPECT_EQ(mappingAt(current, 1)->initialOn, testCase.switch1);
        EXPECT_EQ(mappingAt(current, 2)->initialOn, testCase.switch2);
        EXPECT_FALSE(mappingAt(current, 9)->initialOn);
        EXPECT_FALSE(mappingAt(current, 3)->initialOn);
        EXPECT_EQ(current.id, presetID(1));
        // Saved either way, and waited for.
        ASSERT_EQ(storedUserPresets().size(), 1u);
        EXPECT_EQ(storedUserPresets().front(), current);
        const std::vector<ZI3IPCRequest> sent = fullRequests();
        if (!testCase.edited) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // An edit first refreshes the display, D01 because Toggles is the only user dynamic preset
        // ahead of the factory ones, then sends the new toggle defaults.
        ASSERT_EQ(describe(sent), (std::vector<std::string>{"setDisplay D01", "updateToggleDefaults"}));
        const auto& defaults = std::get<ZI3IPCRequest::UpdateToggleDefaults>(sent[1].value);
        EXPECT_TRUE(defaults.active);
        EXPECT_EQ(mappingAt(defaults.preset, 1)->initialOn, testCase.switch1);
        // The live states stay: the switches are as the player left them.
        EXPECT_FALSE(model().savableToggleStates().empty());
    }
}

TEST_F(ModelPresetManagement, SavePresetOnABuiltInPresetKeepsTheCopy) {
    startWith({dynamicPreset("Mine", 1)});
    select("Default Dynamic 2");
    // A release with switch 1 lit gives a live state that the save turns into initialOn true.
    deliver(switchEvent(1, false, true));

    EXPECT_TRUE(model().saveCurrentPreset());

    // A built-in preset is not overwritten: saving makes a user copy named with a Copy suffix,
    // selects it and stores it as the selected preset.
    EXPECT_EQ(model().currentPreset().name, "Default Dynamic 2 Copy");
    EXPECT_EQ(mappingAt(model().currentPreset(), 1)->initialOn, true);
    EXPECT_EQ(model().userPresets().back().id, model().currentPreset().id);
    EXPECT_EQ(storedText("Ostrin_SelectedPreset"), model().currentPreset().id.string());
}

// The order.

TEST_F(ModelPresetManagement, MovingSwapsNeighboursWithinTheCurrentGroup) {
    startWith(fourUserPresets());
    select("S1");

    // presetID(2) is S1, first of the static group S1, S2, Default Static, Default Static 2;
    // moving it by one swaps it with S2, both in the group and in the full list, where S1 and S2
    // are not adjacent.
    model().movePreset(presetID(2), 1);

    EXPECT_EQ(names(model().fullPresets()),
              (std::vector<std::string>{"S2", "S1", "Default Static", "Default Static 2"}));
    EXPECT_EQ(names(model().availablePresets()),
              (std::vector<std::string>{"D1", "S2", "D2", "S1", "Default Dynamic", "Default Dynamic 2",
                                        "Default Static", "Default Static 2"}));
    // The stored order is expected to list every available id in the new display order.
    std::string expectedOrder = "[";
    for (const ZI3MIDIPreset& preset : model().availablePresets()) {
        expectedOrder += (expectedOrder.size() > 1 ? ",\"" : "\"") + preset.id.string() + "\"";
    }
    EXPECT_EQ(storedText("Ostrin_PresetOrder"), expectedOrder + "]");
    // The selection stays, at its new place.
    EXPECT_EQ(model().currentPreset().name, "S1");
    // S1 is now second in its group, so only the display changes, to S02, and no preset is sent.
    EXPECT_EQ(requests(), std::vector<std::string>{"setDisplay S02"});

    // Factory presets can move too, and the stored order then names Default Static 2's id.
    model().movePreset(ZI3MIDIPreset::defaultStatic2().id, -1);
    EXPECT_EQ(names(model().fullPresets()),
              (std::vector<std::string>{"S2", "S1", "Default Static 2", "Default Static"}));
    EXPECT_NE(storedText("Ostrin_PresetOrder")->find(ZI3MIDIPreset::defaultStatic2().id.string()),
              std::string::npos);
}

TEST_F(ModelPresetManagement, MovesPastTheEdgesOrOutsideTheGroupDoNothing) {
    // S1, id 2, is first of its group, so -1 and -2 go past the edge; id 1 is D1, outside the
    // current static group; id 99 is not in the library.
    const struct {
        const char* what;
        std::uint64_t preset;
        std::int64_t offset;
    } cases[] = {
        {"the first upwards", 2, -1},
        {"two places past the first", 2, -2},
        {"a preset of the other group", 1, 1},
        {"a preset that does not exist", 99, 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith(fourUserPresets());
        select("S1");
        const std::optional<std::string> order = storedText("Ostrin_PresetOrder");
        const std::vector<ZI3MIDIPreset> available = model().availablePresets();
        // Clearing the stored presets again lets the check below show that a refused move writes
        // nothing.
        harness.preferences->remove("Ostrin_UserPresets");

        model().movePreset(presetID(testCase.preset), testCase.offset);

        EXPECT_EQ(storedText("Ostrin_PresetOrder"), order);
        EXPECT_TRUE(ostrin_detail::identical(model().availablePresets(), available));
        EXPECT_FALSE(harness.preferences->contains("Ostrin_UserPresets"));
        EXPECT_TRUE(requests().empty());
    }
    // The last one downwards.
    model().movePreset(ZI3MIDIPreset::defaultStatic2().id, 1);
    // After the last case the model still has S1 selected in the static group, where Default
    // Static 2 is last, so a step down goes past the edge.
    EXPECT_FALSE(harness.preferences->contains("Ostrin_UserPresets"));
    EXPECT_TRUE(requests().empty());
}
