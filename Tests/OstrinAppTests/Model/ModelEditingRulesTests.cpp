/*
 * Tests of the rules the editing model applies to preset edits. An edit to a built-in preset makes
 * a selected user copy, while an edit to a user preset changes it in place. PREV/NEXT edits are
 * judged by the preset's group before the edit, and out-of-range values are refused with an error
 * text, leaving the library, the current preset, storage and the device untouched. In recovery
 * mode, edits report the recovery text and management operations do nothing, and the original
 * stored bytes are kept. Further cases cover errors outliving later edits, name and colour edits
 * that send only the display, and the list signal raised on each stored edit.
 */
#include "EditingTestSupport.h"

#include <cctype>
#include <functional>

using namespace modeltest;

using ModelEditing = EditingModel;

namespace {

// Shown as the storage error when any edit is tried while the library could not be read.
const std::string recoveryText = "Library is in recovery mode. The original data has been preserved.";
// The navigation warning for an edit that would leave a dynamic preset without NEXT.
const std::string dynamicText =
    "Dynamic presets need a NEXT button. Assign NEXT to another button before removing it here.";
// The navigation warning for giving a static preset PREV or NEXT.
const std::string staticText =
    "Static presets use all buttons for MIDI. Create a Dynamic preset to use PREV/NEXT.";

// The built-in static preset's id, which no user copy may take.
const ZI3UUID defaultStaticID = ZI3MIDIPreset::defaultStatic().id;

// True when the text has no lowercase letter, so digits and hyphens pass and an empty text also
// passes. Used to check that a stored preset id is written in upper case.
bool isUpperCase(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::islower(c); });
}

} // namespace

