/*
 * Tests how OstrinViewModel sorts the preset library into a dynamic and a static group, numbers
 * each preset within its group for the display, orders presets from the stored Ostrin_PresetOrder
 * list, and navigates, selects and calibrates them. Each test seeds a ModelHarness's preferences
 * before start(), so the model reads them when it is built. It then drives the model and checks
 * its lists, codes and the requests the harness client received. The local helpers write a library
 * with a matching order, find a preset by name and reduce a list to names for comparison.
 */
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// Stores the presets and an order that lists them first, in the given order.
void storeLibrary(ModelHarness& harness, const std::vector<ZI3MIDIPreset>& presets) {
    // The order is built as JSON text by hand: an element gets a leading comma once the string
    // holds more than the opening bracket, so two ids a and b give ["a","b"].
    harness.storeUserPresets(presets);
    std::string order = "[";
    for (const ZI3MIDIPreset& preset : presets) {
        order += (order.size() > 1 ? ",\"" : "\"") + preset.id.string() + "\"";
    }
    harness.preferences->setValue("Ostrin_PresetOrder", QString::fromStdString(order + "]"));
}

// Returns the first preset in availablePresets() with that exact name; an unknown name throws,
// which fails the test that asked for it.
const ZI3MIDIPreset& named(const OstrinViewModel& model, const std::string& name) {
    for (const ZI3MIDIPreset& preset : model.availablePresets()) {
        if (preset.name == name) {
            return preset;
        }
    }
    throw std::runtime_error("no preset " + name);
}

std::vector<std::string> names(const std::vector<ZI3MIDIPreset>& presets) {
    std::vector<std::string> result;
    for (const ZI3MIDIPreset& preset : presets) {
        result.push_back(preset.name);
    }
    return result;
}

} // namespace

TEST(ModelPresetList, DisplayCodesCountWithinEachGroup) {
    ModelHarness harness;
    ZI3MIDIPreset onlyNext = staticPreset("Only NEXT", 4);
    // A next switch index alone is enough to put this static preset in the dynamic group, where it
    // becomes D02.
    onlyNext.nextSwitchIndex = 6;
    storeLibrary(harness, {staticPreset("A", 1), dynamicPreset("B", 2), staticPreset("C", 3), onlyNext});
    OstrinViewModel& model = harness.start();

    // Listed user presets come first in each group, then the factory ones: A, C and Default Static
    // count S01 to S03, and B, Only NEXT and Default Dynamic count D01 to D03.
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"A", "S01"},
        {"B", "D01"},
        {"C", "S02"},
        {"Only NEXT", "D02"},
        {"Default Dynamic", "D03"},
        {"Default Static", "S03"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(model.displayCode(named(model, testCase.name)), testCase.code);
    }
    // A preset that is not listed counts as the first of its group; PREV alone makes it dynamic.
    ZI3MIDIPreset onlyPrev = staticPreset("Only PREV", 77);
    onlyPrev.prevSwitchIndex = 5;
    EXPECT_EQ(model.presetNumber(onlyPrev), 1);
    EXPECT_EQ(model.displayCode(onlyPrev), "D01");
    EXPECT_EQ(model.displayCode(staticPreset("Unlisted", 78)), "S01");
    // navigationPresets() is the dynamic group and fullPresets() the static group, each in display
    // order.
    EXPECT_EQ(names(model.navigationPresets()),
              (std::vector<std::string>{"B", "Only NEXT", "Default Dynamic", "Default Dynamic 2"}));
    EXPECT_EQ(names(model.fullPresets()),
              (std::vector<std::string>{"A", "C", "Default Static", "Default Static 2"}));
}

