/*
 * Tests the switch state behind the metal switch. It takes local presses and releases, device
 * reports of hold and lamp, and a one-call accessibility press, then reports what to show plus an
 * optional lamp shown ahead of the device. A parameterised table runs each row from its start
 * state through its steps, checking the shown text after every step and then the ordered action
 * calls. Separate tests check the visual reports and a state destroyed by its own callback.
 */
#include "Controls/OstrelInteractiveSwitchState.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the switch shows: its lamp, its cap, and the lamp it shows ahead of the device, if any.
std::string shown(const OstrelInteractiveSwitchState& state) {
    // Produces texts such as "lit down ahead:lit". The ahead part appears only while
    // optimisticActive() holds a value, so "lit up" means no lamp is held ahead of the device.
    std::string text = state.visualActive() ? "lit" : "dark";
    text += state.capPressed() ? " down" : " up";
    if (const auto& ahead = state.optimisticActive()) {
        text += *ahead ? " ahead:lit" : " ahead:dark";
    }
    return text;
}

// One scripted input. The pressed and lit flags matter only to device steps, and expected is
// compared with shown() right after the step.
struct Step {
    enum class Kind { press, release, device, accessibility };
    Kind kind;
    bool pressed = false; // device: held
    bool lit = false;     // device: lamp
    std::string expected; // what the switch shows afterwards
};

// No helper makes an accessibility step; rows write that one out in full.
Step press(std::string expected) {
    return {Step::Kind::press, false, false, std::move(expected)};
}
Step release(std::string expected) {
    return {Step::Kind::release, false, false, std::move(expected)};
}
Step device(bool pressed, bool lit, std::string expected) {
    return {Step::Kind::device, pressed, lit, std::move(expected)};
}

// The toggle flag and the two start flags go to the constructor, and actions is the comma-joined
// log of every action call the row must produce.
struct PressCase {
    const char* name;
    bool toggle;
    bool startPressed;
    bool startLit;
    std::vector<Step> steps;
    std::string actions; // every action call, in order
};

// A state whose callbacks write into a log.
struct Recorder {
    std::string actions;
    std::string visuals;
    std::unique_ptr<OstrelInteractiveSwitchState> state;

    Recorder(bool toggle, bool pressed, bool lit) {
        state = std::make_unique<OstrelInteractiveSwitchState>(
            toggle, pressed, lit,
            OstrelInteractiveSwitchState::Callbacks{
                [this](bool visual) { append(visuals, visual ? "on" : "off"); },
                [this](bool down) { append(actions, down ? "true" : "false"); }});
    }

    // Joins entries with commas and no leading comma: "true" then "true,false".
    static void append(std::string& log, const char* entry) {
        log += (log.empty() ? "" : ",") + std::string(entry);
    }
};

class InteractiveSwitchStateTable : public ::testing::TestWithParam<PressCase> {};

// Maps each step kind to one call; the failure message counts steps from 1.
TEST_P(InteractiveSwitchStateTable, ShowsTheLampAheadOfTheDeviceUntilItAgrees) {
    const PressCase& row = GetParam();
    Recorder recorder(row.toggle, row.startPressed, row.startLit);
    for (std::size_t index = 0; index < row.steps.size(); ++index) {
        const Step& step = row.steps[index];
        switch (step.kind) {
        case Step::Kind::press:
            recorder.state->handlePress(true);
            break;
        case Step::Kind::release:
            recorder.state->handlePress(false);
            break;
        case Step::Kind::device:
            recorder.state->setDeviceState(step.pressed, step.lit);
            break;
        case Step::Kind::accessibility:
            recorder.state->pressAndRelease();
            break;
        }
        EXPECT_EQ(shown(*recorder.state), step.expected) << "after step " << index + 1;
    }
    EXPECT_EQ(recorder.actions, row.actions);
}