TEST_F(ModelEditing, EditingABuiltInPresetMakesASelectedUserCopy) {
    const struct {
        const char* what;
        std::function<void(OstrinViewModel&)> edit;
        const char* copyName;
    } cases[] = {
        {"an edit that changes nothing", [](OstrinViewModel& m) { m.updateSwitch(1, {}); },
         "Default Static Copy"},
        {"a switch edit", [](OstrinViewModel& m) { m.setDefaultChannel(2); }, "Default Static Copy"},
        {"a rename to its own name", [](OstrinViewModel& m) { m.renameCurrentPreset("Default Static"); },
         "Default Static Copy"},
        {"a rename to a new name", [](OstrinViewModel& m) { m.renameCurrentPreset("Live Set"); }, "Live Set"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Removing both keys makes each case a first start, since startWith with no presets stores
        // neither a library nor an order.
        harness.preferences->remove("Ostrin_UserPresets");
        harness.preferences->remove("Ostrin_SelectedPreset");
        // On first start the library holds the user's own Default Dynamic.
        startWith({});
        ASSERT_EQ(names(model().userPresets()), std::vector<std::string>{"Default Dynamic"});
        select("Default Static");

        testCase.edit(model());

        ASSERT_EQ(model().userPresets().size(), 2u);
        const ZI3MIDIPreset& copy = model().userPresets().back();
        EXPECT_EQ(copy.name, testCase.copyName);
        // The copy gets a fresh id that differs from both built-ins.
        EXPECT_NE(copy.id, defaultStaticID);
        EXPECT_NE(copy.id, ZI3MIDIPreset::defaultDynamic().id);
        EXPECT_EQ(model().currentPreset().id, copy.id);
        EXPECT_EQ(model().currentPreset(), copy);
        const std::optional<std::string> selected = storedText("Ostrin_SelectedPreset");
        EXPECT_EQ(selected, copy.id.string());
        // The stored selection must be the copy's id, written in upper case.
        EXPECT_TRUE(selected && isUpperCase(*selected));
        EXPECT_EQ(names(storedUserPresets()),
                  (std::vector<std::string>{"Default Dynamic", testCase.copyName}));
        // The built-in itself stays listed as it was.
        EXPECT_EQ(named("Default Static"), ZI3MIDIPreset::defaultStatic());
        EXPECT_EQ(named("Default Static").id, defaultStaticID);
        // One edit sends the new preset and then one display update, nothing more.
        EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay S03"}));
    }
}

TEST_F(ModelEditing, EditingAUserPresetKeepsItsIdAndPlace) {
    startWith({staticPreset("First", 1), staticPreset("Second", 2), staticPreset("Third", 3)});
    select("Second");
    model().setDefaultChannel(4);
    EXPECT_EQ(names(model().userPresets()), (std::vector<std::string>{"First", "Second", "Third"}));
    // The edited preset keeps its id and its second place in the list, and the change reaches
    // storage, the current preset and the available list.
    EXPECT_EQ(model().userPresets()[1].id, presetID(2));
    EXPECT_EQ(model().userPresets()[1].defaultChannel, 4);
    EXPECT_EQ(storedUserPresets()[1].defaultChannel, 4);
    EXPECT_EQ(model().currentPreset().defaultChannel, 4);
    EXPECT_EQ(named("Second").defaultChannel, 4);
    EXPECT_EQ(requests(), (std::vector<std::string>{"setPreset", "setDisplay S02"}));
}

TEST_F(ModelEditing, GroupRulesFollowTheGroupBeforeTheEdit) {
    ZI3MIDIPreset onlyNext = dynamicPreset("Only NEXT", 3);
    // A dynamic preset that has NEXT but no PREV. It is listed in the library.
    onlyNext.prevSwitchIndex.reset();
    ZI3MIDIPreset onlyPrev = dynamicPreset("Only PREV", 4);
    // A dynamic preset that has PREV but no NEXT. It is never listed, only selected directly.
    onlyPrev.nextSwitchIndex.reset();

    const struct {
        const char* what;
        ZI3MIDIPreset preset;
        std::function<void(OstrinViewModel&)> edit;
        std::optional<std::string> warning;
        // As the expected results show, a dynamic preset built by dynamicPreset uses switch 5 for
        // PREV and switch 6 for NEXT.
        std::optional<std::int64_t> prev; // after the edit, when stored
        std::optional<std::int64_t> next;
    } cases[] = {
        {"clearing NEXT of a dynamic preset", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) { m.setNavigationSwitches(5, std::nullopt); }, dynamicText, std::nullopt,
         std::nullopt},
        {"clearing only PREV", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) { m.setNavigationSwitches(std::nullopt, 6); }, std::nullopt, std::nullopt, 6},
        {"moving NEXT", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) { m.setNavigationSwitches(5, 7); }, std::nullopt, 5, 7},
        {"pasting onto NEXT", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) {
             // Copying switch 1 onto switch 6 would replace the NEXT switch, so the paste is
             // refused.
             m.copySwitch(1);
             m.pasteSwitch(6, false);
         },
         dynamicText, std::nullopt, std::nullopt},
        {"pasting onto PREV frees it", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) {
             // Pasting onto the PREV switch is allowed and takes switch 5 out of navigation,
             // leaving NEXT alone.
             m.copySwitch(1);
             m.pasteSwitch(5, false);
         },
         std::nullopt, std::nullopt, 6},
        {"resetting the NEXT switch", dynamicPreset("Dynamic", 1),
         [](OstrinViewModel& m) { m.resetSwitch(6); }, dynamicText, std::nullopt, std::nullopt},
        {"PREV on a preset with NEXT alone", onlyNext,
         [](OstrinViewModel& m) { m.setNavigationSwitches(5, 6); }, std::nullopt, 5, 6},
        {"PREV on a static preset", staticPreset("Static", 2),
         [](OstrinViewModel& m) { m.setNavigationSwitches(5, std::nullopt); }, staticText, std::nullopt,
         std::nullopt},
        {"NEXT on a static preset", staticPreset("Static", 2),
         [](OstrinViewModel& m) { m.setNavigationSwitches(std::nullopt, 6); }, staticText, std::nullopt,
         std::nullopt},
        // An unlisted preset of an earlier version: every edit that keeps NEXT absent is refused.
        {"any edit of a preset with PREV alone", onlyPrev, [](OstrinViewModel& m) { m.setDefaultChannel(2); },
         dynamicText, std::nullopt, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({dynamicPreset("Dynamic", 1), staticPreset("Static", 2), onlyNext});
        // The preset is selected as given rather than through named(), so the unlisted "Only PREV"
        // preset can become current.
        model().selectPreset(testCase.preset);
        requests();
        const std::vector<ZI3MIDIPreset> before = model().userPresets();

        testCase.edit(model());

        EXPECT_EQ(model().navigationWarning(), testCase.warning);
        // A refused edit leaves the library identical to before, leaves the current preset equal
        // to the selected one with the calibration applied, and sends nothing.
        if (testCase.warning) {
            EXPECT_TRUE(ostrin_detail::identical(model().userPresets(), before));
            EXPECT_EQ(model().currentPreset(), model().calibrated(testCase.preset));
            EXPECT_TRUE(requests().empty());
        } else {
            EXPECT_EQ(model().currentPreset().prevSwitchIndex, testCase.prev);
            EXPECT_EQ(model().currentPreset().nextSwitchIndex, testCase.next);
            // Every allowed case stays in the dynamic group, including "Only NEXT" after it gains
            // a PREV.
            EXPECT_EQ(model().currentPresetGroup(), ZI3PresetGroup::dynamic);
            EXPECT_EQ(model().currentPreset().id, testCase.preset.id);
            EXPECT_EQ(requests().front(), "setPreset");
        }
    }
}