// Ten static and a hundred dynamic user presets: the factory dynamic presets follow the hundred
// user ones, so Default Dynamic 2 comes 102nd, while codes below ten keep a leading zero.
TEST(ModelPresetList, PositionsOfTenAndAHundredPrintEveryDigit) {
    ModelHarness harness;
    std::vector<ZI3MIDIPreset> presets;
    for (std::uint64_t number = 1; number <= 10; ++number) {
        presets.push_back(staticPreset("Static " + std::to_string(number), number));
    }
    for (std::uint64_t number = 1; number <= 100; ++number) {
        presets.push_back(dynamicPreset("Dynamic " + std::to_string(number), 100 + number));
    }
    storeLibrary(harness, presets);
    OstrinViewModel& model = harness.start();
    EXPECT_EQ(model.displayCode(named(model, "Static 9")), "S09");
    EXPECT_EQ(model.displayCode(named(model, "Static 10")), "S10");
    EXPECT_EQ(model.displayCode(named(model, "Dynamic 100")), "D100");
    EXPECT_EQ(model.displayCode(named(model, "Default Dynamic 2")), "D102");
}

TEST(ModelPresetList, DisplayShowsPlaceholderUnlessTheControllerIsConnected) {
    // The override only shows while connected; connecting, an error or no connection all show the
    // placeholder even with an override set.
    const struct {
        const char* what;
        ZI3ConnectionState state;
        bool override;
        const char* shown;
    } cases[] = {
        {"disconnected", ZI3ConnectionState::disconnected(), false, "----"},
        {"connecting, with an override", ZI3ConnectionState::connecting(), true, "----"},
        {"an error, with an override", ZI3ConnectionState::error("no device"), true, "----"},
        {"connected", ZI3ConnectionState::connected(13), false, "D02"},
        {"connected, with an override", ZI3ConnectionState::connected(13), true, " 77"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        OstrinViewModel& model = harness.start();
        EXPECT_EQ(model.displayString(), "----");
        harness.connect();
        harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{testCase.state});
        harness.settle();
        if (testCase.override) {
            model.setTemporaryDisplayOverride(std::string(" 77"));
        }
        EXPECT_EQ(model.displayString(), testCase.shown);
        // The user's copy of Default Dynamic follows the factory presets that it does not replace.
        EXPECT_EQ(model.presetDisplayString(), "D02");
    }
}

