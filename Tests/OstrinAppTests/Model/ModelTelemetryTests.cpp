/*
 * Drives OstrinViewModel through a ModelHarness whose fake client emits telemetry, whose clock is
 * advanced by hand and whose requests to the service are recorded as strings. Most tests use the
 * ConnectedModel fixture: startWith stores the presets and their order, starts and connects the
 * harness, then drains the requests so each test sees only what its own steps send. Events are
 * delivered and settled one at a time before checks, except where a test batches them on purpose.
 * The checks cover the monitor list and its colours, the pedal's display override and value
 * mapping, the calibration wizard, the on-screen pedal and switches, hardware switch events with
 * preset navigation, and what a lost controller or link clears.
 */
#include "ModelTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace modeltest;

namespace {

// A connected model whose library holds the presets, listed first in their order.
class ConnectedModel : public ::testing::Test {
protected:
    // Writes the order as a JSON array of id strings, so presets with ids a and b give ["a","b"].
    // Draining the requests at the end hides whatever starting and connecting sent.
    void startWith(const std::vector<ZI3MIDIPreset>& presets) {
        harness.storeUserPresets(presets);
        std::string order = "[";
        for (const ZI3MIDIPreset& preset : presets) {
            // Only the opening bracket is in the string before the first id, so the size check
            // puts a comma before every id but the first.
            order += (order.size() > 1 ? ",\"" : "\"") + preset.id.string() + "\"";
        }
        harness.preferences->setValue("Ostrin_PresetOrder", QString::fromStdString(order + "]"));
        harness.start();
        harness.connect();
        harness.takeRequests();
    }

    // Settling after the emit makes the model apply the event before the caller checks anything.
    void deliver(const ZI3TelemetryEvent& event) {
        harness.client->emitTelemetry(event);
        harness.settle();
    }

    OstrinViewModel& model() { return harness.model(); }

    ModelHarness harness;
};

// Three dynamic presets and nothing else dynamic: the factory dynamic presets are replaced by static
// ones with their ids.
std::vector<ZI3MIDIPreset> threeDynamicPresets() {
    // Clearing both switch indexes keeps the factory ids in the library while, as the navigation
    // test checks, leaving only D1, D2 and D3 among the navigation presets.
    ZI3MIDIPreset factoryDynamic = ZI3MIDIPreset::defaultDynamic();
    factoryDynamic.prevSwitchIndex.reset();
    factoryDynamic.nextSwitchIndex.reset();
    ZI3MIDIPreset factoryDynamic2 = ZI3MIDIPreset::defaultDynamic2();
    factoryDynamic2.prevSwitchIndex.reset();
    factoryDynamic2.nextSwitchIndex.reset();
    return {dynamicPreset("D1", 1), dynamicPreset("D2", 2), dynamicPreset("D3", 3), factoryDynamic,
            factoryDynamic2};
}

} // namespace

TEST_F(ConnectedModel, MonitorShowsTheNewest25LinesWithTheirTime) {
    startWith({dynamicPreset("D1", 1)});
    // Twenty-six lines go in one second apart but are applied in a single settle, so the cap of 25
    // drops only #1 and every stamp shows 14:00:26.
    for (int number = 1; number <= 26; ++number) {
        harness.client->emitTelemetry(dispatched({0xB0, 20, 127}, "CC 20 #" + std::to_string(number)));
        harness.clock->advance(1s);
    }
    harness.settle();
    const std::vector<OstrelMonitorEvent>& events = model().liveState().events();
    ASSERT_EQ(events.size(), 25u);
    // Each line is stamped when the model applies it, with the wall clock.
    EXPECT_EQ(events.front().text, "[14:00:26] CC 20 #26");
    EXPECT_EQ(events.back().text, "[14:00:26] CC 20 #2");
    // Each line gets its own id, so 25 distinct ids are expected.
    std::set<ZI3UUID> ids;
    for (const OstrelMonitorEvent& event : events) {
        ids.insert(event.id);
    }
    EXPECT_EQ(ids.size(), 25u);

    // A two-byte note message with empty text still makes a line: it pushes #2 out and shows only
    // the stamp and a space.
    harness.client->emitTelemetry(dispatched({0x90, 1}, ""));
    harness.settle();
    EXPECT_EQ(model().liveState().events().size(), 25u);
    EXPECT_EQ(model().liveState().events().front().text, "[14:00:26] ");
    EXPECT_EQ(model().liveState().events().back().text, "[14:00:26] CC 20 #3");
}

