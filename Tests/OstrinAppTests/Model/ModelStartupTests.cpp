/*
 * Checks how the view model starts from preferences written into a fresh harness before start().
 * It covers which preset becomes active, when a stored calibration, reset trigger, selection or
 * documents answer is taken or replaced by a default, and how presets stored by earlier versions
 * are repaired or lock the library. Each case builds its own ModelHarness, sets preference keys,
 * calls start() and reads the model back. The ModelErrors tests check how the operation error and
 * the last error join texts from the service, telemetry and the application. The ModelForwarding
 * tests check which setters signal only when their value changes.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>
#include <set>

using namespace modeltest;

namespace {

// Copies the text's bytes into a QByteArray of the same length, so a case is stored as raw data
// rather than as a QString; the cast fits Qt's signed size type.
QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The exact application text expected whenever a stored calibration decodes but breaks a range
// rule; the ModelErrors tests also expect it as the last line of a joined operation error.
const std::string invalidCalibration =
    "Saved pedal calibration is invalid. Default calibration is in use; recalibrate the pedal.";

} // namespace

// With empty preferences and no options, the model must come up on the factory dynamic preset,
// with its pedal range equal to the model's calibration and no error of any kind.
TEST(ModelStartup, FirstStartActivatesDefaultDynamicWithTheDefaultCalibration) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();

    EXPECT_EQ(model.currentPreset().name, "Default Dynamic");
    EXPECT_EQ(model.currentPreset().id.string(), "00000000-0000-0000-0000-00000000000C");
    ASSERT_TRUE(model.currentPreset().expression);
    EXPECT_EQ(model.currentPreset().expression->rawMinimum, 40);
    EXPECT_EQ(model.currentPreset().expression->rawMaximum, 613);
    EXPECT_FALSE(model.currentPreset().expression->inverted);
    // The model's calibration and the active preset's pedal ends agree, 40 to 613 and not
    // inverted, so the two must stay in step.
    EXPECT_EQ(model.calibration(), (ZI3CalibrationSettings{40, 613, false}));
    EXPECT_FALSE(model.appError());
    EXPECT_FALSE(model.storageError());
    EXPECT_FALSE(model.storageLocked());
    // Without connectOnInit the model stays disconnected; the last checks of this test show it has
    // not even tried.
    EXPECT_FALSE(model.serviceConnected());
    EXPECT_EQ(model.connectionState(), ZI3ConnectionState::disconnected());

    // Without a library store the library lives in the preferences: one user copy of Default Dynamic,
    // which stands in for the factory one.
    ASSERT_EQ(model.userPresets().size(), 1u);
    EXPECT_EQ(model.userPresets().front().id, ZI3MIDIPreset::defaultDynamic().id);
    EXPECT_TRUE(harness.preferences->contains("Ostrin_UserPresets"));
    // The listing puts the three other factory presets first and the user copy of Default Dynamic
    // last.
    std::vector<std::string> names;
    for (const ZI3MIDIPreset& preset : model.availablePresets()) {
        names.push_back(preset.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Default Dynamic 2", "Default Static", "Default Static 2",
                                               "Default Dynamic"}));

    // Switch states are keyed 1 through 9, nine entries in all, each equal to a
    // default-constructed state.
    const OstrinViewModel::SwitchStates& states = model.switchStates();
    ASSERT_EQ(states.size(), 9u);
    for (std::int64_t index = 1; index <= 9; ++index) {
        ASSERT_TRUE(states.contains(index));
        EXPECT_EQ(states.at(index), OstrelSwitchState{});
    }
    EXPECT_TRUE(model.liveState().events().empty());
    EXPECT_FALSE(model.temporaryDisplayOverride());
    // A model that does not connect asks nothing of the service and runs no timer.
    EXPECT_TRUE(harness.client->connectCalls().empty());
    EXPECT_EQ(harness.clock->activeTimerCount(), 0u);
    EXPECT_FALSE(harness.client->socketPath());
}

// A stored calibration is used only if it decodes and keeps 0 <= rawMinimum < rawMaximum <= 65535,
// as the cases show. Data that decodes but breaks the range, such as {300, 300}, gives the
// standard {40, 613, false} and sets invalidCalibration as the app error. Data that does not
// decode at all (not JSON, a missing key, a value of the wrong type, or a plain number or Boolean
// instead of bytes) falls back to the same standard without any error text.
TEST(ModelStartup, StoredCalibrationIsUsedOnlyWhenValid) {
    struct Case {
        const char* what;
        QVariant stored;
        ZI3CalibrationSettings expected;
        bool invalidText;
    };
    const ZI3CalibrationSettings standard{40, 613, false};
    const Case cases[] = {
        {"valid and inverted",
         bytes(R"({"rawMinimum":100,"rawMaximum":900,"inverted":true})"),
         {100, 900, true},
         false},
        {"the widest range",
         bytes(R"({"rawMinimum":0,"rawMaximum":65535,"inverted":false})"),
         {0, 65535, false},
         false},
        {"equal ends", bytes(R"({"rawMinimum":300,"rawMaximum":300,"inverted":false})"), standard, true},
        {"maximum beyond range", bytes(R"({"rawMinimum":0,"rawMaximum":65536,"inverted":false})"), standard,
         true},
        {"negative minimum", bytes(R"({"rawMinimum":-1,"rawMaximum":613,"inverted":false})"), standard, true},
        {"reversed", bytes(R"({"rawMinimum":613,"rawMaximum":40,"inverted":false})"), standard, true},
        {"not JSON", bytes("calibration"), standard, false},
        {"a key missing", bytes(R"({"rawMinimum":0,"inverted":false})"), standard, false},
        {"mistyped value", bytes(R"({"rawMinimum":"0","rawMaximum":613,"inverted":false})"), standard, false},
        {"a number instead of data", QVariant(42), standard, false},
        {"a Boolean instead of data", QVariant(true), standard, false},
    };
    // Each case gets its own harness, so no stored value leaks from one case into the next.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        harness.preferences->setValue("Ostrin_Calibration", testCase.stored);
        OstrinViewModel& model = harness.start();
        EXPECT_EQ(model.calibration(), testCase.expected);
        // The active preset's pedal mapping carries whatever calibration was chosen, so a rejected
        // one leaves it at 40 to 613.
        ASSERT_TRUE(model.currentPreset().expression);
        EXPECT_EQ(model.currentPreset().expression->rawMinimum, testCase.expected.rawMinimum);
        EXPECT_EQ(model.currentPreset().expression->rawMaximum, testCase.expected.rawMaximum);
        EXPECT_EQ(model.currentPreset().expression->inverted, testCase.expected.inverted);
        EXPECT_EQ(model.appError(), testCase.invalidText ? std::optional(invalidCalibration) : std::nullopt);
    }
}

// A stored reset trigger is taken only with a channel of 1 to 16, a number of 0 to 127, every key
// present and a known type. Anything else leaves the initial trigger {false, cc, 16, 111}; unlike
// calibration, no case ever sets an app error.
TEST(ModelStartup, StoredResetTriggerIsUsedOnlyWithinRange) {
    struct Case {
        const char* what;
        std::string stored;
        ZI3ResetTrigger expected;
    };
    const ZI3ResetTrigger initial{false, ZI3MIDIAction::cc, 16, 111};
    const Case cases[] = {
        {"channel 16, number 0",
         R"({"enabled":true,"type":"note","channel":16,"number":0})",
         {true, ZI3MIDIAction::note, 16, 0}},
        {"channel 1, number 127",
         R"({"enabled":true,"type":"programChange","channel":1,"number":127})",
         {true, ZI3MIDIAction::programChange, 1, 127}},
        {"channel 0", R"({"enabled":true,"type":"cc","channel":0,"number":5})", initial},
        {"channel 17", R"({"enabled":true,"type":"cc","channel":17,"number":5})", initial},
        {"number 128", R"({"enabled":true,"type":"cc","channel":3,"number":128})", initial},
        {"a key missing", R"({"enabled":true,"type":"cc","channel":3})", initial},
        {"unknown type", R"({"enabled":true,"type":"sysex","channel":3,"number":1})", initial},
        {"not JSON", "{", initial},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        harness.preferences->setValue("Ostrel_ResetTrigger", bytes(testCase.stored));
        OstrinViewModel& model = harness.start();
        EXPECT_EQ(model.resetTrigger(), testCase.expected);
        EXPECT_FALSE(model.appError());
    }
}

// The stored order lists Default Static first, so it leads the available presets, yet the active
// preset on start is still the first stored user preset, "Mine A".
TEST(ModelStartup, FirstUserPresetIsActiveEvenWhenTheStoredOrderPutsAFactoryPresetFirst) {
    ModelHarness harness;
    harness.storeUserPresets({staticPreset("Mine A", 1), dynamicPreset("Mine B", 2)});
    harness.preferences->setValue("Ostrin_PresetOrder",
                                  QString::fromStdString("[\"" + ZI3MIDIPreset::defaultStatic().id.string() +
                                                         "\",\"" + presetID(2).string() + "\"]"));
    OstrinViewModel& model = harness.start();
    EXPECT_EQ(model.availablePresets().front().name, "Default Static");
    EXPECT_EQ(model.currentPreset().name, "Mine A");
}

// The stored selection is compared as exact text: the upper-case id of preset 2 selects "Second",
// and a factory id selects that factory preset. A lower-case copy of the id, an unknown id, or a
// value that is not text all fall back to the first user preset, "First".
TEST(ModelStartup, StoredSelectionMatchesOnlyTheExactUpperCaseID) {
    struct Case {
        const char* what;
        QVariant stored;
        std::string expected;
    };
    const std::string id = presetID(2).string();
    QString lower = QString::fromStdString(id).toLower();
    const Case cases[] = {
        {"upper case", QString::fromStdString(id), "Second"},
        {"a factory preset", QString::fromStdString(ZI3MIDIPreset::defaultStatic2().id.string()),
         "Default Static 2"},
        {"lower case", lower, "First"},
        {"unknown id", QString::fromStdString(presetID(99).string()), "First"},
        {"not text", QVariant(7), "First"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        harness.storeUserPresets({dynamicPreset("First", 1), dynamicPreset("Second", 2)});
        harness.preferences->setValue("Ostrin_SelectedPreset", testCase.stored);
        EXPECT_EQ(harness.start().currentPreset().name, testCase.expected);
    }
}

// The calibration is laid over the active preset's pedal mapping; output, channel and controller
// stay as the stored preset had them (din, 4, 7).
TEST(ModelStartup, TheActivePresetTakesTheCalibrationAndKeepsTheRestOfItsPedalMapping) {
    ModelHarness harness;
    ZI3MIDIPreset preset = dynamicPreset("Pedal", 1);
    preset.expression->output = ZI3MIDIOutput::din;
    preset.expression->channel = 4;
    preset.expression->controller = 7;
    harness.storeUserPresets({preset});
    harness.preferences->setValue("Ostrin_Calibration",
                                  bytes(R"({"rawMinimum":12,"rawMaximum":1000,"inverted":true})"));
    OstrinViewModel& model = harness.start();
    const ZI3ExpressionMapping& expression = *model.currentPreset().expression;
    EXPECT_EQ(expression.output, ZI3MIDIOutput::din);
    EXPECT_EQ(expression.channel, 4);
    EXPECT_EQ(expression.controller, 7);
    EXPECT_EQ(expression.rawMinimum, 12);
    EXPECT_EQ(expression.rawMaximum, 1000);
    EXPECT_TRUE(expression.inverted);
    // The stored user preset keeps its own range; only the active copy is calibrated.
    EXPECT_EQ(model.userPresets().front().expression->rawMinimum, 40);
}

// Without a stored list, a stored custom preset becomes the single user preset; when both are
// present, the list wins and the custom preset is ignored. A dynamic preset with no NEXT gets one:
// PREV 6 gives NEXT 5, PREV 3 gives NEXT 6, and the navigation warning names that button. Static
// presets keep no NEXT, and a list that needs no repair, or an empty one, gives no warning.
TEST(ModelStartup, PresetsOfEarlierVersionsAreMigratedAndMissingNextIsAssigned) {
    struct Case {
        const char* what;
        std::optional<std::vector<ZI3MIDIPreset>> userPresets;
        std::optional<ZI3MIDIPreset> customPreset;
        std::vector<std::string> expectedNames;
        std::vector<std::optional<std::int64_t>> expectedNext;
        std::optional<std::string> warning;
    };
    ZI3MIDIPreset prevSix = dynamicPreset("Prev six", 1);
    prevSix.prevSwitchIndex = 6;
    prevSix.nextSwitchIndex.reset();
    ZI3MIDIPreset prevThree = dynamicPreset("Prev three", 2);
    prevThree.prevSwitchIndex = 3;
    prevThree.nextSwitchIndex.reset();
    const std::string warningPrefix =
        "A saved Dynamic preset had no NEXT button. NEXT was assigned to button ";
    const Case cases[] = {
        {"a custom preset with PREV 6", std::nullopt, prevSix, {"Prev six"}, {5}, warningPrefix + "5."},
        {"a custom preset with PREV 3", std::nullopt, prevThree, {"Prev three"}, {6}, warningPrefix + "6."},
        {"a list wins over the custom preset",
         std::vector{staticPreset("Static", 3), prevSix},
         prevThree,
         {"Static", "Prev six"},
         {std::nullopt, 5},
         warningPrefix + "5."},
        {"a list needing no repair",
         std::vector{dynamicPreset("Fine", 4)},
         std::nullopt,
         {"Fine"},
         {6},
         std::nullopt},
        {"an empty list", std::vector<ZI3MIDIPreset>{}, std::nullopt, {}, {}, std::nullopt},
    };
    // Each case uses a fresh harness so that a list or custom preset from one case cannot be read
    // by the next.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        // An absent list (nullopt) leaves the key unwritten, which is not the same as the empty
        // list, written as stored data.
        if (testCase.userPresets) {
            harness.storeUserPresets(*testCase.userPresets);
        }
        if (testCase.customPreset) {
            harness.preferences->setValue("Ostrin_CustomPreset",
                                          bytes(testCase.customPreset->toJSON().dump()));
        }
        OstrinViewModel& model = harness.start();
        std::vector<std::string> names;
        std::vector<std::optional<std::int64_t>> next;
        for (const ZI3MIDIPreset& preset : model.userPresets()) {
            names.push_back(preset.name);
            next.push_back(preset.nextSwitchIndex);
        }
        EXPECT_EQ(names, testCase.expectedNames);
        EXPECT_EQ(next, testCase.expectedNext);
        EXPECT_EQ(model.navigationWarning(), testCase.warning);
        EXPECT_FALSE(model.storageLocked());
        // The repaired list is written back; the old key stays where it was.
        EXPECT_EQ(ModelPreferences::decodePresets(
                      harness.preferences->value("Ostrin_UserPresets").toByteArray().toStdString()),
                  model.userPresets());
        EXPECT_EQ(harness.preferences->contains("Ostrin_CustomPreset"), testCase.customPreset.has_value());
    }
}

// Unreadable stored presets lock the library. The user list is empty, only the four factory
// presets are offered, Default Dynamic is active, and the storage error begins with a fixed text.
// The bad value stays exactly as stored. When the fault lies in the custom preset key, the list
// key is not created either. A QString "true" where data is expected counts as unreadable.
TEST(ModelStartup, UnreadableStoredPresetsLockTheLibraryAndAreLeftAlone) {
    struct Case {
        const char* what;
        const char* key;
        QVariant stored;
    };
    ZI3MIDIPreset invalid = dynamicPreset("Invalid", 1);
    invalid.defaultChannel = 17;
    const Case cases[] = {
        {"not JSON", "Ostrin_UserPresets", bytes("[{")},
        {"an object instead of a list", "Ostrin_UserPresets", bytes("{}")},
        {"a preset that breaks a rule", "Ostrin_UserPresets", bytes("[" + invalid.toJSON().dump() + "]")},
        {"a Boolean read back as text", "Ostrin_UserPresets", QVariant(QStringLiteral("true"))},
        {"a custom preset that is a list", "Ostrin_CustomPreset", bytes("[]")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        harness.preferences->setValue(testCase.key, testCase.stored);
        OstrinViewModel& model = harness.start();
        EXPECT_TRUE(model.storageLocked());
        ASSERT_TRUE(model.storageError());
        EXPECT_TRUE(model.storageError()->starts_with(
            "Saved presets could not be read. They have not been replaced: "))
            << *model.storageError();
        EXPECT_TRUE(model.userPresets().empty());
        EXPECT_EQ(model.availablePresets().size(), 4u);
        EXPECT_EQ(model.currentPreset().name, "Default Dynamic");
        EXPECT_EQ(harness.preferences->value(testCase.key), testCase.stored);
        EXPECT_EQ(harness.preferences->contains("Ostrin_UserPresets"),
                  std::string(testCase.key) == "Ostrin_UserPresets");
    }
}

// The storage error ends with the rule the decoded preset broke, here a default channel of 17
// against the range 1 to 16.
TEST(ModelStartup, InvalidDecodingOfDefaultChannelReportsThePresetRule) {
    ModelHarness harness;
    ZI3MIDIPreset invalid = dynamicPreset("Invalid", 1);
    invalid.defaultChannel = 17;
    harness.preferences->setValue("Ostrin_UserPresets", bytes("[" + invalid.toJSON().dump() + "]"));
    EXPECT_EQ(harness.start().storageError(), "Saved presets could not be read. They have not been replaced: "
                                              "defaultChannel must be 1...16 (got 17)");
}

// Documents copies are on only when the setup key is present and both values convert to true. The
// text "true" and the number 1 both convert; without the setup key, copies stay off even when
// their own value is true.
TEST(ModelStartup, DocumentsCopiesFollowTheStoredAnswerReadByConversion) {
    struct Case {
        const char* what;
        QVariant setupAnswered;
        QVariant copies;
        bool expected;
    };
    const Case cases[] = {
        {"both true", true, true, true},
        {"both read back as text", QStringLiteral("true"), QStringLiteral("true"), true},
        {"copies without the answer", QVariant(), true, false},
        {"answered, copies off as text", QStringLiteral("true"), QStringLiteral("false"), false},
        {"answered as a number", 1, true, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        if (testCase.setupAnswered.isValid()) {
            harness.preferences->setValue("Ostrel_StorageSetupV2", testCase.setupAnswered);
        }
        harness.preferences->setValue("Ostrel_DocumentsCopies", testCase.copies);
        EXPECT_EQ(harness.start().documentsCopiesEnabled(), testCase.expected);
    }
}

// Without root options there is no snapshot root, and documents go to Documents/Ostrel under the
// harness's home. Options passed to a second start replace both roots.
TEST(ModelStartup, RootsComeFromTheOptionsOrTheUsersFolders) {
    ModelHarness harness;
    OstrinViewModel& plain = harness.start();
    EXPECT_FALSE(plain.snapshotRoot());
    EXPECT_EQ(plain.documentsRoot(),
              std::filesystem::path("/nonexistent/ostrin-model-test/Documents/Ostrel"));

    OstrinModelOptions options = ModelHarness::options();
    options.storageRootURL = "/nonexistent/root";
    options.documentsRootURL = "/nonexistent/documents";
    OstrinViewModel& given = harness.start(options);
    EXPECT_EQ(given.snapshotRoot(), std::filesystem::path("/nonexistent/root"));
    EXPECT_EQ(given.documentsRoot(), std::filesystem::path("/nonexistent/documents"));
}

// With connectOnInit the model places its snapshot root under the data folder and gives the client
// the socket path. It reports connecting until the harness settles, then connected with exactly
// one timer running.
TEST(ModelStartup, ConnectingOnStartCreatesTheLinkAndItsTimer) {
    ModelHarness harness;
    OstrinModelOptions options = ModelHarness::options();
    options.connectOnInit = true;
    OstrinViewModel& model = harness.start(options);
    EXPECT_EQ(model.snapshotRoot(),
              std::filesystem::path("/nonexistent/ostrin-model-test/data/Ostrel/Storage"));
    EXPECT_EQ(harness.client->socketPath(), "/tmp/ostrin-model-test.sock");
    EXPECT_TRUE(model.connecting());
    harness.settle();
    EXPECT_TRUE(model.serviceConnected());
    EXPECT_EQ(harness.clock->activeTimerCount(), 1u);
}

// The stored calibration {5, 5} breaks the range rule, so the model starts with invalidCalibration
// as its app error. The responder answers GetState as usual so that connecting succeeds, and
// answers every other request with an error.
TEST(ModelErrors, OperationErrorJoinsServiceOutputAndApplicationTexts) {
    ModelHarness harness;
    harness.preferences->setValue("Ostrin_Calibration",
                                  bytes(R"({"rawMinimum":5,"rawMaximum":5,"inverted":false})"));
    OstrinViewModel& model = harness.start();
    harness.client->setResponder([](const ZI3IPCRequest& request) -> std::optional<ZI3IPCResponse> {
        if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
            return ScriptedServiceLinkClient::standardAnswer(request);
        }
        return ZI3IPCResponse::error("The service said no.");
    });
    // Only the application text: alone, without a line feed.
    EXPECT_EQ(model.operationError(), invalidCalibration);
    EXPECT_EQ(model.lastError(), invalidCalibration);

    // After connecting, the operation error joins, one per line, the service's refusal of a
    // request sent while connecting, the failure reported by telemetry, and last the application
    // text.
    harness.connect();
    harness.client->emitTelemetry(ZI3TelemetryEvent::OperationFailed{"MIDI output failed."});
    harness.settle();
    EXPECT_EQ(model.operationError(), "The service said no.\nMIDI output failed.\n" + invalidCalibration);

    // Dismissing clears both the operation error and the last error; a text set by a view then
    // becomes the app error and the last error.
    model.dismissOperationErrors();
    EXPECT_FALSE(model.operationError());
    EXPECT_FALSE(model.lastError());
    model.setLastError("Written by a view.");
    EXPECT_EQ(model.appError(), "Written by a view.");
    EXPECT_EQ(model.lastError(), "Written by a view.");
}

// With no operation error, the last error falls back to the storage error that unreadable stored
// presets produce.
TEST(ModelErrors, LastErrorFallsBackToTheStorageText) {
    ModelHarness harness;
    harness.preferences->setValue("Ostrin_UserPresets", bytes("nonsense"));
    OstrinViewModel& model = harness.start();
    EXPECT_FALSE(model.operationError());
    EXPECT_EQ(model.lastError(), model.storageError());
    // An empty text counts as present.
    model.setLastError(std::string());
    EXPECT_EQ(model.lastError(), "");
}

// The started model already holds raw 403, position 0.5, MIDI value 64 and no override, so setting
// those values again emits nothing. Setting the same raw value or override twice emits once.
// Switch states signal on every set, even when they are equal.
TEST(ModelForwarding, PedalValuesAndOverrideSignalOnlyWhenTheyChange) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    OstrelLiveState& live = model.liveState();
    SignalCounter raw(&live, &OstrelLiveState::rawChanged);
    SignalCounter position(&live, &OstrelLiveState::positionChanged);
    SignalCounter midi(&live, &OstrelLiveState::midiValueChanged);
    SignalCounter shown(&live, &OstrelLiveState::displayOverrideChanged);
    SignalCounter states(&model.switchStateStore(), &OstrelSwitchStateStore::statesChanged);

    model.setPedalRaw(403);
    model.setPedalPosition(0.5);
    model.setPedalMidiValue(64);
    model.setTemporaryDisplayOverride(std::nullopt);
    EXPECT_EQ(raw.count() + position.count() + midi.count() + shown.count(), 0);

    model.setPedalRaw(404);
    model.setPedalRaw(404);
    model.setPedalPosition(0.25);
    model.setPedalMidiValue(3);
    model.setTemporaryDisplayOverride(std::string(" 12"));
    model.setTemporaryDisplayOverride(std::string(" 12"));
    EXPECT_EQ(raw.count(), 1);
    EXPECT_EQ(position.count(), 1);
    EXPECT_EQ(midi.count(), 1);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(model.pedalRaw(), 404);
    EXPECT_EQ(model.temporaryDisplayOverride(), " 12");

    // The switch states are stored every time.
    model.setSwitchStates(model.switchStates());
    model.setSwitchStates(model.switchStates());
    EXPECT_EQ(states.count(), 2);
}

// Thirty texts give 25 events: the first 25 are kept and the last five are dropped. Each event
// gets its own id and no colour.
TEST(ModelForwarding, RecentMidiEventsKeepTheFirst25TextsAsNewLinesWithoutColour) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    std::vector<std::string> texts;
    for (int number = 1; number <= 30; ++number) {
        texts.push_back("line " + std::to_string(number));
    }
    model.setRecentMidiEvents(texts);
    const std::vector<OstrelMonitorEvent>& events = model.liveState().events();
    ASSERT_EQ(events.size(), 25u);
    EXPECT_EQ(model.recentMidiEvents(), std::vector<std::string>(texts.begin(), texts.begin() + 25));
    std::set<ZI3UUID> ids;
    for (const OstrelMonitorEvent& event : events) {
        ids.insert(event.id);
        EXPECT_FALSE(event.color);
    }
    EXPECT_EQ(ids.size(), 25u);
}

// A value is written under the key, and nullopt removes the key altogether.
TEST(ModelForwarding, PersistPreferenceStoresOrRemoves) {
    ModelHarness harness;
    OstrinViewModel& model = harness.start();
    model.persistPreference(QVariant(QStringLiteral("value")), "Ostrin_Something");
    EXPECT_EQ(harness.preferences->value("Ostrin_Something").toString(), "value");
    model.persistPreference(std::nullopt, "Ostrin_Something");
    EXPECT_FALSE(harness.preferences->contains("Ostrin_Something"));
}