TEST_F(ModelEditing, RefusalsLeaveEverythingAndSendNothing) {
    const struct {
        const char* what;
        std::function<void(OstrinViewModel&)> edit;
        std::string appError;
    } cases[] = {
        {"a default channel above 16", [](OstrinViewModel& m) { m.setDefaultChannel(17); },
         "defaultChannel must be 1...16 (got 17)"},
        {"a default channel of 0", [](OstrinViewModel& m) { m.setDefaultChannel(0); },
         "defaultChannel must be 1...16 (got 0)"},
        {"one channel above 16 for everything", [](OstrinViewModel& m) { m.applyChannelToAllSwitches(17); },
         "defaultChannel must be 1...16 (got 17)"},
        {"a switch number above 127", [](OstrinViewModel& m) { m.updateSwitch(3, {.number = 128}); },
         "Switch 3: channel must be 1...16; number and values must be 0...127"},
        {"a negative on value", [](OstrinViewModel& m) { m.updateSwitch(3, {.onValue = -1}); },
         "Switch 3: channel must be 1...16; number and values must be 0...127"},
        {"a switch index of 10", [](OstrinViewModel& m) { m.updateSwitch(10, {.number = 5}); },
         "Switch indices must be unique and within 1...9 (got 10)"},
        {"a switch index of 0", [](OstrinViewModel& m) { m.updateCustomSwitch(0, {}, {}, {}, {}); },
         "Switch indices must be unique and within 1...9 (got 0)"},
        {"equal CC values", [](OstrinViewModel& m) { m.updateSwitch(2, {.onValue = 0}); },
         "Switch 2: CC onValue and offValue must differ"},
        {"a pedal CC shared with a switch",
         [](OstrinViewModel& m) { m.updateExpression({.controller = 21}); },
         "Expression CC overlaps a switch CC; use a different controller or channel"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        harness.preferences->remove("Ostrin_UserPresets");
        startWith({dynamicPreset("Mine", 1)});
        const std::vector<ZI3MIDIPreset> before = model().userPresets();
        const ZI3MIDIPreset current = model().currentPreset();
        // Storage is read back before the edit and compared after it, so a refused edit must not
        // rewrite the stored library even with equal content.
        const std::vector<ZI3MIDIPreset> stored = storedUserPresets();

        testCase.edit(model());

        EXPECT_EQ(model().appError(), testCase.appError);
        EXPECT_TRUE(ostrin_detail::identical(model().userPresets(), before));
        EXPECT_TRUE(ostrin_detail::identical(model().currentPreset(), current));
        EXPECT_TRUE(ostrin_detail::identical(storedUserPresets(), stored));
        EXPECT_TRUE(requests().empty());
        // Clears the error before the next case.
        model().dismissOperationErrors();
    }
}

TEST(ModelEditingInRecovery, RecoveryModeRefusesEveryEditWithItsText) {
    const struct {
        const char* what;
        std::function<void(OstrinViewModel&)> edit;
    } cases[] = {
        {"a switch", [](OstrinViewModel& m) { m.updateSwitch(1, {.number = 40}); }},
        {"a name", [](OstrinViewModel& m) { m.renameSwitch(1, "Loop"); }},
        {"a colour", [](OstrinViewModel& m) { m.updateSwitchColor(1, ZI3SwitchColor::red); }},
        {"a reset", [](OstrinViewModel& m) { m.resetSwitch(1); }},
        {"the channel", [](OstrinViewModel& m) { m.setDefaultChannel(3); }},
        {"the preset name", [](OstrinViewModel& m) { m.renameCurrentPreset("Other"); }},
        {"the pedal", [](OstrinViewModel& m) { m.updateExpression({.inverted = true}); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        // Bytes that do not decode as a library put the model into recovery mode, which this test
        // requires before each edit.
        harness.preferences->setValue("Ostrin_UserPresets", QByteArray("not a library"));
        OstrinViewModel& model = harness.start();
        ASSERT_TRUE(model.storageLocked());
        const ZI3MIDIPreset current = model.currentPreset();
        const ZI3CalibrationSettings calibration = model.calibration();

        testCase.edit(model);

        // Each edit is refused with the recovery text as the storage error, and the user library
        // stays empty.
        EXPECT_EQ(model.storageError(), recoveryText);
        EXPECT_TRUE(model.userPresets().empty());
        EXPECT_TRUE(ostrin_detail::identical(model.currentPreset(), current));
        EXPECT_EQ(model.calibration(), calibration);
        // The unreadable bytes are still stored exactly as they were, and no calibration is
        // written.
        EXPECT_EQ(harness.preferences->value("Ostrin_UserPresets"), QVariant(QByteArray("not a library")));
        EXPECT_FALSE(harness.preferences->contains("Ostrin_Calibration"));
    }
}

TEST(ModelEditingInRecovery, RecoveryModeMakesManagementOperationsDoNothingSilently) {
    const struct {
        const char* what;
        std::function<void(OstrinViewModel&)> operation;
    } cases[] = {
        {"create", [](OstrinViewModel& m) { m.createNewPreset(std::nullopt, ZI3PresetGroup::dynamic); }},
        {"duplicate", [](OstrinViewModel& m) { m.duplicateCurrentPreset(); }},
        {"delete", [](OstrinViewModel& m) { m.deleteCurrentPreset(); }},
        {"move", [](OstrinViewModel& m) { m.movePreset(m.currentPreset().id, 1); }},
        {"apply a calibration",
         [](OstrinViewModel& m) {
             m.setPedalRaw(100);
             m.startCalibration();
             m.captureHeel();
             m.setPedalRaw(300);
             m.captureToe();
             m.applyCalibration();
         }},
        {"save the preset", [](OstrinViewModel& m) { EXPECT_FALSE(m.saveCurrentPreset()); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        harness.preferences->setValue("Ostrin_UserPresets", QByteArray("not a library"));
        OstrinViewModel& model = harness.start();
        const std::optional<std::string> loadError = model.storageError();
        const std::vector<ZI3MIDIPreset> available = model.availablePresets();
        const ZI3MIDIPreset current = model.currentPreset();
        const QVariantMap preferences = harness.preferences->values();

        testCase.operation(model);

        // Unlike an edit, an operation adds no text: the load error is unchanged and no app error
        // is raised.
        EXPECT_EQ(model.storageError(), loadError);
        EXPECT_FALSE(model.appError());
        EXPECT_TRUE(model.userPresets().empty());
        EXPECT_TRUE(ostrin_detail::identical(model.availablePresets(), available));
        EXPECT_TRUE(ostrin_detail::identical(model.currentPreset(), current));
        EXPECT_EQ(model.calibration(), ZI3CalibrationSettings::standard());
        EXPECT_EQ(harness.preferences->values(), preferences);
    }
}

TEST_F(ModelEditing, AStoredEditClearsNoEarlierText) {
    startWith({dynamicPreset("Mine", 1)});
    // Clearing NEXT sets the navigation warning, and a channel of 17 sets the app error.
    model().setNavigationSwitches(5, std::nullopt);
    model().setDefaultChannel(17);
    ASSERT_EQ(model().navigationWarning(), dynamicText);
    ASSERT_TRUE(model().appError());

    // A valid edit is stored but clears neither text from the earlier refusals.
    model().setDefaultChannel(3);

    EXPECT_EQ(model().currentPreset().defaultChannel, 3);
    EXPECT_EQ(model().navigationWarning(), dynamicText);
    EXPECT_EQ(model().appError(), "defaultChannel must be 1...16 (got 17)");
}

TEST_F(ModelEditing, NameAndColourEditsKeepTheLiveStateAndSendOnlyTheDisplay) {
    ZI3MIDIPreset toggles = dynamicPreset("Toggles", 1);
    toggles.switches[0].behavior = ZI3SwitchBehavior::toggle;
    startWith({toggles});
    // A press and then a release of the toggle switch 1 leave its toggle state on.
    deliver(switchEvent(1, true, true));
    deliver(switchEvent(1, false, true));
    requests();
    const std::int64_t revision = model().switchInteractionRevision();

    model().renameSwitch(1, "Loop");
    model().updateSwitchColor(1, ZI3SwitchColor::green);

    EXPECT_EQ(mappingAt(model().currentPreset(), 1)->name, "Loop");
    EXPECT_EQ(mappingAt(model().currentPreset(), 1)->color, ZI3SwitchColor::green);
    EXPECT_EQ(mappingAt(storedUserPresets().front(), 1)->name, "Loop");
    // Renaming and recolouring keep the live toggle state, the light and the interaction revision.
    EXPECT_EQ(model().savableToggleStates(), (std::map<std::int64_t, bool>{{1, true}}));
    EXPECT_EQ(model().switchStates().at(1).lightOn, true);
    EXPECT_EQ(model().switchInteractionRevision(), revision);
    // Each of the two edits sends one display update and does not resend the preset.
    EXPECT_EQ(requests(), (std::vector<std::string>{"setDisplay D01", "setDisplay D01"}));
}

TEST_F(ModelEditing, EveryStoredEditSavesAndRefreshesTheList) {
    startWith({dynamicPreset("Mine", 1)});
    SignalCounter available(&model(), &OstrinViewModel::availablePresetsChanged);
    // A single stored edit raises the list signal once and is saved, with the list and storage
    // both showing the new behaviour.
    model().updateSwitch(2, {.behavior = ZI3SwitchBehavior::toggle});
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(mappingAt(named("Mine"), 2)->behavior, ZI3SwitchBehavior::toggle);
    EXPECT_EQ(mappingAt(storedUserPresets().front(), 2)->behavior, ZI3SwitchBehavior::toggle);
}