TEST_F(ConnectedModel, MonitorAndLampColoursFollowTheCurrentPreset) {
    ZI3MIDIPreset colours = staticPreset("Colours", 1);
    colours.switches[0].color = ZI3SwitchColor::red;    // 1: CC 20
    colours.switches[1].color = ZI3SwitchColor::yellow; // 2: CC 21
    // Switch 3 sends note 60 on channel 2 and switch 4 program 7, while switches 5 and 6 both send
    // CC 30, so a CC 30 message has no single owner.
    colours.switches[2] =
        ZI3SwitchMapping(3, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 2, 60, 100, 0);
    colours.switches[2].color = ZI3SwitchColor::green;
    colours.switches[3] =
        ZI3SwitchMapping(4, ZI3MIDIAction::programChange, ZI3SwitchBehavior::momentary, 1, 7, 127, 0);
    colours.switches[3].color = ZI3SwitchColor::purple;
    colours.switches[4] = ZI3SwitchMapping(5, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, 1, 30, 127, 0);
    colours.switches[4].color = ZI3SwitchColor::orange;
    colours.switches[5] = ZI3SwitchMapping(6, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 1, 30, 127, 0);
    colours.switches[5].color = ZI3SwitchColor::cyan;
    colours.switches[8].color = ZI3SwitchColor::cyan; // 9: CC 28
    // The pedal sends CC 11 on channel 3, which the 0xB2, 11 cases below rely on.
    colours.expression = ZI3ExpressionMapping(3, 11, 40, 613, false);
    // The dynamic copy shares every mapping and colour, so its different expectations come only
    // from being dynamic and from PREV at 7 and NEXT at 8.
    ZI3MIDIPreset dynamic = colours;
    dynamic.id = presetID(2);
    dynamic.name = "Dynamic colours";
    dynamic.prevSwitchIndex = 7;
    dynamic.nextSwitchIndex = 8;
    startWith({colours, dynamic});

    // Without a source, the colour comes from the one switch whose message matches channel and
    // number: CC 20 on channel 1 is red, the same CC on channel 2 matches nothing, and note off
    // matches like note on. A given source wins over the bytes, so source 1 is red for an
    // unmatched CC 99, and source -4 has no colour although CC 20 alone gives red.
    const struct {
        const char* what;
        bool dynamicPreset;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> source;
        std::optional<ZI3SwitchColor> expected;
    } cases[] = {
        {"the source switch decides", false, {0xB0, 99, 1}, 1, ZI3SwitchColor::red},
        {"source 0 is the pedal's toe switch", false, {0xB2, 11, 5}, 0, ZI3SwitchColor::cyan},
        {"one matching CC switch", false, {0xB0, 20, 127}, std::nullopt, ZI3SwitchColor::red},
        {"a CC on another channel", false, {0xB1, 20, 127}, std::nullopt, std::nullopt},
        {"two switches share CC 30", false, {0xB0, 30, 127}, std::nullopt, std::nullopt},
        {"note on", false, {0x91, 60, 100}, std::nullopt, ZI3SwitchColor::green},
        {"note off matches like note on", false, {0x81, 60, 0}, std::nullopt, ZI3SwitchColor::green},
        {"program change", false, {0xC0, 7}, std::nullopt, ZI3SwitchColor::purple},
        {"the pedal's controller is switch 9", false, {0xB2, 11, 64}, std::nullopt, ZI3SwitchColor::cyan},
        {"a one-byte message", false, {0xB0}, std::nullopt, std::nullopt},
        {"no bytes", false, {}, std::nullopt, std::nullopt},
        {"yellow stays yellow in a static preset",
         false,
         {0xB0, 21, 127},
         std::nullopt,
         ZI3SwitchColor::yellow},
        {"yellow hides in a dynamic preset", true, {0xB0, 21, 127}, std::nullopt, std::nullopt},
        {"PREV shows yellow", true, {0xB0, 99, 1}, 7, ZI3SwitchColor::yellow},
        {"NEXT shows yellow", true, {0xB0, 99, 1}, 8, ZI3SwitchColor::yellow},
        {"other colours stay in a dynamic preset", true, {0xB0, 20, 127}, std::nullopt, ZI3SwitchColor::red},
        {"an unknown source switch", false, {0xB0, 20, 127}, -4, std::nullopt},
    };
    // Each case checks the monitorColor query and then the colour stored on the newest monitor
    // line, so both paths must agree.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        model().selectPreset(testCase.dynamicPreset ? dynamic : colours);
        EXPECT_EQ(model().monitorColor(testCase.bytes, testCase.source), testCase.expected);
        deliver(dispatched(testCase.bytes, testCase.what, testCase.source));
        EXPECT_EQ(model().liveState().events().front().color, testCase.expected);
    }
    // In a dynamic preset, yellow is kept only on the PREV and NEXT switches: switch 2 loses it,
    // and switch 1 keeps red.
    model().selectPreset(dynamic);
    EXPECT_EQ(model().resolvedSwitchColor(2), std::nullopt);
    EXPECT_EQ(model().resolvedSwitchColor(7), ZI3SwitchColor::yellow);
    EXPECT_EQ(model().resolvedSwitchColor(1), ZI3SwitchColor::red);
}

