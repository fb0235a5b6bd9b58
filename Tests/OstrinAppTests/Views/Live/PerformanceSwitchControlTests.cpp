/*
 * Checks PerformanceSwitchControl as it sits in the live view. Presses become setSwitch requests,
 * and a held press ends exactly once when the model's switch interaction revision moves. The lamp
 * shows a local press before the device does, then follows telemetry. Each control's role, colours
 * and label come from the current preset and its edits. Tests build a LiveViewFixture and press at
 * switchCentre(index). They feed telemetry through harness.client->emitTelemetry followed by
 * settle. Then they read back the collected switch requests, the metal switch's configuration and
 * press state, accessible text and rendered pixels.
 */
#include "Live/PerformanceSwitchControl.h"
#include "LiveViewTestSupport.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <functional>
#include <gtest/gtest.h>

using namespace livetest;
using nlohmann::json;

namespace {

// Two dynamic presets. The first bump below selects the second one.
std::vector<ZI3MIDIPreset> twoPresets() {
    return {dynamicPreset("First", 1), dynamicPreset("Second", 2)};
}

} // namespace

TEST(PerformanceSwitchControl, MouseDownSendsThePressAndMouseUpExactlyOneRelease) {
    LiveViewFixture fixture(twoPresets(), 0, false);
    const QPoint centre = fixture.switchCentre(3);
    fixture.mousePress(centre);
    // The press goes out on mouse-down, before any release.
    EXPECT_EQ(fixture.takeSwitchRequests(), std::vector<json>{setSwitch(3, true)}) << "before the mouse-up";
    fixture.mouseRelease(centre);
    EXPECT_EQ(fixture.takeSwitchRequests(), std::vector<json>{setSwitch(3, false)});
    // A second release with no press in between sends nothing, so each press yields exactly one
    // release.
    fixture.mouseRelease(centre);
    EXPECT_TRUE(fixture.takeSwitchRequests().empty());
}

TEST(PerformanceSwitchControl, CompactKeysSendTheirPressesToo) {
    // Compact keys at 360 by 230. Switch 9 is the last of the nine.
    LiveViewFixture fixture(twoPresets(), 0, true, QSize(360, 230));
    const QPoint centre = fixture.switchCentre(9);
    fixture.mousePress(centre);
    fixture.mouseRelease(centre);
    EXPECT_EQ(fixture.takeSwitchRequests(), (std::vector<json>{setSwitch(9, true), setSwitch(9, false)}));
}

TEST(PerformanceSwitchControl, ARevisionBumpWhileHeldReleasesOnceAndTheNewSwitchStartsAtRest) {
    struct Bump {
        const char* name;
        std::function<void(LiveViewFixture&)> apply;
    };
    // Each bump must raise switchInteractionRevision by exactly one. The bumps are selecting
    // another preset, a TogglesReset telemetry event, and a disconnected connection state. The
    // telemetry bumps call settle before their effects show.
    const Bump bumps[] = {
        {"a preset is selected",
         [](LiveViewFixture& fixture) { fixture.model().selectPreset(twoPresets()[1]); }},
        {"the service reset the toggles",
         [](LiveViewFixture& fixture) {
             fixture.harness.client->emitTelemetry(ZI3TelemetryEvent::TogglesReset{});
             fixture.settle();
         }},
        {"the controller went away",
         [](LiveViewFixture& fixture) {
             fixture.harness.client->emitTelemetry(
                 ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::disconnected()});
             fixture.settle();
         }},
    };
    for (const Bump& bump : bumps) {
        LiveViewFixture fixture(twoPresets(), 0, false);
        const QPoint centre = fixture.switchCentre(3);
        fixture.mousePress(centre);
        ASSERT_EQ(fixture.takeSwitchRequests(), std::vector<json>{setSwitch(3, true)}) << bump.name;
        // Read after the press, so the bump alone accounts for the +1 asserted below.
        const std::int64_t revision = fixture.model().switchInteractionRevision();

        bump.apply(fixture);
        ASSERT_EQ(fixture.model().switchInteractionRevision(), revision + 1) << bump.name;
        // The bump itself lets the held switch go, with one release request.
        EXPECT_EQ(fixture.takeSwitchRequests(), std::vector<json>{setSwitch(3, false)}) << bump.name;
        // The control's metal switch is read again after the bump. It must be at rest: not held,
        // not optimistically on and not lit.
        const OstrelInteractiveMetalSwitch* fresh = fixture.view().switchControl(3)->metalSwitch();
        EXPECT_FALSE(fresh->pressState().locallyHeld()) << bump.name;
        EXPECT_FALSE(fresh->pressState().optimisticActive()) << bump.name;
        EXPECT_FALSE(fresh->visualActive()) << bump.name;
        EXPECT_FALSE(fixture.view().switchControl(3)->visualActive()) << bump.name;

        // The mouse-up of the press that the bump ended adds nothing.
        fixture.mouseRelease(centre);
        EXPECT_TRUE(fixture.takeSwitchRequests().empty()) << bump.name;
    }
}