// A momentary switch goes dark at release even while the device still reports it held and lit, and
// drops its ahead lamp once the device reports dark. A toggle press inverts the lamp shown, keeps
// it after release, and drops the ahead lamp when the device agrees. A hardware hold lights a
// momentary switch, but a toggle shows only the device lamp. A repeated press or release is
// ignored. An accessibility press ends dark and up. Row names become test names.
INSTANTIATE_TEST_SUITE_P(
    Presses, InteractiveSwitchStateTable,
    ::testing::Values(PressCase{"MomentaryDarkAtOnceOnReleaseThenFollowsTheDevice",
                                false,
                                false,
                                false,
                                {press("lit down ahead:lit"), device(true, true, "lit down ahead:lit"),
                                 // The finger is up; the device still reports the switch held and lit.
                                 release("dark up ahead:dark"), device(false, true, "dark up ahead:dark"),
                                 device(false, false, "dark up"), device(false, true, "lit up")},
                                "true,false"},
                      PressCase{"ToggleStaysLitAndDropsItsLampWhenTheDeviceAgrees",
                                true,
                                false,
                                false,
                                {press("lit down ahead:lit"), device(true, false, "lit down ahead:lit"),
                                 release("lit up ahead:lit"), device(false, true, "lit up")},
                                "true,false"},
                      PressCase{"SecondTogglePressInvertsTheLampShownNotTheDevices",
                                true,
                                false,
                                false,
                                {press("lit down ahead:lit"), release("lit up ahead:lit"),
                                 press("dark down ahead:dark"),
                                 // Dark, as the device still says: agreed at once.
                                 release("dark up")},
                                "true,false,true,false"},
                      PressCase{"TogglePressOnALitSwitchTurnsItDark",
                                true,
                                false,
                                true,
                                {press("dark down ahead:dark"), release("dark up ahead:dark"),
                                 device(false, false, "dark up")},
                                "true,false"},
                      PressCase{"HardwareHoldLightsAMomentarySwitch",
                                false,
                                false,
                                false,
                                {device(true, false, "lit down"), device(false, false, "dark up")},
                                ""},
                      PressCase{"HardwareHoldOfAToggleShowsOnlyTheDeviceLamp",
                                true,
                                false,
                                false,
                                {device(true, false, "dark down"), device(true, true, "lit down"),
                                 device(false, true, "lit up")},
                                ""},
                      PressCase{"ASecondReleaseOrPressIsIgnored",
                                false,
                                false,
                                false,
                                {press("lit down ahead:lit"), press("lit down ahead:lit"), release("dark up"),
                                 release("dark up")},
                                "true,false"},
                      PressCase{"AccessibilityActionIsAWholePress",
                                false,
                                false,
                                false,
                                {{Step::Kind::accessibility, false, false, "dark up"}},
                                "true,false"}),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

// A whole press reports the lamp on both press and release: on then off for a momentary switch,
// and on twice for a toggle, which stays lit.
TEST(InteractiveSwitchState, ReportsTheLampShownOnEveryPressAndRelease) {
    struct Row {
        const char* name;
        bool toggle;
        const char* visuals;
    };
    for (const Row& row : {Row{"momentary", false, "on,off"}, Row{"toggle", true, "on,on"}}) {
        Recorder recorder(row.toggle, false, false);
        recorder.state->pressAndRelease();
        EXPECT_EQ(recorder.actions, "true,false") << row.name;
        EXPECT_EQ(recorder.visuals, row.visuals) << row.name;
    }
}

// announceVisualActive reports the current dark lamp first. On a toggle the hold alone changes
// nothing shown, the lit lamp reports on, and the release with the lamp still lit reports nothing,
// giving off,on.
TEST(InteractiveSwitchState, ReportsAChangeOfTheDeviceOnlyWhenTheLampShownChanges) {
    Recorder recorder(true, false, false);
    recorder.state->announceVisualActive();
    recorder.state->setDeviceState(true, false); // a toggle shows the lamp, not the hold
    recorder.state->setDeviceState(true, true);
    recorder.state->setDeviceState(false, true);
    EXPECT_EQ(recorder.visuals, "off,on");
}

// The action callback destroys the state on its first call. pressAndRelease must then return
// without touching the state again, so the visual callback has run only once.
TEST(InteractiveSwitchState, AnOwnerThatDestroysTheSwitchInItsActionEndsThePressHandling) {
    std::unique_ptr<OstrelInteractiveSwitchState> state;
    int calls = 0;
    state = std::make_unique<OstrelInteractiveSwitchState>(
        false, false, false,
        OstrelInteractiveSwitchState::Callbacks{[&](bool) { ++calls; }, [&](bool) { state.reset(); }});
    state->pressAndRelease();
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(calls, 1);
}

} // namespace