TEST_F(ConnectedModel, PedalValueOverridesTheDisplayFor1point2SecondsAfterItsLastChange) {
    startWith({dynamicPreset("D1", 1)});
    // Counts displayOverrideChanged: it fires on each change of the override, five times below (0,
    // cleared, 127, 64, cleared), and not for a repeated value.
    SignalCounter shown(&model().liveState(), &OstrelLiveState::displayOverrideChanged);

    // The value is shown right-aligned in three characters and sent to the controller at once.
    deliver(pedalEvent(40));
    EXPECT_EQ(model().temporaryDisplayOverride(), "  0");
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setDisplay   0"});

    // The same value again keeps the timer and the display as they are.
    harness.clock->advance(1000ms);
    deliver(pedalEvent(41));
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
    // This is 1200 ms after raw 40, the last change, so the override ends and the preset's display
    // D01 is sent again.
    harness.clock->advance(200ms);
    harness.settle();
    EXPECT_FALSE(model().temporaryDisplayOverride());
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setDisplay D01"});

    // A new value restarts the time.
    deliver(pedalEvent(613));
    harness.clock->advance(1000ms);
    deliver(pedalEvent(327));
    EXPECT_EQ(model().temporaryDisplayOverride(), " 64");
    harness.clock->advance(1000ms);
    harness.settle();
    EXPECT_EQ(model().temporaryDisplayOverride(), " 64");
    EXPECT_EQ(harness.takeRequests(), (std::vector<std::string>{"setDisplay 127", "setDisplay  64"}));
    harness.clock->advance(200ms);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setDisplay D01"});
    EXPECT_EQ(shown.count(), 5);

    // The timer pushes the display even when the override has gone meanwhile.
    deliver(pedalEvent(40));
    model().setTemporaryDisplayOverride(std::nullopt);
    // Drops whatever the reading and the clear sent, so only the timer's request is left to check.
    harness.takeRequests();
    harness.clock->advance(1200ms);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setDisplay D01"});
}