TEST(PerformanceSwitchControl, LampLightsAtOnceAndFollowsTheDeviceOnceItAgrees) {
    LiveViewFixture fixture(twoPresets(), 0, false);
    PerformanceSwitchControl* control = fixture.view().switchControl(2);
    const QPoint centre = fixture.switchCentre(2);
    fixture.mousePress(centre);
    EXPECT_TRUE(control->visualActive());
    // While the switch is held, the device reports switch 2 with both flags set, lit among them.
    fixture.harness.client->emitTelemetry(modeltest::switchEvent(2, true, true));
    fixture.settle();
    // After the release the lamp goes dark, although the last report said lit. optimisticActive
    // stays set until the device reports again.
    fixture.mouseRelease(centre);
    EXPECT_FALSE(control->visualActive()) << "dark with the finger, though the device reports it lit";
    EXPECT_TRUE(control->metalSwitch()->pressState().optimisticActive());
    // The next report, with both flags false, clears the optimistic state. The report after it
    // then lights the lamp from the device alone.
    fixture.harness.client->emitTelemetry(modeltest::switchEvent(2, false, false));
    fixture.settle();
    EXPECT_FALSE(control->metalSwitch()->pressState().optimisticActive());
    fixture.harness.client->emitTelemetry(modeltest::switchEvent(2, false, true));
    fixture.settle();
    EXPECT_TRUE(control->visualActive()) << "the device's lamp again";
}

TEST(PerformanceSwitchControl, DerivesItsSwitchFromThePreset) {
    ZI3MIDIPreset preset = dynamicPreset("Roles", 1);
    // RESET goes on switch 9. As the rows show, the dynamic preset's PREV and NEXT sit on 5 and 6.
    preset.resetSwitchIndex = 9;
    for (ZI3SwitchMapping& mapping : preset.switches) {
        mapping.behavior = ZI3SwitchBehavior::toggle; // PREV, NEXT and RESET ignore it
        if (mapping.index == 2) {
            mapping.color = ZI3SwitchColor::green;
        }
        if (mapping.index == 3) {
            mapping.color = ZI3SwitchColor::yellow; // taken by PREV and NEXT in a dynamic preset
        }
    }
    // Switch 4 loses its mapping altogether.
    std::erase_if(preset.switches, [](const ZI3SwitchMapping& mapping) { return mapping.index == 4; });
    LiveViewFixture fixture({preset, dynamicPreset("Other", 2)}, 0, false);

    struct Row {
        std::int64_t index;
        bool navigation;
        bool toggle;
        QColor lamp;
        QColor card;
    };
    const QColor red = OstrelVisualStyle::red();
    const QColor yellow = OstrelVisualStyle::yellow();
    const QColor colourless = ostrelGrey(0.55);
    // Toggle mode holds only for mapped switches with no role. Switch 2's green reaches both its
    // lamp and its card. The other switches without a role keep the red lamp with a 0.55 grey
    // card. PREV and NEXT are yellow in both lamp and card.
    const Row rows[] = {
        {1, false, true, red, colourless},
        {2, false, true, displayColor(ZI3SwitchColor::green), displayColor(ZI3SwitchColor::green)},
        {3, false, true, red, colourless},
        {4, false, false, red, colourless}, // no mapping
        {5, true, false, yellow, yellow},   // PREV
        {6, true, false, yellow, yellow},   // NEXT
        {9, false, false, red, colourless}, // RESET
    };
    for (const Row& row : rows) {
        const auto& configuration = fixture.view().switchControl(row.index)->metalSwitch()->configuration();
        EXPECT_EQ(configuration.navigation, row.navigation) << row.index;
        EXPECT_EQ(configuration.toggleMode, row.toggle) << row.index;
        EXPECT_EQ(configuration.lampColor, row.lamp) << row.index;
        EXPECT_EQ(fixture.view().cardColor(row.index), row.card) << row.index;
    }

    // A switch without a mapping still sends its press and release.
    const QPoint centre = fixture.switchCentre(4);
    fixture.mousePress(centre);
    fixture.mouseRelease(centre);
    EXPECT_EQ(fixture.takeSwitchRequests(), (std::vector<json>{setSwitch(4, true), setSwitch(4, false)}));
}