TEST(ModelPresetList, NavigationNeedsADynamicPresetAndAnotherOne) {
    // A single user dynamic preset still has others to navigate to, because the two factory
    // dynamic presets share its group.
    const struct {
        const char* what;
        std::vector<ZI3MIDIPreset> library;
        const char* current;
        bool canNavigate;
    } cases[] = {
        {"a static current preset", {staticPreset("S", 1)}, "S", false},
        {"dynamic among several", {dynamicPreset("D", 1)}, "D", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ModelHarness harness;
        storeLibrary(harness, testCase.library);
        OstrinViewModel& model = harness.start();
        model.selectPreset(named(model, testCase.current));
        EXPECT_EQ(model.canNavigatePresets(), testCase.canNavigate);
    }

    // The only dynamic preset: the factory dynamic presets are replaced by static ones of the same ids.
    ModelHarness harness;
    ZI3MIDIPreset factoryDynamic = ZI3MIDIPreset::defaultDynamic();
    // Both switch indexes are cleared because either one alone makes a preset dynamic, as the Only
    // NEXT and Only PREV presets above show.
    factoryDynamic.prevSwitchIndex.reset();
    factoryDynamic.nextSwitchIndex.reset();
    ZI3MIDIPreset factoryDynamic2 = ZI3MIDIPreset::defaultDynamic2();
    factoryDynamic2.prevSwitchIndex.reset();
    factoryDynamic2.nextSwitchIndex.reset();
    storeLibrary(harness, {dynamicPreset("Lonely", 1), factoryDynamic, factoryDynamic2});
    OstrinViewModel& model = harness.start();
    // Lonely is listed first in the stored order, and the test expects it as the starting preset.
    EXPECT_EQ(model.currentPreset().name, "Lonely");
    EXPECT_EQ(model.navigationPresets().size(), 1u);
    EXPECT_FALSE(model.canNavigatePresets());
}

TEST(ModelPresetList, SelectingAGroupTakesItsFirstPresetOnlyWhenItIsAnotherGroup) {
    ModelHarness harness;
    storeLibrary(harness, {dynamicPreset("D1", 1), staticPreset("S1", 2), dynamicPreset("D2", 3)});
    OstrinViewModel& model = harness.start();
    model.selectPreset(named(model, "D2"));

    // Choosing the group of the current preset keeps D2; choosing the other group takes its first
    // preset, and coming back takes D1, the group's first, not the D2 left earlier.
    model.selectPresetGroup(ZI3PresetGroup::dynamic);
    EXPECT_EQ(model.currentPreset().name, "D2");
    model.selectPresetGroup(ZI3PresetGroup::staticGroup);
    EXPECT_EQ(model.currentPreset().name, "S1");
    EXPECT_EQ(model.currentPresetGroup(), ZI3PresetGroup::staticGroup);
    EXPECT_EQ(names(model.presetsInCurrentGroup()),
              (std::vector<std::string>{"S1", "Default Static", "Default Static 2"}));
    model.selectPresetGroup(ZI3PresetGroup::dynamic);
    EXPECT_EQ(model.currentPreset().name, "D1");
}

TEST(ModelPresetList, SelectingAGroupWithoutPresetsChangesNothing) {
    ModelHarness harness;
    std::vector<ZI3MIDIPreset> library{dynamicPreset("D1", 1)};
    // Dynamic copies of the factory static presets leave the static group empty.
    for (ZI3MIDIPreset preset : {ZI3MIDIPreset::defaultStatic(), ZI3MIDIPreset::defaultStatic2()}) {
        preset.prevSwitchIndex = 5;
        preset.nextSwitchIndex = 6;
        library.push_back(preset);
    }
    storeLibrary(harness, library);
    OstrinViewModel& model = harness.start();
    // The counter shows that no currentPresetChanged signal fires when the chosen group is empty.
    SignalCounter changes(&model, &OstrinViewModel::currentPresetChanged);
    model.selectPresetGroup(ZI3PresetGroup::staticGroup);
    EXPECT_EQ(model.currentPreset().name, "D1");
    EXPECT_EQ(changes.count(), 0);
}

TEST(ModelPresetList, OnlyUserPresetsWithTheirOwnIDsCanBeDeleted) {
    ModelHarness harness;
    ZI3MIDIPreset userStatic = ZI3MIDIPreset::defaultStatic();
    userStatic.name = "My Default Static";
    storeLibrary(harness, {dynamicPreset("Mine", 1), userStatic});
    OstrinViewModel& model = harness.start();

    // A user preset counts as custom, but it is deletable only with its own id, so a user copy
    // holding a factory id stays; a built-in preset is neither custom nor deletable.
    const struct {
        const char* current;
        bool custom;
        bool deletable;
    } cases[] = {
        {"Mine", true, true},
        {"My Default Static", true, false},
        {"Default Dynamic 2", false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.current);
        model.selectPreset(named(model, testCase.current));
        EXPECT_EQ(model.isCustomPreset(), testCase.custom);
        EXPECT_EQ(model.canDeleteCurrentPreset(), testCase.deletable);
    }
}

TEST(ModelPresetList, CalibrationReplacesOnlyTheRawRangeAndInversion) {
    ModelHarness harness;
    harness.preferences->setValue("Ostrin_Calibration",
                                  QByteArray(R"({"rawMinimum":1,"rawMaximum":2,"inverted":true})"));
    OstrinViewModel& model = harness.start();
    ZI3MIDIPreset noPedal = staticPreset("No pedal", 1);
    noPedal.expression.reset();
    // A preset without an expression pedal comes back unchanged.
    EXPECT_EQ(model.calibrated(noPedal), noPedal);

    ZI3MIDIPreset pedal = staticPreset("Pedal", 2);
    pedal.expression = ZI3ExpressionMapping(9, 4, 100, 200, false);
    pedal.expression->output = ZI3MIDIOutput::both;
    // The stored calibration replaces the third to fifth arguments, 100, 200 and false becoming 1,
    // 2 and true, while 9, 4 and the output setting stay.
    ZI3ExpressionMapping expected(9, 4, 1, 2, true);
    expected.output = ZI3MIDIOutput::both;
    EXPECT_EQ(model.calibrated(pedal).expression, expected);
}

TEST(ModelPresetList, StoredOrderPlacesListedPresetsFirstByTheirFirstMention) {
    ModelHarness harness;
    harness.storeUserPresets({staticPreset("U1", 1), staticPreset("U2", 2), staticPreset("U3", 3)});
    const std::string u1 = presetID(1).string();
    const std::string u3 = presetID(3).string();
    const std::string gone = presetID(50).string();
    const std::string factoryStatic = ZI3MIDIPreset::defaultStatic().id.string();
    // The stored order names an id that is not in the library, U3 twice, a factory id and U1; the
    // unknown id is ignored and a repeat keeps its first position.
    harness.preferences->setValue(
        "Ostrin_PresetOrder", QString::fromStdString("[\"" + gone + "\",\"" + u3 + "\",\"" + factoryStatic +
                                                     "\",\"" + u3 + "\",\"" + u1 + "\"]"));
    OstrinViewModel& model = harness.start();
    // After the listed presets come the unlisted ones, factory presets before user presets:
    // Default Dynamic, Default Dynamic 2, Default Static 2, then U2.
    EXPECT_EQ(names(model.orderedPresets()),
              (std::vector<std::string>{"U3", "Default Static", "U1", "Default Dynamic", "Default Dynamic 2",
                                        "Default Static 2", "U2"}));
}

TEST(ModelPresetList, UnreadableOrderLeavesFactoryThenUserPresets) {
    // Text that is not JSON, an array of numbers, an object and a plain number each count as no
    // stored order.
    for (const QVariant& stored : {QVariant(QStringLiteral("not json")), QVariant(QStringLiteral("[1,2]")),
                                   QVariant(QStringLiteral("{}")), QVariant(5)}) {
        SCOPED_TRACE(stored.toString().toStdString());
        ModelHarness harness;
        harness.storeUserPresets({staticPreset("U1", 1)});
        harness.preferences->setValue("Ostrin_PresetOrder", stored);
        EXPECT_EQ(names(harness.start().availablePresets()),
                  (std::vector<std::string>{"Default Dynamic", "Default Dynamic 2", "Default Static",
                                            "Default Static 2", "U1"}));
    }
}

TEST(ModelPresetList, SelectingAPresetStartsItsLiveStateAfresh) {
    ModelHarness harness;
    ZI3MIDIPreset labelled = dynamicPreset("Labelled", 2);
    labelled.switches[0].name = "Loop";
    labelled.switches[0].color = ZI3SwitchColor::red;
    storeLibrary(harness, {dynamicPreset("First", 1), labelled});
    OstrinViewModel& model = harness.start();
    harness.connect();
    // A lit switch leaves a live toggle state and a pedal reading sets a temporary display
    // override, both of which the selection below must clear.
    harness.client->emitTelemetry(switchEvent(3, true, true));
    harness.client->emitTelemetry(pedalEvent(300));
    harness.settle();
    ASSERT_FALSE(model.savableToggleStates().empty());
    ASSERT_TRUE(model.temporaryDisplayOverride());
    // Taking the requests here leaves only those sent by the selection for the check below.
    harness.takeRequests();

    SignalCounter revisions(&model, &OstrinViewModel::switchInteractionRevisionChanged);
    model.selectPreset(named(model, "Labelled"));
    EXPECT_EQ(revisions.count(), 1);
    EXPECT_TRUE(model.savableToggleStates().empty());
    EXPECT_EQ(model.switchStates(), OstrelSwitchStateStore::allOff());
    EXPECT_FALSE(model.temporaryDisplayOverride());
    EXPECT_EQ(harness.preferences->value("Ostrin_SelectedPreset").toString().toStdString(),
              presetID(2).string());
    harness.settle();
    // Labelled is the second dynamic preset, so the display shows D02 after the preset is sent.
    EXPECT_EQ(harness.takeRequests(), (std::vector<std::string>{"setPreset", "setDisplay D02"}));
    // The override's timer was stopped with it: the display stays as the selection left it.
    harness.clock->advance(2s);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
}

TEST(ModelPresetList, ASelectionSendsThePresetWithoutSwitchNamesAndColours) {
    ModelHarness harness;
    ZI3MIDIPreset labelled = dynamicPreset("Labelled", 2);
    labelled.switches[0].name = "Loop";
    labelled.switches[0].color = ZI3SwitchColor::red;
    labelled.switches[4].color = ZI3SwitchColor::green;
    storeLibrary(harness, {dynamicPreset("First", 1), labelled});
    OstrinViewModel& model = harness.start();
    harness.connect();
    harness.client->clearRequests();

    model.selectPreset(named(model, "Labelled"));
    harness.settle();
    const std::vector<ZI3IPCRequest> requests = harness.client->requests();
    ASSERT_FALSE(requests.empty());
    // The first request is expected to be a SetPreset; std::get throws if it holds another kind.
    const auto& sent = std::get<ZI3IPCRequest::SetPreset>(requests.front().value).preset;
    EXPECT_EQ(sent.id, labelled.id);
    EXPECT_EQ(sent.switches.size(), labelled.switches.size());
    const nlohmann::json sentJSON = requests.front().toJSON();
    // Names and colours are checked in the JSON form, under setPreset, _0 and switches, where each
    // mapping must lack both keys.
    for (const nlohmann::json& mapping : sentJSON.at("setPreset").at("_0").at("switches")) {
        EXPECT_FALSE(mapping.contains("name"));
        EXPECT_FALSE(mapping.contains("color"));
    }
    // The model's own copy keeps them.
    EXPECT_EQ(model.currentPreset().switches[0].name, "Loop");
}

TEST(ModelPresetList, ManualNavigationWrapsWithinTheCurrentGroup) {
    ModelHarness harness;
    storeLibrary(harness, {staticPreset("S1", 1), dynamicPreset("D1", 2), staticPreset("S2", 3)});
    OstrinViewModel& model = harness.start();
    // The static group is S1, S2, Default Static, Default Static 2, so the current preset sits
    // last, at index 3, and S1 follows it by wrapping.
    model.selectPreset(named(model, "Default Static 2"));

    EXPECT_TRUE(model.canNavigateManually());
    EXPECT_EQ(model.nextPresetPreview()->name, "S1");
    EXPECT_EQ(model.previousPresetPreview()->name, "Default Static");
    model.navigateManually(1);
    EXPECT_EQ(model.currentPreset().name, "S1");
    model.navigateManually(-1);
    EXPECT_EQ(model.currentPreset().name, "Default Static 2");
    // Any offset wraps.
    model.navigateManually(6);
    // From index 3, six steps give (3 + 6) mod 4 = 1, which is S2; from there minus nine gives (1
    // - 9) mod 4 = 0, which is S1.
    EXPECT_EQ(model.currentPreset().name, "S2");
    model.navigateManually(-9);
    EXPECT_EQ(model.currentPreset().name, "S1");
}

TEST(ModelPresetList, ASingleOrUnlistedCurrentPresetHasNoNeighbours) {
    ModelHarness harness;
    ZI3MIDIPreset factoryStatic = ZI3MIDIPreset::defaultStatic();
    factoryStatic.prevSwitchIndex = 5;
    factoryStatic.nextSwitchIndex = 6;
    ZI3MIDIPreset factoryStatic2 = ZI3MIDIPreset::defaultStatic2();
    factoryStatic2.prevSwitchIndex = 5;
    factoryStatic2.nextSwitchIndex = 6;
    // The factory static presets are made dynamic, leaving Alone as the only static preset.
    storeLibrary(harness, {staticPreset("Alone", 1), factoryStatic, factoryStatic2});
    OstrinViewModel& model = harness.start();
    ASSERT_EQ(model.currentPreset().name, "Alone");
    EXPECT_FALSE(model.canNavigateManually());
    EXPECT_FALSE(model.previousPresetPreview());
    EXPECT_FALSE(model.nextPresetPreview());

    // A preset selected from outside the library is in no list: manual navigation is reported
    // possible, but there is no neighbour and a step leaves it selected.
    model.selectPreset(dynamicPreset("Not listed", 60));
    EXPECT_TRUE(model.canNavigateManually());
    EXPECT_FALSE(model.nextPresetPreview());
    model.navigateManually(1);
    EXPECT_EQ(model.currentPreset().name, "Not listed");
}