TEST_F(ConnectedModel, PedalValuesFollowTheMappingTheWizardOrTheService) {
    // Both the preset's pedal mapping and the stored calibration, raw 100 to 500, are inverted.
    ZI3MIDIPreset inverted = dynamicPreset("Inverted", 1);
    inverted.expression->inverted = true;
    ZI3MIDIPreset noPedal = dynamicPreset("No pedal", 2);
    noPedal.expression.reset();
    harness.preferences->setValue("Ostrin_Calibration",
                                  QByteArray(R"({"rawMinimum":100,"rawMaximum":500,"inverted":true})"));
    startWith({inverted, noPedal});

    // With the range 100..500 and the reading inverted, raw 300 is halfway, giving 0.5 and 63.5
    // rounded to 64, and raw 100 gives 1.0 and 127. The extreme int64 readings are clamped to the
    // ends.
    const struct {
        const char* what;
        std::int64_t raw;
        double position;
        std::uint8_t midiValue;
    } cases[] = {
        {"the low end, inverted", 100, 1.0, 127},
        {"the middle", 300, 0.5, 64},
        {"below the range", std::numeric_limits<std::int64_t>::min(), 1.0, 127},
        {"above the range", std::numeric_limits<std::int64_t>::max(), 0.0, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The service's own position 0.9 and value 9 are ignored while the preset has a pedal
        // mapping.
        deliver(pedalEvent(testCase.raw, 0.9, 9));
        EXPECT_EQ(model().pedalRaw(), testCase.raw);
        EXPECT_DOUBLE_EQ(model().pedalPosition(), testCase.position);
        EXPECT_EQ(model().pedalMidiValue(), testCase.midiValue);
    }

    // Without a pedal mapping the service's own values are shown.
    model().selectPreset(noPedal);
    deliver(pedalEvent(300, 0.25, 31));
    EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.25);
    EXPECT_EQ(model().pedalMidiValue(), 31);
}

TEST_F(ConnectedModel, TheWizardFollowsThePedalAndPreviewsItsOwnRange) {
    startWith({dynamicPreset("D1", 1)});
    deliver(pedalEvent(150));
    // The reading from before the wizard opens, 150, becomes its first measured minimum, and the
    // next reading, 100, replaces it.
    model().startCalibration();
    EXPECT_EQ(model().wizardMeasuredMin(), 150);
    deliver(pedalEvent(100));
    EXPECT_EQ(model().wizardMeasuredMin(), 100);
    // Capturing the heel fixes the minimum at 100, and the readings after it feed the maximum.
    model().captureHeel();
    deliver(pedalEvent(300));
    EXPECT_EQ(model().wizardMeasuredMin(), 100);
    EXPECT_EQ(model().wizardMeasuredMax(), 300);
    // Capturing the toe moves to step 3, where the measured pair is the wizard's calibration.
    model().captureToe();
    EXPECT_EQ(model().calibrationStep(), 3);
    EXPECT_EQ(model().wizardCalibration(), (ZI3CalibrationSettings{100, 300, false}));

    // At the last step the live values use the wizard's range, 63.5 rounding to 64.
    deliver(pedalEvent(200));
    EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.5);
    EXPECT_EQ(model().pedalMidiValue(), 64);
    // Inverting the preview turns raw 150, a quarter of the way from 100 to 300, into position
    // 0.75.
    model().setWizardInverted(true);
    deliver(pedalEvent(150));
    EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.75);
    EXPECT_EQ(model().wizardMeasuredMax(), 300);

    // A lost controller closes the wizard.
    deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::disconnected()});
    EXPECT_FALSE(model().isCalibrating());
    EXPECT_EQ(model().calibrationStep(), 1);
    EXPECT_FALSE(model().wizardMeasuredMin());
    EXPECT_FALSE(model().wizardMeasuredMax());
    EXPECT_FALSE(model().wizardInverted());
}