TEST(PerformanceSwitchControl, FollowsEditsOfTheCurrentPreset) {
    // Static presets start without PREV and NEXT. Selecting an edited copy with prev 5 and next 6
    // updates the controls at once.
    LiveViewFixture fixture({staticPreset("Static", 1), staticPreset("Other", 2)}, 0, false);
    EXPECT_EQ(fixture.view().switchControl(5)->metalSwitch()->configuration().navigation, false);
    ZI3MIDIPreset edited = staticPreset("Static", 1);
    edited.prevSwitchIndex = 5;
    edited.nextSwitchIndex = 6;
    fixture.model().selectPreset(edited);
    EXPECT_EQ(fixture.view().switchControl(5)->metalSwitch()->configuration().navigation, true);
    EXPECT_EQ(fixture.view().switchControl(5)->accessibilityLabel(), "PREV");

    // The model's own edits: a renamed switch, and the roles moved (a preset with PREV and NEXT keeps
    // its NEXT).
    fixture.model().renameSwitch(1, "  Chorus ");
    fixture.model().setNavigationSwitches(std::nullopt, 7);
    // After settle, switch 5 is no longer a navigation switch and switch 7 is. The name is read
    // back without its surrounding spaces.
    fixture.settle();
    EXPECT_EQ(fixture.view().switchControl(1)->accessibilityLabel(), "Chorus");
    EXPECT_EQ(fixture.view().switchControl(5)->metalSwitch()->configuration().navigation, false);
    EXPECT_EQ(fixture.view().switchControl(7)->metalSwitch()->configuration().navigation, true);
    // In the compact layout the light placement carries the switch's name.
    fixture.view().setCompact(true);
    const auto& placement = fixture.view().switchControl(1)->metalSwitch()->configuration().lightPlacement;
    EXPECT_EQ(placement, OstrelInteractiveMetalSwitch::LightPlacement::compact("Chorus"))
        << "the compact key shows the name";
}

TEST(PerformanceSwitchControl, IsOneAccessibilityElementValuedWithTheDeviceState) {
    ZI3MIDIPreset preset = dynamicPreset("Named", 1);
    // Only switch 1 is named. Switch 2 stays unnamed and reads Button 2 at the end.
    preset.switches[0].name = "Loop";
    LiveViewFixture fixture({preset}, 0, false);
    PerformanceSwitchControl* control = fixture.view().switchControl(1);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Loop");
    EXPECT_EQ(element->childCount(), 0) << "the switch and its press surface are not exposed";
    // Not a button and with no actions, the element only reports a name and a value.
    EXPECT_NE(element->role(), QAccessible::Button);
    EXPECT_TRUE(element->actionInterface() == nullptr || element->actionInterface()->actionNames().isEmpty());

    struct Row {
        bool pressed;
        bool lit;
        const char* value;
    };
    // The value comes from the store's device state. Pressed reads Pressed whether lit or not;
    // otherwise lit reads On and dark reads Off.
    for (const Row& row : {Row{true, true, "Pressed"}, Row{true, false, "Pressed"}, Row{false, true, "On"},
                           Row{false, false, "Off"}}) {
        fixture.model().switchStateStore().setState(1, {row.pressed, row.lit});
        EXPECT_EQ(element->text(QAccessible::Value), row.value);
    }
    // A press on the screen lights the lamp ahead of the device; the value stays the device's.
    fixture.model().switchStateStore().setState(1, {false, false});
    fixture.mousePress(fixture.switchCentre(1));
    // The screen press lights the lamp locally, but the value still reads the store's Off.
    EXPECT_EQ(element->text(QAccessible::Value), "Off");
    fixture.mouseRelease(fixture.switchCentre(1));
    // A store without the switch reads "Off".
    fixture.model().switchStateStore().setStates({});
    EXPECT_EQ(element->text(QAccessible::Value), "Off");
    EXPECT_EQ(fixture.view().switchControl(2)->accessibilityLabel(), "Button 2");
}