TEST(ModelWizard, CalibrationNeedsTwoDifferentReadingsInRangeInEitherOrder) {
    // Readings are put in order as minimum and maximum whatever the capture order. Equal readings
    // give no range, and 65536 falls outside the accepted 0..65535.
    const struct {
        const char* what;
        std::int64_t heel;
        std::int64_t toe;
        std::optional<ZI3CalibrationSettings> expected;
    } cases[] = {
        {"heel below toe", 35, 620, ZI3CalibrationSettings{35, 620, false}},
        {"heel above toe", 620, 35, ZI3CalibrationSettings{35, 620, false}},
        {"equal readings", 400, 400, std::nullopt},
        {"beyond the range", 10, 65536, std::nullopt},
        {"the whole range", 0, 65535, ZI3CalibrationSettings{0, 65535, false}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Each case gets a fresh harness that is started but not connected; setPedalRaw sets the
        // reading directly, without telemetry.
        ModelHarness harness;
        OstrinViewModel& model = harness.start();
        // Closed, the captures do nothing.
        model.captureHeel();
        EXPECT_EQ(model.calibrationStep(), 1);
        model.setPedalRaw(testCase.heel);
        model.startCalibration();
        model.captureHeel();
        model.setPedalRaw(testCase.toe);
        model.captureToe();
        EXPECT_EQ(model.wizardCalibration(), testCase.expected);
        // Cancelling discards the computed calibration.
        model.cancelCalibration();
        EXPECT_FALSE(model.wizardCalibration());
    }
}

TEST_F(ConnectedModel, OnScreenPedalSendsNewValuesAtOnceAndHoldsOffThePedalFor200Milliseconds) {
    startWith({dynamicPreset("D1", 1)});
    // The on-screen pedal sets position and value at once (0.5 × 127 = 63.5, rounded to 64), and
    // its request goes out on settle.
    model().setVirtualExpression(0.5);
    EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.5);
    EXPECT_EQ(model().pedalMidiValue(), 64);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setExpression 64"});

    // The same value within the window goes out once; each move renews the window.
    harness.clock->advance(150ms);
    // 0.501 still gives 64, so nothing more is sent. At the pedal reading below it is 300 ms since
    // the first move but only 150 ms since this one, so the window is still open.
    model().setVirtualExpression(0.501);
    harness.clock->advance(150ms);
    // A change of the wall clock does not shorten the window.
    harness.clock->setWallTime(harness.clock->wallNow() + std::chrono::hours(3));
    // Inside the window the hardware reading leaves the value at 64 and sends nothing.
    deliver(pedalEvent(613));
    EXPECT_EQ(model().pedalMidiValue(), 64);
    EXPECT_EQ(model().pedalRaw(), 403);
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});

    // Another 50 ms makes 200 ms since the last move, so raw 613 now counts and gives 127.
    harness.clock->advance(50ms);
    deliver(pedalEvent(613));
    EXPECT_EQ(model().pedalMidiValue(), 127);
    harness.takeRequests();

    // A new value goes out at once; the same value again after a pause.
    model().setVirtualExpression(0.0);
    model().setVirtualExpression(0.0);
    harness.clock->advance(200ms);
    model().setVirtualExpression(-3.0);
    model().setVirtualExpression(std::nan(""));
    model().setVirtualExpression(std::numeric_limits<double>::infinity());
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), (std::vector<std::string>{"setExpression 0", "setExpression 0"}));
}

TEST_F(ConnectedModel, OnScreenPedalNeedsAPedalMapping) {
    ZI3MIDIPreset noPedal = dynamicPreset("No pedal", 1);
    noPedal.expression.reset();
    startWith({noPedal});
    // Without an expression mapping, the on-screen pedal sends nothing and the position stays 0.5
    // rather than 0.3.
    model().setVirtualExpression(0.3);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.5);
}

TEST_F(ConnectedModel, OnScreenSwitchesAskTheServiceAndWaitForItsReport) {
    startWith({dynamicPreset("D1", 1)});
    // Only 1 and 9 are sent, so 0, 10 and -1 fall outside the switches 1 to 9.
    for (std::int64_t index : {0, 1, 9, 10, -1}) {
        model().setVirtualSwitch(index, true);
    }
    model().setVirtualSwitch(1, false);
    harness.settle();
    EXPECT_EQ(harness.takeRequests(),
              (std::vector<std::string>{"setSwitch 1 down", "setSwitch 9 down", "setSwitch 1 up"}));
    // Asking the service lights nothing here; the stored states change only when a switch event
    // reports them.
    EXPECT_EQ(model().switchStates(), OstrelSwitchStateStore::allOff());
}

TEST_F(ConnectedModel, SwitchEventsStoreTheLampAndMoveTheSelectionOnlyInLiveMode) {
    startWith({dynamicPreset("D1", 1)});
    // The last two arguments land in the stored state in the same order. A lit switch 3 becomes a
    // savable toggle state, and while editing the press leaves the selection on switch 1.
    deliver(switchEvent(3, true, true));
    EXPECT_EQ(model().switchStates().at(3), (OstrelSwitchState{true, true}));
    EXPECT_EQ(model().savableToggleStates(), (std::map<std::int64_t, bool>{{3, true}}));
    EXPECT_EQ(model().selectedSwitchIndex(), 1);

    // Outside editing, a press selects its switch. Releases, including the release of another
    // switch, leave the selection at 4.
    model().setEditing(false);
    deliver(switchEvent(4, true, false));
    EXPECT_EQ(model().selectedSwitchIndex(), 4);
    deliver(switchEvent(4, false, false));
    deliver(switchEvent(3, false, true));
    EXPECT_EQ(model().switchStates().at(3), (OstrelSwitchState{false, true}));
    EXPECT_EQ(model().selectedSwitchIndex(), 4);

    // A switch the controller does not have is shown as reported and nothing more.
    for (std::int64_t index : {std::int64_t{0}, std::int64_t{10}, std::numeric_limits<std::int64_t>::min()}) {
        deliver(switchEvent(index, true, true));
        EXPECT_EQ(model().switchStates().at(index), (OstrelSwitchState{true, true}));
        EXPECT_FALSE(model().savableToggleStates().contains(index));
        EXPECT_EQ(model().selectedSwitchIndex(), 4);
    }
    EXPECT_EQ(model().currentPreset().name, "D1");
}