TEST(PerformanceSwitchControl, ALabelFittedBeforeARenameOrResizeDrawsAsOneFittedAfterIt) {
    // The same change on two views: one painted before it (its label fitted for the old name and
    // width), one painted only after it.
    struct Change {
        const char* name;
        std::function<void(LiveViewFixture&)> apply;
    };
    const Change changes[] = {
        {"a longer name",
         [](LiveViewFixture& fixture) {
             fixture.model().renameSwitch(1, "Chorus and a long tail of reverb");
             fixture.settle();
         }},
        {"a narrower view", [](LiveViewFixture& fixture) { fixture.view().resize(520, 341); }},
    };
    // Renders only the control onto a black image of its own size, so two pictures compare pixel
    // for pixel.
    const auto picture = [](LiveViewFixture& fixture) {
        PerformanceSwitchControl& control = *fixture.view().switchControl(1);
        QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        control.render(&image);
        return image;
    };
    for (const Change& change : changes) {
        // painted is drawn before the change and again after it; fresh is drawn only after. The
        // old picture must differ, and the repainted one must match fresh, so no label fitted for
        // the old name or width survives.
        LiveViewFixture painted(twoPresets(), 0, false);
        const QImage before = picture(painted);
        change.apply(painted);
        LiveViewFixture fresh(twoPresets(), 0, false);
        change.apply(fresh);
        const QImage after = picture(fresh);
        EXPECT_FALSE(before == after) << change.name << ": the label changed";
        EXPECT_TRUE(picture(painted) == after) << change.name;
    }
}

// A moving pedal's treadle and readout repaint strips over the margins of the controls beside them,
// which a control leaves alone unless they meet its label's area: it must draw nothing outside it. Its
// own drawing (the switch inside is a widget of its own) over a background, dark, lit, named at
// length, at several scales and resolutions.
TEST(PerformanceSwitchControl, DrawsNothingOutsideItsLabelArea) {
    // At 620 and 1240 wide the design width equals the window width at scale 1. At 496 the 620
    // design draws at 0.8. Each control is drawn at pixel ratios 1 and 2.
    for (const QSize size : {QSize(620, 341), QSize(496, 400), QSize(1240, 682)}) {
        LiveViewFixture fixture(twoPresets(), 0, false, size);
        // A long name on switch 1 and a lit switch 2 cover a long label and a lit lamp.
        fixture.model().renameSwitch(1, "Chorus and a long tail of reverb");
        fixture.model().switchStateStore().setStates({{2, OstrelSwitchState{false, true}}});
        fixture.settle();
        ASSERT_TRUE(fixture.view().switchControl(2)->visualActive());
        for (std::int64_t index = 1; index <= 9; ++index) {
            PerformanceSwitchControl& control = *fixture.view().switchControl(index);
            for (const double ratio : {1.0, 2.0}) {
                const QImage background = PixelProbe::patterned(control.size() * ratio, ratio);
                QImage image = background;
                // Empty RenderFlags leave out both the window background and the child widgets. So
                // only the control's own painting lands on the patterned background.
                control.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
                EXPECT_FALSE(image == background) << "switch " << index << ": the label is drawn";
                // changedOutside returns an empty string when no pixel outside labelArea differs
                // from the background.
                EXPECT_EQ(PixelProbe::changedOutside(image, background, control.labelArea()), "")
                    << "switch " << index << " at " << size.width() << " x " << size.height() << ", ratio "
                    << ratio;
            }
        }
    }
}