TEST_F(ConnectedModel, HardwarePrevAndNextWrapThroughTheDynamicPresets) {
    // Switch 5 steps back and switch 6 steps forward through D1, D2 and D3.
    startWith(threeDynamicPresets());
    ASSERT_EQ(model().navigationPresets().size(), 3u);
    // Only presses move the selection: releases and switch 7 do nothing, and repeated presses
    // without a release each count. The order wraps, so back from D1 is D3 and forward from D3 is
    // D1.
    const struct {
        std::int64_t index;
        bool pressed;
        const char* expected;
    } steps[] = {
        {5, true, "D3"}, {5, false, "D3"}, {6, true, "D1"}, {6, true, "D2"}, {6, false, "D2"},
        {5, true, "D1"}, {7, true, "D1"},  {6, true, "D2"}, {6, true, "D3"}, {6, true, "D1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.index) + (step.pressed ? " down" : " up"));
        deliver(switchEvent(step.index, step.pressed, step.pressed));
        EXPECT_EQ(model().currentPreset().name, step.expected);
    }
    // The selection goes to the service with the new display.
    EXPECT_EQ(harness.takeRequests().back(), "setDisplay D01");
}

TEST_F(ConnectedModel, HardwarePrevAndNextDoNothingWithoutAnotherDynamicPreset) {
    std::vector<ZI3MIDIPreset> library = threeDynamicPresets();
    // Removing D2 and D3 and putting static S1 first leaves D1 as the only navigable dynamic
    // preset.
    library.erase(library.begin() + 1, library.begin() + 3);
    library.insert(library.begin(), staticPreset("S1", 10));
    startWith(library);
    for (const char* current : {"S1", "D1"}) {
        SCOPED_TRACE(current);
        for (const ZI3MIDIPreset& preset : model().availablePresets()) {
            if (preset.name == current) {
                model().selectPreset(preset);
            }
        }
        harness.settle();
        harness.takeRequests();
        deliver(switchEvent(5, true, true));
        deliver(switchEvent(6, true, true));
        EXPECT_EQ(model().currentPreset().name, current);
        EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
    }
    // nextPreset and previousPreset, called directly, also stay on D1 here.
    model().nextPreset();
    model().previousPreset();
    EXPECT_EQ(model().currentPreset().name, "D1");
}

// Telemetry and the link's end reach the model in the order they came, however they are batched: a
// lamp lit just before the link drops is put out by the drop, not lit again after it.
TEST_F(ConnectedModel, TheLinksEndComesAfterTheTelemetryBeforeIt) {
    startWith({dynamicPreset("D1", 1)});
    // With no settle between the switch event and the drop, both are pending when the next settle
    // applies them.
    harness.client->emitTelemetry(switchEvent(2, true, true));
    harness.client->dropConnection();
    harness.settle();
    EXPECT_FALSE(model().serviceConnected());
    EXPECT_EQ(model().switchStates(), OstrelSwitchStateStore::allOff());
}

TEST_F(ConnectedModel, LosingTheControllerOrTheLinkClearsTheLiveState) {
    // A range of 0 to 1000, not inverted, maps raw 250 to 0.25 and to 31.75, which rounds to 32.
    harness.preferences->setValue("Ostrin_Calibration",
                                  QByteArray(R"({"rawMinimum":0,"rawMaximum":1000,"inverted":false})"));
    startWith({dynamicPreset("D1", 1)});
    // The first pass loses only the controller, and the second the whole link; both must clear the
    // same state.
    for (bool linkDrops : {false, true}) {
        SCOPED_TRACE(linkDrops ? "the link drops" : "the controller goes");
        if (linkDrops) {
            harness.connect();
        }
        deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
        deliver(switchEvent(2, true, true));
        harness.clock->advance(250ms);
        deliver(pedalEvent(250));
        // The on-screen pedal's window is open when the controller goes.
        model().setVirtualExpression(0.9);
        // Before the loss, the display override, the on-screen window and the wizard are all
        // active, so the checks below see each one cleared.
        model().startCalibration();
        ASSERT_TRUE(model().temporaryDisplayOverride());
        // On the loss, the revision must rise by exactly one.
        const std::int64_t revision = model().switchInteractionRevision();
        harness.settle();
        harness.takeRequests();

        if (linkDrops) {
            harness.client->dropConnection();
            harness.settle();
            EXPECT_FALSE(model().serviceConnected());
            EXPECT_EQ(model().connectionState(), ZI3ConnectionState::disconnected());
        } else {
            deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::error("unplugged")});
            // A controller error leaves the link to the service up.
            EXPECT_TRUE(model().serviceConnected());
        }
        EXPECT_EQ(model().displayString(), "----");
        EXPECT_EQ(model().switchStates(), OstrelSwitchStateStore::allOff());
        EXPECT_TRUE(model().savableToggleStates().empty());
        EXPECT_EQ(model().switchInteractionRevision(), revision + 1);
        EXPECT_FALSE(model().temporaryDisplayOverride());
        EXPECT_FALSE(model().isCalibrating());
        // The raw reading stays; position and value are computed again from it.
        EXPECT_EQ(model().pedalRaw(), 250);
        EXPECT_DOUBLE_EQ(model().pedalPosition(), 0.25);
        EXPECT_EQ(model().pedalMidiValue(), 32);
        // Nothing is sent for it.
        EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{});
        if (!linkDrops) {
            // The on-screen pedal's window closed with it: the next reading counts at once.
            deliver(pedalEvent(500));
            EXPECT_EQ(model().pedalRaw(), 500);
            // 1.5 s is past both the 1.2 s display span and the 200 ms window, so both have run
            // out before the next pass.
            harness.clock->advance(1500ms);
            harness.settle();
        }
    }
}

TEST_F(ConnectedModel, ControllerStateOutputFailuresAndToggleResetsReachTheModel) {
    startWith({dynamicPreset("D1", 1)});
    // While connecting, the display shows dashes and nothing is sent.
    deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connecting()});
    EXPECT_EQ(model().displayString(), "----");
    deliver(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(7)});
    EXPECT_EQ(model().connectionState(), ZI3ConnectionState::connected(7));
    // Only a connected controller gets the display again.
    EXPECT_EQ(harness.takeRequests(), std::vector<std::string>{"setDisplay D01"});

    // The failed operation's message is kept as the MIDI output error.
    deliver(ZI3TelemetryEvent::OperationFailed{"MIDI OUT failed"});
    EXPECT_EQ(model().midiOutputError(), "MIDI OUT failed");
    const std::int64_t revision = model().switchInteractionRevision();
    // A toggle reset from the service raises the switch interaction revision by exactly one.
    deliver(ZI3TelemetryEvent::TogglesReset{});
    EXPECT_EQ(model().switchInteractionRevision(), revision + 1);
}
